// The Firmware, Parameters, Debug and Advanced tabs of the real window, offscreen, on the
// simulated tracker behind a pseudo-terminal: the buttons reach the tracker, the lists show
// the records with their icons and keep their rows on a refresh, a double click copies, the
// auto refresh runs, the log is bounded and saved, and an upgrade from the window delivers
// the image past the boot area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "core/FirmwareImage.h"
#include "operations/DeviceTabs.h"
#include "remotelink/ExtraParams.h"
#include "shell/DeviceTabPages.h"
#include "shell/ManagerWindow.h"
#include "tests/trackersim/SimProcess.h"

namespace ravok::test {
namespace {

// An Intel HEX file of `bytes` from address 0, 16 bytes a record.
QByteArray IntelHex(const std::vector<uint8_t>& bytes) {
  QByteArray out;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    // The last record carries the rest: 40 bytes become records of 16, 16 and 8 bytes.
    const size_t n = std::min<size_t>(16, bytes.size() - at);
    QByteArray rec;
    // Byte count, address high byte, address low byte, then record type 0 for data.
    rec += char(n), rec += char(at >> 8), rec += char(at), rec += char(0);
    rec += QByteArray(reinterpret_cast<const char*>(bytes.data() + at), static_cast<int>(n));
    uint8_t sum = 0;
    for (char c : rec) sum += static_cast<uint8_t>(c);
    // Intel HEX checksum: the two's complement of the byte sum, so all bytes of a record add up to
    // zero; the end record ":00000001FF" shows it, where a sum of 0x01 gives 0xFF.
    rec += char(-sum);
    out += ':' + rec.toHex().toUpper() + '\n';
  }
  // Every file ends with the standard end-of-file record.
  return out + ":00000001FF\n";
}

class TabsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imageOut = dir.filePath("received.bin");
    // --image-out makes the simulator write the image it receives to a file, which the upgrade
    // test reads back.
    ASSERT_TRUE(sim.Start(SIM_PATH, {"--serial", "--image-out", imageOut.toStdString()}));
    // The INI file lives in the temporary directory, and the simulator's pseudo-terminal is the
    // only port offered.
    window = std::make_unique<ManagerWindow>(ManagerOptions{
        dir.filePath("RavokManager4.ini"), {QString::fromStdString(sim.Path())}, false});
    // Every message box is recorded and answered No, so no dialog blocks the offscreen run.
    window->Shell().MessageBox = [this](const QString& text, MsgKind, MsgButtons) {
      messages << text;
      return MsgResult::No;
    };
    // File dialogs give back `chosen`, which a test sets before the click that asks for a name; it
    // stays empty otherwise.
    window->askFileName = [this](bool, const QString&, const QString&) { return chosen; };
    window->show();
    // The tree stays empty until it is refreshed, so the simulator's node only appears after this
    // call.
    window->State().RefreshDeviceTree();
    auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    const auto found =
        tree->findItems(QString::fromStdString(sim.Path()), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty());
    // Clicking the simulator's node is what puts the window into serial mode, which every test
    // needs.
    window->TreeView1Click(found.first());
    ASSERT_EQ(window->State().CurrentMode, TMode::SerialMode);
    // Messages from connecting are dropped, so each test sees only the ones its own clicks caused.
    messages.clear();
  }
  void TearDown() override {
    // The window goes first, while the simulator is still running; the simulator stops after it.
    window.reset();
    sim.Stop();
  }
  // Looks up a widget by object name; a missing one fails the test and reports its name.
  template <typename W>
  W* Child(const char* name) {
    auto* w = window->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Click(const char* name) { Child<QPushButton>(name)->click(); }
  // Tabs are chosen by the object name of their page widget.
  void ShowTab(const char* name) {
    auto* pages = Child<QTabWidget>("PageControl1");
    pages->setCurrentWidget(Child<QWidget>(name));
  }

  QTemporaryDir dir;
  QString imageOut;
  sim::test::SimProcess sim;
  std::unique_ptr<ManagerWindow> window;
  QStringList messages;
  // The file name the next file dialog returns; empty by default.
  QString chosen;
};

TEST_F(TabsWindowTest, FirmwareTabListsTheStatusInPlaceAndCopiesAValue) {
  ShowTab("Firmware");
  // BitBtn14 refreshes the status list.
  Click("BitBtn14");
  auto* list = Child<QTableWidget>("ValueListEditor2");
  ASSERT_GT(list->rowCount(), 10);
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Parameter");
  EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Value");
  EXPECT_EQ(list->item(0, 0)->text(), "RavokFirmware");
  EXPECT_EQ(list->item(0, 1)->text(), "10.001.042");
  EXPECT_EQ(list->item(2, 0)->text(), "GsmStatus");
  // Only some rows carry an icon: GsmStatus has one, the firmware row has none.
  EXPECT_TRUE(list->item(0, 1)->icon().isNull());
  EXPECT_FALSE(list->item(2, 1)->icon().isNull());

  // A second refresh keeps the rows (and the operator's selection) in place.
  list->selectRow(2);
  // A rebuilt list would hold a new item here, so keeping the same pointer shows the row was
  // updated in place.
  const QTableWidgetItem* before = list->item(2, 1);
  Click("BitBtn14");
  EXPECT_EQ(list->item(2, 1), before);
  EXPECT_EQ(list->currentRow(), 2);

  // The signal is emitted directly, without a real mouse double click, to trigger the copy.
  emit list->cellDoubleClicked(2, 1);
  EXPECT_EQ(QApplication::clipboard()->text(), "Connected");
  EXPECT_EQ(messages, QStringList{"Value copied to the clipboard"});
}

TEST_F(TabsWindowTest, ParametersTabRefreshesByHandAndAutomatically) {
  ShowTab("Parameters");
  auto* list = Child<QTableWidget>("ValueListEditor3");
  Click("BitBtn15");
  ASSERT_GT(list->rowCount(), 10);
  EXPECT_EQ(list->item(0, 0)->text(), "FixStatus");
  EXPECT_FALSE(list->item(0, 1)->icon().isNull());

  auto* period = Child<QComboBox>("AutoRefresh");
  ASSERT_EQ(period->count(), 4);
  EXPECT_EQ(period->currentText(), "Off");
  // LiveGrid is emptied so that only a refresh run by the timer can fill it again.
  window->Pages().Tabs().LiveGrid = {};
  // Index 1 of the four periods is one second, which AutoRefresh reports as 1.
  period->setCurrentIndex(1);  // 1 s
  EXPECT_EQ(window->Pages().Tabs().AutoRefresh(), 1);
  // 300 ms is shorter than the one-second period, so no refresh may have run yet.
  QTest::qWait(300);
  EXPECT_TRUE(window->Pages().Tabs().LiveGrid.lines.empty());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !window->Pages().Tabs().LiveGrid.lines.empty(); }, 3000));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(TabsWindowTest, DebugTabDumpsSavesAndClearsTheBoundedLog) {
  ShowTab("Debug");
  auto* log = Child<QPlainTextEdit>("Memo1");
  // The log keeps at most kMaxDebugLogLines blocks, so old lines are dropped.
  EXPECT_EQ(log->maximumBlockCount(), kMaxDebugLogLines);
  // The checkbox is hidden because the window is in serial mode.
  EXPECT_FALSE(Child<QCheckBox>("CheckBox1")->isVisible());  // USB only
  Click("BitBtn18");
  // BitBtn18 starts the dump; its output arrives later, so the test waits up to 3 s for text.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log->toPlainText().isEmpty(); }, 3000));
  EXPECT_TRUE(messages.isEmpty()) << messages.join(", ").toStdString();

  chosen = dir.filePath("log.txt");
  Click("BitBtn17");
  QFile saved(chosen);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The saved file is the log text plus one final newline.
  EXPECT_EQ(QString::fromLocal8Bit(saved.readAll()), log->toPlainText() + "\n");
  EXPECT_EQ(window->Shell().StatusText(), "Saved");

  Click("BitBtn16");
  EXPECT_TRUE(log->toPlainText().isEmpty());
}

TEST_F(TabsWindowTest, AdvancedTabOffersTheExtraEntriesForRemoteTrackersOnly) {
  ShowTab("Advanced");
  auto* entries = Child<QComboBox>("ComboBox3");
  // The combo lists every extra entry, up to 24 of them visible at once, starting at "KX55
  // Firmware".
  ASSERT_EQ(entries->count(), kExtraEntryCount);
  EXPECT_EQ(entries->maxVisibleItems(), 24);
  EXPECT_EQ(entries->currentText(), "KX55 Firmware");
  EXPECT_TRUE(Child<QPlainTextEdit>("Memo3")->isReadOnly());
  Click("BitBtn21");
  Click("BitBtn22");
  // In serial mode both buttons are refused with the same message, once each, and nothing reaches
  // Memo2.
  EXPECT_EQ(messages, QStringList(2, "Available only in remote mode"));
  EXPECT_TRUE(Child<QPlainTextEdit>("Memo2")->toPlainText().isEmpty());
}

TEST_F(TabsWindowTest, UpgradeFromTheWindowDeliversTheImagePastTheBootArea) {
  // The image is the boot area plus three 256-byte blocks.
  std::vector<uint8_t> bytes(kBootAreaSize + 3 * 256);
  // The i / 256 term makes each 256-byte block differ: byte 0 is 0 while byte 256 is (3328 + 1)
  // mod 256 = 1, so a shifted or repeated block would not match.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 256);
  chosen = dir.filePath("fw.hex");
  QFile hex(chosen);
  ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
  hex.write(IntelHex(bytes));
  hex.close();
  // With a local source, BitBtn10 takes the image from the file dialog, which returns `chosen`.
  window->State().Source = FileSource::Local;
  ShowTab("Firmware");
  Click("BitBtn10");
  EXPECT_TRUE(messages.isEmpty()) << messages.join(", ").toStdString();
  EXPECT_EQ(window->Shell().StatusText(), "Done");
  // The simulator writes the received image asynchronously, so the test waits up to 3 s for the
  // file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(imageOut); }, 3000));
  QFile received(imageOut);
  ASSERT_TRUE(received.open(QIODevice::ReadOnly));
  const QByteArray got = received.readAll();
  // The simulator must receive exactly the bytes after the first kBootAreaSize.
  EXPECT_EQ(got, QByteArray(reinterpret_cast<const char*>(bytes.data()) + kBootAreaSize,
                            static_cast<int>(bytes.size()) - kBootAreaSize));
}

}  // namespace
}  // namespace ravok::test
