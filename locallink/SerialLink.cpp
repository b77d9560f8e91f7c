#include "locallink/SerialLink.h"

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ravok {
namespace {

// The time a write may take to leave the driver: a whole 512-byte frame at 9600 baud is
// about half a second.
constexpr int kWriteTimeoutMs = 2000;
// Queue size of the driver on the original link; one read takes at most this much.
constexpr qint64 kReadChunk = kMaxFrameSize;

bool ConfigureLine(QSerialPort& port, int baud) {
  if (!port.setBaudRate(baud) || !port.setDataBits(QSerialPort::Data8) ||
      !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop) ||
      !port.setFlowControl(QSerialPort::NoFlowControl))
    return false;
  // Hold DTR and RTS inactive. Pseudo-terminals have no modem lines and refuse this, which
  // does not matter for them.
  port.setDataTerminalReady(false);
  port.setRequestToSend(false);
  port.clearError();
  return true;
}

// A line whose other end went away (a pseudo-terminal's master closed, a modem hung up)
// reads as end of file; the descriptor then reports a hang-up.
bool HungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Write errors after which no byte will ever go out.
bool WriteMeansDeviceGone(int err) {
  return err == EIO || err == ENXIO || err == ENODEV || err == EBADF || err == EPIPE;
}

}  // namespace

int SerialSpeedOfEntry(int entry) {
  return entry == 1 ? kSerialSpeeds[1] : kSerialSpeeds[0];
}

bool IsSerialSpeed(int baud) {
  return std::ranges::find(kSerialSpeeds, baud) != std::end(kSerialSpeeds);
}

QString SerialDevicePath(const QString& portName) {
  if (portName.contains(QLatin1Char('/'))) return portName;
  return QStringLiteral("/dev/") + portName;
}

SerialLink::SerialLink(Shell& shell) : shell_(shell) {}

SerialLink::~SerialLink() {
  SerialClose();
}

bool SerialLink::SerialOpen(const QString& portName, int baud, TSerialCallBack callback) {
  if (port_) return false;
  lastError_.clear();
  auto port = std::make_unique<QSerialPort>();
  port->setPortName(SerialDevicePath(portName));
  if (!port->open(QIODevice::ReadWrite)) {
    lastError_ = SerialDevicePath(portName) + QStringLiteral(": ") + port->errorString();
    return false;
  }
  if (!ConfigureLine(*port, baud)) {
    lastError_ = SerialDevicePath(portName) + QStringLiteral(": ") + port->errorString();
    port->close();
    return false;
  }
  const unsigned generation = ++generation_;
  assembler_ = std::make_shared<FrameAssembler>(
      [this, generation, call = std::move(callback)](const TBuffer& data, int len) {
        if (generation_ == generation) call(data, len);
      });
  QSerialPort* raw = port.get();
  QObject::connect(raw, &QSerialPort::readyRead, raw, [this] { ReadFrames(); });
  QObject::connect(raw, &QSerialPort::errorOccurred, raw,
                   [this](QSerialPort::SerialPortError error) { OnPortError(error); });
  lost_ = false;
  port_ = port.release();
  return true;
}

bool SerialLink::SerialClose() {
  if (!port_) return false;
  ++generation_;
  QSerialPort* port = std::exchange(port_, nullptr);
  port->disconnect();
  port->close();
  // It may be inside its own readyRead right now; let the event loop delete it.
  if (QCoreApplication::instance())
    port->deleteLater();
  else
    delete port;
  assembler_.reset();
  lost_ = false;
  return true;
}

void SerialLink::ReadFrames() {
  const unsigned generation = generation_;
  char buf[kReadChunk];
  while (port_ && generation_ == generation) {
    const qint64 n = port_->read(buf, sizeof buf);
    if (n <= 0) break;
    const std::shared_ptr<FrameAssembler> assembler = assembler_;
    assembler->Feed(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n));
  }
}

// The device is gone when the driver refuses the descriptor (ResourceError, an unplugged
// adapter) or when a read finds the line hung up (ReadError; Qt's reason text is stale
// then). Line errors and other read errors are not a loss.
void SerialLink::OnPortError(QSerialPort::SerialPortError error) {
  if (!port_) return;
  if (error == QSerialPort::ResourceError)
    ReportLost(port_->errorString());
  else if (error == QSerialPort::ReadError && HungUp(static_cast<int>(port_->handle())))
    ReportLost(QStringLiteral("the line hung up"));
}

void SerialLink::ReportLost(const QString& reason) {
  if (lost_ || !port_) return;
  lost_ = true;
  shell_.AddLogLine(kSerialErrorLogPrefix + reason);
  // A hung-up descriptor stays readable for ever; closing the device stops its notifier.
  // Not from inside the port's own signal: the call is queued and dropped with the port.
  QSerialPort* port = port_;
  auto closeDevice = [port] {
    if (port->isOpen()) port->close();
  };
  QMetaObject::invokeMethod(port, closeDevice, Qt::QueuedConnection);
}

bool SerialLink::SerialWrite(const uint8_t* data, size_t n) {
  if (!port_ || lost_) return false;
  // Written straight to the descriptor: QSerialPort would queue the bytes, switch its
  // write notifier on and off and poll before writing, all of which costs time on every
  // request. Its own write buffer is always empty here, so the order of bytes is kept.
  const int fd = static_cast<int>(port_->handle());
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w == 0) return false;
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, kWriteTimeoutMs) <= 0) return false;
      continue;
    }
    if (WriteMeansDeviceGone(err)) ReportLost(QString::fromLocal8Bit(std::strerror(err)));
    return false;
  }
  return true;
}

}  // namespace ravok
