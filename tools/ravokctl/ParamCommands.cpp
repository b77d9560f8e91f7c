// ravokctl decode / encode / defaults: the parameter record codec from a shell.
#include <algorithm>
#include <cstdio>

#include "params/Params.h"
#include "tools/ravokctl/CommandLine.h"
#include "tools/ravokctl/RecordArgs.h"

namespace ravok::ctl {
namespace {

constexpr const char* kDecodeUsage =
    "  decode [--viewer] HEX|-   record (hex of Pid LE, Len LE, data; blanks allowed) to its\n"
    "                            parameter line; --viewer: the viewer's catalogue;\n"
    "                            -: one record per stdin line";
constexpr const char* kEncodeUsage =
    "  encode LINE|-             parameter line to record hex (upper case, no blanks);\n"
    "                            -: one line per stdin line";
constexpr const char* kDefaultsUsage =
    "  defaults                  every catalogue default as a parameter line, in catalogue order";

int Decode(const Args& args) {
  CommandLine line("decode", {{"viewer"}});
  if (const int usage = line.Parse(args); usage >= 0) return usage;
  const Args& words = line.Operands();
  if (words.empty()) return UsageError("decode", "no record given");
  // "-" anywhere among the words selects stdin mode; next to any other word it is a usage error.
  const bool fromStdin = std::find(words.begin(), words.end(), "-") != words.end();
  if (fromStdin && words.size() > 1) return UsageError("decode", "'-' must be the only argument");
  // A record written with blanks may arrive as several words.
  std::string hex;
  for (const std::string& w : words) hex += (hex.empty() ? "" : " ") + w;
  const bool viewer = line.Has("viewer");
  // viewer is captured by value and chooses the catalogue for every record, including each stdin
  // line.
  return ForEachInput(hex, [viewer](const std::string& in, std::string& out) {
    TData rec;
    if (!ParseRecordHex(in, rec, &out)) return false;
    out = viewer ? DecodeViewerParam(rec) : DecodeParam(rec);
    return true;
  });
}

int Encode(const Args& args) {
  CommandLine line("encode", {});
  if (const int usage = line.Parse(args); usage >= 0) return usage;
  const Args& words = line.Operands();
  if (words.empty()) return UsageError("encode", "no parameter line given");
  // A line with blanks in several words is refused rather than rejoined, because the blanks of a
  // parameter line would then be guessed.
  if (words.size() > 1)
    return UsageError("encode", "give the line as one argument (quote it if it has blanks)");
  return ForEachInput(words[0], [](const std::string& in, std::string& out) {
    TData rec;
    const EncodeResult r = EncodeParam(in, rec);
    // Success prints the record hex and failure the encoder's reason; the returned ok tells
    // ForEachInput which one out holds.
    out = r ? RecordHex(rec) : r.reason;
    return r.ok;
  });
}

int Defaults(const Args& args) {
  if (!args.empty()) return UsageError("defaults", "no arguments expected");
  // Each default is encoded and then decoded back, so the printed line is the codec's form of it
  // and not the raw default text.
  for (const TConvParam& row : ParamTable()) {
    const std::string line = std::string(row.Name) + "=" + std::string(row.Default);
    TData rec;
    const EncodeResult r = EncodeParam(line, rec);
    if (!r) {
      std::fprintf(stderr, "%s: default does not encode: %s\n", std::string(row.Name).c_str(),
                   Latin1ToUtf8(r.reason).c_str());
      // A default that fails to encode is reported on stderr and skipped, and the exit status
      // still stays kExitOk.
      continue;
    }
    // Parameter text is Latin-1, so it is turned into UTF-8 for the console.
    std::puts(Latin1ToUtf8(DecodeParam(rec)).c_str());
  }
  return kExitOk;
}

const CommandRegistration kDecode("decode", kDecodeUsage, Decode);
const CommandRegistration kEncode("encode", kEncodeUsage, Encode);
const CommandRegistration kDefaults("defaults", kDefaultsUsage, Defaults);

}  // namespace
}  // namespace ravok::ctl
