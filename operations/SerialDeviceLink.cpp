/*
 * Adapts the local frame protocol to the device link interface, and most calls go straight to the
 * protocol. The single requests that return a result code pass it through Reported, which shows
 * the device error for any code other than kOk.
 */
#include "operations/SerialDeviceLink.h"

namespace ravok {

namespace {
const QString kIdentPrefix = QStringLiteral("IMEI: ");
}  // namespace

bool SerialDeviceLink::Reported(uint8_t result) {
  if (result != result::kOk) protocol_.ShowDeviceError(result);
  return result == result::kOk;
}

bool SerialDeviceLink::ReadConfiguration(TDataList& records, ConfigReadUse) {
  // The use is ignored: the serial link reads the configuration the same way for every purpose.
  return protocol_.ReadConfiguration(records);
}

bool SerialDeviceLink::WriteConfiguration(const THeaderList& deletions, const TDataList& records) {
  return protocol_.WriteConfiguration(deletions, records);
}

bool SerialDeviceLink::ReadInfo(QString& text) {
  QString ident;
  if (!Reported(protocol_.ReadDeviceIdent(ident))) return false;
  text = kIdentPrefix + ident;
  return true;
}

bool SerialDeviceLink::SendTextCommand(const QString& text, bool second) {
  return Reported(protocol_.SendTextCommand(text, second));
}

bool SerialDeviceLink::Dump() {
  return Reported(protocol_.RequestDebugLines());
}

bool SerialDeviceLink::UploadImage(const ImageUpload& upload) {
  // The upload's size, bytes and value go to the protocol unchanged.
  return protocol_.UploadImage(upload.size, upload.bytes, upload.value);
}

}  // namespace ravok
