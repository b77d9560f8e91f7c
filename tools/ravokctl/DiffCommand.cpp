// ravokctl diff A B: what writing configuration file B to a tracker holding configuration
// file A would change, in the lines `write --diff` prints.
#include <QString>
#include <algorithm>
#include <cstdio>

#include "core/DeviceType.h"
#include "operations/Operation.h"
#include "params/ConfigDiff.h"
#include "params/Params.h"
#include "tools/ravokctl/CommandLine.h"
#include "tools/ravokctl/ConsoleShell.h"
#include "tools/ravokctl/DeviceCommands.h"
#include "tools/ravokctl/DeviceOptions.h"

namespace ravok::ctl {
namespace {

constexpr const char* kWord = "diff";
constexpr const char* kUsage =
    "  diff [--device-type 4..13] A B\n"
    "                            what writing configuration file B to a tracker that holds\n"
    "                            A would change (parameter lines or configuration XML, the\n"
    "                            XML read for --device-type, default 4): one line per\n"
    "                            parameter, + added, - deleted (what A holds and B does\n"
    "                            not, never the PIN or the AccessKey), ~ changed\n"
    "                            (name: old -> new), with\n"
    "                            \" (stored as X)\" when the tracker would keep another text.\n"
    "                            Exit status as diff(1): 0 no difference, 1 differences,\n"
    "                            2 trouble (a file that cannot be read or a line that does\n"
    "                            not encode, shown on stderr)";

// The records of a configuration file and their lines; false after the reason was shown.
bool LoadRows(ConsoleShell& shell, const std::string& file, int deviceType,
              std::vector<TypedRecord>& rows) {
  std::vector<std::string> lines;
  TDataList records;
  // Each loader shows its reason through the shell; a single line that does not encode stops the
  // load.
  if (!ConfigFileLines(shell, QString::fromStdString(file), deviceType, lines) ||
      !EncodeLines(shell, lines, records))
    return false;
  // Pairs each record with the line at the same index, so the diff can show the file's own text.
  for (size_t i = 0; i < records.size(); ++i) rows.push_back({records[i], lines[i]});
  return true;
}

int DiffCommand(const Args& args) {
  CommandLine line(kWord, {{"device-type", "TYPE"}});
  if (const int usage = line.Parse(args); usage >= 0) return usage;
  int deviceType = kDefaultDeviceType;
  if (line.Has("device-type") &&
      (!ParseWholeInt(line.Value("device-type"), deviceType) || !IsDeviceType(deviceType)))
    return UsageError(kWord, "--device-type is 4 to 13");
  const Args& files = line.Operands();
  if (files.size() != 2) return UsageError(kWord, "diff needs two files");

  // Held until return; null when an application object already exists.
  const auto app = MakeCoreApplication();
  // Answers::No: diff never waits for input, and any question is answered no.
  ConsoleShell shell(Answers::No);
  std::vector<TypedRecord> before, after;
  if (!LoadRows(shell, files[0], deviceType, before) ||
      !LoadRows(shell, files[1], deviceType, after))
    return kExitUsage;
  TDataList held, written;
  for (const TypedRecord& r : before) held.push_back(r.record);
  for (const TypedRecord& r : after) written.push_back(r.record);
  // As a replacing write would: never the PIN or the AccessKey.
  const THeaderList deletions = ReplacingDeletions(held, written);
  // B goes in with its lines, A only as records.
  const ConfigDiff diff = DiffConfig(held, after, deletions);
  for (const ConfigChange& c : diff) PrintLatin1Line(c.Line());
  std::fflush(stdout);
  // 0 when writing B would change nothing, 1 when it would change anything.
  return diff.empty() ? kExitOk : kExitFailed;
}

const CommandRegistration kRegistration(kWord, kUsage, DiffCommand);

}  // namespace
}  // namespace ravok::ctl
