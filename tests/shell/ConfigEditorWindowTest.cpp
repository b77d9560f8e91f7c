// The configuration editor's search, "only changed from default" and help panel, the
// difference dialog and the two write options of the Settings tab, on the real window
// offscreen: the controls are wired to the view logic and the buttons act on the rows the
// operator sees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "editors/ConfigDialog.h"
#include "editors/Explanation.h"
#include "operations/ManagerSettings.h"
#include "params/Params.h"
#include "shell/ManagerParts.h"
#include "shell/ManagerWindow.h"

namespace ravok::test {
namespace {

// Two rows differ from their defaults (ServerIp, Ignition); Ignition and ChangeEvent1 have a
// typed editor.
const std::vector<ConfigRow> kRows = {
    {"Description", "RavokECO", false},
    {"ServerIp", "10.1.2.3", false},
    {"ServerIp2", "127.0.0.1", false},
    {"Ignition", "1,25,0.0,0.0", true},
    {"ChangeEvent1", "10,2,2,2800.0,2500.0", true},
    {"MaxTime", "900,900", false},
};

class ConfigEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<ManagerWindow>(
        ManagerOptions{dir.filePath("RavokManager4.ini"), {}, false, {}});
    window->Shell().MessageBox = [](const QString&, MsgKind, MsgButtons) { return MsgResult::Yes; };
    window->show();
    window->State().Grid.rows = kRows;
    window->State().onChanged();
    table = Find<QTableView>("ValueListEditor1");
  }
  template <typename W>
  W* Find(const char* name) {
    auto* w = window->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QStringList VisibleNames() {
    QStringList names;
    for (int r = 0; r < table->model()->rowCount(); ++r)
      if (!table->isRowHidden(r)) names << table->model()->index(r, 0).data().toString();
    return names;
  }
  void Select(const QString& name) {
    const int row = window->State().Grid.FindRow(name);
    ASSERT_GE(row, 0);
    table->setCurrentIndex(table->model()->index(row, 0));
  }

  QTemporaryDir dir;
  std::unique_ptr<ManagerWindow> window;
  QTableView* table = nullptr;
};

TEST_F(ConfigEditorTest, SearchAndOnlyChangedHideRowsAndEscClears) {
  auto* search = Find<QLineEdit>("SearchEdit");
  auto* changedOnly = Find<QCheckBox>("ChangedOnlyBox");
  EXPECT_EQ(search->placeholderText(), "Search parameters");
  EXPECT_EQ(changedOnly->text(), "Only changed from default");

  search->setText("SERVERip");
  EXPECT_EQ(VisibleNames(), (QStringList{"ServerIp", "ServerIp2"}));
  changedOnly->setChecked(true);
  EXPECT_EQ(VisibleNames(), QStringList{"ServerIp"});
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_TRUE(search->text().isEmpty());
  EXPECT_EQ(VisibleNames(), (QStringList{"ServerIp", "Ignition"}));
  changedOnly->setChecked(false);
  EXPECT_EQ(VisibleNames().size(), static_cast<int>(kRows.size()));

  search->setText("engine speed");  // the description of ChangeEvent1's data item
  EXPECT_EQ(VisibleNames(), QStringList{"ChangeEvent1"});
  // The filter leaves the rows themselves alone.
  EXPECT_EQ(window->State().Grid.rows, kRows);

  // Changed values are drawn in a colour of their own, with or without the filter.
  const QAbstractItemModel* m = table->model();
  EXPECT_TRUE(m->index(1, 1).data(Qt::ForegroundRole).isValid());   // ServerIp
  EXPECT_FALSE(m->index(2, 1).data(Qt::ForegroundRole).isValid());  // ServerIp2

  // A search that leaves nothing says how to get the rows back.
  search->setText("no such parameter");
  EXPECT_TRUE(VisibleNames().isEmpty());
  EXPECT_TRUE(Find<QTextEdit>("HelpPanel")->placeholderText().startsWith("No parameter matches"));
}

TEST_F(ConfigEditorTest, DeleteAndTheTypedEditorActOnTheVisibleRowWhileFiltered) {
  auto* search = Find<QLineEdit>("SearchEdit");
  search->setText("ignition");
  ASSERT_EQ(VisibleNames(), QStringList{"Ignition"});

  int opened = 0;
  window->execDialog = [&](QDialog& d) {
    if (auto* editor = dynamic_cast<TOKRightDlg4*>(&d)) opened = editor->DialogId();
    return int(QDialog::Rejected);
  };
  const QModelIndex cell = table->model()->index(window->State().Grid.FindRow("Ignition"), 1);
  const QRect button = ConfigRowsDelegate::ButtonRect(table->visualRect(cell));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, button.center());
  EXPECT_EQ(opened, DialogOfName("Ignition"));

  // A current row the search hid is not deleted.
  search->clear();
  Select("Description");
  search->setText("maxtime");
  Find<QPushButton>("BitBtn3")->click();
  EXPECT_EQ(window->State().Grid.rows.size(), kRows.size());

  Select("MaxTime");
  Find<QPushButton>("BitBtn3")->click();
  ASSERT_EQ(window->State().Grid.rows.size(), kRows.size() - 1);
  EXPECT_EQ(window->State().Grid.FindRow("MaxTime"), -1);
  EXPECT_TRUE(VisibleNames().isEmpty());  // the search still applies to the new rows
}

TEST_F(ConfigEditorTest, HelpPanelFollowsTheSelectedRow) {
  auto* help = Find<QTextEdit>("HelpPanel");
  EXPECT_TRUE(help->isReadOnly());
  EXPECT_TRUE(help->toPlainText().isEmpty());

  Select("ServerIp");
  EXPECT_TRUE(help->toPlainText().contains("Id 0x0006, length 0x18 (24 bytes)"));
  EXPECT_TRUE(help->toPlainText().contains("Default: 127.0.0.1"));

  Select("Ignition");
  const QString fields = QString::fromLatin1(EditorFieldsText("Ignition", "1,25,0.0,0.0").c_str());
  ASSERT_FALSE(fields.isEmpty());
  // Every label and cell of the typed editor, as `ravokctl explain` prints them.
  for (const QString& line : fields.split('\n'))
    for (const QString& part : line.split('\t'))
      EXPECT_TRUE(help->toPlainText().contains(part)) << part.toStdString();

  // The selected row hidden by the search: no help for a row the operator cannot see.
  Find<QLineEdit>("SearchEdit")->setText("server");
  EXPECT_TRUE(help->toPlainText().isEmpty());
}

ConfigDiff SampleDiff() {
  ConfigDiff diff(3);
  diff[0] = {ChangeKind::Changed, "ServerIp", "127.0.0.1", "10.1.2.3", "", true};
  diff[1] = {ChangeKind::Added, "APN2", "", "net", "", true};
  diff[2] = {ChangeKind::Deleted, "PIN", "7390", "", "", true};
  return diff;
}

// Runs act on the modal dialog once it is shown.
void OnDialog(const std::function<void(QDialog&)>& act) {
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

TEST_F(ConfigEditorTest, ReviewChangesUntickAndWriteOrCancel) {
  ConfigDiff diff = SampleDiff();
  diff[0].storedValue = "10.1.2.3 ";
  QStringList shown;
  OnDialog([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "ChangesDialog");
    auto* table = d.findChild<QTableWidget*>(QStringLiteral("ChangesTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 3);
    for (int c = 1; c < table->columnCount(); ++c) shown << table->item(0, c)->text();
    shown << table->item(1, 1)->text() << table->item(2, 1)->text();
    shown << d.findChild<QLabel*>(QStringLiteral("ChangesSummary"))->text();
    table->item(2, 0)->setCheckState(Qt::Unchecked);
    shown << d.findChild<QLabel*>(QStringLiteral("ChangesSummary"))->text();
    d.findChild<QPushButton*>(QStringLiteral("WriteButton"))->click();
  });
  EXPECT_TRUE(window->Shell().ReviewChanges(diff));
  EXPECT_EQ(shown,
            (QStringList{"~ changed", "ServerIp", "127.0.0.1", "10.1.2.3  (stored as 10.1.2.3 )",
                         "+ added", "- deleted", "1 addition, 1 change, 1 deletion",
                         "1 addition, 1 change, 1 deletion; 1 unticked row left out"}));
  EXPECT_TRUE(diff[0].ticked);
  EXPECT_TRUE(diff[1].ticked);
  EXPECT_FALSE(diff[2].ticked);

  ConfigDiff again = SampleDiff();
  OnDialog([](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("CancelButton"))->click(); });
  EXPECT_FALSE(window->Shell().ReviewChanges(again));
}

TEST_F(ConfigEditorTest, NothingTickedLeavesNothingToWrite) {
  ConfigDiff diff = SampleDiff();
  for (ConfigChange& c : diff) c.ticked = false;
  bool writeEnabled = true;
  OnDialog([&](QDialog& d) {
    writeEnabled = d.findChild<QPushButton*>(QStringLiteral("WriteButton"))->isEnabled();
    d.reject();
  });
  EXPECT_FALSE(window->Shell().ReviewChanges(diff));
  EXPECT_FALSE(writeEnabled);
}

TEST(WriteOptions, LoadedFromTheIniAndSavedOnToggle) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("RavokManager4.ini");
  {
    ManagerWindow w({ini, {}, false, {}});
    auto* show = w.findChild<QCheckBox*>(QStringLiteral("ShowChangesBox"));
    auto* check = w.findChild<QCheckBox*>(QStringLiteral("CheckAfterWriteBox"));
    ASSERT_TRUE(show && check);
    EXPECT_TRUE(show->isChecked());
    EXPECT_TRUE(check->isChecked());
    EXPECT_FALSE(QFile::exists(ini));  // showing the defaults writes nothing
    check->setChecked(false);
    EXPECT_FALSE(w.State().CheckAfterWriting);
    EXPECT_FALSE(ReadSettings(ini).checkAfterWriting);
    EXPECT_TRUE(ReadSettings(ini).showChangesBeforeWriting);
  }
  ManagerWindow again({ini, {}, false, {}});
  EXPECT_FALSE(again.findChild<QCheckBox*>(QStringLiteral("CheckAfterWriteBox"))->isChecked());
  EXPECT_TRUE(again.findChild<QCheckBox*>(QStringLiteral("ShowChangesBox"))->isChecked());
  EXPECT_FALSE(again.State().CheckAfterWriting);
  EXPECT_TRUE(again.State().ShowChangesBeforeWriting);
}

}  // namespace
}  // namespace ravok::test
