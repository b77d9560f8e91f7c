// Every device operation written once over the device link, run through the serial adapter
// (the simulated tracker in-process on a fake clock) and through the remote adapter (a
// scripted command port that serves the same tracker's records) from one table: the same
// results, the operation pattern's status texts and busy state, and every failure shown once.
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <set>

#include "operations/DeviceOperations.h"
#include "operations/RemoteDeviceLink.h"
#include "operations/SerialDeviceLink.h"
#include "params/ConfigDiff.h"
#include "params/Configs.h"
#include "params/Params.h"
#include "tests/remotelink/Fixture.h"
#include "tools/trackersim/TrackerCore.h"

namespace ravok::test {
namespace {

using namespace std::chrono_literals;

const char kImei[] = "356938035643809";

// Each line is encoded into a record. A line that fails to encode marks the test failed, and its
// record is still added.
TDataList StartConfig() {
  TDataList records;
  for (const char* line : {"Description=Truck 7", "PIN=1234", "GprsLogin=rvk"}) {
    TData r;
    EXPECT_TRUE(EncodeParam(line, r).ok) << line;
    records.push_back(r);
  }
  return records;
}

// Only the first Len bytes of Data are written. For example, pid 2 with length 2 and bytes 07 00
// gives "item: 2,2,0700".
std::string Item(const TData& r) {
  return "item: " + std::to_string(r.Hdr.Pid) + "," + std::to_string(r.Hdr.Len) + "," +
         HexOf(std::span(r.Data.data(), r.Hdr.Len)).toStdString();
}

// The tracker behind the serial adapter: the simulated tracker's core, pumped by the shell.
struct SerialSide : FrameTransport {
  // The shell belongs to the fixture and outlives this object.
  FakeShell& shell;
  FakeClock clock;
  sim::TrackerCore core;
  LocalProtocol protocol{shell, *this, clock};
  SerialDeviceLink link{protocol};
  FrameAssembler assembler{[this](const TBuffer& d, int len) { protocol.FrameReceived(d, len); }};

  SerialSide(FakeShell& s, sim::SimOptions opts) : shell(s), core(std::move(opts)) {
    // Unlike SimLink, each pump moves the clock by a fixed 1 ms, whatever the tracker has due.
    shell.onProcessMessages = [this] {
      clock.Advance(1ms);
      const std::vector<uint8_t> out = core.TakeOutput(clock.Now());
      assembler.Feed(out.data(), out.size());
    };
  }
  bool Write(const uint8_t* data, size_t n) override {
    core.Receive(data, n, clock.Now());
    return true;
  }
};

// The same tracker behind the data server: configuration, status, live data and firmware
// records as the command port lists them; writes change the configuration.
struct RemoteTracker {
  TDataList config = StartConfig();
  sim::TrackerCore core;  // status and live records
  bool silent = false;    // answer every command with "timeout"
  // Counts the writecfg commands received.
  int writes = 0;
  std::set<std::string> dropParams;  // acknowledged but not stored, as the simulator's

  // All the lines are sent as one chunk and end with the "command:" prompt. For example, three
  // records under the "configuration: " header give "configuration: 3" followed by three item
  // lines. An empty header leaves out the count line.
  static void Add(Reply& r, const std::string& header, const TDataList& records) {
    std::vector<std::string> lines;
    if (!header.empty()) lines.push_back(header + std::to_string(records.size()));
    for (const TData& rec : records) lines.push_back(Item(rec));
    std::string all;
    for (const auto& l : lines) all += l + "\r\n";
    r.chunks.push_back({all + "command:\r\n"});
  }

  Reply Handle(const Command& c) {
    Reply r;
    // Checked before anything else, so every command, including unknown ones, gets "timeout".
    if (silent) return Answer({"timeout"});
    const std::string& h = c[0];
    if (h.starts_with("readcfg"))
      Add(r, "configuration: ", config);
    else if (h.starts_with("readstat"))
      Add(r, "status: ", core.Status());
    else if (h.starts_with("data"))
      Add(r, "", core.LiveData());
    else if (h.starts_with("readfirm"))
      return Answer({"firmware: 1", "item: 2,2,0700"});
    else if (h.starts_with("writecfg")) {
      ++writes;
      // Every argument after the command word is an item line, and each one is applied in order.
      for (size_t i = 1; i < c.size(); ++i) Apply(QString::fromStdString(c[i]));
      return Answer({});
    } else {
      // Any other command gets "error", writefirm included.
      return Answer({"error"});
    }
    return r;
  }

  void Apply(const QString& line) {
    TData rec;
    // Lines that do not parse are ignored.
    if (!ParseDataItem(ItemText(line), rec)) return;
    if (rec.Hdr.Pid == kDeletePid) {
      // The deletion record holds 4 bytes for each header: pid, then length, both little-endian.
      // For example, 06 00 18 00 is pid 6 with length 24. Any trailing bytes short of 4 are
      // ignored.
      for (int i = 0; i + 4 <= rec.Hdr.Len; i += 4) {
        const THeader h{static_cast<uint16_t>(rec.Data[i] | rec.Data[i + 1] << 8),
                        static_cast<uint16_t>(rec.Data[i + 2] | rec.Data[i + 3] << 8)};
        // Only records whose pid and length both match are removed.
        std::erase_if(config, [&](const TData& r) { return r.Hdr == h; });
      }
      return;
    }
    // A dropped parameter is acknowledged but not stored, so a later read-back shows that it is
    // missing.
    if (dropParams.count(NameOfHeader(rec.Hdr))) return;
    // The new record replaces any record with the same pid and goes to the end. Order is not kept
    // here; Lines sorts before comparing.
    std::erase_if(config, [&](const TData& r) { return r.Hdr.Pid == rec.Hdr.Pid; });
    config.push_back(rec);
  }
};

std::vector<std::string> Lines(TDataList records) {
  std::vector<std::string> lines;
  // Sorted by catalogue index. The sort is stable, so records with the same index keep the order
  // they came in.
  std::stable_sort(records.begin(), records.end(), [](const TData& a, const TData& b) {
    return IndexOfPid(a.Hdr.Pid) < IndexOfPid(b.Hdr.Pid);
  });
  for (const TData& r : records) lines.push_back(DecodeParam(r));
  return lines;
}

enum class Side { Serial, Remote };

class DeviceFlowsTest : public LinkTest, public ::testing::WithParamInterface<Side> {
 protected:
  // Connects the side under test; silent: the tracker answers nothing (serial) or the server
  // answers "timeout" (remote).
  DeviceLink& Connect(bool silent = false) {
    if (GetParam() == Side::Serial) {
      // Both sides start from the same tracker state: the configuration and dropped parameters are
      // copied from the remote tracker, and the faults come from simOptions.
      sim::SimOptions opts = simOptions;
      opts.config = tracker.config;
      opts.dropParams = tracker.dropParams;
      if (silent) opts.silentAt = 0;
      // Each Connect builds a new serial side, which replaces the shell's message pump with its
      // own. Assigning to the pointer destroys the previous side.
      serial = std::make_unique<SerialSide>(shell, opts);
      return serial->link;
    }
    tracker.silent = silent;
    // Closes the previous session before logging in to the new scripted server.
    link.remote().RemoteClose();
    server = std::make_unique<ScriptedServer>(
        WithLogin([this](const Command& c) { return tracker.Handle(c); }));
    Login(*server);
    device.Imei = kImei;
    device.Description = "Truck 7";
    device.Version = 7000000;
    remote = std::make_unique<RemoteDeviceLink>(link, device);
    return *remote;
  }

  // The configuration the tracker holds now.
  TDataList TrackerConfig() const {
    return GetParam() == Side::Serial ? serial->core.Configuration() : tracker.config;
  }
  // Requests that reached the tracker, the login left out.
  size_t Requests() const {
    // On the remote side, the two commands of the login are not counted.
    return GetParam() == Side::Serial ? serial->core.Counters().framesReceived
                                      : server->commands().size() - 2;
  }

  void ExpectOperationEnded() {
    // Every operation must end with the status "Done" and the busy semaphore released, whether it
    // succeeded or failed.
    EXPECT_EQ(shell.StatusText(), "Done");
    EXPECT_FALSE(shell.Semaphore());
    for (const QString& text : shell.Texts())
      EXPECT_TRUE(shell.ShownOnce(text)) << text.toStdString();
  }

  RemoteTracker tracker;  // the serial side starts with its configuration too
  sim::SimOptions simOptions;  // the serial side's faults
  TDevice device;
  std::unique_ptr<SerialSide> serial;
  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<RemoteDeviceLink> remote;
};

TEST_P(DeviceFlowsTest, ReadListsTheConfigurationInCatalogueOrder) {
  DeviceLink& d = Connect();
  TDataList settings;
  std::vector<std::string> lines;
  EXPECT_TRUE(ReadConfig(d, settings, lines));
  // The lines come out in catalogue order, not in the order the tracker holds the records.
  EXPECT_EQ(lines, Lines(StartConfig()));
  EXPECT_EQ(settings.size(), 3u);
  EXPECT_TRUE(shell.messages.empty());
  ExpectOperationEnded();
}

TEST_P(DeviceFlowsTest, WriteInsertsOrReplacesAndAsksItsQuestions) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool replace;
    std::deque<MsgResult> answers;
    QStringList questions;
    bool ok;
    std::vector<std::string> after;  // the tracker's configuration as lines
  };
  const std::vector<std::string> start = Lines(StartConfig());
  const Case cases[] = {
      {"insert",
       {"GprsLogin=fleet"},
       false,
       {},
       {},
       true,
       {"Description=Truck 7", "GprsLogin=fleet", "PIN=1234"}},
      {"replace keeps the PIN",
       {"Description=Truck 7"},
       true,
       {},
       {},
       true,
       {"Description=Truck 7", "PIN=1234"}},
      {"PIN refused",
       {"PIN=9999", "GprsLogin=fleet"},
       false,
       {MsgResult::No},
       {"Do you want to save the current PIN to the device?"},
       true,
       {"Description=Truck 7", "GprsLogin=fleet", "PIN=1234"}},
      {"empty, No",
       {},
       false,
       {MsgResult::No},
       {"The configuration is empty. Continue?"},
       false,
       start},
      {"bad line", {"GprsLogin"}, false, {}, {"Error in line 1 ()!"}, false, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tracker's state is reset before Connect, because the serial side copies the
    // configuration when it is built.
    tracker.config = StartConfig();
    shell.messages.clear();
    DeviceLink& d = Connect();
    shell.answers = c.answers;
    THeaderList deletions;
    TDataList settings;
    EXPECT_EQ(WriteConfig(d, c.lines, c.replace, deletions, settings), c.ok);
    EXPECT_EQ(shell.Texts(), c.questions);
    EXPECT_EQ(Lines(TrackerConfig()), c.after);
    if (c.ok) {
      // After a successful write, the pending deletions are emptied.
      EXPECT_TRUE(deletions.empty());
    }
    ExpectOperationEnded();
  }
}

TEST_P(DeviceFlowsTest, StatusAndLiveDataListTheTrackersRecords) {
  DeviceLink& d = Connect();
  // A default-built core serves the reference records both sides are expected to list.
  sim::TrackerCore reference;
  std::vector<TableLine> status, live;
  EXPECT_TRUE(ReadStatusLines(d, TextLocale{}, status));
  EXPECT_TRUE(ReadLiveLines(d, TextLocale{}, live));
  EXPECT_EQ(status.size(), reference.Status().size());
  EXPECT_EQ(live.size(), reference.LiveData().size());
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status[0].text, Configs::DecodeStatus(reference.Status()[0], TextLocale{}));
  EXPECT_TRUE(shell.messages.empty());
  ExpectOperationEnded();
}

TEST_P(DeviceFlowsTest, InfoShowsTheConnectionsOwnText) {
  DeviceLink& d = Connect();
  QString text;
  EXPECT_TRUE(ShowInfo(d, text));
  // Each connection puts its own text in Info: the IMEI on the serial side, the firmware counter
  // on the remote side.
  const QString expected = GetParam() == Side::Serial ? QStringLiteral("IMEI: 356938035643809")
                                                      : QStringLiteral("Firmware: Counter=7");
  EXPECT_EQ(text, expected);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].kind, MsgKind::Information);
  ExpectOperationEnded();
}

TEST_P(DeviceFlowsTest, FailuresAreShownOnceInTheConnectionsWords) {
  DeviceLink& d = Connect(true);
  TDataList settings;
  std::vector<std::string> lines;
  EXPECT_FALSE(ReadConfig(d, settings, lines));
  const QString expected = GetParam() == Side::Serial ? DeviceErrorText(result::kDeviceNotRespond)
                                                      : DeviceErrorText(result::kTimeoutAnswer);
  EXPECT_EQ(shell.Texts(), QStringList{expected});
  ExpectOperationEnded();

  // The text commands are for a tracker at hand: the data server refuses them.
  shell.messages.clear();
  const bool serialSide = GetParam() == Side::Serial;
  // TextCommand succeeds only on the serial side; the remote side refuses it with the message
  // checked below.
  EXPECT_EQ(TextCommand(d, "x", false), serialSide);
  EXPECT_EQ(shell.Texts(),
            serialSide ? QStringList{} : QStringList{"Avaliable only in local mode"});

  shell.messages.clear();
  // Missing files fail on the file message alone, before any request.
  EXPECT_FALSE(Upgrade(d, QStringLiteral("/no/such/firmware.xml"), 4));
  EXPECT_FALSE(UploadKeyList(d, "/no/such/keys.xml"));
  EXPECT_EQ(shell.Texts(), (QStringList{"Can not read firmware!", "Can not read dallas list!"}));
  ExpectOperationEnded();
}

TEST_P(DeviceFlowsTest, AnOperationIsRefusedSilentlyWhileAnotherRuns) {
  DeviceLink& d = Connect();
  const size_t before = Requests();
  // While the test holds the busy state, every operation returns false, shows no message and sends
  // no request. The state stays held until EndBusy.
  ASSERT_TRUE(shell.BeginBusy());
  TDataList settings;
  THeaderList deletions;
  std::vector<std::string> lines;
  std::vector<TableLine> table;
  QString text;
  EXPECT_FALSE(ReadConfig(d, settings, lines));
  EXPECT_FALSE(WriteConfig(d, {"GprsLogin=x"}, false, deletions, settings));
  EXPECT_FALSE(ReadStatusLines(d, TextLocale{}, table));
  EXPECT_FALSE(ReadLiveLines(d, TextLocale{}, table));
  EXPECT_FALSE(ShowInfo(d, text));
  EXPECT_FALSE(TextCommand(d, "x", true));
  EXPECT_FALSE(DumpDebug(d));
  EXPECT_FALSE(Upgrade(d, QStringLiteral("f.hex"), 4));
  EXPECT_FALSE(UploadKeyList(d, "k.xml"));
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(Requests(), before);
  EXPECT_TRUE(shell.Semaphore());
  shell.EndBusy();
}

TEST_P(DeviceFlowsTest, KeyListUploadCarriesTheListNumber) {
  QTemporaryDir dir;
  const QString file = dir.filePath("keys.xml");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The crcc attribute is the list number; the serial side checks that it comes back as the
    // image value 7.
    f.write(R"(<?xml version="1.0"?><ravok><data type="2" crcc="7">)"
            R"(<text>0123456789ABCDEF</text></data></ravok>)");
  }
  DeviceLink& d = Connect();
  const bool ok = UploadKeyList(d, file);
  if (GetParam() == Side::Serial) {
    EXPECT_TRUE(ok) << shell.Texts().join(", ").toStdString();
    EXPECT_EQ(serial->core.ImageValue(), std::optional<uint32_t>(7));
    EXPECT_EQ(serial->core.ImageBlocks(), 1);
  } else {
    // The scripted server refuses writefirm: shown once as the server's error.
    EXPECT_FALSE(ok);
    EXPECT_EQ(shell.Texts(), QStringList{DeviceErrorText(result::kErrorAnswer)});
  }
  ExpectOperationEnded();
}

TData Rec(const std::string& line) {
  TData r;
  EXPECT_TRUE(EncodeParam(line, r).ok) << line;
  return r;
}

// A float default whose 7-digit text encodes to other bytes than the default's own.
const std::string kLossyName = "Can1FilterEx3";
TData LossyRecord() {
  // The record is built from the catalogue's default text for kLossyName, so its bytes differ from
  // those the same text would encode to now.
  return Rec(kLossyName + "=" + ParamDefault(IndexOfName(kLossyName) - 1));
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

std::vector<std::string> DiffLines(const ConfigDiff& diff) {
  std::vector<std::string> out;
  for (const ConfigChange& c : diff) out.push_back(c.Line());
  return out;
}

TEST_P(DeviceFlowsTest, WriteReviewsTheDifferenceAndSendsWhatIsTicked) {
  const std::string lossy = DecodeParam(LossyRecord());
  ASSERT_FALSE(Rec(lossy) == LossyRecord());  // the fixture's point: its text drifts
  const TDataList start = {Rec("Description=Truck 7"), Rec("PIN=1234"), Rec("GprsLogin=rvk"),
                           Rec("ServerPort=9000"), LossyRecord()};
  const std::vector<std::string> startLines = Lines(start);
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool replace;
    THeaderList pending;
    std::deque<MsgResult> answers;
    std::vector<std::string> untick;
    bool accept;
    std::vector<std::string> diff;   // the rows shown, sorted
    QStringList messages;
    std::vector<std::string> after;  // the tracker's configuration as lines
  };
  // Each changed line replaces any line with the same name, or is added; the result is then
  // sorted.
  auto with = [&](std::vector<std::string> changed) {  // start with lines replaced or added
    std::vector<std::string> out = Lines(start);
    for (const std::string& c : changed) {
      const std::string name = c.substr(0, c.find('='));
      std::erase_if(out, [&](const std::string& l) { return l.starts_with(name + "="); });
      out.push_back(c);
    }
    return Sorted(out);
  };
  auto without = [&](std::vector<std::string> names) {
    std::vector<std::string> out = Lines(start);
    for (const std::string& n : names)
      std::erase_if(out, [&](const std::string& l) { return l.starts_with(n + "="); });
    return Sorted(out);
  };
  // Diff rows begin with "+" for an addition, "-" for a deletion and "~" for a change. A replacing
  // write deletes everything not given except the PIN. ServerPort=70000 is kept as 70000 - 65536 =
  // 4464. Writing the tracker's values as they are sends nothing and says so.
  const Case cases[] = {
      {"insert: a change and an addition",
       {"Description=Truck 7", "GprsLogin=fleet", "HeartBeat=60"}, false, {}, {}, {}, true,
       {"+ HeartBeat=60", "~ GprsLogin: rvk -> fleet"}, {},
       with({"GprsLogin=fleet", "HeartBeat=60"})},
      {"replace: the rest deleted, never the PIN", {"Description=Truck 7"}, true, {}, {}, {},
       true, Sorted({"- GprsLogin=rvk", "- ServerPort=9000", "- " + lossy}), {},
       {"Description=Truck 7", "PIN=1234"}},
      {"insert with a pending deletion", {"GprsLogin=rvk"}, false, {Rec("ServerPort=1").Hdr},
       {}, {}, true, {"- ServerPort=9000"}, {}, without({"ServerPort"})},
      {"PIN confirmed, AccessKey refused", {"PIN=9999", "AccessKey=3,4"}, false, {}, {MsgResult::Yes, MsgResult::No}, {},
       true, {"~ PIN: 1234 -> 9999"}, {kMsgSavePin, kMsgSaveAccessKey}, with({"PIN=9999"})},
      {"unticked change keeps the tracker's value", {"GprsLogin=fleet", "HeartBeat=60"}, false,
       {}, {}, {"GprsLogin"}, true, {"+ HeartBeat=60", "~ GprsLogin: rvk -> fleet"}, {},
       with({"HeartBeat=60"})},
      {"unticked addition is not sent", {"GprsLogin=fleet", "HeartBeat=60"}, false, {}, {},
       {"HeartBeat"}, true, {"+ HeartBeat=60", "~ GprsLogin: rvk -> fleet"}, {},
       with({"GprsLogin=fleet"})},
      {"unticked deletion is not made", {"Description=Truck 7"}, true, {}, {}, {"GprsLogin"},
       true, Sorted({"- GprsLogin=rvk", "- ServerPort=9000", "- " + lossy}), {},
       {"Description=Truck 7", "GprsLogin=rvk", "PIN=1234"}},
      {"nothing to change: nothing sent", {"Description=Truck 7", "GprsLogin=rvk", "ServerPort=9000", lossy},
       false, {}, {}, {}, true, {}, {kMsgNothingToChange}, Sorted(startLines)},
      {"a drifting float read back unchanged keeps its bytes", {lossy, "GprsLogin=fleet"}, false,
       {}, {}, {}, true, {"~ GprsLogin: rvk -> fleet"}, {}, with({"GprsLogin=fleet"})},
      {"a value the tracker stores otherwise", {"ServerPort=70000"}, false, {}, {}, {}, true,
       {"~ ServerPort: 9000 -> 70000 (stored as 4464)"}, {}, with({"ServerPort=4464"})},
      {"review cancelled: nothing sent", {"GprsLogin=fleet"}, false, {}, {}, {}, false,
       {"~ GprsLogin: rvk -> fleet"}, {}, Sorted(startLines)},
      {"a parameter given twice: the last one counts", {"GprsLogin=fleet", "GprsLogin=rvk"},
       false, {}, {}, {}, true, {}, {kMsgNothingToChange}, Sorted(startLines)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same tracker, counters, messages and review settings, so no case
    // depends on the one before.
    tracker.config = start;
    tracker.writes = 0;
    shell.messages.clear();
    shell.reviews.clear();
    shell.untick = c.untick;
    shell.acceptReview = c.accept;
    DeviceLink& d = Connect();
    shell.answers = c.answers;
    // Deletions is both input and output: it starts with the case's pending headers and holds
    // whatever is still pending after the write.
    THeaderList deletions = c.pending;
    TDataList settings;
    const size_t before = Requests();
    EXPECT_EQ(WriteConfig(d, c.lines, c.replace, deletions, settings), c.accept);
    EXPECT_EQ(shell.Texts(), c.messages);
    if (c.diff.empty()) {
      EXPECT_TRUE(shell.reviews.empty());
    } else {
      ASSERT_EQ(shell.reviews.size(), 1u);
      EXPECT_EQ(Sorted(DiffLines(shell.reviews[0])), c.diff);
    }
    EXPECT_EQ(Sorted(Lines(TrackerConfig())), c.after);
    // A write goes out only when the review is accepted and shows at least one row.
    const bool sent = c.accept && !c.diff.empty();
    const int writes = GetParam() == Side::Serial ? serial->core.Counters().writes : tracker.writes;
    EXPECT_EQ(writes > 0, sent) << Requests() - before;
    for (const TData& r : TrackerConfig()) {
      // The lossy record must keep its original bytes on the tracker in every case.
      if (r.Hdr == LossyRecord().Hdr) {
        EXPECT_EQ(r, LossyRecord());
      }
    }
    if (c.accept) {
      // Settings ends as the configuration the tracker holds after the write.
      EXPECT_EQ(Sorted(Lines(settings)), c.after);  // what the tracker holds now
    }
    ExpectOperationEnded();
  }
  shell.untick.clear();
  shell.acceptReview = true;
}

TEST_P(DeviceFlowsTest, WriteDiffOnlyAsksNothingAndSendsNothing) {
  DeviceLink& d = Connect();
  const size_t before = Requests();
  THeaderList deletions;
  TDataList settings;
  WriteSummary summary;
  WriteOptions options;
  // A dry run reads the baseline and computes the difference in the order the lines were given. It
  // asks no questions, opens no review and writes nothing.
  options.dryRun = true;
  ASSERT_TRUE(WriteConfig(d, {"PIN=9999", "HeartBeat=60"}, options, deletions, settings, &summary));
  EXPECT_EQ(DiffLines(summary.changes),
            (std::vector<std::string>{"~ PIN: 1234 -> 9999", "+ HeartBeat=60"}));
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_TRUE(shell.reviews.empty());
  EXPECT_EQ(Lines(TrackerConfig()), Lines(StartConfig()));
  EXPECT_GT(Requests(), before);  // the baseline read, and nothing else
  const int writes = GetParam() == Side::Serial ? serial->core.Counters().writes : tracker.writes;
  EXPECT_EQ(writes, 0);
}

TEST_P(DeviceFlowsTest, CheckAfterWritingListsWhatTheTrackerDidNotTake) {
  const bool serialSide = GetParam() == Side::Serial;
  struct Case {
    const char* name;
    std::set<std::string> drop;
    std::function<void(sim::SimOptions&)> fault;  // serial side only; the case is skipped else
    std::vector<std::string> lines;
    bool ok;
    QStringList messages;
    size_t differing;  // the parameters WriteSummary lists
  };
  const Case cases[] = {
      {"everything taken", {}, {}, {"GprsLogin=fleet", "HeartBeat=60"}, true, {}, 0},
      {"a change dropped", {"GprsLogin"}, {}, {"GprsLogin=fleet", "HeartBeat=60"}, true,
       {"Written, but 1 parameters differ on the tracker\nGprsLogin: written fleet, tracker has rvk"},
       1},
      {"an addition dropped", {"HeartBeat"}, {}, {"HeartBeat=60"}, true,
       {"Written, but 1 parameters differ on the tracker\nHeartBeat: missing on the tracker"}, 1},
      {"an error answer while reading back", {}, [](auto& o) { o.errorAt[1] = 102; },
       {"Description=Van", "GprsLogin=fleet"}, true,
       {DeviceErrorText(102),
        "Written, but 1 parameters differ on the tracker\nDescription: not read back"},
       1},
      {"the write refused: nothing to check", {}, [](auto& o) { o.writeFaults.errorAt[1] = 103; },
       {"GprsLogin=fleet"}, false, {DeviceErrorText(103)}, 0},
  };
  for (const Case& c : cases) {
    // Fault cases need the serial simulator, so they are skipped on the remote side.
    if (c.fault && !serialSide) continue;
    SCOPED_TRACE(c.name);
    tracker.config = StartConfig();
    tracker.dropParams = c.drop;
    simOptions = {};
    if (c.fault) c.fault(simOptions);
    shell.messages.clear();
    shell.log.clear();
    DeviceLink& d = Connect();
    // Because the baseline is given, the only read is the read-back that the check makes. That is
    // why errorAt[1] hits the read-back's first record.
    const TDataList known = StartConfig();  // as read before: no baseline read
    WriteOptions options;
    options.baseline = &known;
    options.check = true;
    THeaderList deletions;
    TDataList settings;
    WriteSummary summary;
    EXPECT_EQ(WriteConfig(d, c.lines, options, deletions, settings, &summary), c.ok);
    EXPECT_EQ(shell.Texts(), c.messages);
    EXPECT_EQ(summary.differing.size(), c.differing);
    // Each parameter that differs is also written to the shell's log.
    for (const std::string& line : summary.differing)
      EXPECT_TRUE(shell.log.contains(FromLatin1(line))) << line;
    // With a fault the read-back is incomplete, so settings is compared with the tracker only when
    // there is no fault.
    if (c.ok && c.fault == nullptr) {
      EXPECT_EQ(Lines(settings), Lines(TrackerConfig()));  // what the tracker really holds
    }
    ExpectOperationEnded();
  }
  tracker.dropParams.clear();
  simOptions = {};
}

TEST_P(DeviceFlowsTest, PendingDeletionsStayWhenTheOperatorDidNotMakeThem) {
  tracker.config = StartConfig();
  DeviceLink& d = Connect();
  const THeader description = Rec("Description=x").Hdr;
  TDataList settings;
  // Unticked: the parameter stays on the tracker and its deletion stays pending.
  THeaderList deletions = {description};
  shell.untick = {"Description"};
  EXPECT_TRUE(WriteConfig(d, {"GprsLogin=fleet"}, false, deletions, settings));
  // The unticked Description is not deleted, so its header stays in the pending list.
  EXPECT_EQ(deletions, THeaderList{description});
  EXPECT_EQ(shell.deleteCount, 1);
  shell.untick.clear();
  // A cancelled review of a replacing write leaves the pending list as it was.
  shell.acceptReview = false;
  EXPECT_FALSE(WriteConfig(d, {"GprsLogin=other"}, true, deletions, settings));
  EXPECT_EQ(deletions, THeaderList{description});
  EXPECT_EQ(shell.deleteCount, 1);
  shell.acceptReview = true;
  ExpectOperationEnded();
}

TEST_P(DeviceFlowsTest, AnInsertWritesATrackerThatAnswersAParameterWithAnError) {
  if (GetParam() != Side::Serial) GTEST_SKIP() << "the fault is the serial simulator's";
  tracker.config = StartConfig();
  simOptions = {};
  // The tracker answers the baseline's first record with an error, so Description counts as
  // missing and shows up as an addition in the review.
  simOptions.errorAt[1] = 102;  // the first record of the baseline read
  DeviceLink& d = Connect();
  THeaderList deletions;
  TDataList settings;
  // The write still goes ahead: the error is shown once, and both changes reach the tracker.
  EXPECT_TRUE(WriteConfig(d, {"Description=Van", "GprsLogin=fleet"}, false, deletions, settings));
  EXPECT_EQ(shell.Texts(), QStringList{DeviceErrorText(102)});
  ASSERT_EQ(shell.reviews.size(), 1u);
  EXPECT_EQ(Sorted(DiffLines(shell.reviews[0])),
            Sorted({"+ Description=Van", "~ GprsLogin: rvk -> fleet"}));
  const std::vector<std::string> held = Lines(TrackerConfig());
  EXPECT_NE(std::ranges::find(held, "Description=Van"), held.end());
  EXPECT_NE(std::ranges::find(held, "GprsLogin=fleet"), held.end());
  simOptions = {};
  ExpectOperationEnded();
}

INSTANTIATE_TEST_SUITE_P(Adapters, DeviceFlowsTest, ::testing::Values(Side::Serial, Side::Remote),
                         [](const auto& info) {
                           // These become the instance names, so failures read as
                           // Adapters/DeviceFlowsTest.Name/Serial or /Remote.
                           return info.param == Side::Serial ? "Serial" : "Remote";
                         });

}  // namespace
}  // namespace ravok::test
