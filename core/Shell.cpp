/*
 * Keeps the status-text countdown and the busy flag for every shell; derived classes supply the
 * display and busy-window hooks.
 */
#include "core/Shell.h"

namespace ravok {

void Shell::SetStatusText(const QString& text) {
  statusText_ = text;
  refreshTimer_ = kStatusRevertTicks;
  DisplayStatusText(text);
}

void Shell::StatusTick() {
  // The countdown pauses while busy, so a text set during an operation stays until 5 s after it
  // ends.
  if (semaphore_) return;
  if (refreshTimer_ > 0) {
    --refreshTimer_;
    if (refreshTimer_ == 0) {
      statusText_ = QStringLiteral("Ready");
      DisplayStatusText(statusText_);
    }
  }
}

bool Shell::BeginBusy() {
  if (semaphore_) return false;
  semaphore_ = true;
  ShowBusyWindow();
  return true;
}

void Shell::EndBusy() {
  HideBusyWindow();
  semaphore_ = false;
}

void Shell::SetProgressText(const QString& text) {
  progressText_ = text;
  DisplayProgressText(text);
}

}  // namespace ravok
