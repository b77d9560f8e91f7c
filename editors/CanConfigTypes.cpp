/*
 * Reads the CAN type list once per process: the program's own path with ".txt" names the file,
 * LoadCanConfigTypes parses it after the two built-ins, and ProgramCanConfigTypes keeps the result
 * in a function-local static.
 */
#include "editors/CanConfigTypes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "editors/EditorModel.h"
#include "params/Params.h"

namespace ravok {
namespace {

// Parses one "a,b,description" line; false when it has fewer than three fields or an Id
// that does not fit.
bool ParseCanTypeLine(const std::string& line, TConfigList& out) {
  const size_t first = line.find(',');
  // Two commas are needed for three fields.
  if (first == std::string::npos || line.find(',', first + 1) == std::string::npos) return false;
  // Computed in 64 bits so a * 65536 cannot overflow: "2,5,Pump" gives 2 * 65536 + 5 = 131077.
  const int64_t id = int64_t{IntOrZero(FieldOf(1, line))} * 65536 + IntOrZero(FieldOf(2, line));
  if (id < 0 || id > INT32_MAX) return false;
  out.Id = static_cast<int32_t>(id);
  out.Desc = FieldOf(3, line);
  return true;
}

std::string ProgramPath() {
  if (QCoreApplication::instance())
    return QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
  // Without a QCoreApplication, /proc/self/exe names the program; if it cannot be read the path is
  // empty and only the built-ins load.
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

std::vector<TCanConfigTypes> LoadCanConfigTypes(const std::string& path) {
  std::vector<TCanConfigTypes> types{TCanConfigTypes({0, "MANUAL", {}}),
                                     TCanConfigTypes({1, "AUTO", {}})};
  QFile file(QString::fromLocal8Bit(path.c_str()));
  if (path.empty() || !file.open(QIODevice::ReadOnly)) return types;
  const QByteArray bytes = file.read(kMaxCanTypesFileBytes);
  for (QByteArray line : bytes.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    TConfigList type;
    // The cap counts the two built-ins; an empty line, such as the one after a final newline,
    // fails to parse and ends the list.
    if (types.size() >= kMaxCanTypes + 2 || !ParseCanTypeLine(line.toStdString(), type)) break;
    types.emplace_back(std::move(type));
  }
  return types;
}

std::string CanConfigTypesPath() {
  const std::string program = ProgramPath();
  if (program.empty()) return {};
  return std::filesystem::path(program).replace_extension(".txt").string();
}

const std::vector<TCanConfigTypes>& ProgramCanConfigTypes() {
  static const std::vector<TCanConfigTypes> types = LoadCanConfigTypes(CanConfigTypesPath());
  return types;
}

std::string CanTypeEntry(const TConfigList& type) {
  char id[16];
  // 131077 prints as "$00020005 (Pump)", so both halves of the Id show in hex.
  if (type.Id < 65536)
    std::snprintf(id, sizeof id, "%" PRId32, type.Id);
  else
    std::snprintf(id, sizeof id, "$%08" PRIX32, static_cast<uint32_t>(type.Id));
  return std::string(id) + " (" + type.Desc + ")";
}

}  // namespace ravok
