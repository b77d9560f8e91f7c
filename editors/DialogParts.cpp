/*
 * Helpers that give a dialog a fixed size and place standard children by absolute geometry: an
 * OK/Cancel pair wired to accept and reject, and a sunken box frame.
 */
#include "editors/DialogParts.h"

#include <QDialog>
#include <QFrame>
#include <QPushButton>

namespace ravok {

void SetUpForm(QDialog* form, const char* name, const QString& caption, int width, int height) {
  form->setObjectName(QString::fromLatin1(name));
  form->setWindowTitle(caption);
  form->setFixedSize(width, height);
}

void AddOkCancel(QDialog* form, QPoint ok, QPoint cancel) {
  auto* okBtn = new QPushButton(QStringLiteral("OK"), form);
  okBtn->setObjectName(QStringLiteral("OKBtn"));
  // As the default button, OK is clicked by Enter and so accepts the dialog.
  okBtn->setDefault(true);
  okBtn->setGeometry(QRect(ok, QSize(kDialogButtonWidth, kDialogButtonHeight)));
  auto* cancelBtn = new QPushButton(QStringLiteral("Cancel"), form);
  cancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  cancelBtn->setGeometry(QRect(cancel, QSize(kDialogButtonWidth, kDialogButtonHeight)));
  QObject::connect(okBtn, &QPushButton::clicked, form, &QDialog::accept);
  QObject::connect(cancelBtn, &QPushButton::clicked, form, &QDialog::reject);
}

QFrame* AddBevel(QWidget* form, const QRect& geometry) {
  auto* bevel = new QFrame(form);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameShape(QFrame::Box);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(geometry);
  // Lowered to the bottom of its siblings, so the frame never covers the controls it surrounds,
  // whatever order they were created in.
  bevel->lower();
  return bevel;
}

}  // namespace ravok
