// The typed parameter editor without widgets: the rows (label, cell text, drop-down list),
// the six drop-down lists, the block change and the status summaries. The dialog binds a
// table to it; ravokctl drives it from the command line.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "editors/CanConfigTypes.h"
#include "editors/EditorTables.h"

namespace ravok {

constexpr int kFreeText = -1;  // TEditorRow::List of a row without drop-down
constexpr int kFrameBytesLimit = 256;
constexpr int kMaxOptions = 32;

struct TEditorRow {
  std::string Label;
  std::string Cell;
  int List = kFreeText;  // 0 to 5
};

// Integer reading of cell and file text: optional blanks and sign, decimal or "$"/"0x"
// hex; 0 when the text is not such a number or does not fit 32 bits.
int32_t IntOrZero(std::string_view text);
// The value of a drop-down entry: the text before its first " (" when that occurs at the
// second character or later, else the whole entry.
std::string EntryValue(std::string_view entry);

// Summaries, exposed for their own tests.
std::string FrameSizeText(const std::vector<int32_t>& selectedBlocks);
std::string OptionsCountText(int selected);
std::string BitMapText(int32_t startBit, int32_t bits, bool motorola);

// The Intel/Motorola choice of editor 6, shared by every editor in the process; starts Intel.
bool& MotorolaBitMapView();

class EditorModel {
 public:
  explicit EditorModel(const std::vector<TCanConfigTypes>& canTypes = ProgramCanConfigTypes());

  // Prepares editor index (1 to 26) for the value text; outside that range the table is
  // left empty.
  void DialogInitializer(int index, std::string_view value);
  // The value text built from the rows; empty when index is outside 1 to 26.
  std::string DialogResult(int index) const;

  int DialogId() const { return dialogId_; }
  int ColumnWidth() const { return columnWidth_; }
  const std::vector<TEditorRow>& Rows() const { return rows_; }
  const std::vector<std::string>& List(int n) const { return lists_[n]; }
  const std::string& StatusText() const { return status_; }

  // The operator is typing in a cell: the summary follows at once.
  void SetCell(int row, std::string text);
  // The operator changed a cell and left it: the block change runs for ParameterId, then
  // the summary is recomputed. Out-of-range rows are ignored.
  void EditCell(int row, std::string text);
  // A click on the status bar: flips the process-wide byte order and recomputes.
  void StatusBarClick();

  // The entry of list n whose value is exactly value, else value itself: how a field is
  // shown in a drop-down row.
  std::string CellTextFor(int list, const std::string& value) const;
  // Row of a label; occurrence counts from 1 for labels that repeat. -1 when absent.
  int RowOf(std::string_view label, int occurrence = 1) const;

 private:
  void FillFieldEditor(const TEditorSpec& editor, std::string_view value);
  void FillChoiceEditor(const TEditorSpec& editor, std::string_view value);
  void BuildList(const TListSpec& spec, int32_t block);
  std::vector<std::string> IndexList(int32_t block) const;
  void ChangeBlock();
  void UpdateSummary();
  const TEditorSpec* Current() const { return FindEditor(dialogId_); }
  int32_t CellInt(std::string_view label) const;

  const std::vector<TCanConfigTypes>& canTypes_;
  int dialogId_ = 0;
  int columnWidth_ = 0;
  std::vector<TEditorRow> rows_;
  std::array<std::vector<std::string>, kListCount> lists_;
  std::string status_;
};

}  // namespace ravok
