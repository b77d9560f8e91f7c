/*
 * Carries HID reports over a QLocalSocket as length-prefixed messages. Write wraps each report in
 * one message. On readyRead the received bytes join pending_, and TakeHidMessages hands every
 * complete message to the handler, keeping an incomplete tail for the next read.
 */
#include "locallink/HidSocketBackend.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace ravok {
namespace {
constexpr int kConnectTimeoutMs = 1000;
}  // namespace

// Bytes 3 a b c 2 d deliver the report abc and keep "2 d". A length of 0 delivers an empty report.
void TakeHidMessages(QByteArray& pending, const HidBackend::ReportHandler& report) {
  qsizetype at = 0;
  while (at < pending.size()) {
    const auto len = static_cast<uint8_t>(pending[at]);
    if (pending.size() - at - 1 < len) break;
    if (report) report(reinterpret_cast<const uint8_t*>(pending.constData() + at + 1), len);
    at += 1 + len;
  }
  pending.remove(0, at);
}

QByteArray HidMessage(const uint8_t* report, size_t len) {
  // Cut to 255 so the length fits its single byte.
  len = std::min(len, kHidMaxMessageReport);
  QByteArray m;
  m.append(static_cast<char>(len));
  m.append(reinterpret_cast<const char*>(report), static_cast<qsizetype>(len));
  return m;
}

HidSocketBackend::HidSocketBackend(QString socketPath) : path_(std::move(socketPath)) {
  QObject::connect(&socket_, &QLocalSocket::readyRead, [this] {
    pending_.append(socket_.readAll());
    TakeHidMessages(pending_, handler_);
  });
}

// The ids are ignored. The connection must be made within kConnectTimeoutMs.
bool HidSocketBackend::Open(uint16_t, uint16_t) {
  Close();
  socket_.connectToServer(path_);
  if (socket_.waitForConnected(kConnectTimeoutMs)) return true;
  lastError_ =
      path_ + QStringLiteral(": ") +
      (QFileInfo::exists(path_) ? socket_.errorString()
                                : QStringLiteral("no such socket (is the simulator running?)"));
  return false;
}

// Dropping pending bytes lets the next connection start at a message boundary.
void HidSocketBackend::Close() {
  socket_.abort();
  pending_.clear();
}

bool HidSocketBackend::IsOpen() const {
  return socket_.state() == QLocalSocket::ConnectedState;
}

int HidSocketBackend::Write(const uint8_t* report, size_t len) {
  // ENODEV when not connected, EIO on a short write, otherwise 0.
  if (!IsOpen()) return ENODEV;
  const QByteArray m = HidMessage(report, len);
  if (socket_.write(m) != m.size()) return EIO;
  socket_.flush();
  return 0;
}

}  // namespace ravok
