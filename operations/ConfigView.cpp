/*
 * Answers the configuration editor's questions about single rows. It looks each row's name up in
 * the parameter catalogue, whose entries IndexOfName numbers from 1, and compares values only
 * after a round trip through EncodeParam and DecodeParam. DiffersFromDefault and
 * CatalogueDescription feed RowMatches, which VisibleRows applies row by row. RowHelpText and
 * ChangesSummary only build text, and no state is kept between calls.
 */
#include "operations/ConfigView.h"

#include <algorithm>
#include <optional>

#include "operations/ManagerState.h"
#include "operations/Operation.h"
#include "params/Params.h"

namespace ravok {
namespace {

// IndexOfName counts catalogue entries from 1, so entry n is ParamTable()[n - 1]. Any index
// outside 1..ParamCount(), a not-found result included, gives null.
const TConvParam* CatalogueRow(const QString& name) {
  const int at = IndexOfName(ToLatin1(name));
  return at >= 1 && at <= ParamCount() ? &ParamTable()[at - 1] : nullptr;
}

// The line as the tracker would give it back: encoded and decoded again, so spacing and
// number forms ("5.0" / "5", "21055406000" / "2.105541E10") compare equal. Nothing when
// the line does not encode.
std::optional<std::string> Normalised(const std::string& name, const std::string& value) {
  TData rec;
  if (!EncodeParam(name + "=" + value, rec)) return std::nullopt;
  return DecodeParam(rec);
}

// Gives upper-case hex padded with zeros to at least `digits` places: Hex(0x1A, 4) is "0x001A". A
// wider value is not cut.
QString Hex(unsigned value, int digits) {
  return QStringLiteral("0x") +
         QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// "1 change", "3 changes".
QString Counted(qsizetype n, const char* one, const char* many) {
  return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

}  // namespace

QString CatalogueDescription(const ConfigRow& row) {
  QString d = RowDescription(row);
  // RowDescription gives "(text)" for drawing after the name.
  if (d.startsWith(QLatin1Char('(')) && d.endsWith(QLatin1Char(')'))) d = d.mid(1, d.size() - 2);
  return d;
}

bool DiffersFromDefault(const ConfigRow& row) {
  const TConvParam* p = CatalogueRow(row.name);
  // A name the catalogue lacks has no default to match, so it always counts as changed and stays
  // visible under changedOnly.
  if (!p) return true;
  const std::string name = ToLatin1(row.name);
  const std::string value = ToLatin1(row.value);
  const std::string def(p->Default);
  const auto mine = Normalised(name, value);
  const auto theirs = Normalised(name, def);
  // The decoded lines are compared only when both sides encode. If either fails, for example a
  // value of the wrong type, the raw texts are compared with surrounding spaces ignored.
  if (mine && theirs) return *mine != *theirs;
  return row.value.trimmed() != FromLatin1(def).trimmed();
}

bool RowMatches(const ConfigRow& row, const RowFilter& filter) {
  // changedOnly is checked before the text, so a row holding its default is hidden whatever it
  // contains.
  if (filter.changedOnly && !DiffersFromDefault(row)) return false;
  const QString text = filter.text.trimmed();
  if (text.isEmpty()) return true;
  // The description is searched without its surrounding parentheses, as CatalogueDescription gives
  // it.
  for (const QString& field : {row.name, row.value, CatalogueDescription(row)})
    if (field.contains(text, Qt::CaseInsensitive)) return true;
  return false;
}

std::vector<bool> VisibleRows(const std::vector<ConfigRow>& rows, const RowFilter& filter) {
  std::vector<bool> shown;
  shown.reserve(rows.size());
  // The flags line up with rows by index: shown[i] belongs to rows[i].
  for (const ConfigRow& row : rows) shown.push_back(RowMatches(row, filter));
  return shown;
}

QString RowHelpText(const ConfigRow& row, const QString& editorFields) {
  QStringList lines{row.name};
  const QString description = CatalogueDescription(row);
  if (!description.isEmpty()) lines << description;
  const TConvParam* p = CatalogueRow(row.name);
  if (!p) {
    lines << QStringLiteral("Not in the catalogue: no id, length or default known.");
  } else {
    // Example: Pid 0x2A with Len 4 gives "Id 0x002A, length 0x04 (4 bytes)".
    lines << QStringLiteral("Id %1, length %2 (%3 bytes)")
                 .arg(Hex(p->Pid, 4), Hex(p->Len, 2))
                 .arg(p->Len);
    lines << QStringLiteral("Default: ") + FromLatin1(std::string(p->Default));
    lines << (DiffersFromDefault(row) ? QStringLiteral("The value differs from the default.")
                                      : QStringLiteral("The value is the default."));
  }
  // An empty line separates the catalogue facts from the editor's fields.
  if (!editorFields.isEmpty()) lines << QString() << editorFields;
  return lines.join(QLatin1Char('\n'));
}

QString ChangesSummary(const ConfigDiff& changes) {
  struct KindName {
    ChangeKind kind;
    const char* one;
    const char* many;
  };
  // The kinds are counted in this fixed order, so the summary lists additions, then changes, then
  // deletions.
  static constexpr KindName kKinds[] = {{ChangeKind::Added, "addition", "additions"},
                                        {ChangeKind::Changed, "change", "changes"},
                                        {ChangeKind::Deleted, "deletion", "deletions"}};
  QStringList parts;
  for (const KindName& k : kKinds) {
    const auto n = std::count_if(changes.begin(), changes.end(),
                                 [&](const ConfigChange& c) { return c.kind == k.kind; });
    if (n > 0) parts << Counted(n, k.one, k.many);
  }
  if (parts.isEmpty()) return QStringLiteral("No changes");
  QString text = parts.join(QStringLiteral(", "));
  const auto unticked = std::count_if(changes.begin(), changes.end(),
                                      [](const ConfigChange& c) { return !c.ticked; });
  // Example: two additions, one deletion and one unticked row give "2 additions, 1 deletion; 1
  // unticked row left out". With no row of any listed kind the text is "No changes" and unticked
  // rows are not mentioned.
  if (unticked > 0)
    text += QStringLiteral("; ") + Counted(unticked, "unticked row", "unticked rows") +
            QStringLiteral(" left out");
  return text;
}

}  // namespace ravok
