/*
 * Parses a device group's words, "TARGET [OPTIONS] COMMAND OPERANDS...", into DeviceOptions.
 * ParseDeviceOptions runs the CommandLine and checks each shared option. It then splits the
 * operands into target, command and the command's own operands, and checks their count against the
 * group's CommandSpec table. The helpers parse whole integers and the host/port forms of the
 * repository address, and report a write's counts. A failed check prints its reason with the usage
 * and returns that status; -1 means carry on.
 */
#include "tools/ravokctl/DeviceOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/DeviceType.h"
#include "core/QtTextLocale.h"

namespace ravok::ctl {

bool ParseWholeInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  // from_chars accepts no leading space, '+' or base prefix. ptr == end rejects trailing text such
  // as "80x", and out-of-range digits give an error code.
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  host = text;
  // Bracketed IPv6: "[::1]:8080" gives host "::1" and port "8080"; "[::1]" leaves port as passed
  // in; anything but ':' after ']' fails.
  if (text.starts_with("[")) {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      port = text.substr(close + 2);
    }
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // An empty host, e.g. ":80" or "[]", fails.
  return !host.empty();
}

// HOST:PORT, [V6]:PORT, HOST or [V6] (port 6000), with or without "http://".
bool ParseRepositoryUrl(std::string text, RepositoryAccess& access) {
  if (text.starts_with("http://")) text = text.substr(7);
  while (text.ends_with("/")) text.pop_back();
  // port starts at 6000 and stays there when the text names none.
  std::string host, port = "6000";
  int number = 0;
  // An empty port, as in "h:" or "[::1]:", also fails here through ParseWholeInt.
  if (!SplitHostPort(text, host, port) || !ParseWholeInt(port, number) || number < 1 ||
      number > 65535)
    return false;
  // access is changed only once everything has parsed.
  access.address = QString::fromStdString(host);
  access.port = QString::fromStdString(port);
  return true;
}

void ReportWrite(const WriteSummary& summary) {
  std::fprintf(stderr, "Wrote %d parameters, deleted %d\n", summary.written, summary.deleted);
}

const CommandSpec* FindCommand(std::span<const CommandSpec> commands, const std::string& name) {
  for (const CommandSpec& c : commands)
    if (name == c.name) return &c;
  return nullptr;
}

std::initializer_list<OptionSpec> SharedDeviceOptions() {
  // Static, so the array behind the initializer_list outlives the call that returns it.
  static const std::initializer_list<OptionSpec> options = {{"device-type", "TYPE"},
                                                            {"locale", "NAME"},
                                                            {"replace"},
                                                            {"yes"},
                                                            {"no"},
                                                            {"source", "local|repository"},
                                                            {"repo-url", "HOST:PORT"},
                                                            {"repo-user", "USER"},
                                                            {"repo-password", "PASSWORD"},
                                                            {"icon"},
                                                            {"verbose"},
                                                            {"json"},
                                                            {"diff"},
                                                            {"no-check"}};
  return options;
}

int ParseDeviceOptions(CommandLine& line, const Args& args, std::span<const CommandSpec> commands,
                       DeviceOptions& o) {
  const char* word = line.Word();
  // Parse has already printed the reason when it returns a status of zero or more; -1 means the
  // words parsed.
  if (const int usage = line.Parse(args); usage >= 0) return usage;
  if (line.Has("device-type") &&
      (!ParseWholeInt(line.Value("device-type"), o.deviceType) || !IsDeviceType(o.deviceType)))
    return UsageError(word, "--device-type is 4 to 13");
  if (line.Has("locale")) {
    if (!TextLocaleFromName(line.Value("locale"), o.locale))
      return UsageError(word, "--locale needs a known locale name");
  } else {
    o.locale = OperatorTextLocale();
  }
  if (line.Has("source")) {
    const std::string source = line.Value("source");
    if (source != "local" && source != "repository")
      return UsageError(word, "--source is local or repository");
    o.fromRepository = source == "repository";
  }
  if (line.Has("repo-url") && !ParseRepositoryUrl(line.Value("repo-url"), o.repository))
    return UsageError(word, "--repo-url needs HOST:PORT");
  if (line.Has("repo-user")) o.repository.user = QString::fromStdString(line.Value("repo-user"));
  // Looked up only for the repository source, so a terminal prompt appears only when the password
  // will be used. Without an option, RAVOK_REPO_PASSWORD or a terminal, the current password is
  // kept.
  if (o.fromRepository)
    o.repository.password =
        line.Password("repo-password", "RAVOK_REPO_PASSWORD", o.repository.password);
  o.replace = line.Has("replace");
  o.yes = line.Has("yes");
  o.no = line.Has("no");
  // Both set is refused; AnswersOf would otherwise quietly prefer yes.
  if (o.yes && o.no) return UsageError(word, "--yes and --no exclude each other");
  o.icon = line.Has("icon");
  o.verbose = line.Has("verbose");
  o.json = line.Has("json");
  o.diffOnly = line.Has("diff");
  o.check = !line.Has("no-check");

  const Args& words = line.Operands();
  // Options may stand anywhere, so these are only the positional words. E.g. "ttyS0 --json read"
  // gives target "ttyS0", command "read" and no operands.
  if (words.empty()) return UsageError(word, std::string(word) + " needs a target");
  o.target = words[0];
  if (words.size() < 2) return UsageError(word, "no command given");
  o.command = words[1];
  o.operands.assign(words.begin() + 2, words.end());
  const CommandSpec* c = FindCommand(commands, o.command);
  if (!c) return UsageError(word, "unknown command '" + o.command + "'");
  // The count must match exactly. E.g. a spec with one operand given two prints "<command> needs 1
  // argument".
  if (o.operands.size() != c->operands)
    return UsageError(word, o.command + " needs " + std::to_string(c->operands) +
                                (c->operands == 1 ? " argument" : " arguments"));
  return -1;
}

}  // namespace ravok::ctl
