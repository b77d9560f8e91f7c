// What a configuration write will change on the tracker, row by row, compared in the text
// form ("name=value" as the editor shows it). The operator may untick rows before the write;
// an unticked row is left as the tracker has it.
#pragma once

#include <string>
#include <vector>

#include "params/Records.h"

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

  // "+ name=value", "- name=value" or "~ name: old -> new", with " (stored as X)" when the
  // tracker will hold another text than the one typed.
  std::string Line() const;
};

using ConfigDiff = std::vector<ConfigChange>;

// One row about to be written: its record and the parameter line it was typed as.
struct TypedRecord {
  TData record;
  std::string line;
};

// What the write sends once the difference was reviewed.
struct WritePlan {
  TDataList records;
  THeaderList deletions;
};

// The changes that writing rows after deletions makes to a tracker holding `tracker`. A row
// whose line equals the tracker's text, or whose record equals the tracker's bytes, is no
// change; a deletion of something the tracker does not hold is none either.
ConfigDiff DiffConfig(const TDataList& tracker, const std::vector<TypedRecord>& rows,
                      const THeaderList& deletions);

// What to send for `reviewed` (the result of DiffConfig for the same arguments, rows perhaps
// unticked). Every row the tracker already holds unchanged, and every unticked change, is
// sent with the tracker's own bytes, so that an untouched value never drifts; an unticked
// addition is not sent and an unticked deletion is not made.
WritePlan PlanWrite(const TDataList& tracker, const std::vector<TypedRecord>& rows,
                    const THeaderList& deletions, const ConfigDiff& reviewed);

// The tracker's configuration after the plan was carried out.
TDataList AppliedConfig(TDataList tracker, const WritePlan& plan);

// The parameters the tracker did not take, compared with what it holds after the write
// (`unread`: records it answered with an error or did not get to): "ServerPort: written
// 9000, tracker has 8000", "ServerPort: missing on the tracker", "ServerPort: still on the
// tracker" or "ServerPort: not read back".
std::vector<std::string> CheckWritten(const TDataList& readBack, const THeaderList& unread,
                                      const WritePlan& plan);

// The name a header stands for: the catalogue's, else Pid and Len as 8 hex digits.
std::string NameOfHeader(const THeader& header);

}  // namespace ravok
