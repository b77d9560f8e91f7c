// "Add/Modify parameter" (TOKRightDlg1): any catalogue parameter, starting from its
// default, with "..." opening its typed editor. Created once and reused.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace ravok {

class TOKRightDlg4;

class TOKRightDlg1 : public QDialog {
  Q_OBJECT
 public:
  // editor: the program's one typed editor, opened by "...".
  TOKRightDlg1(TOKRightDlg4& editor, QWidget* parent = nullptr);

  // The chosen name and value, set by OK; empty until then.
  QString Key;
  QString Value;

  QComboBox* ComboBox1;
  QLineEdit* Edit1;
  QToolButton* SpeedButton1;

 private:
  void ComboBox1Change();
  void SpeedButton1Click();
  void OKBtnClick();
  // The typed editor of the selected row; 0 when it has none.
  int SelectedDialog() const;

  TOKRightDlg4& editor_;
};

}  // namespace ravok
