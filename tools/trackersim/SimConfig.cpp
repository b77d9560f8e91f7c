/*
 * Turns the simulator's command line into ProgramOptions and loads or saves its configuration
 * records. ParseArgs walks the arguments once. Each option takes its value through local lambdas
 * that report a missing or out-of-range value in `error`. Fault options resolve through
 * FaultTarget either to the configuration-read fields of SimOptions or to its write or image
 * Faults. After the loop, ParseArgs checks that exactly one of --serial and --port was given and
 * that --link comes with --serial. LoadConfigFile reads parameter lines or a configuration XML
 * through LoadConfigLines and encodes each line into a record, while SaveConfigFile writes records
 * back as decoded lines.
 */
#include "tools/trackersim/SimConfig.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <charconv>
#include <fstream>

#include "files/ConfigXml.h"
#include "params/ConfigDiff.h"
#include "params/Params.h"
#include "tools/trackersim/Catalogues.h"

namespace ravok::sim {
namespace {

// Accepts the whole string as one decimal number inside [lo, hi]. from_chars stops at the first
// non-digit, and the p == end test then rejects trailing text, so "12x" fails. A leading space or
// '+' fails at once. With 0 to 65535, "65535" passes and "65536" fails.
bool ToInt(const std::string& s, long long lo, long long hi, long long& v) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && p == end && !s.empty() && v >= lo && v <= hi;
}

// "N" names configuration record N, "wN" the N-th write, "bN" image block N (the end frame
// of a B-block upload being number B).
bool FaultTarget(const std::string& text, SimOptions& o, Faults*& faults, int& n) {
  std::string digits = text;
  faults = nullptr;  // the configuration read faults of SimOptions itself
  // A leading 'w' or 'b' picks the write or image Faults and is stripped before parsing. Any other
  // text keeps faults null, so the caller uses the read fields. "w3" gives writeFaults and 3, "b0"
  // gives imageFaults and 0, "5" gives null and 5.
  if (!text.empty() && (text[0] == 'w' || text[0] == 'b')) {
    faults = text[0] == 'w' ? &o.writeFaults : &o.imageFaults;
    digits = text.substr(1);
  }
  long long v = 0;
  // All three kinds share the range 0 to 65535. A bare "w" or "b" leaves no digits and fails here.
  if (!ToInt(digits, 0, 65535, v)) return false;
  n = static_cast<int>(v);
  return true;
}

// True only for a non-empty run of ASCII digits, with no sign or spaces.
bool IsDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string HelpText() {
  return R"(Usage: ravok-tracker-sim (--serial [--link PATH] | --port DEVICE [--speed N]) [options]

A simulated Ravok tracker on the local serial frame protocol.

Where it listens:
  --serial            open a pseudo-terminal and print its path on the first line of stdout
  --link PATH         also make PATH a symbolic link to it (removed again on exit)
  --port DEVICE       serve a real serial device instead (raw 8N1, no flow control)
  --speed N           line speed of --port (default 230400)

What it holds:
  --config FILE       configuration from parameter lines or a configuration XML
                      (default: every catalogue default that encodes)
  --save FILE         write the configuration as parameter lines on exit
  --imei DIGITS       identity, 1 to 16 digits (default 356938035643809)
  --device-type N     4 to 13: accept only that type's end-frame subcommands (0x3A/0x3B on
                      types 10 and 12, 0x36/0x37 on the others) and read an XML
                      configuration for that type; default: accept both
  --image-out FILE    after every end frame of an upload, write the received blocks to FILE
  --chatter           send a diagnostic text line every 3 seconds
  --verbose           log every request on stderr

Faults (N is a configuration record index, as asked by ReadConfigRecord(N); 0 is the
count. wN is the N-th configuration write since start, counted from 1, delete records
included. bN is image block N, counted from 0; the end frame of a B-block upload is bB):
  --silent-at N       no answer at all to that request, every time it comes
  --error-at N:CODE   error answer (0x0C) with CODE and the Pid/Len of the record concerned
                      (0/0 when there is none); a faulted write or block changes nothing.
                      May be given several times.
  --drop-param NAME   acknowledge every write of parameter NAME (a catalogue name, or Pid
                      and Len as 8 hex digits) but keep the old value, as a tracker that
                      silently refuses it. May be given several times.
  --bad-checksum-at N the answer to that request carries a wrong checksum byte (a write
                      or block is carried out all the same)
  --delay MS          every answer starts MS milliseconds after its request
  --split             every frame goes out in pieces of 1, 7, 3, 5, 2 bytes, 2 ms apart
  --baud N            pace to the wire time of N baud, 8N1, both ways: a byte counts as
                      received when it is read and each further byte of a burst 10/N s
                      after the one before; answer byte k is written k x 10/N s after the
                      request's last byte (or after the previous frame has gone out)
  --fifo N            while paced, hand bytes over N at a time at most, as a UART's
                      receive FIFO does (default 16; 1: every byte at its own time). No
                      byte goes out before its time and a frame's last byte always on time;
                      fewer hand-overs keep a busy manager from falling behind
  --spin US           while paced, busy-wait the last US microseconds before a frame's
                      last byte is due instead of sleeping (default 0: always sleep), so
                      that a late wake-up on a loaded machine does not delay the answer

Answers: unknown or malformed requests get error 100, indexes past the end error 101,
the viewer's reads of a Pid/Len that is not held error 102, an end frame whose block
count, sums or list value (0) do not match error 3. Requests with a wrong checksum or
header bytes get no answer. SIGINT or SIGTERM ends the program.
)";
}

// `out` is reset first, so every field not named on the command line keeps its default, and a
// failing call may leave `out` partly filled. Parsing stops at the first bad option, with its
// message in `error`. A repeated single-valued option keeps its last value, while --error-at and
// --drop-param accumulate.
bool ParseArgs(const std::vector<std::string>& args, ProgramOptions& out, std::string& error) {
  out = {};
  SimOptions& s = out.sim;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument by advancing i, so the loop does not treat that value as an
    // option. An option in last place fails with "needs a value".
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    auto number = [&](long long lo, long long hi, long long& v) {
      std::string t;
      if (!value(t)) return false;
      if (!ToInt(t, lo, hi, v)) {
        error = a + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + t;
        return false;
      }
      return true;
    };
    long long v = 0;
    std::string t;
    // --help only sets a flag and parsing goes on, so a later unknown option still fails.
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--serial") {
      out.serial = true;
    } else if (a == "--link") {
      if (!value(out.link)) return false;
    } else if (a == "--port") {
      if (!value(out.port)) return false;
    } else if (a == "--speed") {
      if (!number(50, 4000000, v)) return false;
      out.speed = static_cast<int>(v);
    } else if (a == "--config") {
      if (!value(out.configFile)) return false;
    } else if (a == "--save") {
      if (!value(out.saveFile)) return false;
    } else if (a == "--image-out") {
      if (!value(out.imageOut)) return false;
    } else if (a == "--imei") {
      if (!value(s.imei)) return false;
      // kIdentSize is 16, and the Ident answer pads the identity with zero bytes up to that size.
      if (!IsDigits(s.imei) || s.imei.size() > kIdentSize) {
        error = "--imei: 1 to 16 digits: " + s.imei;
        return false;
      }
    } else if (a == "--device-type") {
      if (!number(4, 13, v)) return false;
      s.deviceType = static_cast<int>(v);
    } else if (a == "--chatter") {
      s.chatter = true;
    } else if (a == "--split") {
      s.split = true;
    } else if (a == "--fifo") {
      if (!number(1, 4096, v)) return false;
      out.fifo = static_cast<int>(v);
    } else if (a == "--spin") {
      if (!number(0, 10000, v)) return false;
      out.spinUs = static_cast<int>(v);
    } else if (a == "--verbose") {
      out.verbose = true;
    } else if (a == "--delay") {
      if (!number(0, 3600000, v)) return false;
      s.delay = std::chrono::milliseconds(v);
    } else if (a == "--baud") {
      if (!number(1, 100000000, v)) return false;
      s.baud = static_cast<int>(v);
    } else if (a == "--drop-param") {
      if (!value(t)) return false;
      THeader h;
      // The text is parsed as a parameter line with an empty value. The set stores the name
      // NameOfHeader gives the parsed header, which is the same form Write looks up for each
      // incoming record.
      if (!HeaderOfLine(t + "=", h)) {
        error = "--drop-param: a parameter name or 8 hex digits expected: " + t;
        return false;
      }
      s.dropParams.insert(NameOfHeader(h));
    } else if (a == "--silent-at" || a == "--bad-checksum-at" || a == "--error-at") {
      if (!value(t)) return false;
      std::string target = t, code;
      // The split is at the first colon, so "w3:7" gives target "w3" and code "7". The other two
      // options take the whole value as the target.
      if (a == "--error-at") {
        const auto colon = t.find(':');
        if (colon == std::string::npos) {
          error = "--error-at: N:CODE expected: " + t;
          return false;
        }
        target = t.substr(0, colon);
        code = t.substr(colon + 1);
      }
      Faults* f = nullptr;
      int n = 0;
      long long c = 0;
      // The code must fit the uint8_t it is stored as, so anything above 255 is refused rather
      // than truncated.
      if (!FaultTarget(target, s, f, n) || (a == "--error-at" && !ToInt(code, 0, 255, c))) {
        error = a + ": N, wN or bN expected" + std::string(a == "--error-at" ? " with a CODE of 0 to 255" : "") +
                ": " + t;
        return false;
      }
      // A null f selects the configuration-read fields of SimOptions. Silent and bad-checksum keep
      // only the last N given, while error-at fills a map, so several targets are possible and a
      // repeated N replaces its code.
      if (a == "--silent-at") (f ? f->silentAt : s.silentAt) = n;
      if (a == "--bad-checksum-at") (f ? f->badChecksumAt : s.badChecksumAt) = n;
      if (a == "--error-at") (f ? f->errorAt : s.errorAt)[n] = static_cast<uint8_t>(c);
    } else {
      error = "unknown option: " + a;
      return false;
    }
  }
  // With --help the mode checks are skipped, so --help alone succeeds.
  if (out.help) return true;
  // The two sides are equal when both --serial and a port, or neither, were given, and both cases
  // are refused.
  if (out.serial == !out.port.empty()) {
    error = "give either --serial or --port DEVICE";
    return false;
  }
  if (!out.link.empty() && !out.serial) {
    error = "--link needs --serial";
    return false;
  }
  return true;
}

// A file that is empty or holds only whitespace gives an empty configuration rather than an error.
// Otherwise the file is tried as each device type from kMinDeviceType to kMaxDeviceType, or only
// as deviceType when that is nonzero, stopping at the first type LoadConfigLines accepts. The
// message reported is the one from the last failed attempt.
bool LoadConfigFile(const std::string& path, int deviceType, TDataList& out, std::string& error) {
  const QString file = QString::fromLocal8Bit(path.c_str());
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    error = path + ": " + f.errorString().toStdString();
    return false;
  }
  // Opening the file here also turns an unreadable path into Qt's error text. LoadConfigLines is
  // handed the path, not this QFile.
  if (f.readAll().trimmed().isEmpty()) {  // a tracker without parameters
    out.clear();
    return true;
  }
  QStringList lines;
  QString why;
  bool loaded = false;
  for (int type = deviceType ? deviceType : kMinDeviceType;
       !loaded && type <= (deviceType ? deviceType : kMaxDeviceType); ++type)
    loaded = LoadConfigLines(file, type, lines, &why);
  if (!loaded) {
    error = why.toStdString();
    return false;
  }
  TDataList records;
  // Error positions count the loaded parameter lines from 1, not lines of the file, which differ
  // for an XML.
  for (int i = 0; i < lines.size(); ++i) {
    TData rec;
    const std::string line = lines[i].toLatin1().toStdString();
    if (!EncodeLine(line, rec)) {
      error = path + ": parameter line " + std::to_string(i + 1) + " does not encode: " + line;
      return false;
    }
    records.push_back(rec);
  }
  // `out` is replaced only after every line has encoded, so a failing line leaves the caller's
  // list as it was.
  out = std::move(records);
  return true;
}

// Truncates the file and writes one DecodeRecord line per record. Binary mode keeps each line end
// a single '\n'. The stream state is checked after close, so a failure to open, write or flush is
// reported. An empty list gives an empty file, which LoadConfigFile reads back as an empty
// configuration.
bool SaveConfigFile(const std::string& path, const TDataList& records, std::string& error) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (const auto& r : records) f << DecodeRecord(r) << '\n';
  f.close();
  if (!f) {
    error = path + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace ravok::sim
