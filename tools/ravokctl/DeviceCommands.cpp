/*
 * Runs the read, write and status/live commands shared by the device groups over a DeviceLink, and
 * prints their results. Output is either Latin-1 lines converted to UTF-8 on stdout, or, with
 * --json, one compact JSON object per command. Problems go to stderr. WriteCommand records a
 * read-back difference in the shell's writeCheckDiffers. DeviceExitStatus combines that with the
 * success flag and the shell's error count to pick the exit status.
 */
#include "tools/ravokctl/DeviceCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "operations/DeviceOperations.h"
#include "tools/ravokctl/RecordArgs.h"

namespace ravok::ctl {
namespace {

// "name=value" as {"name": ..., "value": ...}; a line without "=" is all value.
QJsonObject NameValue(const std::string& latin1) {
  // Latin-1 maps each byte to one character, so nothing is lost. E.g. "Speed=50" gives name
  // "Speed", value "50"; "=5" gives an empty name; "abc" gives an empty name and value "abc".
  const QString line = QString::fromLatin1(latin1.data(), qsizetype(latin1.size()));
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return {{QStringLiteral("name"), eq < 0 ? QString() : line.left(eq)},
          {QStringLiteral("value"), eq < 0 ? line : line.mid(eq + 1)}};
}

}  // namespace

void PrintLatin1Line(const std::string& latin1) {
  std::fputs(Latin1ToUtf8(latin1).c_str(), stdout);
  std::fputc('\n', stdout);
}

void PrintJson(const QJsonValue& value) {
  // QJsonDocument holds only an array or an object; any other value goes through toObject and
  // prints as an object.
  const QJsonDocument doc =
      value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
  std::fputs(doc.toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
}

bool ReadCommand(const DeviceOptions& o, DeviceLink& link) {
  TDataList settings;
  std::vector<std::string> lines;
  QStringList unread;
  // The lines read are printed whatever ok is; ok only sets the return value and the JSON "ok"
  // field.
  const bool ok = ReadConfig(link, settings, lines, &unread);
  if (o.json) {
    QJsonArray parameters;
    for (const auto& l : lines) parameters.append(NameValue(l));
    PrintJson(QJsonObject{{QStringLiteral("ok"), ok},
                          {QStringLiteral("parameters"), parameters},
                          {QStringLiteral("unread"), QJsonArray::fromStringList(unread)}});
  } else {
    for (const auto& l : lines) PrintLatin1Line(l);
  }
  // Refused parameters go to stderr in both modes, so stdout stays a single JSON document.
  for (const QString& u : unread) std::fprintf(stderr, "%s\n", u.toUtf8().constData());
  return ok;
}

bool WriteCommand(const DeviceOptions& o, DeviceLink& link, ConsoleShell& shell, Sources& sources,
                  const QString& file, int deviceType) {
  std::vector<std::string> lines;
  if (!sources.ConfigLines(file, deviceType, lines)) return false;
  WriteOptions options;
  options.replace = o.replace;
  options.check = o.check;
  // --diff makes the write a dry run: the changes are computed and printed below, and nothing is
  // sent.
  options.dryRun = o.diffOnly;
  THeaderList deletions;
  TDataList settings;
  WriteSummary summary;
  if (!WriteConfig(link, lines, options, deletions, settings, &summary)) return false;
  if (o.diffOnly) {
    for (const ConfigChange& c : summary.changes) PrintLatin1Line(c.Line());
    return true;
  }
  ReportWrite(summary);
  // Assigned rather than combined, so it reflects this write only.
  shell.writeCheckDiffers = !summary.differing.empty();
  return true;
}

int DeviceExitStatus(bool ok, const ConsoleShell& shell) {
  // Order matters: failure wins over a check difference, which wins over errors shown in an
  // otherwise good run. E.g. ok, a difference and one error shown gives kExitCheckDiffers.
  if (!ok) return kExitFailed;
  if (shell.writeCheckDiffers) return kExitCheckDiffers;
  return shell.errorsShown == 0 ? kExitOk : kExitFailed;
}

bool TableCommand(const DeviceOptions& o, DeviceLink& link, bool status) {
  std::vector<TableLine> lines;
  const bool ok =
      status ? ReadStatusLines(link, o.locale, lines) : ReadLiveLines(link, o.locale, lines);
  if (o.json) {
    QJsonArray rows;
    for (const TableLine& l : lines) {
      QJsonObject row = NameValue(l.text);
      // The icon number is always in the JSON rows; --icon affects only the text output.
      row.insert(QStringLiteral("icon"), l.icon);
      rows.append(row);
    }
    PrintJson(QJsonObject{{QStringLiteral("ok"), ok}, {QStringLiteral("lines"), rows}});
    return ok;
  }
  for (const TableLine& l : lines)
    PrintLatin1Line(o.icon ? l.text + "\t" + std::to_string(l.icon) : l.text);
  return ok;
}

}  // namespace ravok::ctl
