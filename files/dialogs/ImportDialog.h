// The import/export dialog: the entries of a repository list answer, the description of the
// selected one, the name to use, and Remove for configurations.
#pragma once

#include <QDialog>
#include <QDomDocument>

#include "files/Repository.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace ravok {

class Shell;

class TOKRightDlg3 : public QDialog {
  Q_OBJECT

 public:
  // client: where Remove deletes (may be null when removing is never allowed).
  explicit TOKRightDlg3(RepositoryClient* client, QWidget* parent = nullptr);

  // Fills the dialog from a list answer. ReadOnlyFlag: a new name may be typed;
  // ConfigFlag: the selected entry may be removed.
  void RefreshList(bool ReadOnlyFlag, bool ConfigFlag, const QDomDocument& XMLDocument);

  QListWidget* ListBox1;
  QPlainTextEdit* Memo1;
  QLineEdit* Edit1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* Button1;  // Remove

 private:
  void ListBox1Click();
  void ListBox1DblClick();
  void Edit1Change();
  void Button1Click();

  RepositoryClient* client_;
  QDomDocument XMLDocument1;
  bool DeleteFlag = false;
};

// The chooser of the window: shows the dialog modally, centred on the main window, with
// the busy window hidden while it runs when an operation is busy.
class RepositoryDialogChooser : public RepositoryChooser {
 public:
  RepositoryDialogChooser(RepositoryClient& client, Shell& shell, QWidget* mainWindow,
                          QWidget* busyWindow = nullptr)
      : client_(client), shell_(shell), mainWindow_(mainWindow), busyWindow_(busyWindow) {}

  bool Choose(const QDomDocument& list, bool readOnlyFlag, bool configFlag, QString& name) override;

 private:
  RepositoryClient& client_;
  Shell& shell_;
  QWidget* mainWindow_;
  QWidget* busyWindow_;
};

}  // namespace ravok
