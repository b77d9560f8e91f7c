/*
 * Routes Shell's message, log, status, progress and busy calls either to Qt widgets of one main
 * window or to hooks that window sets. Message boxes are a private subclass that recentres itself
 * once shown over the window. The status panel paints a progress bar in the highlight colour under
 * its text. The panel exists only after AddStatusPanel, and status and progress calls made before
 * then are dropped.
 */
#include "shell/WindowShell.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <cmath>

namespace ravok {
namespace {

// A message box that places itself over a window once it has its final size, which it
// only gets while it is being shown.
class CentredMessageBox : public QMessageBox {
 public:
  CentredMessageBox(Icon icon, const QString& text, StandardButtons buttons, QWidget& over)
      : QMessageBox(icon, over.windowTitle(), text, buttons, &over), over_(over) {}

 protected:
  // QMessageBox::showEvent runs first because the frame size is only final once the box is laid
  // out for showing; moving earlier would centre the wrong size.
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    move(CenteredOver(over_.frameGeometry(), frameGeometry().size()));
  }

 private:
  QWidget& over_;
};

}  // namespace

QPoint CenteredOver(const QRect& over, const QSize& size) {
  // Example: over at (100,50) sized 800x600 with a 301x101 box gives (100+249, 50+249) =
  // (349,299), each 499/2 truncated to 249.
  return {over.left() + (over.width() - size.width()) / 2,
          over.top() + (over.height() - size.height()) / 2};
}

// ---- status panel -----------------------------------------------------------------------

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {
  // One line of text plus 4 pixels of room.
  setMinimumHeight(fontMetrics().height() + 4);
}

void StatusPanel::SetText(const QString& text) {
  text_ = text;
  update();
}

void StatusPanel::SetProgress(const QString& progress) {
  bool ok = false;
  const int p = progress.toInt(&ok);
  // Text that is not an integer, zero, negative or above 100 all become 0, which draws no bar;
  // "101" and "50%" both give 0.
  progress_ = ok && p > 0 && p <= 100 ? p : 0;
  update();
}

int StatusPanel::BarWidth() const {
  // Example: a 333-pixel panel at 50 gives 166.5, which std::lround rounds half away from zero to
  // 167.
  return static_cast<int>(std::lround(width() / 100.0 * progress_));
}

void StatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (const int w = BarWidth(); w > 0)
    painter.fillRect(0, 0, w, height(), palette().color(QPalette::Highlight));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text_);
}

// ---- shell ------------------------------------------------------------------------------

WindowShell::WindowShell(QMainWindow& window)
    : MessageBox([this](const QString& text, MsgKind kind, MsgButtons buttons) {
        // MessageBox starts bound to the real dialog; replacing it bypasses ShowMessageBox
        // entirely.
        return ShowMessageBox(text, kind, buttons);
      }),
      window_(window) {}

MsgResult WindowShell::ShowMessageBox(const QString& text, MsgKind kind, MsgButtons buttons) {
  if (window_.isMinimized()) window_.showNormal();
  const auto icon = kind == MsgKind::Error         ? QMessageBox::Critical
                    : kind == MsgKind::Information ? QMessageBox::Information
                                                   : QMessageBox::Question;
  const auto set = buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                : QMessageBox::StandardButtons(QMessageBox::Ok);
  CentredMessageBox box(icon, text, set, window_);
  const int pressed = box.exec();
  // With only Ok offered the result is Ok however the box was closed; with Yes/No anything but Yes
  // counts as No.
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  return pressed == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

void WindowShell::AddLogLine(const QString& line) {
  if (log_) log_->appendPlainText(line);
}

void WindowShell::ShowDeleteCount(int count) {
  if (onDeleteCount) onDeleteCount(count);
}

StatusPanel* WindowShell::AddStatusPanel() {
  if (!panel_) {
    panel_ = new StatusPanel(window_.statusBar());
    window_.statusBar()->addWidget(panel_, 1);
    // A panel added late still shows the status text set before it existed.
    panel_->SetText(StatusText());
  }
  return panel_;
}

void WindowShell::DisplayStatusText(const QString& text) {
  if (panel_) panel_->SetText(text);
}

void WindowShell::DisplayProgressText(const QString& text) {
  if (panel_) panel_->SetProgress(text);
}

void WindowShell::ShowBusyWindow() {
  if (onBusyShown) onBusyShown();
}

void WindowShell::HideBusyWindow() {
  if (onBusyHidden) onBusyHidden();
}

}  // namespace ravok
