// The real main window, offscreen: on the simulated tracker behind a pseudo-terminal and on
// a scripted command port, an operator's round trip (click the node, Read, change a value
// through the typed editor, Write, Read again) finds the new value; the busy state refuses
// closing; the settings come from and go to the INI file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <map>

#include "editors/ConfigDialog.h"
#include "editors/SmallDialogs.h"
#include "operations/ManagerState.h"
#include "params/Params.h"
#include "remotelink/ServerOps.h"
#include "shell/ChangesDialog.h"
#include "shell/ManagerParts.h"
#include "shell/ManagerWindow.h"
#include "tests/remotelink/ScriptedServer.h"
#include "tests/trackersim/SimProcess.h"

namespace ravok::test {
namespace {

// The one tracker that RemoteTracker lists; the mode dialog must show the same value.
const char kImei[] = "356938035643809";

// Every message the window shows; confirmations answered No.
struct Recorder {
  // Texts in the order they were shown.
  QStringList texts;
  void Attach(ManagerWindow& w) {
    w.Shell().MessageBox = [this](const QString& text, MsgKind, MsgButtons) {
      texts << text;
      return MsgResult::No;
    };
  }
};

QTreeWidgetItem* FindNode(QTreeWidget* tree, const QString& text) {
  const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  // The first exact match anywhere in the tree, or null if there is none.
  return found.isEmpty() ? nullptr : found.first();
}

void ClickNode(QTreeWidget* tree, QTreeWidgetItem* item) {
  // Scrolls first so that the item's rectangle lies inside the viewport when the real mouse click
  // lands.
  tree->scrollToItem(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

void ClickButton(ManagerWindow& w, const char* name) {
  auto* b = w.findChild<QPushButton*>(QString::fromLatin1(name));
  // ASSERT in a void helper ends only this helper, not the calling test.
  ASSERT_NE(b, nullptr) << name;
  b->click();
}

QString RowValue(ManagerWindow& w, const QString& name) {
  const int at = w.State().Grid.FindRow(name);
  // An empty string when the grid has no row of that name.
  return at < 0 ? QString() : w.State().Grid.rows[at].value;
}

// Clicks the "..." of the row, changes the first numeric cell of the typed editor and
// accepts; gives the value the editor produced.
QString EditThroughTypedEditor(ManagerWindow& w, const QString& name) {
  // The hook answers only the typed editor; any other dialog is rejected. The first free-text cell
  // holding an integer gets 7 added, so "10" becomes "17". The result is read before Accepted is
  // returned.
  auto* table = w.findChild<QTableView*>(QStringLiteral("ValueListEditor1"));
  const int row = w.State().Grid.FindRow(name);
  EXPECT_GE(row, 0);
  QString produced;
  w.execDialog = [&](QDialog& d) {
    auto* editor = dynamic_cast<TOKRightDlg4*>(&d);
    if (!editor) return int(QDialog::Rejected);
    const auto& rows = editor->Model().Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      bool numeric = false;
      const int v = QString::fromStdString(rows[i].Cell).toInt(&numeric);
      if (numeric && rows[i].List == kFreeText) {
        editor->Model().SetCell(static_cast<int>(i), std::to_string(v + 7));
        break;
      }
    }
    produced = editor->DialogResult(editor->DialogId());
    return int(QDialog::Accepted);
  };
  // The click lands on the "..." button of the value column, whose rectangle the delegate derives
  // from the cell's rectangle.
  const QModelIndex cell = table->model()->index(row, 1);
  table->scrollTo(cell);
  const QRect button = ConfigRowsDelegate::ButtonRect(table->visualRect(cell));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, button.center());
  // Stays empty if no typed editor was opened.
  return produced;
}

// Accepts the difference a Write shows and keeps the names it listed.
void AcceptChanges(ManagerWindow& w, QStringList& listed) {
  // The hook collects the text of every cell of ChangesTable into `listed`, held by reference, so
  // `listed` must outlive any dialog the window runs later.
  w.execDialog = [&listed](QDialog& d) {
    if (!dynamic_cast<ChangesDialog*>(&d)) return int(QDialog::Rejected);
    auto* table = d.findChild<QTableWidget*>(QStringLiteral("ChangesTable"));
    EXPECT_NE(table, nullptr);
    for (int r = 0; table && r < table->rowCount(); ++r)
      for (int c = 0; c < table->columnCount(); ++c)
        if (table->item(r, c)) listed << table->item(r, c)->text();
    return int(QDialog::Accepted);
  };
}

class WindowTest : public ::testing::Test {
 protected:
  ManagerOptions Options(QStringList ports = {}) {
    // Every window of a test reads and writes the INI file in its own temporary directory, so
    // tests start from default settings.
    return {dir.filePath("RavokManager4.ini"), std::move(ports), false, {}};
  }
  QTemporaryDir dir;
  Recorder messages;
};

TEST_F(WindowTest, RoundTripOnTheSimulatedTrackerOverAPseudoTerminal) {
  sim::test::SimProcess sim;
  ASSERT_TRUE(sim.Start(SIM_PATH, {"--serial"}));
  ManagerWindow w(Options({QString::fromStdString(sim.Path())}));
  messages.Attach(w);
  w.show();
  EXPECT_EQ(w.windowTitle(), "RavokManager4 V4.98.022");
  EXPECT_EQ(w.minimumSize(), QSize(800, 600));
  auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
  // A new window shows no ports until the tree is refreshed.
  EXPECT_EQ(tree->topLevelItemCount(), 0);  // empty until Refresh or a port change

  w.State().RefreshDeviceTree();
  QTreeWidgetItem* node = FindNode(tree, QString::fromStdString(sim.Path()));
  ASSERT_NE(node, nullptr);
  ClickNode(tree, node);
  ASSERT_EQ(w.State().CurrentMode, TMode::SerialMode);

  ClickButton(w, "BitBtn4");
  ASSERT_GT(w.State().Grid.rows.size(), 50u);
  EXPECT_EQ(w.State().Grid.rows[0].name, "Description");
  const QString before = RowValue(w, "Ignition");
  const QString edited = EditThroughTypedEditor(w, "Ignition");
  ASSERT_FALSE(edited.isEmpty());
  ASSERT_NE(edited, before);
  // The grid takes the editor's result before anything is written.
  EXPECT_EQ(RowValue(w, "Ignition"), edited);

  QStringList listed;
  AcceptChanges(w, listed);
  ClickButton(w, "BitBtn5");  // PIN and AccessKey questions answered No
  EXPECT_TRUE(listed.contains("Ignition")) << listed.join(' ').toStdString();
  // A second Read must bring back the written value from the simulator.
  ClickButton(w, "BitBtn4");
  EXPECT_EQ(RowValue(w, "Ignition"), edited);
  // The only messages allowed are the save questions that Write asks.
  for (const QString& t : messages.texts)
    EXPECT_TRUE(t.startsWith("Do you want to save the current")) << t.toStdString();
  EXPECT_FALSE(w.Busy()->isVisible());
  sim.Stop();
}

// A tracker behind the data server: "list", "readcfg" and "writecfg" on its records.
struct RemoteTracker {
  // Records keyed by their Pid, so a write with a known Pid replaces the stored record.
  std::map<uint16_t, TData> config;
  // Handle locks it, so config and modes are changed one command at a time.
  std::mutex mutex;

  // Starts with three records, encoded from name=value lines.
  RemoteTracker() {
    for (const char* line : {"Description=Truck 7", "GprsLogin=rvk", "Ignition=1,10,0,0"}) {
      TData r;
      EncodeParam(line, r);
      config[r.Hdr.Pid] = r;
    }
  }
  // Dispatches on the command's first word; anything it does not know gets "error".
  Reply Handle(const Command& c) {
    std::lock_guard lock(mutex);
    const std::string& h = c[0];
    // A single list item: the tracker with kImei, named "Truck 7".
    if (h == "list")
      return Answer({std::string("item: ") + kImei +
                     ",Truck 7,1,8937,13000001,5,6,127.0.0.1,5000,2026-12-12 10:00,60"});
    if (h.starts_with("readcfg")) {
      // A count line, then one "item: pid,length,hex" line per record, then "command:"; each line
      // ends in CRLF.
      std::string all = "configuration: " + std::to_string(config.size()) + "\r\n";
      for (const auto& [pid, r] : config)
        all += "item: " + std::to_string(pid) + "," + std::to_string(r.Hdr.Len) + "," +
               HexOf(std::span(r.Data.data(), r.Hdr.Len)).toStdString() + "\r\n";
      return {{{all + "command:\r\n"}}};
    }
    if (h.starts_with("writecfg")) {
      for (size_t i = 1; i < c.size(); ++i) {
        TData r;
        // Items that fail to parse, and those carrying kDeletePid, leave config unchanged.
        if (ParseDataItem(ItemText(QString::fromStdString(c[i])), r) && r.Hdr.Pid != kDeletePid)
          config[r.Hdr.Pid] = r;
      }
      return Answer({});
    }
    if (h.starts_with("setmode")) {
      // Each setmode command is kept whole so the test can check what it carried.
      modes.push_back(h);
      return Answer({});
    }
    return Answer({"error"});
  }
  std::vector<std::string> modes;
};

TEST_F(WindowTest, RoundTripInRemoteModeOnAScriptedCommandPort) {
  RemoteTracker tracker;
  ScriptedServer server([&](const Command& c) { return tracker.Handle(c); });
  ManagerWindow w(Options());
  messages.Attach(w);
  w.show();
  // Edit3 takes the scripted server's port, so BitBtn1 connects to it.
  w.findChild<QLineEdit*>(QStringLiteral("Edit3"))
      ->setText(QString::fromStdString(server.portText()));

  ClickButton(w, "BitBtn1");
  ASSERT_TRUE(w.State().RemoteConnected) << messages.texts.join('|').toStdString();
  auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
  QTreeWidgetItem* node = FindNode(tree, QStringLiteral("Truck 7"));
  ASSERT_NE(node, nullptr);
  ClickNode(tree, node);
  ASSERT_EQ(w.State().CurrentMode, TMode::RemoteMode);
  EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->currentText(), "Ravok-13");

  ClickButton(w, "BitBtn4");
  // The three records the tracker started with.
  ASSERT_EQ(w.State().Grid.rows.size(), 3u);
  const QString edited = EditThroughTypedEditor(w, "Ignition");
  ASSERT_NE(edited, "1,10,0,0");
  QStringList listed;
  AcceptChanges(w, listed);
  ClickButton(w, "BitBtn5");
  EXPECT_TRUE(listed.contains("Ignition")) << listed.join(' ').toStdString();
  // With the grid emptied, only the Read that follows can bring the edited value back.
  w.State().Grid.rows.clear();
  ClickButton(w, "BitBtn4");
  EXPECT_EQ(RowValue(w, "Ignition"), edited);

  // Mode: the dialog opens with the selected tracker's IMEI; UDP is mode 1.
  QString shownImei;
  // The mode dialog starts on RadioButton1; choosing RadioButton2 must send mode 1 for kImei.
  w.execDialog = [&](QDialog& d) {
    auto* mode = dynamic_cast<TOKRightDlg2*>(&d);
    if (!mode) return int(QDialog::Rejected);
    shownImei = mode->Edit1->text();
    EXPECT_TRUE(mode->RadioButton1->isChecked());
    mode->RadioButton2->setChecked(true);
    return int(QDialog::Accepted);
  };
  ClickButton(w, "BitBtn9");
  EXPECT_EQ(shownImei, kImei);
  // One setmode command, with the IMEI and mode 1.
  EXPECT_EQ(tracker.modes, std::vector<std::string>{std::string("setmode ") + kImei + ",1"});
  EXPECT_EQ(w.Shell().StatusText(), "Mode changed");
  EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
}

TEST_F(WindowTest, CloseIsRefusedWhileBusyAndTheBusyWindowIsCentred) {
  ManagerWindow w(Options());
  w.show();
  w.move(100, 80);
  // While busy, the 172 by 172 busy window is shown centred over the main window's frame.
  ASSERT_TRUE(w.Shell().BeginBusy());
  EXPECT_TRUE(w.Busy()->isVisible());
  EXPECT_EQ(w.Busy()->size(), QSize(172, 172));
  EXPECT_EQ(w.Busy()->pos(), CenteredOver(w.frameGeometry(), QSize(172, 172)));
  // Closing is refused while busy, and the window stays visible.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  // Resizing the window re-centres the busy window over the new frame.
  w.resize(1000, 760);
  EXPECT_EQ(w.Busy()->pos(), CenteredOver(w.frameGeometry(), QSize(172, 172)));
  w.Shell().EndBusy();
  EXPECT_FALSE(w.Busy()->isVisible());
  // Once busy ends, the window closes.
  EXPECT_TRUE(w.close());
}

TEST_F(WindowTest, SettingsDefaultsDefaultButtonsAndRestart) {
  auto text = [](ManagerWindow& w, const char* name) {
    return w.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
  };
  {
    ManagerWindow w(Options());
    EXPECT_EQ(text(w, "Edit2"), "127.0.0.1");
    EXPECT_EQ(text(w, "Edit3"), "9001");
    EXPECT_EQ(text(w, "Edit4"), "user");
    EXPECT_EQ(text(w, "Edit5"), "tolmek");
    EXPECT_EQ(text(w, "Edit7"), "6000");
    EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("ComboBox7"))->currentIndex(), 0);
    w.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText("10.1.1.1");
    w.findChild<QLineEdit*>(QStringLiteral("Edit5"))->setText("p=w,d");
    // Edit6 is not saved; the next window shows its default again.
    w.findChild<QLineEdit*>(QStringLiteral("Edit6"))->setText("repo.example");  // not saved
    ClickButton(w, "BitBtn19");
    EXPECT_EQ(w.Shell().StatusText(), "Saved");
  }
  ManagerWindow again(Options());
  EXPECT_EQ(text(again, "Edit2"), "10.1.1.1");
  EXPECT_EQ(text(again, "Edit5"), "p=w,d");
  EXPECT_EQ(text(again, "Edit6"), "127.0.0.1");
  // The loaded address also reaches the server settings in the state.
  EXPECT_EQ(again.State().Server.host, "10.1.1.1");
}

TEST_F(WindowTest, ExportedSettingsSaveLoadAndRefusal) {
  {
    QFile ini(dir.filePath("RavokManager4.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // A style index the list does not have.
    ini.write("[Options]\r\nStyle=99\r\n");
  }
  ManagerWindow w(Options());
  messages.Attach(w);
  // A saved style the list does not have: the platform's default, the first entry.
  EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("ComboBox7"))->currentIndex(), 0);
  auto edit = [&](const char* name) { return w.findChild<QLineEdit*>(QString::fromLatin1(name)); };
  QString chosen;
  w.askFileName = [&](bool, const QString&, const QString&) { return chosen; };

  edit("Edit2")->setText("10.0.0.5");
  edit("Edit5")->setText("se=cr=et");
  chosen = dir.filePath("op.cfg");
  ClickButton(w, "BitBtn26");
  QFile saved(chosen);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // A header line, then four key=value lines, each ending in CRLF; the password is written as
  // typed, '=' signs included.
  EXPECT_EQ(
      saved.readAll(),
      "RavokManager=4\r\nAddress=10.0.0.5\r\nPort=9001\r\nUser=user\r\nPassword=se=cr=et\r\n");

  edit("Edit2")->setText("x");
  edit("Edit5")->setText("y");
  ClickButton(w, "BitBtn25");
  EXPECT_EQ(edit("Edit2")->text(), "10.0.0.5");
  EXPECT_EQ(edit("Edit5")->text(), "se=cr=et");
  // Only the first '=' splits key from value, so the password comes back whole.
  EXPECT_EQ(w.State().Server.password, "se=cr=et");

  QFile bad(dir.filePath("bad.cfg"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // A header other than RavokManager=4 is refused, and the fields keep their values.
  bad.write("RavokManager=5\r\nAddress=1.1.1.1\r\n");
  bad.close();
  chosen = bad.fileName();
  ClickButton(w, "BitBtn25");
  EXPECT_EQ(messages.texts, QStringList{"Can not read selected file!"});
  EXPECT_EQ(edit("Edit2")->text(), "10.0.0.5");

  // A cancelled file choice does nothing.
  chosen.clear();
  ClickButton(w, "BitBtn25");
  // An empty name adds no second message.
  EXPECT_EQ(messages.texts.size(), 1);
}

}  // namespace
}  // namespace ravok::test

int main(int argc, char** argv) {
  // Offscreen unless the environment already names a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application exists before any test creates a widget.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
