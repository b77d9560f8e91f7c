// Building blocks shared by the dialogs: the OK/Cancel pair and the bevel frame, placed at
// fixed positions like the rest of each form.
#pragma once

#include <QRect>
#include <QString>

class QDialog;
class QFrame;
class QPushButton;
class QWidget;

namespace ravok {

constexpr int kDialogButtonWidth = 75;
constexpr int kDialogButtonHeight = 25;

// Fixed client size, caption and object name.
void SetUpForm(QDialog* form, const char* name, const QString& caption, int width, int height);
// "OK" (default, accepts) and "Cancel" (rejects) at the given top-left corners.
void AddOkCancel(QDialog* form, QPoint ok, QPoint cancel);
QFrame* AddBevel(QWidget* form, const QRect& geometry);

}  // namespace ravok
