// The text `ravokctl explain` prints for a parameter and the manager's help panel shows for
// the selected row: every field of the parameter's typed editor (label, tab, the cell as the
// editor shows it) and the editor's summary, or the catalogue row of a parameter without one.
#pragma once

#include <string>

namespace ravok {

// value is the text after "=" (Latin-1). One "label\tcell" line per row, no newline after the
// last one; empty for a name outside the catalogue.
std::string ExplanationText(const std::string& name, const std::string& value);
// Only the typed editor's rows and summary; empty for a parameter without editor or a name
// outside the catalogue.
std::string EditorFieldsText(const std::string& name, const std::string& value);

}  // namespace ravok
