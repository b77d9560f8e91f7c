// The shell of a Qt main window: messages in modal boxes centred over the window, the status
// text and the progress bar behind it in the window's status panel, the debug log in the
// window's log view, hooks for the busy window and the pending-deletion badge, and the main
// loop through the event pump. Every window program of the suite builds on it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

#include "core/EventPump.h"
#include "core/Shell.h"

class QMainWindow;
class QPlainTextEdit;

namespace ravok {

// Top-left corner that centres a window of `size` over `over`, the halves truncated toward
// zero.
QPoint CenteredOver(const QRect& over, const QSize& size);

// The status bar's panel: the status text drawn over a bar of the progress (0..100) in the
// highlight colour.
class StatusPanel : public QWidget {
 public:
  explicit StatusPanel(QWidget* parent = nullptr);
  void SetText(const QString& text);
  // A number 0..100; anything else draws no bar.
  void SetProgress(const QString& progress);
  const QString& Text() const { return text_; }
  // Width of the bar: the panel's width / 100 x progress, rounded.
  int BarWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int progress_ = 0;
};

class WindowShell : public Shell {
 public:
  explicit WindowShell(QMainWindow& window);

  MsgResult CenteredMessage(const QString& text, MsgKind kind, MsgButtons buttons) override {
    return MessageBox(text, kind, buttons);
  }
  void ProcessMessages() override { pump_.Run(); }
  void AddLogLine(const QString& line) override;
  void ShowDeleteCount(int count) override;

  // Restores the window when it is minimised and shows a modal box of that kind, centred
  // over it; tests replace it to record the messages.
  std::function<MsgResult(const QString&, MsgKind, MsgButtons)> MessageBox;

  // Where the debug log goes; nothing is logged while none is set.
  void SetLogView(QPlainTextEdit* log) { log_ = log; }
  // Adds the status panel to the window's status bar (windows without a status bar do not
  // call it, and then show no status text).
  StatusPanel* AddStatusPanel();
  StatusPanel* Panel() const { return panel_; }

  // The busy window and the pending-deletion badge belong to the window that has them.
  std::function<void()> onBusyShown;
  std::function<void()> onBusyHidden;
  std::function<void(int)> onDeleteCount;
  // The review of a configuration write; without one every row is accepted.
  std::function<bool(ConfigDiff&)> onReviewChanges;

  bool ReviewChanges(ConfigDiff& changes) override {
    return onReviewChanges ? onReviewChanges(changes) : Shell::ReviewChanges(changes);
  }

 protected:
  void DisplayStatusText(const QString& text) override;
  void DisplayProgressText(const QString& text) override;
  void ShowBusyWindow() override;
  void HideBusyWindow() override;

 private:
  MsgResult ShowMessageBox(const QString& text, MsgKind kind, MsgButtons buttons);

  QMainWindow& window_;
  QPlainTextEdit* log_ = nullptr;
  StatusPanel* panel_ = nullptr;
  EventPump pump_;
};

}  // namespace ravok
