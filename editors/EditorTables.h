// The typed parameter editors as data: the frame blocks, the tracker options and one
// declarative entry per editor (parameters, column width, row labels, drop-down lists and
// the status summary). EditorModel turns an entry and a value into rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravok {

constexpr int kEditorCount = 26;
constexpr int kFrameBlockCount = 89;
constexpr int kOptionCount = 190;
// The drop-down lists are numbered 0 to 5; list 0 is the fixed "0"/"1" list.
constexpr int kListCount = 6;

// A row descriptor (Id: drop-down list number, 0 for free text; Desc: label) or a value
// table entry (Id: stored value; Desc: its name). DescPL is carried but never shown.
struct TConfigList {
  int32_t Id = 0;
  std::string Desc;
  std::string DescPL;
};

// One block of the tracker's data frame: what FrameConfig selects and what the
// ParameterId of filters and events names.
struct TFrameBlock {
  int32_t Id;
  int32_t Bytes;
  std::string_view Items;
};

struct TOption {
  int32_t Id;
  std::string_view Name;
};

const std::vector<TFrameBlock>& FrameBlocks();  // 89 blocks, ascending Id
const std::vector<TOption>& TrackerOptions();   // 190 options, Id = row number
const TFrameBlock* FindFrameBlock(int32_t id);  // nullptr when there is no such block

// Where an editor's rows come from: its field list, or one row per frame block / option.
enum class RowSource { Fields, FrameBlocks, Options };

// How a drop-down list is filled when its editor opens.
enum class ListKind {
  Values,     // "value (name)" from the value table
  Plain,      // the values alone
  Blocks,     // one entry per frame block
  IndexList,  // positions 1 to 8 of the block in the ParameterId row
  CanTypes,   // the CAN configuration types
};

enum class SummaryKind {
  None,
  FrameSize,     // editor 1
  OptionsCount,  // editor 2
  BitMapToggle,  // editor 6: byte order from the process-wide status-bar toggle
  BitMapMode2,   // editor 17: Motorola when bit 1 of ResultMode2 is set
};

struct TValueName {
  int32_t Value;
  std::string_view Name;
};

struct TListSpec {
  int Number;  // 1 to 5
  ListKind Kind;
  std::vector<TValueName> Values;  // for Values and Plain
};

struct TRowSpec {
  std::string_view Label;
  int List;  // 0: free text
};

// Parameters Base+First .. Base+Last; Last 0 names just Base.
struct TParamRange {
  std::string_view Base;
  int First;
  int Last;
};

struct TEditorSpec {
  int Id;
  std::vector<TParamRange> Params;
  int ColumnWidth;
  RowSource Rows;
  std::vector<TRowSpec> Fields;  // for RowSource::Fields
  std::vector<TListSpec> Lists;
  SummaryKind Summary;
};

const std::vector<TEditorSpec>& EditorTable();  // 26 editors, Id = position + 1
const TEditorSpec* FindEditor(int id);          // nullptr outside 1 to 26
// True when name is one of the parameters the editor lists.
bool EditorHandles(const TEditorSpec& editor, std::string_view name);

}  // namespace ravok
