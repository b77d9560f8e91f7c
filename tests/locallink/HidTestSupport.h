// The USB link against the simulated tracker's HID side in-process on a fake clock, with
// every report the link writes recorded as its decoded request fields.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "locallink/HidLink.h"
#include "tests/support/FakeShell.h"
#include "tools/trackersim/HidSimBackend.h"

namespace ravok {
// Readable failure output: a record as Pid/Len and its data in hexadecimal.
inline void PrintTo(const TData& r, std::ostream* os) {
  *os << r.Hdr.Pid << "/" << r.Hdr.Len << ":"
      << QByteArray(reinterpret_cast<const char*>(r.Data.data()), std::min<int>(r.Hdr.Len, 256))
             .toHex()
             .toStdString();
}
}  // namespace ravok

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace ravok::test {

using namespace std::chrono_literals;

inline std::vector<uint8_t> Hex(const std::string& text) {
  const QByteArray b = QByteArray::fromHex(QByteArray::fromStdString(text));
  return {b.begin(), b.end()};
}

// The fields of one output report.
struct Req {
  int channel, command, index, size, offset;
  friend bool operator==(const Req&, const Req&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Req& r) {
    return os << "{ch " << r.channel << " cmd " << r.command << " index " << r.index << " size "
              << r.size << " offset " << r.offset << "}";
  }
};

// Passes everything on to the simulated tracker and keeps the reports written.
class SpyBackend final : public HidBackend {
 public:
  explicit SpyBackend(HidBackend& inner) : inner_(inner) {}
  bool Open(uint16_t v, uint16_t p) override { return inner_.Open(v, p); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  int Write(const uint8_t* report, size_t len) override {
    reports.emplace_back(report, report + len);
    return inner_.Write(report, len);
  }
  void SetReportHandler(ReportHandler h) override { inner_.SetReportHandler(std::move(h)); }

  std::vector<std::vector<uint8_t>> reports;

 private:
  HidBackend& inner_;
};

class HidFixture : public ::testing::Test {
 protected:
  void Start(sim::HidSimOptions opts = {}) {
    link.reset();  // the link lets go of its backend first
    spy.reset();
    sim.reset();
    tracker = std::make_unique<sim::HidTracker>(std::move(opts));
    sim = std::make_unique<sim::HidSimBackend>(*tracker, clock);
    spy = std::make_unique<SpyBackend>(*sim);
    link = std::make_unique<HidLink>(shell, *spy, clock);
    shell.onProcessMessages = [this] {
      clock.Advance(1ms);
      sim->Deliver();
    };
    ASSERT_TRUE(link->HidAttach());
  }

  std::vector<Req> Requests() const {
    std::vector<Req> out;
    for (const auto& r : spy->reports) out.push_back({r[5], r[6], r[1] | (r[2] << 8), r[3], r[4]});
    return out;
  }

  FakeShell shell;
  FakeClock clock;
  std::unique_ptr<sim::HidTracker> tracker;
  std::unique_ptr<sim::HidSimBackend> sim;
  std::unique_ptr<SpyBackend> spy;
  std::unique_ptr<HidLink> link;
};

inline TData Rec(uint16_t pid, uint16_t len, uint8_t first = 0) {
  TData r;
  r.Hdr = {pid, len};
  for (int i = 0; i < len && i < kRecordDataSize; ++i) r.Data[i] = static_cast<uint8_t>(first + i);
  return r;
}

}  // namespace ravok::test
