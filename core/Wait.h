// The one wait of every link: let the main loop run until what is awaited has happened, the
// time-out on the clock has passed, or (when the caller watches it) the operator pressed
// Terminate. Frames, server lines, HID reports and HTTP answers all arrive through the main
// loop, so every waiting loop of the suite is this loop.
#pragma once

#include <functional>

#include "core/Clock.h"
#include "core/Shell.h"

namespace ravok {

enum class WaitEnd { Done, TimedOut, Terminated };

struct WaitOptions {
  // End the wait when the shell's TerminateFlag is set. The local frame protocol does not:
  // a single request is short, and the transactions look at the flag between requests.
  bool watchTerminate = false;
  // Called after every turn of the main loop in which nothing ended the wait (the server
  // link sleeps there, a transaction draws its progress).
  std::function<void()> eachTurn;
};

// Runs shell.ProcessMessages() until done() holds (Done), timeout has passed on clock since
// the call (TimedOut), or Terminate was pressed while watched (Terminated). done() is asked
// before the first turn, so what already happened ends the wait at once.
WaitEnd WaitFor(Shell& shell, const Clock& clock, Duration timeout,
                const std::function<bool()>& done, const WaitOptions& options = {});

}  // namespace ravok
