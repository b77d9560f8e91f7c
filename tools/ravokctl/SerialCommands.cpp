// ravokctl --serial: the device operations on a tracker behind a serial port (or a
// pseudo-terminal such as the simulated tracker's).
#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <memory>

#include "files/ConfigXml.h"
#include "locallink/LocalProtocol.h"
#include "locallink/SerialLink.h"
#include "operations/DeviceOperations.h"
#include "operations/SerialDeviceLink.h"
#include "tools/ravokctl/Commands.h"
#include "tools/ravokctl/ConsoleShell.h"
#include "tools/ravokctl/DeviceCommands.h"
#include "tools/ravokctl/DeviceOptions.h"
#include "tools/ravokctl/Sources.h"
#include "tools/ravokctl/RecordArgs.h"

namespace ravok::ctl {
namespace {

// Parses the --serial command line into Options, opens the named port at the chosen speed and runs
// one command over it. Frames the port receives go through the SerialLink callback into
// LocalProtocol, and SerialDeviceLink wraps that protocol as the DeviceLink the shared command
// functions in Run use. The Qt core application is made before the port is opened. Afterwards the
// port is closed and deferred deletions are delivered, and then the exit status is worked out from
// the result and the shell.
constexpr const char* kWord = "--serial";
constexpr const char* kUsage =
    "  --serial PORT [--speed 9600|230400] [--device-type 4..13] [OPTIONS] COMMAND\n"
    "                            talk to a tracker on a serial port (ttyUSB0 is /dev/ttyUSB0;\n"
    "                            a path such as /dev/pts/3 is used as is). Commands:\n"
    "      read                  the configuration as parameter lines, catalogue order\n"
    "      write FILE            write the parameter lines or configuration XML of FILE\n"
    "                            (--replace: delete what FILE does not hold, except PIN\n"
    "                            and AccessKey; --yes: confirm the PIN/AccessKey and\n"
    "                            empty-configuration questions). The difference from the\n"
    "                            tracker is listed on stderr before writing; afterwards the\n"
    "                            configuration is read back and compared: exit status 3 when\n"
    "                            the tracker did not take every parameter (--no-check: no\n"
    "                            read-back). --diff: print the difference on stdout, one line\n"
    "                            per parameter (+ added, - deleted, ~ changed: old -> new,\n"
    "                            \" (stored as X)\" when the tracker keeps another text), and\n"
    "                            send nothing\n"
    "      status | live         status or live-data lines (--icon: icon after a tab;\n"
    "                            --locale NAME: number and date format)\n"
    "      ident | info          the tracker's identity (IMEI: ...)\n"
    "      debug                 the tracker's diagnostic lines\n"
    "      upgrade FILE          upload firmware (Intel HEX .hex or firmware XML)\n"
    "      dallas FILE           upload a key list XML\n"
    "      blackbox TEXT | settings TEXT   the black-box or settings command\n"
    "                            (--verbose: the debug log on stderr)";

// The port text as given follows this message, then the port's own error text when it has one.
constexpr const char* kMsgCannotOpen = "Can not open serial port: ";

// A serial run starts with kDefaultDeviceType, so it has a device type even without --device-type.
struct Options : DeviceOptions {
  Options() { deviceType = kDefaultDeviceType; }
  QString port;
  // Kept when --speed is not given; a given value must pass ParseWholeInt and IsSerialSpeed.
  int speed = 9600;
};

// Each command word with the number of operands it takes; write, upgrade, dallas, blackbox and
// settings take one.
constexpr CommandSpec kCommands[] = {{"read", 0},    {"write", 1},  {"status", 0},
                                     {"live", 0},    {"ident", 0},  {"info", 0},  {"debug", 0},
                                     {"upgrade", 1}, {"dallas", 1}, {"blackbox", 1},
                                     {"settings", 1}};

// Returns an exit status on a usage error, else -1.
int Parse(const Args& args, Options& o) {
  // The shared device options plus --speed; the target word ParseDeviceOptions fills becomes the
  // port name.
  CommandLine line(kWord, SharedDeviceOptions());
  line.Add({"speed", "BAUD"});
  if (const int usage = ParseDeviceOptions(line, args, kCommands, o); usage >= 0) return usage;
  o.port = QString::fromStdString(o.target);
  // Example: --speed fast fails ParseWholeInt, and a number that IsSerialSpeed refuses fails the
  // second test; both end as a usage error.
  if (line.Has("speed") && (!ParseWholeInt(line.Value("speed"), o.speed) || !IsSerialSpeed(o.speed)))
    return UsageError(kWord, "--speed is 9600 or 230400");
  return -1;
}

bool Run(const Options& o, DeviceLink& link, ConsoleShell& shell) {
  Sources sources(o, shell);
  const std::string& c = o.command;
  // Commands without an operand get an empty text here, and only the one-operand commands read it.
  const QString operand = o.operands.empty() ? QString() : QString::fromStdString(o.operands[0]);
  if (c == "read") return ReadCommand(o, link);
  if (c == "write") return WriteCommand(o, link, shell, sources, operand, o.deviceType);
  if (c == "status" || c == "live") return TableCommand(o, link, c == "status");
  if (c == "ident" || c == "info") {
    QString text;
    if (!ShowInfo(link, text, false)) return false;
    // ShowInfo only fills text; the identity is printed here as one line on stdout.
    PrintLatin1Line(text.toLatin1().toStdString());
    return true;
  }
  if (c == "debug") {
    // The diagnostic lines come through the shell's log, so the log is pointed at stdout first.
    shell.logToStdout = true;
    return DumpDebug(link);
  }
  if (c == "upgrade") return Upgrade(link, sources.Image(operand, o.deviceType), o.deviceType);
  if (c == "dallas") return UploadKeyList(link, operand);
  // Reached by blackbox and settings; the flag selects the settings command.
  return TextCommand(link, operand, c == "settings");
}

int SerialCommand(const Args& args) {
  Options o;
  if (const int usage = Parse(args, o); usage >= 0) return usage;

  // Made only after parsing, so a usage error needs no application object; it lives to the end of
  // the function.
  const auto app = MakeCoreApplication();

  ConsoleShell shell(AnswersOf(o));
  shell.verbose = o.verbose;
  SerialLink port(shell);
  LocalProtocol link(shell, port);
  link.SetDeviceType(o.deviceType);
  // The callback hands every received frame to the protocol, so link must exist before the port
  // opens.
  if (!port.SerialOpen(o.port, o.speed,
                       [&link](const TBuffer& data, int len) { link.FrameReceived(data, len); })) {
    shell.ShowError(QString::fromLatin1(kMsgCannotOpen) + o.port);
    if (!port.LastError().isEmpty()) shell.ShowReason(port.LastError());
    return kExitFailed;
  }
  SerialDeviceLink device(link);
  const bool ok = Run(o, device, shell);
  std::fflush(stdout);
  port.SerialClose();
  // Objects queued with deleteLater during the run are deleted now, while the application object
  // still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return DeviceExitStatus(ok, shell);
}

// Registers --serial, its usage and its entry point in main's command table during static
// initialization.
const CommandRegistration kRegistration(kWord, kUsage, SerialCommand);

}  // namespace
}  // namespace ravok::ctl
