// The simulated tracker's USB side: the tracker side of the HID reports (configuration,
// live data, status, firmware image, value commands, task dump) and the debug stream it
// sends unasked, independent of any transport. Output reports from the manager go in
// through Receive; the input reports come out of TakeReports. Unit tests drive it
// in-process on a fake clock; the program serves it on a Unix socket (HidRunner).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "locallink/HidBackend.h"
#include "params/Records.h"

namespace ravok::sim {

using HidReport = std::array<uint8_t, kHidInputReportSize>;

// A field of an answer that a fault gets wrong (by one).
enum class HidField { Index, Size, Offset };

// Debug messages every period while the debug stream is switched on (--chatter).
constexpr Duration kHidChatterPeriod = std::chrono::seconds(1);
constexpr int kHidMaxImageBlocks = 0x80000 / 256;  // the 512 KB image buffer

struct HidSimOptions {
  // Faults keyed by request number N, every output report counted from 1 since the start.
  std::set<int> silentAt;           // no answer to request N
  std::map<int, uint8_t> statusAt;  // the answer to request N carries this status
  std::map<int, HidField> wrongAt;  // the answer to request N has that field wrong
  bool chatter = false;             // debug messages while the stream is switched on
  std::optional<int> loseChunk;     // chunk K of every debug message is never sent
  bool swapChunks = false;          // chunks 0 and 1 of every debug message go out swapped
  std::string imei = "356938035643809";
  std::optional<TDataList> config;  // empty: every catalogue default that encodes
};

enum class HidImageState { None, Receiving, Good, Bad };

struct HidValue {
  uint16_t index = 0;
  uint32_t value = 0;
  friend bool operator==(const HidValue&, const HidValue&) = default;
};

// One entry of the task dump.
struct HidTask {
  std::string name;  // at most 8 characters
  uint8_t state = 0;
  uint32_t priority = 0;
  uint32_t basePriority = 0;
  int32_t stackHighWaterMark = 0;
};

class HidTracker {
 public:
  explicit HidTracker(HidSimOptions opts = {});

  // One output report from the manager (report id first), received at `now`.
  void Receive(const uint8_t* report, size_t len, Duration now);
  // The input reports due by `now`, in order.
  std::vector<HidReport> TakeReports(Duration now);
  // When the next report is due; nothing while the tracker has nothing to say.
  std::optional<Duration> NextReportTime() const;
  // Queues a debug message in chunks, with the chunk faults of the options.
  void SendDebugMessage(uint16_t stream, uint8_t format, const std::vector<uint8_t>& message,
                        Duration now);

  const TDataList& Configuration() const { return config_; }
  const TDataList& LiveData() const { return live_; }
  const TDataList& Status() const { return status_; }
  const std::vector<HidTask>& Tasks() const { return tasks_; }
  // The blocks of the current or last upload, 256 bytes each.
  const std::vector<uint8_t>& ImageBytes() const { return image_; }
  int ImageBlocks() const { return static_cast<int>(image_.size() / 256); }
  HidImageState Image() const { return imageState_; }
  const std::vector<HidValue>& Values() const { return values_; }
  bool DebugEnabled() const { return debugOn_; }
  int Requests() const { return requests_; }
  int Answers() const { return answers_; }

 private:
  struct Request {
    uint16_t index;
    uint8_t size, offset, channel, command;
    const uint8_t* data;  // 58 bytes
  };
  struct Answer {
    uint8_t status;
    std::array<uint8_t, 8> data{};
  };
  std::optional<Answer> Dispatch(const Request& r, Duration now);
  Answer ConfigRequest(const Request& r);
  Answer TableRequest(const Request& r, const TDataList& list);
  Answer ImageChunk(const Request& r);
  Answer ImageEnd(const Request& r);
  Answer DumpRequest(const Request& r);
  void Queue(const Request& r, Answer a, int n, Duration now);
  void ChatterDue(Duration now);

  HidSimOptions opts_;
  TDataList config_, live_, status_;
  std::vector<HidTask> tasks_;
  std::deque<std::pair<Duration, HidReport>> out_;
  int requests_ = 0;
  int answers_ = 0;

  // The configuration write in progress: chunks arrive in order from offset 0.
  std::optional<TData> writing_;
  int writeNext_ = 0;

  std::vector<uint8_t> image_;
  std::vector<uint32_t> chunksOfBlock_;  // one bit per 8-byte chunk
  HidImageState imageState_ = HidImageState::None;
  std::vector<HidValue> values_;

  bool debugOn_ = false;
  std::optional<Duration> nextChatter_;
  size_t chatterIndex_ = 0;
};

}  // namespace ravok::sim
