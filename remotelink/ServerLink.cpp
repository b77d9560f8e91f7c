/*
 * Runs the command dialogue with the data server over a Remote connection. Each line the Remote
 * hands over is queued in fifo_, and the caller's loops pull from that queue inside WaitFor while
 * the shell keeps processing events. ServerLogin answers the username and password prompts until
 * the command prompt arrives, and closes the connection on any other outcome. ServerExecute sends
 * one or more command lines, then collects the answer up to the next prompt, tracking item headers
 * for the progress bar and turning error, busy and timeout lines into result codes. Connection
 * errors reported by Remote set errorFlag_, which ends the current wait.
 */
#include "remotelink/ServerLink.h"

#include <QThread>
#include <cmath>

#include "core/DeviceError.h"
#include "core/Wait.h"

namespace ravok {
namespace {

const QString kPrompt = QStringLiteral("command:");

// These values double as the device error codes that ShowDeviceError shows for a failed login.
enum LoginState : uint8_t { kNotOpened = 1, kNoCommandPrompt = 2, kRefused = 3, kLoggedIn = 4 };

// Elapsed time in days, the unit the progress formulas are given in.
double Days(Duration d) { return std::chrono::duration<double>(d).count() / 86400.0; }

}  // namespace

// Returns the length of the matched prefix, for example 10 for "firmware: 12", or 0 when the line
// is not a count header.
int CountHeaderLength(const QString& line) {
  for (const char* prefix : {"configuration: ", "firmware: ", "status: "}) {
    if (line.startsWith(QLatin1String(prefix))) return static_cast<int>(qstrlen(prefix));
  }
  return 0;
}

// HeaderCount("firmware: 12", 10) gives 12; text that does not parse as a number gives 0, which
// leaves the progress maximum at zero.
int HeaderCount(const QString& line, int prefixLength) {
  bool ok = false;
  const int n = line.mid(prefixLength).toInt(&ok);
  return ok ? n : 0;
}

// The default sleep blocks the calling thread; it is held as a callable so each wait turn can
// pause without busy polling.
ServerLink::ServerLink(Shell& shell, ProgressDisplay& progress, Clock& clock)
    : sleep([](Duration d) {
        QThread::usleep(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
      }),
      shell_(shell),
      progress_(progress),
      clock_(clock),
      remote_(shell, clock) {}

void ServerLink::OnConnectionError(int32_t code) {
  shell_.ShowError(QStringLiteral("Server connection error: ") + QString::number(code));
  errorFlag_ = true;
}

bool ServerLink::TakeLine(QString& line) {
  if (fifo_.empty()) return false;
  line = fifo_.front();
  fifo_.pop_front();
  return true;
}

bool ServerLink::ServerLogin(const QString& host, const QString& port, const QString& password,
                             const QString& user) {
  fifo_.clear();
  uint8_t state = kNotOpened;
  const bool opened = remote_.RemoteOpen(
      host, port, [this](const QString& line) { OnLine(line); },
      [this](int32_t code) { OnConnectionError(code); });
  if (opened) {
    state = kNoCommandPrompt;
    WaitOptions idle;
    idle.eachTurn = [this] { sleep(kIdleSleep); };
    const auto lineArrived = [this] { return !fifo_.empty(); };
    // The time-out runs from the last line received.
    QString line;
    // Each WaitFor call starts a new kLoginTimeout, so the loop ends on the command prompt, on
    // "bye", or once no line arrives within the time-out.
    while (state == kNoCommandPrompt &&
           WaitFor(shell_, clock_, kLoginTimeout, lineArrived, idle) == WaitEnd::Done) {
      TakeLine(line);
      if (line == QLatin1String("username:")) {
        remote_.RemoteSendLine(user);
      } else if (line == QLatin1String("passwd:")) {
        remote_.RemoteSendLine(password);
      } else if (line == QLatin1String("bye")) {
        state = kRefused;
      } else if (line == kPrompt) {
        state = kLoggedIn;
      }
    }
    // Closing on every failure matters because RemoteOpen refuses to open while a connection is
    // still open.
    if (state != kLoggedIn) remote_.RemoteClose();
  }
  if (state == kLoggedIn) return true;
  ShowDeviceError(shell_, state);  // states 1..3 share the codes of the transactions
  // Remote's own reason is shown only when the open itself failed; the other states get a reason
  // built here.
  if (state == kNotOpened && !remote_.LastError().isEmpty())
    shell_.ShowReason(remote_.LastError());
  else if (state == kNoCommandPrompt)
    shell_.ShowReason(QStringLiteral("no command prompt from %1:%2").arg(host, port));
  else if (state == kRefused)
    shell_.ShowReason(
        QStringLiteral("%1:%2 refused the login of user \"%3\"").arg(host, port, user));
  return false;
}

// The bar while the answer is awaited: a single line fills it, a multi-line command the
// second half of it, in 8e-4 day (the server time-out).
void ServerLink::ShowWaitProgress(Duration elapsed, bool multi) {
  // The server time-out of 8e-4 day is 69.12 s, so a single line at 34.56 s gives 50, and a
  // multi-line command runs from 50 to 100 over the same span.
  const double days = Days(elapsed);
  if (multi)
    progress_.ShowProgressOf(static_cast<int>(std::lround(days * 62500)) + 50, 100);
  else
    progress_.ShowProgressOf(static_cast<int>(std::lround(days * 125000)), 100);
}

// The first half of a multi-line bar tracks the sending, one step per line; the wait then fills
// the rest.
bool ServerLink::ServerExecute(const QStringList& lines, QStringList& answer, bool idleSleep) {
  answer.clear();
  fifo_.clear();
  int expected = 0;
  int items = 0;
  uint8_t result = server_result::kNoPrompt;
  QString errorLine;  // the server's own words when it answered with an error
  const bool multi = lines.size() > 1;
  if (multi) progress_.SetProgressMax(2 * static_cast<int>(lines.size()));

  for (int i = 0; i < lines.size(); ++i) {
    remote_.RemoteSendLine(lines[i]);
    if (multi) {
      progress_.ShowProgress(i + 1);
      sleep(kLineSendPause);
      shell_.ProcessMessages();
    }
  }
  const Duration t0 = clock_.Now();
  // Terminate counts only after sending ends; the first press sends a single "break" to the server
  // and reading goes on until the prompt.
  shell_.TerminateFlag = false;
  errorFlag_ = false;
  bool cancelSent = false;
  auto breakOnTerminate = [&] {
    if (shell_.TerminateFlag && !cancelSent) {
      remote_.RemoteSendLine(QStringLiteral("break"));
      cancelSent = true;
    }
  };
  WaitOptions turn;
  turn.eachTurn = [&] {
    breakOnTerminate();
    if (idleSleep) sleep(kIdleSleep);
    ShowWaitProgress(clock_.Now() - t0, multi);
  };
  qsizetype answerChars = 0;
  ShowWaitProgress(Duration::zero(), multi);
  for (;;) {
    // The time-out runs from the end of sending, across all lines of the answer.
    const WaitEnd end = WaitFor(
        shell_, clock_, kServerTimeout - (clock_.Now() - t0),
        [this] { return errorFlag_ || !fifo_.empty(); }, turn);
    breakOnTerminate();
    if (errorFlag_) {
      result = server_result::kConnectionError;
      break;
    }
    QString line;
    if (end != WaitEnd::Done || !TakeLine(line)) break;
    if (line == kPrompt) {
      // An earlier timeout, error or busy line keeps its result; the prompt only ends the reading.
      if (result == server_result::kNoPrompt) result = server_result::kSuccess;
      break;
    }
    if (line == QLatin1String("timeout")) {
      result = server_result::kTimeoutLine;
    } else if (line.startsWith(QLatin1String("error"))) {
      result = server_result::kErrorLine;
      errorLine = line.left(kMaxReasonChars);
    } else if (line == QLatin1String("busy")) {
      result = server_result::kBusyLine;
    } else if (const int n = CountHeaderLength(line); n > 0) {
      expected = HeaderCount(line, n);
      progress_.SetProgressMax(expected);
    } else if (line.startsWith(QLatin1String("item: "))) {
      ++items;
      if (expected > 0) progress_.ShowProgress(items);
    }
    // Lines are kept only while no error line has been seen; a line that would pass
    // kMaxAnswerChars is skipped, though a later shorter one may still fit.
    if (result == server_result::kNoPrompt && answerChars + line.size() <= kMaxAnswerChars) {
      answerChars += line.size();
      answer.push_back(line);
    }
  }

  progress_.ShowProgress(0);
  if (result != server_result::kSuccess) {
    ShowDeviceError(shell_, result);
    if (!errorLine.isEmpty()) shell_.ShowReason(QStringLiteral("Server answered: ") + errorLine);
    return false;
  }
  // A complete answer still returns false when the operator pressed Terminate during the wait.
  return !shell_.TerminateFlag;
}

bool ServerLink::ServerCommand(const QString& line, QStringList& answer, bool idleSleep) {
  return ServerExecute(QStringList{line}, answer, idleSleep);
}

// The predicate never holds, so the call keeps processing events and sleeping until the clock
// reaches until.
void ServerLink::WaitUntil(Duration until) {
  WaitOptions idle;
  idle.eachTurn = [this] { sleep(kIdleSleep); };
  WaitFor(
      shell_, clock_, until - clock_.Now(), [] { return false; }, idle);
}

// Field 1 includes any prefix, so ItemField("item: a,b,c", 2) gives "b" and field 1 is "item: a";
// a missing field gives an empty string.
QString ItemField(const QString& item, int n) {
  int field = 1;
  QString out;
  for (QChar c : item) {
    if (c == QLatin1Char(',')) {
      if (field == n) break;
      ++field;
    } else if (field == n) {
      out.append(c);
    }
  }
  return out;
}

}  // namespace ravok
