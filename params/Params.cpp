// Catalogue lookups and the field helpers of the text form.
#include "params/Params.h"

#include "params/Hex.h"

#include <unordered_map>

namespace ravok {
namespace {

// 1-based positions of the first row with each name and each Pid.
struct CatalogueIndex {
  std::unordered_map<std::string_view, int> byName;
  std::unordered_map<uint16_t, int> byPid;

  // Map values are 1-based rows, so callers subtract 1 before indexing ParamTable, as RowNamed
  // does.
  CatalogueIndex() {
    const auto& rows = ParamTable();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      byName.emplace(rows[i].Name, i + 1);  // emplace keeps the first
      byPid.emplace(rows[i].Pid, i + 1);
    }
  }
};

// A function-local static, built from ParamTable on the first lookup and shared by every later
// one.
const CatalogueIndex& Index() {
  static const CatalogueIndex index;
  return index;
}

const TConvParam* RowNamed(std::string_view name) {
  const int pos = IndexOfName(name);
  return pos == kNotInCatalogue ? nullptr : &ParamTable()[pos - 1];
}

}  // namespace

int ParamCount() { return static_cast<int>(ParamTable().size()); }
// Unlike the 1-based results of IndexOfName and IndexOfPid, row0 is 0-based and must lie in
// 0..ParamCount()-1.
std::string ParamName(int row0) { return std::string(ParamTable()[row0].Name); }
std::string ParamDefault(int row0) { return std::string(ParamTable()[row0].Default); }
int ParamDialogNo(int row0) { return ParamTable()[row0].Dialog; }

int IndexOfName(std::string_view name) {
  const auto& map = Index().byName;
  const auto it = map.find(name);
  return it == map.end() ? kNotInCatalogue : it->second;
}

int IndexOfPid(uint16_t pid) {
  const auto& map = Index().byPid;
  const auto it = map.find(pid);
  return it == map.end() ? kNotInCatalogue : it->second;
}

// An unknown name gives dialog 0; the colour and info lookups below fall back to silver and false
// in the same way.
int DialogOfName(std::string_view name) {
  const TConvParam* row = RowNamed(name);
  return row ? row->Dialog : 0;
}

uint32_t ColorOfName(std::string_view name) {
  const TConvParam* row = RowNamed(name);
  return row ? row->Color : kColorSilver;
}

bool InfoOfName(std::string_view name) {
  const TConvParam* row = RowNamed(name);
  return row && row->Info;
}

// A linear scan in which the first row matching both id and index wins; no match gives an empty
// string.
std::string ConfigNameOf(uint16_t id, uint16_t index) {
  for (const TConfigNames& row : ConfigNames())
    if (row.Id == id && row.Index == index) return std::string(row.Desc);
  return {};
}

// FieldOf(2, "a,b,c") skips past one comma to start 2 and stops at the comma at 3, giving "b". The
// last field runs to the end of the text, and n below 1 or past the last field gives an empty
// string.
std::string FieldOf(int n, std::string_view text) {
  if (n < 1) return {};
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  const size_t end = text.find(',', start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

bool IsHexDigit(char c) {
  // The cast keeps chars above 127 from being passed as negative values.
  return HexValue(static_cast<unsigned char>(c)) >= 0;
}

}  // namespace ravok
