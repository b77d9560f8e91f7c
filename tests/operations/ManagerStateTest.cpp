// The manager's state without widgets: the device tree's texts and filter, the node clicks,
// the plug and unplug reactions on a fake port list and a fake clock, and the Configuration
// tab's operations on the simulated tracker in-process, with the recording shell.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "operations/DeviceOperations.h"
#include "operations/ManagerState.h"
#include "operations/RemoteOperations.h"
#include "params/Params.h"
#include "tests/operations/SimPort.h"
#include "tests/remotelink/Fixture.h"
#include "tools/trackersim/HidSimBackend.h"
#include "tools/trackersim/HidTracker.h"
#include "tools/trackersim/TrackerCore.h"

namespace ravok::test {
namespace {

using namespace std::chrono_literals;

// Encodes one "Name=value" line into a record; a line EncodeParam rejects fails the current test
// with the line attached, but the default-built record is still returned, so the caller carries
// on.
TData Record(const char* line) {
  TData r;
  EXPECT_TRUE(EncodeParam(line, r).ok) << line;
  return r;
}

// Keeps the lines' order and does no sorting, so the simulated tracker starts out holding its
// configuration in exactly this order.
TDataList Records(std::initializer_list<const char*> lines) {
  TDataList out;
  for (const char* l : lines) out.push_back(Record(l));
  return out;
}

// Row names in grid order; the tests compare them with the catalogue order that Read and Import
// produce.
QStringList Names(const ConfigGrid& grid) {
  QStringList out;
  for (const auto& r : grid.rows) out << r.name;
  return out;
}

// Only the node's direct children are listed, in order; deeper levels are not visited.
QStringList ChildTexts(const TreeNode& n) {
  QStringList out;
  for (const auto& c : n.children) out << c.text;
  return out;
}

// The IMEI ends in the version's last decimal digit: version 13000123 gives an IMEI ending in 3,
// and every device left at version 0 shares one IMEI.
TDevice Device(const char* description, uint32_t version = 0) {
  TDevice d;
  d.Imei = QStringLiteral("35693803564380") + QString::number(version % 10);
  d.Description = QString::fromUtf8(description);
  d.Version = version;
  return d;
}

// Each test gets a fresh shell, fake clock and ManagerState whose local port is a SimPort holding
// the given configuration; nothing is connected until a test clicks a serial node.
class ManagerTest : public ::testing::Test {
 protected:
  // The default holds a PIN and an AccessKey, so writes ask their two questions, plus GprsLogin
  // for the delete, add and change cases.
  explicit ManagerTest(TDataList config = Records({"Description=Truck 7", "PIN=1234",
                                                   "AccessKey=$0001,$0002", "GprsLogin=rvk"})) {
    EnsureApp();
    sim::SimOptions o;
    o.config = std::move(config);
    // The raw pointer is taken before the port is moved into ManagerState, which then owns it; sim
    // stays valid only as long as state lives.
    auto port = std::make_unique<SimPort>(clock, std::move(o));
    sim = port.get();
    // Only these two names open, so a click on any other port name makes Open fail.
    sim->openable = {"ttyS0", "ttyUSB0"};
    state = std::make_unique<ManagerState>(shell, std::move(port), clock);
    // The list is read from the fixture's ports member on each call, so a test plugs or unplugs
    // ports just by assigning to ports.
    state->listPorts = [this] { return ports; };
    // Whenever an operation lets the shell process messages, the simulated tracker advances the
    // fake clock by 1 ms and delivers the bytes that are due; without this, every wait for an
    // answer would find nothing.
    shell.onProcessMessages = [this] { sim->Pump(); };
  }

  // An ASSERT inside a void helper returns only from the helper, so the calling test keeps running
  // after a failed connect.
  void Connect(const QString& port = QStringLiteral("ttyUSB0")) {
    state->TreeView1Click({port, NodeKind::SerialPort, 0, {}});
    ASSERT_EQ(state->CurrentMode, TMode::SerialMode);
  }
  // Looks at what the simulated tracker holds right now, bypassing the manager's grid and its
  // copies.
  bool TrackerHolds(uint16_t pid) const {
    return std::ranges::any_of(sim->core.Configuration(),
                               [&](const TData& r) { return r.Hdr.Pid == pid; });
  }

  FakeShell shell;
  FakeClock clock;
  // Not owning: it points at the port that state owns.
  SimPort* sim = nullptr;
  // Starts equal to the openable names, so both listed ports can be opened.
  QStringList ports{"ttyS0", "ttyUSB0"};
  std::unique_ptr<ManagerState> state;
};

// --- The device tree ----------------------------------------------------------------------

TEST(DeviceTreeTest, NodeTextsKindsAndFilter) {
  // The descriptions make the filter's case-insensitivity visible: "ab" matches "xABy", and "U"
  // matches both "Bus 12" and "truck".
  const TDeviceList fleet = {Device("xABy"), Device("Bus 12"), Device("truck")};
  struct Case {
    QStringList ports;
    bool usb;
    TDeviceList devices;
    QString filter;
    QStringList local, remote;
    // The remote children's data values: 1-based positions in the device list, or 0 for a
    // placeholder node.
    std::vector<int> remoteData;
  } cases[] = {
      {{}, false, {}, "", {"No serial ports"}, {"No remote devices"}, {0}},
      {{}, true, {}, "", {"USB"}, {"No remote devices"}, {0}},
      {{"ttyS0", "ttyUSB0"}, true, {}, "", {"ttyS0", "ttyUSB0", "USB"}, {"No remote devices"}, {0}},
      {{"ttyS0"}, false, fleet, "", {"ttyS0"}, {"xABy", "Bus 12", "truck"}, {1, 2, 3}},
      {{"ttyS0"}, false, fleet, "ab", {"ttyS0"}, {"xABy"}, {1}},
      {{"ttyS0"}, false, fleet, "U", {"ttyS0"}, {"Bus 12", "truck"}, {2, 3}},
      {{"ttyS0"}, false, fleet, "zz", {"ttyS0"}, {"No results"}, {0}},
  };
  for (const Case& c : cases) {
    const DeviceTree tree = BuildDeviceTree(c.ports, c.usb, c.devices, c.filter);
    // Both roots are always present, whatever the inputs.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].text, "Local managment");
    EXPECT_EQ(tree[0].kind, NodeKind::LocalRoot);
    EXPECT_EQ(tree[1].text, "Remote managment");
    EXPECT_EQ(tree[1].kind, NodeKind::RemoteRoot);
    // The filter only narrows the remote branch; the local ports are listed unchanged with every
    // filter.
    EXPECT_EQ(ChildTexts(tree[0]), c.local) << c.filter.toStdString();
    EXPECT_EQ(ChildTexts(tree[1]), c.remote) << c.filter.toStdString();
    std::vector<int> data;
    for (const auto& n : tree[1].children) data.push_back(n.data);
    EXPECT_EQ(data, c.remoteData);
    // "No results" and "No remote devices" both carry the NoRemoteDevices kind, so only a data
    // value of 0 separates a placeholder from a device.
    const NodeKind placeholder = tree[1].children[0].kind;
    EXPECT_EQ(placeholder, c.remoteData[0] ? NodeKind::RemoteDevice : NodeKind::NoRemoteDevices);
  }
}

TEST_F(ManagerTest, RemoteNodeSelectsTheDeviceTypeOfItsVersion) {
  // Every field of the first device is filled in so that the status line built from it shows each
  // one.
  state->DeviceList = {Device("a", 13000123), Device("b", 3999999), Device("c", 14000000)};
  state->DeviceList[0].Ccid = "8937";
  state->DeviceList[0].IP = "10.0.0.9";
  state->DeviceList[0].Port = 5000;
  state->DeviceList[0].TimeDate = "2026-12-12";
  state->DeviceList[0].Timeout = 60;
  state->DeviceList[0].DatabaseKey = 42;
  state->DeviceList[0].RxData = 7;
  state->DeviceList[0].TxData = 8;
  struct Case {
    int node;
    int typeBefore;
    int typeAfter;
  } cases[] = {{1, 4, 13}, {2, 7, 7}, {3, 6, 6}};
  for (const Case& c : cases) {
    state->SetDeviceType(c.typeBefore);
    state->TreeView1Click({"x", NodeKind::RemoteDevice, c.node, {}});
    EXPECT_EQ(state->CurrentMode, TMode::RemoteMode);
    EXPECT_EQ(state->DeviceType(), c.typeAfter) << c.node;
  }
  // Clicking the first device again puts its fields into the status text in a fixed order, with
  // the IMEI from Device and the IP and port joined by a colon.
  state->TreeView1Click({"a", NodeKind::RemoteDevice, 1, {}});
  EXPECT_EQ(shell.StatusText(),
            "Imei:356938035643803 Ver:13000123 Key:42 Ccid:8937 IP:10.0.0.9:5000 "
            "Time:2026-12-12/60 Rx:7 Tx:8");
  // A node whose position is not in the list selects no tracker.
  state->TreeView1Click({"gone", NodeKind::RemoteDevice, 9, {}});
  EXPECT_EQ(state->SelectedRemoteDevice(), nullptr);
}

TEST_F(ManagerTest, SerialNodeConnectsAndOtherNodesDisconnect) {
  state->PreferredEntry = 3;
  Connect();
  EXPECT_TRUE(state->LocalConnected);
  EXPECT_EQ(state->DeviceType(), 7);
  EXPECT_EQ(shell.StatusText(), "Connected");

  // ttyACM9 is not openable: the click reports the failure and leaves the mode as it was, but the
  // earlier connection is gone.
  state->TreeView1Click({"ttyACM9", NodeKind::SerialPort, 0, {}});
  EXPECT_EQ(shell.Texts(), QStringList{"Can not open serial port: ttyACM9"});
  EXPECT_EQ(state->CurrentMode, TMode::SerialMode);  // the previous mode stays
  EXPECT_FALSE(state->LocalConnected);

  Connect();
  // BeginBusy succeeds only when no operation is running; while this one runs, a click on the
  // local root leaves the port open.
  ASSERT_TRUE(shell.BeginBusy());  // a click during an operation leaves its port open
  state->TreeView1Click({"Local managment", NodeKind::LocalRoot, 0, {}});
  EXPECT_TRUE(sim->IsOpen());
  shell.EndBusy();
  // Once the operation has ended, the same click closes the port and the mode drops to unknown.
  state->TreeView1Click({"Local managment", NodeKind::LocalRoot, 0, {}});
  EXPECT_EQ(state->CurrentMode, TMode::UnknownMode);
  EXPECT_FALSE(sim->IsOpen());
}

TEST_F(ManagerTest, PlugAndUnplugOnTheFakePortList) {
  // The first poll builds the tree straight away instead of scheduling a rebuild.
  state->PortsPolled(ports);  // the first poll finds both: the tree is built
  EXPECT_EQ(ChildTexts(state->Tree[0]), (QStringList{"ttyS0", "ttyUSB0"}));
  Connect();

  // Another port goes away: the connection stays, the tree is rebuilt five ticks later.
  ports = {"ttyUSB0"};
  // A port other than the connected one disappears: the connection stays open and the rebuild is
  // deferred by kUpdateTicksAfterRemoval timer ticks.
  state->PortsPolled(ports);
  EXPECT_TRUE(sim->IsOpen());
  EXPECT_EQ(state->UpdateTimer, kUpdateTicksAfterRemoval);
  // One tick short of the delay, the tree still lists the vanished port.
  for (int i = 0; i < kUpdateTicksAfterRemoval - 1; ++i) state->Timer1Timer();
  EXPECT_EQ(ChildTexts(state->Tree[0]), (QStringList{"ttyS0", "ttyUSB0"}));
  // The last tick rebuilds the tree, and the rebuild also resets the mode to unknown.
  state->Timer1Timer();
  EXPECT_EQ(ChildTexts(state->Tree[0]), QStringList{"ttyUSB0"});
  EXPECT_EQ(state->CurrentMode, TMode::UnknownMode);

  // The connected port goes away: closed at once.
  Connect();
  ports = {};
  // The connected port disappears: the port is closed on this poll, and the tree rebuild is still
  // deferred.
  state->PortsPolled(ports);
  EXPECT_FALSE(sim->IsOpen());
  EXPECT_FALSE(state->LocalConnected);
  EXPECT_EQ(state->UpdateTimer, kUpdateTicksAfterRemoval);

  // A deferred rebuild that falls due while busy is skipped and not repeated.
  ASSERT_TRUE(shell.BeginBusy());
  // All of the deferred ticks run out while busy, so the rebuild is skipped; UpdateTimer ends at
  // 0, meaning no retry, and the tree keeps listing ttyUSB0 even though no port is present.
  for (int i = 0; i < kUpdateTicksAfterRemoval; ++i) state->Timer1Timer();
  shell.EndBusy();
  EXPECT_EQ(ChildTexts(state->Tree[0]), QStringList{"ttyUSB0"});
  EXPECT_EQ(state->UpdateTimer, 0);

  // A new port rebuilds at once.
  ports = {"ttyS0"};
  // A port appearing rebuilds the tree on the same poll, with no delay.
  state->PortsPolled(ports);
  EXPECT_EQ(ChildTexts(state->Tree[0]), QStringList{"ttyS0"});
}

// --- The Configuration tab ----------------------------------------------------------------

TEST_F(ManagerTest, ReadWithoutDeviceAndReadInCatalogueOrder) {
  // The grid is filled in first to show that a failed Read still clears it.
  state->Grid.rows = {{"GprsLogin", "x", false}};
  EXPECT_FALSE(state->Read());
  EXPECT_EQ(shell.Texts(), QStringList{"Device is not selected"});
  EXPECT_TRUE(state->Grid.rows.empty());

  // Write without a device: the lines are checked and the empty question asked first.
  EXPECT_FALSE(state->Write());
  EXPECT_EQ(shell.Texts(), (QStringList{"Device is not selected", kMsgConfigEmpty}));
  state->Grid.rows = {{"GprsLogin", "x", false}};
  EXPECT_FALSE(state->Write());
  EXPECT_EQ(shell.Texts().last(), "Device is not selected");
  state->Grid.rows.clear();

  Connect();
  // A pending deletion is set before reading; Read drops it without counting a deletion.
  state->DeleteList = {{1, 16}};
  ASSERT_TRUE(state->Read());
  QStringList expected;
  // The expected order is the tracker's own records sorted by catalogue, each reduced to the name
  // before '='.
  TDataList sorted = sim->core.Configuration();
  SortByCatalogue(sorted);
  for (const TData& r : sorted) expected << FromLatin1(DecodeParam(r)).section('=', 0, 0);
  EXPECT_EQ(Names(state->Grid), expected);
  EXPECT_EQ(state->Grid.rows[0].name, "Description");
  EXPECT_TRUE(state->DeleteList.empty());
  EXPECT_EQ(shell.deleteCount, 0);
  // After a read the grid is back in Insert mode.
  EXPECT_EQ(state->Grid.writeMode, WriteMode::Insert);
  EXPECT_EQ(shell.StatusText(), "Done");
}

// The USB tracker: the tree shows it when it is attached, a click on it selects the USB mode
// with the debug switch, and the Configuration tab's operations run over the USB link.
TEST(ManagerUsbTest, UsbNodeConnectsAndReadsOverTheUsbLink) {
  EnsureApp();
  FakeShell shell;
  FakeClock clock;
  sim::HidSimOptions opts;
  opts.config = Records({"Description=Bus 3", "GprsLogin=rvk"});
  sim::HidTracker tracker(opts);
  auto usb = std::make_unique<sim::HidSimBackend>(tracker, clock);
  sim::HidSimBackend* backend = usb.get();
  // The backend starts out absent, so the first tree has only the no-ports placeholder.
  backend->present = false;
  auto port = std::make_unique<SimPort>(clock, sim::SimOptions{});
  // The fourth argument is the USB backend; ManagerState takes ownership of it, and backend stays
  // a non-owning pointer to it.
  ManagerState state(shell, std::move(port), clock, std::move(usb));
  state.listPorts = [] { return QStringList{}; };
  // Each message-processing step advances the fake clock by 1 ms and delivers the simulated
  // tracker's pending HID answers.
  shell.onProcessMessages = [&] {
    clock.Advance(1ms);
    backend->Deliver();
  };

  state.BuildTree();
  EXPECT_EQ(ChildTexts(state.Tree[0]), QStringList{"No serial ports"});
  backend->present = true;
  state.BuildTree();
  ASSERT_EQ(ChildTexts(state.Tree[0]), QStringList{"USB"});

  // The USB node is clicked just as the tree built it, so the test exercises the node's own kind
  // and data.
  state.TreeView1Click(state.Tree[0].children[0]);
  EXPECT_EQ(state.CurrentMode, TMode::UsbMode);
  EXPECT_TRUE(state.DebugBoxVisible);
  EXPECT_TRUE(state.Read());
  EXPECT_EQ(Names(state.Grid), (QStringList{"Description", "GprsLogin"}));
  // If messages were shown, the failure output lists them.
  EXPECT_TRUE(shell.messages.empty()) << shell.Texts().join(", ").toStdString();

  // Unplugged: the tree loses the node a little later; plugged in again: at once.
  state.PortsPolled({});
  backend->present = false;
  backend->Close();
  state.PortsPolled({});
  // The USB removal is deferred exactly like a serial-port removal.
  EXPECT_EQ(state.UpdateTimer, kUpdateTicksAfterRemoval);
  for (int i = 0; i < kUpdateTicksAfterRemoval; ++i) state.Timer1Timer();
  EXPECT_EQ(ChildTexts(state.Tree[0]), QStringList{"No serial ports"});
  backend->present = true;
  // Plugging the tracker back in rebuilds the tree on the same poll.
  state.PortsPolled({});
  EXPECT_EQ(ChildTexts(state.Tree[0]), QStringList{"USB"});
}

TEST_F(ManagerTest, DeleteThenAddMovesTheBadge) {
  Connect();
  ASSERT_TRUE(state->Read());
  // Replace is set first to show that a deletion returns the grid to Insert.
  state->Grid.writeMode = WriteMode::Replace;
  const int login = state->Grid.FindRow("GprsLogin");
  ASSERT_GE(login, 0);
  // The row was read from the tracker, so deleting it schedules a deletion and the pending count
  // becomes 1.
  ASSERT_TRUE(state->Delete(login));
  EXPECT_EQ(shell.deleteCount, 1);
  EXPECT_EQ(state->Grid.FindRow("GprsLogin"), -1);
  EXPECT_EQ(state->Grid.writeMode, WriteMode::Insert);

  auto add = [](const char* k, const char* v) {
    return [=](QString& key, QString& value) {
      key = k;
      value = v;
      return true;
    };
  };
  // Re-adding a name whose deletion is pending cancels that deletion instead of keeping both.
  ASSERT_TRUE(state->Add(add("GprsLogin", "other")));
  EXPECT_EQ(shell.deleteCount, 0);
  EXPECT_TRUE(state->DeleteList.empty());
  // Catalogue order: the re-added row goes back between its neighbours.
  EXPECT_EQ(state->Grid.FindRow("GprsLogin"), login);

  // Add of a name that has a row changes it in place.
  ASSERT_TRUE(state->Add(add("Description", "Bus 1")));
  EXPECT_EQ(state->Grid.rows[0].value, "Bus 1");
  // Too many comma-separated values for Description are rejected with a message, and the row keeps
  // "Bus 1".
  ASSERT_FALSE(state->Add(add("Description", "x,y,z,w,too,many")));
  EXPECT_EQ(shell.Texts().last(), "Invalid parameter value");

  // A parameter never read from the tracker is removed without scheduling anything.
  ASSERT_TRUE(state->Add(add("GprsPasswd", "pw")));
  ASSERT_TRUE(state->Delete(state->Grid.FindRow("GprsPasswd")));
  EXPECT_TRUE(state->DeleteList.empty());
  EXPECT_EQ(shell.deleteCount, 0);

  // A cancelled dialog ends the operation without a message.
  const auto shown = shell.messages.size();
  // A dialog that returns false ends Add without adding a message and releases the operation
  // semaphore.
  EXPECT_FALSE(state->Add([](QString&, QString&) { return false; }));
  EXPECT_EQ(shell.messages.size(), shown);
  EXPECT_FALSE(shell.Semaphore());
}

TEST_F(ManagerTest, ReplaceKeepsPinAndAccessKey) {
  Connect();
  ASSERT_TRUE(state->Read());
  // PIN, AccessKey and GprsLogin are removed from the grid only, so a Replace write of the rest
  // has to decide what happens to them on the tracker.
  state->Grid.rows.erase(std::remove_if(state->Grid.rows.begin(), state->Grid.rows.end(),
                                        [](const ConfigRow& r) {
                                          return r.name == "PIN" || r.name == "AccessKey" ||
                                                 r.name == "GprsLogin";
                                        }),
                         state->Grid.rows.end());
  state->Grid.writeMode = WriteMode::Replace;
  ASSERT_TRUE(state->Write());
  // The tracker keeps its PIN and AccessKey even though the grid lacked them, while GprsLogin is
  // deleted; no question is asked because neither protected row was in the grid.
  EXPECT_TRUE(TrackerHolds(kPinPid));
  EXPECT_TRUE(TrackerHolds(kAccessKeyPid));
  EXPECT_FALSE(TrackerHolds(Record("GprsLogin=rvk").Hdr.Pid));
  EXPECT_TRUE(state->DeleteList.empty());
  EXPECT_EQ(shell.deleteCount, 0);
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(ManagerTest, WriteAsksForThePinAndWritesTheRestOnNo) {
  Connect();
  ASSERT_TRUE(state->Read());
  state->SetRowValue(state->Grid.FindRow("PIN"), "9999");
  state->SetRowValue(state->Grid.FindRow("GprsLogin"), "new");
  // Answers are used up in the order the questions come: the PIN question gets No, the AccessKey
  // question gets Yes.
  shell.answers = {MsgResult::No, MsgResult::Yes};  // PIN: No, AccessKey: Yes
  ASSERT_TRUE(state->Write());
  EXPECT_EQ(shell.CountOf(kMsgSavePin), 1);
  EXPECT_EQ(shell.CountOf(kMsgSaveAccessKey), 1);
  // Reading back shows the PIN the tracker already held and the new GprsLogin.
  ASSERT_TRUE(state->Read());
  EXPECT_EQ(state->Grid.rows[state->Grid.FindRow("PIN")].value, "1234");
  EXPECT_EQ(state->Grid.rows[state->Grid.FindRow("GprsLogin")].value, "new");
}

TEST_F(ManagerTest, WriteComparesWithAFreshReadOfTheTracker) {
  Connect();
  ASSERT_TRUE(state->Read());
  // The number of frames the tracker has received after the first read, used to prove that later
  // writes read again.
  const int requests = sim->core.Counters().framesReceived;
  shell.answers = {MsgResult::Yes, MsgResult::Yes};  // the PIN and the AccessKey as they are
  ASSERT_TRUE(state->Write());
  // Both questions are asked and then nothing-to-change is reported: the fresh read matched the
  // grid, so no record was written.
  EXPECT_EQ(shell.Texts(), (QStringList{kMsgSavePin, kMsgSaveAccessKey, kMsgNothingToChange}));
  EXPECT_GT(sim->core.Counters().framesReceived, requests);  // read again, nothing sent
  EXPECT_EQ(sim->core.Counters().writes, 0);

  // Another tracker on the same port (here: the same one changed behind the editor's back)
  // gets what differs from what it holds, not from the copy of the earlier read.
  TData other;
  ASSERT_TRUE(EncodeParam("GprsLogin=other", other).ok);
  // The tracker is changed directly through the current link, without the grid knowing.
  ASSERT_TRUE(state->CurrentLink().WriteConfiguration({}, {other}));
  shell.messages.clear();
  shell.answers = {MsgResult::Yes, MsgResult::Yes};
  ASSERT_TRUE(state->Write());
  ASSERT_FALSE(shell.reviews.empty());
  EXPECT_EQ(shell.reviews.back().size(), 1u);
  // The one listed change is computed from the fresh read: the tracker's value first, then the
  // grid's value.
  EXPECT_EQ(shell.reviews.back()[0].Line(), "~ GprsLogin: other -> rvk");
  const int writesBefore = sim->core.Counters().writes;

  // The same rows from a file: the write reads the tracker to know what they change.
  QTemporaryDir dir;
  const QString file = dir.filePath("same.xml");
  state->Source = FileSource::Local;
  auto ask = [&](QString& f) {
    f = file;
    return true;
  };
  ASSERT_TRUE(state->Export(ask));
  // Export then Import puts the same rows back into the grid; Import switches to Replace, so
  // Insert is set again afterwards.
  ASSERT_TRUE(state->Import(ask));
  state->Grid.writeMode = WriteMode::Insert;
  shell.messages.clear();
  shell.answers = {MsgResult::Yes, MsgResult::Yes};
  ASSERT_TRUE(state->Write());
  // The imported rows equal what the tracker holds at this point, so the fresh read finds nothing
  // to write.
  EXPECT_EQ(shell.Texts().last(), kMsgNothingToChange);
  EXPECT_GT(sim->core.Counters().framesReceived, requests);
  EXPECT_EQ(sim->core.Counters().writes, writesBefore);

  // Without the review the change is written at once, and read back.
  shell.reviews.clear();
  state->ShowChangesBeforeWriting = false;
  state->SetRowValue(state->Grid.FindRow("GprsLogin"), "fleet");
  // Neither the PIN nor the AccessKey is written; only the rows that differ are written.
  shell.answers = {MsgResult::No, MsgResult::No};
  ASSERT_TRUE(state->Write());
  EXPECT_TRUE(shell.reviews.empty());
  // Description kept with its bytes, GprsLogin
  EXPECT_EQ(sim->core.Counters().writes, writesBefore + 2);
  TDataList held = sim->core.Configuration();
  SortByCatalogue(held);
  // After writing, SettingsList matches the tracker's records in catalogue order, which shows the
  // configuration was read back.
  EXPECT_EQ(state->SettingsList, held);
}

TEST_F(ManagerTest, ImportSwitchesToReplaceAndExportNamesTheFile) {
  QTemporaryDir dir;
  state->Source = FileSource::Local;
  state->Grid.rows = {{"GprsLogin", "abc", false}, {"Description", "Van", false}};
  SortByCatalogue(state->SettingsList);
  struct Case {
    QString typed, written;
  } names[] = {{"cfg", "cfg.xml"}, {"cfg.txt", "cfg.txt"}};
  for (const Case& c : names) {
    ASSERT_TRUE(state->Export([&](QString& f) {
      f = dir.filePath(c.typed);
      return true;
    }));
    EXPECT_TRUE(QFile::exists(dir.filePath(c.written))) << c.written.toStdString();
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("cfg.txt.xml")));

  state->Grid.rows.clear();
  state->Grid.writeMode = WriteMode::Insert;
  // Stale settings and a pending deletion are set up to show that Import drops both without
  // counting a deletion.
  state->SettingsList = Records({"PIN=1"});
  state->DeleteList = {{5, 2}};
  ASSERT_TRUE(state->Import([&](QString& f) {
    f = dir.filePath("cfg.xml");
    return true;
  }));
  // The file held GprsLogin before Description; the import puts the rows in catalogue order.
  EXPECT_EQ(Names(state->Grid), (QStringList{"Description", "GprsLogin"}));
  EXPECT_EQ(state->Grid.writeMode, WriteMode::Replace);
  EXPECT_TRUE(state->SettingsList.empty());
  EXPECT_EQ(shell.deleteCount, 0);

  // A cancelled import also leaves Replace; a file that is not a configuration is refused.
  state->Grid.writeMode = WriteMode::Insert;
  // Even a cancelled file choice leaves the grid in Replace.
  EXPECT_FALSE(state->Import([](QString&) { return false; }));
  EXPECT_EQ(state->Grid.writeMode, WriteMode::Replace);
  QFile junk(dir.filePath("junk.xml"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not xml");
  junk.close();
  EXPECT_FALSE(state->Import([&](QString& f) {
    f = junk.fileName();
    return true;
  }));
  EXPECT_EQ(shell.Texts().last(), "Can not process the selected file");
  // A refused file leaves the grid as the last good import left it.
  EXPECT_EQ(Names(state->Grid), (QStringList{"Description", "GprsLogin"}));
}

TEST_F(ManagerTest, ModeWithoutServerConnection) {
  state->DeviceList = {Device("a", 13000000)};
  state->TreeView1Click({"a", NodeKind::RemoteDevice, 1, {}});
  bool asked = false;
  EXPECT_FALSE(state->Mode([&](QString&, int&) { return asked = true; }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(shell.Texts(), QStringList{"Not connected to server"});
  EXPECT_EQ(shell.StatusText(), "Done");
}

TEST_F(ManagerTest, DropDeletionsAsksFirst) {
  state->DeleteList = {{5, 2}, {1, 16}};
  shell.answers = {MsgResult::No, MsgResult::Yes};
  // DropDeletions asks on every call; No keeps both pending deletions, Yes clears them, and the
  // pending count shown stays 0.
  EXPECT_FALSE(state->DropDeletions());
  EXPECT_EQ(state->DeleteList.size(), 2u);
  EXPECT_TRUE(state->DropDeletions());
  EXPECT_TRUE(state->DeleteList.empty());
  EXPECT_EQ(shell.deleteCount, 0);
  EXPECT_EQ(shell.CountOf("Do you want to delete the content?"), 2);
}

}  // namespace
}  // namespace ravok::test
