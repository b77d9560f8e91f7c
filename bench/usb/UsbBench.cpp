// The USB link over the simulated tracker's USB side (ravok-tracker-sim --usb on a Unix
// socket): a whole-configuration read and a 512 KB firmware upload, as request/answer
// exchanges per second, and `ratio`: the exchanges made over the count the link needs by
// its shape (n + 1 header exchanges, at most 335, and one per 8 bytes of each value for a
// configuration of n parameters; 32 per 256-byte block and the end report for an image). The last
// two benchmarks measure the cost of handling one input report (an answer, a debug chunk).
//
//   bench_usb [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <algorithm>
#include <memory>

#include "core/EventPump.h"
#include "locallink/HidLink.h"
#include "locallink/HidSocketBackend.h"

namespace ravok {
namespace {

constexpr int kFirmwareBytes = 512 * 1024;

class BenchShell final : public Shell {
 public:
  MsgResult CenteredMessage(const QString&, MsgKind, MsgButtons) override { return MsgResult::Ok; }
  void ProcessMessages() override { pump_.Run(); }
  void AddLogLine(const QString&) override { ++lines; }
  void ShowDeleteCount(int) override {}
  long lines = 0;

 protected:
  void DisplayStatusText(const QString&) override {}
  void DisplayProgressText(const QString&) override {}
  void ShowBusyWindow() override {}
  void HideBusyWindow() override {}

 private:
  EventPump pump_;
};

// Counts the requests written.
class CountingBackend final : public HidBackend {
 public:
  explicit CountingBackend(HidBackend& inner) : inner_(inner) {}
  bool Open(uint16_t v, uint16_t p) override { return inner_.Open(v, p); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  int Write(const uint8_t* r, size_t n) override {
    ++writes;
    return inner_.Write(r, n);
  }
  void SetReportHandler(ReportHandler h) override { inner_.SetReportHandler(std::move(h)); }
  long writes = 0;

 private:
  HidBackend& inner_;
};

// The simulator program and an attached link, kept for all runs.
struct Link {
  QString socket = QDir::temp().filePath(QStringLiteral("ravok-bench-usb-%1").arg(getpid()));
  QProcess sim;
  BenchShell shell;
  HidSocketBackend socketBackend{socket};
  CountingBackend backend{socketBackend};
  HidLink hid{shell, backend};
  bool ok = false;

  Link() {
    sim.start(QStringLiteral(TRACKER_SIM_PATH), {QStringLiteral("--usb"), socket});
    if (!sim.waitForStarted(5000)) return;
    while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {
    }
    ok = hid.HidAttach();
  }
  ~Link() {
    backend.Close();
    sim.terminate();
    sim.waitForFinished(5000);
  }
};

Link& TheLink() {
  static Link link;
  return link;
}

void ConfigRead(benchmark::State& state) {
  Link& l = TheLink();
  if (!l.ok) return state.SkipWithError("simulator not started");
  long exchanges = 0, needed = 0;
  for (auto _ : state) {
    TDataList list;
    const long before = l.backend.writes;
    if (!l.hid.HidReadConfiguration(list)) return state.SkipWithError("read failed");
    exchanges += l.backend.writes - before;
    // Header queries stop after the last position the link asks for.
    needed += std::min<long>(static_cast<long>(list.size()) + 1, hid::kConfigPositions);
    for (const TData& r : list) needed += HidChunkCount(r.Hdr.Len);
  }
  state.counters["exchanges_per_s"] =
      benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kIsRate);
  state.counters["ratio"] = static_cast<double>(exchanges) / static_cast<double>(needed);
}
BENCHMARK(ConfigRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void Upload512K(benchmark::State& state) {
  Link& l = TheLink();
  if (!l.ok) return state.SkipWithError("simulator not started");
  std::vector<uint8_t> image(kFirmwareBytes);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31);
  const long blocks = (kFirmwareBytes - 1) / hid::kBlockSize + 1;
  long exchanges = 0, needed = 0;
  for (auto _ : state) {
    const long before = l.backend.writes;
    if (!l.hid.HidUploadImage(kFirmwareBytes, image)) return state.SkipWithError("upload failed");
    exchanges += l.backend.writes - before;
    needed += blocks * (hid::kBlockSize / hid::kChunk) + 1;
  }
  state.counters["exchanges_per_s"] =
      benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kIsRate);
  state.counters["ratio"] = static_cast<double>(exchanges) / static_cast<double>(needed);
}
BENCHMARK(Upload512K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Handling one input report, without a device behind the link.
class NoDevice final : public HidBackend {
 public:
  bool Open(uint16_t, uint16_t) override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  int Write(const uint8_t*, size_t) override { return 0; }
  void SetReportHandler(ReportHandler) override {}
};

void ReportReceivedAnswer(benchmark::State& state) {
  BenchShell shell;
  NoDevice none;
  HidLink hid(shell, none);
  const uint8_t answer[kHidInputReportSize] = {1, 0, 4, 0, 3, 1, 1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    hid.HidWait = 3;
    hid.HidReportReceived(answer, sizeof answer);
    benchmark::DoNotOptimize(hid.HidData);
  }
}
BENCHMARK(ReportReceivedAnswer);

void ReportReceivedDebugChunk(benchmark::State& state) {
  BenchShell shell;
  NoDevice none;
  HidLink hid(shell, none);
  // A 20-byte text message in three chunks; the last builds and logs the line.
  uint8_t chunks[3][kHidInputReportSize] = {
      {7, 0, 20, 0, 2, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
      {7, 0, 20, 8, 2, 0, 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'},
      {7, 0, 20, 16, 2, 0, 'Q', 'R', 'S', 'T', 0, 0, 0, 0}};
  long reports = 0;
  for (auto _ : state) {
    for (const auto& c : chunks) hid.HidReportReceived(c, sizeof c);
    reports += 3;
  }
  state.counters["per_report"] = benchmark::Counter(
      static_cast<double>(reports), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ReportReceivedDebugChunk);

}  // namespace
}  // namespace ravok

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
