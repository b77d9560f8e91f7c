// The simulated tracker's USB side at report level: the debug stream it sends unasked, with
// its chunk faults, and requests it cannot answer.
#include <gtest/gtest.h>

#include <QByteArray>
#include <string>
#include <vector>

#include "tools/trackersim/HidTracker.h"

namespace ravok::sim {
namespace {

// Takes the reports due at time zero and gives each one as lowercase hex.
std::vector<std::string> HexReports(HidTracker& t) {
  std::vector<std::string> out;
  for (const HidReport& r : t.TakeReports(Duration{}))
    out.push_back(
        QByteArray(reinterpret_cast<const char*>(r.data()), r.size()).toHex().toStdString());
  return out;
}

TEST(HidTrackerTest, DebugMessagesGoOutInChunksWithTheirFaults) {
  struct Case {
    const char* name;
    std::string message;
    // Index of the chunk the simulator drops; empty drops none.
    std::optional<int> lose;
    bool swap;
    std::vector<std::string> reports;
  };
  // Eight bytes fit one report and nine need two, so a message is cut into chunks of up to eight
  // bytes. The 17-byte message makes three chunks; losing chunk 1 leaves two reports.
  const Case cases[] = {
      {"one byte", "A", {}, false, {"0700010002004100000000000000"}},
      {"eight bytes", "ABCDEFGH", {}, false, {"0700080002004142434445464748"}},
      {"nine bytes",
       "ABCDEFGHI",
       {},
       false,
       {"0700090002004142434445464748", "0700090802004900000000000000"}},
      {"chunk 1 lost",
       "ABCDEFGHIJKLMNOPQ",
       1,
       false,
       {"0700110002004142434445464748", "0700111002005100000000000000"}},
      {"chunks 0 and 1 swapped",
       "ABCDEFGHI",
       {},
       true,
       {"0700090802004900000000000000", "0700090002004142434445464748"}},
  };
  // A new tracker for each case, so no reports carry over from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HidSimOptions o;
    o.loseChunk = c.lose;
    o.swapChunks = c.swap;
    HidTracker t(o);
    t.SendDebugMessage(7, 0, {c.message.begin(), c.message.end()}, Duration{});
    EXPECT_EQ(HexReports(t), c.reports);
  }
}

TEST(HidTrackerTest, AMessageOf256BytesCarriesSizeZero) {
  HidTracker t;
  t.SendDebugMessage(1, 1, std::vector<uint8_t>(256, 0xAB), Duration{});
  const std::vector<std::string> r = HexReports(t);
  // 256 bytes in chunks of eight make 32 reports.
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(r.back(), "010000f80201abababababababab");
}

TEST(HidTrackerTest, ShortReportsAndTheDebugSwitchAreNotAnswered) {
  HidSimOptions o;
  o.chatter = true;
  HidTracker t(o);
  // A report of six bytes.
  const std::vector<uint8_t> shortReport = {0, 1, 0, 4, 0, 0};
  t.Receive(shortReport.data(), shortReport.size(), Duration{});
  // A full 65-byte report; the test expects it to turn debug output on.
  std::vector<uint8_t> on(65, 0);
  on[1] = 0xFF, on[2] = 0x03, on[3] = 1, on[5] = 2, on[7] = 1;
  t.Receive(on.data(), on.size(), Duration{});
  EXPECT_TRUE(t.DebugEnabled());
  // Neither report gets an answer, yet both are counted as requests.
  EXPECT_TRUE(HexReports(t).empty());
  EXPECT_EQ(t.Requests(), 2);
  // With chatter on, the next unasked report is due one kHidChatterPeriod from time zero.
  EXPECT_EQ(t.NextReportTime(), std::optional<Duration>(kHidChatterPeriod));
}

}  // namespace
}  // namespace ravok::sim
