// The device type of a tracker (Ravok-4 to Ravok-13): the device type selector's entry plus 4,
// used by the frame protocol, the XML documents and the repository.
#pragma once

#include <cstdint>

namespace ravok {

constexpr int kMinDeviceType = 4;
constexpr int kMaxDeviceType = 13;
constexpr int kDefaultDeviceType = 4;

constexpr bool IsDeviceType(int type) {
  return type >= kMinDeviceType && type <= kMaxDeviceType;
}

// The device type of a firmware version (its millions), or 0 when it names none.
constexpr int DeviceTypeOfVersion(uint32_t version) {
  const uint32_t g = version / 1000000;
  return g <= static_cast<uint32_t>(kMaxDeviceType) && IsDeviceType(static_cast<int>(g))
             ? static_cast<int>(g)
             : 0;
}

}  // namespace ravok
