// The messages of the simulated tracker's socket: one length byte, then the report.
#include <gtest/gtest.h>

#include <QByteArray>
#include <string>
#include <vector>

#include "locallink/HidSocketBackend.h"

namespace ravok {
namespace {

TEST(HidSocketFramingTest, MessagesAreCutOutOfAnySplit) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;    // hex of each read
    std::vector<std::string> reports;  // hex of each report handed on
    std::string left;                  // hex of what waits for the next read
  };
  const Case cases[] = {
      {"two in one read", {"02aabb01cc"}, {"aabb", "cc"}, ""},
      {"split inside the report", {"03aa", "bbcc"}, {"aabbcc"}, ""},
      {"split after the length byte", {"02", "aabb"}, {"aabb"}, ""},
      {"empty report", {"0002aabb"}, {"", "aabb"}, ""},
      {"incomplete at the end", {"01aa05bbcc"}, {"aa"}, "05bbcc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray pending;
    std::vector<std::string> got;
    for (const std::string& r : c.reads) {
      pending.append(QByteArray::fromHex(QByteArray::fromStdString(r)));
      TakeHidMessages(pending, [&](const uint8_t* d, size_t n) {
        got.push_back(QByteArray(reinterpret_cast<const char*>(d), static_cast<qsizetype>(n))
                          .toHex()
                          .toStdString());
      });
    }
    EXPECT_EQ(got, c.reports);
    EXPECT_EQ(pending.toHex().toStdString(), c.left);
  }
}

TEST(HidSocketFramingTest, AMessageCarriesAtMost255Bytes) {
  const std::vector<uint8_t> report(300, 0x11);
  const QByteArray m = HidMessage(report.data(), report.size());
  ASSERT_EQ(m.size(), 256);
  EXPECT_EQ(static_cast<uint8_t>(m[0]), 255);
  EXPECT_EQ(HidMessage(report.data(), 14).toHex(), "0e" + QByteArray(14, 0x11).toHex());
}

}  // namespace
}  // namespace ravok
