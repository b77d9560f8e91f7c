/*
 * Carries out each device operation on a tracker reached through the server by passing the server
 * connection and the selected tracker to the server operations. Configuration reads, status reads
 * and firmware info check the records returned against the count the server announced. Text
 * commands are refused with a message.
 */
#include "operations/RemoteDeviceLink.h"

#include "operations/RemoteOperations.h"

namespace ravok {

// An announced count of -1 means no count header: with allowUncounted, 3 records count as read and
// 0 as a failure with no message; any other mismatch is shown.
bool RemoteDeviceLink::CountedAnswer(int announced, size_t records, bool allowUncounted) {
  if (announced == -1) return allowUncounted && records > 0;
  if (static_cast<size_t>(announced) != records) {
    shell().ShowError(ParamCountText(records, announced));
    return false;
  }
  return true;
}

bool RemoteDeviceLink::ReadConfiguration(TDataList& records, ConfigReadUse use) {
  const int announced = ServerReadConfig(link_, device_, records);
  // Only a listing read accepts an answer without a count.
  return CountedAnswer(announced, records.size(), use == ConfigReadUse::List);
}

bool RemoteDeviceLink::ConfirmWrite(const TDataList& records) {
  return DescriptionAccepted(shell(), device_, records);
}

bool RemoteDeviceLink::WriteConfiguration(const THeaderList& deletions, const TDataList& records) {
  return ServerWriteConfig(link_, device_, deletions, records);
}

bool RemoteDeviceLink::ReadStatus(TDataList& records) {
  const int announced = ServerReadStatus(link_, device_, records);
  return CountedAnswer(announced, records.size(), true);
}

std::optional<std::vector<TableLine>> RemoteDeviceLink::StatusReplacement() {
  // A tracker whose version cannot report status gets lines built from its list entry instead.
  if (CanReadStatus(device_.Version)) return std::nullopt;
  return DeviceLines(device_);
}

bool RemoteDeviceLink::ReadLiveData(TDataList& records) {
  const bool ok = ServerData(link_, device_, records);
  if (!ok) shell().ShowError(kMsgParamCountWrong);
  return ok;
}

bool RemoteDeviceLink::ReadInfo(QString& text) {
  TDataList records;
  const int announced = ServerReadFirmware(link_, device_, records);
  text = FirmwareInfoText(records);
  // A failed transaction has shown its message; the text is shown all the same.
  return announced == -1 || CountedAnswer(announced, records.size(), false);
}

bool RemoteDeviceLink::SendTextCommand(const QString&, bool) {
  shell().ShowError(kMsgLocalOnly);
  return false;
}

bool RemoteDeviceLink::Dump() {
  QStringList lines;
  return UdpModeLines(link_, lines);
}

bool RemoteDeviceLink::UploadImage(const ImageUpload& upload) {
  ResumeCheck(link_, device_.Imei, upload.name);
  return ServerWriteFirmware(link_, device_, upload.size, upload.value, upload.bytes);
}

}  // namespace ravok
