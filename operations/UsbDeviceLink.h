// A tracker on the USB link. Every failed transfer is reported as "Can not execute command!";
// Info and the key list upload are not offered over USB.
#pragma once

#include "locallink/HidLink.h"
#include "operations/DeviceLink.h"

namespace ravok {

inline const QString kMsgSerialOrRemoteOnly =
    QStringLiteral("Available only in serial or remote mode");

// The value a BlackBox or Settings entry sends: the text as a 64-bit decimal number (0 when
// it is not one), cut to its low 32 bits.
uint32_t UsbCommandValue(const QString& text);

class UsbDeviceLink final : public DeviceLink {
 public:
  explicit UsbDeviceLink(HidLink& hid) : hid_(hid) {}

  Shell& shell() override { return hid_.GetShell(); }
  bool ReadConfiguration(TDataList& records, ConfigReadUse use) override;
  bool WriteConfiguration(const THeaderList& deletions, const TDataList& records) override;
  bool ReadStatus(TDataList& records) override;
  bool ReadLiveData(TDataList& records) override;
  bool ReadInfo(QString& text) override;
  // BlackBox (second = false) and Settings send their entry as a value command.
  bool SendTextCommand(const QString& text, bool second) override;
  // The tracker's task dump into the debug log.
  bool Dump() override;
  bool UploadImage(const ImageUpload& upload) override;

 private:
  // Shows "Can not execute command!" when the transfer failed.
  bool Reported(bool ok);

  HidLink& hid_;
};

}  // namespace ravok
