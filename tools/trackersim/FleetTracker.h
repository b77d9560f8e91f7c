// One simulated tracker on the TCP tracker protocol (docs/tracker-protocol.md), without the
// socket: the fleet runner hands it connection events, received bytes and the passing of
// time, and sends what it returns. It logs in, drives a plausible journey and sends its
// location records (keeping every record until it is acknowledged), answers relayed manager
// commands with the same TrackerCore as on serial and USB, carries out queued commands,
// uploads a file now and then and fetches firmware when a command tells it to. Faults on
// demand: drop the connection during a relayed command, stall, send garbage.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comm/TrackerProtocol.h"
#include "core/Clock.h"
#include "tools/trackersim/TrackerCore.h"

namespace ravok::sim {

constexpr Duration kRetryDelay = std::chrono::seconds(tp::RETRY_DELAY_S);
constexpr int kUploadSize = 1000;            // bytes of a simulated scanner file
constexpr uint32_t kFirmwareType = 13;       // type number asked with firmware chunks
constexpr uint16_t kFetchFirmwareCode = 18;  // a command whose 4 bytes name a firmware
constexpr int kMaxPendingRecords = 100000;
constexpr int kExtraParameters = 24;  // ids 1 to 24 answer getparam/setparam

struct FleetFaults {
  int dropInRelay = 0;   // close the connection at the N-th relayed request (0: never)
  int stallAfter = 0;    // after N records, stop reading and answering ...
  Duration stallFor{};   // ... for this long
  int garbageAfter = 0;  // after N records, send garbage once (the server closes)
};

struct FleetTrackerOptions {
  std::string imei;
  std::string description;
  Duration interval = std::chrono::seconds(10);  // between location records
  Duration firstRecord{};                        // when the first record is made
  int records = 0;            // stop making records after this many (0: never stop)
  int uploadEvery = 0;        // upload a file after every N records (0: never)
  int32_t version = 4001000;  // firmware version; its millions are the device type
  FleetFaults faults;
  std::string stateDir;  // where the tracker's state files go (empty: none)
};

struct FleetCounters {
  uint32_t made = 0;    // records made (the last sequence number)
  uint32_t acked = 0;   // records the server acknowledged as stored
  uint32_t resent = 0;  // records sent again
  uint32_t logins = 0;
  uint32_t relayed = 0;   // relayed requests answered
  uint32_t commands = 0;  // queued commands carried out
  uint32_t uploads = 0;   // files uploaded completely
};

class FleetTracker {
 public:
  explicit FleetTracker(FleetTrackerOptions o);

  // The bytes to send after connecting (the login).
  std::vector<uint8_t> Connected(Duration now);
  void Disconnected(Duration now);
  // Received bytes; what to send back. `drop` asks the runner to close the connection.
  std::vector<uint8_t> Received(const uint8_t* data, size_t n, Duration now, bool& drop);
  // The passing of time: new records, resends, keep-alive, uploads.
  std::vector<uint8_t> Tick(Duration now, bool& drop);
  // When the runner may connect again after a disconnect.
  Duration ReconnectAt() const { return reconnectAt_; }
  bool Stalled(Duration now) const { return now < stallUntil_; }

  const FleetCounters& Counters() const { return counters_; }
  const std::string& Imei() const { return o_.imei; }
  uint32_t DeviceId() const { return deviceId_; }
  bool LoggedIn() const { return loggedIn_; }
  size_t Pending() const { return pending_.size(); }
  // The extra parameters, for tests.
  const std::map<uint32_t, std::array<uint32_t, 4>>& Parameters() const { return params_; }

 private:
  struct Record {
    uint32_t seqno;
    std::vector<uint8_t> wire;
    bool sent;      // on the wire and not yet answered
    bool everSent;  // sent at least once (a later send is a resend)
  };
  struct Upload {
    uint32_t fileId = 0;
    uint32_t position = 0;
    std::vector<uint8_t> bytes;
    std::string name;
    bool begun = false;
  };

  void OnMessage(const tp::message& m, Duration now, std::vector<uint8_t>& out, bool& drop);
  void OnLoginAnswer(const tp::login_answer& a, Duration now, std::vector<uint8_t>& out);
  void OnAck(const tp::ack& a, Duration now);
  void OnFrameRequest(const tp::frame_request& r, std::vector<uint8_t>& out, bool& drop);
  void OnParam(uint8_t type, const tp::param_request& r, std::vector<uint8_t>& out);
  void OnAccessory(const tp::accessory_blocks& b, std::vector<uint8_t>& out);
  void OnCommand(const tp::command& c, std::vector<uint8_t>& out);
  void OnFilePosition(const tp::file_position& p, std::vector<uint8_t>& out);
  void OnChunk(const tp::chunk& c, std::vector<uint8_t>& out);
  void MakeRecord(Duration now);
  void SendRecords(std::vector<uint8_t>& out);
  void StartUpload();
  void SendUploadBlock(std::vector<uint8_t>& out);
  TrackerCore& Core();
  void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& wire);
  void SaveState(const std::string& suffix, const std::vector<uint8_t>& bytes) const;
  void SaveText(const std::string& suffix, const std::string& text) const;

  FleetTrackerOptions o_;
  tp::reader reader_;
  bool connected_ = false, loggedIn_ = false;
  uint32_t deviceId_ = 0;
  Duration keepalive_ = std::chrono::seconds(10);
  Duration lastSent_{}, lastReceived_{}, reconnectAt_{}, stallUntil_{};
  Duration nextRecord_{}, resendAt_{};

  std::deque<Record> pending_;  // made and not yet acknowledged, oldest first
  bool nakked_ = false;         // a record was not stored: wait, then send again from the oldest
  uint32_t seqno_ = 0;

  double lat_, lon_, heading_, distance_ = 0;
  std::unique_ptr<TrackerCore> core_;  // made on the first relayed request
  Duration coreTime_{};
  std::map<uint32_t, std::array<uint32_t, 4>> params_;
  std::map<uint8_t, uint32_t> accessoryNext_;  // next block expected per accessory
  std::set<uint32_t> doneCommands_;
  Upload upload_;
  bool uploading_ = false;
  uint32_t fetchFirmware_ = 0, fetchIndex_ = 0, fetchOutbox_ = 0;
  std::vector<uint8_t> fetched_;
  int relayRequests_ = 0;
  bool garbageSent_ = false, stalled_ = false;
  FleetCounters counters_;
};

}  // namespace ravok::sim
