// The Firmware, Parameters and Debug tabs' logic on the manager state: the in-place list
// refresh, the refusals by mode, the upgrade and text commands on the simulated tracker, the
// auto refresh on a fake clock, copying a value and saving the log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <thread>

#include "operations/DeviceTabs.h"
#include "operations/RemoteOperations.h"
#include "tests/operations/SimPort.h"
#include "tests/remotelink/Fixture.h"
#include "tools/trackersim/TrackerCore.h"

namespace ravok::test {
namespace {

using namespace std::chrono_literals;

// An Intel HEX file of `bytes` bytes from address 0, 16 bytes a record.
QByteArray IntelHex(const std::vector<uint8_t>& bytes) {
  // Each record holds at most 16 bytes. Only the low 16 bits of the offset are written and no
  // extended-address record is emitted, so the bytes must stay in the first 64 KiB to keep their
  // addresses.
  QByteArray out;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    // The last record takes what remains, e.g. 40 bytes give records of 16, 16 and 8.
    const size_t n = std::min<size_t>(16, bytes.size() - at);
    // Record header: byte count, address high byte, address low byte, then type 0 for data.
    std::vector<uint8_t> rec = {static_cast<uint8_t>(n), static_cast<uint8_t>(at >> 8),
                                static_cast<uint8_t>(at), 0};
    rec.insert(rec.end(), bytes.begin() + static_cast<long>(at),
               bytes.begin() + static_cast<long>(at + n));
    // The checksum is the two's complement of the byte sum, so a record's bytes add to 0 mod 256:
    // for 02 20 00 00 AB CD the sum's low byte is 9A and the checksum 66.
    uint8_t sum = 0;
    for (uint8_t b : rec) sum += b;
    rec.push_back(static_cast<uint8_t>(-sum));
    out += ':' +
           QByteArray(reinterpret_cast<const char*>(rec.data()), rec.size()).toHex().toUpper() +
           '\n';
  }
  // The end-of-file record closes the file; with no bytes it is the only line.
  return out + ":00000001FF\n";
}

// Each test gets a ManagerState driving the simulated tracker through a SimPort, a DeviceTabs on
// top of it, and dialog and clipboard hooks that answer from the fixture's fields.
class DeviceTabsTest : public ::testing::Test {
 protected:
  DeviceTabsTest() {
    EnsureApp();
    auto port = std::make_unique<SimPort>(clock, sim::SimOptions{});
    // Kept before the move so tests can reach the simulator; state owns the port from here on.
    sim = port.get();
    state = std::make_unique<ManagerState>(shell, std::move(port), clock);
    state->listPorts = [] { return QStringList{"ttyUSB0"}; };
    // While the manager lets messages through during a wait, Qt events run and the simulator
    // answers what it has received, so the wait can see replies.
    shell.onProcessMessages = [this] {
      QCoreApplication::processEvents();
      sim->Pump();
    };
    // Waits pass in full on the fake clock but only a tenth in real time, so timeouts expire in
    // fake time while the test stays fast.
    state->Link().sleep = [this](Duration d) {
      clock.Advance(d);
      std::this_thread::sleep_for(d / 10);
    };
    // tabs is declared after state and is destroyed before it, since it is built on the state.
    tabs = std::make_unique<DeviceTabs>(*state, TextLocale::Dot(), clock);
    // Every ask is counted, cancelled ones included; an empty password is the operator cancelling.
    tabs->askPassword = [this](QString& text) {
      ++passwordAsks;
      text = password;
      return !password.isEmpty();
    };
    tabs->setClipboard = [this](const QString& text) { clipboard = text; };
  }
  // Clicking the port's node must leave the manager in SerialMode; the connect messages are
  // cleared so each test sees only its own.
  void Connect() {
    state->TreeView1Click({"ttyUSB0", NodeKind::SerialPort, 0, {}});
    ASSERT_EQ(state->CurrentMode, TMode::SerialMode);
    shell.messages.clear();
  }

  // shell and clock come before state and tabs, which are built on them, so they outlive both.
  FakeShell shell;
  FakeClock clock;
  SimPort* sim = nullptr;
  std::unique_ptr<ManagerState> state;
  std::unique_ptr<DeviceTabs> tabs;
  QString password;
  int passwordAsks = 0;
  QString clipboard;
};

// With as many records as rows, rows keep their places and are updated by name; otherwise the grid
// is rebuilt. Icons follow their rows, as when A's icon becomes 2.
TEST(ValueGridTest, RefreshReplacesRowsInPlaceWhenTheirNumberIsUnchanged) {
  struct Case {
    std::vector<std::string> before;
    std::vector<TableLine> lines;
    std::vector<std::string> after;
    std::vector<int> icons;
  } cases[] = {
      // Another row count: the grid is rebuilt in record order.
      {{"A=1"}, {{"B=2", 3}, {"A=5", 0}}, {"B=2", "A=5"}, {3, 0}},
      // Same count: rows keep their places, values change.
      {{"A=1", "B=2"}, {{"B=7", 1}, {"A=8", 2}}, {"A=8", "B=7"}, {1, 2}},
      // Same count with a new name: it is appended, the stale row stays.
      {{"A=1", "B=2"}, {{"A=3", 0}, {"C=4", 0}}, {"A=3", "B=2", "C=4"}, {0, 0}},
      // A negative icon number draws nothing.
      {{}, {{"Gps=Off", -1}}, {"Gps=Off"}, {0}},
      {{"A=1"}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    ValueGrid grid{c.before, {}};
    ShowTableLines(grid, c.lines);
    EXPECT_EQ(grid.lines, c.after);
    EXPECT_EQ(grid.icons, c.icons);
  }
  // The value is everything after the first '=', so Name=a=b gives a=b; a line without '=' is all
  // name. GridIcon answers 0 for a row with no icon, such as 2 or -1.
  const ValueGrid grid{{"Name=a=b", "Bare"}, {4, 5}};
  EXPECT_EQ(LineValue(grid.lines[0]), "a=b");
  EXPECT_EQ(LineName(grid.lines[1]), "Bare");
  EXPECT_EQ(LineValue(grid.lines[1]), "");
  EXPECT_EQ(GridIcon(grid, 1), 5);
  EXPECT_EQ(GridIcon(grid, 2), 0);
  EXPECT_EQ(GridIcon(grid, -1), 0);
}

// With nothing connected, each button must refuse with one message, without a dialog, a password
// ask, the shell's semaphore left set, or the grid cleared.
TEST_F(DeviceTabsTest, RefusalsWithoutATrackerNeverAskTheOperator) {
  bool asked = false;
  tabs->askFirmware = [&] {
    asked = true;
    return std::optional<ImageSource>();
  };
  tabs->askKeyList = [&] {
    asked = true;
    return QString();
  };
  struct Case {
    const char* button;
    std::function<bool()> press;
    QString message;
  } cases[] = {
      {"Upgrade", [&] { return tabs->Upgrade(); }, kMsgNotSelected},
      {"Info", [&] { return tabs->Info(); }, kMsgNotSelected},
      {"BlackBox", [&] { return tabs->BlackBox(); }, kMsgLocalOnly},
      {"Settings", [&] { return tabs->Settings(); }, kMsgLocalOnly},
      {"Dallas", [&] { return tabs->Dallas(); }, kMsgNotSelected},
      {"Refresh status", [&] { return tabs->RefreshStatus(); }, kMsgNotSelected},
      {"Refresh live", [&] { return tabs->RefreshLive(); }, kMsgNotSelected},
      {"Dump", [&] { return tabs->Dump(); }, kMsgNotConnected},
  };
  // A refused refresh must leave this row in place.
  tabs->StatusGrid.lines = {"Kept=1"};
  for (const Case& c : cases) {
    shell.messages.clear();
    EXPECT_FALSE(c.press()) << c.button;
    EXPECT_EQ(shell.Texts(), QStringList{c.message}) << c.button;
    EXPECT_FALSE(shell.Semaphore());
  }
  EXPECT_FALSE(asked);
  EXPECT_EQ(passwordAsks, 0);
  EXPECT_EQ(tabs->StatusGrid.lines, std::vector<std::string>{"Kept=1"});
}

// Both grids hold one row per tracker record in the simulator's order, with icon 1 on records
// reporting a working state such as Connected or Running.
TEST_F(DeviceTabsTest, StatusAndLiveDataListTheTrackersRecordsWithIcons) {
  Connect();
  ASSERT_TRUE(tabs->RefreshStatus()) << shell.Texts().join(", ").toStdString();
  ASSERT_TRUE(tabs->RefreshLive());
  EXPECT_EQ(tabs->StatusGrid.lines.size(), sim->core.Status().size());
  EXPECT_EQ(tabs->LiveGrid.lines.size(), sim->core.LiveData().size());
  const auto& status = tabs->StatusGrid;
  EXPECT_EQ(
      std::vector<std::string>(status.lines.begin(), status.lines.begin() + 7),
      (std::vector<std::string>{"RavokFirmware=10.001.042", "ServerVersion=2.000.015",
                                "GsmStatus=Connected", "GprsTxData=184220", "GprsRxData=20480",
                                "GpsStatus=Running", "Can1Status=Running"}));
  EXPECT_EQ(std::vector<int>(status.icons.begin(), status.icons.begin() + 7),
            (std::vector<int>{0, 0, 1, 0, 0, 1, 1}));
  EXPECT_EQ(tabs->LiveGrid.lines[0], "FixStatus=2");
  EXPECT_EQ(tabs->LiveGrid.icons[0], 1);
  EXPECT_EQ(tabs->LiveGrid.lines[2], "Latitude=56.9496");
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(shell.StatusText(), kMsgDone);

  // CopyValue puts the part after '=' on the clipboard and says so once.
  EXPECT_TRUE(tabs->CopyValue(tabs->LiveGrid, 0));
  EXPECT_EQ(clipboard, FromLatin1(LineValue(tabs->LiveGrid.lines[0])));
  EXPECT_EQ(shell.Texts(), QStringList{kMsgValueCopied});
  // An index equal to the row count is refused without another message.
  EXPECT_FALSE(tabs->CopyValue(tabs->LiveGrid, static_cast<int>(tabs->LiveGrid.lines.size())));
  EXPECT_EQ(shell.messages.size(), 1u);
}

// For some versions, remote status is the server's device record and no command is sent: 4008115,
// 6020143 and 14000000 get the record, while 4008116, 6020144, 13999999 and 5010000 are read from
// the tracker.
TEST_F(DeviceTabsTest, RemoteStatusOfFirmwareThatCannotReportIsTheServersRecordOfIt) {
  struct Case {
    uint32_t version;
    bool replaced;  // the server's record instead of a status read
  } cases[] = {{4008115, true},  {4008116, false}, {5010000, false}, {6020143, true},
               {6020144, false}, {14000000, true}, {13999999, false}};
  // Every command after login gets an empty answer, so a read leaves the grid empty.
  ScriptedServer server(WithLogin([](const Command&) { return Answer({}); }));
  ASSERT_TRUE(state->Link().ServerLogin("127.0.0.1", QString::fromStdString(server.portText()),
                                        "tolmek", "user"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TDevice truck;
    truck.Imei = "356000000000001";
    truck.Description = "Truck 7";
    truck.Version = c.version;
    state->DeviceList = {truck};
    state->TreeView1Click({"Truck 7", NodeKind::RemoteDevice, 1, {}});
    shell.messages.clear();
    tabs->StatusGrid = {};
    // A read sends exactly one command; the server's record sends none.
    const size_t sent = server.commands().size();
    tabs->RefreshStatus();
    EXPECT_EQ(server.commands().size(), sent + (c.replaced ? 0 : 1));
    if (c.replaced) {
      // The record fills 11 rows, Description first and Version third.
      ASSERT_EQ(tabs->StatusGrid.lines.size(), 11u);
      EXPECT_EQ(tabs->StatusGrid.lines[0], "Description=Truck 7");
      EXPECT_EQ(tabs->StatusGrid.lines[2], "Version=" + std::to_string(c.version));
      EXPECT_TRUE(shell.messages.empty());
    } else {
      EXPECT_TRUE(tabs->StatusGrid.lines.empty());
    }
  }
}

// BlackBox and Settings ask the password each time and send it as a text command, which the
// tracker records with false and true respectively.
TEST_F(DeviceTabsTest, TextCommandsAskThePasswordAndSendIt) {
  Connect();
  password = "";
  EXPECT_FALSE(tabs->BlackBox());  // cancelled: nothing sent
  password = "356938035643809";
  EXPECT_TRUE(tabs->BlackBox());
  password = "4.98";
  EXPECT_TRUE(tabs->Settings());
  // Three asks, one of them cancelled, for two commands sent.
  EXPECT_EQ(passwordAsks, 3);
  EXPECT_EQ(sim->core.TextCommands(),
            (std::vector<sim::TextCommand>{{false, "356938035643809"}, {true, "4.98"}}));
  EXPECT_TRUE(shell.messages.empty());
}

// Upgrade must write exactly the bytes after the boot area into the tracker's image and leave it
// Good.
TEST_F(DeviceTabsTest, UpgradeSendsTheImagePastTheBootArea) {
  Connect();
  std::vector<uint8_t> bytes(kBootAreaSize + 2048);
  // The i / 256 term shifts the pattern in each 256-byte block: byte 0 is 0 but byte 256 is 1, so
  // a block sent at the wrong offset would not match.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  QTemporaryDir dir;
  const QString file = dir.filePath("fw.hex");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(IntelHex(bytes));
  }
  tabs->askFirmware = [&] { return std::optional<ImageSource>(ImageSource(file)); };
  ASSERT_TRUE(tabs->Upgrade()) << shell.Texts().join(", ").toStdString();
  EXPECT_EQ(sim->core.Image(), sim::ImageState::Good);
  EXPECT_EQ(sim->core.ImageBytes(),
            std::vector<uint8_t>(bytes.begin() + kBootAreaSize, bytes.end()));
  EXPECT_EQ(shell.StatusText(), kMsgDone);
}

// reads counts the requests the simulator receives, and refreshed checks that a tick reports a
// refresh exactly when a request went out.
TEST_F(DeviceTabsTest, AutoRefreshRunsWhileTheTabIsShownAndIdle) {
  Connect();
  int reads = 0;
  sim->core.SetRequestHook([&](const uint8_t*, int) { ++reads; });
  auto refreshed = [&] {
    const int before = reads;
    const bool said = tabs->AutoRefreshTick(true);
    EXPECT_EQ(said, reads > before);
    return said;
  };
  // Only offered periods are accepted; 3 leaves auto refresh off.
  tabs->SetAutoRefresh(3);  // not offered: stays off
  EXPECT_EQ(tabs->AutoRefresh(), 0);
  tabs->SetAutoRefresh(2);
  clock.Advance(1900ms);
  EXPECT_FALSE(refreshed());
  clock.Advance(100ms);
  // A due tick is skipped while the tab is hidden or another operation is busy, and it stays due:
  // the refresh comes on the first tick after EndBusy, with no clock advance.
  tabs->AutoRefreshTick(false);  // another tab is shown
  EXPECT_EQ(reads, 0);
  ASSERT_TRUE(shell.BeginBusy());  // another operation runs
  EXPECT_FALSE(refreshed());
  shell.EndBusy();
  EXPECT_TRUE(refreshed());
  EXPECT_FALSE(refreshed());  // the period starts again after the refresh
  clock.Advance(2s);
  EXPECT_TRUE(refreshed());
  EXPECT_FALSE(tabs->LiveGrid.lines.empty());

  // A failure is shown once and turns auto refresh off.
  state->TreeView1Click({"Local managment", NodeKind::LocalRoot, 0, {}});
  // With the local root selected the refresh fails. The first due tick shows the message and turns
  // auto refresh off, so the tick 2 s later shows nothing.
  shell.messages.clear();
  clock.Advance(2s);
  tabs->AutoRefreshTick(true);
  clock.Advance(2s);
  tabs->AutoRefreshTick(true);
  EXPECT_EQ(shell.Texts(), QStringList{kMsgNotSelected});
  EXPECT_EQ(tabs->AutoRefresh(), 0);
}

// Every line, the last included, ends with a newline.
TEST_F(DeviceTabsTest, SaveWritesTheLogLinesAndSaysSaved) {
  QTemporaryDir dir;
  const QString file = dir.filePath("log.txt");
  EXPECT_TRUE(tabs->SaveLog({"first", "second"}, file));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "first\nsecond\n");
  EXPECT_EQ(shell.StatusText(), kMsgSaved);

  // A path into a missing directory fails with a message naming it, and the status goes back to
  // Done, not Saved.
  EXPECT_FALSE(tabs->SaveLog({"x"}, dir.filePath("no/such/dir/log.txt")));
  EXPECT_EQ(shell.Texts(), QStringList{kMsgCannotWriteFile + dir.filePath("no/such/dir/log.txt")});
  EXPECT_EQ(shell.StatusText(), kMsgDone);
}

// Extra entries are refused outside remote mode before any dialog. With the truck selected, Set
// asks for the text, sends a setparam command for the IMEI and logs a stamped line.
TEST_F(DeviceTabsTest, ExtraEntriesNeedTheSelectedRemoteTrackerAndLogTheirAnswer) {
  // The first dialog answers 1,500; the second is cancelled with empty text.
  QStringList dialogTexts = {"1,500", ""};
  tabs->askParameter = [&](QString& text) {
    text = dialogTexts.takeFirst();
    return !text.isEmpty();
  };
  tabs->timeStamp = [] { return QStringLiteral("12/12/26 8:00:00 PM"); };
  QStringList memo;
  tabs->addExtraLogLine = [&](const QString& line) { memo << line; };
  const int dout1 = ExtraEntryIndex("Digital OUT1 Set/Get");

  EXPECT_FALSE(tabs->ExtraSetClick(dout1));
  EXPECT_EQ(shell.Texts(), QStringList{kMsgRemoteOnly});
  Connect();
  EXPECT_FALSE(tabs->ExtraGetClick(dout1));
  EXPECT_EQ(shell.Texts(), QStringList{kMsgRemoteOnly});
  // Both answers remain, so neither refusal opened the dialog.
  EXPECT_EQ(dialogTexts.size(), 2);

  // The devices command lists the truck; any other command gets ok and an item.
  ScriptedServer server(WithLogin([](const Command& c) {
    if (c[0].starts_with("devices")) return Answer({"item: 356000000000001,Truck 7,1,9"});
    return Answer({"ok", "item: 6"});
  }));
  ASSERT_TRUE(state->Link().ServerLogin("127.0.0.1", QString::fromStdString(server.portText()),
                                        "tolmek", "user"));
  TDevice truck;
  truck.Imei = "356000000000001";
  truck.Description = "Truck 7";
  state->DeviceList = {truck};
  state->TreeView1Click({"Truck 7", NodeKind::RemoteDevice, 1, {}});
  ASSERT_EQ(state->CurrentMode, TMode::RemoteMode);
  shell.messages.clear();
  EXPECT_TRUE(tabs->ExtraSetClick(dout1));
  EXPECT_FALSE(tabs->ExtraSetClick(dout1));  // the dialog cancelled: nothing sent
  // Only the Set that was sent is logged: time stamp, description, entry name and text.
  EXPECT_EQ(memo, QStringList{"12/12/26 8:00:00 PM Truck 7 Set DOUT1: 1,500"});
  const auto lines = server.lines();
  // Skipping the first two lines leaves the single command the Set sent.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            std::vector<std::string>{"setparam 356000000000001,6,1,500,0,0"});
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(shell.StatusText(), kMsgDone);
}

}  // namespace
}  // namespace ravok::test
