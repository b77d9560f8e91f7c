// Where a dialog opens: centred over its caller's window.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ravok {

// left = owner left + (owner width - dialog width) div 2, top likewise; the division
// truncates toward zero, as the placement always has.
QPoint CenteredPosition(const QRect& owner, const QSize& dialog);

// Moves dialog so it opens centred over owner (no-op without an owner).
void CenterOver(QWidget* dialog, const QWidget* owner);

}  // namespace ravok
