// What the configuration editor shows of its rows besides the rows themselves: which rows the
// search text and the "only changed from default" switch leave visible, whether a value
// differs from the catalogue default, and the help text of the selected row.
#pragma once

#include <QString>
#include <vector>

#include "files/ConfigXml.h"
#include "params/ConfigDiff.h"

namespace ravok {

struct RowFilter {
  QString text;              // matched case-insensitively; empty matches every row
  bool changedOnly = false;  // only rows whose value differs from the catalogue default
};

// The catalogue's description of the row: the data item an info row points at, or empty.
QString CatalogueDescription(const ConfigRow& row);
// Whether the value differs from the catalogue default. Both are compared as the tracker
// would give them back (encoded, then decoded), so "1000, 1000" equals "1000,1000" and a
// float read back with fewer digits equals its default; text that does not encode is
// compared trimmed. A name outside the catalogue has no default and always differs.
bool DiffersFromDefault(const ConfigRow& row);
// Whether the row's name, value or catalogue description contains the filter's text, and,
// with changedOnly, its value differs from the default.
bool RowMatches(const ConfigRow& row, const RowFilter& filter);
// One flag per row: shown under the filter.
std::vector<bool> VisibleRows(const std::vector<ConfigRow>& rows, const RowFilter& filter);

// The help panel's text for a row: its name and description, the catalogue's id and length
// (hex, with the decimal length), its default and whether the value differs from it, then
// editorFields (the typed editor's "label<TAB>cell" lines, empty for rows without one).
QString RowHelpText(const ConfigRow& row, const QString& editorFields);

// The line above the difference table: the count of each kind ("2 additions, 3 changes,
// 1 deletion"; kinds without rows left out), then how many rows are unticked, if any.
QString ChangesSummary(const ConfigDiff& changes);

}  // namespace ravok
