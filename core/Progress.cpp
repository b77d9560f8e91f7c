/*
 * Computes clamped percentages and writes counts and percent text to the shell, with the block
 * display taking over whenever StatusMax2nd is set.
 */
#include "core/Progress.h"

#include <algorithm>

namespace ravok {

int ProgressPercent(int position, int max) {
  if (max <= 0 || position <= 0) return 0;
  // For position 3 of 8: 100.0/8*3 = 37.5, shown as 37; past max it clamps to 100.
  const double p = 100.0 / max * position;
  return static_cast<int>(std::min(p, 100.0));
}

void ProgressDisplay::ShowProgress(int i) {
  if (StatusMax2nd != 0) return;
  shell_.SetProgressCount(std::max(i, 0), std::max(StatusMax, 0));
  ShowPercent(i, StatusMax);
}

void ProgressDisplay::ShowProgressOf(int i, int max) {
  if (StatusMax2nd != 0) return;
  shell_.SetProgressCount(0, 0);
  ShowPercent(i, max);
}

void ProgressDisplay::ShowPercent(int i, int max) {
  if (max <= 0 || i <= 0) {
    shell_.SetProgressText(QStringLiteral("0"));
    return;
  }
  const int p = ProgressPercent(i, max);
  bool ok = false;
  int shown = shell_.ProgressText().toInt(&ok);
  if (!ok) shown = 0;
  // The shown percent only rises, so a lower value never replaces it.
  if (p > shown) shell_.SetProgressText(QString::number(p));
}

void ProgressDisplay::ShowBlockProgress(int b) {
  if (StatusMax2nd <= 0) return;
  shell_.SetProgressCount(std::max(b, 0), StatusMax2nd);
  shell_.SetProgressText(QString::number(ProgressPercent(b, StatusMax2nd)));
}

}  // namespace ravok
