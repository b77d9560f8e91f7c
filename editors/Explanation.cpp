/*
 * Builds the explanation text for one parameter line. A parameter without an editor gets its
 * catalogue fields; otherwise a fresh EditorModel is prepared with the value, and its rows and
 * summary are printed.
 */
#include "editors/Explanation.h"

#include <cstdio>

#include "editors/EditorModel.h"
#include "params/Params.h"

namespace ravok {
namespace {

// The catalogue row of a parameter without editor.
std::string CatalogueRowText(const std::string& name, const std::string& value) {
  // IndexOfName counts from 1, hence the minus one; ExplanationText has already ruled out names
  // outside the catalogue.
  const TConvParam& row = ParamTable()[IndexOfName(name) - 1];
  char color[8];
  // Only the low 24 bits of Color are printed, as six hex digits.
  std::snprintf(color, sizeof color, "#%06X", static_cast<unsigned>(row.Color & 0xFFFFFF));
  return "Value\t" + value + "\nPid\t" + std::to_string(row.Pid) + "\nLen\t" +
         std::to_string(row.Len) + "\nCode\t" + std::to_string(row.Code) + "\nCount\t" +
         std::to_string(row.Count) + "\nDefault\t" + std::string(row.Default) + "\nColor\t" + color;
}

std::string RowsText(const EditorModel& model) {
  std::string text;
  for (const TEditorRow& row : model.Rows()) {
    if (!text.empty()) text += '\n';
    text += row.Label + '\t' + row.Cell;
  }
  if (!model.StatusText().empty()) text += '\n' + model.StatusText();
  return text;
}

}  // namespace

std::string EditorFieldsText(const std::string& name, const std::string& value) {
  const int dialog = DialogOfName(name);
  if (dialog <= 0) return {};
  // A new model per call; it shares only the process-wide byte-order flag with other models.
  EditorModel model;
  model.DialogInitializer(dialog, value);
  return RowsText(model);
}

std::string ExplanationText(const std::string& name, const std::string& value) {
  if (IndexOfName(name) == kNotInCatalogue) return {};
  if (DialogOfName(name) == 0) return CatalogueRowText(name, value);
  return EditorFieldsText(name, value);
}

}  // namespace ravok
