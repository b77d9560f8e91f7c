// The HID backend of the simulated tracker's USB side (ravok-tracker-sim --usb SOCKET): a
// Unix socket carrying one message per report. A message is one length byte L followed by
// L report bytes: output reports as written to a device (report id 0 first, 65 bytes),
// input reports as a device hands them over (the 14 bytes after the report id). Input
// reports arrive through the Qt event loop on the main thread.
#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QString>

#include "locallink/HidBackend.h"

namespace ravok {

// The largest report a message can carry.
constexpr size_t kHidMaxMessageReport = 255;

// Cuts the messages out of received bytes; what is left is the start of the next one.
// Calls report for each complete message.
void TakeHidMessages(QByteArray& pending, const HidBackend::ReportHandler& report);
// The message of one report (reports longer than a message can carry are cut).
QByteArray HidMessage(const uint8_t* report, size_t len);

class HidSocketBackend final : public HidBackend {
 public:
  explicit HidSocketBackend(QString socketPath);

  // Connects to the socket; the identity is the simulated tracker's own.
  bool Open(uint16_t vendorId, uint16_t productId) override;
  void Close() override;
  bool IsOpen() const override;
  QString LastError() const override { return lastError_; }
  int Write(const uint8_t* report, size_t len) override;
  void SetReportHandler(ReportHandler handler) override { handler_ = std::move(handler); }

 private:
  QString path_;
  QString lastError_;
  QLocalSocket socket_;
  QByteArray pending_;
  ReportHandler handler_;
};

}  // namespace ravok
