// The text of a console progress line: what runs, how far, the rate and the time left, and
// the closing line with the time taken. Pure text from the clock's readings, so the console
// and the tests share it.
#pragma once

#include <QString>

#include "core/Clock.h"

namespace ravok {

// Rate and time left are shown once this much time has passed (earlier they jump about).
constexpr Duration kProgressEstimateAfter = std::chrono::milliseconds(500);

class ProgressLine {
 public:
  // A new step starts at `now`; an empty `running` shows "Working".
  void Begin(const QString& running, const QString& unit, Duration now);
  // "Reading configuration  50%  217/434 parameters  180/s  1 s left"; the counts and rate
  // only when total > 0.
  QString Line(int percent, int done, int total, Duration now) const;
  // "Read 434 parameters in 1.2 s".
  QString Closing(const QString& summary, Duration now) const;

 private:
  QString running_;
  QString unit_;
  Duration start_{};
};

// "0.4 s", "14.5 s", "2 min 05 s".
QString ElapsedText(Duration d);

}  // namespace ravok
