/*
 * Checks done(), Terminate and the clock before each main-loop turn, and done() again right after
 * it, so an event delivered in the last turn beats a time-out.
 */
#include "core/Wait.h"

namespace ravok {

WaitEnd WaitFor(Shell& shell, const Clock& clock, Duration timeout,
                const std::function<bool()>& done, const WaitOptions& options) {
  const Duration start = clock.Now();
  for (;;) {
    if (done()) return WaitEnd::Done;
    if (options.watchTerminate && shell.TerminateFlag) return WaitEnd::Terminated;
    if (clock.Now() - start >= timeout) return WaitEnd::TimedOut;
    shell.ProcessMessages();
    if (done()) return WaitEnd::Done;
    if (options.eachTurn) options.eachTurn();
  }
}

}  // namespace ravok
