/*
 * Checks the shell's status text and busy state, the progress display, the progress line text and
 * the device error messages, each through a FakeShell that records what would have been shown.
 * Status text reverts to "Ready" after kStatusRevertTicks ticks unless the shell is busy, and
 * BeginBusy refuses a second entry until EndBusy. ProgressDisplay passes percentages and counts to
 * the shell, and block progress overrides plain progress while its maximum is nonzero.
 * ProgressLine builds a running line with rate and time left from the elapsed time, and a closing
 * line with the total duration.
 */
#include <gtest/gtest.h>

#include "core/DeviceError.h"
#include "core/Progress.h"
#include "core/ProgressLine.h"
#include "tests/support/FakeShell.h"

namespace ravok {
namespace {

TEST(ShellTest, StatusTextRevertsAfterFiftyTicksOutsideBusyState) {
  test::FakeShell shell;
  shell.SetStatusText("Done");
  // The text must survive one tick short of kStatusRevertTicks, and the next tick makes it revert,
  // so an off-by-one in the counter fails one of the two checks.
  for (int i = 0; i < kStatusRevertTicks - 1; ++i) shell.StatusTick();
  EXPECT_EQ(shell.StatusText(), "Done");
  shell.StatusTick();
  EXPECT_EQ(shell.StatusText(), "Ready");
}

TEST(ShellTest, StatusTextStaysWhileBusy) {
  test::FakeShell shell;
  ASSERT_TRUE(shell.BeginBusy());
  shell.SetStatusText("Working...");
  for (int i = 0; i < 200; ++i) shell.StatusTick();
  EXPECT_EQ(shell.StatusText(), "Working...");
  shell.EndBusy();
  // Once busy ends, kStatusRevertTicks ticks are enough for the revert.
  for (int i = 0; i < kStatusRevertTicks; ++i) shell.StatusTick();
  EXPECT_EQ(shell.StatusText(), "Ready");
}

TEST(ShellTest, SecondBeginBusyIsRefused) {
  test::FakeShell shell;
  EXPECT_TRUE(shell.BeginBusy());
  EXPECT_FALSE(shell.BeginBusy());
  // busyShown counts only the accepted BeginBusy; the refused call shows nothing.
  EXPECT_EQ(shell.busyShown, 1);
  shell.EndBusy();
  EXPECT_TRUE(shell.BeginBusy());
}

TEST(ProgressTest, GrowsOnlyAndResetsAtZero) {
  test::FakeShell shell;
  ProgressDisplay progress(shell);
  progress.SetProgressMax(5);
  for (int i : {1, 2, 3, 4, 5}) progress.ShowProgress(i);
  progress.ShowProgress(2);  // smaller than shown: ignored
  progress.ShowProgress(0);
  // With maximum 5 each step is 20 percent, so 1 gives "20" and 5 gives "100"; the later 2 would
  // be 40, below the shown 100, so it is dropped, while 0 is passed through as a reset.
  EXPECT_EQ(shell.progressHistory, QStringList({"20", "40", "60", "80", "100", "0"}));
}

TEST(ProgressTest, BlockProgressTakesPrecedence) {
  test::FakeShell shell;
  ProgressDisplay progress(shell);
  progress.SetBlockProgressMax(4);
  progress.ShowProgress(50);  // ignored while a block transfer runs
  progress.ShowBlockProgress(2);
  progress.ShowBlockProgress(1);  // block progress is always written
  progress.SetBlockProgressMax(0);
  progress.ShowBlockProgress(3);  // ignored once it ended
  // With block maximum 4, block 2 shows "50" and block 1 shows "25" even though it is smaller.
  EXPECT_EQ(shell.progressHistory, QStringList({"50", "25"}));
}

TEST(ProgressTest, CountsFollowTheKindOfProgress) {
  test::FakeShell shell;
  ProgressDisplay progress(shell);
  progress.SetProgressMax(434);
  progress.ShowProgress(217);
  EXPECT_EQ(std::pair(shell.ProgressDone(), shell.ProgressTotal()), std::pair(217, 434));
  progress.ShowProgressOf(30, 100);  // measured in time: no counts
  // After record progress the counts are done and total; progress measured in time clears them to
  // 0/0.
  EXPECT_EQ(std::pair(shell.ProgressDone(), shell.ProgressTotal()), std::pair(0, 0));
  progress.SetBlockProgressMax(301);
  progress.ShowBlockProgress(120);
  EXPECT_EQ(std::pair(shell.ProgressDone(), shell.ProgressTotal()), std::pair(120, 301));
}

TEST(ProgressLineTest, RunningAndClosingLines) {
  using std::chrono::milliseconds;
  struct Case {
    const char* running;
    int percent, done, total;
    milliseconds after;
    const char* line;
  };
  // Worked numbers: 217 records in 1.2 s is about 181/s, and the other 217 at that rate take about
  // 1 s; 1 record in 0.8 s is 1.25/s, shown "1.3/s", and 99 left take 79 s, "1 min 19 s"; 40
  // percent after 100 s leaves 150 s, "2 min 30 s".
  const Case cases[] = {
      // Too early for an estimate: what runs and how far only.
      {"Reading configuration", 10, 43, 434, milliseconds(200),
       "Reading configuration   10%  43/434 records"},
      {"Reading configuration", 50, 217, 434, milliseconds(1200),
       "Reading configuration   50%  217/434 records  181/s  1 s left"},
      {"Uploading firmware", 25, 75, 301, milliseconds(4000),
       "Uploading firmware   25%  75/301 records  19/s  12 s left"},
      {"", 40, 0, 0, milliseconds(100000), "Working   40%  2 min 30 s left"},
      {"Reading configuration", 100, 434, 434, milliseconds(2000),
       "Reading configuration  100%  434/434 records  217/s"},
      {"Slow", 1, 1, 100, milliseconds(800), "Slow    1%  1/100 records  1.3/s  1 min 19 s left"},
  };
  for (const Case& c : cases) {
    ProgressLine line;
    // Begin gets 1000 ms and Line gets 1000 ms plus the case's delay, so only the difference is
    // measured.
    line.Begin(QString::fromUtf8(c.running), QStringLiteral("records"), milliseconds(1000));
    EXPECT_EQ(line.Line(c.percent, c.done, c.total, milliseconds(1000) + c.after),
              QString::fromUtf8(c.line))
        << c.line;
  }
  ProgressLine line;
  line.Begin(QStringLiteral("Reading configuration"), QStringLiteral("records"), milliseconds(0));
  // 1234 ms is shown to a tenth, "1.2 s"; 125000 ms becomes minutes with two-digit seconds, "2 min
  // 05 s".
  EXPECT_EQ(line.Closing(QStringLiteral("Read 434 parameters"), milliseconds(1234)),
            "Read 434 parameters in 1.2 s");
  EXPECT_EQ(line.Closing(QStringLiteral("Uploaded 300 KB"), milliseconds(125000)),
            "Uploaded 300 KB in 2 min 05 s");
}

TEST(DeviceErrorTest, CodesAndMessages) {
  // Codes without their own text, such as 7 and 104, fall back to "Unknown error".
  const std::pair<int, const char*> cases[] = {
      {0, "Terminated!"},          {1, "Can not get answer!"},
      {2, "Recceived timeout answer!"}, {3, "Received error answer!"},
      {4, "Received busy answer!"}, {100, "Unknown message"},
      {101, "Index out of range"}, {102, "Parameter not exists"},
      {103, "Authorization error"}, {255, "Device not respond"},
      {7, "Unknown error"},        {104, "Unknown error"},
  };
  for (auto [code, text] : cases) {
    test::FakeShell shell;
    ShowDeviceError(shell, static_cast<uint8_t>(code));
    EXPECT_TRUE(shell.ShownOnce(text)) << code;
    EXPECT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].kind, MsgKind::Error);
  }
  test::FakeShell silent;
  // Code 5 shows no message at all, unlike the unknown codes.
  ShowDeviceError(silent, 5);
  EXPECT_TRUE(silent.messages.empty());
}

}  // namespace
}  // namespace ravok
