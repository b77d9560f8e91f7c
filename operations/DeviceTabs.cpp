/*
 * Implements the Firmware, Parameters, Debug and Advanced tab actions on top of ManagerState. Most
 * buttons first check the shell's semaphore and the connection mode. They then get the operator's
 * choice through an optional callback, where a missing callback counts as a cancel, and pass
 * state_.CurrentLink() to a device operation. The status and live lists go through ShowTableLines.
 * The auto refresh keeps its period and last refresh time on the injected clock. The Extra clicks
 * find the selected remote tracker through ExtraDevice and log a result line only when the
 * operation succeeds.
 */
#include "operations/DeviceTabs.h"

#include <QSaveFile>
#include <algorithm>

#include "operations/RemoteDeviceLink.h"
#include "operations/RemoteOperations.h"

namespace ravok {

std::string LineName(const std::string& line) {
  // With no "=", find gives npos and substr(0, npos) returns the whole line. For example,
  // "Speed=12" gives "Speed" and "Speed" also gives "Speed".
  return line.substr(0, line.find('='));
}

std::string LineValue(const std::string& line) {
  const size_t eq = line.find('=');
  // Everything after the first "=" is the value, so "a=b=c" gives "b=c". A line without "=" has an
  // empty value.
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

bool ResetGrid(ValueGrid& grid, size_t rows) {
  // An equal row count keeps the old lines, so ShowTableLines can overwrite them by name. The
  // icons are not touched here.
  if (grid.lines.size() == rows) return false;
  grid.lines.clear();
  return true;
}

void SetGridLine(ValueGrid& grid, const std::string& line, bool append) {
  // When not appending, only the first row with the same name is replaced. A name that no row has
  // is appended after the existing rows.
  if (!append) {
    const std::string name = LineName(line);
    auto same =
        std::ranges::find_if(grid.lines, [&](const std::string& l) { return LineName(l) == name; });
    if (same != grid.lines.end()) {
      *same = line;
      return;
    }
  }
  grid.lines.push_back(line);
}

void ShowTableLines(ValueGrid& grid, const std::vector<TableLine>& lines) {
  // A rebuild means the grid was emptied, so each line is appended in order. Otherwise each line
  // is matched by name. For example, 3 old rows and 3 new lines are replaced in place, while 3 old
  // rows and 4 new lines clear the grid and append 4 rows.
  const bool rebuild = ResetGrid(grid, lines.size());
  grid.icons.clear();
  for (const TableLine& l : lines) {
    // A negative icon number is stored as 0, which means no icon.
    grid.icons.push_back(std::max(l.icon, 0));
    SetGridLine(grid, l.text, rebuild);
  }
}

int GridIcon(const ValueGrid& grid, int row) {
  // Both vectors are checked because the icons are rebuilt on every call while the lines may keep
  // a different length.
  if (row < 0 || row >= static_cast<int>(grid.icons.size()) ||
      row >= static_cast<int>(grid.lines.size()))
    return 0;
  return grid.icons[row];
}

DeviceTabs::DeviceTabs(ManagerState& state, const TextLocale& locale, Clock& clock)
    : state_(state), locale_(locale), clock_(clock) {}

bool DeviceTabs::RefuseUnselected() {
  // Gives true, after showing the error, only when no connection is selected; callers stop on
  // true.
  if (state_.CurrentMode != TMode::UnknownMode) return false;
  state_.shell().ShowError(kMsgNotSelected);
  return true;
}

bool DeviceTabs::Upgrade() {
  // When an operation is running, the short circuit returns false before any message is shown.
  if (state_.shell().Semaphore() || RefuseUnselected()) return false;
  const std::optional<ImageSource> source = askFirmware ? askFirmware() : std::nullopt;
  if (!source) return false;
  // Qualified so that the free upgrade operation is called and not this member.
  return ravok::Upgrade(state_.CurrentLink(), *source, state_.DeviceType());
}

bool DeviceTabs::Info() {
  QString text;
  return ShowInfo(state_.CurrentLink(), text);
}

bool DeviceTabs::PasswordCommand(bool second) {
  Shell& shell = state_.shell();
  // Only serial and USB connections take the password commands.
  const bool local =
      state_.CurrentMode == TMode::SerialMode || state_.CurrentMode == TMode::UsbMode;
  if (!local) {
    // Outside the local modes the refusal runs as an operation and returns false without asking
    // for the password.
    return AsOperation(shell, [&] {
      shell.ShowError(kMsgLocalOnly);
      return false;
    });
  }
  if (shell.Semaphore()) return false;
  QString text;
  if (!askPassword || !askPassword(text)) return false;
  // BlackBox passes false and Settings passes true, so `second` tells TextCommand which command it
  // sends.
  return TextCommand(state_.CurrentLink(), text, second);
}

bool DeviceTabs::BlackBox() {
  return PasswordCommand(false);
}
bool DeviceTabs::Settings() {
  return PasswordCommand(true);
}

bool DeviceTabs::Dallas() {
  if (state_.shell().Semaphore() || RefuseUnselected()) return false;
  const QString file = askKeyList ? askKeyList() : QString();
  // An empty file name counts as a cancelled choice.
  if (file.isEmpty()) return false;
  return UploadKeyList(state_.CurrentLink(), file);
}

bool DeviceTabs::RefreshStatus() {
  std::vector<TableLine> lines;
  const bool ok = ReadStatusLines(state_.CurrentLink(), locale_, lines);
  // A failed read that still produced lines shows them. A failure with no lines leaves the
  // previous list on screen.
  if (ok || !lines.empty()) ShowTableLines(StatusGrid, lines);
  return ok;
}

bool DeviceTabs::RefreshLive() {
  std::vector<TableLine> lines;
  const bool ok = ReadLiveLines(state_.CurrentLink(), locale_, lines);
  if (ok || !lines.empty()) ShowTableLines(LiveGrid, lines);
  return ok;
}

bool DeviceTabs::CopyValue(const ValueGrid& grid, int row) {
  if (row < 0 || row >= static_cast<int>(grid.lines.size())) return false;
  // The confirmation is shown even when no clipboard callback is set.
  if (setClipboard) setClipboard(FromLatin1(LineValue(grid.lines[row])));
  state_.shell().CenteredMessage(kMsgValueCopied, MsgKind::Information, MsgButtons::Ok);
  return true;
}

void DeviceTabs::SetAutoRefresh(int seconds) {
  // Only a period listed in kAutoRefreshPeriods is kept; any other value, such as 3, turns auto
  // refresh off. Resetting lastRefresh_ makes the first refresh wait a full period.
  autoSeconds_ = std::ranges::find(kAutoRefreshPeriods, seconds) != std::end(kAutoRefreshPeriods)
                     ? seconds
                     : 0;
  lastRefresh_ = clock_.Now();
}

bool DeviceTabs::AutoRefreshTick(bool tabShown) {
  // These early returns leave lastRefresh_ unchanged, so once the tab is shown again and the shell
  // is free, the next tick refreshes at once if the period has already passed.
  if (autoSeconds_ == 0 || !tabShown || state_.shell().Semaphore()) return false;
  const Duration now = clock_.Now();
  // For example, with a 2 s period and the last refresh at 10 s, a tick at 11.5 s returns false
  // and a tick at 12 s refreshes.
  if (now - lastRefresh_ < std::chrono::seconds(autoSeconds_)) return false;
  // A failed refresh turns auto refresh off.
  if (!RefreshLive()) autoSeconds_ = 0;
  // Measured from the end, so a slow read never makes refreshes run back to back.
  lastRefresh_ = clock_.Now();
  return true;
}

bool DeviceTabs::Dump() {
  // Serial and USB dump through the current link. Remote and unknown modes dump through a
  // RemoteDeviceLink on the server link built with an empty device.
  switch (state_.CurrentMode) {
    case TMode::SerialMode:
    case TMode::UsbMode:
      return DumpDebug(state_.CurrentLink());
    default: {
      // Without a tracker at hand the server lists its trackers' UDP modes.
      const TDevice none;
      RemoteDeviceLink server(state_.Link(), none);
      return DumpDebug(server);
    }
  }
}

bool DeviceTabs::SaveLog(const QStringList& lines, const QString& file) {
  Shell& shell = state_.shell();
  // BeginBusy fails while another operation holds the shell. Once it succeeds, EndBusy is called
  // on every path below.
  if (!shell.BeginBusy()) return false;
  shell.SetStatusText(kMsgWorking);
  QSaveFile out(file);
  // Each line ends with a newline, including the last one, and the text is encoded in the local
  // 8-bit encoding.
  const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit();
  // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
  // commit leaves any existing file as it was.
  const bool ok = out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
  // A failure still sets the status to "Done", and the error is shown after the busy state ends.
  shell.SetStatusText(ok ? kMsgSaved : kMsgDone);
  shell.EndBusy();
  if (!ok) shell.ShowError(kMsgCannotWriteFile + file);
  return ok;
}

void DeviceTabs::EnableDebug(bool checked) { state_.EnableDebug(checked); }

const TDevice* DeviceTabs::ExtraDevice() {
  Shell& shell = state_.shell();
  if (shell.Semaphore()) return nullptr;
  // Only remote mode with a selected tracker yields a device.
  const TDevice* device =
      state_.CurrentMode == TMode::RemoteMode ? state_.SelectedRemoteDevice() : nullptr;
  if (!device) {
    AsOperation(shell, [&] {
      // In remote mode the message says nothing is selected; in every other mode it says the
      // feature is remote only.
      shell.ShowError(state_.CurrentMode == TMode::RemoteMode ? kMsgNotSelected : kMsgRemoteOnly);
      return false;
    });
  }
  return device;
}

void DeviceTabs::LogExtra(bool ok, const QString& line) {
  // Lines from failed operations are not logged.
  if (ok && addExtraLogLine) addExtraLogLine(line);
}

bool DeviceTabs::ExtraSetClick(int pos) {
  const TDevice* device = ExtraDevice();
  // The position is checked after ExtraDevice, so an invalid position with a valid device returns
  // false without a message.
  if (!device || pos < 0 || pos >= kExtraEntryCount) return false;
  // The time stamp is taken at the click, before any dialog is opened.
  const QString stamp = timeStamp ? timeStamp() : QString();
  QString line;
  bool ok = false;
  // The entry's kind of setting decides which dialog, if any, is shown before the remote call.
  switch (kExtraEntries[pos].set) {
    case ExtraSet::Param: {
      QString text;
      if (!askParameter || !askParameter(text)) return false;
      ok = RemoteExtraSet(state_.Link(), *device, pos, text, stamp, line);
      break;
    }
    case ExtraSet::Accessory: {
      const auto source = askAccessoryImage
                              ? askAccessoryImage(kExtraEntries[pos].accessory.firmwareType)
                              : std::nullopt;
      // A cancelled image choice returns before anything is logged.
      if (!source) return false;
      ok = RemoteAccessoryUpload(state_.Link(), *device, pos, *source, state_.DeviceType(), stamp,
                                 line);
      break;
    }
    case ExtraSet::Refused:
      // Shows the entry's refusal.
      ok = RemoteExtraSet(state_.Link(), *device, pos, QString(), stamp, line);
      break;
  }
  LogExtra(ok, line);
  return ok;
}

bool DeviceTabs::ExtraGetClick(int pos) {
  const TDevice* device = ExtraDevice();
  if (!device || pos < 0 || pos >= kExtraEntryCount) return false;
  QString line;
  const bool ok =
      RemoteExtraGet(state_.Link(), *device, pos, timeStamp ? timeStamp() : QString(), line);
  LogExtra(ok, line);
  return ok;
}

}  // namespace ravok
