// The HID access the USB link needs and nothing more: find the tracker by vendor and
// product id, write output reports, and receive input reports on the main thread. The
// programs use hidapi (HidapiBackend) or the simulated tracker's socket (HidSocketBackend);
// unit tests use the simulated tracker in-process.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace ravok {

// The tracker's USB identity.
constexpr uint16_t kHidVendorId = 0x1FC9;   // 8137
constexpr uint16_t kHidProductId = 0x0081;  // 129

// An output report: report id 0 and 64 bytes. An input report: 14 bytes after the report id.
constexpr size_t kHidOutputReportSize = 65;
constexpr size_t kHidInputReportSize = 14;
// Input reports kept for the main thread at most; later ones are dropped until it catches up.
constexpr size_t kHidReportBuffers = 128;

class HidBackend {
 public:
  // Called with one input report's bytes (after the report id), on the main thread.
  using ReportHandler = std::function<void(const uint8_t* data, size_t len)>;

  virtual ~HidBackend() = default;

  // Opens the first device with that identity; false when there is none. A device already
  // open is closed first.
  virtual bool Open(uint16_t vendorId, uint16_t productId) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Why the last Open failed, when known.
  virtual QString LastError() const { return QString(); }
  // Writes one output report (report id first); 0, or the system error code.
  virtual int Write(const uint8_t* report, size_t len) = 0;
  // The output report length the device declares.
  virtual size_t OutputReportLength() const { return kHidOutputReportSize; }
  // Input reports from now on go to handler (an empty handler drops them).
  virtual void SetReportHandler(ReportHandler handler) = 0;
};

}  // namespace ravok
