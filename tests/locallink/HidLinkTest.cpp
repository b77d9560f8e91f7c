// The USB link's reports, debug stream and transfers against the simulated tracker's HID
// side in-process, with faults.
#include <functional>

#include "tests/locallink/HidTestSupport.h"

namespace ravok::test {
namespace {

using sim::HidField;
using sim::HidSimOptions;

// ---- reports ------------------------------------------------------------------------------

TEST_F(HidFixture, SendBuildsTheOutputReport) {
  // The expected report begins with a 0 byte, the index in little-endian order, then size, offset,
  // channel and command, 7 bytes in all. For example, index 0x1234 gives "341209" for index and
  // size. Data follows from byte 7, and at most 58 bytes fit, so of the 60 bytes in "sixty" only
  // 58 are sent.
  struct Case {
    const char* name;
    uint16_t index;
    uint8_t size, offset, channel, command;
    std::vector<uint8_t> data;
    std::string head;  // the report's first bytes; the rest is 0
  };
  std::vector<uint8_t> sixty(60);
  for (int i = 0; i < 60; ++i) sixty[i] = static_cast<uint8_t>(0xA0 + i);
  const Case cases[] = {
      {"chunk with data", 0x1234, 9, 8, 0, 0, Hex("414243"), "00341209080000414243"},
      {"debug switch", 1023, 1, 0, 2, 0, {1}, "00ff03010002000100"},
      {"no data", 7, 4, 0, 3, 1, {}, "0007000400030100"},
      {"58 of 60 bytes", 1, 0, 0, 3, 2, sixty, "00010000000302a0a1a2a3"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spy->reports.clear();
    EXPECT_EQ(link->HidSend(c.index, c.size, c.offset, c.channel, c.command, c.data.data(),
                            static_cast<int>(c.data.size())),
              0);
    ASSERT_EQ(spy->reports.size(), 1u);
    const std::vector<uint8_t>& r = spy->reports[0];
    ASSERT_EQ(r.size(), kHidOutputReportSize);
    std::vector<uint8_t> expected = Hex(c.head);
    // Builds the expected report from the case: head bytes first, then the rest of the data up to
    // 58 bytes, then zeros to the full report size.
    const size_t used = 7 + std::min<size_t>(c.data.size(), 58);
    for (size_t i = expected.size(); i < used; ++i) expected.push_back(c.data[i - 7]);
    expected.resize(kHidOutputReportSize, 0);
    EXPECT_EQ(r, expected);
    // Sending sets HidWait to the channel whose answer it now waits for.
    EXPECT_EQ(link->HidWait, c.channel);
  }
}

// Without the device, attach fails and a send returns kNoDevice. Attaching twice once it is
// present succeeds both times, and reads then work.
TEST_F(HidFixture, AttachFindsTheTrackerOnceAndReportsAWriteWithoutIt) {
  Start();
  sim->present = false;
  EXPECT_FALSE(link->HidAttach());
  EXPECT_EQ(link->HidSend(1, 4, 0, 0, 3), sim::HidSimBackend::kNoDevice);
  sim->present = true;
  ASSERT_TRUE(link->HidAttach());
  ASSERT_TRUE(link->HidAttach());
  TDataList list;
  EXPECT_TRUE(link->HidReadStatus(list));
  EXPECT_EQ(list, tracker->Status());
}

// With request 1 unanswered, the wait ends between kLocalTimeout and 2 ms past it on the fake
// clock.
TEST_F(HidFixture, AMissingAnswerEndsTheWaitAtTheTimeOut) {
  HidSimOptions o;
  o.silentAt = {1};
  Start(o);
  const Duration start = clock.Now();
  HidAnswer a;
  ASSERT_EQ(link->HidSend(1, 4, 0, 0, 3), 0);
  EXPECT_FALSE(link->HidWaitAnswer(a));
  EXPECT_GE(clock.Now() - start, kLocalTimeout);
  EXPECT_LT(clock.Now() - start, kLocalTimeout + 2ms);
}

// An answer is 14 bytes; a 13-byte report and one whose byte 4 names another channel are ignored.
// Only the matching report sets HidWait to -1 and leaves an answer whose index, size, status and 8
// data bytes are read from it.
TEST_F(HidFixture, ReportsOfAnotherLengthOrChannelLeaveTheWaitAlone) {
  Start();
  link->HidWait = 3;
  const std::vector<uint8_t> answer = Hex("0100040003010102030405060708");
  link->HidReportReceived(answer.data(), answer.size() - 1);  // 13 bytes
  EXPECT_EQ(link->HidWait, 3);
  std::vector<uint8_t> otherChannel = answer;
  otherChannel[4] = 1;
  link->HidReportReceived(otherChannel.data(), otherChannel.size());
  EXPECT_EQ(link->HidWait, 3);
  link->HidReportReceived(answer.data(), answer.size());
  EXPECT_EQ(link->HidWait, -1);
  HidAnswer a;
  ASSERT_TRUE(link->HidWaitAnswer(a));
  EXPECT_EQ(a.index, 1);
  EXPECT_EQ(a.size, 4);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.data, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---- reads --------------------------------------------------------------------------------

TEST_F(HidFixture, AValueIsReadInChunksOfEightBytes) {
  // Each value is read as one header request for its position, one chunk per 8 bytes at offsets 0,
  // 8, 16, and a header for the next position, which ends the table. A 0-byte value still costs
  // one chunk, and 17 bytes take three.
  struct Case {
    uint16_t len;
    std::vector<int> offsets;
  };
  const Case cases[] = {{0, {0}}, {1, {0}}, {8, {0}}, {9, {0, 8}}, {17, {0, 8, 16}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    HidSimOptions o;
    o.config = TDataList{Rec(7, c.len, 0x30)};
    Start(o);
    TDataList list;
    ASSERT_TRUE(link->HidReadConfiguration(list));
    std::vector<Req> expected = {{0, 3, 1, 4, 0}};
    for (int off : c.offsets) expected.push_back({0, 1, 7, c.len, off});
    expected.push_back({0, 3, 2, 4, 0});
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(list, *o.config);
  }
}

// 255 bytes take 32 chunks, the last at offset 248. A header announcing 256 bytes gets no chunk
// request, the read fails, and the value before it stays in the list.
TEST_F(HidFixture, AValueOf255BytesTakes32ChunksAndLongerOnesAreNotRead) {
  HidSimOptions o;
  o.config = TDataList{Rec(7, 255, 1), Rec(900, 256)};
  Start(o);
  TDataList list;
  EXPECT_FALSE(link->HidReadConfiguration(list));
  EXPECT_EQ(list, TDataList{Rec(7, 255, 1)});
  const std::vector<Req> r = Requests();
  ASSERT_EQ(r.size(), 1u + 32 + 1);
  EXPECT_EQ(r[32], (Req{0, 1, 7, 255, 248}));
  EXPECT_EQ(r.back(), (Req{0, 3, 2, 4, 0}));  // the 256-byte header, and nothing asked after it
}

// The list is cleared before reading, so the Rec(1, 1) already there is gone; one header request
// ending the table is a successful empty read.
TEST_F(HidFixture, AnEmptyTableIsAnEmptySuccessfulRead) {
  HidSimOptions o;
  o.config.emplace();
  Start(o);
  TDataList list = {Rec(1, 1)};
  EXPECT_TRUE(link->HidReadConfiguration(list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(Requests(), (std::vector<Req>{{0, 3, 1, 4, 0}}));
}

// Live data stops after hid::kTablePositions positions, although the tracker holds more.
TEST_F(HidFixture, StatusAndLiveDataAreTheTrackersTables) {
  Start();
  TDataList status, live;
  EXPECT_TRUE(link->HidReadStatus(status));
  EXPECT_TRUE(link->HidReadLiveData(live));
  EXPECT_EQ(status, tracker->Status());
  // Positions 1 to 256 are asked for; the simulated tracker holds more live data.
  const TDataList& held = tracker->LiveData();
  EXPECT_EQ(live, TDataList(held.begin(), held.begin() + hid::kTablePositions));
  EXPECT_EQ(Requests().front(), (Req{3, 1, 1, 4, 0}));
}

// ---- faults -------------------------------------------------------------------------------

// Three parameters of 2, 16 and 4 bytes: requests 1 header, 2 chunk, 3 header, 4 and 5
// chunks, 6 header, 7 chunk, 8 the header that ends the table.
TDataList ThreeParameters() {
  return {Rec(10, 2, 1), Rec(11, 16, 2), Rec(12, 4, 3)};
}

// Starts from the three-parameter table and lets each case change only its fault.
HidSimOptions Fault(std::function<void(HidSimOptions&)> set) {
  HidSimOptions o;
  o.config = ThreeParameters();
  set(o);
  return o;
}

// kept is how many of the three parameters are in the list afterwards. Silence at request 4 (the
// first chunk of the second parameter) keeps 1, while a status on header 3 ends the table with
// success and keeps 1. A wrong header index at request 6 keeps 2, and a wrong size in the first
// chunk (request 2) keeps none.
TEST_F(HidFixture, ReadsFailOnEveryFaultAndKeepWhatWasRead) {
  struct Case {
    const char* name;
    HidSimOptions opts;
    bool ok;
    size_t kept;
  };
  const Case cases[] = {
      {"no answer to a chunk", Fault([](auto& o) { o.silentAt = {4}; }), false, 1},
      {"chunk status", Fault([](auto& o) { o.statusAt[5] = 1; }), false, 1},
      {"header status ends the table", Fault([](auto& o) { o.statusAt[3] = 1; }), true, 1},
      {"header index", Fault([](auto& o) { o.wrongAt[6] = HidField::Index; }), false, 2},
      {"chunk size", Fault([](auto& o) { o.wrongAt[2] = HidField::Size; }), false, 0},
      {"chunk offset", Fault([](auto& o) { o.wrongAt[5] = HidField::Offset; }), false, 1},
      {"header size", Fault([](auto& o) { o.wrongAt[1] = HidField::Size; }), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.opts);
    TDataList list;
    EXPECT_EQ(link->HidReadConfiguration(list), c.ok);
    const TDataList all = ThreeParameters();
    EXPECT_EQ(list, TDataList(all.begin(), all.begin() + static_cast<long>(c.kept)));
  }
}

// On the status table a chunk answer with status 0 fails the read with an empty list, while live
// data still reads afterwards.
TEST_F(HidFixture, TableStatusOneIsSuccessOnLiveDataAndStatus) {
  HidSimOptions o;
  o.statusAt[2] = 0;  // the first chunk of the first status record
  Start(o);
  TDataList list;
  EXPECT_FALSE(link->HidReadStatus(list));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(link->HidReadLiveData(list));
}

// ---- writes -------------------------------------------------------------------------------

TEST_F(HidFixture, WriteSendsDeletionsThenRecordsInChunks) {
  // A deletion of a 9-byte value goes as two chunks at offsets 0 and 8, like a record write. The
  // records follow in order, and a 0-byte record still takes one request.
  HidSimOptions o;
  o.config = TDataList{Rec(20, 9, 5), Rec(21, 1)};
  Start(o);
  const TDataList records = {Rec(22, 9, 0x40), Rec(23, 0)};
  ASSERT_TRUE(link->HidWriteConfiguration({{20, 9}}, records));
  EXPECT_EQ(Requests(), (std::vector<Req>{{0, 2, 20, 9, 0},
                                          {0, 2, 20, 9, 8},
                                          {0, 0, 22, 9, 0},
                                          {0, 0, 22, 9, 8},
                                          {0, 0, 23, 0, 0}}));
  // The chunks carry 8 bytes and the rest; a 0-byte value carries nothing.
  EXPECT_EQ(std::vector<uint8_t>(spy->reports[3].begin() + 7, spy->reports[3].begin() + 9),
            Hex("4800"));
  // The tracker holds the untouched record 21 and both new records, and record 20 is gone.
  EXPECT_EQ(tracker->Configuration(), (TDataList{Rec(21, 1), Rec(22, 9, 0x40), Rec(23, 0)}));
}

// requests counts how far the write got before stopping. A deletion status of 1 on either chunk
// stops the write after both deletion chunks and before any record. A wrong offset at request 4 or
// silence at 5 stops there with the first record already stored, and a status of 2 on request 3
// stops after it while the tracker still keeps that record.
TEST_F(HidFixture, WriteFailsOnEveryFaultAndKeepsWhatWasAcknowledged) {
  // Requests: 1 and 2 delete {11, 16}; 3 writes {10, 2}; 4 and 5 write {12, 9}.
  struct Case {
    const char* name;
    HidSimOptions opts;
    size_t requests;
    bool deleted;
    bool firstWritten;
  };
  const Case cases[] = {
      {"status before the last deletion chunk", Fault([](auto& o) { o.statusAt[1] = 1; }), 2, true,
       false},
      {"status of the last deletion chunk", Fault([](auto& o) { o.statusAt[2] = 1; }), 2, true,
       false},
      {"no answer to a record chunk", Fault([](auto& o) { o.silentAt = {5}; }), 5, true, true},
      {"record chunk offset", Fault([](auto& o) { o.wrongAt[4] = HidField::Offset; }), 4, true,
       true},
      {"record chunk status", Fault([](auto& o) { o.statusAt[3] = 2; }), 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.opts);
    EXPECT_FALSE(link->HidWriteConfiguration({{11, 16}}, {Rec(10, 2, 9), Rec(12, 9, 9)}));
    EXPECT_EQ(Requests().size(), c.requests);
    const TDataList& held = tracker->Configuration();
    auto holds = [&](const TData& r) {
      return std::find(held.begin(), held.end(), r) != held.end();
    };
    EXPECT_EQ(!holds(Rec(11, 16, 2)), c.deleted);
    EXPECT_EQ(holds(Rec(10, 2, 9)), c.firstWritten);
  }
}

// A length above 255 in either the records or the deletions makes the write fail before any report
// is sent.
TEST_F(HidFixture, LengthsAbove255AreNotWrittenAtAll) {
  Start();
  EXPECT_FALSE(link->HidWriteConfiguration({}, {Rec(30, 1), Rec(900, 256)}));
  EXPECT_FALSE(link->HidWriteConfiguration({{900, 300}}, {Rec(30, 1)}));
  EXPECT_TRUE(spy->reports.empty());
}

// ---- image, values, dump ------------------------------------------------------------------

std::vector<uint8_t> Image(int size) {
  // Fills byte i with i * 7 + 3, truncated to 8 bits, so the end sums cover varied data.
  std::vector<uint8_t> image(size);
  for (int i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

// 8193 bytes round up to 33 blocks of 256 (8448 bytes), each sent as 32 chunks of 8, so 1056 chunk
// requests and one end report with index 65535. Block indexes start at 1, and the offset runs 0 to
// 248 within a block. The end data holds the block count and then the two sums, each in
// little-endian order.
TEST_F(HidFixture, AnImageOf8193BytesGoesAs33BlocksAndTheEndReportCarriesTheSums) {
  Start();
  const std::vector<uint8_t> image = Image(8193);
  ASSERT_TRUE(link->HidUploadImage(8193, image));
  const std::vector<Req> r = Requests();
  ASSERT_EQ(r.size(), 33u * 32 + 1);
  EXPECT_EQ(r[0], (Req{3, 2, 1, 0, 0}));
  EXPECT_EQ(r[31], (Req{3, 2, 1, 0, 248}));
  EXPECT_EQ(r[32], (Req{3, 2, 2, 0, 0}));
  EXPECT_EQ(r.back(), (Req{3, 2, 65535, 6, 0}));
  // 33 blocks, s1 = 0xEE04 and s2 = 0xA380 over 8448 bytes (0xFF past the image).
  EXPECT_EQ(std::vector<uint8_t>(spy->reports.back().begin() + 7, spy->reports.back().begin() + 13),
            Hex("210004ee80a3"));
  EXPECT_EQ(tracker->Image(), sim::HidImageState::Good);
  EXPECT_EQ(tracker->ImageBlocks(), 33);
  // Progress for the second bar is back at 0 when the upload ends.
  EXPECT_EQ(link->Progress().StatusMax2nd, 0);
  EXPECT_EQ(shell.ProgressText(), "0");
}

// An image of 8192 bytes or fewer sends nothing. Request 40 is chunk 8 of block 2, and request
// 1057 is the end report, whose status 0 fails the upload. Every outcome resets the second
// progress maximum to 0.
TEST_F(HidFixture, UploadRefusesSmallImagesAndFailsOnFaults) {
  struct Case {
    const char* name;
    int size;
    HidSimOptions opts;
    size_t requests;
  };
  const Case cases[] = {
      {"8192 bytes", 8192, {}, 0},
      {"no answer in block 2", 8193, Fault([](auto& o) { o.silentAt = {40}; }), 40},
      {"wrong chunk offset", 8193, Fault([](auto& o) { o.wrongAt[3] = HidField::Offset; }), 3},
      {"end report refused", 8193, Fault([](auto& o) { o.statusAt[1057] = 0; }), 1057},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.opts);
    EXPECT_FALSE(link->HidUploadImage(c.size, Image(c.size)));
    EXPECT_EQ(Requests().size(), c.requests);
    EXPECT_EQ(link->Progress().StatusMax2nd, 0);
  }
}

// The report has index 2, size 4, channel 3, command 3 and the value in little-endian order.
// Status 0, a wrong index or no answer on the single request each make the call fail.
TEST_F(HidFixture, SetValueSendsTheValueAndNeedsStatusOne) {
  Start();
  ASSERT_TRUE(link->HidSetValue(0x04030201, 2));
  EXPECT_EQ(std::vector<uint8_t>(spy->reports[0].begin(), spy->reports[0].begin() + 11),
            Hex("0002000400030301020304"));
  EXPECT_EQ(tracker->Values(), (std::vector<sim::HidValue>{{2, 0x04030201}}));

  for (const HidSimOptions& o : {Fault([](auto& o) { o.statusAt[1] = 0; }),
                                 Fault([](auto& o) { o.wrongAt[1] = HidField::Index; }),
                                 Fault([](auto& o) { o.silentAt = {1}; })}) {
    Start(o);
    EXPECT_FALSE(link->HidSetValue(1, 1));
  }
}

TEST_F(HidFixture, DumpWritesOneLinePerTask) {
  Start();
  // One header request, then task records of 24 bytes, each logged as one line.
  ASSERT_TRUE(link->HidDump());
  EXPECT_EQ(
      shell.log,
      (QStringList{
          "IDLE = CurrentState:Ready, CurrentPriority:0, BasePriority:0, StackHighWaterMark:108",
          "Tmr Svc = CurrentState:Blocked, CurrentPriority:5, BasePriority:5, "
          "StackHighWaterMark:212",
          "GSM = CurrentState:Blocked, CurrentPriority:3, BasePriority:3, StackHighWaterMark:344",
          "GPS = CurrentState:Running, CurrentPriority:3, BasePriority:3, StackHighWaterMark:290",
          "CAN = CurrentState:Blocked, CurrentPriority:4, BasePriority:4, StackHighWaterMark:180",
          "Logger = CurrentState:Suspended, CurrentPriority:1, BasePriority:1, "
          "StackHighWaterMark:-1",
      }));
  EXPECT_EQ(Requests()[0], (Req{4, 1, 1, 4, 0}));
  EXPECT_EQ(Requests()[1], (Req{4, 0, 1, 24, 0}));

  // A failure at request 1 or at request 3 leaves the log empty, so lines are written only after
  // the whole dump has been read.
  for (const HidSimOptions& o :
       {Fault([](auto& o) { o.statusAt[1] = 0; }), Fault([](auto& o) { o.statusAt[3] = 0; })}) {
    Start(o);
    shell.log.clear();
    EXPECT_FALSE(link->HidDump());
    EXPECT_TRUE(shell.log.isEmpty());
  }
}

// A 24-byte record is an 8-byte zero-padded name followed by the state, current priority, base
// priority and stack mark. The state is printed as text, or "Unknown" for 9, current priority is
// printed unsigned and the stack mark signed. A record of any other length prints as a prefix
// built from the number and the length, then its bytes in upper-case hex.
TEST(HidDumpLineTest, TaskRecordsAndOtherRecords) {
  struct Case {
    int number;
    std::string record;
    QString line;
  };
  const Case cases[] = {
      {1, "4d61696e0000000001000000070000000600000000010000",
       "Main = CurrentState:Ready, CurrentPriority:7, BasePriority:6, StackHighWaterMark:256"},
      {2, "4c6f6e674e616d6509000000ffffffff00000000feffffff",
       "LongName = CurrentState:Unknown, CurrentPriority:4294967295, BasePriority:0, "
       "StackHighWaterMark:-2"},
      {12, "0102030aff", "00C005 = 0102030AFF"},
      {300, "", "12C000 = "},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> r = Hex(c.record);
    EXPECT_EQ(HidDumpLine(c.number, r), c.line);
  }
}

// ---- debug stream -------------------------------------------------------------------------

class HidDebugTest : public HidFixture {
 protected:
  // Fixes the time of day so every logged line begins with the same stamp.
  void SetUp() override {
    Start();
    link->timeOfDay = [] { return QTime(9, 5, 3, 7); };
  }
  // Passes each hex string to the link as one received report, in the given order.
  void Feed(const std::vector<std::string>& reports) {
    for (const std::string& h : reports) {
      const std::vector<uint8_t> r = Hex(h);
      link->HidReportReceived(r.data(), r.size());
    }
  }
};

// A 20-byte message "ABCDEFGHIJKLMNOPQRST" on stream 7: chunks at 0, 8 and 16.
const std::string kText0 = "0700140002004142434445464748";
// Byte 2 is the message size (0x14 = 20), byte 3 the offset of the chunk, byte 5 the format (0
// text, 1 hex), and the 8 data bytes follow.
const std::string kText8 = "070014080200494a4b4c4d4e4f50";
const std::string kText16 = "0700141002005152535400000000";

TEST_F(HidDebugTest, MessagesBecomeTimeStampedLines) {
  struct Case {
    const char* name;
    std::vector<std::string> reports;
    QStringList lines;
  };
  // A chunk that arrives without its predecessors is dropped and a gap shows as " ... ". Stream 1
  // is labelled ISR and stream 2 TMR, and bits of the stream above its low 10 are ignored. Reports
  // of 13 or 16 bytes are not debug reports, and an unknown format logs an empty text. Format 1
  // prints each 8-byte chunk in upper-case hex, space-separated. A new offset 0 drops an
  // unfinished message on the same stream without logging it, and other streams are kept apart.
  const Case cases[] = {
      {"20 bytes", {kText0, kText8, kText16}, {"09:05:03.007 7: ABCDEFGHIJKLMNOPQRST"}},
      {"middle chunk lost", {kText0, kText16}, {"09:05:03.007 7: ABCDEFGH ... QRST"}},
      {"out of order", {kText8, kText0, kText16}, {"09:05:03.007 7: ABCDEFGH ... QRST"}},
      {"16 bytes: not a report", {"01000200020061620000000000000000"}, {}},
      {"13 bytes: not a report", {"01000200020061620000000000"}, {}},
      {"ISR", {"0100020002006162000000000000"}, {"09:05:03.007 ISR: ab"}},
      {"TMR", {"0200020002006162000000000000"}, {"09:05:03.007 TMR: ab"}},
      {"stream bits above 10", {"01fc020002006162000000000000"}, {"09:05:03.007 ISR: ab"}},
      {"hex",
       {"07000c000201123456789abcdef0", "07000c08020101020304ffffffff"},
       {"09:05:03.007 7: 123456789ABCDEF0 01020304"}},
      {"hex, chunk lost",
       {"0700140002010001020304050607", "0700141002011011121300000000"},
       {"09:05:03.007 7: 0001020304050607 ... 10111213"}},
      {"unknown format", {"0700020002056162000000000000"}, {"09:05:03.007 7: "}},
      {"remainder of a message whose last chunk was lost",
       {kText0, kText8, "0700020002006f6b000000000000"},
       {"09:05:03.007 7: ok"}},
      {"streams apart",
       {kText0, "0800020002006f6b000000000000", kText8, kText16},
       {"09:05:03.007 8: ok", "09:05:03.007 7: ABCDEFGHIJKLMNOPQRST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DebugLength holds each stream's progress and would carry over from the previous case without
    // this reset.
    link->DebugLength.fill(0);
    shell.log.clear();
    Feed(c.reports);
    EXPECT_EQ(shell.log, c.lines);
  }
}

// A size byte of 0 stands for 256 bytes, so 32 chunks of "12345678" become one line.
TEST_F(HidDebugTest, AMessageOf256BytesHasSizeByteZero) {
  std::vector<std::string> reports;
  QString text;
  for (int o = 0; o < 256; o += 8) {
    QByteArray r = QByteArray::fromHex("0900000002003132333435363738");
    r[3] = static_cast<char>(o);
    reports.push_back(r.toHex().toStdString());
    text += "12345678";
  }
  Feed(reports);
  EXPECT_EQ(shell.log, QStringList{"09:05:03.007 9: " + text});
}

// Switching off keeps the 8 bytes collected on stream 7, and switching on clears them. Both send
// the switch report, whose data byte is 0 for off and 1 for on.
TEST_F(HidDebugTest, TheSwitchForgetsCollectedChunksOnlyWhenChecked) {
  Feed({kText0});
  link->EnableDebug(false);
  EXPECT_EQ(link->DebugLength[7], 8);
  link->EnableDebug(true);
  EXPECT_EQ(link->DebugLength[7], 0);
  ASSERT_EQ(spy->reports.size(), 2u);
  EXPECT_EQ(std::vector<uint8_t>(spy->reports[0].begin(), spy->reports[0].begin() + 9),
            Hex("00ff03010002000000"));
  EXPECT_EQ(std::vector<uint8_t>(spy->reports[1].begin(), spy->reports[1].begin() + 9),
            Hex("00ff03010002000100"));
  EXPECT_TRUE(tracker->DebugEnabled());
}

// With one chunk lost per message, each chatter line shows a gap. After switching off, advancing
// the clock and delivering again adds no line.
TEST_F(HidDebugTest, TheTrackersChatterArrivesWhileSwitchedOn) {
  sim::HidSimOptions o;
  o.chatter = true;
  o.loseChunk = 1;
  Start(o);
  link->timeOfDay = [] { return QTime(9, 5, 3, 7); };
  link->EnableDebug(true);
  clock.Advance(sim::kHidChatterPeriod * 2);
  sim->Deliver();
  EXPECT_EQ(shell.log, (QStringList{"09:05:03.007 ISR: CAN1 rx  ... s lost",
                                    "09:05:03.007 TMR: GPS fix  ... .9"}));
  link->EnableDebug(false);
  clock.Advance(sim::kHidChatterPeriod * 2);
  sim->Deliver();
  EXPECT_EQ(shell.log.size(), 2);
}

}  // namespace
}  // namespace ravok::test
