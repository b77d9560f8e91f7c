// The difference dialog shown before a configuration write: one row per change with a tick
// box, its kind, the parameter, the tracker's value and the value to write, the summary
// above the table, and Write / Cancel. Unticking a row clears its `ticked` at once.
#pragma once

#include <QColor>
#include <QDialog>

#include "params/ConfigDiff.h"

class QLabel;
class QPalette;
class QPushButton;
class QTableWidget;

namespace ravok {

// The colour of a change kind's text, readable on the palette's base (light or dark skin).
QColor ChangeKindColour(ChangeKind kind, const QPalette& palette);

class ChangesDialog : public QDialog {
 public:
  ChangesDialog(ConfigDiff& changes, QWidget* parent = nullptr);

 private:
  void FillTable();
  void TickChanged(int row, bool ticked);
  void ShowTicked(int row);
  void ShowSummary();

  ConfigDiff& changes_;
  QLabel* summary_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* write_ = nullptr;
};

}  // namespace ravok
