/*
 * Maps the device link calls onto HID transfers. The success of each transfer passes through
 * Reported, which shows one general error for any failure.
 */
#include "operations/UsbDeviceLink.h"

namespace ravok {

uint32_t UsbCommandValue(const QString& text) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok, 10);
  // Only the low 32 bits are kept: "-1" gives 0xFFFFFFFF, "4294967297" gives 1, and "abc" gives 0.
  return ok ? static_cast<uint32_t>(static_cast<qulonglong>(v) & 0xFFFFFFFFu) : 0;
}

bool UsbDeviceLink::Reported(bool ok) {
  if (!ok) shell().ShowError(kMsgCannotExecute);
  return ok;
}

bool UsbDeviceLink::ReadConfiguration(TDataList& records, ConfigReadUse) {
  return Reported(hid_.HidReadConfiguration(records));
}

bool UsbDeviceLink::WriteConfiguration(const THeaderList& deletions, const TDataList& records) {
  return Reported(hid_.HidWriteConfiguration(deletions, records));
}

bool UsbDeviceLink::ReadStatus(TDataList& records) {
  return Reported(hid_.HidReadStatus(records));
}

bool UsbDeviceLink::ReadLiveData(TDataList& records) {
  return Reported(hid_.HidReadLiveData(records));
}

bool UsbDeviceLink::ReadInfo(QString&) {
  shell().ShowError(kMsgSerialOrRemoteOnly);
  return false;
}

bool UsbDeviceLink::SendTextCommand(const QString& text, bool second) {
  // BlackBox and Settings differ only in the value index; the entry text becomes the numeric
  // value.
  const uint16_t index = second ? hid::kValueSettings : hid::kValueBlackBox;
  return Reported(hid_.HidSetValue(UsbCommandValue(text), index));
}

bool UsbDeviceLink::Dump() {
  return Reported(hid_.HidDump());
}

bool UsbDeviceLink::UploadImage(const ImageUpload& upload) {
  // Key lists are not loaded over USB.
  if (upload.kind == ImageKind::KeyList) return Reported(false);
  // Other images go out with their size and bytes only; the upload's value is not sent.
  return Reported(hid_.HidUploadImage(upload.size, upload.bytes));
}

}  // namespace ravok
