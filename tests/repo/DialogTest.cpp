// The import/export dialog offscreen: filling from a list answer, selection, the name field,
// Remove against the real service, and the chooser hiding the busy window while it runs.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "core/EventPump.h"
#include "files/FirmwareXml.h"
#include "files/dialogs/ImportDialog.h"
#include "tests/repo/RepoTestSupport.h"
#include "tests/support/FakeShell.h"

namespace ravok::test {
namespace {

// Device type the client sends; it is also the middle folder of the stored paths checked below, as
// in user/8/config/b.xml.
constexpr int kDevice = 8;

// QApplication keeps references to argc and argv, so they are static and outlive it. Only the
// first call creates the application, which is never deleted and so serves every test in the
// process.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "test_repo_dialog";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// Three configurations and one firmware; the second has two descriptions and one nested
// element that is no description of it.
const QByteArray kList =
    "<ravok>"
    "<config name=\"car 12.xml\"><description>first</description></config>"
    "<config name=\"van.xml\"><description>line one</description><note>no</note>"
    "<description>line two</description></config>"
    "<other name=\"skipped.xml\"/>"
    "<config name=\"bus.xml\"/>"
    "<firmware name=\"fw.xml\"><description>fw text</description></firmware>"
    "</ravok>";

// A parse failure is recorded without stopping the test, and the document is returned either way.
QDomDocument Doc(const QByteArray& text) {
  QDomDocument doc;
  EXPECT_TRUE(ParseXml(text, doc));
  return doc;
}

// Row texts in display order, for comparing the whole list at once.
QStringList Items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Runs fn on the import/export dialog once it runs modally (the list request before it
// turns the main loop too).
void WhenModal(std::function<void(TOKRightDlg3*)> fn) {
  // The timer has no parent and polls every millisecond from whatever event loop is running. Ticks
  // that find no modal TOKRightDlg3, such as those during the list request, return and leave it
  // running. It is stopped and scheduled for deletion before fn runs, so fn runs only once even if
  // fn itself turns the event loop.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    auto* dialog = qobject_cast<TOKRightDlg3*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    fn(dialog);
  });
  timer->start(1);
}

class DialogTest : public ::testing::Test {
 protected:
  // The shell's message processing runs the pump, so anything the client does while waiting for
  // the service keeps events flowing. The port is known here because service_ is declared, and so
  // constructed, before client_.
  DialogTest() {
    EnsureApp();
    shell_.onProcessMessages = [this] { pump_.Run(); };
    client_.access.port = QString::number(service_.Port());
    client_.access.deviceType = kDevice;
  }

  RepoService service_;
  test::FakeShell shell_;
  EventPump pump_;
  // Built from shell_, which is declared earlier, so shell_ exists first and is destroyed after
  // the client.
  RepositoryClient client_{shell_};
};

TEST_F(DialogTest, ShowsTheEntriesAndLetsOnlyAChosenNameThroughWhenReadOnlyFlagIsFalse) {
  TOKRightDlg3 dialog(&client_);
  // With the first flag false and the second true, the name field stays disabled, so only a list
  // choice can fill it. OK and Remove wait for a selection.
  dialog.RefreshList(false, true, Doc(kList));
  EXPECT_EQ(dialog.windowTitle(), "Import/Export");
  EXPECT_EQ(dialog.size(), QSize(553, 330));
  // Configurations and firmware appear in document order. The element that is neither is left out,
  // and bus.xml is listed even without a description.
  EXPECT_EQ(Items(dialog.ListBox1), QStringList({"car 12.xml", "van.xml", "bus.xml", "fw.xml"}));
  EXPECT_FALSE(dialog.Edit1->isEnabled());
  EXPECT_FALSE(dialog.OKBtn->isEnabled());
  EXPECT_FALSE(dialog.Button1->isEnabled());
  EXPECT_TRUE(dialog.Memo1->isReadOnly());

  dialog.ListBox1->setCurrentRow(1);
  EXPECT_EQ(dialog.Edit1->text(), "van.xml");
  // Both description children of van.xml are joined with a line break, and the nested note element
  // is not shown.
  EXPECT_EQ(dialog.Memo1->toPlainText(), "line one\nline two");
  EXPECT_TRUE(dialog.OKBtn->isEnabled());
  EXPECT_TRUE(dialog.Button1->isEnabled());
  dialog.ListBox1->setCurrentRow(2);
  // bus.xml has no description, so selecting it replaces the previous text with nothing.
  EXPECT_EQ(dialog.Memo1->toPlainText(), "");

  // A new list starts over.
  dialog.RefreshList(true, false, Doc("<ravok><config name=\"a.xml\"/></ravok>"));
  // The second refresh clears the earlier four entries rather than appending to them.
  EXPECT_EQ(Items(dialog.ListBox1), QStringList({"a.xml"}));
  // With the first flag true, the name field is editable and starts empty. OK follows whether it
  // holds any text, as the typing and clearing below show.
  EXPECT_TRUE(dialog.Edit1->isEnabled());
  EXPECT_EQ(dialog.Edit1->text(), "");
  EXPECT_FALSE(dialog.OKBtn->isEnabled());
  QTest::keyClicks(dialog.Edit1, "new");
  EXPECT_TRUE(dialog.OKBtn->isEnabled());
  dialog.Edit1->clear();
  EXPECT_FALSE(dialog.OKBtn->isEnabled());
  dialog.ListBox1->setCurrentRow(0);
  EXPECT_FALSE(dialog.Button1->isEnabled());  // removing is not allowed on export
}

// Two real uploads give Remove something to delete. The extra list entry has no file in the
// repository, which exercises the failure path.
TEST_F(DialogTest, RemoveDeletesInTheRepositoryAndTakesTheEntryOut) {
  ConfigGrid grid;
  grid.deviceType = kDevice;
  grid.rows = {{QStringLiteral("APN"), QStringLiteral("internet")}};
  ASSERT_TRUE(client_.UploadConfig(QStringLiteral("a.xml"), grid));
  ASSERT_TRUE(client_.UploadConfig(QStringLiteral("b.xml"), grid));
  QDomDocument list;
  ASSERT_TRUE(client_.FetchList(RepositoryTarget::Configurations(), list));
  // A third entry the repository does not have.
  list.documentElement()
      .appendChild(list.createElement(QStringLiteral("config")))
      .toElement()
      .setAttribute(QStringLiteral("name"), QStringLiteral("gone.xml"));

  TOKRightDlg3 dialog(&client_);
  dialog.RefreshList(false, true, list);
  dialog.ListBox1->setCurrentRow(0);
  // Removing a.xml takes it out of the list and clears the name. With no row selected, Remove and
  // OK are disabled. Only b.xml and its description sidecar remain on disk.
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  EXPECT_EQ(Items(dialog.ListBox1), QStringList({"b.xml", "gone.xml"}));
  EXPECT_EQ(dialog.Edit1->text(), "");
  EXPECT_FALSE(dialog.Button1->isEnabled());
  EXPECT_FALSE(dialog.OKBtn->isEnabled());
  EXPECT_EQ(service_.Files(),
            QStringList({"user/8/config/b.xml", "user/8/config/b.xml.description"}));

  dialog.ListBox1->setCurrentRow(1);
  // The service answers errcode 4 for gone.xml, and the shell shows the message. The entry and the
  // selection stay, so the name is still filled in and Remove stays enabled.
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  EXPECT_EQ(shell_.Texts(), QStringList({"Can not remove data (errcode:4 msg:not found)"}));
  EXPECT_EQ(Items(dialog.ListBox1), QStringList({"b.xml", "gone.xml"}));
  EXPECT_EQ(dialog.Edit1->text(), "gone.xml");
  EXPECT_TRUE(dialog.Button1->isEnabled());
}

TEST_F(DialogTest, ChooserHidesTheBusyWindowWhileTheDialogRunsAndReturnsTheName) {
  ConfigGrid grid;
  grid.deviceType = kDevice;
  grid.rows = {{QStringLiteral("APN"), QStringLiteral("internet")}};
  ASSERT_TRUE(client_.UploadConfig(QStringLiteral("car.xml"), grid));
  QWidget mainWindow;
  mainWindow.setGeometry(100, 100, 900, 700);
  mainWindow.show();
  QWidget busy;
  busy.show();
  // The busy window must be showing before the chooser runs, so the test can tell that it is
  // hidden during the dialog.
  ASSERT_TRUE(shell_.BeginBusy());

  RepositoryDialogChooser chooser(client_, shell_, &mainWindow, &busy);
  // This starts true, so the check below fails if the modal callback never ran.
  bool busyVisibleDuring = true;
  QPoint centreDuring;
  // While the dialog is modal, this records whether the busy window is visible and where the
  // dialog is centred. It then selects and double-clicks the first row, rejecting the dialog only
  // if the double-click left it open.
  WhenModal([&](TOKRightDlg3* dialog) {
    busyVisibleDuring = busy.isVisible();
    centreDuring = dialog->frameGeometry().center();
    const QPoint at = dialog->ListBox1->visualItemRect(dialog->ListBox1->item(0)).center();
    QTest::mouseClick(dialog->ListBox1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dialog->ListBox1->viewport(), Qt::LeftButton, {}, at);
    if (dialog->isVisible()) dialog->reject();  // the double-click did not close it
  });
  QString name;
  // This blocks until the dialog closes. The WhenModal callback runs inside the dialog's own loop.
  // The flags match the first RefreshList call above.
  EXPECT_TRUE(
      client_.RepositoryList(RepositoryTarget::Configurations(), false, true, chooser, name));
  EXPECT_EQ(name, "car.xml");
  EXPECT_FALSE(busyVisibleDuring);
  // The busy window is shown again once the dialog has closed.
  EXPECT_TRUE(busy.isVisible());
  // Window frames differ by platform; the dialog is centred to within a frame's width.
  constexpr int kFrameSlack = 8;
  EXPECT_LE((centreDuring - mainWindow.frameGeometry().center()).manhattanLength(), kFrameSlack);

  // Cancelling the second run makes RepositoryList return false.
  WhenModal([](TOKRightDlg3* dialog) { dialog->CancelBtn->click(); });
  EXPECT_FALSE(
      client_.RepositoryList(RepositoryTarget::Configurations(), true, false, chooser, name));
  // Pairs with BeginBusy above.
  shell_.EndBusy();
}

}  // namespace
}  // namespace ravok::test
