// The manager's settings: the INI file read at start and written by the three "Default"
// buttons, and the exported settings file that hands the server fields to another operator.
#pragma once

#include <QByteArray>
#include <QString>

namespace ravok {

struct ServerFields {
  QString host = QStringLiteral("127.0.0.1");
  QString port = QStringLiteral("9001");
  QString user = QStringLiteral("user");
  QString password = QStringLiteral("tolmek");
  friend bool operator==(const ServerFields&, const ServerFields&) = default;
};

struct ManagerSettings {
  ServerFields server;
  bool slow = false;
  ServerFields repository{QStringLiteral("127.0.0.1"), QStringLiteral("6000"),
                          QStringLiteral("user"), QStringLiteral("tolmek")};
  int preferred = 0;  // position in the preferred device type list
  int style = 0;      // position in the style list
  bool showChangesBeforeWriting = true;  // review the difference before a write
  bool checkAfterWriting = true;         // read back and compare after a write
  friend bool operator==(const ManagerSettings&, const ManagerSettings&) = default;
};

inline const QString kMsgSaved = QStringLiteral("Saved");
inline const QString kMsgCannotReadSettings = QStringLiteral("Can not read selected file!");

// The INI file of a program: its name with ".ini" in the program's folder, or in the user's
// configuration folder when the program's folder is not writable.
QString SettingsFilePath(const QString& programPath);

// Missing files, sections and keys give the defaults.
ManagerSettings ReadSettings(const QString& iniPath);
// Each "Default" button writes its group's keys and leaves every other line of the file.
bool WriteServerDefaults(const QString& iniPath, const ManagerSettings& s);
bool WriteRepositoryDefaults(const QString& iniPath, const ManagerSettings& s);
bool WriteStyleDefault(const QString& iniPath, int style);
// The two write options ("ShowChanges", "CheckAfterWrite" in section "Options").
bool WriteWriteOptions(const QString& iniPath, const ManagerSettings& s);

// The exported settings file: the signature line and the server fields, CR LF each.
QByteArray ExportedSettings(const ServerFields& server);
// Reads the server fields from an exported file: the signature empties them, the lines
// after it fill them. False, fields untouched, when the signature is missing.
bool LoadExportedSettings(const QByteArray& file, ServerFields& server);

}  // namespace ravok
