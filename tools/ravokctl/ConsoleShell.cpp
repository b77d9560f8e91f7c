/*
 * Implements Shell for a console. Messages, failure reasons and progress go to stderr. YesNo
 * questions are answered from the Answers setting or asked on a terminal. ProcessMessages turns a
 * pending Ctrl-C into TerminateFlag before one turn of the event pump. The progress line is drawn
 * with a carriage return and erase-to-end-of-line. progressVisible_ records whether such a line is
 * on screen, so every message first clears it through HideBusyWindow. The constructor installs the
 * SIGINT handler and the destructor restores the default.
 */
#include "tools/ravokctl/ConsoleShell.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "operations/RemoteOperations.h"

namespace ravok::ctl {
namespace {

// Written only by the signal handler and polled by ProcessMessages; volatile sig_atomic_t makes
// the handler's write visible to that polling.
volatile std::sig_atomic_t g_interrupted = 0;

// The first Ctrl-C asks the running operation to stop (Terminate); a second one, for an
// operation that is not waiting where it could notice, ends the program at once.
void OnInterrupt(int) {
  g_interrupted = 1;
  // Restoring the default action here is what makes a second Ctrl-C end the program.
  std::signal(SIGINT, SIG_DFL);
}

// What answering no to a question leaves undone, said on stderr so that a script that ran
// without --yes knows.
QString WhatNoLeavesUndone(const QString& question) {
  // Matched by exact text against the operations' questions; any other question prints nothing
  // when answered no.
  if (question == kMsgSavePin) return QStringLiteral("PIN not written");
  if (question == kMsgSaveAccessKey) return QStringLiteral("AccessKey not written");
  if (question == kMsgConfigEmpty || question == kMsgDescriptionChanged)
    return QStringLiteral("Nothing written");
  if (question == kMsgContinueUpload) return QStringLiteral("The upload starts from the first block");
  return QString();
}

void PrintLine(FILE* f, const QString& text) {
  std::fputs(text.toUtf8().constData(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

}  // namespace

std::unique_ptr<QCoreApplication> MakeCoreApplication() {
  // Static because QCoreApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "ravokctl";
  static char* argv[] = {name, nullptr};
  // No second application object is made; the caller gets null and the existing one keeps running.
  if (QCoreApplication::instance()) return nullptr;
  return std::make_unique<QCoreApplication>(argc, argv);
}

ConsoleShell::ConsoleShell(Answers answers)
    : answers_(answers), progressOnTerminal_(isatty(STDERR_FILENO) != 0) {
  // Clears an interrupt left over from an earlier shell.
  g_interrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  SetStopsBetweenRecords(true);
}

ConsoleShell::~ConsoleShell() { std::signal(SIGINT, SIG_DFL); }

MsgResult ConsoleShell::CenteredMessage(const QString& text, MsgKind kind, MsgButtons buttons) {
  HideBusyWindow();  // clear a progress line before the message
  // Counted for DeviceExitStatus, which fails a command that showed an error.
  if (kind == MsgKind::Error) ++errorsShown;
  if (buttons == MsgButtons::YesNo) {
    if (Answer(text)) return MsgResult::Yes;
    const QString consequence = WhatNoLeavesUndone(text);
    if (!consequence.isEmpty()) PrintLine(stderr, consequence);
    return MsgResult::No;
  }
  PrintLine(stderr, text);
  return MsgResult::Ok;
}

bool ConsoleShell::Answer(const QString& question) {
  // Ask without a terminal on both stdin and stderr acts as No: the question is printed with "
  // [no]" and false is returned.
  const bool ask = answers_ == Answers::Ask && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  if (!ask) {
    const bool yes = answers_ == Answers::Yes;
    // The question is still printed with the answer taken, so a log shows what was decided.
    PrintLine(stderr, question + (yes ? QStringLiteral(" [yes]") : QStringLiteral(" [no]")));
    return yes;
  }
  std::fputs((question + QStringLiteral(" [y/N] ")).toUtf8().constData(), stderr);
  std::fflush(stderr);
  char reply[64] = {};
  // End of input counts as no.
  if (!std::fgets(reply, sizeof reply, stdin)) return false;
  const QString r = QString::fromUtf8(reply).trimmed().toLower();
  // Only "y" or "yes", in any case and with surrounding space trimmed, means yes; a bare Enter is
  // no, the default shown as N.
  return r == QLatin1String("y") || r == QLatin1String("yes");
}

void ConsoleShell::ProcessMessages() {
  // Reset so that one Ctrl-C sets TerminateFlag once; the handler has already put back the default
  // action.
  if (g_interrupted) {
    g_interrupted = 0;
    TerminateFlag = true;
  }
  pump_.Run();
}

void ConsoleShell::AddLogLine(const QString& line) {
  if (logToStdout)
    PrintLine(stdout, line);
  else if (verbose)
    PrintLine(stderr, line);
}

void ConsoleShell::ShowDeleteCount(int) {}

void ConsoleShell::BeginActivity(const QString& running, const QString& unit) {
  progressLine_.Begin(running, unit, SteadyClock::Instance().Now());
}

void ConsoleShell::FinishActivity(const QString& summary) {
  // Without a terminal there is no closing line, just as no progress line was drawn.
  if (!progressOnTerminal_) return;
  HideBusyWindow();
  PrintLine(stderr, progressLine_.Closing(summary, SteadyClock::Instance().Now()));
}

void ConsoleShell::ShowReason(const QString& reason) {
  HideBusyWindow();
  PrintLine(stderr, reason);
  // Also on stdout for the debug command, whose log goes there.
  if (logToStdout) PrintLine(stdout, reason);
}

bool ConsoleShell::ReviewChanges(ConfigDiff& changes) {
  HideBusyWindow();
  for (const ConfigChange& c : changes) PrintLine(stderr, QString::fromLatin1(c.Line().c_str()));
  // Returns true without asking, so every listed change is kept.
  return true;
}

void ConsoleShell::DisplayStatusText(const QString&) {}

// A "0" starts or ends a transaction: the line is cleared rather than showing "0%".
void ConsoleShell::DisplayProgressText(const QString& text) {
  if (!progressOnTerminal_) return;
  // toInt gives 0 for text that is not a number, so such text also clears the line.
  const int percent = text.toInt();
  if (percent <= 0) {
    HideBusyWindow();
    return;
  }
  const QString line =
      progressLine_.Line(percent, ProgressDone(), ProgressTotal(), SteadyClock::Instance().Now());
  // "\r" goes back to the line's start and "\033[K" erases whatever a longer earlier line left
  // after the new text.
  std::fprintf(stderr, "\r%s\033[K", line.toUtf8().constData());
  std::fflush(stderr);
  progressVisible_ = true;
}

void ConsoleShell::ShowBusyWindow() {
  // Starts an unnamed activity, without a unit, on the progress line at the current time.
  progressLine_.Begin(QString(), QString(), SteadyClock::Instance().Now());
}

void ConsoleShell::HideBusyWindow() {
  if (progressVisible_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progressVisible_ = false;
  }
}

}  // namespace ravok::ctl
