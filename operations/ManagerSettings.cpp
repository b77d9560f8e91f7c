/*
 * Reads and writes the manager's INI file through IniText, which keeps the file as a list of lines
 * and finds sections and keys without regard to case. Each Write function loads the file again,
 * sets only its own keys and saves through QSaveFile with CR LF line ends. ReadSettings starts
 * from the struct defaults, so a missing key keeps its default. The exported settings file starts
 * with a signature line followed by the server fields, and LoadExportedSettings reads it back.
 */
#include "operations/ManagerSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <utility>
#include <vector>

namespace ravok {
namespace {

// A plain INI text: sections in brackets and Key=Value lines, kept line by line so a write
// changes only the keys it sets. QSettings would read a value with a comma as a list and
// quote what it writes, which other tools reading the file do not expect.
class IniText {
 public:
  // A missing or unreadable file leaves no lines, and a later Set then adds the section. Stripping
  // CR makes CR LF and LF files read the same. Dropping trailing blank lines keeps each Save from
  // adding more of them.
  explicit IniText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString text = QString::fromUtf8(f.readAll());
    for (QString line : text.split(QLatin1Char('\n'))) {
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      lines_ << line;
    }
    while (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
  }

  QString Value(const QString& section, const QString& key, const QString& def) const {
    const int at = Find(section, key);
    // The value is everything after the first "=" and is not trimmed, so "Host= a" gives " a".
    return at < 0 ? def : lines_[at].mid(lines_[at].indexOf(QLatin1Char('=')) + 1);
  }
  int IntValue(const QString& section, const QString& key, int def) const {
    bool ok = false;
    // An empty or non-numeric value gives the default; for example, "Slow=yes" reads as 0.
    const int v = Value(section, key, QString()).trimmed().toInt(&ok);
    return ok ? v : def;
  }

  void Set(const QString& section, const QString& key, const QString& value) {
    const QString line = key + QLatin1Char('=') + value;
    // An existing key is rewritten where it stands, so the file's order is kept.
    if (const int at = Find(section, key); at >= 0) {
      lines_[at] = line;
      return;
    }
    // A new key goes right after the section's last non-empty line, so blank separator lines stay
    // below it. A missing section is appended at the end with its header. For example, in
    // "[Server]", "Host=a", "", "[Options]", a new Port is inserted at index 2, before the blank
    // line.
    int end = SectionEnd(section);
    if (end < 0) {
      lines_ << QLatin1Char('[') + section + QLatin1Char(']');
      end = lines_.size();
    }
    lines_.insert(end, line);
  }

  bool Save(const QString& path) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // Every line, including the last, ends with CR LF. The target is replaced only when commit
    // succeeds.
    f.write((lines_.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return f.commit();
  }

 private:
  static bool IsSection(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
  }
  static QString SectionName(const QString& line) {
    const QString t = line.trimmed();
    // Removes the brackets and the inner blanks, so "[ Server ]" gives "Server".
    return t.mid(1, t.size() - 2).trimmed();
  }
  // Index of the section's header, or -1.
  int SectionStart(const QString& section) const {
    for (int i = 0; i < lines_.size(); ++i)
      if (IsSection(lines_[i]) && SectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0)
        return i;
    return -1;
  }
  // Index after the section's last key line, or -1 without the section.
  int SectionEnd(const QString& section) const {
    const int start = SectionStart(section);
    if (start < 0) return -1;
    int end = start + 1;
    // end starts right after the header, so a new key in an empty section follows the header
    // directly.
    for (int i = start + 1; i < lines_.size() && !IsSection(lines_[i]); ++i)
      if (!lines_[i].trimmed().isEmpty()) end = i + 1;
    return end;
  }
  int Find(const QString& section, const QString& key) const {
    const int start = SectionStart(section);
    if (start < 0) return -1;
    for (int i = start + 1; i < lines_.size() && !IsSection(lines_[i]); ++i) {
      const int eq = lines_[i].indexOf(QLatin1Char('='));
      // eq > 0 skips lines without "=" or starting with one; the first matching key in the section
      // is used.
      if (eq > 0 && lines_[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
  }

  QStringList lines_;
};

const QString kServer = QStringLiteral("Server");
const QString kRepository = QStringLiteral("Repository");
const QString kOptions = QStringLiteral("Options");

void ReadGroup(const IniText& ini, const QString& section, ServerFields& f) {
  f.host = ini.Value(section, QStringLiteral("Host"), f.host);
  f.port = ini.Value(section, QStringLiteral("Port"), f.port);
  f.user = ini.Value(section, QStringLiteral("User"), f.user);
  f.password = ini.Value(section, QStringLiteral("Passwd"), f.password);
}

void WriteGroup(IniText& ini, const QString& section, const ServerFields& f) {
  ini.Set(section, QStringLiteral("Host"), f.host);
  ini.Set(section, QStringLiteral("Port"), f.port);
  ini.Set(section, QStringLiteral("User"), f.user);
  ini.Set(section, QStringLiteral("Passwd"), f.password);
}

bool DirectoryWritable(const QString& dir) {
  // The probe file is created and then removed, to test whether files can be created in that
  // folder.
  QFile probe(QDir(dir).filePath(QStringLiteral(".ravok-write-probe")));
  if (!probe.open(QIODevice::WriteOnly)) return false;
  probe.close();
  probe.remove();
  return true;
}

}  // namespace

QString SettingsFilePath(const QString& programPath) {
  const QFileInfo program(programPath);
  const QString name = program.completeBaseName() + QStringLiteral(".ini");
  const QString beside = program.absoluteDir().filePath(name);
  // The file beside the program is used when it exists and is writable, or when it is absent and
  // its folder accepts new files. Otherwise it goes in the user configuration folder, which mkpath
  // creates when needed.
  if (QFileInfo(beside).isWritable() ||
      (!QFileInfo::exists(beside) && DirectoryWritable(program.absolutePath())))
    return beside;
  QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  QDir().mkpath(dir);
  return QDir(dir).filePath(name);
}

ManagerSettings ReadSettings(const QString& iniPath) {
  const IniText ini(iniPath);
  ManagerSettings s;
  ReadGroup(ini, kServer, s.server);
  // Any non-zero number counts as true.
  s.slow = ini.IntValue(kServer, QStringLiteral("Slow"), 0) != 0;
  ReadGroup(ini, kRepository, s.repository);
  s.preferred = ini.IntValue(kRepository, QStringLiteral("Preferred"), 0);
  s.style = ini.IntValue(kOptions, QStringLiteral("Style"), 0);
  // ShowChanges and CheckAfterWrite default to 1 when absent, matching the struct defaults.
  s.showChangesBeforeWriting = ini.IntValue(kOptions, QStringLiteral("ShowChanges"), 1) != 0;
  s.checkAfterWriting = ini.IntValue(kOptions, QStringLiteral("CheckAfterWrite"), 1) != 0;
  return s;
}

bool WriteServerDefaults(const QString& iniPath, const ManagerSettings& s) {
  IniText ini(iniPath);
  WriteGroup(ini, kServer, s.server);
  ini.Set(kServer, QStringLiteral("Slow"), s.slow ? QStringLiteral("1") : QStringLiteral("0"));
  return ini.Save(iniPath);
}

bool WriteRepositoryDefaults(const QString& iniPath, const ManagerSettings& s) {
  IniText ini(iniPath);
  WriteGroup(ini, kRepository, s.repository);
  ini.Set(kRepository, QStringLiteral("Preferred"), QString::number(s.preferred));
  return ini.Save(iniPath);
}

bool WriteStyleDefault(const QString& iniPath, int style) {
  IniText ini(iniPath);
  ini.Set(kOptions, QStringLiteral("Style"), QString::number(style));
  return ini.Save(iniPath);
}

bool WriteWriteOptions(const QString& iniPath, const ManagerSettings& s) {
  IniText ini(iniPath);
  ini.Set(kOptions, QStringLiteral("ShowChanges"),
          s.showChangesBeforeWriting ? QStringLiteral("1") : QStringLiteral("0"));
  ini.Set(kOptions, QStringLiteral("CheckAfterWrite"),
          s.checkAfterWriting ? QStringLiteral("1") : QStringLiteral("0"));
  return ini.Save(iniPath);
}

QByteArray ExportedSettings(const ServerFields& server) {
  // The signature line comes first, because LoadExportedSettings ignores lines before it.
  const QString text = QStringLiteral("RavokManager=4\r\nAddress=") + server.host +
                       QStringLiteral("\r\nPort=") + server.port + QStringLiteral("\r\nUser=") +
                       server.user + QStringLiteral("\r\nPassword=") + server.password +
                       QStringLiteral("\r\n");
  return text.toUtf8();
}

bool LoadExportedSettings(const QByteArray& file, ServerFields& server) {
  bool found = false;
  // The fields are filled on a copy, so a file without the signature leaves `server` unchanged.
  ServerFields f = server;
  for (QString line : QString::fromUtf8(file).split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const int eq = line.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? line : line.left(eq);
    const QString value = eq < 0 ? QString() : line.mid(eq + 1);
    // Names and the signature value are compared exactly and are not trimmed. Each signature line
    // clears all four fields, so a field that has no line after the last signature ends up empty.
    if (name == QLatin1String("RavokManager") && value == QLatin1String("4")) {
      found = true;
      f = ServerFields{QString(), QString(), QString(), QString()};
    } else if (found && name == QLatin1String("Address")) {
      f.host = value;
    } else if (found && name == QLatin1String("Port")) {
      f.port = value;
    } else if (found && name == QLatin1String("User")) {
      f.user = value;
    } else if (found && name == QLatin1String("Password")) {
      f.password = value;
    }
  }
  if (found) server = f;
  return found;
}

}  // namespace ravok
