// A tracker reached through the data server's command port: the server connection and the
// tracker selected from its list.
#pragma once

#include "operations/DeviceLink.h"
#include "remotelink/ServerOps.h"

namespace ravok {

class RemoteDeviceLink final : public DeviceLink {
 public:
  RemoteDeviceLink(ServerLink& link, const TDevice& device) : link_(link), device_(device) {}

  Shell& shell() override { return link_.shell(); }
  bool ReadConfiguration(TDataList& records, ConfigReadUse use) override;
  bool ConfirmWrite(const TDataList& records) override;
  bool WriteConfiguration(const THeaderList& deletions, const TDataList& records) override;
  bool ReadStatus(TDataList& records) override;
  std::optional<std::vector<TableLine>> StatusReplacement() override;
  bool ReadLiveData(TDataList& records) override;
  bool ReadInfo(QString& text) override;
  // The text commands are for a tracker at hand only.
  bool SendTextCommand(const QString& text, bool second) override;
  // The server's list of UDP modes.
  bool Dump() override;
  bool UploadImage(const ImageUpload& upload) override;

  const TDevice& device() const { return device_; }

 private:
  // A counted answer: the records must match the announced count (shown otherwise); an
  // answer without a count header counts as read when it held records and listing allows it.
  bool CountedAnswer(int announced, size_t records, bool allowUncounted);

  ServerLink& link_;
  const TDevice& device_;
};

}  // namespace ravok
