/*
 * Shows line numbers in a child gutter widget placed over a left viewport margin sized for the
 * line count, and colours lines through an optional callback. The gutter only forwards its size
 * hint and painting to the editor. Text changes, scrolls, resizes and a new callback all arm a
 * zero-interval single-shot timer. Each run colours just the visible lines and is skipped when the
 * range and text generation match the last run.
 */
#include "keylist/LineNumberEdit.h"

#include <QPainter>
#include <QTextBlock>

namespace ravok::keylist {
namespace {

class Gutter : public QWidget {
 public:
  explicit Gutter(LineNumberEdit* editor) : QWidget(editor), editor_(editor) {}
  QSize sizeHint() const override { return {editor_->GutterWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->PaintGutter(event); }

 private:
  LineNumberEdit* editor_;
};

constexpr int kGutterPadding = 8;

}  // namespace

LineNumberEdit::LineNumberEdit(QWidget* parent) : QPlainTextEdit(parent), gutter_(new Gutter(this)) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
  connect(this, &QPlainTextEdit::updateRequest, this, &LineNumberEdit::UpdateGutter);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    ++textGeneration_;
    ScheduleLineColors();
  });
  // A zero interval fires on the next event-loop pass, and an active timer is never restarted, so
  // many requests in one pass give one recolour.
  applyTimer_.setSingleShot(true);
  applyTimer_.setInterval(0);
  connect(&applyTimer_, &QTimer::timeout, this, &LineNumberEdit::ApplyLineColors);
  UpdateGutterWidth();
}

void LineNumberEdit::ScheduleLineColors() {
  if (!applyTimer_.isActive()) applyTimer_.start();
}

void LineNumberEdit::SetLineColors(LineColorFn fn) {
  lineColors_ = std::move(fn);
  // The new generation forces the new callback's colours on even over an unchanged range; without
  // a callback a pending run is stopped, so the cleared function is never called.
  ++textGeneration_;
  if (lineColors_) {
    ScheduleLineColors();
  } else {
    applyTimer_.stop();
  }
}

int LineNumberEdit::GutterWidth() const {
  int digits = 1;
  // Digit count of the line count: 1234 steps through 1234, 123, 12 and 1, giving 4; an empty
  // document counts as one line.
  for (int n = qMax(1, blockCount()); n >= 10; n /= 10) ++digits;
  return kGutterPadding + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void LineNumberEdit::UpdateGutterWidth() { setViewportMargins(GutterWidth(), 0, 0, 0); }

void LineNumberEdit::UpdateGutter(const QRect& rect, int dy) {
  ScheduleLineColors();
  // Scrolling moves the drawn numbers along with the text; other updates repaint only the matching
  // strip.
  if (dy != 0)
    gutter_->scroll(0, dy);
  else
    gutter_->update(0, rect.y(), gutter_->width(), rect.height());
  if (rect.contains(viewport()->rect())) UpdateGutterWidth();
}

void LineNumberEdit::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect cr = contentsRect();
  // The gutter covers the margin set by setViewportMargins, so both take their width from
  // GutterWidth.
  gutter_->setGeometry(QRect(cr.left(), cr.top(), GutterWidth(), cr.height()));
  ScheduleLineColors();
}

void LineNumberEdit::PaintGutter(QPaintEvent* event) {
  QPainter painter(gutter_);
  painter.fillRect(event->rect(), palette().color(QPalette::Button));
  painter.setPen(palette().color(QPalette::ButtonText));
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= event->rect().bottom()) {
    const int height = qRound(blockBoundingRect(block).height());
    // Only blocks reaching into the dirty rectangle are drawn, right-aligned with half the padding
    // kept free at the edge.
    if (block.isVisible() && top + height >= event->rect().top())
      painter.drawText(0, top, gutter_->width() - kGutterPadding / 2, height, Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
    block = block.next();
    top += height;
  }
}

// The lines on screen get their colours as full-width extra selections, so whole rows are
// filled. Only the visible lines are coloured: a list of thousands of keys stays quick to
// edit. The selections are rebuilt when the visible range or the text has changed.
void LineNumberEdit::ApplyLineColors() {
  QList<QTextEdit::ExtraSelection> selections;
  int first = -1, last = -1;
  // Without a callback or text, first and last stay -1 and the empty list clears earlier colours,
  // unless that state was already applied.
  if (lineColors_ && !document()->isEmpty()) {
    QTextBlock block = firstVisibleBlock();
    first = block.blockNumber();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const qreal bottom = viewport()->height();
    for (; block.isValid() && top <= bottom; block = block.next()) {
      top += blockBoundingRect(block).height();
      last = block.blockNumber();
      const auto colors = lineColors_(block.blockNumber() + 1, block.text());
      if (!colors) continue;
      // An empty full-width selection fills the row; a second one over the text sets its
      // colour (a full-width selection with text in it would fill only behind the text).
      QTextEdit::ExtraSelection row;
      row.cursor = QTextCursor(block);
      row.format.setBackground(colors->second);
      row.format.setProperty(QTextFormat::FullWidthSelection, true);
      QTextEdit::ExtraSelection text;
      text.cursor = QTextCursor(block);
      text.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      text.format.setForeground(colors->first);
      text.format.setBackground(colors->second);
      selections << row << text;
    }
  }
  const ColoredRange range{first, last, textGeneration_};
  // With the same range and generation, the selections set last time still hold, so they are not
  // set again.
  if (range == colored_) return;
  colored_ = range;
  setExtraSelections(selections);
}

}  // namespace ravok::keylist
