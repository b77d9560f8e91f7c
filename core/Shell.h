// How every operation talks to the operator: messages, the status text, the busy state,
// the pending-deletion badge, the progress text, the debug log and the main loop.
// The main window, the console (ravokctl) and the tests' recording fake implement the
// display hooks; the busy and status-text rules are kept here once.
#pragma once

#include <QString>

#include "params/ConfigDiff.h"

namespace ravok {

enum class MsgKind { Error, Information, Confirmation };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

// Ticks of the 100 ms status timer before a status text reverts to "Ready".
constexpr int kStatusRevertTicks = 50;

class Shell {
 public:
  virtual ~Shell() = default;

  // Shows a modal message of that kind and returns the button pressed.
  virtual MsgResult CenteredMessage(const QString& text, MsgKind kind, MsgButtons buttons) = 0;
  // Lets the main loop deliver pending events (frames, lines, the Terminate button).
  virtual void ProcessMessages() = 0;
  // Adds one line to the debug log.
  virtual void AddLogLine(const QString& line) = 0;
  virtual void ShowDeleteCount(int count) = 0;
  // Shows what a write will change and lets the operator untick rows. False cancels the
  // write. Shells without a review (the console) accept every row.
  virtual bool ReviewChanges(ConfigDiff& changes) {
    (void)changes;
    return true;
  }

  // Convenience for the most common message: an error with an OK button.
  void ShowError(const QString& text) { CenteredMessage(text, MsgKind::Error, MsgButtons::Ok); }
  bool Confirm(const QString& text) {
    return CenteredMessage(text, MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
  }

  // Status text: reverts to "Ready" kStatusRevertTicks ticks after it was set, but not
  // while an operation runs.
  void SetStatusText(const QString& text);
  void StatusTick();
  const QString& StatusText() const { return statusText_; }

  // Busy state: brackets every operation; a second BeginBusy is refused.
  bool BeginBusy();
  void EndBusy();
  bool Semaphore() const { return semaphore_; }

  // The progress text behind the status bar: a number 0..100 drawn as a bar.
  void SetProgressText(const QString& text);
  const QString& ProgressText() const { return progressText_; }
  // The counts behind the progress text when it counts items (records, blocks); 0 and 0
  // when it measures time.
  void SetProgressCount(int done, int total) {
    progressDone_ = done;
    progressTotal_ = total;
  }
  int ProgressDone() const { return progressDone_; }
  int ProgressTotal() const { return progressTotal_; }

  // Names the long step that starts ("Reading configuration", counted in "parameters") and
  // closes it with what was done ("Read 434 parameters"), for displays that show what runs,
  // its rate and the time left (the console's progress line). The window shows neither.
  virtual void BeginActivity(const QString& running, const QString& unit) {
    (void)running;
    (void)unit;
  }
  virtual void FinishActivity(const QString& summary) { (void)summary; }

  // Why something failed, in the system's or the peer's words, after the message that said
  // what failed ("connection refused on 10.0.0.5:9001"). The debug log keeps it; the console
  // also prints it.
  virtual void ShowReason(const QString& reason) { AddLogLine(reason); }

  // Set by the busy window's Terminate button; cleared by the operations that watch it.
  bool TerminateFlag = false;

  // Whether Terminate also stops record-by-record reads and writes at their next record. The
  // console's Ctrl-C does; the window's Terminate button stops uploads and server
  // transactions only.
  void SetStopsBetweenRecords(bool stops) { stopsBetweenRecords_ = stops; }
  bool StopRequested() const { return stopsBetweenRecords_ && TerminateFlag; }

 protected:
  virtual void DisplayStatusText(const QString& text) = 0;
  virtual void DisplayProgressText(const QString& text) = 0;
  virtual void ShowBusyWindow() = 0;
  virtual void HideBusyWindow() = 0;

 private:
  bool semaphore_ = false;
  bool stopsBetweenRecords_ = false;
  int refreshTimer_ = 0;
  QString statusText_ = QStringLiteral("Ready");
  QString progressText_;
  int progressDone_ = 0;
  int progressTotal_ = 0;
};

}  // namespace ravok
