// Hexadecimal digits, as every text form of the suite writes and reads them: record hex,
// raw parameter values, firmware images in XML and the server's items.
#pragma once

#include <cstdint>

namespace ravok {

inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// The two upper-case digits of a byte, high digit first.
constexpr char HexHigh(uint8_t b) {
  return kHexDigitsUpper[b >> 4];
}
constexpr char HexLow(uint8_t b) {
  return kHexDigitsUpper[b & 0x0F];
}

}  // namespace ravok
