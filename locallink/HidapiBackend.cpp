/*
 * Opening a device starts a reader thread that polls hid_read_timeout, queues each report under
 * mutex_, and posts one Deliver call per queued report to mainThread_. That QObject belongs to the
 * constructing thread, so Deliver and the handler run there. Close stops and joins the reader
 * before closing the device.
 */
#include "locallink/HidapiBackend.h"

#include <hidapi.h>

#include <QMetaObject>
#include <cerrno>

namespace ravok {
namespace {
// The reader looks at the stop flag this often while the device is quiet.
constexpr int kReadTimeoutMs = 100;
}  // namespace

HidapiBackend::HidapiBackend() {
  // hid_init and hid_exit bracket the backend's lifetime, with the device closed before hid_exit.
  hid_init();
}

HidapiBackend::~HidapiBackend() {
  Close();
  hid_exit();
}

bool HidapiBackend::Open(uint16_t vendorId, uint16_t productId) {
  Close();
  device_ = hid_open(vendorId, productId, nullptr);
  if (!device_) {
    const wchar_t* why = hid_error(nullptr);
    lastError_ = QStringLiteral("no USB device %1:%2")
                     .arg(vendorId, 4, 16, QLatin1Char('0'))
                     .arg(productId, 4, 16, QLatin1Char('0'));
    if (why && *why) lastError_ += QStringLiteral(" (") + QString::fromWCharArray(why) + ')';
    return false;
  }
  // Both flags are reset before the reader starts, since a lost device from an earlier open would
  // otherwise read as still gone.
  stop_ = false;
  lost_ = false;
  reader_ = std::thread([this] { ReadLoop(); });
  return true;
}

void HidapiBackend::Close() {
  if (!device_) return;
  stop_ = true;
  // Joining before hid_close keeps the reader from touching a closed device.
  if (reader_.joinable()) reader_.join();
  hid_close(device_);
  device_ = nullptr;
  std::lock_guard lock(mutex_);
  // Deliver calls already posted then find the queue empty and return.
  reports_.clear();
}

int HidapiBackend::Write(const uint8_t* report, size_t len) {
  if (!device_) return ENODEV;
  const int n = hid_write(device_, report, len);
  // Falls back to EIO when errno was not set, so a failure never reads as 0.
  if (n < 0) return errno != 0 ? errno : EIO;
  return 0;
}

void HidapiBackend::ReadLoop() {
  uint8_t buf[kHidOutputReportSize];
  while (!stop_) {
    const int n = hid_read_timeout(device_, buf, sizeof buf, kReadTimeoutMs);
    if (n < 0) {  // the device went away; writes report it from now on
      lost_ = true;
      return;
    }
    if (n == 0) continue;
    {
      std::lock_guard lock(mutex_);
      // With kHidReportBuffers waiting, the report is dropped and no Deliver is posted.
      if (reports_.size() >= kHidReportBuffers) continue;
      reports_.emplace_back(buf, buf + n);
    }
    QMetaObject::invokeMethod(
        &mainThread_, [this] { Deliver(); }, Qt::QueuedConnection);
  }
}

void HidapiBackend::Deliver() {
  std::vector<uint8_t> report;
  {
    std::lock_guard lock(mutex_);
    if (reports_.empty()) return;
    // Each posted call takes one report, oldest first.
    report = std::move(reports_.front());
    reports_.pop_front();
  }
  if (handler_) handler_(report.data(), report.size());
}

}  // namespace ravok
