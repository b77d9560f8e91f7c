/*
 * Starts the wake-up timer on first use, then blocks in one event loop turn.
 */
#include "core/EventPump.h"

#include <QCoreApplication>

namespace ravok {

void EventPump::Run() {
  if (!QCoreApplication::instance()) return;
  if (!tick_.isActive()) tick_.start(kPumpTickMs);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace ravok
