// The simulated tracker's USB side in-process, as a HID backend: reports written go to the
// HidTracker at once; its answers reach the handler when the owner calls Deliver from the
// main loop (a test's ProcessMessages), as reports from a device would.
#pragma once

#include "locallink/HidBackend.h"
#include "tools/trackersim/HidTracker.h"

namespace ravok::sim {

class HidSimBackend final : public HidBackend {
 public:
  HidSimBackend(HidTracker& tracker, const Clock& clock) : tracker_(tracker), clock_(clock) {}

  // Whether the simulated tracker is plugged in.
  bool present = true;

  bool Open(uint16_t vendorId, uint16_t productId) override {
    open_ = present && vendorId == kHidVendorId && productId == kHidProductId;
    return open_;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int Write(const uint8_t* report, size_t len) override {
    if (!open_) return kNoDevice;
    ++writes;
    tracker_.Receive(report, len, clock_.Now());
    return 0;
  }
  void SetReportHandler(ReportHandler handler) override { handler_ = std::move(handler); }

  // Hands the reports due by now to the handler.
  void Deliver() {
    for (const HidReport& r : tracker_.TakeReports(clock_.Now()))
      if (open_ && handler_) handler_(r.data(), r.size());
  }

  int writes = 0;
  static constexpr int kNoDevice = 19;  // ENODEV

 private:
  HidTracker& tracker_;
  const Clock& clock_;
  ReportHandler handler_;
  bool open_ = false;
};

}  // namespace ravok::sim
