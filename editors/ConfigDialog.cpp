/*
 * Connects EditorModel to a QTableView. EditorRowsModel shows each row's Label and Cell;
 * ListDelegate edits list rows with a combo and other rows with a line edit. Typed text goes in
 * through kTypingRole (SetCell, summary only) and a finished edit through Qt::EditRole (EditCell,
 * then the whole value column is redrawn); both emit CellChanged, which TOKRightDlg4 turns into
 * the status summary. DialogInitializer must run before each exec, since it resets the table
 * around the model's new rows.
 */
#include "editors/ConfigDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

namespace ravok {
namespace {

constexpr int kClientWidth = 437;
constexpr int kClientHeight = 400;
constexpr int kPanelHeight = 56;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kStatusMargin = 16;
constexpr int kMinStatusPointSize = 6;

QString FromLatin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int EditorRowsModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(model_.Rows().size());
}

int EditorRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant EditorRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // The tooltip repeats the text, so a clipped cell can be read in full.
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
  const TEditorRow& row = model_.Rows()[index.row()];
  return FromLatin1(index.column() == 0 ? row.Label : row.Cell);
}

QVariant EditorRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Parameter") : QStringLiteral("Value");
}

Qt::ItemFlags EditorRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 1) f |= Qt::ItemIsEditable;
  return f;
}

bool EditorRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 1) return false;
  if (role == kTypingRole) {
    // toLatin1 turns characters outside Latin-1 into '?'; SetCell stores the text without the
    // block change, and only CellChanged is signalled.
    model_.SetCell(index.row(), value.toString().toLatin1().toStdString());
    emit CellChanged();
    return true;
  }
  if (role != Qt::EditRole) return false;
  model_.EditCell(index.row(), value.toString().toLatin1().toStdString());
  // The block change may rewrite the ParameterIndex cell as well.
  emit dataChanged(this->index(0, 1), this->index(rowCount() - 1, 1));
  emit CellChanged();
  return true;
}

void EditorRowsModel::Reset(const std::function<void()>& change) {
  // Rows can change in number with the dialog chosen, so views drop their rows and any open editor
  // around the change.
  beginResetModel();
  change();
  endResetModel();
}

QStringList EditorRowsModel::ListOf(int row) const {
  QStringList entries;
  if (row < 0 || row >= rowCount()) return entries;
  const int list = model_.Rows()[row].List;
  if (list == kFreeText) return entries;
  for (const std::string& entry : model_.List(list)) entries << FromLatin1(entry);
  return entries;
}

QWidget* ListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // A different model type gives no list and so a plain line edit.
  const auto* rows = qobject_cast<const EditorRowsModel*>(index.model());
  const QStringList entries = rows ? rows->ListOf(index.row()) : QStringList();
  auto* model = const_cast<QAbstractItemModel*>(index.model());
  // A persistent index follows the cell and turns invalid on a model reset, so typing into an
  // editor that outlived its row is ignored.
  const QPersistentModelIndex cell(index);
  auto typing = [model, cell](const QString& text) {
    if (cell.isValid()) model->setData(cell, text, kTypingRole);
  };
  if (entries.isEmpty()) {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // textEdited fires only for the operator's edits, not for the text setEditorData puts in.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
      connect(line, &QLineEdit::textEdited, editor, typing);
    return editor;
  }
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->addItems(entries);
  // Picking an entry commits at once: commitData leads to setModelData and the EditRole path, so
  // the block change runs without leaving the cell.
  connect(combo, &QComboBox::activated, this,
          [this, combo] { emit const_cast<ListDelegate*>(this)->commitData(combo); });
  // editTextChanged also fires for programmatic changes, which setEditorData blocks.
  connect(combo, &QComboBox::editTextChanged, combo, typing);
  return combo;
}

void ListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // Showing the cell is not typing.
    const QSignalBlocker quiet(combo);
    const QString text = index.data(Qt::EditRole).toString();
    const int at = combo->findText(text);
    // A matching entry is selected, then the edit text is set anyway so a value outside the list
    // still shows.
    if (at >= 0) combo->setCurrentIndex(at);
    combo->setEditText(text);
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void ListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
  // Typing has already put the text in the cell; leaving it still counts as the edit
  // (the block change runs then).
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // For an editable combo currentText is the edit text, so free text commits as typed.
    model->setData(index, combo->currentText(), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

void ClickableStatusBar::mousePressEvent(QMouseEvent* event) {
  // Any mouse button emits clicked, after the base class has handled the press.
  QStatusBar::mousePressEvent(event);
  emit clicked();
}

TOKRightDlg4::TOKRightDlg4(QWidget* parent, const std::vector<TCanConfigTypes>& canTypes)
    : QDialog(parent), model_(canTypes) {
  setObjectName(QStringLiteral("OKRightDlg4"));
  setWindowTitle(QStringLiteral("Edit parameter"));
  resize(kClientWidth, kClientHeight);

  // rows_ refers to model_, and both belong to the dialog.
  rows_ = new EditorRowsModel(model_, this);
  ValueListEditor1 = new QTableView(this);
  ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
  ValueListEditor1->setModel(rows_);
  // The delegate serves the Value column only; Parameter cells are read only anyway.
  ValueListEditor1->setItemDelegateForColumn(1, new ListDelegate(ValueListEditor1));
  ValueListEditor1->verticalHeader()->hide();
  ValueListEditor1->setWordWrap(false);
  ValueListEditor1->verticalHeader()->setDefaultSectionSize(
      ValueListEditor1->fontMetrics().height() + 6);
  ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
  ValueListEditor1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts on any trigger, so clicking a value cell opens its editor straight away.
  ValueListEditor1->setEditTriggers(QAbstractItemView::AllEditTriggers);

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFixedHeight(kPanelHeight);
  auto* ok = new QPushButton(QStringLiteral("OK"), panel);
  ok->setObjectName(QStringLiteral("OKBtn"));
  ok->setDefault(true);
  ok->setFixedSize(kButtonWidth, kButtonHeight);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  cancel->setFixedSize(kButtonWidth, kButtonHeight);
  StatusBar1 = new ClickableStatusBar(panel);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  statusText_ = new QLabel(StatusBar1);
  statusText_->setObjectName(QStringLiteral("StatusText"));
  // A long summary must not widen the form.
  statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  StatusBar1->addWidget(statusText_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 4, 8, 0);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(0);
  panelLayout->addLayout(buttons);
  panelLayout->addStretch();
  panelLayout->addWidget(StatusBar1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ValueListEditor1);
  layout->addWidget(panel);

  // accept ends in the done override below, which commits an open editor first.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(rows_, &EditorRowsModel::CellChanged, this, &TOKRightDlg4::ShowSummary);
  connect(StatusBar1, &ClickableStatusBar::clicked, this, &TOKRightDlg4::StatusBar1Click);
}

void TOKRightDlg4::DialogInitializer(int Index, const QString& Value) {
  rows_->Reset([&] { model_.DialogInitializer(Index, Value.toLatin1().toStdString()); });
  // With DialogId() 0 the first column keeps its width.
  if (model_.DialogId() != 0) ValueListEditor1->setColumnWidth(0, model_.ColumnWidth());
  ShowSummary();
}

QString TOKRightDlg4::DialogResult(int Index) const {
  return FromLatin1(model_.DialogResult(Index));
}

QString TOKRightDlg4::StatusText() const {
  return statusText_->text();
}

void TOKRightDlg4::done(int result) {
  // A cell still being edited counts: moving the current cell away commits it.
  if (result == QDialog::Accepted)
    ValueListEditor1->selectionModel()->setCurrentIndex(QModelIndex(),
                                                        QItemSelectionModel::NoUpdate);
  QDialog::done(result);
}

void TOKRightDlg4::StatusBar1Click() {
  // The model's click handling changes what StatusText returns, so the summary is redrawn.
  model_.StatusBarClick();
  ShowSummary();
}

void TOKRightDlg4::ShowSummary() {
  const QString text = FromLatin1(model_.StatusText());
  // The bit map is long: a smaller font keeps all 64 bits readable in the form's width.
  QFont font = this->font();
  const int available = width() - kStatusMargin;
  // Tries sizes from the current one down to kMinStatusPointSize + 1: text that never fits ends at
  // that size and is clipped by the label, whose width is ignored in layout. A font sized in
  // pixels has pointSize -1 and is left as it is.
  for (int size = font.pointSize(); size > kMinStatusPointSize; --size) {
    font.setPointSize(size);
    if (QFontMetrics(font).horizontalAdvance(text) <= available) break;
  }
  statusText_->setFont(font);
  statusText_->setText(text);
  // The tooltip carries the full summary when the label clips it.
  statusText_->setToolTip(text);
}

void TOKRightDlg4::resizeEvent(QResizeEvent* event) {
  // The available width changed, so the font size is fitted again.
  QDialog::resizeEvent(event);
  ShowSummary();
}

}  // namespace ravok
