#include "tools/ravokctl/DeviceOptions.h"

#include <charconv>

#include "core/DeviceType.h"
#include "core/QtTextLocale.h"

namespace ravok::ctl {

bool ParseWholeInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

const CommandSpec* FindCommand(std::span<const CommandSpec> commands, const std::string& name) {
  for (const CommandSpec& c : commands)
    if (name == c.name) return &c;
  return nullptr;
}

std::initializer_list<OptionSpec> SharedDeviceOptions() {
  static const std::initializer_list<OptionSpec> options = {
      {"device-type", "TYPE"}, {"locale", "NAME"}, {"replace"}, {"yes"}, {"no"}, {"icon"}, {"verbose"}};
  return options;
}

int ParseDeviceOptions(CommandLine& line, const Args& args, std::span<const CommandSpec> commands,
                       DeviceOptions& o) {
  const char* word = line.Word();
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
  o.replace = line.Has("replace");
  o.yes = line.Has("yes");
  o.no = line.Has("no");
  if (o.yes && o.no) return UsageError(word, "--yes and --no exclude each other");
  o.icon = line.Has("icon");
  o.verbose = line.Has("verbose");

  const Args& words = line.Operands();
  if (words.empty()) return UsageError(word, std::string(word) + " needs a target");
  o.target = words[0];
  if (words.size() < 2) return UsageError(word, "no command given");
  o.command = words[1];
  o.operands.assign(words.begin() + 2, words.end());
  const CommandSpec* c = FindCommand(commands, o.command);
  if (!c) return UsageError(word, "unknown command '" + o.command + "'");
  if (o.operands.size() != c->operands)
    return UsageError(word, o.command + " needs " + std::to_string(c->operands) +
                                (c->operands == 1 ? " argument" : " arguments"));
  return -1;
}

}  // namespace ravok::ctl
