/*
 * Builds three fixed-size dialogs from the shared parts: a value entry, an identifier entry with a
 * label, and an IMEI entry with a three-way mode choice. Controls are placed by absolute geometry.
 * Each dialog exposes the controls that callers fill and read, and Mode translates the radio
 * selection into a TrackerMode.
 */
#include "editors/SmallDialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editors/DialogParts.h"

namespace ravok {
namespace {

QLineEdit* AddEdit(QWidget* parent, const QRect& geometry) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("Edit1"));
  edit->setGeometry(geometry);
  return edit;
}

QLabel* AddLabel(QWidget* parent, const QString& text, QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("Label1"));
  label->move(at);
  // Only a position is given, so adjustSize fits the label to its text.
  label->adjustSize();
  return label;
}

QRadioButton* AddRadio(QWidget* group, QVBoxLayout* layout, const char* name, const QString& text) {
  auto* radio = new QRadioButton(text, group);
  radio->setObjectName(QString::fromLatin1(name));
  // The group's layout, not a geometry, stacks the radios inside the box with no spacing between
  // them.
  layout->addWidget(radio);
  return radio;
}

}  // namespace

TOKRightDlg::TOKRightDlg(QWidget* parent) : QDialog(parent) {
  SetUpForm(this, "OKRightDlg", QStringLiteral("Parameter"), 384, 71);
  AddBevel(this, QRect(8, 8, 281, 55));
  Edit1 = AddEdit(this, QRect(16, 23, 265, 25));
  AddOkCancel(this, {300, 8}, {300, 38});
}

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
  SetUpForm(this, "PasswordDlg", QStringLiteral("Password Dialog"), 233, 93);
  AddLabel(this, QStringLiteral("Enter IMEI/VER:"), {8, 9});
  Edit1 = AddEdit(this, QRect(8, 27, 217, 25));
  AddOkCancel(this, {62, 59}, {143, 59});
}

TOKRightDlg2::TOKRightDlg2(QWidget* parent) : QDialog(parent) {
  SetUpForm(this, "OKRightDlg2", QStringLiteral("Mode"), 384, 153);
  AddBevel(this, QRect(8, 8, 281, 137));
  AddLabel(this, QStringLiteral("Imei:"), {16, 14});
  Edit1 = AddEdit(this, QRect(16, 32, 265, 25));
  auto* group = new QGroupBox(QStringLiteral("Mode"), this);
  group->setObjectName(QStringLiteral("RadioGroup1"));
  group->setGeometry(16, 62, 265, 76);
  auto* radios = new QVBoxLayout(group);
  radios->setContentsMargins(8, 2, 8, 2);
  radios->setSpacing(0);
  RadioButton1 = AddRadio(group, radios, "RadioButton1", QStringLiteral("TCP"));
  RadioButton2 = AddRadio(group, radios, "RadioButton2", QStringLiteral("UDP"));
  RadioButton3 = AddRadio(group, radios, "RadioButton3", QStringLiteral("NoSleep"));
  // TCP starts checked; Mode also falls back to TCP when neither of the other buttons is checked.
  RadioButton1->setChecked(true);
  AddOkCancel(this, {300, 8}, {300, 38});
}

TrackerMode TOKRightDlg2::Mode() const {
  // UDP is tested first, then NoSleep; radios sharing the group box are auto-exclusive, so at most
  // one is checked.
  if (RadioButton2->isChecked()) return TrackerMode::Udp;
  if (RadioButton3->isChecked()) return TrackerMode::NoSleep;
  return TrackerMode::Tcp;
}

}  // namespace ravok
