// ravokctl explain / edit: the typed parameter editor from a shell.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "editors/EditorModel.h"
#include "editors/Explanation.h"
#include "params/Params.h"
#include "tools/ravokctl/CommandLine.h"
#include "tools/ravokctl/RecordArgs.h"

namespace ravok::ctl {
namespace {

constexpr const char* kExplainUsage =
    "  explain [--motorola] LINE|-   every field of the parameter's editor: label, tab, the\n"
    "                            cell as the editor shows it, then the status summary; a\n"
    "                            parameter without editor: its catalogue row; --motorola:\n"
    "                            the CAN filter bit map in Motorola order; -: one line per\n"
    "                            stdin line, each explanation followed by an empty line";
constexpr const char* kEditUsage =
    "  edit LINE FIELD=TEXT...   sets the editor's cells named by their labels\n"
    "                            (a repeated label with its position: ResultOffset#2; frame\n"
    "                            blocks and options also by their number) and prints the\n"
    "                            resulting parameter line";

struct ParsedLine {
  std::string name;
  std::string value;
};

// Splits at the first '=', so the value may hold more: "A=b=c" gives name "A" and value "b=c". A
// line without '=', one starting with it, or a name outside the catalogue fails, and error gets
// the reason.
bool SplitLine(const std::string& line, ParsedLine& out, std::string& error) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "not a parameter line (NAME=VALUE): " + line;
    return false;
  }
  out = {line.substr(0, eq), line.substr(eq + 1)};
  if (IndexOfName(out.name) == kNotInCatalogue) {
    error = "'" + out.name + "' is not in the catalogue";
    return false;
  }
  return true;
}

// out holds the error text when false is returned, and the explanation otherwise.
bool Explain(const std::string& line, std::string& out) {
  ParsedLine parsed;
  if (!SplitLine(line, parsed, out)) return false;
  out = ExplanationText(parsed.name, parsed.value);
  return true;
}

// Row named by field: a label, "label#k" for its k-th occurrence, or for frame blocks and
// options the number before the label's ": ". -1 when there is none.
int RowOfField(const EditorModel& model, const std::string& field) {
  // Tried in order: the plain label, then "label#k", then a numbered prefix. E.g. "ResultOffset#2"
  // asks RowOf for the second ResultOffset row; "3" matches the first row whose label starts "3:
  // ".
  int row = model.RowOf(field);
  if (row >= 0) return row;
  const size_t hash = field.rfind('#');
  if (hash != std::string::npos && hash + 1 < field.size()) {
    // IntOrZero turns a non-numeric suffix into 0, so a label that only contains '#' falls through
    // to the prefix search.
    const int32_t occurrence = IntOrZero(field.substr(hash + 1));
    if (occurrence > 0) {
      row = model.RowOf(field.substr(0, hash), occurrence);
      if (row >= 0) return row;
    }
  }
  for (size_t k = 0; k < model.Rows().size(); ++k)
    if (model.Rows()[k].Label.starts_with(field + ": ")) return static_cast<int>(k);
  return -1;
}

int Edit(const Args& args) {
  CommandLine commandLine("edit", {});
  if (const int usage = commandLine.Parse(args); usage >= 0) return usage;
  std::vector<std::string> words;
  // Operands arrive from the UTF-8 console and are turned into the Latin-1 that the catalogue and
  // the editor use.
  for (const std::string& a : commandLine.Operands()) words.push_back(Utf8ToLatin1(a));
  if (words.empty()) return UsageError("edit", "no parameter line given");
  ParsedLine parsed;
  std::string error;
  if (!SplitLine(words[0], parsed, error)) {
    std::fprintf(stderr, "ERROR: %s\n", Latin1ToUtf8(error).c_str());
    return kExitFailed;
  }
  // 0 means the parameter has no editor dialog.
  const int dialog = DialogOfName(parsed.name);
  if (dialog == 0) {
    std::fprintf(stderr, "ERROR: %s has no editor\n", parsed.name.c_str());
    return kExitFailed;
  }
  EditorModel model;
  // The editor starts from the given value, so fields not named keep their current text.
  model.DialogInitializer(dialog, parsed.value);
  // Edits apply in order, so a later edit of the same field wins.
  for (size_t i = 1; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    // Text is split at its first '=', so the new text may itself contain '='.
    if (eq == std::string::npos) return UsageError("edit", "expected FIELD=TEXT: " + words[i]);
    const std::string field = words[i].substr(0, eq);
    const int row = RowOfField(model, field);
    if (row < 0)
      return UsageError("edit", "editor " + std::to_string(dialog) + " has no field '" +
                                    Latin1ToUtf8(field) + "'");
    const TEditorRow& target = model.Rows()[row];
    // The user's text goes through CellTextFor with the row's List before it enters the cell.
    model.EditCell(row, model.CellTextFor(target.List, words[i].substr(eq + 1)));
  }
  // The resulting line is printed even when it will not encode; only a warning follows and the
  // status stays kExitOk.
  const std::string line = parsed.name + "=" + model.DialogResult(dialog);
  std::puts(Latin1ToUtf8(line).c_str());
  // The editor does not validate; say so when the line will not encode.
  TData rec;
  const EncodeResult r = EncodeParam(line, rec);
  if (!r)
    std::fprintf(stderr, "warning: the line does not encode: %s\n", Latin1ToUtf8(r.reason).c_str());
  return kExitOk;
}

// The explanation as one JSON object on one line: the parameter's name, its fields (label and
// text, as the editor shows them) and the editor's summary when it has one.
std::string ExplanationJson(const std::string& line, const std::string& explanation) {
  // Explain has already accepted line, so it holds an '=' after a non-empty name.
  const size_t eq = line.find('=');
  QJsonArray fields;
  QString summary;
  // A row with a tab is a label and its text; a non-empty row without one is the summary, and the
  // last such row wins.
  for (const QString& row : QString::fromLatin1(explanation.c_str()).split(QLatin1Char('\n'))) {
    const qsizetype tab = row.indexOf(QLatin1Char('\t'));
    if (tab < 0) {
      if (!row.isEmpty()) summary = row;
      continue;
    }
    fields.append(QJsonObject{{QStringLiteral("label"), row.left(tab)},
                              {QStringLiteral("text"), row.mid(tab + 1)}});
  }
  QJsonObject doc{{QStringLiteral("name"), QString::fromLatin1(line.substr(0, eq).c_str())},
                  {QStringLiteral("fields"), fields}};
  if (!summary.isEmpty()) doc.insert(QStringLiteral("summary"), summary);
  // Back to Latin-1: ForEachInput turns its result into the console's UTF-8.
  return QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact))
      .toLatin1()
      .toStdString();
}

int ExplainCommand(const Args& args) {
  CommandLine commandLine("explain", {{"motorola"}, {"json"}});
  if (const int usage = commandLine.Parse(args); usage >= 0) return usage;
  // MotorolaBitMapView is global state, so it is set before any explanation runs.
  if (commandLine.Has("motorola")) MotorolaBitMapView() = true;
  if (commandLine.Operands().size() != 1)
    return UsageError("explain", "give one parameter line (quote it) or '-'");
  const std::string input = commandLine.Operands()[0];
  const bool fromStdin = input == "-";
  const bool json = commandLine.Has("json");
  return ForEachInput(input, [fromStdin, json](const std::string& in, std::string& out) {
    const bool ok = Explain(in, out);
    if (ok && json) out = ExplanationJson(in, out);
    // From stdin each text explanation gets an empty line after it; JSON output stays one object
    // per line.
    if (ok && fromStdin && !json) out += '\n';
    return ok;
  });
}

const CommandRegistration kExplain("explain", kExplainUsage, ExplainCommand);
const CommandRegistration kEdit("edit", kEditUsage, Edit);

}  // namespace
}  // namespace ravok::ctl
