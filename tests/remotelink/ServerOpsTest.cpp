// The remote operations: the exact lines they send and what they make of the answers.
#include <algorithm>

#include "remotelink/ServerOps.h"
#include "tests/remotelink/Fixture.h"

namespace ravok::test {
namespace {

using namespace std::chrono_literals;

// A fixed tracker whose IMEI appears in every expected command line below.
const TDevice kTracker{.Imei = "356000000000001", .Description = "Truck 7"};

std::string Hex(const std::vector<uint8_t>& bytes) {
  return HexOf(bytes).toStdString();
}

// Joins n copies of s, used to build long hex fields.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class OpsTest : public LinkTest {
 protected:
  // A server whose answers come from a table keyed by the command's header line prefix.
  void Serve(Handler handler) {
    // Replacing the unique_ptr destroys the previous server before the new one starts. The new
    // server is logged in at once, and the login's messages are cleared.
    server = std::make_unique<ScriptedServer>(WithLogin(std::move(handler)));
    Login(*server);
    shell.messages.clear();
  }
  // The lines after the two login lines, that is the user name and the password.
  std::vector<std::string> Sent() const { return AfterLogin(*server); }
  std::vector<std::string> Headers() const {
    std::vector<std::string> out;
    for (const auto& c : server->commands()) out.push_back(c[0]);
    out.erase(out.begin(), out.begin() + 2);
    return out;
  }
  std::unique_ptr<ScriptedServer> server;
};

// An item is "pid,len,hex". The hex part must hold exactly 2 x len digits and be valid hex without
// signs. len may be at most 256, the size of a record. A pid that is not a number reads as 0, and
// a pid is cut to its low 16 bits: 65537 becomes 1.
TEST(DataItem, ParsesOnlyWellFormedRecords) {
  struct Case {
    const char* item;
    bool ok;
    uint16_t pid;
    uint16_t len;
    std::vector<uint8_t> data;
  } const cases[] = {
      {"12,3,0aFf10", true, 12, 3, {0x0A, 0xFF, 0x10}},
      {"1,0,", true, 1, 0, {}},
      {"x,1,41", true, 0, 1, {0x41}},          // a Pid that is no number reads as 0
      {"65537,1,41", true, 1, 1, {0x41}},      // low 16 bits
      {"1,2,ABC", false, 0, 0, {}},            // 3 digits for 2 bytes
      {"1,2,ABCDEF", false, 0, 0, {}},
      {"1,2,AG00", false, 0, 0, {}},           // not hexadecimal
      {"1,2,+1-2", false, 0, 0, {}},
      {"1,257,", false, 0, 0, {}},             // longer than a record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    TData rec;
    rec.Hdr = {0, 0};
    EXPECT_EQ(ParseDataItem(c.item, rec), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(rec.Hdr, (THeader{c.pid, c.len}));
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), rec.Data.begin()));
  }
  TData full;
  // 256 bytes fill the record exactly, so Data[255] is the last byte written. 257 is refused.
  const QString item = "7,256," + QString::fromStdString(Repeat("5A", 256));
  ASSERT_TRUE(ParseDataItem(item, full));
  EXPECT_EQ(full.Data[255], 0x5A);
  EXPECT_FALSE(ParseDataItem("7,257," + QString::fromStdString(Repeat("5A", 257)), full));
}

TEST_F(OpsTest, ListMakesTrackersFromItemsAndSortsByCharacterCode) {
  // List items are read field by field. Lines without "item:" such as "note" are skipped, and a
  // field that is not a number, such as "x" or "y", becomes 0. The ninth field, 70000, keeps its
  // low 16 bits: 70000 - 65536 = 4464.
  Serve([](const Command&) {
    return Answer({"item: 3560001,beta,17,8948000,8001002,100,200,10.1.2.3,70000,"
                   "2026-12-01 10:00:00,30",
                   "item: 3560002,Alpha,5", "note", "item: 3560003,alpha,x,,y"});
  });
  // The list starts with one entry to show that ServerList replaces the contents instead of
  // appending to them.
  TDeviceList list{TDevice{}};
  ASSERT_TRUE(ServerList(link, list));
  EXPECT_EQ(Sent(), std::vector<std::string>{"list"});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (TDevice{"3560001", "beta", 17, "8948000", 8001002, 100, 200, "10.1.2.3",
                              4464, "2026-12-01 10:00:00", 30}));
  EXPECT_EQ(list[1], (TDevice{.Imei = "3560002", .Description = "Alpha", .DatabaseKey = 5}));
  EXPECT_EQ(list[2], (TDevice{.Imei = "3560003", .Description = "alpha"}));
  // The sort compares character codes, and uppercase letters come before lowercase, so the order
  // is "Alpha", "alpha", "beta".
  SortDevices(list);
  EXPECT_EQ(list[0].Description, "Alpha");
  EXPECT_EQ(list[1].Description, "alpha");
  EXPECT_EQ(list[2].Description, "beta");
}

TEST_F(OpsTest, EmptyListSucceedsFailedListFails) {
  // An empty answer to "list" is a success and leaves the list empty. Any other command gets
  // "busy", which fails with the busy message.
  Serve([](const Command& c) { return c[0] == "list" ? Answer({}) : Lines({"busy", "command:"}); });
  TDeviceList list{TDevice{}};
  EXPECT_TRUE(ServerList(link, list));
  EXPECT_TRUE(list.empty());
  TUdpModeList modes;
  EXPECT_FALSE(ServerDevices(link, modes));
  EXPECT_EQ(shell.Texts(), QStringList{"Received busy answer!"});
}

TEST_F(OpsTest, DevicesGiveTheUdpModeDump) {
  Serve([](const Command&) {
    return Answer({"item: 222,Van,9,1", "item: 111,Van,4,0", "item: 333,Bus,12,2"});
  });
  TUdpModeList modes;
  ASSERT_TRUE(ServerDevices(link, modes));
  EXPECT_EQ(modes[0], (TUdpMode{"222", "Van", 9, 1}));
  // The dump reorders the columns, sorts the rows with Bus before Van and the two Van rows as 111
  // then 222, and ends with a row count.
  EXPECT_EQ(UdpModeDump(modes), (QStringList{"Description,UdpCopyMode,IMEI,DatabaseKey",
                                             "Bus,2,333,12", "Van,0,111,4", "Van,1,222,9",
                                             "3 rows"}));
}

TEST_F(OpsTest, RecordReadersReturnTheAnnouncedCountAndStopAtAMalformedItem) {
  struct Case {
    const char* name;
    int (*reader)(ServerLink&, const TDevice&, TDataList&);
    const char* command;
    Reply answer;
    int result;
    size_t records;
  };
  // The result is the count in the header line. With several headers the last one counts; it is -1
  // with no header or when the command failed, and 0 when the header is not a number. Records are
  // parsed until the first malformed item: "5,4,070809" has three bytes for a length of 4 and
  // stops the reading with one record kept.
  const Case cases[] = {
      {"fewer items than announced", ServerReadConfig, "readcfg 356000000000001",
       Answer({"configuration: 3", "item: 1,2,4142", "item: 5,1,07"}), 3, 2},
      {"no header", ServerReadConfig, "readcfg 356000000000001",
       Answer({"item: 1,2,4142", "item: 5,1,07"}), -1, 2},
      {"second item short", ServerReadConfig, "readcfg 356000000000001",
       Answer({"configuration: 2", "item: 1,2,4142", "item: 5,4,070809", "item: 6,1,01"}), 2, 1},
      {"header not a number", ServerReadFirmware, "readfirm 356000000000001",
       Answer({"firmware: many", "item: 1,2,0201"}), 0, 1},
      {"failed command", ServerReadStatus, "readstat 356000000000001",
       Lines({"status: 1", "item: 1,1,01", "timeout", "command:"}), -1, 0},
      {"status", ServerReadStatus, "readstat 356000000000001",
       Answer({"status: 2", "item: 1,1,01", "item: 2,1,02"}), 2, 2},
      {"last header wins", ServerReadStatus, "readstat 356000000000001",
       Answer({"status: 2", "item: 1,1,01", "status: 1"}), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve([&](const Command&) { return c.answer; });
    // The list starts with four entries, so the size checks show that the readers replace its
    // contents.
    TDataList list(4);
    EXPECT_EQ(c.reader(link, kTracker, list), c.result);
    EXPECT_EQ(list.size(), c.records);
    EXPECT_EQ(Sent(), std::vector<std::string>{c.command});
    if (c.records > 0) EXPECT_EQ(list[0].Hdr.Pid, 1);
    link.remote().RemoteClose();
  }
}

TEST_F(OpsTest, DataFailsOnAMalformedItemKeepingTheRecordsBefore) {
  // The malformed "ZZ" item makes the call fail. The record read before it is kept, the one after
  // it is not, and no message is shown.
  Serve([](const Command&) { return Answer({"item: 1,1,0A", "item: 2,1,ZZ", "item: 3,1,0C"}); });
  TDataList list;
  EXPECT_FALSE(ServerData(link, kTracker, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Data[0], 0x0A);
  EXPECT_EQ(Sent(), std::vector<std::string>{"data 356000000000001"});
  EXPECT_TRUE(shell.messages.empty());
}

TEST(WriteConfig, DeletionBlocksOf64HeadersThenRecords) {
  // The deletions travel as a record with pid 65535 and four bytes per header, pid then length,
  // each low byte first. So {0x0102, 4} gives 02 01 04 00. The count in the header line is the
  // number of deletion blocks plus the number of records. The record "desc" has length 3, so it
  // sends 'A', 'b' and the unset third byte as 00.
  TData desc;
  desc.Hdr = {1, 3};
  desc.Data[0] = 'A';
  desc.Data[1] = 'b';
  const QStringList small =
      WriteConfigLines("35", THeaderList{{0x0102, 4}, {0x0110, 0x0100}}, TDataList{desc});
  EXPECT_EQ(small, (QStringList{"writecfg 35,2", "item: 65535,8,0201040010010001",
                                "item: 1,3,416200"}));

  struct Case {
    size_t deletions;
    QStringList header;
    std::vector<int> blockLengths;
  } const cases[] = {
      {130, {"writecfg 35,5"}, {256, 256, 8}},
      {64, {"writecfg 35,3"}, {256}},
      {0, {"writecfg 35,2"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deletions);
    THeaderList dels(c.deletions, THeader{7, 2});
    const QStringList lines = WriteConfigLines("35", dels, TDataList(2));
    EXPECT_EQ(lines[0], c.header[0]);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(1 + c.blockLengths.size() + 2));
    for (size_t b = 0; b < c.blockLengths.size(); ++b) {
      const QString expected = QString("item: 65535,%1,").arg(c.blockLengths[b]) +
                               QString("07000200").repeated(c.blockLengths[b] / 4);
      EXPECT_EQ(lines[static_cast<qsizetype>(1 + b)], expected);
    }
    // TDataList(2) holds two empty records, each sent as "item: 0,0,".
    EXPECT_EQ(lines.back(), "item: 0,0,");
  }
}

TEST_F(OpsTest, WriteConfigSendsItsLinesInOneTransaction) {
  Serve([](const Command&) { return Answer({"ok"}); });
  TData rec;
  rec.Hdr = {9, 1};
  rec.Data[0] = 0xFE;
  EXPECT_TRUE(ServerWriteConfig(link, kTracker, {{5, 4}}, {rec}));
  // Two login commands and then one writecfg command that carries the deletion block and the
  // record together.
  ASSERT_EQ(server->commands().size(), 3u);
  EXPECT_EQ(server->commands()[2],
            (Command{"writecfg 356000000000001,2", "item: 65535,4,05000400", "item: 9,1,FE"}));
}

TEST_F(OpsTest, SetModeLine) {
  Serve([](const Command&) { return Answer({}); });
  EXPECT_TRUE(ServerSetMode(link, "12345", 2));
  EXPECT_EQ(Sent(), std::vector<std::string>{"setmode 12345,2"});
}

// --- firmware upload ---

std::string Block(uint32_t n, uint8_t fill) {
  // The fill byte is written as two uppercase hex digits; the buffer of 3 holds them and the
  // terminating NUL.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", fill);
  return "item: " + std::to_string(n) + ",256," + Repeat(hex, 256);
}

TEST_F(OpsTest, WriteFirmwareBatchesOfEightThenTheRestWithTheTrailer) {
  Serve([](const Command&) { return Answer({}); });
  // 2049 zero bytes: blocks 1..9; the sums over zeros stay 0.
  std::vector<uint8_t> image(9 * 256, 0);
  // 2049 bytes make 9 blocks: a batch of 8, then block 9 with the trailer, which gives a count of
  // 2. The trailer holds the block count and the two sums, each as 16 bits with the low byte
  // first: 09 00, 00 00, 00 00.
  EXPECT_TRUE(ServerWriteFirmware(link, kTracker, 2049, 0, image));
  const auto cmds = server->commands();
  ASSERT_EQ(cmds.size(), 4u);
  Command first{"writefirm 356000000000001,8"};
  for (uint32_t i = 1; i <= 8; ++i) first.push_back(Block(i, 0));
  EXPECT_EQ(cmds[2], first);
  EXPECT_EQ(cmds[3], (Command{"writefirm 356000000000001,2", Block(9, 0),
                              "item: 65535,6,090000000000"}));
  // After a complete upload the resume position is back at 0 and the second progress range is
  // cleared.
  EXPECT_EQ(link.Resume.FirmwareLastPosition, 0u);
  EXPECT_EQ(progress.StatusMax2nd, 0);
}

TEST_F(OpsTest, WriteFirmwareTrailerSumsAndListValue) {
  Serve([](const Command&) { return Answer({}); });
  // One byte 2 and a buffer of zeros: s1 = 2, s2 = 2 x 256 = 0x0200.
  std::vector<uint8_t> image(256, 0);
  // The trailer 01 00 / 02 00 / 00 02 reads as count 1, s1 = 2 and s2 = 0x0200, each with the low
  // byte first.
  image[0] = 2;
  EXPECT_TRUE(ServerWriteFirmware(link, kTracker, 1, 0, image));
  // Key list: the value replaces the sums; a buffer that ends early is filled with 0xFF.
  EXPECT_TRUE(ServerWriteFirmware(link, kTracker, 257, 0x01020304,
                                  std::vector<uint8_t>(257, 0x11)));
  const auto cmds = server->commands();
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[2], (Command{"writefirm 356000000000001,2", "item: 1,256,02" + Repeat("00", 255),
                              "item: 65535,6,010002000002"}));
  // With a key-list value the trailer pid is 65534. The block count, 02 00, is followed by the
  // 32-bit value with the low byte first: 04 03 02 01.
  EXPECT_EQ(cmds[3], (Command{"writefirm 356000000000001,3", Block(1, 0x11),
                              "item: 2,256,11" + Repeat("FF", 255), "item: 65534,6,020004030201"}));
}

TEST_F(OpsTest, SlowWriteFirmwareSendsOneBlockPerTransaction) {
  Serve([](const Command&) { return Answer({}); });
  // Slow upload sends the 9 blocks and then the trailer on its own, 10 transactions in all after
  // the two login commands.
  link.SlowUpload = true;
  EXPECT_TRUE(ServerWriteFirmware(link, kTracker, 2049, 0, std::vector<uint8_t>(9 * 256, 0)));
  const auto cmds = server->commands();
  ASSERT_EQ(cmds.size(), 2u + 10u);
  for (uint32_t i = 1; i <= 9; ++i)
    EXPECT_EQ(cmds[1 + i], (Command{"writefirm 356000000000001,1", Block(i, 0)}));
  EXPECT_EQ(cmds[11], (Command{"writefirm 356000000000001,1", "item: 65535,6,090000000000"}));
}

TEST_F(OpsTest, InterruptedUploadResumesAfterTheLastAcknowledgedBatchWhenConfirmed) {
  int writes = 0;
  bool failThird = true;
  // The handler sees only the commands after the login, so the third call is the writefirm batch
  // that starts at block 17.
  Serve([&](const Command&) {
    ++writes;
    if (writes == 3 && failThird) return Lines({"error", "command:"});
    return Answer({});
  });
  // 6145 bytes make 25 blocks, that is batches at blocks 1, 9, 17 and 25. The image holds 8192
  // bytes, enough for all of them.
  const std::vector<uint8_t> image(4 * 2048, 0);
  // ResumeCheck before the first upload records the file name that a later resume is compared
  // with.
  ResumeCheck(link, kTracker.Imei, "/fw/a.hex");
  EXPECT_FALSE(ServerWriteFirmware(link, kTracker, 3 * 2048 + 1, 0, image));
  // The first two batches were acknowledged, so the position stays at 16 blocks.
  EXPECT_EQ(link.Resume.FirmwareLastPosition, 16u);
  EXPECT_EQ(shell.Texts(), QStringList{"Received error answer!"});
  failThird = false;

  struct Case {
    const char* name;
    QString file;
    MsgResult answer;
    std::vector<std::string> headers;  // the writefirm transactions of the repeat
    bool asked;
  };
  const std::string h8 = "writefirm 356000000000001,8";
  const std::string h2 = "writefirm 356000000000001,2";
  const Case cases[] = {
      {"same file, Yes", "/fw/a.hex", MsgResult::Yes, {h8, h2}, true},
      {"same file, No", "/fw/a.hex", MsgResult::No, {h8, h8, h8, h2}, true},
      {"other file", "/fw/b.hex", MsgResult::Yes, {h8, h8, h8, h2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the state that the failed upload left behind.
    link.Resume.FirmwareLastPosition = 16;
    link.Resume.FirmwareLastFileName = "/fw/a.hex";
    shell.messages.clear();
    // The scripted reply to the resume question. "No" restarts the upload from block 1. Another
    // file name restarts it without asking.
    shell.answers = {c.answer};
    const size_t before = server->commands().size();
    ResumeCheck(link, kTracker.Imei, c.file);
    EXPECT_EQ(shell.CountOf("Continue the process from the last position?"), c.asked ? 1 : 0);
    EXPECT_TRUE(ServerWriteFirmware(link, kTracker, 3 * 2048 + 1, 0, image));
    std::vector<std::string> headers;
    const auto cmds = server->commands();
    for (size_t i = before; i < cmds.size(); ++i) headers.push_back(cmds[i][0]);
    EXPECT_EQ(headers, c.headers);
    // The resumed upload begins with block 17, the batch that failed.
    if (c.headers.size() == 2) EXPECT_EQ(cmds[before][1], Block(17, 0));  // batch three
    EXPECT_EQ(link.Resume.FirmwareLastPosition, 0u);
  }
}

// --- accessory upload ---

TEST_F(OpsTest, BinDataSingleBlockFormOneBlockPerTransaction) {
  // Each transaction must be answered with "ok" and the number of blocks it carried, here 1.
  Serve([](const Command&) { return Answer({"ok", "item: 1"}); });
  std::vector<uint8_t> image(512, 0);
  image[0] = 1;  // s1 = 1, s2 = 512: check value 512 x 65536 + 1
  const Duration start = clock.Now();
  // 300 bytes need 2 blocks. Each transaction header names a block count of 1, the block's index 0
  // or 1, the check value over all 512 bytes, the total of 2 blocks and the 4 passed in. Every
  // item carries the pid 11.
  EXPECT_TRUE(ServerBinData(link, "77", 300, 4, 11, image));
  const auto cmds = server->commands();
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[2], (Command{"bindata 77,1,0,33554433,2,4", "item: 11,256,01" + Repeat("00", 255)}));
  EXPECT_EQ(cmds[3], (Command{"bindata 77,1,1,33554433,2,4", Block(11, 0)}));
  // The clock moves at least kBinDataPause for each block sent.
  EXPECT_GE(clock.Now() - start, 2 * kBinDataPause);  // the tracker's pace per block
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(OpsTest, BinDataBatchFormCarriesTheSumOfEarlierBatches) {
  Serve([](const Command&) { return Answer({"ok", "item: 8"}); });
  std::vector<uint8_t> image(4096, 0);
  image[0] = 0xFF;
  image[2047] = 0x02;  // 257 sent in the first batch
  // 2049 bytes need 9 blocks, and the total field reads 16, rounded up to whole batches of eight.
  // The second batch starts at index 8 and carries 257, the sum 0xFF + 0x02 of the bytes sent in
  // the first batch.
  EXPECT_TRUE(ServerBinData(link, "77", 2049, 3, 10, image));
  const auto cmds = server->commands();
  ASSERT_EQ(cmds.size(), 4u);
  ASSERT_EQ(cmds[2].size(), 9u);
  EXPECT_EQ(cmds[2][0], "bindata 77,8,0,0,16,3");
  EXPECT_EQ(cmds[2][1], "item: 10,256,FF" + Repeat("00", 255));
  EXPECT_EQ(cmds[2][8], "item: 10,256," + Repeat("00", 255) + "02");
  EXPECT_EQ(cmds[3][0], "bindata 77,8,8,257,16,3");

  // 300 bytes: one batch of eight blocks.
  EXPECT_TRUE(ServerBinData(link, "77", 300, 3, 10, image));
  // 300 bytes need 2 blocks, rounded up to one full batch: eight items and a total of 8.
  EXPECT_EQ(server->commands()[4][0], "bindata 77,8,0,0,8,3");
  EXPECT_EQ(server->commands()[4].size(), 9u);
}

TEST_F(OpsTest, BinDataAnswersThatDoNotConfirmTheBlocksStopTheUpload) {
  struct Case {
    uint16_t type;
    Reply answer;
    const char* message;
  };
  // The answer must be "ok" and then exactly one item whose count matches the blocks just sent: 1
  // for type 11 and 8 for type 10. A wrong count reports an overflow, and any other shape is
  // unexpected.
  const Case cases[] = {
      {11, Answer({"ok", "item: 2"}), "Data overflow!"},
      {11, Answer({"item: 1"}), "Unexpected answer!"},
      {10, Answer({"ok", "item: 1"}), "Data overflow!"},
      {10, Answer({"ok", "item: 8", "x"}), "Unexpected answer!"},
      {10, Lines({"busy", "command:"}), "Received busy answer!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Serve([&](const Command&) { return c.answer; });
    EXPECT_FALSE(ServerBinData(link, "77", 5000, 2, c.type, std::vector<uint8_t>(6144, 0)));
    EXPECT_EQ(shell.Texts(), QStringList{c.message});
    // 5000 bytes would need more transactions, but the first bad answer stops the upload and the
    // progress range is cleared.
    EXPECT_EQ(server->commands().size(), 3u);  // nothing after the first transaction
    EXPECT_EQ(progress.StatusMax2nd, 0);
    link.remote().RemoteClose();
  }
}

// --- getparam / setparam ---

TEST_F(OpsTest, GetParamChecksTheAnswer) {
  struct Case {
    const char* name;
    Reply answer;
    bool ok;
    std::vector<uint32_t> values;
    QStringList messages;
  };
  const Case cases[] = {
      {"values", Answer({"getparam", "item: 6,1,500,4294967297,x"}), true, {1, 500, 1, 0}, {}},
      {"other id", Answer({"getparam", "item: 7,1,2,3,4"}), false, {}, {"Unexpected answer!"}},
      {"one line", Answer({"item: 6,1,2,3,4"}), false, {}, {"Unexpected answer!"}},
      {"second line no item", Answer({"getparam", "6,1,2,3,4"}), false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve([&](const Command&) { return c.answer; });
    uint32_t values[4] = {9, 9, 9, 9};
    EXPECT_EQ(ServerGetParam(link, "77", 6, values), c.ok);
    EXPECT_EQ(Sent(), std::vector<std::string>{"getparam 77,6"});
    if (c.ok) EXPECT_EQ(std::vector<uint32_t>(values, values + 4), c.values);
    EXPECT_EQ(shell.Texts(), c.messages);
    link.remote().RemoteClose();
  }
}

TEST_F(OpsTest, SetParamChecksTheConfirmedId) {
  struct Case {
    Reply answer;
    bool ok;
    QStringList messages;
  };
  const Case cases[] = {
      {Answer({"setparam", "item: 6"}), true, {}},
      {Answer({"setparam", "item: 6,1"}), false, {"Unexpected answer!"}},
      {Answer({"setparam", "done"}), false, {}},
      {Answer({}), false, {"Unexpected answer!"}},
  };
  for (const Case& c : cases) {
    Serve([&](const Command&) { return c.answer; });
    const uint32_t values[4] = {1, 500, 0, 4294967295u};
    EXPECT_EQ(ServerSetParam(link, "77", 6, values), c.ok);
    // All four values are sent as unsigned decimals, up to 4294967295.
    EXPECT_EQ(Sent(), std::vector<std::string>{"setparam 77,6,1,500,0,4294967295"});
    EXPECT_EQ(shell.Texts(), c.messages);
    link.remote().RemoteClose();
  }
}

}  // namespace
}  // namespace ravok::test
