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
#include "params/ConfigDiff.h"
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

inline const QString kMsgNothingToChange = QStringLiteral("Nothing to change on the tracker");
// "Written, but N parameters differ on the tracker", followed by one line per parameter.
QString WrittenButDifferText(const std::vector<std::string>& differing);

// How a configuration write runs.
struct WriteOptions {
  // With replace, the tracker is read first and everything the lines do not hold is
  // deleted (except the PIN and the AccessKey); that read is the baseline.
  bool replace = false;
  // What the tracker holds when the caller knows it for certain; null (the manager and
  // ravokctl): it is read before anything is sent.
  const TDataList* baseline = nullptr;
  bool review = true;   // Shell::ReviewChanges before sending
  bool check = false;   // read back after writing and compare
  bool dryRun = false;  // work out the difference only (no questions, nothing sent)
};

// What a write did: the difference as reviewed and, with the check, every parameter the
// tracker did not take.
struct WriteSummary {
  int written = 0;
  int deleted = 0;
  ConfigDiff changes;
  std::vector<std::string> differing;
};

// Encodes the lines and writes them after the pending deletions, once the questions (an
// empty configuration, the connection's own, the PIN and the AccessKey) are answered.
// Before sending, the difference from the baseline is worked out and shown for review; a
// row the tracker already holds is written with the tracker's own bytes, and nothing is
// sent when nothing would change. On success settings become what the tracker holds
// (the read-back with the check) and deleteList is emptied.
bool WriteConfig(DeviceLink& link, const std::vector<std::string>& lines,
                 const WriteOptions& options, THeaderList& deleteList, TDataList& settings,
                 WriteSummary* summary = nullptr);
// The same with a baseline read first, the review and no check.
inline bool WriteConfig(DeviceLink& link, const std::vector<std::string>& lines, bool replace,
                        THeaderList& deleteList, TDataList& settings,
                        WriteSummary* summary = nullptr) {
  return WriteConfig(link, lines, WriteOptions{replace}, deleteList, settings, summary);
}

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
