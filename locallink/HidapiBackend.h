// The HID backend of real trackers: hidapi on hidraw. A reader thread waits on the device
// and hands every input report over to the main thread through the Qt event loop, as the
// serial port delivers frames; at most kHidReportBuffers reports wait there.
#pragma once

#include <QObject>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "locallink/HidBackend.h"

struct hid_device_;

namespace ravok {

class HidapiBackend final : public HidBackend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;

  bool Open(uint16_t vendorId, uint16_t productId) override;
  void Close() override;
  // False once the device went away (unplugged), although it is not closed yet.
  bool IsOpen() const override { return device_ != nullptr && !lost_; }
  QString LastError() const override { return lastError_; }
  int Write(const uint8_t* report, size_t len) override;
  void SetReportHandler(ReportHandler handler) override { handler_ = std::move(handler); }

 private:
  QString lastError_;
  void ReadLoop();
  void Deliver();  // main thread: hands the waiting reports to the handler

  hid_device_* device_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> reports_;
  QObject mainThread_;  // the context the reader posts its hand-overs to
  ReportHandler handler_;
};

}  // namespace ravok
