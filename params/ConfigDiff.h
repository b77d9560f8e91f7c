// What a configuration write will change on the tracker, row by row, compared in the text
// form ("name=value" as the editor shows it). The operator may untick rows before the write;
// an unticked row is left as the tracker has it.
#pragma once

#include <string>
#include <vector>

namespace ravok {

enum class ChangeKind { Added, Changed, Deleted };

struct ConfigChange {
  ChangeKind kind = ChangeKind::Changed;
  std::string name;         // parameter name (Latin-1)
  std::string oldValue;     // the tracker's text; empty for Added
  std::string newValue;     // the text to write; empty for Deleted
  std::string storedValue;  // what the tracker will hold when it differs from newValue
  bool ticked = true;
  friend bool operator==(const ConfigChange&, const ConfigChange&) = default;
};

using ConfigDiff = std::vector<ConfigChange>;

}  // namespace ravok
