// The console shell of ravokctl: messages to stderr (each once, as shown), confirmations
// answered by a flag, the reasons of failures on stderr, progress (what runs, how far, rate,
// time left, and a closing line) on stderr only when it is a terminal, and the Qt event loop
// for ProcessMessages (one sleeping turn). Ctrl-C sets TerminateFlag; a second Ctrl-C ends
// the program.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <memory>

#include "core/EventPump.h"
#include "core/ProgressLine.h"
#include "core/Shell.h"

namespace ravok::ctl {

// The event loop the links need, unless one exists already (then null).
std::unique_ptr<QCoreApplication> MakeCoreApplication();

// How questions are answered: --yes, --no, or asked on a terminal (without one: no).
enum class Answers { Ask, Yes, No };

class ConsoleShell : public Shell {
 public:
  explicit ConsoleShell(Answers answers = Answers::Ask);
  // assumeYes: yes to every question; otherwise they are asked.
  explicit ConsoleShell(bool assumeYes) : ConsoleShell(assumeYes ? Answers::Yes : Answers::Ask) {}
  ~ConsoleShell() override;

  MsgResult CenteredMessage(const QString& text, MsgKind kind, MsgButtons buttons) override;
  void ProcessMessages() override;
  void AddLogLine(const QString& line) override;
  void ShowDeleteCount(int count) override;
  void BeginActivity(const QString& running, const QString& unit) override;
  void FinishActivity(const QString& summary) override;
  void ShowReason(const QString& reason) override;
  // Lists the difference on stderr, one line per parameter, and accepts every row.
  bool ReviewChanges(ConfigDiff& changes) override;

  // Debug log lines go to stdout when set (the debug command), else to stderr when verbose.
  bool logToStdout = false;
  bool verbose = false;
  // Number of error messages shown; a command that showed one fails.
  int errorsShown = 0;
  // Set by a write whose read-back found parameters the tracker did not take.
  bool writeCheckDiffers = false;

 protected:
  void DisplayStatusText(const QString& text) override;
  void DisplayProgressText(const QString& text) override;
  void ShowBusyWindow() override;
  void HideBusyWindow() override;

 private:
  // The answer to a question: the flag's, the operator's on a terminal, else no.
  bool Answer(const QString& question);

  Answers answers_;
  bool progressOnTerminal_;
  bool progressVisible_ = false;
  ProgressLine progressLine_;
  EventPump pump_;  // sleeps until the next event instead of spinning
};

}  // namespace ravok::ctl
