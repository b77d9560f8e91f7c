// The USB link to a tracker: 65-byte output reports carry requests, 14-byte input reports
// carry the answers (8 data bytes each) and the tracker's debug stream, which arrives
// unasked. A channel byte pairs an answer with its request; values longer than 8 bytes
// travel as chunks at offsets 0, 8, 16, ...
//
// Everything runs on the main thread: reports reach HidReportReceived through the main
// loop, and HidWaitAnswer lets the main loop run while it waits. One request is outstanding
// at a time, and its answer is recognised by channel only: a late answer to an earlier,
// timed-out request on the same channel is taken and then fails the field checks.
//
// Lengths: the size byte of a report carries a value's length, so the link moves values of
// at most 255 bytes. A configuration header, status or live-data header or dump header that
// announces more fails the read before any chunk is asked for, and a write whose records or
// deletions include one sends nothing and fails. No chunk is ever read from or written to
// beyond the record it belongs to.
#pragma once

#include <QString>
#include <QTime>
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "core/Clock.h"
#include "core/Progress.h"
#include "core/Shell.h"
#include "locallink/HidBackend.h"
#include "params/Records.h"

namespace ravok {

namespace hid {
// Channels and their commands (request offset 6).
constexpr uint8_t kChannelConfig = 0;
constexpr uint8_t kCmdConfigWrite = 0, kCmdConfigRead = 1, kCmdConfigDelete = 2,
                  kCmdConfigHeader = 3;
constexpr uint8_t kChannelLive = 1;
constexpr uint8_t kChannelDebug = 2;
constexpr uint8_t kCmdDebugSwitch = 0;
constexpr uint8_t kChannelStatus = 3;  // also the firmware upload and the value commands
constexpr uint8_t kCmdTableRead = 0, kCmdTableHeader = 1, kCmdFirmware = 2, kCmdSetValue = 3;
constexpr uint8_t kChannelDump = 4;

// Answer statuses.
constexpr uint8_t kConfigDone = 0;  // channel 0; any other status ends a header walk
constexpr uint8_t kTableDone = 1;   // channels 1, 3 and 4

constexpr int kChunk = 8;  // data bytes per answer
constexpr int kMaxRequestData = 58;
constexpr int kMaxValueLength = 255;  // what the size byte can name
constexpr int kConfigPositions = 335;
constexpr int kTablePositions = 256;

// Image upload: images up to the boot area's size are refused; 256-byte blocks numbered
// from 1, 32 chunks each, then the end report.
constexpr int kMinImageSize = 8192;
constexpr int kBlockSize = 256;
constexpr uint16_t kImageEndIndex = 65535;
constexpr uint8_t kImageEndSize = 6;

// The debug stream: 1024 streams of messages up to 256 bytes.
constexpr int kDebugStreams = 1024;
constexpr int kDebugMessageSize = 256;
constexpr uint16_t kDebugSwitchIndex = 1023;
constexpr uint8_t kDebugText = 0, kDebugHex = 1;

// The value commands of the BlackBox and Settings buttons.
constexpr uint16_t kValueBlackBox = 1;
constexpr uint16_t kValueSettings = 2;

// A dump record of this length is a task record.
constexpr int kTaskRecordLength = 24;
}  // namespace hid

// The fields of an input report.
struct HidAnswer {
  uint16_t index = 0;
  uint8_t size = 0;
  uint8_t offset = 0;
  uint8_t channel = 0;
  uint8_t status = 0;
  std::array<uint8_t, hid::kChunk> data{};
};

// The chunk walk of a value of n bytes: chunks at offsets 0, 8, ..., the last one at
// 8 x ((n - 1) div 8, rounded toward zero), carrying what is left (nothing for n = 0).
constexpr int HidChunkCount(int n) {
  return (n - 1) / hid::kChunk + 1;
}
constexpr int HidChunkBytes(int n, int chunk) {
  return chunk + 1 < HidChunkCount(n) ? hid::kChunk : n - hid::kChunk * chunk;
}
// The line of a dump record: "name = value".
QString HidDumpLine(int number, std::span<const uint8_t> record);

class HidLink {
 public:
  HidLink(Shell& shell, HidBackend& backend, const Clock& clock = SteadyClock::Instance());
  ~HidLink();
  HidLink(const HidLink&) = delete;
  HidLink& operator=(const HidLink&) = delete;

  // Releases a device attached before, then attaches the tracker when it is there.
  bool HidAttach();
  bool IsAttached() const { return backend_.IsOpen(); }

  // Sends one request and makes its channel the awaited one; 0 or the system error code.
  // Data beyond 58 bytes is cut.
  int HidSend(uint16_t index, uint8_t size, uint8_t offset, uint8_t channel, uint8_t command,
              const uint8_t* data = nullptr, int length = 0);
  // Waits (kLocalTimeout on the clock) for an answer on the awaited channel.
  bool HidWaitAnswer(HidAnswer& answer);
  // The input report handler: answers and debug chunks.
  void HidReportReceived(const uint8_t* data, size_t len);

  // The transfers; none shows a message. The read transfers empty the list first and keep
  // what was read before a failure.
  bool HidReadConfiguration(TDataList& list);
  bool HidWriteConfiguration(const THeaderList& deletions, const TDataList& records);
  bool HidReadLiveData(TDataList& list);
  bool HidReadStatus(TDataList& list);
  bool HidUploadImage(int size, std::span<const uint8_t> image);
  bool HidSetValue(uint32_t value, uint16_t index);
  // The tracker's task dump into the debug log.
  bool HidDump();

  // The "Enable debug" switch: checking it forgets the partly collected messages, then the
  // tracker is told to start or stop its debug stream. Nothing is awaited.
  void EnableDebug(bool checked);

  Shell& GetShell() { return shell_; }
  ProgressDisplay& Progress() { return progress_; }
  // The time of day stamped on debug lines (tests fix it).
  std::function<QTime()> timeOfDay = [] { return QTime::currentTime(); };

  // Link state: the awaited channel (-1 once its answer arrived), that answer, and the
  // debug messages being collected.
  int HidWait = -1;
  std::array<uint16_t, hid::kDebugStreams> DebugLength{};  // a multiple of 8, at most 256
  std::array<std::array<uint8_t, hid::kDebugMessageSize>, hid::kDebugStreams> DebugBuff{};
  std::array<uint8_t, kHidInputReportSize> HidData{};

 private:
  // One request and its answer, with the fields every chunk answer must repeat.
  bool Exchange(uint16_t index, uint8_t size, uint8_t offset, uint8_t channel, uint8_t command,
                const uint8_t* data, int length, HidAnswer& answer);
  static bool Repeats(const HidAnswer& a, uint16_t index, uint8_t size, uint8_t offset) {
    return a.index == index && a.size == size && a.offset == offset;
  }
  // Reads a value of length bytes by chunks into out; every answer must have status ok.
  bool ReadValue(uint8_t channel, uint8_t command, uint16_t index, int length, uint8_t ok,
                 uint8_t* out);
  // Header walk and chunk reads of the live-data, status and configuration tables.
  bool ReadTable(uint8_t channel, uint8_t headerCommand, uint8_t chunkCommand, int positions,
                 uint8_t ok, TDataList& list);
  bool DeleteParameter(const THeader& h);
  bool WriteRecord(const TData& r);
  bool SendImageBlocks(int blocks, std::span<const uint8_t> image, uint16_t& s1, uint16_t& s2);
  void DebugChunk(const uint8_t* report);

  Shell& shell_;
  HidBackend& backend_;
  const Clock& clock_;
  ProgressDisplay progress_;
};

}  // namespace ravok
