/*
 * Carries out the work done on a tracker reached through the data server. It decides from the
 * firmware version whether status can be read, and builds the text of the device and firmware
 * records. It checks the description before a write. It also runs the mode, UDP list, extra entry
 * and accessory upload requests. Each request checks the server connection or the entry first,
 * then runs inside the shell's busy or operation wrapper, so a failure shows as a shell message
 * and a false result. A log line is produced only when a request succeeds.
 */
#include "operations/RemoteOperations.h"

#include <algorithm>

#include "operations/FirmwareLoad.h"
#include "params/Configs.h"
#include "params/Firmware.h"
#include "params/Params.h"

namespace ravok {
namespace {

constexpr uint16_t kDescriptionPid = 1;
constexpr uint16_t kDescriptionLen = 16;

// Reads a little-endian 16-bit value starting at byte at: bytes 34 12 give 0x1234.
uint16_t Word(const TData& r, int at) { return static_cast<uint16_t>(r.Data[at] | r.Data[at + 1] << 8); }

QString HexDigits(uint32_t v, int width) {
  // Writes upper-case hex, padded with zeros to width digits: 0xAB with width 4 gives 00AB.
  return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString ParamCountText(size_t records, int announced) {
  return QStringLiteral("The number of parameters is incorrect: %1/%2").arg(records).arg(announced);
}

bool CanReadStatus(uint32_t version) {
  // The version is split by thousands: 4008120 gives g 4008 and b 120, which passes the first test
  // since 120 >= 116. generation is the millions part, so any version from 7000000 to 13999999
  // passes.
  const uint32_t g = version / 1000;
  const uint32_t b = version % 1000;
  const uint32_t generation = version / 1000000;
  return (g == 4008 && b >= 116) || (g >= 6010 && g <= 6013 && b >= 154) ||
         (g >= 6020 && g <= 6023 && b >= 144) || ((g == 5001 || g == 5002) && b >= 40) ||
         ((g == 5003 || g == 5004) && b >= 38) || g == 5010 || g == 5012 ||
         (generation >= 7 && generation <= 13);
}

std::vector<TableLine> DeviceLines(const TDevice& d) {
  const QStringList texts{
      "Description=" + d.Description,         "Imei=" + d.Imei,
      "Version=" + QString::number(d.Version), "DatabaseKey=" + QString::number(d.DatabaseKey),
      "SimCcid=" + d.Ccid,                     "DeviceIP=" + d.IP,
      "DevicePort=" + QString::number(d.Port), "LoginTime=" + d.TimeDate,
      "RxData=" + QString::number(d.RxData),   "TxData=" + QString::number(d.TxData),
      "Timeout=" + QString::number(d.Timeout)};
  std::vector<TableLine> lines;
  for (const QString& t : texts) lines.push_back({ToLatin1(t), 0});
  return lines;
}

QString FirmwareInfoText(const TDataList& records) {
  QString text = QStringLiteral("Firmware:");
  for (const TData& r : records) {
    // Records with other Pids are skipped, so the text is just "Firmware:" when none match. Pid 3
    // joins two words, low one first: data 34 12 78 56 gives Crcc=56781234.
    if (r.Hdr.Pid == 1)
      text += QStringLiteral(" Status=") + HexDigits(Word(r, 0), 4);
    else if (r.Hdr.Pid == 2)
      text += QStringLiteral(" Counter=%1").arg(Word(r, 0));
    else if (r.Hdr.Pid == 3)
      text += QStringLiteral(" Crcc=") +
              HexDigits(static_cast<uint32_t>(Word(r, 0)) | static_cast<uint32_t>(Word(r, 2)) << 16, 8);
  }
  return text;
}

bool DescriptionAccepted(Shell& shell, const TDevice& device, const TDataList& records) {
  for (const TData& r : records) {
    // Only the first record with this Pid and Len decides. When there is none, the records are
    // accepted without asking.
    if (r.Hdr.Pid != kDescriptionPid || r.Hdr.Len != kDescriptionLen) continue;
    // The text ends at the first 0 byte, or after all 16 bytes when there is none.
    const auto end = std::find(r.Data.begin(), r.Data.begin() + kDescriptionLen, 0);
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(r.Data.data()),
                                             end - r.Data.begin());
    return text == device.Description || shell.Confirm(kMsgDescriptionChanged);
  }
  return true;
}


bool RemoteSetMode(ServerLink& link, const QString& imei, int mode) {
  Shell& shell = link.shell();
  // When the shell is already busy, nothing is shown and the result is false. Otherwise EndBusy
  // below runs on both branches.
  if (!shell.BeginBusy()) return false;
  bool ok = false;
  if (!link.remote().RemoteActive()) {
    shell.ShowError(kMsgNotConnected);
    shell.SetStatusText(kMsgDone);
  } else {
    shell.SetStatusText(kMsgWorking);
    ok = ServerSetMode(link, imei, mode);
    if (ok) shell.SetStatusText(kMsgModeChanged);
  }
  shell.EndBusy();
  return ok;
}

bool UdpModeLines(ServerLink& link, QStringList& lines) {
  // Cleared first, so every failure leaves no lines.
  lines.clear();
  if (!link.remote().RemoteActive()) {
    link.shell().ShowError(kMsgNotConnected);
    return false;
  }
  TUdpModeList modes;
  if (!ServerDevices(link, modes)) return false;
  lines = UdpModeDump(modes);
  for (const QString& l : lines) link.shell().AddLogLine(l);
  return true;
}

bool RemoteExtraSet(ServerLink& link, const TDevice& device, int pos, const QString& text,
                    const QString& stamp, QString& logLine) {
  // logLine is written only when the request returns a log, so on failure it keeps its old text.
  return AsOperation(link.shell(), [&] {
    const auto log = ExtraSetParam(link, device, pos, text);
    if (log) logLine = ExtraLogLine(stamp, device.Description, *log);
    return log.has_value();
  });
}

bool RemoteExtraGet(ServerLink& link, const TDevice& device, int pos, const QString& stamp,
                    QString& logLine) {
  return AsOperation(link.shell(), [&] {
    const auto log = ExtraGetParam(link, device, pos);
    if (log) logLine = ExtraLogLine(stamp, device.Description, *log);
    return log.has_value();
  });
}

bool RemoteAccessoryUpload(ServerLink& link, const TDevice& device, int pos,
                           const ImageSource& source,
                           int deviceType, const QString& stamp, QString& logLine) {
  // A position outside the table, or one whose entry is not an accessory, fails before any
  // operation starts and shows nothing.
  if (pos < 0 || pos >= kExtraEntryCount || kExtraEntries[pos].set != ExtraSet::Accessory)
    return false;
  Shell& shell = link.shell();
  return AsOperation(shell, [&] {
    const AccessoryImage& a = kExtraEntries[pos].accessory;
    FirmwareImage image;
    // The entry's firmware type, maximum and offset drive the load. A failed load ends the
    // operation before anything is sent.
    if (!LoadAccessoryFirmware(shell, source, deviceType, a.firmwareType, a.maximum, a.offset, image))
      return false;
    const auto log = ExtraAccessoryUpload(link, device, pos, ImageBytes(image), image.size);
    if (log) logLine = ExtraLogLine(stamp, device.Description, *log);
    return log.has_value();
  });
}

}  // namespace ravok
