/*
 * Runs each operation on a tracker attached through the local protocol inside AsOperation on the
 * protocol's shell, so every call returns the success of the wrapped step. Reads decode the
 * records into text or table lines. The configuration write encodes the editor lines, optionally
 * works out deletions against the tracker's current records, and then writes. Firmware and
 * key-list loads read their file and upload the bytes through UploadFrom.
 */
#include "operations/SerialOperations.h"

#include <QDomDocument>
#include <algorithm>

#include "files/DataXml.h"
#include "files/FirmwareXml.h"
#include "operations/FirmwareLoad.h"
#include "params/Configs.h"
#include "params/Firmware.h"
#include "params/Params.h"

namespace ravok {
namespace {

bool UploadFrom(LocalProtocol& link, const std::vector<uint8_t>& buffer, int start, int size,
                uint32_t value) {
  // Sends size bytes of buffer beginning at start, with value passed to the upload unchanged.
  return link.UploadImage(size, ImageBytes(buffer, start), value);
}

}  // namespace

bool SerialReadConfig(LocalProtocol& link, TDataList& settings, std::vector<std::string>& lines) {
  return AsOperation(link.GetShell(), [&] {
    lines.clear();
    // The records that arrived are sorted and decoded even when the read fails, and the failure is
    // returned afterwards.
    const bool ok = link.ReadConfiguration(settings);
    SortByCatalogue(settings);
    for (const TData& r : settings) lines.push_back(DecodeParam(r));
    return ok;
  });
}

bool SerialWriteConfig(LocalProtocol& link, const std::vector<std::string>& lines, bool replace,
                       THeaderList& deleteList, TDataList& settings) {
  Shell& shell = link.GetShell();
  return AsOperation(shell, [&] {
    TDataList records;
    if (!EncodeLines(shell, lines, records)) return false;
    // An empty configuration is written only when the operator confirms it.
    if (records.empty() && !shell.Confirm(kMsgConfigEmpty)) return false;
    ConfirmSecrets(shell, records);
    if (replace) {
      TDataList current;
      // With replace, the tracker's current records are read to work out the deletions, whose
      // count is shown. A failed read stops before anything is written.
      if (!link.ReadConfiguration(current)) return false;
      deleteList = ReplacingDeletions(current, records);
      shell.ShowDeleteCount(static_cast<int>(deleteList.size()));
    }
    // On a failed write, settings stay as they were, and deleteList keeps the computed deletions
    // with their count still shown. Only a success stores the records and clears both.
    if (!link.WriteConfiguration(deleteList, records)) return false;
    settings = records;
    deleteList.clear();
    shell.ShowDeleteCount(0);
    return true;
  });
}

bool SerialReadStatus(LocalProtocol& link, const TextLocale& locale,
                      std::vector<TableLine>& lines) {
  return AsOperation(link.GetShell(), [&] {
    TDataList records;
    // Table lines are built from whatever records arrived, even when the read fails.
    const bool ok = link.ReadStatus(records);
    TableLines(
        records, [&](const TData& r) { return Configs::DecodeStatus(r, locale); },
        [](const TData& r) { return Configs::StatusIcon(r); }, lines);
    return ok;
  });
}

bool SerialReadLiveData(LocalProtocol& link, const TextLocale& locale,
                        std::vector<TableLine>& lines) {
  return AsOperation(link.GetShell(), [&] {
    TDataList records;
    const bool ok = link.ReadLiveData(records);
    TableLines(
        records, [&](const TData& r) { return Firmware::DecodeLiveData(r, locale); },
        [](const TData& r) { return Firmware::LiveDataIcon(r); }, lines);
    return ok;
  });
}

bool SerialReadIdent(LocalProtocol& link, QString& ident) {
  return AsOperation(link.GetShell(), [&] {
    const uint8_t r = link.ReadDeviceIdent(ident);
    if (r != result::kOk) link.ShowDeviceError(r);
    return r == result::kOk;
  });
}

bool SerialDump(LocalProtocol& link) {
  return AsOperation(link.GetShell(), [&] {
    const uint8_t r = link.RequestDebugLines();
    if (r != result::kOk) link.ShowDeviceError(r);
    return r == result::kOk;
  });
}

bool SerialTextCommand(LocalProtocol& link, const QString& text, bool second) {
  return AsOperation(link.GetShell(), [&] {
    const uint8_t r = link.SendTextCommand(text, second);
    if (r != result::kOk) link.ShowDeviceError(r);
    return r == result::kOk;
  });
}

bool SerialUpgrade(LocalProtocol& link, const QString& file) {
  return AsOperation(link.GetShell(), [&] {
    FirmwareImage image;
    if (!LoadMainFirmware(link.GetShell(), file, link.DeviceType(), image)) return false;
    return UploadFrom(link, image.bytes, image.start, image.size, 0);
  });
}

bool SerialDallas(LocalProtocol& link, const QString& file) {
  return AsOperation(link.GetShell(), [&] {
    QDomDocument doc;
    std::vector<uint8_t> image;
    int count = 0, listNumber = 0;
    // A file that does not parse, or one for which ReadDataXml returns 0, gives the Dallas error.
    // Otherwise count is the upload size and the list number is its value.
    if (!LoadXmlFile(file, doc) || ReadDataXml(doc, kKeyListLimit, image, count, listNumber) == 0) {
      link.GetShell().ShowError(kMsgCannotReadDallas);
      return false;
    }
    return UploadFrom(link, image, 0, count, static_cast<uint32_t>(listNumber));
  });
}

}  // namespace ravok
