// RavokManager4's main window, offscreen.
//
// - Read: from pressing Read to the filled editor, the whole default configuration over the
//   simulated tracker paced to 230400 baud on a pseudo-terminal; `ratio` is elapsed / wire
//   time (frame bytes both ways x 10 / baud).
// - Filling the editor with all 437 catalogue rows (goal: at most 50 ms).
// - A fleet of 10,000 trackers: Refresh after the list arrived (item lines to records, sort,
//   tree) on the model and on the tree widget (goal under 1 s), and one keystroke of the tree
//   filter (goal under 100 ms).
//
//   QT_QPA_PLATFORM=offscreen bench_manager
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

#include "locallink/SerialLink.h"
#include "operations/ManagerState.h"
#include "params/Params.h"
#include "shell/ManagerWindow.h"

namespace ravok {
namespace {

constexpr int kBaud = 230400;
constexpr int kBitsPerByte = 10;
constexpr int kFleet = 10000;

// The system's serial port, counting the bytes of every frame in both directions.
class CountingPort final : public LocalPort {
 public:
  explicit CountingPort(Shell& shell) : link_(shell) {}
  bool Open(const QString& name, int baud, TSerialCallBack cb) override {
    return link_.SerialOpen(name, baud, [this, cb = std::move(cb)](const TBuffer& d, int len) {
      bytes += static_cast<uint64_t>(len);
      cb(d, len);
    });
  }
  bool Close() override { return link_.SerialClose(); }
  bool IsOpen() const override { return link_.SerialIsOpen(); }
  bool Write(const uint8_t* d, size_t n) override {
    bytes += n;
    return link_.SerialWrite(d, n);
  }
  bool Lost() const override { return link_.Lost(); }
  uint64_t bytes = 0;

 private:
  SerialLink link_;
};

// A shell for the port before the window exists: the window's own shell reports.
class QuietShell final : public Shell {
 public:
  MsgResult CenteredMessage(const QString&, MsgKind, MsgButtons) override { return MsgResult::No; }
  void ProcessMessages() override {}
  void AddLogLine(const QString&) override {}
  void ShowDeleteCount(int) override {}

 protected:
  void DisplayStatusText(const QString&) override {}
  void DisplayProgressText(const QString&) override {}
  void ShowBusyWindow() override {}
  void HideBusyWindow() override {}
};

struct Window {
  QTemporaryDir dir;
  QuietShell portShell;
  CountingPort* port = nullptr;
  std::unique_ptr<ManagerWindow> w;
  QStringList messages;

  explicit Window(QStringList ports = {}) {
    auto p = std::make_unique<CountingPort>(portShell);
    port = p.get();
    w = std::make_unique<ManagerWindow>(
        ManagerOptions{dir.filePath("m.ini"), std::move(ports), false}, std::move(p));
    w->Shell().MessageBox = [this](const QString& t, MsgKind, MsgButtons) {
      messages << t;
      return MsgResult::No;
    };
    w->show();
    QApplication::processEvents();
  }
};

void BM_ReadToFilledEditorPaced(benchmark::State& state) {
  QProcess sim;
  sim.start(QStringLiteral(TRACKER_SIM_PATH), {"--serial", "--baud", QString::number(kBaud)});
  if (!sim.waitForStarted(5000)) return state.SkipWithError("simulator did not start");
  while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {
  }
  const QString pty = QString::fromUtf8(sim.readLine()).trimmed();
  Window win({pty});
  ManagerState& s = win.w->State();
  s.SpeedEntry = 1;
  s.TreeView1Click({pty, NodeKind::SerialPort, 0, {}});
  if (s.CurrentMode != TMode::SerialMode) return state.SkipWithError("port did not open");
  auto* read = win.w->findChild<QPushButton*>(QStringLiteral("BitBtn4"));
  double elapsed = 0, wire = 0;
  size_t rows = 0;
  for (auto _ : state) {
    win.port->bytes = 0;
    QElapsedTimer t;
    t.start();
    read->click();
    QApplication::processEvents();  // the editor's repaint
    const double seconds = t.nsecsElapsed() / 1e9;
    state.SetIterationTime(seconds);
    elapsed += seconds;
    wire += double(win.port->bytes) * kBitsPerByte / kBaud;
    rows = s.Grid.rows.size();
  }
  if (!win.messages.isEmpty()) state.SkipWithError(win.messages.first().toStdString().c_str());
  state.counters["rows"] = double(rows);
  state.counters["wire_s"] = wire / double(state.iterations());
  state.counters["ratio"] = elapsed / wire;
  sim.terminate();
  sim.waitForFinished(5000);
}
BENCHMARK(BM_ReadToFilledEditorPaced)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_FillEditor437Rows(benchmark::State& state) {
  Window win;
  ManagerState& s = win.w->State();
  std::vector<ConfigRow> rows;
  for (int i = 0; i < ParamCount(); ++i) {
    const QString name = QString::fromLatin1(ParamName(i).c_str());
    rows.push_back({name, QString::fromLatin1(ParamDefault(i).c_str()), ParamDialogNo(i) > 0});
  }
  for (auto _ : state) {
    s.Grid.rows.clear();
    s.onChanged();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    s.Grid.rows = rows;
    s.onChanged();
    win.w->repaint();
    QApplication::processEvents();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
  state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_FillEditor437Rows)->UseManualTime()->Unit(benchmark::kMillisecond);

QStringList FleetItems() {
  QStringList items;
  for (int i = 0; i < kFleet; ++i)
    items << QStringLiteral("%1,Truck %2 depot %3,%4,8937,%5,0,0,127.0.0.1,5000,2026-12-12,60")
                 .arg(356938035000000LL + i)
                 .arg((i * 7919) % kFleet)
                 .arg(i % 37)
                 .arg(i + 1)
                 .arg(4000000 + (i % 10) * 1000000);
  return items;
}

// Refresh after the list arrived: records from the item texts, sorted, the tree built, and
// with the widget also shown.
void Refresh(benchmark::State& state, bool widget) {
  const QStringList items = FleetItems();
  Window win;
  ManagerState& s = win.w->State();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    TDeviceList list;
    list.reserve(items.size());
    for (const QString& item : items) list.push_back(DeviceOfItem(item));
    SortDevices(list);
    s.DeviceList = std::move(list);
    if (widget) {
      s.BuildTree();
      QApplication::processEvents();
    } else {
      s.Tree = BuildDeviceTree(s.listPorts(), false, s.DeviceList, s.Filter);
    }
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    s.DeviceList.clear();
    s.BuildTree();
  }
}
void BM_RefreshFleetModel(benchmark::State& state) {
  Refresh(state, false);
}
void BM_RefreshFleetTreeWidget(benchmark::State& state) {
  Refresh(state, true);
}
BENCHMARK(BM_RefreshFleetModel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshFleetTreeWidget)->UseManualTime()->Unit(benchmark::kMillisecond);

// One keystroke of the filter: "depot 1" after "depot ", which still shows many trackers.
void Keystroke(benchmark::State& state, bool widget) {
  const QStringList items = FleetItems();
  Window win;
  ManagerState& s = win.w->State();
  for (const QString& item : items) s.DeviceList.push_back(DeviceOfItem(item));
  SortDevices(s.DeviceList);
  for (auto _ : state) {
    s.SetFilter(QStringLiteral("depot "));
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    if (widget) {
      s.SetFilter(QStringLiteral("depot 1"));
      QApplication::processEvents();
    } else {
      s.Tree = BuildDeviceTree({}, false, s.DeviceList, QStringLiteral("depot 1"));
    }
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
  state.counters["shown"] = double(s.Tree[1].children.size());
}
void BM_FilterKeystrokeModel(benchmark::State& state) {
  Keystroke(state, false);
}
void BM_FilterKeystrokeTreeWidget(benchmark::State& state) {
  Keystroke(state, true);
}
BENCHMARK(BM_FilterKeystrokeModel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystrokeTreeWidget)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravok

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
