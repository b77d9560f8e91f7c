// The logic of the Firmware, Parameters and Debug tabs without widgets: one function per
// button dispatching on the connection mode, the status and live-data lists refreshed in
// place, the Parameters tab's auto refresh on the clock, and the debug log's bound.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "operations/DeviceOperations.h"
#include "operations/ManagerSettings.h"
#include "operations/ManagerState.h"
#include "params/TextLocale.h"

namespace ravok {

inline const QString kMsgValueCopied = QStringLiteral("Value copied to the clipboard");
inline const QString kMsgCannotWriteFile = QStringLiteral("Can not write file: ");
inline const QString kMsgRemoteOnly = QStringLiteral("Available only in remote mode");

// The debug log keeps at most this many lines, dropping the oldest, so that a tracker left
// talking overnight cannot exhaust memory.
constexpr int kMaxDebugLogLines = 100000;
// The auto refresh periods the Parameters tab offers, in seconds; 0 is off.
constexpr int kAutoRefreshPeriods[] = {0, 1, 2, 5};

// A status or live-data list: Name=Value lines and the icon number of each record position
// (0: none), positions counted from 0.
struct ValueGrid {
  std::vector<std::string> lines;
  std::vector<int> icons;
};

// The parts of a Name=Value line around its first "=" (the whole line is the name when it has
// none).
std::string LineName(const std::string& line);
std::string LineValue(const std::string& line);
// Empties the grid and gives true when it has another number of rows; otherwise keeps it.
bool ResetGrid(ValueGrid& grid, size_t rows);
// Appends the line, or (append false) replaces the row of the same name, appending when no
// row has it.
void SetGridLine(ValueGrid& grid, const std::string& line, bool append);
// Shows the lines with their icons; the rows are replaced in place when their number is
// unchanged, so the operator's scroll position and selection survive a refresh.
void ShowTableLines(ValueGrid& grid, const std::vector<TableLine>& lines);
// The icon of a row (0: none or no such row).
int GridIcon(const ValueGrid& grid, int row);

class DeviceTabs {
 public:
  DeviceTabs(ManagerState& state, const TextLocale& locale, Clock& clock = SteadyClock::Instance());

  ValueGrid StatusGrid;  // the Firmware tab's status list
  ValueGrid LiveGrid;    // the Parameters tab's live data

  // The operator's choices; each gives nothing (or false) when cancelled.
  // The firmware image: a local file or a repository entry, as the source selector says.
  std::function<std::optional<ImageSource>()> askFirmware;
  std::function<QString()> askKeyList;
  // The password dialog, emptied: the entered text; false when cancelled.
  std::function<bool(QString&)> askPassword;
  std::function<void(const QString&)> setClipboard;

  // --- Firmware tab --------------------------------------------------------------------
  bool Upgrade();
  bool Info();
  bool BlackBox();
  bool Settings();
  bool Dallas();
  bool RefreshStatus();
  // --- Parameters tab ------------------------------------------------------------------
  bool RefreshLive();
  // Copies the value of a row of the list and says so; false when the row does not exist.
  bool CopyValue(const ValueGrid& grid, int row);
  // Auto refresh: a period in seconds (0: off). Tick is called often (the window's timer);
  // it refreshes when the period has passed since the last refresh, the tab is shown and no
  // operation runs. A failed refresh turns auto refresh off so that an error is not repeated
  // every period. Tick says whether it refreshed.
  void SetAutoRefresh(int seconds);
  int AutoRefresh() const { return autoSeconds_; }
  bool AutoRefreshTick(bool tabShown);
  // --- Debug tab -----------------------------------------------------------------------
  bool Dump();
  // Writes the log's lines as text; "Saved" on success.
  bool SaveLog(const QStringList& lines, const QString& file);
  void EnableDebug(bool checked);

  // --- Advanced tab: the "Extra:" entries of the selected remote tracker -----------------
  // The "Parameter" dialog with the text of its last use: the entered text; false when
  // cancelled.
  std::function<bool(QString&)> askParameter;
  // An accessory image of that firmware type from the source the selector names.
  std::function<std::optional<ImageSource>(int firmwareType)> askAccessoryImage;
  // The local date and time a log line starts with.
  std::function<QString()> timeStamp;
  // Receives each time-stamped log line.
  std::function<void(const QString&)> addExtraLogLine;
  bool ExtraSetClick(int pos);
  bool ExtraGetClick(int pos);

 private:
  // The text commands: refused without asking outside the local connections.
  bool PasswordCommand(bool second);
  bool RefuseUnselected();
  // The selected remote tracker, or null after showing why there is none (inside the
  // operation pattern).
  const TDevice* ExtraDevice();
  void LogExtra(bool ok, const QString& line);

  ManagerState& state_;
  TextLocale locale_;
  Clock& clock_;
  int autoSeconds_ = 0;
  Duration lastRefresh_{};
};

}  // namespace ravok
