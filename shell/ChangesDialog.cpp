/*
 * Shows a configuration diff as a table of changes that the operator ticks row by row before
 * choosing Write or Cancel. The constructor builds the summary label, the table and the buttons.
 * FillTable then creates one row per ConfigChange, and only after that is itemChanged connected,
 * so the initial check states call no handler. A tick toggle goes through TickChanged into the
 * caller's diff, then ShowTicked restyles that row and ShowSummary refreshes the label and the
 * Write button. The diff is held by reference and edited in place, so it must outlive the dialog.
 */
#include "shell/ChangesDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "operations/ConfigView.h"
#include "operations/Operation.h"

namespace ravok {
namespace {

// Column order of the table; kColumns counts the columns and sizes the table.
enum Column { kTick, kKind, kName, kOld, kNew, kColumns };
constexpr int kDialogWidth = 760;
constexpr int kDialogHeight = 420;
constexpr int kNameWidth = 170;
constexpr int kKindWidth = 90;
// Compared with QColor::lightness of the palette's Base. The dark palette set by ApplyStyle has
// Base (30, 31, 34), whose lightness is (34 + 30) / 2 = 32, so it counts as dark.
constexpr int kDarkBase = 128;  // a base colour darker than this is a dark skin

struct KindLook {
  ChangeKind kind;
  const char* text;
  QColor light;  // on a light base
  QColor dark;   // on a dark base
};

const KindLook kKindLooks[] = {
    {ChangeKind::Added, "+ added", QColor(0, 120, 0), QColor(120, 215, 120)},
    {ChangeKind::Changed, "~ changed", QColor(170, 80, 0), QColor(255, 180, 90)},
    {ChangeKind::Deleted, "- deleted", QColor(190, 0, 0), QColor(255, 125, 125)},
};

// Linear search of the three looks; a kind not in the table falls back to the "changed" look at
// index 1.
const KindLook& LookOf(ChangeKind kind) {
  for (const KindLook& k : kKindLooks)
    if (k.kind == kind) return k;
  return kKindLooks[1];
}

// Enabled and selectable but neither editable nor checkable. The tooltip repeats the text so that
// values cut off by the column width can still be read.
QTableWidgetItem* TextItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setToolTip(text);
  return item;
}

// When a stored form is given it is appended, e.g. new value 5 stored as 0x05 shows "5  (stored as
// 0x05)". With an empty stored form only the new value shows.
QString NewValueText(const ConfigChange& c) {
  const QString value = FromLatin1(c.newValue);
  if (c.storedValue.empty()) return value;
  return value + QStringLiteral("  (stored as ") + FromLatin1(c.storedValue) + QLatin1Char(')');
}

}  // namespace

// Picks the bright variant on a dark base so the kind text stays readable; see kDarkBase.
QColor ChangeKindColour(ChangeKind kind, const QPalette& palette) {
  const KindLook& look = LookOf(kind);
  return palette.color(QPalette::Base).lightness() < kDarkBase ? look.dark : look.light;
}

ChangesDialog::ChangesDialog(ConfigDiff& changes, QWidget* parent)
    : QDialog(parent), changes_(changes) {
  setObjectName(QStringLiteral("ChangesDialog"));
  setWindowTitle(QStringLiteral("Changes to write"));
  resize(kDialogWidth, kDialogHeight);
  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel;
  summary_->setObjectName(QStringLiteral("ChangesSummary"));
  layout->addWidget(summary_);

  table_ = new QTableWidget(0, kColumns);
  table_->setObjectName(QStringLiteral("ChangesTable"));
  table_->setHorizontalHeaderLabels({QString(), QStringLiteral("Kind"), QStringLiteral("Parameter"),
                                     QStringLiteral("On the tracker"),
                                     QStringLiteral("New value")});
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  // Row height is the font height plus 8 px of padding.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
  QHeaderView* header = table_->horizontalHeader();
  // The tick column fits its box, both value columns share the spare width, and the kind and name
  // columns keep fixed widths.
  header->setSectionResizeMode(kTick, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(kOld, QHeaderView::Stretch);
  header->setSectionResizeMode(kNew, QHeaderView::Stretch);
  table_->setColumnWidth(kKind, kKindWidth);
  table_->setColumnWidth(kName, kNameWidth);
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  write_ = new QPushButton(QStringLiteral("Write"));
  write_->setObjectName(QStringLiteral("WriteButton"));
  write_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("CancelButton"));
  buttons->addWidget(write_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(write_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Connected after FillTable so the check states set while filling never reach TickChanged.
  FillTable();
  ShowSummary();
  // itemChanged also fires when ShowTicked recolours the text cells, so only the tick column is
  // acted on.
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == kTick) TickChanged(item->row(), item->checkState() == Qt::Checked);
  });
}

// Row r shows changes_[r], and TickChanged relies on that to map a row back to its change.
void ChangesDialog::FillTable() {
  table_->setRowCount(static_cast<int>(changes_.size()));
  for (int r = 0; r < table_->rowCount(); ++r) {
    const ConfigChange& c = changes_[r];
    auto* tick = new QTableWidgetItem;
    tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    tick->setCheckState(c.ticked ? Qt::Checked : Qt::Unchecked);
    table_->setItem(r, kTick, tick);
    auto* kind = TextItem(QString::fromLatin1(LookOf(c.kind).text));
    // The kind colour is fixed at fill time from the dialog's palette as it is then.
    kind->setForeground(ChangeKindColour(c.kind, palette()));
    table_->setItem(r, kKind, kind);
    table_->setItem(r, kName, TextItem(FromLatin1(c.name)));
    table_->setItem(r, kOld, TextItem(FromLatin1(c.oldValue)));
    table_->setItem(r, kNew, TextItem(NewValueText(c)));
    ShowTicked(r);
  }
}

void ChangesDialog::ShowTicked(int row) {
  // An unticked row stays in the list, dimmed: it will be left as the tracker has it.
  const bool ticked = changes_[row].ticked;
  for (int column : {kName, kOld, kNew}) {
    QTableWidgetItem* item = table_->item(row, column);
    // Clearing ForegroundRole returns the cell to the view's default text colour.
    if (ticked)
      item->setData(Qt::ForegroundRole, QVariant());
    else
      item->setForeground(palette().color(QPalette::PlaceholderText));
  }
}

// A row outside the diff is ignored before any tick is written.
void ChangesDialog::TickChanged(int row, bool ticked) {
  if (row < 0 || row >= static_cast<int>(changes_.size())) return;
  changes_[row].ticked = ticked;
  ShowTicked(row);
  ShowSummary();
}

void ChangesDialog::ShowSummary() {
  // The Write button's state is recomputed together with the label; an empty diff leaves it
  // disabled.
  summary_->setText(ChangesSummary(changes_));
  // Nothing ticked leaves nothing to write.
  write_->setEnabled(std::any_of(changes_.begin(), changes_.end(),
                                 [](const ConfigChange& c) { return c.ticked; }));
}

}  // namespace ravok
