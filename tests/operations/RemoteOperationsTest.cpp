// The remote device operations: count checks, the write's questions and deletions, the
// status fallback, the firmware text and the extra entries, against a scripted server.
#include <QTemporaryDir>

#include "operations/DeviceOperations.h"
#include "operations/RemoteDeviceLink.h"
#include "operations/RemoteOperations.h"
#include "tests/remotelink/Fixture.h"

namespace ravok::test {
namespace {

// The IMEI that the expected commands below contain.
const char kImei[] = "356000000000001";
// Description "Truck 7" (Pid 1, 16 bytes), PIN "1234" (Pid 5, 8 bytes), an unknown record.
const std::string kDescItem = "item: 1,16,547275636B2037000000000000000000";
const std::string kPinItem = "item: 5,8,3132333400000000";
// A record with an unknown Pid of 900 and one byte of data.
const std::string kRawItem = "item: 900,1,2A";

class OperationsTest : public LinkTest {
 protected:
  // The comma operator performs both assignments in one statement.
  OperationsTest() { device.Imei = kImei, device.Description = "Truck 7"; }
  // Logs in against the new server and then clears the messages, so only the operation under test
  // is checked.
  void Serve(Handler handler) {
    server = std::make_unique<ScriptedServer>(WithLogin(std::move(handler)));
    Login(*server);
    shell.messages.clear();
  }
  // Leaves out the first two recorded commands, which come before the operation under test.
  std::vector<Command> Commands() const {
    auto c = server->commands();
    return {c.begin() + 2, c.end()};
  }
  TDevice device;
  // Declared after device, so device is built before this link refers to it.
  RemoteDeviceLink remote{link, device};
  std::unique_ptr<ScriptedServer> server;
};

TEST_F(OperationsTest, ReadListsInCatalogueOrderAndReportsAShortfall) {
  Serve([](const Command&) {
    // The header announces four records but three follow: the shortfall is reported as 3/4 and the
    // result is false, yet the records that were read are still listed.
    return Answer({"configuration: 4", kRawItem, kPinItem, kDescItem});
  });
  TDataList settings;
  std::vector<std::string> lines;
  EXPECT_FALSE(ReadConfig(remote, settings, lines));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Description=Truck 7");
  EXPECT_EQ(lines[1].substr(0, 4), "PIN=");
  // The unknown record is listed in a hex name=value form, after the known ones.
  EXPECT_EQ(lines[2], "03840001=2A");
  EXPECT_EQ(shell.Texts(), QStringList{"The number of parameters is incorrect: 3/4"});
  EXPECT_EQ(shell.StatusText(), "Done");
  EXPECT_FALSE(shell.Semaphore());
}

TEST_F(OperationsTest, ReadWithoutCountHeaderListsTheRecordsAndSucceedsSilently) {
  // With no count header there is nothing to check against, so the read succeeds without a
  // message.
  Serve([](const Command&) { return Answer({kDescItem}); });
  TDataList settings;
  std::vector<std::string> lines;
  EXPECT_TRUE(ReadConfig(remote, settings, lines));
  EXPECT_EQ(lines, std::vector<std::string>{"Description=Truck 7"});
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(OperationsTest, WriteAsksForAChangedDescriptionAndReplaceKeepsThePin) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool replace;
    std::deque<MsgResult> answers;
    QStringList questions;
    std::vector<Command> sent;
  };
  const Command readcfg{"readcfg 356000000000001"};
  // Every write reads the tracker first to work out what changes; the pending deletion of
  // the unknown record goes before the records.
  const std::string deleteRaw = "item: 65535,4,84030100";
  const Case cases[] = {
      {"description kept", {"Description=Truck 7"}, false, {}, {},
       {readcfg, {"writecfg 356000000000001,2", deleteRaw, kDescItem}}},
      {"changed, No", {"Description=Truck 8"}, false, {MsgResult::No},
       {"Description is changed. Continue?"}, {}},
      {"changed, Yes", {"Description=Truck 8"}, false, {MsgResult::Yes},
       {"Description is changed. Continue?"},
       {readcfg,
        {"writecfg 356000000000001,2", deleteRaw, "item: 1,16,547275636B2038000000000000000000"}}},
      {"replace deletes all but PIN and what is written", {"Description=Truck 7"}, true, {}, {},
       {readcfg, {"writecfg 356000000000001,2", deleteRaw, kDescItem}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only readcfg is answered with the configuration; every other command gets an empty answer.
    Serve([](const Command& cmd) {
      if (cmd[0].starts_with("readcfg"))
        return Answer({"configuration: 3", kDescItem, kPinItem, kRawItem});
      return Answer({});
    });
    shell.answers = c.answers;
    // In Replace mode the caller's deletion list is emptied, yet the unknown record is still
    // deleted, because the write deletes everything except the PIN and what it writes.
    THeaderList deletions{{900, 1}};
    if (c.replace) deletions.clear();
    TDataList settings;
    const bool ok = WriteConfig(remote, c.lines, c.replace, deletions, settings);
    // A case succeeds exactly when commands were expected; after a No answer nothing, not even
    // readcfg, is sent.
    EXPECT_EQ(ok, !c.sent.empty());
    EXPECT_EQ(shell.Texts(), c.questions);
    EXPECT_EQ(Commands(), c.sent);
    if (ok) EXPECT_TRUE(deletions.empty());
    // Closing between cases makes the next Serve log in afresh.
    link.remote().RemoteClose();
  }
}

TEST_F(OperationsTest, StatusOfFirmwareThatCannotReportIsTheDeviceRecord) {
  struct Case {
    uint32_t version;
    bool canRead;
  } const cases[] = {{4008115, false}, {4008116, true},  {7000000, true},  {6011153, false},
                     {6011154, true},  {6022144, true},  {5002039, false}, {5004038, true},
                     {5012000, true},  {14000000, false}, {6000000, false}};
  // CanReadStatus depends only on the version; the table shows neighbouring versions on either
  // side of its limits.
  for (const auto& c : cases) EXPECT_EQ(CanReadStatus(c.version), c.canRead) << c.version;

  Serve([](const Command&) { return Answer({}); });
  // This version cannot report its status, so the lines are built from the device record and no
  // command is sent.
  device = TDevice{"35", "Van", 4, "8948", 4008115, 10, 20, "10.0.0.9", 5000, "2026-01-02", 60};
  std::vector<TableLine> lines;
  EXPECT_TRUE(ReadStatusLines(remote, TextLocale{}, lines));
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Description=Van", "Imei=35", "Version=4008115", "DatabaseKey=4",
                       "SimCcid=8948", "DeviceIP=10.0.0.9", "DevicePort=5000",
                       "LoginTime=2026-01-02", "RxData=10", "TxData=20", "Timeout=60"}));
  EXPECT_TRUE(Commands().empty());
}

TEST_F(OperationsTest, InfoTextOfTheFirmwareRecords) {
  Serve([](const Command&) {
    return Answer({"firmware: 4", "item: 1,2,0201", "item: 2,2,0700", "item: 3,4,FF000000",
                   "item: 9,1,00"});
  });
  QString text;
  EXPECT_TRUE(ShowInfo(remote, text));
  // The record with id 9 does not appear in the text; the text is also shown once as an
  // information message.
  EXPECT_EQ(text, "Firmware: Status=0102 Counter=7 Crcc=000000FF");
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, text);
  EXPECT_EQ(shell.messages[0].kind, MsgKind::Information);
}

TEST_F(OperationsTest, LiveDataFailureReportsTheCountMessage) {
  // An item that does not fit the expected form makes the live-data read fail with the count
  // message.
  Serve([](const Command&) { return Answer({"item: 1,3,0102"}); });
  std::vector<TableLine> lines;
  EXPECT_FALSE(ReadLiveLines(remote, TextLocale{}, lines));
  EXPECT_EQ(shell.Texts(), QStringList{"The number of parameters is incorrect"});
}

TEST_F(OperationsTest, ModeAndDumpNeedTheServerConnection) {
  // Without a server connection both operations fail, and each shows its own message.
  EXPECT_FALSE(RemoteSetMode(link, kImei, 1));
  EXPECT_FALSE(DumpDebug(remote));
  EXPECT_EQ(shell.Texts(), (QStringList{"Not connected to server", "Not connected to server"}));

  Serve([](const Command&) { return Answer({"item: 1,A,2,0"}); });
  EXPECT_TRUE(RemoteSetMode(link, kImei, 1));
  EXPECT_EQ(shell.StatusText(), "Mode changed");
  EXPECT_TRUE(DumpDebug(remote));
  // The dump logs a header row, one row per answered item and the row count.
  EXPECT_EQ(shell.log, (QStringList{"Description,UdpCopyMode,IMEI,DatabaseKey", "A,0,1,2",
                                    "1 rows"}));
}

TEST_F(OperationsTest, ExtraEntriesSendTheirIdAndValuesAndLogTheAnswer) {
  struct Case {
    const char* entry;
    bool set;
    const char* text;
    std::string answer;  // second answer line
    std::vector<std::string> sent;
    QString log;
    QStringList messages;
  };
  // Set entries send their id with up to four values, padded with zeros; an entry may send fewer
  // values than typed, or fixed ones; entries that cannot be read or written are refused before
  // any command is sent.
  const Case cases[] = {
      {"Digital OUT1 Set/Get", true, "1,500", "item: 6", {"setparam 356000000000001,6,1,500,0,0"},
       "Truck 7 Set DOUT1: 1,500", {}},
      {"Distance Set/Get", true, "123,4", "item: 4", {"setparam 356000000000001,4,0,0,0,0"},
       "Truck 7 Set Distance: 0", {}},
      {"InternalSniffer Start/Status", true, "7", "item: 10",
       {"setparam 356000000000001,10,7,0,0,0"}, "Truck 7 Set InternalSniffer: 7,0,0,0", {}},
      {"KDV417", true, "1,2,3,4", "item: 25", {"setparam 356000000000001,25,1,2,3,0"},
       "Truck 7 KDV417 Setup: 1,2,3", {}},
      {"Torwick firmware update", false, "", "item: 20,772,0,0,0", {"getparam 356000000000001,20"},
       "Truck 7 Torwick: 4,3", {}},
      {"KX55 Firmware", false, "", "item: 1,5,6,7,8", {"getparam 356000000000001,1"},
       "Truck 7 KX55: 5,6", {}},
      {"Ravok test mode", false, "", "item: 23,1,2,3,4", {"getparam 356000000000001,23"},
       "Truck 7 Ravok test mode 1,2", {}},
      {"Ohmdale firmware update", false, "", "", {}, "", {"Can not read this parameter"}},
      {"Firmware info", true, "1", "", {}, "", {"Can not write this parameter"}},
      {"Digidown Status", true, "1", "", {}, "", {"Can not write this parameter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Serve([&](const Command&) { return Answer({"ok", c.answer}); });
    const int pos = ExtraEntryIndex(c.entry);
    ASSERT_GE(pos, 0);
    QString log;
    const bool ok = c.set ? RemoteExtraSet(link, device, pos, c.text, QString(), log)
                          : RemoteExtraGet(link, device, pos, QString(), log);
    // A log line is produced only when the operation succeeds.
    EXPECT_EQ(ok, !c.log.isEmpty());
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(AfterLogin(*server), c.sent);
    EXPECT_EQ(shell.Texts(), c.messages);
    link.remote().RemoteClose();
  }
  // A numeric text is taken as the index itself if it is in range, and name matching is
  // case-sensitive.
  EXPECT_EQ(ExtraEntryIndex("24"), 24);
  EXPECT_EQ(ExtraEntryIndex("25"), -1);
  EXPECT_EQ(ExtraEntryIndex("distance set/get"), -1);
  EXPECT_EQ(ExtraLogLine("11.12.2026 14:00:00", "Van", " Get Door: 1"),
            "11.12.2026 14:00:00 Van Get Door: 1");
}

TEST_F(OperationsTest, AccessoryUploadFromAnIntelHexFile) {
  QTemporaryDir dir;
  const QString hex = dir.filePath("ohm.hex");
  QFile f(hex);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // One data record of four bytes followed by the end-of-file record.
  f.write(":0400000001020304F2\n:00000001FF\n");
  f.close();
  Serve([](const Command&) { return Answer({"ok", "item: 1"}); });
  QString log;
  EXPECT_TRUE(RemoteAccessoryUpload(link, device, ExtraEntryIndex("Ohmdale firmware update"), hex,
                                    4, "t", log));
  EXPECT_EQ(log, "t Truck 7 Ohmdale: Firmware uploaded correctly");
  // Four bytes and 0xFF fill: s1 = 64270, s2 = 4966.
  std::string block = "item: 11,256,01020304";
  // The block is padded to 256 bytes with 0xFF after the four data bytes.
  for (int i = 0; i < 252; ++i) block += "FF";
  EXPECT_EQ(Commands(), (std::vector<Command>{{"bindata 356000000000001,1,0,325516046,1,4", block}}));

  // A Tachoreader image must be longer than its boot area.
  EXPECT_FALSE(RemoteAccessoryUpload(link, device, ExtraEntryIndex("Tachoreader Firmware/Status"),
                                     hex, 4, "t", log));
  EXPECT_EQ(shell.Texts(), QStringList{"Firmware to short!"});
}

}  // namespace
}  // namespace ravok::test
