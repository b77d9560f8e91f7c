/*
 * Computes the top-left point that centres a dialog's frame over its owner's rectangle, then moves
 * the dialog there.
 */
#include "editors/DialogPlacement.h"

#include <QWidget>

namespace ravok {

QPoint CenteredPosition(const QRect& owner, const QSize& dialog) {
  return {owner.left() + (owner.width() - dialog.width()) / 2,
          owner.top() + (owner.height() - dialog.height()) / 2};
}

void CenterOver(QWidget* dialog, const QWidget* owner) {
  if (!dialog || !owner) return;
  // A child widget has no window frame, so its rectangle is taken in global coordinates from its
  // origin and size.
  const QRect ownerFrame = owner->isWindow()
                               ? owner->frameGeometry()
                               : QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
  dialog->move(CenteredPosition(ownerFrame, dialog->frameGeometry().size()));
}

}  // namespace ravok
