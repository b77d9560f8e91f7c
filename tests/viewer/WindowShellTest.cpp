// The shell base of the Qt windows: messages centred over the window, the status text and
// the progress bar in the status panel, the debug log and the hooks of the busy state.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include "shell/WindowShell.h"
#include "tests/keylist/QtPrinters.h"

namespace ravok {
namespace {

// The top-left corner is over.topLeft plus half the size difference, truncated toward zero. For
// example, 601-200=401 gives 200, and 100-301=-201 gives -100, so x = 10-100 = -90.
TEST(WindowShellTest, CentredOverTheWindowWithHalvesTruncatedTowardZero) {
  struct Case {
    QRect over;
    QSize size;
    QPoint at;
  };
  const Case cases[] = {
      {{100, 50, 600, 500}, {200, 100}, {300, 250}},
      {{0, 0, 601, 501}, {200, 100}, {200, 200}},
      {{10, 10, 100, 100}, {301, 201}, {-90, -40}},  // larger than the window
  };
  for (const Case& c : cases) EXPECT_EQ(CenteredOver(c.over, c.size), c.at) << c.at.x();
}

TEST(WindowShellTest, StatusTextAndProgressBarInTheStatusPanel) {
  QMainWindow window;
  WindowShell shell(window);
  StatusPanel* panel = shell.AddStatusPanel();
  // A second call returns the existing panel instead of adding one.
  EXPECT_EQ(shell.AddStatusPanel(), panel) << "one panel";
  EXPECT_EQ(panel->Text(), "Ready");
  shell.SetStatusText("Working...");
  EXPECT_EQ(panel->Text(), "Working...");
  // After kStatusRevertTicks ticks, the text goes back to "Ready".
  for (int i = 0; i < kStatusRevertTicks; ++i) shell.StatusTick();
  EXPECT_EQ(panel->Text(), "Ready");

  panel->resize(200, 20);
  // The width is the percentage of the 200-pixel panel: 1 gives 2 and 33 gives 66. Empty or
  // non-numeric text gives 0.
  const std::pair<const char*, int> bars[] = {{"0", 0},     {"1", 2}, {"33", 66},
                                              {"100", 200}, {"", 0},  {"x", 0}};
  for (auto [progress, width] : bars) {
    shell.SetProgressText(progress);
    EXPECT_EQ(panel->BarWidth(), width) << progress;
  }
}

TEST(WindowShellTest, LogViewAndHooks) {
  QMainWindow window;
  WindowShell shell(window);
  // Lines added before a log view is set are dropped, not kept for later.
  shell.AddLogLine("before a log view is set: dropped");
  QPlainTextEdit log;
  shell.SetLogView(&log);
  shell.AddLogLine("12:00:00.000 OK");
  shell.AddLogLine("IMEI: 1");
  // The lines are joined by newlines, with none after the last.
  EXPECT_EQ(log.toPlainText(), "12:00:00.000 OK\nIMEI: 1");

  QStringList calls;
  shell.onBusyShown = [&] { calls << "shown"; };
  shell.onBusyHidden = [&] { calls << "hidden"; };
  shell.onDeleteCount = [&](int n) { calls << QString::number(n); };
  // Only the first BeginBusy succeeds. The nested call returns false and fires no second "shown",
  // and one EndBusy fires "hidden" once.
  EXPECT_TRUE(shell.BeginBusy());
  EXPECT_FALSE(shell.BeginBusy());
  shell.ShowDeleteCount(3);
  shell.EndBusy();
  EXPECT_EQ(calls, QStringList({"shown", "3", "hidden"}));
}

TEST(WindowShellTest, MessageBoxOverTheWindowReturnsTheButtonPressed) {
  QMainWindow window;
  window.setWindowTitle("Title");
  window.setGeometry(100, 100, 600, 500);
  window.show();
  WindowShell shell(window);
  struct Case {
    MsgKind kind;
    MsgButtons buttons;
    QMessageBox::StandardButton press;
    QMessageBox::Icon icon;
    MsgResult result;
  };
  const Case cases[] = {
      {MsgKind::Error, MsgButtons::Ok, QMessageBox::Ok, QMessageBox::Critical, MsgResult::Ok},
      {MsgKind::Information, MsgButtons::Ok, QMessageBox::Ok, QMessageBox::Information,
       MsgResult::Ok},
      {MsgKind::Confirmation, MsgButtons::YesNo, QMessageBox::Yes, QMessageBox::Question,
       MsgResult::Yes},
      {MsgKind::Confirmation, MsgButtons::YesNo, QMessageBox::No, QMessageBox::Question,
       MsgResult::No},
  };
  for (const Case& c : cases) {
    QString title, text;
    QMessageBox::Icon icon{};
    QPoint at, expected;
    // The single-shot runs inside the modal box's own event loop. It reads the box and presses the
    // case's button; without it, CenteredMessage would not return.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      at = box->frameGeometry().topLeft();
      // The expected corner uses the box's actual frame size, so the check does not depend on how
      // large the box turns out.
      expected = CenteredOver(window.frameGeometry(), box->frameGeometry().size());
      box->button(c.press)->click();
    });
    EXPECT_EQ(shell.CenteredMessage("Device not respond", c.kind, c.buttons), c.result);
    // The box takes its title from the window.
    EXPECT_EQ(title, "Title");
    EXPECT_EQ(text, "Device not respond");
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(at, expected);
  }
}

}  // namespace
}  // namespace ravok
