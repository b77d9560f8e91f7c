// The small input dialogs. They hold no logic: callers fill their controls, centre them
// over their own window, show them and read the controls after OK. Each is created once
// and reused, so it keeps its last text and selection.
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace ravok {

// "Parameter" (TOKRightDlg): one value or comma-separated values in Edit1.
class TOKRightDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TOKRightDlg(QWidget* parent = nullptr);
  QLineEdit* Edit1;
};

// "Password Dialog" (TPasswordDlg): the identifier in Edit1.
class TPasswordDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TPasswordDlg(QWidget* parent = nullptr);
  QLineEdit* Edit1;
};

// Connection modes of TOKRightDlg2, as the tracker numbers them.
enum class TrackerMode { Tcp = 0, Udp = 1, NoSleep = 2 };

// "Mode" (TOKRightDlg2): the IMEI in Edit1 and the chosen mode.
class TOKRightDlg2 : public QDialog {
  Q_OBJECT
 public:
  explicit TOKRightDlg2(QWidget* parent = nullptr);
  TrackerMode Mode() const;
  QLineEdit* Edit1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;
};

}  // namespace ravok
