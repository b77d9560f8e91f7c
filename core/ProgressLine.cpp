/*
 * Builds progress text from clock readings: Begin stores the step's name, unit and start, and Line
 * and Closing measure from that start, so Begin must come first for each step.
 */
#include "core/ProgressLine.h"

#include <cmath>

namespace ravok {

namespace {

double Seconds(Duration d) {
  return std::chrono::duration<double>(d).count();
}

QString TimeLeftText(double seconds) {
  // Rounded before the split, so 59.6 s reads "1 min 00 s left".
  if (seconds < 1) return QStringLiteral("<1 s left");
  const long s = std::lround(seconds);
  if (s < 60) return QStringLiteral("%1 s left").arg(s);
  return QStringLiteral("%1 min %2 s left").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString RateText(double perSecond) {
  // From 10 per second upward the rate is a whole number, below that it has one decimal: 217 in
  // 1.2 s gives "181/s".
  return perSecond >= 10 ? QStringLiteral("%1/s").arg(std::lround(perSecond))
                         : QStringLiteral("%1/s").arg(perSecond, 0, 'f', 1);
}

}  // namespace

QString ElapsedText(Duration d) {
  const double s = Seconds(d);
  if (s < 60) return QStringLiteral("%1 s").arg(s, 0, 'f', 1);
  const long whole = std::lround(s);
  return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void ProgressLine::Begin(const QString& running, const QString& unit, Duration now) {
  running_ = running;
  unit_ = unit;
  start_ = now;
}

QString ProgressLine::Line(int percent, int done, int total, Duration now) const {
  QString line = running_.isEmpty() ? QStringLiteral("Working") : running_;
  line += QStringLiteral("  %1%").arg(percent, 3);
  if (total > 0) {
    line += QStringLiteral("  %1/%2").arg(done).arg(total);
    if (!unit_.isEmpty()) line += QLatin1Char(' ') + unit_;
  }
  const double elapsed = Seconds(now - start_);
  // Before kProgressEstimateAfter or at 0 % no estimate is drawn; the percent check also keeps the
  // division below away from zero.
  if (now - start_ < kProgressEstimateAfter || percent <= 0) return line;
  if (total > 0 && done > 0) line += QStringLiteral("  ") + RateText(done / elapsed);
  // Assumes a steady pace: 25 % after 3 s leaves 3 * 75 / 25 = 9 s.
  if (percent < 100)
    line += QStringLiteral("  ") + TimeLeftText(elapsed * (100 - percent) / percent);
  return line;
}

QString ProgressLine::Closing(const QString& summary, Duration now) const {
  return summary + QStringLiteral(" in ") + ElapsedText(now - start_);
}

}  // namespace ravok
