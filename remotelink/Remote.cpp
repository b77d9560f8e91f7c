/*
 * Keeps one Qt TCP socket to the server and turns its byte stream into Latin-1 lines for a
 * callback, and its failures into error numbers for a notify callback. RemoteOpen parses the port,
 * then Connect starts the socket and spins the shell's event loop through WaitFor until the socket
 * settles, the time runs out or Terminate is pressed. While open, readyRead feeds OnReadyRead,
 * which splits at LF and starts the single-shot idle timer whenever a partial line is left, so
 * OnIdle can hand that partial line over. The reading_ flag gates every delivery: it is set only
 * once the callbacks are installed and is cleared by close or by a reported error.
 */
#include "remotelink/Remote.h"

#include <cerrno>

#include "core/Wait.h"

namespace ravok {

// The timer is single-shot and is restarted on every read that leaves a partial line, so it fires
// only after kPartialLineDelay with no new data.
Remote::Remote(Shell& shell, const Clock& clock) : shell_(shell), clock_(clock) {
  idle_.setSingleShot(true);
  idle_.setInterval(kPartialLineDelay);
  connect(&idle_, &QTimer::timeout, this, &Remote::OnIdle);
  connect(&socket_, &QIODevice::readyRead, this, &Remote::OnReadyRead);
  connect(&socket_, &QAbstractSocket::errorOccurred, this, &Remote::OnSocketError);
}

Remote::~Remote() {
  RemoteClose();
}

// The port is trimmed and must parse as an unsigned number of at most 65535, so " 9001 " is
// accepted and "70000" or "abc" is rejected before any connect is tried.
bool Remote::RemoteOpen(const QString& host, const QString& port, TRemoteCallBack call,
                        TRemoteNotify notify) {
  if (open_) return false;
  lastError_.clear();
  bool ok = false;
  const uint p = port.trimmed().toUInt(&ok);
  if (!ok || p > 65535) {
    lastError_ = QStringLiteral("invalid port \"%1\"").arg(port);
    return false;
  }
  line_.clear();
  reading_ = false;  // errors of the connect itself are not reported
  if (!Connect(host, static_cast<quint16>(p))) return false;
  // The callbacks and the open state are set only after a successful connect, so a failed open
  // leaves the object closed.
  call_ = std::move(call);
  notify_ = std::move(notify);
  reading_ = true;
  open_ = true;
  return true;
}

// WaitFor keeps processing events until the socket is Connected or has fallen back to Unconnected,
// which is where a failed attempt ends.
bool Remote::Connect(const QString& host, quint16 port) {
  socket_.connectToHost(host, port);
  // The operator's Terminate counts from here: a press before the connect started is old.
  shell_.TerminateFlag = false;
  WaitOptions options;
  options.watchTerminate = true;
  const WaitEnd end = WaitFor(
      shell_, clock_, kConnectTimeout,
      [this] {
        const auto state = socket_.state();
        return state == QAbstractSocket::ConnectedState ||
               state == QAbstractSocket::UnconnectedState;
      },
      options);
  // The socket state decides the result, not how the wait ended, so a connect that completes in
  // the same turn as a Terminate press still counts as a success.
  if (socket_.state() == QAbstractSocket::ConnectedState) return true;
  lastError_ = end == WaitEnd::Terminated
                   ? QStringLiteral("connecting to %1:%2 stopped").arg(host).arg(port)
                   : ConnectFailureText(socket_, host, port);
  // Aborting drops a still-pending attempt, so the next RemoteOpen starts from an unconnected
  // socket.
  socket_.abort();
  return false;
}

// reading_ is cleared and the timer stopped before the abort, so no line or error that arrives
// during the teardown reaches the callbacks.
bool Remote::RemoteClose() {
  if (!open_) return false;
  idle_.stop();
  reading_ = false;
  socket_.abort();
  line_.clear();
  open_ = false;
  return true;
}

// Returning true only means the bytes were handed to the socket; flush pushes them out now instead
// of waiting for the event loop.
bool Remote::RemoteSendLine(const QString& text) {
  if (!open_ || socket_.state() != QAbstractSocket::ConnectedState) return false;
  // Characters outside Latin-1 become '?'.
  QByteArray bytes = text.toLatin1();
  bytes.append("\r\n");
  socket_.write(bytes);
  socket_.flush();
  return true;
}

// For example, "ab\r\ncd" delivers "ab" and keeps "cd"; the idle timer then hands "cd" over after
// a second of quiet. Bytes past kMaxLineLength are dropped until the next LF.
void Remote::OnReadyRead() {
  if (!reading_) return;  // after an error the bytes stay in the socket
  const QByteArray data = socket_.readAll();
  // Qt reports a reset and an orderly close alike; errno of its last read tells them apart,
  // so a stale value must not outlive this read.
  errno = 0;
  for (char c : data) {
    if (!reading_) return;  // a callback closed the connection
    if (c == '\n')
      Deliver();
    else if (c != '\r' && line_.size() < kMaxLineLength)
      line_.append(c);
  }
  if (line_.isEmpty())
    idle_.stop();
  else
    idle_.start();
}

void Remote::OnIdle() {
  if (reading_ && !line_.isEmpty()) Deliver();
}

// line_ is emptied before the callback runs, so a callback that processes events and triggers
// another read starts from a fresh buffer.
void Remote::Deliver() {
  const QString line = QString::fromLatin1(line_);
  line_.clear();
  if (call_) call_(line);
}

void Remote::OnSocketError(QAbstractSocket::SocketError error) {
  // errno is read first, before any other call can overwrite the value left by Qt's failed read.
  const int lastErrno = errno;
  if (!open_ || !reading_) return;
  const int32_t code = SocketErrorCode(error, lastErrno);
  if (code == 0) return;  // orderly close: no more lines, the next command times out
  // A partial line cut off by the error is not delivered.
  reading_ = false;
  idle_.stop();
  line_.clear();
  if (notify_) notify_(code);
}

// A socket that is not Unconnected after the wait means the time ran out; kConnectTimeout is then
// shown with one decimal, as "8.6 s".
QString ConnectFailureText(const QAbstractSocket& socket, const QString& host, quint16 port) {
  const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
  if (socket.state() != QAbstractSocket::UnconnectedState)
    return QStringLiteral("no connection to %1 within %2 s")
        .arg(where)
        .arg(std::chrono::duration<double>(kConnectTimeout).count(), 0, 'f', 1);
  switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
      return QStringLiteral("connection refused on ") + where;
    case QAbstractSocket::HostNotFoundError:
      return QStringLiteral("host not found: ") + host;
    default:
      return QStringLiteral("cannot connect to %1: %2").arg(where, socket.errorString());
  }
}

// A remote close counts as an error only when the last read failed with ECONNRESET; every other
// case falls back to the captured errno or to a fixed code.
int32_t SocketErrorCode(QAbstractSocket::SocketError error, int lastErrno) {
  switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
      return lastErrno == ECONNRESET ? ECONNRESET : 0;
    case QAbstractSocket::ConnectionRefusedError:
      return ECONNREFUSED;
    case QAbstractSocket::HostNotFoundError:
      return EHOSTUNREACH;
    case QAbstractSocket::SocketTimeoutError:
      return ETIMEDOUT;
    case QAbstractSocket::SocketAccessError:
      return EACCES;
    case QAbstractSocket::SocketResourceError:
      return ENOBUFS;
    case QAbstractSocket::NetworkError:
      return lastErrno != 0 ? lastErrno : ENETDOWN;
    default:
      return lastErrno != 0 ? lastErrno : EIO;
  }
}

}  // namespace ravok
