/*
 * Collects small shared pieces of the manager window: drawn icons, a busy spinner window, a table
 * model and delegate for configuration rows, help text conversion to HTML, an Esc-to-clear filter
 * for line edits, a clickable label, and style switching. ConfigRowsModel serves name and value
 * columns and keeps a flag per row for whether the value differs from its default, which colours
 * the value. ConfigRowsDelegate paints over the same rows, adding a colour bar and description
 * beside the name and a "..." button in the value cell that reports clicks through onEllipsis.
 * ApplyStyle's dark palette has a Base dark enough for ChangeKindColour to pick its bright
 * colours.
 */
#include "shell/ManagerParts.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "operations/ConfigView.h"
#include "operations/ManagerState.h"
#include "operations/Operation.h"
#include "params/Params.h"
#include "shell/ChangesDialog.h"

namespace ravok {
namespace {

constexpr int kIconSize = 16;
constexpr int kBusySize = 172;
constexpr int kAnimationSize = 120;
constexpr int kAnimationDots = 12;
constexpr int kAnimationStepMs = 80;
constexpr int kColourBarWidth = 2;
constexpr int kDescriptionGap = 8;
constexpr int kDescriptionDrop = 2;
constexpr int kButtonWidth = 22;

// Every icon starts as a transparent 16 px square, so only the drawn shape shows.
QPixmap Canvas() {
  QPixmap p(kIconSize, kIconSize);
  p.fill(Qt::transparent);
  return p;
}

void DrawComputer(QPainter& p) {
  p.setPen(QPen(QColor(40, 60, 90), 1));
  p.setBrush(QColor(120, 170, 230));
  p.drawRect(1, 2, 13, 9);
  p.setBrush(QColor(60, 60, 60));
  p.drawRect(6, 12, 3, 1);
  p.drawRect(3, 14, 9, 1);
}

void DrawGlobe(QPainter& p) {
  p.setPen(QPen(QColor(20, 90, 60), 1));
  p.setBrush(QColor(110, 200, 150));
  p.drawEllipse(1, 1, 13, 13);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(5, 1, 5, 13);
  p.drawLine(1, 7, 14, 7);
}

void DrawSerialPort(QPainter& p) {
  QPainterPath shell;
  shell.moveTo(1, 4);
  shell.lineTo(14, 4);
  shell.lineTo(12, 12);
  shell.lineTo(3, 12);
  shell.closeSubpath();
  p.setPen(QPen(QColor(70, 70, 70), 1));
  p.setBrush(QColor(200, 200, 210));
  p.drawPath(shell);
  p.setBrush(QColor(50, 50, 50));
  for (int x = 4; x <= 11; x += 2) p.drawRect(x, 6, 1, 1);
  for (int x = 5; x <= 10; x += 2) p.drawRect(x, 9, 1, 1);
}

void DrawTracker(QPainter& p) {
  p.setPen(QPen(QColor(90, 50, 10), 1));
  p.setBrush(QColor(240, 170, 60));
  p.drawRoundedRect(2, 6, 11, 8, 2, 2);
  p.drawLine(10, 6, 13, 1);
  p.setBrush(QColor(40, 160, 40));
  p.drawEllipse(4, 9, 2, 2);
}

void DrawPlaceholder(QPainter& p) {
  p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(2, 2, 11, 11);
  p.drawLine(5, 10, 10, 5);
}

void DrawUsb(QPainter& p) {
  p.setPen(QPen(QColor(30, 60, 150), 2));
  p.drawLine(8, 14, 8, 3);
  p.drawLine(8, 10, 4, 7);
  p.drawLine(8, 8, 12, 5);
  p.setBrush(QColor(30, 60, 150));
  p.drawEllipse(6, 1, 4, 3);
  p.drawRect(11, 3, 2, 2);
  p.drawEllipse(3, 5, 2, 2);
}

}  // namespace

// Kinds 0, 1, 2, 3 and 6 have their own picture; any other kind, including 4 and 5, gets the
// dotted placeholder.
QIcon NodeIcon(int kind) {
  QPixmap pixmap = Canvas();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (kind) {
    case 0:
      DrawComputer(p);
      break;
    case 1:
      DrawGlobe(p);
      break;
    case 2:
      DrawSerialPort(p);
      break;
    case 3:
      DrawTracker(p);
      break;
    case 6:
      DrawUsb(p);
      break;
    default:
      DrawPlaceholder(p);
      break;
  }
  return QIcon(pixmap);
}

QPixmap BadgePixmap() {
  QPixmap pixmap = Canvas();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 30, 30), 1));
  p.setBrush(QColor(230, 90, 80));
  p.drawRect(3, 4, 10, 11);
  p.drawRect(2, 2, 12, 2);
  p.drawRect(6, 0, 4, 2);
  p.setPen(QPen(Qt::white, 1));
  for (int x = 5; x <= 11; x += 3) p.drawLine(x, 6, x, 13);
  return pixmap;
}

// The timer advances the lit dot every 80 ms and wraps after the twelfth. Repaints are requested
// only while the widget is visible, but the step keeps counting.
BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent) {
  setFixedSize(kAnimationSize, kAnimationSize);
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kAnimationDots;
    if (isVisible()) update();
  });
  timer->start(kAnimationStepMs);
}

// Dots are spaced 30 degrees apart on a circle of radius 43.2 px around the centre. A dot's age is
// how many steps ago it was lit: with step_ 3, dot 1 has age 2 and alpha 1 - 2/12 ≈ 0.83, while
// dot 3 has age 0, full alpha and radius 10.8 px instead of 6.
void BusyAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  const QColor base = palette().color(QPalette::Highlight);
  for (int i = 0; i < kAnimationDots; ++i) {
    // Adding kAnimationDots before the modulo keeps the age non-negative when i is greater than
    // step_.
    const int age = (step_ - i + kAnimationDots) % kAnimationDots;
    QColor c = base;
    c.setAlphaF(1.0 - age / static_cast<double>(kAnimationDots));
    const double a = 2 * M_PI * i / kAnimationDots;
    const double r = kAnimationSize * 0.36;
    const double dot = kAnimationSize * (0.05 + 0.04 * (age == 0));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(r * std::cos(a), r * std::sin(a)), dot, dot);
  }
}

// A frameless tool window owned by owner, with the spinner above a Terminate button of the same
// 120 px width.
BusyWindow::BusyWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashScreen"));
  setFixedSize(kBusySize, kBusySize);
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(6, 6, 6, 8);
  layout->addWidget(new BusyAnimation(frame), 0, Qt::AlignHCenter);
  Terminate = new QPushButton(QStringLiteral("Terminate"), frame);
  Terminate->setObjectName(QStringLiteral("Terminate"));
  Terminate->setFixedWidth(kAnimationSize);
  layout->addWidget(Terminate, 0, Qt::AlignHCenter);
}

// A flat table: any valid parent has no rows.
int ConfigRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ConfigRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant ConfigRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const ConfigRow& r = rows_[index.row()];
  // EditRole returns the same text, so an editor opens holding the current value.
  if (role == Qt::DisplayRole || role == Qt::EditRole)
    return index.column() == 0 ? r.name : r.value;
  // A value that differs from its default, as recorded in changed_, is drawn in the "changed"
  // colour for the application palette.
  if (role == Qt::ForegroundRole && index.column() == 1 && Changed(index.row()))
    return ChangeKindColour(ChangeKind::Changed, QApplication::palette());
  // Name cells get the row description as a tooltip, and no tooltip when it is empty.
  if (role == Qt::ToolTipRole && index.column() == 0) {
    const QString d = RowDescription(r);
    return d.isEmpty() ? QVariant() : QVariant(d);
  }
  return {};
}

QVariant ConfigRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1.
  if (orientation == Qt::Vertical) return section + 1;
  return section == 0 ? QStringLiteral("Parameter") : QStringLiteral("Value");
}

Qt::ItemFlags ConfigRowsModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only the value column is editable.
  return index.column() == 1 ? f | Qt::ItemIsEditable : f;
}

// Rejects other roles, the name column and rows beyond rows_. On success the row's change flag is
// recomputed.
bool ConfigRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != 1 || index.row() >= static_cast<int>(rows_.size()))
    return false;
  rows_[index.row()].value = value.toString();
  MarkChanged(index.row());
  // The description drawn after the name follows the value.
  emit dataChanged(this->index(index.row(), 0), index);
  return true;
}

// Recomputes every change flag from rows_ inside a model reset, so attached views drop and re-read
// all rows.
void ConfigRowsModel::Reload() {
  beginResetModel();
  changed_.assign(rows_.size(), false);
  for (size_t i = 0; i < rows_.size(); ++i) changed_[i] = DiffersFromDefault(rows_[i]);
  endResetModel();
}

void ConfigRowsModel::MarkChanged(int row) {
  // Resizes changed_ to match rows_ if their sizes differ; any added entries start false before
  // this row's flag is computed.
  if (changed_.size() != rows_.size()) changed_.resize(rows_.size(), false);
  changed_[row] = DiffersFromDefault(rows_[row]);
}

// The right-hand 22 px of the cell, inset by 1 px. For a cell spanning x 100 to 299, left = 299 -
// 22 + 1 = 278 and width 21, so it covers 278 to 298; the height loses 1 px at top and bottom.
QRect ConfigRowsDelegate::ButtonRect(const QRect& cell) {
  return QRect(cell.right() - kButtonWidth + 1, cell.top() + 1, kButtonWidth - 1,
               cell.height() - 2);
}

void ConfigRowsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // Default painting comes first; the bar, description and button are drawn over it.
  QStyledItemDelegate::paint(painter, option, index);
  if (index.row() >= static_cast<int>(rows_.size())) return;
  const ConfigRow& row = rows_[index.row()];
  // save and restore keep the pen changes below from carrying into later painting with the same
  // painter.
  painter->save();
  if (index.column() == 0) {
    const QRect& r = option.rect;
    // A 2 px bar at the cell's left edge, coloured from the row name through ColorOfName.
    painter->fillRect(QRect(r.left(), r.top(), kColourBarWidth, r.height()),
                      QColor::fromRgb(ColorOfName(ToLatin1(row.name))));
    const QString description = RowDescription(row);
    if (!description.isEmpty()) {
      const QFontMetrics fm(option.font);
      // The description starts after the name's text width, plus 4 px taken as the text's left
      // margin and an 8 px gap. It is elided to whatever width remains in the cell.
      const int textLeft = r.left() + 4 + fm.horizontalAdvance(row.name) + kDescriptionGap;
      // Selected rows use the highlighted text colour so the description stays readable on the
      // selection.
      painter->setPen(option.palette.color(option.state & QStyle::State_Selected
                                               ? QPalette::HighlightedText
                                               : QPalette::PlaceholderText));
      painter->drawText(QRect(textLeft, r.top() + kDescriptionDrop, r.right() - textLeft,
                              r.height() - kDescriptionDrop),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                        fm.elidedText(description, Qt::ElideRight, r.right() - textLeft));
    }
  } else if (row.ellipsis) {
    QStyleOptionButton button;
    button.rect = ButtonRect(option.rect);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget* w = option.widget;
    (w ? w->style() : QApplication::style())
        ->drawControl(QStyle::CE_PushButton, &button, painter, w);
  }
  painter->restore();
}

// A mouse release inside the "..." area of a value cell with ellipsis calls onEllipsis with the
// row and returns true. Other events, and releases elsewhere in the cell, go to the default
// delegate handling.
bool ConfigRowsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::MouseButtonRelease && index.column() == 1 &&
      index.row() < static_cast<int>(rows_.size()) && rows_[index.row()].ellipsis) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (ButtonRect(option.rect).contains(mouse->position().toPoint())) {
      if (onEllipsis) onEllipsis(index.row());
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Converts plain help text line by line, escaping every line. A line with a tab becomes a table
// row: the text before the first tab, a 16 px spacer cell, then the rest. Consecutive tab lines
// share one table, and a blank line right before a tab line is dropped. A plain first line is
// bold. Example: "Title\nintro\n\nA\tone" gives "<b>Title</b><br>intro<br>" followed by a one-row
// table holding A and one.
QString HelpTextAsHtml(const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  QString html;
  bool inTable = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const qsizetype tab = lines[i].indexOf(QLatin1Char('\t'));
    // Opens or closes a table wherever a line's having a tab differs from the current table state.
    if ((tab >= 0) != inTable) {
      html += inTable ? QStringLiteral("</table>")
                      : QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
      inTable = !inTable;
    }
    if (inTable) {
      html += QStringLiteral("<tr><td>") + lines[i].left(tab).toHtmlEscaped() +
              QStringLiteral("</td><td width=\"16\"></td><td>") +
              lines[i].mid(tab + 1).toHtmlEscaped() + QStringLiteral("</td></tr>");
    } else if (lines[i].isEmpty() && i + 1 < lines.size() && lines[i + 1].contains('\t')) {
      continue;  // the table keeps its own distance
    } else if (i == 0) {
      html += QStringLiteral("<b>") + lines[i].toHtmlEscaped() + QStringLiteral("</b><br>");
    } else {
      html += lines[i].toHtmlEscaped() + QStringLiteral("<br>");
    }
  }
  // Closes a table still open when the text ends on tab lines.
  if (inTable) html += QStringLiteral("</table>");
  return html;
}

namespace {

// Event filter for one QLineEdit; watched is cast without a check, so the filter must only be
// installed through ClearOnEscape.
class EscapeClears : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // ShortcutOverride is handled too: accepting it keeps an Esc shortcut elsewhere from firing,
    // so the following KeyPress reaches the field and clears it.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (!key || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    auto* edit = static_cast<QLineEdit*>(watched);
    // Taken only when there is something to clear; an empty field lets Esc go on.
    if (edit->text().isEmpty()) return false;
    // Only the KeyPress clears; the override pass alone leaves the text in place.
    if (event->type() == QEvent::KeyPress) edit->clear();
    event->accept();
    return true;
  }
};

}  // namespace

void ClearOnEscape(QLineEdit* edit) {
  // Parented to the edit, so the filter is deleted with it.
  edit->installEventFilter(new EscapeClears(edit));
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  // onClick runs on a left press only when it is set; the base handler still runs for every press.
  if (event->button() == Qt::LeftButton && onClick) onClick();
  QLabel::mousePressEvent(event);
}

// Lists the platform default first, then each factory style whose name differs from it ignoring
// case, then the dark style last. With default "windows" and keys Windows and Fusion, the list is
// windows, Fusion, kDarkStyle.
QStringList StyleNames(const QString& platformDefault) {
  QStringList names{platformDefault};
  for (const QString& key : QStyleFactory::keys())
    if (key.compare(platformDefault, Qt::CaseInsensitive) != 0) names << key;
  names << kDarkStyle;
  return names;
}

bool ApplyStyle(const QString& name) {
  // The dark style is Fusion with a hand-set palette; its Base (30, 31, 34) falls below kDarkBase.
  if (name == kDarkStyle) {
    if (!QApplication::setStyle(QStringLiteral("Fusion"))) return false;
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 47, 51));
    p.setColor(QPalette::WindowText, QColor(225, 225, 225));
    p.setColor(QPalette::Base, QColor(30, 31, 34));
    p.setColor(QPalette::AlternateBase, QColor(40, 42, 46));
    p.setColor(QPalette::Text, QColor(225, 225, 225));
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Button, QColor(55, 58, 63));
    p.setColor(QPalette::ButtonText, QColor(225, 225, 225));
    p.setColor(QPalette::ToolTipBase, QColor(55, 58, 63));
    p.setColor(QPalette::ToolTipText, QColor(225, 225, 225));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Disabled text and button text get a dimmer grey than the active 225.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    QApplication::setPalette(p);
    return true;
  }
  // Returns false without touching the palette when no style of that name can be created.
  // Otherwise the style's own palette replaces any palette set before, such as the dark one.
  QStyle* style = QApplication::setStyle(name);
  if (!style) return false;
  QApplication::setPalette(style->standardPalette());
  return true;
}

}  // namespace ravok
