// The serial link: one object per open port, 8N1 without flow control, DTR and RTS
// inactive. Received bytes are cut into frames by the link's FrameAssembler, whose state
// survives across reads; every complete frame is handed to the callback on the main
// thread, in arrival order (QSerialPort's readyRead runs in the thread that opened the
// port). The caller keeps the Qt event loop running while it waits for answers, for example
// through Shell::ProcessMessages.
//
// A port that goes away while open (the adapter is unplugged, the other end of a
// pseudo-terminal is closed) is reported at once: the link counts as lost, the system's
// reason goes to the debug log, and a request waiting for an answer ends without waiting
// for its time-out.
#pragma once

#include <QSerialPort>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Shell.h"
#include "locallink/Frame.h"
#include "locallink/FrameTransport.h"

namespace ravok {

// The speeds the speed boxes offer, first entry first; no others are used.
constexpr int kSerialSpeeds[] = {9600, 230400};
// The speed of a speed box entry: its second entry is 230400, every other one 9600.
int SerialSpeedOfEntry(int entry);
bool IsSerialSpeed(int baud);

// A name without a directory ("ttyUSB0") is looked up as /dev/NAME; a path is used as is.
QString SerialDevicePath(const QString& portName);

// The start of the debug-log line that gives the system's reason for a lost port.
inline const QString kSerialErrorLogPrefix = QStringLiteral("Serial port error: ");

// The complete-frame callback: the frame buffer and the whole frame's length. The buffer
// may be read only during the call.
using TSerialCallBack = FrameAssembler::Callback;

class SerialLink final : public FrameTransport {
 public:
  // Reasons for a lost port are written to shell's debug log.
  explicit SerialLink(Shell& shell);
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens and configures the port and starts delivering frames. False when this link
  // already has a port open (that one is left as it is) or when the port cannot be opened
  // or configured.
  bool SerialOpen(const QString& portName, int baud, TSerialCallBack callback);
  // True when a port was open and is now closed.
  bool SerialClose();
  bool SerialIsOpen() const { return port_ != nullptr; }

  // Writes all bytes and waits until they have gone out; true when exactly n were written.
  bool SerialWrite(const uint8_t* data, size_t n);
  bool Write(const uint8_t* data, size_t n) override { return SerialWrite(data, n); }
  // The open port has gone away; stays so until SerialClose.
  bool Lost() const override { return lost_; }
  // Why the last SerialOpen failed ("/dev/ttyUSB0: Permission denied"); empty after a success.
  const QString& LastError() const { return lastError_; }

 private:
  void ReadFrames();
  void OnPortError(QSerialPort::SerialPortError error);
  void ReportLost(const QString& reason);

  Shell& shell_;
  QSerialPort* port_ = nullptr;
  // The frame handler may close (or even reopen) the port while a read is being cut into
  // frames, so a read keeps its own reference to the assembler, and the generation number
  // stops frames of a closed port from reaching anyone.
  std::shared_ptr<FrameAssembler> assembler_;
  unsigned generation_ = 0;
  bool lost_ = false;
  QString lastError_;
};

}  // namespace ravok
