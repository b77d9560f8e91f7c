// ravokctl --server: the remote operations on trackers reached through the data server's
// command port.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QString>
#include <cstdio>
#include <memory>

#include "files/ConfigXml.h"
#include "locallink/LocalProtocol.h"
#include "operations/DeviceOperations.h"
#include "operations/RemoteDeviceLink.h"
#include "operations/RemoteOperations.h"
#include "tools/ravokctl/Commands.h"
#include "tools/ravokctl/ConsoleShell.h"
#include "tools/ravokctl/DeviceCommands.h"
#include "tools/ravokctl/DeviceOptions.h"
#include "tools/ravokctl/Sources.h"
#include "tools/ravokctl/RecordArgs.h"

namespace ravok::ctl {
namespace {

// Parses the --server command line, logs in to the data server's command port and runs one command
// through ServerLink. Commands about the server itself (list, devices, setmode) use ServerLink
// directly. Tracker commands build a RemoteDeviceLink for the tracker named by the IMEI operand,
// so the device commands shared with --serial and --usb apply. Firmware and key list uploads load
// and save a resume file around the upload, and extra entries go through the remote extra-entry
// calls. The remote side is closed after the command, and the exit status comes from the result
// and the shell.
constexpr const char* kWord = "--server";
constexpr const char* kUsage =
    "  --server HOST[:PORT] [--user U] [--password P] [--slow] [OPTIONS] COMMAND\n"
    "                            (the password also from RAVOK_SERVER_PASSWORD, else asked\n"
    "                            on a terminal)\n"
    "                            work through the data server's command port (defaults\n"
    "                            127.0.0.1:9001, user, tolmek). Commands:\n"
    "      list                  the trackers: Imei,Description,DatabaseKey,Ccid,Version,\n"
    "                            RxData,TxData,IP,Port,TimeDate,Timeout, by description\n"
    "      devices               the UDP mode list\n"
    "      read IMEI             the configuration as parameter lines, catalogue order\n"
    "      write IMEI FILE       write the parameter lines or configuration XML of FILE\n"
    "                            (--replace: delete what FILE does not hold, except PIN and\n"
    "                            AccessKey; --yes: confirm the questions; --diff and\n"
    "                            --no-check as for --serial)\n"
    "      status IMEI | live IMEI   status or live-data lines (--icon, --locale NAME)\n"
    "      info IMEI             the firmware information text\n"
    "      setmode IMEI MODE     connection mode: 0/TCP, 1/UDP, 2/NoSleep\n"
    "      upgrade IMEI FILE     upload firmware (Intel HEX .hex or firmware XML); --yes\n"
    "                            resumes an interrupted upload of the same file\n"
    "      dallas IMEI FILE      upload a key list XML\n"
    "      getparam IMEI ENTRY   read an extra entry (its text or position 0..24)\n"
    "      setparam IMEI ENTRY VALUES   set an extra entry (values separated by commas)\n"
    "      accessory IMEI ENTRY FILE    upload an accessory firmware for an extra entry\n"
    "                            (--slow: slow firmware upload; --device-type 4..13 for\n"
    "                            firmware XML, else the tracker's version decides)";

// Address and account used when the command line gives none; a HOST without :PORT keeps
// kDefaultPort.
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr const char* kDefaultPort = "9001";
constexpr const char* kDefaultUser = "user";
constexpr const char* kDefaultPassword = "tolmek";
inline const QString kMsgNotSelected = QStringLiteral("Device is not selected");

struct Options : DeviceOptions {  // deviceType 0: from the tracker's version
  QString host = kDefaultHost;
  QString port = kDefaultPort;
  QString user = kDefaultUser;
  QString password = kDefaultPassword;
  // Set by --slow and copied into ServerLink::SlowUpload before login.
  bool slow = false;
};

// Operand counts include the IMEI. The third field says whether Run must find the tracker in the
// server's list first, as it must for write, status, upgrade, getparam, setparam and accessory.
constexpr CommandSpec kCommands[] = {
    {"list", 0, false},     {"devices", 0, false},  {"read", 1, false},
    {"write", 2, true},     {"status", 1, true},    {"live", 1, false},
    {"info", 1, false},     {"setmode", 2, false},  {"upgrade", 2, true},
    {"dallas", 2, false},   {"getparam", 2, true},  {"setparam", 3, true},
    {"accessory", 3, true},
};

// Operand and option texts reach Qt as UTF-8.
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

// HOST, HOST:PORT, [V6]:PORT or [V6].
bool ParseAddress(const std::string& text, Options& o) {
  std::string host, port;
  // SplitHostPort separates the forms above; the port part may come back empty.
  if (!SplitHostPort(text, host, port)) return false;
  o.host = Text(host);
  if (!port.empty()) {
    bool ok = false;
    // Example: "host:70000" converts but exceeds 65535, and "host:x" does not convert; both make
    // Parse report a usage error. A port that passes is kept as its text.
    const uint p = Text(port).toUInt(&ok);
    if (!ok || p > 65535) return false;
    o.port = Text(port);
  }
  return true;
}

int Parse(const Args& args, Options& o) {
  CommandLine line(kWord, SharedDeviceOptions());
  line.Add({"user", "USER"});
  line.Add({"password", "PASSWORD"});
  line.Add({"slow"});
  if (const int usage = ParseDeviceOptions(line, args, kCommands, o); usage >= 0) return usage;
  if (!ParseAddress(o.target, o)) return UsageError(kWord, "--server needs HOST[:PORT]");
  if (line.Has("user")) o.user = Text(line.Value("user"));
  // line.Password picks from --password, RAVOK_SERVER_PASSWORD and the terminal as the usage
  // describes, with the current value as its fallback.
  o.password = line.Password("password", "RAVOK_SERVER_PASSWORD", o.password);
  o.slow = line.Has("slow");
  return -1;
}

void Print(const QString& text) {
  std::fputs(text.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}


// The JSON form of one list row; counters are cast to qint64 (Port to int) so each value uses one
// of QJsonValue's integer constructors.
QJsonObject DeviceJson(const TDevice& d) {
  return {{QStringLiteral("imei"), d.Imei},
          {QStringLiteral("description"), d.Description},
          {QStringLiteral("databaseKey"), qint64(d.DatabaseKey)},
          {QStringLiteral("ccid"), d.Ccid},
          {QStringLiteral("version"), qint64(d.Version)},
          {QStringLiteral("rxData"), qint64(d.RxData)},
          {QStringLiteral("txData"), qint64(d.TxData)},
          {QStringLiteral("ip"), d.IP},
          {QStringLiteral("port"), int(d.Port)},
          {QStringLiteral("timeDate"), d.TimeDate},
          {QStringLiteral("timeout"), qint64(d.Timeout)}};
}

// The text form of one row: the eleven fields in the order of the usage header, joined by commas.
QString DeviceLine(const TDevice& d) {
  return QStringList{d.Imei,
                     d.Description,
                     QString::number(d.DatabaseKey),
                     d.Ccid,
                     QString::number(d.Version),
                     QString::number(d.RxData),
                     QString::number(d.TxData),
                     d.IP,
                     QString::number(d.Port),
                     d.TimeDate,
                     QString::number(d.Timeout)}
      .join(QLatin1Char(','));
}

// 0, 1, 2 or TCP, UDP, NoSleep (any case); -1 when none.
int ModeOf(const QString& text) {
  // A name's index is its mode number. Examples: "udp" gives 1, "2" gives 2, "3" or "tcp4" gives
  // -1.
  static const char* kNames[] = {"TCP", "UDP", "NoSleep"};
  for (int m = 0; m < 3; ++m)
    if (text == QString::number(m) || text.compare(QLatin1String(kNames[m]), Qt::CaseInsensitive) == 0)
      return m;
  return -1;
}

bool FindDevice(ServerLink& link, const QString& imei, TDevice& device) {
  TDeviceList list;
  // The whole list is fetched and scanned for an exact IMEI match; if the fetch fails, the
  // function returns before the not-selected message.
  if (!ServerList(link, list)) return false;
  for (const TDevice& d : list) {
    if (d.Imei != imei) continue;
    device = d;
    return true;
  }
  link.shell().ShowError(kMsgNotSelected);
  return false;
}

int DeviceTypeFor(const Options& o, const TDevice& device) {
  // Example: --device-type 7 wins; with 0 the version decides, and when DeviceTypeOfVersion gives
  // 0 the result is kDefaultDeviceType.
  if (o.deviceType) return o.deviceType;
  const int fromVersion = DeviceTypeOfVersion(device.Version);
  return fromVersion ? fromVersion : kDefaultDeviceType;
}

// Where an interrupted firmware or key list upload is remembered between runs, so that the
// next upload of the same file to the same tracker can go on from the last batch that was
// acknowledged (RAVOKCTL_STATE_DIR, else the user's data folder).
QString ResumeFile() {
  // Example: RAVOKCTL_STATE_DIR=/tmp/s gives /tmp/s/upload-resume; when the variable is unset or
  // empty, the file lies in a ravokctl folder under the generic data location.
  QString dir = qEnvironmentVariable("RAVOKCTL_STATE_DIR");
  if (dir.isEmpty())
    dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
          QStringLiteral("/ravokctl");
  return dir + QStringLiteral("/upload-resume");
}

// An upload that remembers its position across runs of ravokctl.
template <typename Upload>
bool ResumableUpload(ServerLink& link, Upload upload) {
  // The position is loaded before the upload and saved after it whatever the result, so a failed
  // upload leaves its place for the next run.
  link.Resume.Load(ResumeFile());
  const bool ok = upload();
  link.Resume.Save(ResumeFile());
  return ok;
}

bool Run(const Options& o, ServerLink& link, ConsoleShell& shell) {
  Sources sources(o, shell);
  const std::string& c = o.command;
  // For every command that takes operands, operand(0) is the IMEI.
  auto operand = [&](size_t i) { return Text(o.operands[i]); };
  if (c == "list") {
    TDeviceList list;
    if (!ServerList(link, list)) return false;
    // Sorted before either output form, so JSON and text share one order.
    SortDevices(list);
    if (o.json) {
      QJsonArray trackers;
      for (const TDevice& d : list) trackers.append(DeviceJson(d));
      PrintJson(QJsonObject{{QStringLiteral("trackers"), trackers}});
    } else {
      for (const TDevice& d : list) Print(DeviceLine(d));
    }
    return true;
  }
  // devices has two forms: with --json, the UDP mode list as JSON; without it, the dump below.
  if (c == "devices" && o.json) {
    TUdpModeList modes;
    if (!ServerDevices(link, modes)) return false;
    QJsonArray devices;
    for (const TUdpMode& m : modes)
      devices.append(QJsonObject{{QStringLiteral("imei"), m.Imei},
                                 {QStringLiteral("description"), m.Description},
                                 {QStringLiteral("databaseKey"), qint64(m.DatabaseKey)},
                                 {QStringLiteral("udpCopyMode"), qint64(m.UdpCopyMode)}});
    PrintJson(QJsonObject{{QStringLiteral("devices"), devices}});
    return true;
  }
  if (c == "devices") {
    shell.logToStdout = true;
    // A RemoteDeviceLink with an empty TDevice runs DumpDebug, whose lines reach stdout through
    // the shell's log.
    RemoteDeviceLink remote(link, TDevice{});
    return DumpDebug(remote);
  }
  // setmode is sent before any tracker lookup, to the IMEI as typed; an unknown mode name stops it
  // first.
  if (c == "setmode") {
    const int mode = ModeOf(operand(1));
    if (mode < 0) {
      shell.ShowError(QStringLiteral("Unknown mode: ") + operand(1));
      return false;
    }
    return RemoteSetMode(link, operand(0), mode);
  }

  TDevice device;
  // The IMEI alone serves commands that do not need the list entry; for the others FindDevice
  // overwrites device with the server's entry, and an IMEI missing there ends the run.
  device.Imei = operand(0);
  if (FindCommand(kCommands, c)->needsDevice && !FindDevice(link, device.Imei, device)) return false;

  RemoteDeviceLink remote(link, device);
  if (c == "read") return ReadCommand(o, remote);
  if (c == "write")
    return WriteCommand(o, remote, shell, sources, operand(1), DeviceTypeFor(o, device));
  if (c == "status" || c == "live") return TableCommand(o, remote, c == "status");
  if (c == "info") {
    QString text;
    const bool ok = ShowInfo(remote, text, false);
    if (ok) Print(text);
    return ok;
  }
  if (c == "upgrade")
    return ResumableUpload(link, [&] {
      return Upgrade(remote, sources.Image(operand(1), DeviceTypeFor(o, device)), DeviceTypeFor(o, device));
    });
  if (c == "dallas") return ResumableUpload(link, [&] { return UploadKeyList(remote, operand(1)); });

  // Only getparam, setparam and accessory get this far; ENTRY is the entry's text or its position.
  const int pos = ExtraEntryIndex(operand(1));
  if (pos < 0) {
    shell.ShowError(QStringLiteral("Unknown entry: ") + operand(1));
    return false;
  }
  QString log;
  bool ok = false;
  if (c == "getparam") {
    ok = RemoteExtraGet(link, device, pos, QString(), log);
  } else if (c == "setparam") {
    // setparam and accessory each refuse the other's kind of entry, judged by the entry's set
    // field in kExtraEntries.
    if (kExtraEntries[pos].set == ExtraSet::Accessory) {
      shell.ShowError(QStringLiteral("This entry is an accessory upload: use accessory"));
      return false;
    }
    ok = RemoteExtraSet(link, device, pos, operand(2), QString(), log);
  } else if (kExtraEntries[pos].set != ExtraSet::Accessory) {
    shell.ShowError(QStringLiteral("This entry is not an accessory upload"));
    return false;
  } else {
    ok = RemoteAccessoryUpload(link, device, pos, sources.Image(operand(2), DeviceTypeFor(o, device)),
                               DeviceTypeFor(o, device), QString(),
                               log);
  }
  // The operation's log text is printed only on success.
  if (ok) Print(log);
  return ok;
}

int ServerCommand(const Args& args) {
  Options o;
  if (const int usage = Parse(args, o); usage >= 0) return usage;

  const auto app = MakeCoreApplication();

  ConsoleShell shell(AnswersOf(o));
  shell.verbose = o.verbose;
  ProgressDisplay progress(shell);
  ServerLink link(shell, progress);
  link.SlowUpload = o.slow;
  // A failed login ends with kExitFailed before any command runs.
  if (!link.ServerLogin(o.host, o.port, o.password, o.user)) return kExitFailed;
  const bool ok = Run(o, link, shell);
  std::fflush(stdout);
  // Closed after output is flushed, whether the command succeeded or failed.
  link.remote().RemoteClose();
  return DeviceExitStatus(ok, shell);
}

// Registers --server, its usage and its entry point in main's command table during static
// initialization.
const CommandRegistration kRegistration(kWord, kUsage, ServerCommand);

}  // namespace
}  // namespace ravok::ctl
