// ravokctl --config: the Configuration tab's editing operations on a configuration XML file,
// through the manager's own state object, so the file changes exactly as the editor would.
#include <QFileInfo>
#include <QString>
#include <cstdio>

#include "operations/ManagerState.h"
#include "tools/ravokctl/Commands.h"
#include "tools/ravokctl/ConsoleShell.h"
#include "tools/ravokctl/DeviceOptions.h"

namespace ravok::ctl {
namespace {

constexpr const char* kWord = "--config";
constexpr const char* kUsage =
    "  --config FILE [--device-type 4..13] [--replace] COMMAND\n"
    "                            edit a configuration XML as the Configuration tab does\n"
    "                            (a missing FILE starts empty). Commands:\n"
    "      list                  the parameter lines, catalogue order\n"
    "      add NAME VALUE        add a parameter or change its value (catalogue order kept)\n"
    "      delete NAME           remove a parameter\n"
    "      import OTHER          take the parameters of another configuration XML; existing\n"
    "                            ones stay unless --replace\n"
    "      export OUT            save as OUT (\".xml\" appended when OUT has no extension)";

// The operand count of each command; Run reads operands by index on this basis, so add uses
// operands[0] and [1] and delete, import and export use operands[0].
constexpr CommandSpec kCommands[] = {
    {"list", 0}, {"add", 2}, {"delete", 1}, {"import", 1}, {"export", 1}};

// Arguments are decoded as local 8-bit text here, while the repository command decodes its
// arguments as UTF-8.
QString Text(const std::string& s) {
  return QString::fromLocal8Bit(s.c_str());
}

// Loads file into the state's rows; a missing file gives an empty configuration.
bool Load(ManagerState& state, const QString& file) {
  // A missing file loads nothing and counts as success, so add or import on a new path creates the
  // file when it is saved.
  if (!QFileInfo::exists(file)) return true;
  // Insert mode is set before the file itself is loaded into the empty grid.
  state.Grid.writeMode = WriteMode::Insert;
  // The callback fills in the path that Import asks for and returns true to go on.
  return state.Import([&](QString& f) {
    f = file;
    return true;
  });
}

bool Save(ManagerState& state, const QString& file) {
  return state.Export([&](QString& f) {
    f = file;
    return true;
  });
}

bool Run(ManagerState& state, const DeviceOptions& o, const QString& file) {
  const std::string& c = o.command;
  // Every command loads FILE first, so list and export work on its current contents.
  if (!Load(state, file)) return false;
  if (c == "list") {
    for (const ConfigRow& r : state.Grid.rows)
      std::printf("%s=%s\n", r.name.toUtf8().constData(), r.value.toUtf8().constData());
    return true;
  }
  if (c == "add") {
    return state.Add([&](QString& key, QString& value) {
      key = Text(o.operands[0]);
      value = Text(o.operands[1]);
      return true;
    }) && Save(state, file);
  }
  if (c == "delete") {
    const int row = state.Grid.FindRow(Text(o.operands[0]));
    if (row < 0) {
      // The missing name is reported through the shell, so errorsShown also makes the exit status
      // a failure.
      state.shell().ShowError(QStringLiteral("No parameter ") + Text(o.operands[0]));
      return false;
    }
    return state.Delete(row) && Save(state, file);
  }
  if (c == "import") {
    // Replace lets the imported values overwrite rows that already exist; Insert keeps the
    // existing ones.
    state.Grid.writeMode = o.replace ? WriteMode::Replace : WriteMode::Insert;
    return state.Import([&](QString& f) {
      f = Text(o.operands[0]);
      return true;
    }) && Save(state, file);
  }
  // Only export is left: it saves to OUT and leaves FILE as it was.
  return Save(state, Text(o.operands[0]));
}

int ConfigCommand(const Args& args) {
  DeviceOptions o;
  o.deviceType = kDefaultDeviceType;
  CommandLine line(kWord, SharedDeviceOptions());
  if (const int usage = ParseDeviceOptions(line, args, kCommands, o); usage >= 0) return usage;
  const auto app = MakeCoreApplication();
  ConsoleShell shell(o.yes);
  ManagerState state(shell);
  state.Source = FileSource::Local;
  state.SetDeviceType(o.deviceType);
  const bool ok = Run(state, o, Text(o.target));
  std::fflush(stdout);
  // Success needs both Run's result and no error shown through the shell, so an error reported by
  // a step that still returned true fails the command.
  return ok && shell.errorsShown == 0 ? kExitOk : kExitFailed;
}

const CommandRegistration kRegistration(kWord, kUsage, ConfigCommand);

}  // namespace
}  // namespace ravok::ctl
