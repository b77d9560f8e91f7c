// ravokctl: the manager without windows.
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Version.h"
#include "tools/ravokctl/Commands.h"

namespace ravok::ctl {
namespace {

struct Entry {
  std::string usage;
  CommandFn fn;
};

std::map<std::string, Entry>& Table() {
  static std::map<std::string, Entry> table;
  return table;
}

// True when args holds "--help" or "-h".
bool WantsHelp(const Args& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// The groups whose usage lists word as one of their commands ("      read  ..."), each with
// the lines that describe it there.
std::vector<std::pair<std::string, std::string>> GroupsWithSubcommand(const std::string& word) {
  std::vector<std::pair<std::string, std::string>> found;
  const std::string start = "      " + word + " ";
  for (const auto& [group, entry] : Table()) {
    const std::string& usage = entry.usage;
    std::size_t at = usage.rfind(start, 0) == 0 ? 0 : usage.find('\n' + start);
    if (at == std::string::npos) continue;
    if (usage[at] == '\n') ++at;
    // The command's line and its continuation lines (indented deeper than the command).
    std::size_t end = usage.find('\n', at);
    while (end != std::string::npos && usage.compare(end + 1, 8, "        ") == 0)
      end = usage.find('\n', end + 1);
    found.emplace_back(group, usage.substr(at, end == std::string::npos ? end : end - at));
  }
  return found;
}

// "read" without its connection: where it belongs, with its description from each group.
int SubcommandWithoutGroup(const std::string& word, bool help) {
  const auto groups = GroupsWithSubcommand(word);
  if (groups.empty()) return UsageError("", "unknown command '" + word + "'");
  FILE* out = help ? stdout : stderr;
  if (!help) std::fprintf(stderr, "ravokctl: '%s' needs a connection first\n", word.c_str());
  for (const auto& [group, lines] : groups)
    std::fprintf(out, "ravokctl %s ... %s\n%s\n", group.c_str(), word.c_str(), lines.c_str());
  std::fprintf(out, "(ravokctl GROUP --help for the group's options)\n");
  return help ? kExitOk : kExitUsage;
}

}  // namespace

CommandRegistration::CommandRegistration(const char* word, const char* usage, CommandFn fn) {
  Table()[word] = {usage, fn};
}

void PrintUsage(const std::string& word, FILE* out) {
  auto it = Table().find(word);
  if (it != Table().end()) {
    std::fprintf(out, "usage:\n%s\n", it->second.usage.c_str());
    return;
  }
  std::fprintf(out, "usage: ravokctl COMMAND [ARGS...]   (ravokctl COMMAND --help for more)\n");
  for (const auto& [name, entry] : Table()) std::fprintf(out, "%s\n", entry.usage.c_str());
}

int UsageError(const std::string& word, const std::string& message) {
  std::fprintf(stderr, "ravokctl: %s\n", message.c_str());
  PrintUsage(word);
  return kExitUsage;
}


}  // namespace ravok::ctl

int main(int argc, char** argv) {
  using namespace ravok::ctl;
  if (argc < 2) return UsageError("", "no command given");
  const std::string word = argv[1];
  if (word == "--version") {
    ravok::PrintVersion("ravokctl");
    return kExitOk;
  }
  if (word == "--help" || word == "-h" || word == "help") {
    PrintUsage({}, stdout);
    return kExitOk;
  }
  auto it = Table().find(word);
  Args args(argv + 2, argv + argc);
  if (it == Table().end()) return SubcommandWithoutGroup(word, WantsHelp(args));
  // --help anywhere asks for the command's usage, and nothing is run.
  if (WantsHelp(args)) {
    PrintUsage(word, stdout);
    return kExitOk;
  }
  return it->second.fn(args);
}
