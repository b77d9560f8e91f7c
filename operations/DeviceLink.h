// One tracker as the device operations see it, whatever the connection: a small interface
// with one adapter per connection (the local frame protocol, the data server with the
// selected tracker, and the USB link). Each adapter reports its own failures once, in its
// own words (the transactions' result messages, the server's count messages, the USB
// link's "Can not execute command!"), so the flows above never repeat a message.
#pragma once

#include <QString>
#include <optional>
#include <span>
#include <vector>

#include "core/Shell.h"
#include "locallink/LocalProtocol.h"
#include "operations/Operation.h"
#include "params/Records.h"

namespace ravok {

// What a configuration read is for: listing it (records without a count header still count
// as read) or computing a replacing write's deletions (the read must be complete).
enum class ConfigReadUse { List, Replace };

// What an image upload carries: the tracker's firmware, or a driver key list.
enum class ImageKind { Firmware, KeyList };

struct ImageUpload {
  ImageKind kind = ImageKind::Firmware;
  std::span<const uint8_t> bytes;  // from the first byte to send
  int size = 0;                    // bytes to send
  uint32_t value = 0;              // key list number; 0 ends the upload with the two sums
  QString name;                    // the image's full file name, for resuming an upload
};

class DeviceLink {
 public:
  virtual ~DeviceLink() = default;

  virtual Shell& shell() = 0;

  // The configuration records in the tracker's order; those read before a failure are kept.
  virtual bool ReadConfiguration(TDataList& records, ConfigReadUse use) = 0;
  // The records of the last configuration read that the tracker answered with an error: they
  // are in its list with their header only and hold no value.
  virtual std::vector<UnreadRecord> UnreadRecords() const { return {}; }
  // The connection's own confirmation of the records about to be written (the data server
  // asks when the description differs from the one it knows); true when none is needed.
  virtual bool ConfirmWrite(const TDataList& /*records*/) { return true; }
  virtual bool WriteConfiguration(const THeaderList& deletions, const TDataList& records) = 0;

  virtual bool ReadStatus(TDataList& records) = 0;
  // Lines to show instead of the status when the tracker cannot report one (a remote
  // tracker whose firmware is too old shows the server's record of it).
  virtual std::optional<std::vector<TableLine>> StatusReplacement() { return std::nullopt; }
  virtual bool ReadLiveData(TDataList& records) = 0;

  // The text the Info button shows: the tracker's identity or its firmware state.
  virtual bool ReadInfo(QString& text) = 0;
  // The black-box (second = false) and settings (second = true) commands.
  virtual bool SendTextCommand(const QString& text, bool second) = 0;
  // Asks for the debug output; it arrives in the shell's debug log.
  virtual bool Dump() = 0;
  virtual bool UploadImage(const ImageUpload& upload) = 0;
};

}  // namespace ravok
