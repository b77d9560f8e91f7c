// ravokctl --repo: the configuration and firmware repository from a shell.
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "core/DeviceType.h"
#include "files/ConfigXml.h"
#include "files/FirmwareXml.h"
#include "files/Repository.h"
#include "files/XmlWalk.h"
#include "tools/ravokctl/Commands.h"
#include "tools/ravokctl/ConsoleShell.h"
#include "tools/ravokctl/DeviceOptions.h"

namespace ravok::ctl {
namespace {

constexpr const char* kWord = "--repo";
constexpr const char* kUsage =
    "  --repo [--url HOST:PORT] [--user U] [--password P] [--device-type N] COMMAND\n"
    "                            (--repo HOST:PORT is the same as --url)\n"
    "                            work with the configuration and firmware repository\n"
    "                            (defaults 127.0.0.1:6000, user, tolmek, device type 4).\n"
    "                            Commands:\n"
    "      list [configs | firmware TYPE]   the entries: name, a tab, the description\n"
    "      get NAME FILE         a configuration into FILE, as stored\n"
    "      get-firmware TYPE NAME FILE      a firmware XML of TYPE (1..6) into FILE\n"
    "      put FILE [NAME]       upload a configuration (configuration XML or parameter\n"
    "                            lines) or a firmware XML (as firmware of its type); NAME\n"
    "                            defaults to the file's name, \".xml\" added when it has\n"
    "                            no extension (\"upload\" is the same)\n"
    "      rm NAME               delete a configuration (\"delete\" is the same)";

// access starts from RepositoryAccess's defaults, and Parse overwrites only the fields that are
// given on the command line.
struct Options {
  RepositoryAccess access;
  std::vector<std::string> words;  // the command and its operands
};

QString Text(const std::string& utf8) {
  return QString::fromUtf8(utf8.c_str());
}

// Returns -1 when the options are valid, else the exit status of the usage error.
int Parse(const Args& args, Options& o) {
  // "--repo HOST:PORT" inside the group is the same as --url.
  CommandLine line(kWord, {{"url", "HOST:PORT"},
                           {"repo", "HOST:PORT"},
                           {"user", "USER"},
                           {"password", "PASSWORD"},
                           {"device-type", "TYPE"}});
  if (const int usage = line.Parse(args); usage >= 0) return usage;
  // Both --url and --repo are read into the same access, --repo second; an error on either names
  // --url.
  for (const char* url : {"url", "repo"})
    if (line.Has(url) && !ParseRepositoryUrl(line.Value(url), o.access))
      return UsageError(kWord, "--url needs HOST:PORT");
  if (line.Has("user")) o.access.user = Text(line.Value("user"));
  // The current access password is passed to Password as the value used when no password is given.
  o.access.password = line.Password("password", "RAVOK_REPO_PASSWORD", o.access.password);
  // The device type must parse as a whole number and pass IsDeviceType; the message gives the
  // range as 4 to 13.
  if (line.Has("device-type") && (!ParseWholeInt(line.Value("device-type"), o.access.deviceType) ||
                                  !IsDeviceType(o.access.deviceType)))
    return UsageError(kWord, "--device-type is 4 to 13");
  o.words = line.Operands();
  if (o.words.empty()) return UsageError(kWord, "no command given");
  return -1;
}

// Firmware types are limited to 1..6, both for list and for get-firmware.
bool ParseFirmwareType(const std::string& text, int& type) {
  return ParseWholeInt(text, type) && type >= 1 && type <= 6;
}

void Print(const QString& text) {
  std::fputs(text.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}

bool WriteFile(ConsoleShell& shell, const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A short write counts as a failure and is reported through the shell just like a failed open.
  if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) return true;
  shell.ShowError(QStringLiteral("Can not write file: ") + path);
  return false;
}

// False covers both bad operands and a failed fetch; RepoCommand tells them apart by whether an
// error was shown or the client was cancelled.
bool List(RepositoryClient& client, const Args& operands) {
  RepositoryTarget target = RepositoryTarget::Configurations();
  // "firmware TYPE" selects the firmware list, while nothing or "configs" keeps configurations;
  // any other operands fail, and so does "firmware 7" in ParseFirmwareType.
  if (operands.size() == 2 && operands[0] == "firmware") {
    if (!ParseFirmwareType(operands[1], target.firmwareType)) return false;
  } else if (!(operands.empty() || (operands.size() == 1 && operands[0] == "configs"))) {
    return false;
  }
  QDomDocument list;
  if (!client.FetchList(target, list)) return false;
  // Entries are "firmware" elements in a firmware list and "config" elements otherwise.
  const QString element =
      target.IsFirmware() ? QStringLiteral("firmware") : QStringLiteral("config");
  ForEachSection(list, element, [](const QDomElement& entry) {
    QStringList description;
    // Several description children are joined with spaces, and a tab separates them from the name.
    ForEachChild(entry, QStringLiteral("description"),
                 [&](const QDomElement& d) { description << d.text(); });
    Print(entry.attribute(QStringLiteral("name")) + QLatin1Char('\t') +
          description.join(QLatin1Char(' ')));
  });
  return true;
}

bool Get(ConsoleShell& shell, RepositoryClient& client, RepositoryTarget target,
         const std::string& name, const std::string& file) {
  QDomDocument doc;
  QByteArray bytes;
  // The bytes as received are written to FILE; the parsed doc is not used here.
  return client.RepositoryGet(target, Text(name), doc, &bytes) &&
         WriteFile(shell, Text(file), bytes);
}

// A firmware XML is uploaded as firmware of the type of its first firmware element; any
// other file as a configuration for the device type (a configuration XML or parameter lines).
bool Put(ConsoleShell& shell, RepositoryClient& client, const std::string& file,
         const std::string& givenName) {
  const QString path = Text(file);
  // The name is given or taken from the file's name, then WithXmlExtension is applied to it.
  const QString name =
      WithXmlExtension(givenName.empty() ? QFileInfo(path).fileName() : Text(givenName));
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    shell.ShowError(QStringLiteral("Can not read file: ") + path);
    return false;
  }
  const QByteArray bytes = f.readAll();
  QDomDocument doc;
  int firmwareType = 0;
  // A file that does not parse as XML leaves doc null and firmwareType at 0, so it goes on as a
  // configuration.
  if (ParseXml(bytes, doc))
    ForEachSection(doc, QStringLiteral("firmware"), [&](const QDomElement& e) {
      // The first firmware element whose type reads as nonzero sets the upload type; later
      // elements are ignored.
      if (firmwareType == 0) firmwareType = AttributeInt(e, QStringLiteral("type"));
    });
  if (firmwareType != 0) return client.RepositoryUploadFirmware(firmwareType, name, bytes);

  ConfigGrid grid;
  grid.deviceType = client.access.deviceType;
  QStringList lines;
  QString error;
  // The file is read again by its path as parameter lines for the device type; a failure shows
  // LoadConfigLines' reason through the shell.
  if (!LoadConfigLines(path, grid.deviceType, lines, &error)) {
    shell.ShowError(error);
    return false;
  }
  if (!doc.isNull()) {  // the configuration's description travels with it
    QStringList unused;
    // Only the description is kept; the parameter lines read here are dropped in favour of lines.
    ReadConfigXml(doc, grid.deviceType, unused, &grid.description);
  }
  for (const QString& line : lines) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Each line is split at its first '=': "Speed=3" gives Speed and 3, and a line without '='
    // becomes the whole line as the name with an empty value.
    grid.rows.push_back({line.left(eq), eq < 0 ? QString() : line.mid(eq + 1)});
  }
  return client.UploadConfig(name, grid);
}

int RepoCommand(const Args& args) {
  Options o;
  if (const int status = Parse(args, o); status >= 0) return status;
  // "upload" and "delete" are the longer names of put and rm.
  const std::string command = o.words[0] == "upload"   ? "put"
                              : o.words[0] == "delete" ? "rm"
                                                       : o.words[0];
  const Args operands(o.words.begin() + 1, o.words.end());
  const size_t n = operands.size();
  int type = 0;
  // Operand counts are checked before any connection is made, so a usage error never contacts the
  // repository; the get-firmware type is parsed here into type.
  const bool known =
      (command == "list" && n <= 2) || (command == "get" && n == 2) ||
      (command == "get-firmware" && n == 3 && ParseFirmwareType(operands[0], type)) ||
      (command == "put" && (n == 1 || n == 2)) || (command == "rm" && n == 1);
  if (!known) return UsageError(kWord, "bad command or operands: " + command);

  const auto app = MakeCoreApplication();
  ConsoleShell shell;
  RepositoryClient client(shell);
  client.access = o.access;
  bool ok = false;
  if (command == "list") {
    ok = List(client, operands);
    // Only a failure with no error shown and no cancel is blamed on the operands and turned into a
    // usage error.
    if (!ok && shell.errorsShown == 0 && !client.Cancelled())
      return UsageError(kWord, "list takes configs or firmware TYPE (1..6)");
  } else if (command == "get") {
    ok = Get(shell, client, RepositoryTarget::Configurations(), operands[0], operands[1]);
  } else if (command == "get-firmware") {
    ok = Get(shell, client, RepositoryTarget::Firmware(type), operands[1], operands[2]);
  } else if (command == "put") {
    ok = Put(shell, client, operands[0], n == 2 ? operands[1] : std::string());
  } else {
    // rm deletes by name through CloudDelete, and neither a device type nor a firmware type is
    // passed with it.
    ok = client.CloudDelete(Text(operands[0]));
  }
  return ok ? kExitOk : kExitFailed;
}

const CommandRegistration kRegistration(kWord, kUsage, RepoCommand);

}  // namespace
}  // namespace ravok::ctl
