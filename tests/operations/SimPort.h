// The simulated tracker on the manager's local port, in-process on a fake clock: the test's
// message pump calls Pump, which moves the clock and hands over the bytes that are due.
#pragma once

#include <QStringList>
#include <chrono>
#include <memory>
#include <utility>

#include "core/Clock.h"
#include "locallink/Frame.h"
#include "operations/ManagerState.h"
#include "tools/trackersim/TrackerCore.h"

namespace ravok::test {

struct SimPort final : LocalPort {
  FakeClock& clock;
  sim::TrackerCore core;
  std::unique_ptr<FrameAssembler> assembler;
  QStringList openable;  // the names that open; empty: any name
  QString openName;
  int opens = 0;

  SimPort(FakeClock& c, sim::SimOptions o) : clock(c), core(std::move(o)) {}
  bool Open(const QString& name, int, TSerialCallBack cb) override {
    if (assembler || (!openable.isEmpty() && !openable.contains(name))) return false;
    ++opens;
    openName = name;
    assembler = std::make_unique<FrameAssembler>(std::move(cb));
    return true;
  }
  bool Close() override { return std::exchange(assembler, nullptr) != nullptr; }
  bool IsOpen() const override { return assembler != nullptr; }
  bool Write(const uint8_t* d, size_t n) override {
    core.Receive(d, n, clock.Now());
    return true;
  }
  void Pump() {
    clock.Advance(std::chrono::milliseconds(1));
    const auto out = core.TakeOutput(clock.Now());
    if (assembler) assembler->Feed(out.data(), out.size());
  }
};

}  // namespace ravok::test
