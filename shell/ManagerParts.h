// The pieces of RavokManager4's main window that are widgets of their own: the busy window,
// the icons of the device tree, the configuration editor's rows and their drawing, the
// pending-deletion badge, and the list of styles.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QLabel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

#include "files/ConfigXml.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace ravok {

// The icon of a device tree node kind (0..6), drawn by the program.
QIcon NodeIcon(int kind);
// The waste-bin picture of the pending-deletion badge.
QPixmap BadgePixmap();

// A turning ring of dots, the busy window's animation; runs from its creation.
class BusyAnimation : public QWidget {
 public:
  explicit BusyAnimation(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int step_ = 0;
};

// The busy window: 172 x 172, no border, a framed animation and "Terminate".
class BusyWindow : public QWidget {
 public:
  explicit BusyWindow(QWidget* owner);
  QPushButton* Terminate;
};

// The configuration rows as a table: the name (read only) and the value (edited in place).
class ConfigRowsModel : public QAbstractTableModel {
 public:
  explicit ConfigRowsModel(std::vector<ConfigRow>& rows, QObject* parent = nullptr)
      : QAbstractTableModel(parent), rows_(rows) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // The rows changed underneath: shows them again.
  void Reload();
  // Whether the row's value differs from the catalogue default (drawn in a colour of its own).
  bool Changed(int row) const {
    return row >= 0 && row < static_cast<int>(changed_.size()) && changed_[row];
  }

 private:
  void MarkChanged(int row);

  std::vector<ConfigRow>& rows_;
  std::vector<bool> changed_;  // per row, worked out when the rows or a value change
};

// Draws the colour bar and the description of the name cells, and the "..." button of
// rows with a typed editor; a click on that button calls onEllipsis with the row.
class ConfigRowsDelegate : public QStyledItemDelegate {
 public:
  explicit ConfigRowsDelegate(const std::vector<ConfigRow>& rows, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), rows_(rows) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where the "..." button of a value cell is drawn.
  static QRect ButtonRect(const QRect& cell);

  std::function<void(int row)> onEllipsis;

 private:
  const std::vector<ConfigRow>& rows_;
};

// The help panel's text as HTML: the first line (the name) bold, "label<TAB>cell" lines as
// a two-column table, every other line a line of its own; the text is escaped.
QString HelpTextAsHtml(const QString& text);

// Esc in the line edit clears it (the configuration editor's search field).
void ClearOnEscape(QLineEdit* edit);

// A label that reports clicks (the pending-deletion badge).
class ClickableLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// The styles the Skin list offers: the platform's default first, then the others Qt has,
// then our dark palette.
inline const QString kDarkStyle = QStringLiteral("Dark");
QStringList StyleNames(const QString& platformDefault);
// Applies a style by name; false when the platform does not have it.
bool ApplyStyle(const QString& name);

}  // namespace ravok
