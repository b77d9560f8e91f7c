/*
 * Builds the Add/Modify parameter dialog by hand. The combo lists catalogue rows in order, so a
 * combo index is a catalogue row. Picking a row loads its default into Edit1 and enables "..."
 * only when the row has a typed editor; "..." hands the current text to the shared TOKRightDlg4
 * and takes its result back; OK copies name and text into Key and Value.
 */
#include "editors/AddDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "editors/ConfigDialog.h"
#include "editors/DialogParts.h"
#include "editors/DialogPlacement.h"
#include "params/Params.h"

namespace ravok {
namespace {

constexpr int kVisibleNames = 24;

QString FromLatin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TOKRightDlg1::TOKRightDlg1(TOKRightDlg4& editor, QWidget* parent)
    : QDialog(parent), editor_(editor) {
  SetUpForm(this, "OKRightDlg1", QStringLiteral("Add/Modify parameter"), 384, 129);
  AddBevel(this, QRect(8, 8, 281, 113));
  auto* label1 = new QLabel(QStringLiteral("Parameter:"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->move(16, 14);
  label1->adjustSize();
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(16, 32, 265, 25);
  ComboBox1->setMaxVisibleItems(kVisibleNames);
  auto* label2 = new QLabel(QStringLiteral("Value:"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  label2->move(16, 64);
  label2->adjustSize();
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(16, 82, 238, 25);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("..."));
  SpeedButton1->setGeometry(256, 82, 25, 25);
  AddOkCancel(this, {300, 8}, {300, 38});
  // OK stores the choice before the dialog closes.
  auto* ok = findChild<QPushButton*>(QStringLiteral("OKBtn"));
  // Removes every connection from the OK button to this dialog, so OKBtnClick is its only handler
  // and Key and Value are set before accept.
  disconnect(ok, nullptr, this, nullptr);
  connect(ok, &QPushButton::clicked, this, &TOKRightDlg1::OKBtnClick);

  for (int row = 0; row < ParamCount(); ++row) ComboBox1->addItem(FromLatin1(ParamName(row)));
  ComboBox1->setCurrentIndex(0);
  // Called by hand: setCurrentIndex does not emit activated, which fires only for the operator's
  // choice, and the connection is made afterwards.
  ComboBox1Change();
  connect(ComboBox1, &QComboBox::activated, this, &TOKRightDlg1::ComboBox1Change);
  connect(SpeedButton1, &QToolButton::clicked, this, &TOKRightDlg1::SpeedButton1Click);
}

int TOKRightDlg1::SelectedDialog() const {
  const int row = ComboBox1->currentIndex();
  // currentIndex is -1 on an empty combo, which yields 0.
  return row >= 0 && row < ParamCount() ? ParamDialogNo(row) : 0;
}

void TOKRightDlg1::ComboBox1Change() {
  const int row = ComboBox1->currentIndex();
  if (row < 0 || row >= ParamCount()) return;
  Edit1->setText(FromLatin1(ParamDefault(row)));
  SpeedButton1->setEnabled(SelectedDialog() > 0);
}

void TOKRightDlg1::SpeedButton1Click() {
  const int dialog = SelectedDialog();
  if (dialog <= 0) return;
  CenterOver(&editor_, this);
  editor_.DialogInitializer(dialog, Edit1->text());
  // Cancel in the editor leaves Edit1 as it was.
  if (editor_.exec() == QDialog::Accepted) Edit1->setText(editor_.DialogResult(dialog));
}

void TOKRightDlg1::OKBtnClick() {
  Key = ComboBox1->currentText();
  Value = Edit1->text();
  accept();
}

}  // namespace ravok
