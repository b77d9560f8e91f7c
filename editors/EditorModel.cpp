/*
 * Turns one editor entry of the table and a comma-separated value into rows, drop-down lists and a
 * status summary, and turns the rows back into value text. DialogInitializer clears the state,
 * then fills one row per field (building the lists first so cells can show "value (name)") or one
 * 0/1 row per frame block or option. It then records the editor id and computes the summary.
 * SetCell and EditCell change a cell and recompute the summary; EditCell also rebuilds the index
 * list when ParameterId changes. DialogResult answers only for the editor last prepared.
 */
#include "editors/EditorModel.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "params/Params.h"

namespace ravok {
namespace {

constexpr std::string_view kParameterId = "ParameterId";
constexpr std::string_view kParameterIndex = "ParameterIndex";
constexpr int kIndexListPositions = 8;

// Label of a choice row, e.g. id 10 and name "abc" give "10: abc"; ChoiceId reads the 10 back.
std::string ChoiceLabel(int32_t id, std::string_view name) {
  return std::to_string(id) + ": " + std::string(name);
}

// Drop-down entry, e.g. 3 and "abc" give "3 (abc)"; EntryValue recovers "3".
std::string ValueEntry(int32_t value, std::string_view name) {
  return std::to_string(value) + " (" + std::string(name) + ")";
}

// Every field of value read as an integer, looked up once per row.
std::set<int32_t> FieldNumbers(std::string_view value) {
  std::set<int32_t> numbers;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    // A count of npos takes the rest of the text. Fields that are not numbers, empty ones
    // included, add 0: "5,,7" gives {0, 5, 7}.
    numbers.insert(
        IntOrZero(value.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) return numbers;
    start = comma + 1;
  }
}

// The identifier that starts the label of a frame block or option row ("10: CanId,...").
int32_t ChoiceId(std::string_view label) {
  // Without a colon, find returns npos and the whole label is read.
  return IntOrZero(label.substr(0, label.find(':')));
}

}  // namespace

int32_t IntOrZero(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before any hex prefix, so "-$10" reads as -16.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  const std::string_view digits = text.substr(i);
  // Nothing after the sign or prefix, or a second sign, reads as 0.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+') return 0;
  uint64_t magnitude = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // Any trailing character, a blank included, makes the whole text 0: "12 " gives 0.
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  // Hex may name any 32-bit pattern; decimal must fit a signed 32-bit number.
  if (base == 16) {
    if (magnitude > UINT32_MAX) return 0;
    // Hex keeps the bit pattern: "$FFFFFFFF" gives -1. A minus sign negates modulo 2^32, so "-$1"
    // also gives -1.
    const auto bits = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  // Negative decimals may go one further: "-2147483648" reads, but "2147483648" gives 0.
  if (magnitude > uint64_t{INT32_MAX} + (negative ? 1 : 0)) return 0;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                  : static_cast<int32_t>(magnitude);
}

std::string EntryValue(std::string_view entry) {
  const size_t pos = entry.find(" (");
  // Requiring pos >= 1 keeps an entry that starts with " (" whole, so the value is never empty: "3
  // (x)" gives "3", but " (x)" stays " (x)".
  if (pos != std::string_view::npos && pos >= 1) return std::string(entry.substr(0, pos));
  return std::string(entry);
}

std::string FrameSizeText(const std::vector<int32_t>& selectedBlocks) {
  int first = 0, second = 0, overflow = 0;
  bool secondBegun = false, overflowBegun = false;
  // Blocks are taken in FrameBlocks order, not selection order. Unknown or repeated ids in the
  // selection change nothing.
  for (const TFrameBlock& block : FrameBlocks()) {
    if (std::find(selectedBlocks.begin(), selectedBlocks.end(), block.Id) == selectedBlocks.end())
      continue;
    // The first frame stops taking blocks once one goes to the second, and all blocks go to
    // overflow once one has. Example with 200, 100 and 100 bytes: first 200, then second 100 and
    // 200, giving "Frame size: 200 and 200 bytes".
    if (!secondBegun && first + block.Bytes <= kFrameBytesLimit) {
      first += block.Bytes;
    } else if (!overflowBegun && second + block.Bytes <= kFrameBytesLimit) {
      secondBegun = true;
      second += block.Bytes;
    } else {
      secondBegun = overflowBegun = true;
      overflow += block.Bytes;
    }
  }
  std::string text = "Frame size: " + std::to_string(first);
  if (secondBegun) text += " and " + std::to_string(second);
  text += " bytes";
  if (overflowBegun) text += ", Overflow: " + std::to_string(overflow) + " bytes";
  return text;
}

std::string OptionsCountText(int selected) {
  // Example: 40 selected gives "Options count: 32, Overflow: 8".
  const int count = std::min(selected, kMaxOptions);
  std::string text = "Options count: " + std::to_string(count);
  if (selected > count) text += ", Overflow: " + std::to_string(selected - count);
  return text;
}

std::string BitMapText(int32_t startBit, int32_t bits, bool motorola) {
  // Widened to 64 bits so that start plus bits cannot overflow.
  const int64_t s = startBit, n = bits;
  std::string text = motorola ? "M: " : "I: ";
  for (int g = 0; g < 8; ++g) {
    if (g) text += ' ';
    for (int j = 0; j < 8; ++j) {
      // Each group is one byte, shown as its number 1 to 8, with '*' for a bit inside the signal.
      // Intel numbers bits from the high end of each byte: start 0 with 4 bits gives "I: 1111****
      // 22222222 ...".
      const int64_t bit = motorola ? 64 - 8 * g - j : 8 * g + 7 - j;
      const bool selected = motorola ? (s - n < bit && bit <= s) : (s <= bit && bit < s + n);
      text += selected ? '*' : static_cast<char>('1' + g);
    }
  }
  return text;
}

bool& MotorolaBitMapView() {
  // A function-local static: one flag for the whole process, kept across models and across editor
  // openings.
  static bool motorola = false;
  return motorola;
}

// canTypes_ is a reference, so the vector passed in must outlive the model.
EditorModel::EditorModel(const std::vector<TCanConfigTypes>& canTypes) : canTypes_(canTypes) {
  lists_[0] = {"0", "1"};
}

void EditorModel::DialogInitializer(int index, std::string_view value) {
  // Cleared first, so an unknown index leaves an empty table and DialogId 0; DialogResult then
  // returns empty text.
  dialogId_ = 0;
  rows_.clear();
  status_.clear();
  const TEditorSpec* editor = FindEditor(index);
  if (!editor) return;
  columnWidth_ = editor->ColumnWidth;
  if (editor->Rows == RowSource::Fields)
    FillFieldEditor(*editor, value);
  else
    FillChoiceEditor(*editor, value);
  // Set only after filling, so UpdateSummary, which reads the current editor through Current, sees
  // the new one.
  dialogId_ = index;
  UpdateSummary();
}

void EditorModel::FillFieldEditor(const TEditorSpec& editor, std::string_view value) {
  // The index list follows the block of the value's ParameterId field.
  int32_t block = 0;
  // Field positions in FieldOf count from 1; if ParameterId appears more than once, the last one
  // sets the block.
  for (size_t k = 0; k < editor.Fields.size(); ++k)
    if (editor.Fields[k].Label == kParameterId)
      block = IntOrZero(FieldOf(static_cast<int>(k) + 1, value));
  // Lists are built before the rows so that CellTextFor can match each field against its list.
  for (const TListSpec& list : editor.Lists) BuildList(list, block);
  for (size_t k = 0; k < editor.Fields.size(); ++k) {
    const TRowSpec& spec = editor.Fields[k];
    const std::string field = FieldOf(static_cast<int>(k) + 1, value);
    TEditorRow row{std::string(spec.Label), field, kFreeText};
    if (spec.List > 0) {
      row.List = spec.List;
      row.Cell = CellTextFor(spec.List, field);
    }
    rows_.push_back(std::move(row));
  }
}

void EditorModel::FillChoiceEditor(const TEditorSpec& editor, std::string_view value) {
  const std::set<int32_t> held = FieldNumbers(value);
  auto add = [&](int32_t id, std::string_view name) {
    // A row is checked when its id is among the value's numbers: "3,10" checks rows 3 and 10.
    rows_.push_back({ChoiceLabel(id, name), held.count(id) ? "1" : "0", 0});
  };
  if (editor.Rows == RowSource::FrameBlocks)
    for (const TFrameBlock& b : FrameBlocks()) add(b.Id, b.Items);
  else
    for (const TOption& o : TrackerOptions()) add(o.Id, o.Name);
}

void EditorModel::BuildList(const TListSpec& spec, int32_t block) {
  std::vector<std::string>& list = lists_[spec.Number];
  // Cleared first, so reopening an editor replaces the previous entries instead of appending to
  // them.
  list.clear();
  switch (spec.Kind) {
    case ListKind::Values:
      for (const TValueName& v : spec.Values) list.push_back(ValueEntry(v.Value, v.Name));
      break;
    case ListKind::Plain:
      for (const TValueName& v : spec.Values) list.push_back(std::to_string(v.Value));
      break;
    case ListKind::Blocks:
      for (const TFrameBlock& b : FrameBlocks()) list.push_back(ValueEntry(b.Id, b.Items));
      break;
    case ListKind::IndexList:
      list = IndexList(block);
      break;
    case ListKind::CanTypes:
      for (const TCanConfigTypes& t : canTypes_) list.push_back(CanTypeEntry(t.Config));
      break;
  }
}

std::vector<std::string> EditorModel::IndexList(int32_t block) const {
  std::vector<std::string> list;
  for (int position = 1; position <= kIndexListPositions; ++position) {
    // ConfigNames holds 16-bit ids; a block outside that range has no descriptions.
    const std::string desc =
        block >= 0 && block <= UINT16_MAX
            ? ConfigNameOf(static_cast<uint16_t>(block), static_cast<uint16_t>(position))
            : std::string();
    // A position without a description shows as the bare number, e.g. "3"; otherwise it shows as
    // "3 (desc)".
    list.push_back(desc.empty() ? std::to_string(position) : ValueEntry(position, desc));
  }
  return list;
}

std::string EditorModel::CellTextFor(int list, const std::string& value) const {
  // kFreeText and any other number outside 0 to 5 leave the value as it is.
  if (list < 0 || list >= kListCount) return value;
  for (const std::string& entry : lists_[list])
    if (EntryValue(entry) == value) return entry;
  return value;
}

std::string EditorModel::DialogResult(int index) const {
  const TEditorSpec* editor = FindEditor(index);
  // Another index gives empty text even when it names a valid editor.
  if (!editor || index != dialogId_) return {};
  std::string result;
  if (editor->Rows != RowSource::Fields) {
    for (const TEditorRow& row : rows_) {
      // A choice counts only when its cell value is exactly "1". Ids are joined in row order, e.g.
      // "3,10".
      if (EntryValue(row.Cell) != "1") continue;
      if (!result.empty()) result += ',';
      result += std::to_string(ChoiceId(row.Label));
    }
    return result;
  }
  // Every row keeps its field position, so an emptied cell stays an empty field.
  for (size_t k = 0; k < rows_.size(); ++k) {
    if (k) result += ',';
    // Only the value part is written back, so "3 (name)" becomes "3".
    result += EntryValue(rows_[k].Cell);
  }
  return result;
}

void EditorModel::SetCell(int row, std::string text) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  rows_[row].Cell = std::move(text);
  UpdateSummary();
}

void EditorModel::EditCell(int row, std::string text) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  rows_[row].Cell = std::move(text);
  // The block change runs only when the editor has a ParameterIndex row.
  if (rows_[row].Label == kParameterId && RowOf(kParameterIndex) >= 0) ChangeBlock();
  UpdateSummary();
}

void EditorModel::ChangeBlock() {
  // The block is read from the first ParameterId row.
  const int32_t block = IntOrZero(EntryValue(rows_[RowOf(kParameterId)].Cell));
  const int indexRow = RowOf(kParameterIndex);
  // A ParameterIndex row without a drop-down is given list 2 for the new index list.
  const int list = rows_[indexRow].List >= 0 ? rows_[indexRow].List : 2;
  lists_[list] = IndexList(block);
  rows_[indexRow].List = list;
  // The index keeps its value; it is shown with the new block's description, or bare if the new
  // list has no matching entry.
  rows_[indexRow].Cell = CellTextFor(list, EntryValue(rows_[indexRow].Cell));
}

void EditorModel::StatusBarClick() {
  // The flag is shared, so every other model's BitMapToggle summary follows it on its next update.
  MotorolaBitMapView() = !MotorolaBitMapView();
  UpdateSummary();
}

int EditorModel::RowOf(std::string_view label, int occurrence) const {
  for (size_t k = 0; k < rows_.size(); ++k)
    if (rows_[k].Label == label && --occurrence == 0) return static_cast<int>(k);
  return -1;
}

int32_t EditorModel::CellInt(std::string_view label) const {
  const int row = RowOf(label);
  // A missing row reads as 0, like text that is not a number.
  return row < 0 ? 0 : IntOrZero(EntryValue(rows_[row].Cell));
}

void EditorModel::UpdateSummary() {
  const TEditorSpec* editor = Current();
  if (!editor) return;
  switch (editor->Summary) {
    case SummaryKind::None:
      break;
    case SummaryKind::FrameSize: {
      std::vector<int32_t> selected;
      for (const TEditorRow& row : rows_)
        if (EntryValue(row.Cell) == "1") selected.push_back(ChoiceId(row.Label));
      status_ = FrameSizeText(selected);
      break;
    }
    case SummaryKind::OptionsCount:
      status_ = OptionsCountText(
          static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const TEditorRow& row) {
            return EntryValue(row.Cell) == "1";
          })));
      break;
    case SummaryKind::BitMapToggle:
      status_ = BitMapText(CellInt("ResultStartBit"), CellInt("ResultBits"), MotorolaBitMapView());
      break;
    case SummaryKind::BitMapMode2:
      status_ = BitMapText(CellInt("ResultStartBit"), CellInt("ResultBits"),
                           (CellInt("ResultMode2") & 2) != 0);
      break;
  }
}

}  // namespace ravok
