#include "operations/DeviceOperations.h"

#include <QDomDocument>
#include <QFileInfo>
#include <algorithm>

#include "files/DataXml.h"
#include "files/FirmwareXml.h"
#include "operations/FirmwareLoad.h"
#include "params/Configs.h"
#include "params/Firmware.h"
#include "params/Params.h"

namespace ravok {

QString UnreadText(const UnreadRecord& record) {
  const int index = IndexOfPid(record.Hdr.Pid);
  // A record outside the catalogue is named as its raw line is: Pid and Len in hex.
  const QString name =
      index == kNotInCatalogue
          ? QStringLiteral("%1%2")
                .arg(record.Hdr.Pid, 4, 16, QLatin1Char('0'))
                .arg(record.Hdr.Len, 4, 16, QLatin1Char('0'))
                .toUpper()
          : FromLatin1(std::string(ParamTable()[index - 1].Name));
  return QStringLiteral("%1: not read (error %2: %3)")
      .arg(name)
      .arg(record.error)
      .arg(DeviceErrorText(record.error));
}

bool ReadConfig(DeviceLink& link, TDataList& settings, std::vector<std::string>& lines,
                QStringList* unread) {
  return AsOperation(link.shell(), [&] {
    lines.clear();
    link.shell().BeginActivity(QStringLiteral("Reading configuration"), QStringLiteral("parameters"));
    const bool ok = link.ReadConfiguration(settings, ConfigReadUse::List);
    SortByCatalogue(settings);
    const std::vector<UnreadRecord> failed = link.UnreadRecords();
    for (const TData& r : settings) {
      auto it = std::find_if(failed.begin(), failed.end(),
                             [&](const UnreadRecord& u) { return u.Hdr == r.Hdr; });
      if (it == failed.end()) {
        lines.push_back(DecodeParam(r));
        continue;
      }
      const QString text = UnreadText(*it);
      link.shell().AddLogLine(text);
      if (unread) unread->push_back(text);
    }
    if (ok) link.shell().FinishActivity(QStringLiteral("Read %1 parameters").arg(lines.size()));
    return ok;
  });
}

bool WriteConfig(DeviceLink& link, const std::vector<std::string>& lines, bool replace,
                 THeaderList& deleteList, TDataList& settings, WriteSummary* summary) {
  Shell& shell = link.shell();
  return AsOperation(shell, [&] {
    TDataList records;
    if (!EncodeLines(shell, lines, records)) return false;
    if (records.empty() && !shell.Confirm(kMsgConfigEmpty)) return false;
    if (!link.ConfirmWrite(records)) return false;
    ConfirmSecrets(shell, records);
    if (replace) {
      TDataList current;
      if (!link.ReadConfiguration(current, ConfigReadUse::Replace)) return false;
      deleteList = ReplacingDeletions(current, records);
      shell.ShowDeleteCount(static_cast<int>(deleteList.size()));
    }
    if (!link.WriteConfiguration(deleteList, records)) return false;
    if (summary)
      *summary = {static_cast<int>(records.size()), static_cast<int>(deleteList.size())};
    settings = records;
    deleteList.clear();
    shell.ShowDeleteCount(0);
    return true;
  });
}

bool ReadStatusLines(DeviceLink& link, const TextLocale& locale, std::vector<TableLine>& lines) {
  return AsOperation(link.shell(), [&] {
    if (auto replacement = link.StatusReplacement()) {
      lines = std::move(*replacement);
      return true;
    }
    TDataList records;
    const bool ok = link.ReadStatus(records);
    TableLines(
        records, [&](const TData& r) { return Configs::DecodeStatus(r, locale); },
        [](const TData& r) { return Configs::StatusIcon(r); }, lines);
    return ok;
  });
}

bool ReadLiveLines(DeviceLink& link, const TextLocale& locale, std::vector<TableLine>& lines) {
  return AsOperation(link.shell(), [&] {
    TDataList records;
    const bool ok = link.ReadLiveData(records);
    TableLines(
        records, [&](const TData& r) { return Firmware::DecodeLiveData(r, locale); },
        [](const TData& r) { return Firmware::LiveDataIcon(r); }, lines);
    return ok;
  });
}

bool ShowInfo(DeviceLink& link, QString& text, bool showText) {
  return AsOperation(link.shell(), [&] {
    if (!link.ReadInfo(text)) return false;
    if (showText) link.shell().CenteredMessage(text, MsgKind::Information, MsgButtons::Ok);
    return true;
  });
}

bool TextCommand(DeviceLink& link, const QString& text, bool second) {
  return AsOperation(link.shell(), [&] { return link.SendTextCommand(text, second); });
}

bool DumpDebug(DeviceLink& link) {
  return AsOperation(link.shell(), [&] { return link.Dump(); });
}

bool Upgrade(DeviceLink& link, const ImageSource& source, int deviceType) {
  return AsOperation(link.shell(), [&] {
    FirmwareImage image;
    if (!LoadMainFirmware(link.shell(), source, deviceType, image)) return false;
    link.shell().BeginActivity(QStringLiteral("Uploading firmware"), QStringLiteral("blocks"));
    if (!link.UploadImage(
            {ImageKind::Firmware, ImageBytes(image), image.size, 0, source.ResumeName()}))
      return false;
    link.shell().FinishActivity(QStringLiteral("Uploaded %1 KB").arg((image.size + 1023) / 1024));
    return true;
  });
}

bool UploadKeyList(DeviceLink& link, const QString& file) {
  return AsOperation(link.shell(), [&] {
    QDomDocument doc;
    std::vector<uint8_t> image;
    int count = 0, listNumber = 0;
    QString why;
    if (!LoadXmlFile(file, doc, &why)) {
      link.shell().ShowError(kMsgCannotReadDallas);
      link.shell().ShowReason(file + QStringLiteral(": ") + why);
      return false;
    }
    if (ReadDataXml(doc, kKeyListLimit, image, count, listNumber) == 0) {
      link.shell().ShowError(kMsgCannotReadDallas);
      link.shell().ShowReason(file + QStringLiteral(": no key list records in the document"));
      return false;
    }
    link.shell().BeginActivity(QStringLiteral("Uploading key list"), QStringLiteral("blocks"));
    if (!link.UploadImage({ImageKind::KeyList, image, count, static_cast<uint32_t>(listNumber),
                           QFileInfo(file).absoluteFilePath()}))
      return false;
    link.shell().FinishActivity(QStringLiteral("Uploaded %1 keys").arg(count));
    return true;
  });
}

}  // namespace ravok
