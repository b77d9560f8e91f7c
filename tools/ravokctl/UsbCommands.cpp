// ravokctl --usb: the device operations on the tracker plugged in by USB (through hidapi),
// or on the simulated tracker's USB side with --usb-sim SOCKET.
#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <memory>

#include "core/DeviceType.h"
#include "core/Wait.h"
#include "locallink/HidLink.h"
#include "locallink/HidSocketBackend.h"
#include "locallink/HidapiBackend.h"
#include "operations/DeviceOperations.h"
#include "operations/UsbDeviceLink.h"
#include "tools/ravokctl/Commands.h"
#include "tools/ravokctl/ConsoleShell.h"
#include "tools/ravokctl/DeviceCommands.h"
#include "tools/ravokctl/DeviceOptions.h"
#include "tools/ravokctl/Sources.h"
#include "tools/ravokctl/RecordArgs.h"

namespace ravok::ctl {
namespace {

// Parses the --usb command line, attaches a HidLink through either the hidapi backend or, with
// --usb-sim, a socket backend, and runs one command. Run wraps the HidLink in a UsbDeviceLink for
// the shared device commands, while debug-stream talks to the HidLink itself. After the command,
// output is flushed, the backend is closed and the exit status is derived from the result and the
// shell.
constexpr const char* kWord = "--usb";
constexpr const char* kUsage =
    "  --usb [--usb-sim SOCKET] [--device-type 4..13] [OPTIONS] COMMAND\n"
    "                            talk to the tracker plugged in by USB, or with --usb-sim to\n"
    "                            the simulated tracker's USB side (ravok-tracker-sim --usb\n"
    "                            SOCKET). Commands:\n"
    "      read                  the configuration as parameter lines, catalogue order\n"
    "      write FILE            write the parameter lines or configuration XML of FILE\n"
    "                            (--replace, --yes, --diff, --no-check as for --serial)\n"
    "      status | live         status or live-data lines (--icon, --locale NAME)\n"
    "      upgrade FILE          upload firmware (Intel HEX .hex or firmware XML)\n"
    "      blackbox VALUE | settings VALUE   the black-box or settings value command\n"
    "                            (a decimal number; its low 32 bits are sent)\n"
    "      dump                  the tracker's task list\n"
    "      debug-stream [SECONDS]  switch the debug stream on and print its lines until\n"
    "                            Ctrl-C or SECONDS have passed, then switch it off\n"
    "      info | dallas FILE    not offered over USB (they say so)\n"
    "                            (--verbose: the debug log on stderr)";

// The USB tracker is the one target of the group, named as in the device tree.
constexpr const char* kTarget = "USB";
constexpr const char* kMsgNotFound = "USB tracker not found";

// Starts with kDefaultDeviceType; simSocket stays empty unless --usb-sim is given, and empty
// selects the hidapi backend.
struct Options : DeviceOptions {
  Options() { deviceType = kDefaultDeviceType; }
  QString simSocket;
};

// debug-stream takes its time or none: the table is made for the words given.
std::vector<CommandSpec> Commands(size_t debugStreamOperands) {
  // Operand counts per word; only debug-stream's count varies, 0 or 1 as Parse passes it.
  return {{"read", 0},
          {"write", 1},
          {"status", 0},
          {"live", 0},
          {"upgrade", 1},
          {"blackbox", 1},
          {"settings", 1},
          {"dump", 0},
          {"info", 0},
          {"dallas", 1},
          {"debug-stream", debugStreamOperands}};
}

// Returns an exit status on a usage error, else -1.
int Parse(const Args& words, Options& o) {
  // The fixed target word goes first, so the shared parser finds a target before the command
  // although none is typed.
  Args args = {kTarget};
  args.insert(args.end(), words.begin(), words.end());
  // A first pass only counts operands: whatever follows the first two, the target and the command
  // word, belongs to debug-stream.
  CommandLine probe(kWord, SharedDeviceOptions());
  probe.Add({"usb-sim", "SOCKET"});
  if (const int usage = probe.Parse(args); usage >= 0) return usage;
  const size_t operands = probe.Operands().size() > 2 ? probe.Operands().size() - 2 : 0;

  CommandLine line(kWord, SharedDeviceOptions());
  line.Add({"usb-sim", "SOCKET"});
  // Example: "--usb debug-stream 30" gives three operands, so debug-stream is given one; "--usb
  // debug-stream" gives none. The count is capped at one.
  const std::vector<CommandSpec> commands = Commands(std::min<size_t>(operands, 1));
  if (const int usage = ParseDeviceOptions(line, args, commands, o); usage >= 0) return usage;
  if (line.Has("usb-sim")) o.simSocket = QString::fromStdString(line.Value("usb-sim"));
  int seconds = 0;
  // A negative or non-numeric time is a usage error; 0 is accepted and makes the wait end at once.
  if (o.command == "debug-stream" && !o.operands.empty() &&
      (!ParseWholeInt(o.operands[0], seconds) || seconds < 0))
    return UsageError(kWord, "debug-stream takes a whole number of seconds");
  return -1;
}

// Prints the debug stream until Ctrl-C or the time is up; the stream is switched off again.
bool DebugStream(HidLink& hid, ConsoleShell& shell, const Args& operands) {
  int seconds = 0;
  const bool timed = !operands.empty() && ParseWholeInt(operands[0], seconds);
  // Without SECONDS the limit is half of Duration::max(), so in practice only Ctrl-C ends the
  // wait.
  const Duration limit = timed ? Duration(std::chrono::seconds(seconds)) : Duration::max() / 2;
  shell.logToStdout = true;
  hid.EnableDebug(true);
  WaitOptions untilTerminate;
  untilTerminate.watchTerminate = true;
  // The predicate never holds, so the wait lasts until the limit or a terminate signal, with debug
  // lines going to stdout through the shell's log meanwhile.
  WaitFor(
      shell, SteadyClock::Instance(), limit, [] { return false; }, untilTerminate);
  // The terminate flag set by the Ctrl-C that ended the wait is cleared before the stream is
  // switched off.
  shell.TerminateFlag = false;
  hid.EnableDebug(false);
  return true;
}

bool Run(const Options& o, HidLink& hid, ConsoleShell& shell) {
  Sources sources(o, shell);
  UsbDeviceLink link(hid);
  const std::string& c = o.command;
  const QString operand = o.operands.empty() ? QString() : QString::fromStdString(o.operands[0]);
  if (c == "read") return ReadCommand(o, link);
  if (c == "write") return WriteCommand(o, link, shell, sources, operand, o.deviceType);
  if (c == "status" || c == "live") return TableCommand(o, link, c == "status");
  if (c == "info") {
    QString text;
    // The result of ShowInfo is returned; its text is not printed here.
    return ShowInfo(link, text, false);
  }
  // The task list comes through the shell's log, so the log is pointed at stdout first.
  if (c == "dump") {
    shell.logToStdout = true;
    return DumpDebug(link);
  }
  if (c == "upgrade") return Upgrade(link, sources.Image(operand, o.deviceType), o.deviceType);
  if (c == "dallas") return UploadKeyList(link, operand);
  // debug-stream needs the HidLink itself, not the UsbDeviceLink.
  if (c == "debug-stream") return DebugStream(hid, shell, o.operands);
  return TextCommand(link, operand, c == "settings");
}

int UsbCommand(const Args& args) {
  Options o;
  if (const int usage = Parse(args, o); usage >= 0) return usage;

  const auto app = MakeCoreApplication();
  ConsoleShell shell(AnswersOf(o));
  shell.verbose = o.verbose;
  // The backend is declared before hid, which is given a reference to it, and it is closed after
  // the command.
  std::unique_ptr<HidBackend> backend;
  if (o.simSocket.isEmpty())
    backend = std::make_unique<HidapiBackend>();
  else
    backend = std::make_unique<HidSocketBackend>(o.simSocket);
  HidLink hid(shell, *backend);
  // The backend's own error text follows when it has one.
  if (!hid.HidAttach()) {
    shell.ShowError(QString::fromLatin1(kMsgNotFound));
    if (!backend->LastError().isEmpty()) shell.ShowReason(backend->LastError());
    return kExitFailed;
  }
  const bool ok = Run(o, hid, shell);
  std::fflush(stdout);
  backend->Close();
  return DeviceExitStatus(ok, shell);
}

const CommandRegistration kRegistration(kWord, kUsage, UsbCommand);

}  // namespace
}  // namespace ravok::ctl
