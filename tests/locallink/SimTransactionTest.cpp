// The transactions against the simulated tracker in-process, on a fake clock: the tracker
// core answers each request at the time it is due (delays, pacing, split frames and faults
// included), and the clock jumps from one due byte to the next.
#include <gtest/gtest.h>

#include "locallink/LocalProtocol.h"
#include "tests/support/FakeShell.h"
#include "tools/trackersim/TrackerCore.h"

namespace ravok {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Stands in for the serial port: the protocol writes its requests through this object, and the
// tracker core's answers come back through the shell's message pump. Members are built in the
// order they are declared, so shell, clock and core already exist when proto takes references to
// them.
struct SimLink : FrameTransport {
  test::FakeShell shell;
  FakeClock clock;
  sim::TrackerCore core;
  LocalProtocol proto{shell, *this, clock};
  // Counts bytes in both directions: each request in Write, and each received frame's length in
  // the assembler callback. ReadTakesNoLongerThanTheWire turns this count into wire time.
  uint64_t wireBytes = 0;
  // Runs at the end of every turn, after that turn's output has reached the protocol. Tests use it
  // to act on the core's counters, for example to raise TerminateFlag once some number of answers
  // has gone out.
  std::function<void()> onTurn;

  explicit SimLink(sim::SimOptions opts = {}) : core(std::move(opts)) {
    // Each time the shell processes messages, one turn runs. The protocol's waits therefore move
    // the fake clock forward, and the clock stays still while nothing waits.
    shell.onProcessMessages = [this] {
      // One main-loop turn: up to 1 ms, or to the next byte the tracker has due.
      Duration next = clock.Now() + 1ms;
      // Example: at Now = 10 ms, a byte due at 10.3 ms gives a 0.3 ms step and one due at 12 ms
      // gives a 1 ms step. A byte already due (at or before Now) also gives a full 1 ms step, and
      // TakeOutput then releases it.
      if (auto due = core.NextOutputTime(); due && *due > clock.Now() && *due < next) next = *due;
      clock.Advance(next - clock.Now());
      // Only bytes due by the new time are taken. A paced or split answer can reach the assembler
      // over several turns, and the assembler puts the frame back together.
      const Bytes out = core.TakeOutput(clock.Now());
      assembler.Feed(out.data(), out.size());
      if (onTurn) onTurn();
    };
  }
  // Never reports failure. The core stamps the request with the current fake time, so its delay
  // and pacing start from the moment the request was written.
  bool Write(const uint8_t* data, size_t n) override {
    wireBytes += n;
    core.Receive(data, n, clock.Now());
    return true;
  }

 private:
  // Called once for each complete frame the assembler recovers from the tracker's bytes.
  FrameAssembler assembler{[this](const TBuffer& d, int len) {
    wireBytes += static_cast<uint64_t>(len);
    proto.FrameReceived(d, len);
  }};
};

// The Data array is fixed, so data must fit in it. Hdr.Len is the byte count, truncated to 16
// bits.
TData Record(uint16_t pid, Bytes data) {
  TData r;
  r.Hdr = {pid, static_cast<uint16_t>(data.size())};
  std::copy(data.begin(), data.end(), r.Data.begin());
  return r;
}

// The pids run from 201 to 210 and each record's first data byte is its 1-based index. For
// example, record 5 is pid 205 with data {5, 0x5A, 0xC3}, so a record that ends up in the wrong
// place can be recognised.
TDataList TenRecords() {
  TDataList l;
  for (int i = 1; i <= 10; ++i) l.push_back(Record(uint16_t(200 + i), {uint8_t(i), 0x5A, 0xC3}));
  return l;
}

// Only the configuration is set; every fault stays at its default.
sim::SimOptions WithConfig(TDataList config) {
  sim::SimOptions o;
  o.config = std::move(config);
  return o;
}

TEST(SimTransactionTest, ReadsTheWholeDefaultConfiguration) {
  SimLink link;
  TDataList list;
  ASSERT_TRUE(link.proto.ReadConfiguration(list));
  EXPECT_EQ(list, link.core.Configuration());
  EXPECT_GT(list.size(), 400u);
  // Example: 420 records take 421 requests (the count plus one per record), and 421 % 256 = 165.
  EXPECT_EQ(link.proto.DataSeqNo(), (list.size() + 1) % 256) << "one request per record and the count";
  EXPECT_TRUE(link.shell.messages.empty());
}

TEST(SimTransactionTest, ReadConfigurationFaults) {
  const TDataList records = TenRecords();
  struct Case {
    const char* name;
    std::function<void(sim::SimOptions&)> fault;
    bool ok;
    size_t listed;
    int zeroed;  // 1-based record that came back as an error answer, 0 for none
    QStringList messages;
  };
  // silentAt and badChecksumAt end the read at record 5 and keep the four records before it. An
  // error answer at 5 lets the read go on to all 10 records, and record 5 is kept only as an
  // emptied entry. silentAt = 0 is the count request. A 1 s delay still arrives in time, while a 2
  // s delay misses the time-out.
  const Case cases[] = {
      {"answers 1 s late", [](auto& o) { o.delay = 1000ms; }, true, 10, 0, {}},
      {"answers split in pieces, paced at 9600 baud",
       [](auto& o) { o.split = true, o.baud = 9600; }, true, 10, 0, {}},
      {"no answer at 5", [](auto& o) { o.silentAt = 5; }, false, 4, 0, {"Device not respond"}},
      {"bad checksum at 5", [](auto& o) { o.badChecksumAt = 5; }, false, 4, 0,
       {"Device not respond"}},
      {"error answer 102 at 5 of 10", [](auto& o) { o.errorAt[5] = 102; }, false, 10, 5,
       {"Parameter not exists"}},
      {"no answer to the count", [](auto& o) { o.silentAt = 0; }, false, 0, 0,
       {"Device not respond"}},
      {"answers after the time-out", [](auto& o) { o.delay = 2000ms; }, false, 0, 0,
       {"Device not respond"}},
  };
  for (const Case& c : cases) {
    sim::SimOptions o = WithConfig(records);
    // The fault has to be applied before SimLink is built, because the core takes its options when
    // it is constructed.
    c.fault(o);
    SimLink link(o);
    TDataList list;
    EXPECT_EQ(link.proto.ReadConfiguration(list), c.ok) << c.name;
    EXPECT_EQ(link.shell.Texts(), c.messages) << c.name;
    ASSERT_EQ(list.size(), c.listed) << c.name;
    // Exactly one unread record exists in the error-answer case, and none in any other case.
    ASSERT_EQ(link.proto.UnreadRecords().size(), c.zeroed ? 1u : 0u) << c.name;
    if (c.zeroed) {
      EXPECT_EQ(link.proto.UnreadRecords()[0].Hdr, records[c.zeroed - 1].Hdr) << c.name;
      EXPECT_EQ(link.proto.UnreadRecords()[0].error, 102) << c.name;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      TData want = records[i];
      // For zeroed = 5 this is i = 4. That record keeps its header, but its Data comes back
      // value-initialised.
      if (int(i) + 1 == c.zeroed) want.Data = {};
      EXPECT_EQ(list[i], want) << c.name << " record " << i + 1;
    }
  }
}

TEST(SimTransactionTest, ReadTakesNoLongerThanTheWire) {
  // With the tracker paced to 230400 baud, a read on the fake clock costs its wire time:
  // the wait ends at the answer's last byte and the next request leaves at once.
  sim::SimOptions o = WithConfig(TenRecords());
  o.baud = 230400;
  SimLink link(o);
  TDataList list;
  ASSERT_TRUE(link.proto.ReadConfiguration(list));
  // Each byte counts as 10 bits on the wire (start, 8 data, stop). For example, 1000 bytes take
  // 10000 / 230400 s, about 43.4 ms.
  const Duration wire = std::chrono::nanoseconds(link.wireBytes * 10 * 1'000'000'000 / 230400);
  // There are 11 exchanges: the count and ten records. The 50 µs allowance per exchange is more
  // than one byte time at this baud rate (about 43.4 µs).
  EXPECT_GE(link.clock.Now(), wire - 11 * 50us);  // the last byte of each answer is not waited for
  EXPECT_LE(link.clock.Now(), wire + 11 * 1ms);   // at most one main-loop turn per exchange
}

TEST(SimTransactionTest, LateAcknowledgementIsTakenByTheNextWrite) {
  sim::SimOptions o;
  o.delay = 1800ms;  // past the 1.728 s time-out
  SimLink link(o);
  // The acknowledgement does not come within the time-out, so the first write returns 255.
  EXPECT_EQ(link.proto.WriteConfigRecord(Record(300, {1})), 255);
  // The first write's acknowledgement arrives at 1800 ms, while the second write is waiting, and
  // is accepted as the second write's answer.
  EXPECT_EQ(link.proto.WriteConfigRecord(Record(301, {2})), 0) << "took the first write's ack";
  // The second write ends soon after that late answer, well before a time-out of its own would
  // have run out.
  EXPECT_LT(link.clock.Now(), 1800ms + 10ms);
}

TEST(SimTransactionTest, WriteConfigurationDeletesThenWrites) {
  SimLink link(WithConfig(TenRecords()));
  const TDataList records = {Record(201, {9, 9, 9}), Record(400, {1, 2})};
  ASSERT_TRUE(link.proto.WriteConfiguration({{202, 3}, {203, 3}}, records));
  TDataList want = TenRecords();
  // This removes index 1 and index 2, which are pids 202 and 203, the two deleted headers.
  want.erase(want.begin() + 1, want.begin() + 3);
  // The replaced record keeps its place, and the new pid 400 goes at the end.
  want[0] = records[0];
  want.push_back(records[1]);
  EXPECT_EQ(link.core.Configuration(), want);
  // Four writes: one for each deletion and one for each record.
  EXPECT_EQ(link.core.Counters().writes, 4);
  EXPECT_TRUE(link.shell.messages.empty());
}

TEST(SimTransactionTest, WriteConfigurationStopsAtARefusedRecord) {
  sim::SimOptions o = WithConfig(TenRecords());
  // Writes are numbered from 1, so the two deletions are writes 1 and 2.
  o.writeFaults.errorAt[3] = 103;  // the first record after two deletions
  SimLink link(o);
  EXPECT_FALSE(link.proto.WriteConfiguration({{202, 3}, {203, 3}},
                                             {Record(400, {1}), Record(401, {2})}));
  EXPECT_EQ(link.shell.Texts(), QStringList{"Authorization error"});
  // The refused write is counted, and the second record is never sent after it.
  EXPECT_EQ(link.core.Counters().writes, 3);
  EXPECT_EQ(link.core.Configuration().size(), 8u) << "the deletions stay done";
}

TEST(SimTransactionTest, UploadImage) {
  Bytes image(512, 0xFF);
  for (int i = 0; i < 257; ++i) image[i] = uint8_t(i * 3 + 1);
  struct Case {
    const char* name;
    int simType, linkType;
    std::function<void(sim::SimOptions&)> fault;
    bool ok;
    sim::ImageState state;
    QStringList messages;
  };
  const Case cases[] = {
      {"Ravok-12 sums", 12, 12, {}, true, sim::ImageState::Good, {}},
      {"Ravok-8 sums", 8, 8, {}, true, sim::ImageState::Good, {}},
      {"Ravok-12 tracker, Ravok-8 selected", 12, 8, {}, false, sim::ImageState::Receiving,
       {"Unknown message"}},
      {"block 1 unanswered", 0, 8, [](auto& o) { o.imageFaults.silentAt = 1; }, false,
       sim::ImageState::Receiving, {"Device not respond"}},
      {"end frame refused", 0, 8, [](auto& o) { o.imageFaults.errorAt[2] = 3; }, false,
       sim::ImageState::Receiving, {"Received error answer!"}},
  };
  for (const Case& c : cases) {
    sim::SimOptions o;
    o.deviceType = c.simType;
    // Only the fault cases set a fault; an empty std::function must not be called.
    if (c.fault) c.fault(o);
    SimLink link(o);
    // The link's device type is set on its own here, so it can differ from the type the simulator
    // was built with.
    link.proto.SetDeviceType(c.linkType);
    EXPECT_EQ(link.proto.UploadImage(257, image, 0), c.ok) << c.name;
    EXPECT_EQ(link.core.Image(), c.state) << c.name;
    EXPECT_EQ(link.shell.Texts(), c.messages) << c.name;
    // The received bytes are compared only when the upload succeeds.
    if (c.ok) EXPECT_EQ(link.core.ImageBytes(), image) << c.name;
  }
}

TEST(SimTransactionTest, UploadImageWithAListNumberAndTerminate) {
  SimLink link;
  const Bytes keys(3000, 0x31);
  ASSERT_TRUE(link.proto.UploadImage(int(keys.size()), keys, 7));
  EXPECT_EQ(link.core.Image(), sim::ImageState::Good);
  // The list number passed to UploadImage comes back as the image value.
  EXPECT_EQ(link.core.ImageValue(), 7u);
  EXPECT_EQ(link.core.ImageBlocks(), 12);

  SimLink stopped;
  stopped.onTurn = [&] {
    // Terminate is raised once the core has sent its third answer, so the upload stops with three
    // blocks received and the image left in the Receiving state.
    if (stopped.core.Counters().answers == 3) stopped.shell.TerminateFlag = true;
  };
  EXPECT_FALSE(stopped.proto.UploadImage(int(keys.size()), keys, 7));
  EXPECT_EQ(stopped.shell.Texts(), QStringList{"Terminated!"});
  EXPECT_EQ(stopped.core.ImageBlocks(), 3);
  EXPECT_EQ(stopped.core.Image(), sim::ImageState::Receiving);
}

// The console's Ctrl-C stops reads and writes at their next record; the window's Terminate
// leaves them running, as it always did.
TEST(SimTransactionTest, ATerminateThatStopsBetweenRecordsEndsReadsAndWrites) {
  const TDataList records = TenRecords();
  // The same scenario runs once with stops-between-records set and once with it cleared.
  for (const bool stops : {true, false}) {
    SCOPED_TRACE(stops ? "console" : "window");
    SimLink link(WithConfig(records));
    link.shell.SetStopsBetweenRecords(stops);
    link.onTurn = [&] {
      // The fourth answer means the count plus three records, which is why the stopping mode keeps
      // exactly 3 records.
      if (link.core.Counters().answers == 4) link.shell.TerminateFlag = true;
    };
    TDataList list;
    EXPECT_EQ(link.proto.ReadConfiguration(list), !stops);
    EXPECT_EQ(list.size(), stops ? 3u : 10u);
    EXPECT_EQ(link.shell.Texts(), stops ? QStringList{"Terminated!"} : QStringList{});

    // TerminateFlag is still raised from the read. The stopping mode therefore ends the write
    // before its first record and makes 0 writes, while the other mode writes all 10 records.
    link.shell.messages.clear();
    const int writesBefore = link.core.Counters().writes;
    EXPECT_EQ(link.proto.WriteConfiguration({}, records), !stops);
    EXPECT_EQ(link.core.Counters().writes - writesBefore, stops ? 0 : 10);
    EXPECT_EQ(link.shell.Texts(), stops ? QStringList{"Terminated!"} : QStringList{});
  }
}

TEST(SimTransactionTest, ChatterDoesNotDisturbARead) {
  sim::SimOptions o;
  o.chatter = true;
  o.baud = 9600;  // the read takes long enough for a few diagnostic lines
  SimLink link(o);
  TDataList list;
  ASSERT_TRUE(link.proto.ReadConfiguration(list));
  EXPECT_EQ(list, link.core.Configuration());
  // Every diagnostic line from the tracker goes to the shell's log and none is taken as part of a
  // frame, so the log count matches the core's chatter count.
  EXPECT_EQ(link.shell.log.size(), link.core.Counters().chatterLines);
  EXPECT_GT(link.shell.log.size(), 0);
}

}  // namespace
}  // namespace ravok
