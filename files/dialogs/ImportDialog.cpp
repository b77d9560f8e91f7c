/*
 * Builds the repository import/export dialog. Choose creates the dialog, fills it from a list
 * answer through RefreshList and runs it modally. Selecting an entry copies its name into the name
 * field and shows its descriptions, and OK is enabled only while that field holds text. Remove
 * deletes the selected configuration through the client and takes it out of the list. The list
 * document is kept in the dialog so that later selections can look up descriptions.
 */
#include "files/dialogs/ImportDialog.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include "core/Shell.h"
#include "files/XmlWalk.h"

namespace ravok {
namespace {

constexpr int kClientWidth = 553;
constexpr int kClientHeight = 330;

// Calls fn(element) for every config or firmware element of a list answer, in order.
template <typename Fn>
void ForEachEntry(const QDomDocument& doc, Fn&& fn) {
  // Only config and firmware children of the root are passed on; a result element or any other tag
  // is skipped.
  ForEachChild(doc, QStringLiteral("ravok"), [&](const QDomElement& root) {
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
      if (e.tagName() == QLatin1String("config") || e.tagName() == QLatin1String("firmware")) fn(e);
  });
}

QLabel* Caption(const QString& text, QWidget* parent, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  return label;
}

}  // namespace

TOKRightDlg3::TOKRightDlg3(RepositoryClient* client, QWidget* parent)
    : QDialog(parent), client_(client) {
  setWindowTitle(QStringLiteral("Import/Export"));
  setFixedSize(kClientWidth, kClientHeight);

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setGeometry(8, 8, 449, 314);
  Caption(QStringLiteral("File list:"), frame, 8, 6);
  ListBox1 = new QListWidget(frame);
  ListBox1->setGeometry(8, 24, 200, 280);
  Caption(QStringLiteral("Description:"), frame, 216, 6);
  Memo1 = new QPlainTextEdit(frame);
  Memo1->setGeometry(216, 24, 225, 226);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Caption(QStringLiteral("File name:"), frame, 216, 260);
  Edit1 = new QLineEdit(frame);
  Edit1->setGeometry(216, 280, 225, 24);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setGeometry(465, 8, 80, 25);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setGeometry(465, 38, 80, 25);
  Button1 = new QPushButton(QStringLiteral("Remove"), this);
  Button1->setGeometry(465, 297, 80, 25);

  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button1, &QPushButton::clicked, this, &TOKRightDlg3::Button1Click);
  connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TOKRightDlg3::ListBox1Click);
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TOKRightDlg3::ListBox1DblClick);
  connect(Edit1, &QLineEdit::textChanged, this, &TOKRightDlg3::Edit1Change);
}

void TOKRightDlg3::RefreshList(bool ReadOnlyFlag, bool ConfigFlag,
                               const QDomDocument& XMLDocument) {
  ListBox1->clear();
  Memo1->clear();
  Edit1->clear();
  // Edit1 is enabled only when a new name may be typed; OK stays off until the field holds text.
  Edit1->setEnabled(ReadOnlyFlag);
  OKBtn->setEnabled(false);
  XMLDocument1 = XMLDocument;
  // Remove is allowed only for configuration lists, and only once an entry is selected.
  DeleteFlag = ConfigFlag;
  Button1->setEnabled(false);
  ForEachEntry(XMLDocument1, [this](const QDomElement& e) {
    ListBox1->addItem(e.attribute(QStringLiteral("name")));
  });
}

void TOKRightDlg3::ListBox1Click() {
  const QListWidgetItem* item = ListBox1->currentItem();
  // itemSelectionChanged also fires when the selection is cleared, so an unselected current item
  // is ignored.
  if (!item || !item->isSelected()) return;
  const QString name = item->text();
  // setText fires textChanged even while Edit1 is disabled, so choosing an entry is what enables
  // OK through Edit1Change.
  Edit1->setText(name);
  Button1->setEnabled(DeleteFlag);
  Memo1->clear();
  // Every entry with this name adds its description, so duplicate names show all their
  // descriptions in list order.
  ForEachEntry(XMLDocument1, [&](const QDomElement& e) {
    if (e.attribute(QStringLiteral("name")) != name) return;
    ForEachChild(e, QStringLiteral("description"), [&](const QDomElement& description) {
      Memo1->appendPlainText(description.text());
    });
  });
}

void TOKRightDlg3::ListBox1DblClick() {
  // A double-click closes with OK only when a name is present, as pressing OK would.
  if (OKBtn->isEnabled()) accept();
}

void TOKRightDlg3::Edit1Change() {
  OKBtn->setEnabled(!Edit1->text().isEmpty());
}

void TOKRightDlg3::Button1Click() {
  // On a failed delete CloudDelete has already shown its message, and the list stays as it was.
  if (!client_ || !client_->CloudDelete(Edit1->text())) return;
  Button1->setEnabled(false);
  {
    // Taking the entry out is no selection by the operator.
    const QSignalBlocker blocker(ListBox1);
    delete ListBox1->takeItem(ListBox1->currentRow());
    ListBox1->setCurrentRow(-1);
  }
  // Clearing the name disables OK through Edit1Change.
  Edit1->clear();
}

bool RepositoryDialogChooser::Choose(const QDomDocument& list, bool readOnlyFlag, bool configFlag,
                                     QString& name) {
  TOKRightDlg3 dialog(&client_, mainWindow_);
  dialog.RefreshList(readOnlyFlag, configFlag, list);
  // Centres the dialog over the main window's frame.
  if (mainWindow_) dialog.move(mainWindow_->frameGeometry().center() - dialog.rect().center());
  // The busy window is hidden during the modal dialog only while the shell's semaphore is set and
  // the window is showing, and it is shown again afterwards.
  const bool hideBusy = shell_.Semaphore() && busyWindow_ && busyWindow_->isVisible();
  if (hideBusy) busyWindow_->hide();
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (hideBusy) busyWindow_->show();
  // The name is Edit1's text, so a typed name is returned as well as a chosen one.
  if (ok) name = dialog.Edit1->text();
  return ok;
}

}  // namespace ravok
