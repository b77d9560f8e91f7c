// A tracker on the local frame protocol (a serial port, or the simulated tracker).
#pragma once

#include "locallink/LocalProtocol.h"
#include "operations/DeviceLink.h"

namespace ravok {

class SerialDeviceLink final : public DeviceLink {
 public:
  explicit SerialDeviceLink(LocalProtocol& protocol) : protocol_(protocol) {}

  Shell& shell() override { return protocol_.GetShell(); }
  bool ReadConfiguration(TDataList& records, ConfigReadUse use) override;
  std::vector<UnreadRecord> UnreadRecords() const override { return protocol_.UnreadRecords(); }
  bool WriteConfiguration(const THeaderList& deletions, const TDataList& records) override;
  bool ReadStatus(TDataList& records) override { return protocol_.ReadStatus(records); }
  bool ReadLiveData(TDataList& records) override { return protocol_.ReadLiveData(records); }
  bool ReadInfo(QString& text) override;
  bool SendTextCommand(const QString& text, bool second) override;
  bool Dump() override;
  bool UploadImage(const ImageUpload& upload) override;

 private:
  // Shows the message of a failed single request; true when it succeeded.
  bool Reported(uint8_t result);

  LocalProtocol& protocol_;
};

}  // namespace ravok
