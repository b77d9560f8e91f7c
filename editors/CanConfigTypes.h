// The CAN configuration types offered by editors 20, 21 and 23: "MANUAL", "AUTO", then one
// entry per line of the text file named like the program with ".txt", next to it.
#pragma once

#include <string>
#include <vector>

#include "editors/EditorTables.h"

namespace ravok {

class TCanConfigTypes {
 public:
  explicit TCanConfigTypes(TConfigList Param) : Config(std::move(Param)) {}
  TConfigList Config;
};

// Bounds on the file: anything beyond is ignored, so a stray large file cannot stall
// the program.
constexpr long long kMaxCanTypesFileBytes = 1 << 20;
constexpr int kMaxCanTypes = 4096;

// The two built-in types followed by the lines of the file at path ("a,b,description",
// Id = a * 65536 + b). A missing or unreadable file adds nothing; reading stops at the
// first line without three fields or whose Id falls outside 0 to 2147483647.
std::vector<TCanConfigTypes> LoadCanConfigTypes(const std::string& path);

// The program's file: its path with the extension replaced by ".txt".
std::string CanConfigTypesPath();

// Read once per process from CanConfigTypesPath().
const std::vector<TCanConfigTypes>& ProgramCanConfigTypes();

// A drop-down entry: "Id (Desc)" below 65536, else "$XXXXXXXX (Desc)".
std::string CanTypeEntry(const TConfigList& type);

}  // namespace ravok
