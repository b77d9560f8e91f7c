// The options every device command group (--serial, --server, ...) shares, and the parsing
// of "TARGET [OPTIONS] COMMAND OPERANDS..." with each group's own options added.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>

#include "files/Repository.h"
#include "operations/DeviceOperations.h"
#include "params/TextLocale.h"
#include "tools/ravokctl/CommandLine.h"
#include "tools/ravokctl/Commands.h"
#include "tools/ravokctl/ConsoleShell.h"

namespace ravok::ctl {

struct DeviceOptions {
  int deviceType = 0;
  bool replace = false;  // --replace: delete what the file does not hold
  bool yes = false;      // --yes: the answer to every confirmation
  bool no = false;       // --no: the answer to every confirmation
  bool icon = false;     // --icon: the icon number after a tab
  bool verbose = false;  // --verbose: the debug log on stderr
  bool json = false;     // --json: one JSON document on stdout (read, status, live, list...)
  bool diffOnly = false;  // --diff: write prints the difference on stdout and sends nothing
  bool check = true;      // write reads the configuration back and compares (--no-check: not)
  TextLocale locale;     // --locale NAME, else the operator's
  // --source repository: FILE operands of write, upgrade and accessory name entries of the
  // repository at --repo-url (with --repo-user, --repo-password).
  bool fromRepository = false;
  RepositoryAccess repository;
  std::string target;    // the word after the group (port, server address)
  std::string command;
  Args operands;
};

// The shell's answers from --yes and --no.
inline Answers AnswersOf(const DeviceOptions& o) {
  return o.yes ? Answers::Yes : o.no ? Answers::No : Answers::Ask;
}

struct CommandSpec {
  const char* name;
  size_t operands;
  bool needsDevice = false;  // the group looks the tracker up before running it
};

// HOST, HOST:PORT, [V6]:PORT or [V6] into host and port (port untouched when not given).
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);
// HOST:PORT, [V6]:PORT, HOST or [V6] (port 6000), with or without "http://".
bool ParseRepositoryUrl(std::string text, RepositoryAccess& access);

// "Wrote N parameters, deleted M" on stderr.
void ReportWrite(const WriteSummary& summary);

// A whole decimal integer.
bool ParseWholeInt(const std::string& text, int& out);

// Parses the group's words with the shared options and the group's own ones. On success
// (-1) the group reads its own options from `line`; else the usage exit status, after the
// reason and the group's usage were printed.
int ParseDeviceOptions(CommandLine& line, const Args& args, std::span<const CommandSpec> commands,
                       DeviceOptions& o);

// The shared options, for a group's CommandLine.
std::initializer_list<OptionSpec> SharedDeviceOptions();

const CommandSpec* FindCommand(std::span<const CommandSpec> commands, const std::string& name);

}  // namespace ravok::ctl
