// The device operations of the manager's tabs, each written once over the device link of
// the connection at hand. Each runs the one operation pattern (busy state, "Working...",
// the work, "Done"), shows every failure once and says whether it succeeded. The main
// window and ravokctl call these with the adapter of their connection.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "operations/DeviceLink.h"
#include "operations/FirmwareLoad.h"
#include "params/Records.h"
#include "params/TextLocale.h"

namespace ravok {

// Reads the configuration into settings and gives its parameter lines in catalogue order.
// The records read before a failure are kept and listed as well. A record the tracker
// answered with an error stays in settings with its header but gets no line (it holds no
// value, and writing a blank one back would overwrite the tracker's); the debug log names
// it, and so does `unread` when given.
bool ReadConfig(DeviceLink& link, TDataList& settings, std::vector<std::string>& lines,
                QStringList* unread = nullptr);

// "GprsPasswd: not read (error 102: Parameter not exists)".
QString UnreadText(const UnreadRecord& record);

// Encodes the lines and writes them after the pending deletions. With replace, first reads
// the tracker and schedules the deletion of every parameter the lines do not hold (except
// the PIN and the AccessKey). On success settings become the written records and
// deleteList is emptied.
// What a successful write did.
struct WriteSummary {
  int written = 0;
  int deleted = 0;
};
bool WriteConfig(DeviceLink& link, const std::vector<std::string>& lines, bool replace,
                 THeaderList& deleteList, TDataList& settings, WriteSummary* summary = nullptr);

// The status and live-data lines with their state icons.
bool ReadStatusLines(DeviceLink& link, const TextLocale& locale, std::vector<TableLine>& lines);
bool ReadLiveLines(DeviceLink& link, const TextLocale& locale, std::vector<TableLine>& lines);

// The Info text (identity or firmware state); shown as information when showText is set.
bool ShowInfo(DeviceLink& link, QString& text, bool showText = true);
// The black-box (second = false) and settings (second = true) commands.
bool TextCommand(DeviceLink& link, const QString& text, bool second);
// The debug output into the shell's debug log.
bool DumpDebug(DeviceLink& link);
// Firmware upgrade from an Intel HEX or firmware XML file, or a repository entry, for that
// device type.
bool Upgrade(DeviceLink& link, const ImageSource& source, int deviceType);
// Driver key list upload from a key list XML file.
bool UploadKeyList(DeviceLink& link, const QString& file);

}  // namespace ravok
