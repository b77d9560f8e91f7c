// "Edit parameter" (TOKRightDlg4): the typed editor as a two-column table over
// EditorModel, with a drop-down for list rows, free text for the others and the status
// summary below. Created once and reused.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStatusBar>
#include <QStyledItemDelegate>

#include "editors/EditorModel.h"

class QLabel;
class QPushButton;
class QTableView;

namespace ravok {

// setData role for text still being typed in a cell: the summary follows it, the block
// change waits until the cell is left.
constexpr int kTypingRole = Qt::UserRole + 1;

// The rows of the editor model as a table: "Parameter" (read only) and "Value".
class EditorRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit EditorRowsModel(EditorModel& model, QObject* parent = nullptr)
      : QAbstractTableModel(parent), model_(model) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void Reset(const std::function<void()>& change);
  // Drop-down entries of a row; empty for free-text rows.
  QStringList ListOf(int row) const;

 signals:
  void CellChanged();

 private:
  EditorModel& model_;
};

// The drop-down of list rows: an editable combo box (any text is accepted, as in every
// cell) that commits as soon as an entry is picked.
class ListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};

// The status bar reports clicks: they flip the bit-map byte order.
class ClickableStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  using QStatusBar::QStatusBar;
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class TOKRightDlg4 : public QDialog {
  Q_OBJECT
 public:
  explicit TOKRightDlg4(QWidget* parent = nullptr,
                        const std::vector<TCanConfigTypes>& canTypes = ProgramCanConfigTypes());

  void DialogInitializer(int Index, const QString& Value);
  QString DialogResult(int Index) const;
  int DialogId() const { return model_.DialogId(); }
  QString StatusText() const;
  EditorModel& Model() { return model_; }

 protected:
  void done(int result) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void StatusBar1Click();
  void ShowSummary();

  EditorModel model_;
  EditorRowsModel* rows_;
  QTableView* ValueListEditor1;
  ClickableStatusBar* StatusBar1;
  QLabel* statusText_;
};

}  // namespace ravok
