/*
 * Implements FleetTracker, a tracker state machine with no socket: the runner calls Connected,
 * Received, Tick and Disconnected, and each returns the bytes to write. Received decodes messages
 * with tp::reader and dispatches them through OnMessage to one handler per server message type.
 * Tick makes location records on schedule, resends after a refusal, starts uploads and sends
 * keep-alives. Records wait in pending_ until acknowledged and are sent within a window of
 * tp::LOCATION_WINDOW, and the login answer's sequence number clears what the server already
 * holds. Relayed requests go through a TrackerCore made on first use, and state can be written to
 * files under the state directory.
 */
#include "tools/trackersim/FleetTracker.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>

#include "locallink/Frame.h"
#include "tools/trackersim/SimConfig.h"

namespace ravok::sim {
namespace {

// Location item ids and what they hold.
constexpr uint16_t kFixstat = 1, kSatuse = 2, kLatitude = 3, kLongitude = 4, kKph = 8,
                   kDistance = 9, kGpsTime = 10, kRawdin = 12, kUtcTime = 102;
// Metres in one degree of latitude; a degree of longitude is this times cos(latitude), as
// MakeRecord uses it.
constexpr double kEarthMetersPerDegree = 111320.0;
constexpr double kPi = 3.14159265358979323846;

// Gives the float's bit pattern as four little-endian bytes, whatever the host byte order.
std::vector<uint8_t> Float(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
          static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}
// Gives four little-endian bytes, lowest first.
std::vector<uint8_t> U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Folds each byte into a 32-bit value with xor then multiply. It is deterministic, so one IMEI
// always gives the same start, and it also serves as the file checksum sent in file_begin.
uint32_t Hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

}  // namespace

FleetTracker::FleetTracker(FleetTrackerOptions o) : o_(std::move(o)) {
  // Each tracker starts somewhere else around Warsaw and drives its own way.
  uint32_t h = Hash(o_.imei);
  // Different decimal digits of h pick a latitude of 52.000 to 52.999, a longitude of 20.500 to
  // 21.499, and a whole-degree heading of 0 to 359 converted to radians.
  lat_ = 52.0 + (h % 1000) / 1000.0;
  lon_ = 20.5 + (h / 1000 % 1000) / 1000.0;
  heading_ = (h / 1000000 % 360) * kPi / 180;
  // firstRecord is only a stagger offset here; OnLoginAnswer rebases it on the first login.
  nextRecord_ = o_.firstRecord;
}

// Resets the reader so a partial message from an earlier connection is not joined to new bytes.
// lastReceived_ and lastSent_ start now, so the silence timeout and keep-alive count from the
// connect, and records wait for the login answer.
std::vector<uint8_t> FleetTracker::Connected(Duration now) {
  connected_ = true;
  loggedIn_ = false;
  reader_ = tp::reader();
  lastReceived_ = now;
  std::vector<uint8_t> out;
  Append(out,
         tp::build(tp::login{tp::PROTOCOL_VERSION, o_.imei, o_.description, "8948000000000000000",
                             o_.version, "WDB9634031L000001", "WX 1234", "TCO 1.2", 0, 0}));
  lastSent_ = now;
  return out;
}

// Records that were on the wire are marked unsent so they go again after the next login, and an
// upload in progress will send its file_begin again.
void FleetTracker::Disconnected(Duration now) {
  connected_ = loggedIn_ = false;
  for (Record& r : pending_) r.sent = false;
  upload_.begun = false;
  reconnectAt_ = now + kRetryDelay;
}

// A feed error asks for a drop, and then no message of this feed is handled, because the loop
// breaks before the first. Any bytes, even bad ones, reset the silence timeout.
std::vector<uint8_t> FleetTracker::Received(const uint8_t* data, size_t n, Duration now,
                                            bool& drop) {
  std::vector<uint8_t> out;
  std::vector<tp::message> got;
  if (!reader_.feed(data, n, got)) drop = true;
  lastReceived_ = now;
  for (const tp::message& m : got) {
    // A handler can also ask for a drop, and the rest of the batch is then skipped.
    if (drop) break;
    OnMessage(m, now, out, drop);
  }
  if (!out.empty()) lastSent_ = now;
  return out;
}

void FleetTracker::OnMessage(const tp::message& m, Duration now, std::vector<uint8_t>& out,
                             bool& drop) {
  switch (m.type) {
    case tp::S_LOGIN_ANSWER: {
      tp::login_answer a;
      if (tp::parse(m, a)) OnLoginAnswer(a, now, out);
      // A login answer that fails to parse or is not an acceptance leaves loggedIn_ false, so the
      // connection is closed.
      if (!loggedIn_) drop = true;
      return;
    }
    case tp::S_ACK: {
      tp::ack a;
      if (tp::parse(m, a)) OnAck(a, now);
      // Every location ack gives SendRecords a chance to fill the slot that an erased record
      // freed.
      return SendRecords(out);
    }
    case tp::S_FRAME_REQUEST: {
      tp::frame_request r;
      if (tp::parse(m, r)) OnFrameRequest(r, out, drop);
      return;
    }
    case tp::S_GET_PARAM:
    case tp::S_SET_PARAM: {
      tp::param_request r;
      if (tp::parse(m, r)) OnParam(m.type, r, out);
      return;
    }
    case tp::S_ACCESSORY_BLOCKS: {
      tp::accessory_blocks b;
      if (tp::parse(m, b)) OnAccessory(b, out);
      return;
    }
    case tp::S_COMMAND: {
      tp::command c;
      if (tp::parse(m, c)) OnCommand(c, out);
      return;
    }
    case tp::S_FILE_POSITION: {
      tp::file_position p;
      if (tp::parse(m, p)) OnFilePosition(p, out);
      return;
    }
    case tp::S_CHUNK: {
      tp::chunk c;
      if (tp::parse(m, c)) OnChunk(c, out);
      return;
    }
  }
  // NOP_ANSWER, DATA, ERROR and the rest only show that the server is there.
}

void FleetTracker::OnLoginAnswer(const tp::login_answer& a, Duration now,
                                 std::vector<uint8_t>& out) {
  // On refusal the reconnect is pushed kRetryDelay ahead, and OnMessage then drops the connection.
  if (a.result != tp::LOGIN_ACCEPTED) {
    reconnectAt_ = now + kRetryDelay;
    return;
  }
  loggedIn_ = true;
  ++counters_.logins;
  deviceId_ = a.device_id;
  // A keepalive of 0 in the answer is taken as 1 s.
  keepalive_ = std::chrono::seconds(a.keepalive ? a.keepalive : 1);
  // What the server stored already is done with; the rest goes again, oldest first.
  while (!pending_.empty() && pending_.front().seqno <= a.seqno) {
    pending_.pop_front();
    ++counters_.acked;
  }
  for (Record& r : pending_) r.sent = false;
  // A refusal seen on an earlier connection no longer holds back sending.
  nakked_ = false;
  // If no record has been made and its time has already passed, the schedule restarts at this
  // login plus the stagger offset. The fleet's first records therefore still come spread over the
  // interval.
  if (nextRecord_ < now && counters_.made == 0) nextRecord_ = now + o_.firstRecord;
  SendRecords(out);
}

// Only location acks matter, matched by sequence number, and an unknown one is ignored. Any result
// but 1 marks the record unsent and sets nakked_, which stops SendRecords. Tick, kRetryDelay after
// the first refusal, then marks every pending record unsent.
void FleetTracker::OnAck(const tp::ack& a, Duration now) {
  if (a.of != tp::T_LOCATION) return;
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->seqno != a.ref) continue;
    if (a.result == 1) {
      pending_.erase(it);
      ++counters_.acked;
    } else {
      it->sent = false;
      if (!nakked_) resendAt_ = now + kRetryDelay;
      nakked_ = true;
    }
    return;
  }
}

// The window covers the oldest tp::LOCATION_WINDOW pending records, sent or not, and only unsent
// ones among them are sent. Newer records wait until acks remove older ones, so at most that many
// are unanswered on the wire.
void FleetTracker::SendRecords(std::vector<uint8_t>& out) {
  if (!loggedIn_ || nakked_) return;
  size_t inFlight = 0;
  for (Record& r : pending_) {
    if (inFlight >= tp::LOCATION_WINDOW) break;
    if (!r.sent) {
      if (r.everSent) ++counters_.resent;
      r.sent = r.everSent = true;
      Append(out, r.wire);
    }
    ++inFlight;
  }
}

void FleetTracker::MakeRecord(Duration now) {
  // A journey: speed between 20 and 90 km/h, the heading turning slowly.
  double t = std::chrono::duration<double>(now).count();
  // Speed is a slow sine of amplitude 35 around 55 km/h, so it stays within 20 to 90 km/h; the
  // lat_ term shifts the phase per tracker.
  double kph = 55 + 35 * std::sin(t / 300 + lat_);
  double seconds = std::chrono::duration<double>(o_.interval).count();
  // Assumes the whole interval at this speed: 72 km/h for 10 s gives 200 m.
  double meters = kph / 3.6 * seconds;
  heading_ += 0.2 * std::sin(t / 120 + lon_);
  lat_ += meters * std::cos(heading_) / kEarthMetersPerDegree;
  // A degree of longitude shrinks with cos(latitude), to about 0.62 of a latitude degree near 52°.
  lon_ += meters * std::sin(heading_) / (kEarthMetersPerDegree * std::cos(lat_ * kPi / 180));
  distance_ += meters;

  // The GPS time and UTC items take wall-clock time, not the steady now.
  time_t wall = time(nullptr);
  struct tm tm;
  gmtime_r(&wall, &tm);
  tp::location loc;
  loc.seqno = ++seqno_;
  loc.event = seqno_ % 20 == 0 ? 2 : 1;  // now and then an input change instead of a period
  // tm_year counts from 1900, so minus 100 gives years since 2000, and tm_mon is 0-based. The raw
  // input reads 1 for ten records and 0 for the next ten, and the satellite count cycles from 7 to
  // 11.
  loc.items = {
      {kFixstat, {3}},
      {kSatuse, {static_cast<uint8_t>(7 + seqno_ % 5)}},
      {kLatitude, Float(static_cast<float>(lat_))},
      {kLongitude, Float(static_cast<float>(lon_))},
      {kKph, Float(static_cast<float>(kph))},
      {kDistance, U32(static_cast<uint32_t>(distance_))},
      {kGpsTime,
       {static_cast<uint8_t>(tm.tm_year - 100), static_cast<uint8_t>(tm.tm_mon + 1),
        static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_hour),
        static_cast<uint8_t>(tm.tm_min), static_cast<uint8_t>(tm.tm_sec)}},
      {kRawdin, {static_cast<uint8_t>(seqno_ % 20 < 10 ? 1 : 0)}},
      {kUtcTime, U32(static_cast<uint32_t>(wall))},
  };
  // At kMaxPendingRecords the oldest unacknowledged record is discarded to make room and is never
  // delivered.
  if (pending_.size() >= static_cast<size_t>(kMaxPendingRecords)) pending_.pop_front();
  // The wire bytes are built once and reused for every resend.
  pending_.push_back({loc.seqno, tp::build(loc), false, false});
  ++counters_.made;
}

// Returns nothing while disconnected or stalled, so a stall also stops keep-alives. The loop makes
// several records in one tick when several intervals have passed, e.g. after a stall, and
// nextRecord_ steps by the interval so the schedule keeps its grid.
std::vector<uint8_t> FleetTracker::Tick(Duration now, bool& drop) {
  std::vector<uint8_t> out;
  if (!connected_ || Stalled(now)) return out;
  if (loggedIn_) {
    while (o_.interval.count() > 0 && nextRecord_ <= now &&
           (o_.records == 0 || counters_.made < static_cast<uint32_t>(o_.records))) {
      MakeRecord(now);
      nextRecord_ += o_.interval;
      const FleetFaults& f = o_.faults;
      // Each fault fires once, when the record count first reaches its number. The stall returns
      // at once, so the record just made is sent on a later tick.
      if (f.stallAfter && counters_.made == static_cast<uint32_t>(f.stallAfter) && !stalled_) {
        stalled_ = true;
        stallUntil_ = now + f.stallFor;
        return out;
      }
      if (f.garbageAfter && counters_.made == static_cast<uint32_t>(f.garbageAfter) &&
          !garbageSent_) {
        garbageSent_ = true;
        // A fixed malformed message; garbageSent_ limits it to one per tracker.
        Append(out, {0x52, 0x56, 0x03, 0xFF, 0x7F, 'g', 'a', 'r', 'b', 'a', 'g', 'e'});
      }
      // An upload starts on every uploadEvery-th record unless one is already under way, in which
      // case that turn is skipped.
      if (o_.uploadEvery && counters_.made % static_cast<uint32_t>(o_.uploadEvery) == 0 &&
          !uploading_)
        StartUpload();
    }
    // The wait after a refusal is over, so every pending record goes again, oldest first.
    if (nakked_ && now >= resendAt_) {
      nakked_ = false;
      for (Record& r : pending_) r.sent = false;
    }
    SendRecords(out);
    // file_begin goes once per upload per connection. begun is cleared on disconnect and on a
    // refused file position, so it is resent next tick. It carries the size, the Hash of the
    // contents, the size again, the name and the IMEI.
    if (uploading_ && !upload_.begun) {
      upload_.begun = true;
      Append(out, tp::build(tp::file_begin{
                      static_cast<uint32_t>(upload_.bytes.size()),
                      Hash(std::string(upload_.bytes.begin(), upload_.bytes.end())),
                      static_cast<uint32_t>(upload_.bytes.size()), upload_.name, o_.imei}));
    }
  }
  // A NOP keeps the connection alive after keepalive_ with nothing sent, even before the login
  // answer.
  if (now - lastSent_ >= keepalive_) Append(out, tp::build_nop());
  // More than three keep-alive periods without bytes from the server asks for a drop; with the 10
  // s default that is over 30 s.
  if (now - lastReceived_ > 3 * keepalive_) drop = true;
  if (!out.empty()) lastSent_ = now;
  return out;
}

// dropInRelay is compared after counting, so 0 never matches and N drops the connection at the
// N-th request unanswered. The payload is framed and fed to the core on a private clock that gains
// 1 ms per request. Output due within an hour is taken and cut into frames, and each frame without
// its first 3 and last 2 bytes returns as one frame_answer with the request's tag.
void FleetTracker::OnFrameRequest(const tp::frame_request& r, std::vector<uint8_t>& out,
                                  bool& drop) {
  if (++relayRequests_ == o_.faults.dropInRelay) {
    drop = true;
    return;
  }
  std::vector<std::vector<uint8_t>> answers;
  FrameAssembler cut([&answers](const TBuffer& f, int len) {
    answers.emplace_back(f.begin() + 3, f.begin() + len - 2);
  });
  TrackerCore& core = Core();
  coreTime_ += std::chrono::milliseconds(1);
  std::vector<uint8_t> frame = BuildFrame(r.payload);
  core.Receive(frame.data(), frame.size(), coreTime_);
  std::vector<uint8_t> bytes = core.TakeOutput(coreTime_ + std::chrono::hours(1));
  cut.Feed(bytes.data(), bytes.size());
  for (auto& a : answers) Append(out, tp::build(tp::frame_answer{r.tag, a}));
  ++counters_.relayed;
  // When the byte at offset 5 of the payload equals proto::kCmdWrite and a state directory is set,
  // the core's configuration is saved as IMEI.cfg. A save error is ignored.
  if (r.payload.size() > 5 && r.payload[5] == proto::kCmdWrite && !o_.stateDir.empty()) {
    std::string error;
    SaveConfigFile(o_.stateDir + "/" + o_.imei + ".cfg", core.Configuration(), error);
  }
}

// Made on the first relayed request with this tracker's IMEI; a finished image is saved as
// IMEI.image only when its state is Good.
TrackerCore& FleetTracker::Core() {
  if (!core_) {
    SimOptions s;
    s.imei = o_.imei;
    core_ = std::make_unique<TrackerCore>(s);
    core_->SetImageFinished([this](const TrackerCore& c) {
      if (c.Image() == ImageState::Good) SaveState(".image", c.ImageBytes());
    });
  }
  return *core_;
}

// Ids 1 to kExtraParameters answer with result true and four stored values, and other ids get
// result false. A get of an id never set inserts four zeros, since map operator[]
// value-initialises the array. A set rewrites the whole .params file, one "id=a,b,c,d" line per id
// in ascending order.
void FleetTracker::OnParam(uint8_t type, const tp::param_request& r, std::vector<uint8_t>& out) {
  tp::param_answer a;
  a.tag = r.tag;
  a.id = r.id;
  a.result = r.id >= 1 && r.id <= kExtraParameters;
  if (a.result) {
    std::array<uint32_t, 4>& v = params_[r.id];
    if (type == tp::S_SET_PARAM) {
      for (int i = 0; i < 4; ++i) v[i] = r.values[i];
      std::string text;
      for (auto& [id, vals] : params_)
        text += std::to_string(id) + "=" + std::to_string(vals[0]) + "," + std::to_string(vals[1]) +
                "," + std::to_string(vals[2]) + "," + std::to_string(vals[3]) + "\n";
      SaveText(".params", text);
    }
    for (int i = 0; i < 4; ++i) a.values[i] = v[i];
  }
  Append(out, tp::build(a));
}

// Accessory blocks are taken in order: a batch starting at block 0 begins the image again.
void FleetTracker::OnAccessory(const tp::accessory_blocks& b, std::vector<uint8_t>& out) {
  // A batch of 4 blocks at 0 is taken and next becomes 4. A batch at 2 is then refused with 0
  // taken, one at 4 is taken and appended, and a new batch at 0 truncates the file and starts
  // over.
  uint32_t& next = accessoryNext_[b.accessory];
  uint8_t k = static_cast<uint8_t>(b.data.size() / tp::ACCESSORY_BLOCK);
  bool take = b.first == 0 || b.first == next;
  if (take) {
    next = b.first + k;
    if (!o_.stateDir.empty()) {
      std::string path = o_.stateDir + "/" + o_.imei + ".accessory" + std::to_string(b.accessory);
      std::ofstream f(path, b.first == 0 ? std::ios::binary | std::ios::trunc
                                         : std::ios::binary | std::ios::app);
      f.write(reinterpret_cast<const char*>(b.data.data()),
              static_cast<std::streamsize>(b.data.size()));
    }
  }
  Append(out, tp::build(tp::accessory_answer{b.tag, static_cast<uint8_t>(take ? k : 0)}));
}

void FleetTracker::OnCommand(const tp::command& c, std::vector<uint8_t>& out) {
  // A duplicate only gets its result repeated; the command is not carried out, counted or logged
  // again.
  if (doneCommands_.count(c.outbox_id)) {  // offered again before our result arrived
    Append(out, tp::build(tp::command_result{c.outbox_id, 1}));
    return;
  }
  // A fetch starts only when none is running: the firmware number is read little-endian and chunk
  // 0 is requested. The outbox id joins doneCommands_ only when OnChunk ends the fetch.
  if (c.code == kFetchFirmwareCode && c.payload.size() >= 4 && !fetchFirmware_) {
    fetchFirmware_ = c.payload[0] | c.payload[1] << 8 | c.payload[2] << 16 |
                     static_cast<uint32_t>(c.payload[3]) << 24;
    fetchOutbox_ = c.outbox_id;
    fetchIndex_ = 0;
    fetched_.clear();
    Append(out,
           tp::build(tp::T_FIRMWARE_CHUNK, tp::chunk_request{fetchFirmware_, kFirmwareType, 0}));
    return;
  }
  // Any other command, including a fetch command while a fetch runs, is carried out and logged at
  // once.
  doneCommands_.insert(c.outbox_id);
  ++counters_.commands;
  SaveText(".commands", std::to_string(c.outbox_id) + " " + std::to_string(c.code) + "\n");
  // Reply type 6: a 16-bit value, a 32-bit value, then text.
  std::string text = "done " + std::to_string(c.code);
  // Code 7 with outbox id 300 gives 07 00, then 2C 01 00 00, then "done 7".
  std::vector<uint8_t> data = {static_cast<uint8_t>(c.code), static_cast<uint8_t>(c.code >> 8)};
  std::vector<uint8_t> id = U32(c.outbox_id);
  data.insert(data.end(), id.begin(), id.end());
  data.insert(data.end(), text.begin(), text.end());
  Append(out, tp::build(tp::reply{c.outbox_id, 6, data}));
  Append(out, tp::build(tp::command_result{c.outbox_id, 1}));
}

// Only the running fetch's expected chunk index is taken. Chunk 0 is full at 16 bytes and later
// ones at tp::BLOCK_SIZE; a full chunk asks for the next, and a shorter one ends the fetch.
void FleetTracker::OnChunk(const tp::chunk& c, std::vector<uint8_t>& out) {
  if (!fetchFirmware_ || c.of != tp::T_FIRMWARE_CHUNK || c.index != fetchIndex_) return;
  fetched_.insert(fetched_.end(), c.data.begin(), c.data.end());
  size_t full = fetchIndex_ == 0 ? 16 : tp::BLOCK_SIZE;
  if (c.data.size() == full) {
    ++fetchIndex_;
    Append(out, tp::build(tp::T_FIRMWARE_CHUNK,
                          tp::chunk_request{fetchFirmware_, kFirmwareType, fetchIndex_}));
    return;
  }
  // The result is 1 only when more than the first 16 bytes arrived, so a firmware ending within
  // chunk 0 gets result 0.
  SaveState(".firmware", fetched_);
  uint32_t outbox = fetchOutbox_;
  fetchFirmware_ = 0;
  doneCommands_.insert(outbox);
  ++counters_.commands;
  Append(out, tp::build(tp::command_result{outbox, static_cast<uint8_t>(fetched_.size() > 16)}));
}

void FleetTracker::StartUpload() {
  std::string text;
  char name[16];
  // Names run scan0001.txt, scan0002.txt and on, from finished uploads plus one, and wrap to
  // scan0000.txt after scan9999.txt.
  snprintf(name, sizeof name, "scan%04u.txt", (counters_.uploads + 1) % 10000);
  // The line repeats until there are at least kUploadSize bytes, then the text is cut to exactly
  // kUploadSize.
  while (text.size() < static_cast<size_t>(kUploadSize))
    text += "Ravok scanner file " + std::string(name) + " of " + o_.imei + "\n";
  text.resize(kUploadSize);
  // Clears fileId, position and begun left from an earlier upload.
  upload_ = {};
  upload_.bytes.assign(text.begin(), text.end());
  upload_.name = name;
  uploading_ = true;
}

void FleetTracker::OnFilePosition(const tp::file_position& p, std::vector<uint8_t>& out) {
  if (!uploading_) return;
  // A refusal, or a position inside the file that is not on a block boundary, restarts the upload
  // from file_begin.
  if (!p.result || (p.position % tp::BLOCK_SIZE != 0 && p.position < upload_.bytes.size())) {
    upload_.begun = false;  // begin again at the next tick
    return;
  }
  upload_.fileId = p.file_id;
  upload_.position = p.position;
  // A position at or past the end means the server holds the whole file.
  if (p.position >= upload_.bytes.size()) {
    uploading_ = false;
    ++counters_.uploads;
    return;
  }
  // Each accepted position answer drives exactly one more block.
  SendUploadBlock(out);
}

// The block index comes from the position, and count rounds up: if tp::BLOCK_SIZE were 256, the
// 1000 bytes would form 4 blocks with 232 in the last.
void FleetTracker::SendUploadBlock(std::vector<uint8_t>& out) {
  size_t size = upload_.bytes.size();
  uint16_t count = static_cast<uint16_t>((size + tp::BLOCK_SIZE - 1) / tp::BLOCK_SIZE);
  uint16_t index = static_cast<uint16_t>(upload_.position / tp::BLOCK_SIZE);
  size_t from = size_t{index} * tp::BLOCK_SIZE;
  size_t n = std::min<size_t>(tp::BLOCK_SIZE, size - from);
  tp::block b{upload_.fileId, index, count,
              std::vector<uint8_t>(upload_.bytes.begin() + from, upload_.bytes.begin() + from + n)};
  Append(out, tp::build(tp::T_FILE_BLOCK, b));
}

void FleetTracker::Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& wire) {
  out.insert(out.end(), wire.begin(), wire.end());
}

// Replaces IMEI plus suffix in the state directory, and does nothing without one. A file that
// cannot be opened is passed over without error.
void FleetTracker::SaveState(const std::string& suffix, const std::vector<uint8_t>& bytes) const {
  if (o_.stateDir.empty()) return;
  std::ofstream f(o_.stateDir + "/" + o_.imei + suffix, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void FleetTracker::SaveText(const std::string& suffix, const std::string& text) const {
  if (o_.stateDir.empty()) return;
  // Only .commands is appended to, one line per command; every other suffix is rewritten whole.
  bool append = suffix == ".commands";
  std::ofstream f(o_.stateDir + "/" + o_.imei + suffix, append ? std::ios::app : std::ios::trunc);
  f << text;
}

}  // namespace ravok::sim
