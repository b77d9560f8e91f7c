// ravokctl live / status: live data and status records to their text lines and icons.
#include <algorithm>
#include <functional>

#include "params/Configs.h"
#include "params/Firmware.h"
#include "tools/ravokctl/CommandLine.h"
#include "core/QtTextLocale.h"
#include "tools/ravokctl/RecordArgs.h"

namespace ravok::ctl {
namespace {

constexpr const char* kLiveUsage =
    "  live [--viewer] [--locale NAME] [--icon] HEX|-\n"
    "                            live data record (hex of Pid LE, Len LE, data; blanks\n"
    "                            allowed) to its text line; --viewer: the viewer's table;\n"
    "                            --locale: e.g. en_US, de_DE (default: the operator's);\n"
    "                            --icon: the icon number on a second line (after a tab\n"
    "                            with -); -: one record per stdin line";
constexpr const char* kStatusUsage =
    "  status [--viewer] [--locale NAME] [--icon] HEX|-\n"
    "                            status record to its text line; options as for live";

// A record's text converter paired with its icon converter; Run picks the full pair or the viewer
// pair by --viewer, so both members must be set in each pair.
struct RecordTexts {
  std::function<std::string(const TData&, const TextLocale&)> line;
  std::function<int(const TData&)> icon;
};

struct Options {
  bool viewer = false;
  bool icon = false;
  bool fromStdin = false;
  TextLocale locale;
  std::string hex;
};

// Parses the words after the command; returns an exit status on a usage error, else -1.
int ParseOptions(const char* word, const Args& args, Options& o) {
  CommandLine line(word, {{"viewer"}, {"icon"}, {"locale", "NAME"}});
  if (const int usage = line.Parse(args); usage >= 0) return usage;
  o.viewer = line.Has("viewer");
  o.icon = line.Has("icon");
  if (!line.Has("locale")) {
    // Without --locale the operator's locale is used, while a name that TextLocaleFromName rejects
    // is a usage error, not a fallback.
    o.locale = OperatorTextLocale();
  } else if (!TextLocaleFromName(line.Value("locale"), o.locale)) {
    return UsageError(word, "unknown locale '" + line.Value("locale") + "'");
  }
  const Args& words = line.Operands();
  if (words.empty()) return UsageError(word, "no record given");
  // "-" anywhere among the operands selects stdin mode, and together with any other word it is a
  // usage error.
  o.fromStdin = std::find(words.begin(), words.end(), "-") != words.end();
  if (o.fromStdin && words.size() > 1) return UsageError(word, "'-' must be the only argument");
  // A record written with blanks may arrive as several words.
  for (const std::string& w : words) o.hex += (o.hex.empty() ? "" : " ") + w;
  // -1 means the options are valid; any value >= 0 is an exit status that the caller returns as
  // is.
  return -1;
}

int Run(const char* word, const Args& args, const RecordTexts& full, const RecordTexts& viewer) {
  Options o;
  if (const int status = ParseOptions(word, args, o); status >= 0) return status;
  const RecordTexts& texts = o.viewer ? viewer : full;
  // One result per line on stdin, so the icon follows the text after a tab there.
  const char* iconSeparator = o.fromStdin ? "\t" : "\n";
  // In stdin mode the joined words are ignored and "-" makes ForEachInput read lines; otherwise
  // all operands are one record, so the words "0100" and "0200 AB CD" are parsed as "0100 0200 AB
  // CD".
  return ForEachInput(o.fromStdin ? "-" : o.hex, [&](const std::string& in, std::string& out) {
    TData rec;
    // A parse failure leaves its reason in out and returns false, so ForEachInput prints it as an
    // ERROR line.
    if (!ParseRecordHex(in, rec, &out)) return false;
    out = texts.line(rec, o.locale);
    // The icon number comes from the same record after its text; in single mode the newline
    // separator puts it on a second output line.
    if (o.icon) out += iconSeparator + std::to_string(texts.icon(rec));
    return true;
  });
}

std::string LiveLine(const TData& r, const TextLocale& l) { return Firmware::DecodeLiveData(r, l); }
std::string ViewerLiveLine(const TData& r, const TextLocale& l) {
  return Firmware::DecodeViewerLiveData(r, l);
}
int LiveIcon(const TData& r) { return Firmware::LiveDataIcon(r); }
std::string StatusLine(const TData& r, const TextLocale& l) { return Configs::DecodeStatus(r, l); }
std::string ViewerStatusLine(const TData& r, const TextLocale& l) {
  return Configs::DecodeViewerStatus(r, l);
}
int StatusIconOf(const TData& r) { return Configs::StatusIcon(r); }
int ViewerStatusIconOf(const TData& r) { return Configs::ViewerStatusIcon(r); }

int Live(const Args& args) {
  // Live shares LiveIcon between both tables, so --viewer changes only the text line.
  return Run("live", args, {LiveLine, LiveIcon}, {ViewerLiveLine, LiveIcon});
}

int Status(const Args& args) {
  // Status has a separate viewer icon function as well as a viewer line decoder.
  return Run("status", args, {StatusLine, StatusIconOf}, {ViewerStatusLine, ViewerStatusIconOf});
}

const CommandRegistration kLive("live", kLiveUsage, Live);
const CommandRegistration kStatus("status", kStatusUsage, Status);

}  // namespace
}  // namespace ravok::ctl
