/*
 * Implements HidTracker, which answers HID output reports as the tracker would. Receive numbers
 * each report and decodes its header into a Request, and Dispatch routes that by channel to the
 * configuration, table, firmware image, value or task-dump handlers, which return an Answer. Queue
 * applies the per-request faults and appends the answer to a time-stamped queue, which TakeReports
 * drains up to a given time after ChatterDue has added any debug messages due. Configuration
 * writes, image uploads and the chatter schedule keep state between calls, so their requests must
 * arrive in the order each handler expects.
 */
#include "tools/trackersim/HidTracker.h"

#include <algorithm>

#include "tools/trackersim/Catalogues.h"

namespace ravok::sim {
namespace {

// Output report fields (report id at 0).
constexpr size_t kRequestBytes = 7;  // report id and the request header
// Channel numbers, found at byte 5 of an output report and at byte 4 of an answer.
constexpr uint8_t kChConfig = 0, kChLive = 1, kChDebug = 2, kChStatus = 3, kChDump = 4;
// Success and refusal use opposite values on channel 0 and on the table channels, so a handler
// must use the pair of its own channel.
constexpr uint8_t kConfigOk = 0, kConfigRefused = 1;  // channel 0
constexpr uint8_t kTableOk = 1, kTableRefused = 0;    // channels 1, 3 and 4
constexpr uint8_t kUnknownCommand = 0xFF;
// An image request with this index is the end report rather than a block.
constexpr uint16_t kImageEnd = 65535;
// Values travel in 8-byte chunks; an image block of 256 bytes is 32 chunks, so one uint32 mask per
// block covers it.
constexpr int kChunk = 8, kBlock = 256, kChunksPerBlock = kBlock / kChunk;
constexpr int kTaskRecordLength = 24;
constexpr uint32_t kAllChunks = 0xFFFFFFFFu;  // one bit for each of a block's 32 chunks
static_assert(kChunksPerBlock == 32);

// Little-endian: the bytes 0x34 0x12 give 0x1234. U32 casts the top byte before shifting, so a
// byte of 0x80 or more is not shifted into the sign bit of int.
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The offset of the last chunk of a value of n bytes.
int LastChunkOffset(int n) {
  return kChunk * ((n - 1) / kChunk);
}

// The debug messages of --chatter, in turn: stream, format, bytes.
struct ChatterMessage {
  uint16_t stream;
  uint8_t format;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> Text(const char* s) {
  return {s, s + std::char_traits<char>::length(s)};
}
// Built once on first use; ChatterDue cycles through the messages in this order.
const std::vector<ChatterMessage>& Chatter() {
  static const std::vector<ChatterMessage> messages = {
      {1, 0, Text("CAN1 rx overrun, 3 frames lost")},
      {2, 0, Text("GPS fix 3D, 9 satellites, HDOP 0.9")},
      {7, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04}},
      {3, 0, Text("GSM registered, signal 24")},
  };
  return messages;
}

std::vector<HidTask> DefaultTasks() {
  return {{"IDLE", 1, 0, 0, 108}, {"Tmr Svc", 2, 5, 5, 212}, {"GSM", 2, 3, 3, 344},
          {"GPS", 0, 3, 3, 290},  {"CAN", 2, 4, 4, 180},     {"Logger", 3, 1, 1, -1}};
}

// The 24-byte record holds the name in bytes 0–7, cut at 8 and zero-padded, and the state at byte
// 8, with bytes 9–11 zero. Priority, base priority and stack high-water mark follow as
// little-endian 32-bit values at 12, 16 and 20; a mark of -1 goes out as FF FF FF FF.
std::array<uint8_t, kTaskRecordLength> TaskRecord(const HidTask& t) {
  std::array<uint8_t, kTaskRecordLength> r{};
  std::copy_n(t.name.begin(), std::min<size_t>(t.name.size(), 8), r.begin());
  r[8] = t.state;
  Put32(&r[12], t.priority);
  Put32(&r[16], t.basePriority);
  Put32(&r[20], static_cast<uint32_t>(t.stackHighWaterMark));
  return r;
}

// The chunk at offset of a value of len bytes (zeros past its end).
std::array<uint8_t, 8> ChunkOf(const uint8_t* value, int len, int offset) {
  std::array<uint8_t, 8> c{};
  for (int i = 0; i < kChunk && offset + i < len; ++i) c[i] = value[offset + i];
  return c;
}

// Matches on both parameter id and length, so the same id with another size is a different
// parameter; the first match wins.
const TData* FindValue(const TDataList& list, uint16_t pid, uint8_t size) {
  for (const TData& r : list)
    if (r.Hdr.Pid == pid && r.Hdr.Len == size) return &r;
  return nullptr;
}

}  // namespace

HidTracker::HidTracker(HidSimOptions opts) : opts_(std::move(opts)) {
  config_ = opts_.config ? *opts_.config : DefaultConfiguration();
  live_ = DefaultLiveData();
  status_ = DefaultStatus(opts_.imei);
  tasks_ = DefaultTasks();
}

void HidTracker::Receive(const uint8_t* report, size_t len, Duration now) {
  // Every report is counted, even one too short to answer, so the fault numbers N line up with the
  // manager's reports.
  const int n = ++requests_;
  if (len < kRequestBytes) return;  // nothing to answer
  // The data part is copied into a zeroed buffer, so a short report reads as zeros past its end;
  // r.data points into this buffer and is valid only during this call.
  std::array<uint8_t, 58> data{};
  std::copy_n(report + kRequestBytes, std::min(len - kRequestBytes, data.size()), data.begin());
  // After the report id, the output report holds the index in bytes 1–2, then size, offset,
  // channel and command.
  const Request r{U16(report + 1), report[3], report[4], report[5], report[6], data.data()};
  if (auto a = Dispatch(r, now)) Queue(r, *a, n, now);
}

std::optional<HidTracker::Answer> HidTracker::Dispatch(const Request& r, Duration now) {
  switch (r.channel) {
    case kChConfig:
      return ConfigRequest(r);
    case kChLive:
      return TableRequest(r, live_);
    case kChStatus:
      // Command 2 carries image data; command 3 records the first four data bytes as a value for
      // the index.
      if (r.command == 2) return r.index == kImageEnd ? ImageEnd(r) : ImageChunk(r);
      if (r.command == 3) {
        values_.push_back({r.index, U32(r.data)});
        return Answer{kTableOk};
      }
      return TableRequest(r, status_);
    case kChDump:
      return DumpRequest(r);
    case kChDebug:
      if (r.command == 0) {
        // Any nonzero first byte switches the stream on. Switching it either way restarts the
        // chatter schedule, and a new one is set only when switching on with --chatter, one period
        // from now.
        debugOn_ = r.data[0] != 0;
        nextChatter_.reset();
        if (debugOn_ && opts_.chatter) nextChatter_ = now + kHidChatterPeriod;
      }
      return std::nullopt;  // the switch is not answered
    default:
      return Answer{kUnknownCommand};
  }
}

HidTracker::Answer HidTracker::ConfigRequest(const Request& r) {
  switch (r.command) {
    case 3: {  // header by position
      // Positions are 1-based: index 1 is the first parameter, and 0 or a position past the end is
      // refused.
      if (r.index < 1 || r.index > config_.size()) return {kConfigRefused};
      Answer a{kConfigOk};
      Put16(&a.data[0], config_[r.index - 1].Hdr.Pid);
      Put16(&a.data[2], config_[r.index - 1].Hdr.Len);
      return a;
    }
    case 1: {  // read chunk
      const TData* v = FindValue(config_, r.index, r.size);
      if (!v || r.offset > LastChunkOffset(r.size)) return {kConfigRefused};
      return {kConfigOk, ChunkOf(v->Data.data(), v->Hdr.Len, r.offset)};
    }
    case 0: {  // write chunk: from offset 0, in order
      // A chunk at offset 0 always starts over and drops any unfinished write.
      if (r.offset == 0) {
        writing_ = TData{};
        writing_->Hdr = {r.index, r.size};
        writeNext_ = 0;
      }
      // Refused when no write is in progress, the id or size changed mid-write, or a chunk was
      // skipped or repeated. The partial record is kept, so the expected chunk can still follow.
      if (!writing_ || writing_->Hdr != THeader{r.index, r.size} || r.offset != writeNext_)
        return {kConfigRefused};
      for (int i = 0; i < kChunk && r.offset + i < r.size; ++i)
        writing_->Data[r.offset + i] = r.data[i];
      writeNext_ += kChunk;
      // For size 20 the chunks come at 0, 8 and 16, and the one at 16 completes the record. The
      // record then replaces a parameter with the same id and size, or is appended.
      if (r.offset == LastChunkOffset(r.size)) {
        const TData rec = *writing_;
        writing_.reset();
        auto it = std::find_if(config_.begin(), config_.end(),
                               [&](const TData& c) { return c.Hdr == rec.Hdr; });
        if (it != config_.end())
          *it = rec;
        else
          config_.push_back(rec);
      }
      return {kConfigOk};
    }
    case 2:  // delete chunk: the parameter goes with the last one
      // Earlier chunks of a delete are acknowledged without change; deleting an unknown parameter
      // still answers success.
      if (r.offset == LastChunkOffset(r.size))
        std::erase_if(config_, [&](const TData& c) { return c.Hdr == THeader{r.index, r.size}; });
      return {kConfigOk};
    default:
      return {kUnknownCommand};
  }
}

HidTracker::Answer HidTracker::TableRequest(const Request& r, const TDataList& list) {
  if (r.command == 1) {  // header by position
    if (r.index < 1 || r.index > list.size()) return {kTableRefused};
    Answer a{kTableOk};
    Put16(&a.data[0], list[r.index - 1].Hdr.Pid);
    Put16(&a.data[2], list[r.index - 1].Hdr.Len);
    return a;
  }
  if (r.command == 0) {
    const TData* v = FindValue(list, r.index, r.size);
    if (!v || r.offset > LastChunkOffset(r.size)) return {kTableRefused};
    return {kTableOk, ChunkOf(v->Data.data(), v->Hdr.Len, r.offset)};
  }
  return {kUnknownCommand};
}

HidTracker::Answer HidTracker::ImageChunk(const Request& r) {
  // Blocks are numbered from 1 up to kHidMaxImageBlocks. Size must be 0 and the offset on a chunk
  // boundary; with a one-byte offset, that keeps each chunk inside its 256-byte block.
  if (r.index < 1 || r.index > kHidMaxImageBlocks || r.size != 0 || r.offset % kChunk != 0)
    return {kTableRefused};
  // The upload restarts only on block 1 at offset 0; after an end report, any other chunk is
  // refused until that one comes.
  if (r.index == 1 && r.offset == 0) {  // the first chunk starts a new upload
    image_.clear();
    chunksOfBlock_.clear();
    imageState_ = HidImageState::Receiving;
  }
  if (imageState_ != HidImageState::Receiving) return {kTableRefused};
  const size_t block = r.index - 1u;
  // Blocks may arrive in any order: the buffer grows to the highest block seen, and gaps read
  // 0xFF. Block 3 at offset 16 grows it to 768 bytes, fills bytes 528–535 and sets bit 2 of that
  // block's mask.
  if (chunksOfBlock_.size() <= block) {
    chunksOfBlock_.resize(block + 1, 0);
    image_.resize((block + 1) * kBlock, 0xFF);
  }
  std::copy_n(r.data, kChunk, image_.begin() + static_cast<long>(block * kBlock + r.offset));
  chunksOfBlock_[block] |= 1u << (r.offset / kChunk);
  return {kTableOk};
}

HidTracker::Answer HidTracker::ImageEnd(const Request& r) {
  // The end report carries six bytes: the block count, then two check sums, each little-endian and
  // 16 bits.
  if (r.size != 6 || imageState_ == HidImageState::None) return {kTableRefused};
  const size_t blocks = U16(r.data);
  // The upload is complete only when exactly the announced number of blocks exists and every chunk
  // of each block was received.
  const bool complete = blocks > 0 && chunksOfBlock_.size() == blocks &&
                        std::all_of(chunksOfBlock_.begin(), chunksOfBlock_.end(),
                                    [](uint32_t m) { return m == kAllChunks; });
  // Two running sums mod 65536 over every buffered byte: s1 adds the byte and s2 adds s1, so byte
  // order matters. For the bytes 1, 2: s1 = 3 and s2 = 1 + 3 = 4.
  uint16_t s1 = 0, s2 = 0;
  for (uint8_t b : image_) {
    s1 = static_cast<uint16_t>(s1 + b);
    s2 = static_cast<uint16_t>(s2 + s1);
  }
  const bool ok = complete && s1 == U16(r.data + 2) && s2 == U16(r.data + 4);
  // An end report that arrives after Good or Bad is judged again over the same buffer.
  imageState_ = ok ? HidImageState::Good : HidImageState::Bad;
  return {ok ? kTableOk : kTableRefused};
}

HidTracker::Answer HidTracker::DumpRequest(const Request& r) {
  if (r.command == 1) {
    // Only index 1 exists; its answer gives the number of tasks and the record length.
    if (r.index != 1) return {kTableRefused};
    Answer a{kTableOk};
    Put16(&a.data[0], static_cast<uint16_t>(tasks_.size()));
    Put16(&a.data[2], kTaskRecordLength);
    return a;
  }
  if (r.command == 0) {
    if (r.index < 1 || r.index > tasks_.size() || r.size != kTaskRecordLength ||
        r.offset > LastChunkOffset(kTaskRecordLength))
      return {kTableRefused};
    const auto rec = TaskRecord(tasks_[r.index - 1]);
    return {kTableOk, ChunkOf(rec.data(), kTaskRecordLength, r.offset)};
  }
  return {kUnknownCommand};
}

void HidTracker::Queue(const Request& r, Answer a, int n, Duration now) {
  // Silent requests are neither queued nor counted as answers; a status fault overrides the
  // handler's status.
  if (opts_.silentAt.count(n)) return;
  if (auto it = opts_.statusAt.find(n); it != opts_.statusAt.end()) a.status = it->second;
  uint16_t index = r.index;
  uint8_t size = r.size, offset = r.offset;
  // The chosen field goes up by one, or the offset by one chunk; size and offset wrap as uint8, so
  // an offset of 248 becomes 0.
  if (auto it = opts_.wrongAt.find(n); it != opts_.wrongAt.end()) {
    if (it->second == HidField::Index) ++index;
    if (it->second == HidField::Size) ++size;
    if (it->second == HidField::Offset) offset = static_cast<uint8_t>(offset + kChunk);
  }
  // The input report has no report id: index at 0–1, size at 2, offset at 3, channel at 4, status
  // at 5, and eight data bytes from 6, with the rest left zero.
  HidReport rep{};
  Put16(&rep[0], index);
  rep[2] = size;
  rep[3] = offset;
  rep[4] = r.channel;
  rep[5] = a.status;
  std::copy(a.data.begin(), a.data.end(), rep.begin() + 6);
  ++answers_;
  // Stamped with the request's own time, so the answer is due at once.
  out_.emplace_back(now, rep);
}

void HidTracker::SendDebugMessage(uint16_t stream, uint8_t format,
                                  const std::vector<uint8_t>& message, Duration now) {
  // An empty message still sends one zero chunk with size 1, and a message longer than 256 bytes
  // is cut at 256. A 30-byte message gives chunks at 0, 8, 16 and 24.
  const int total = std::clamp<int>(static_cast<int>(message.size()), 1, 256);
  std::vector<HidReport> chunks;
  for (int o = 0; o <= LastChunkOffset(total); o += kChunk) {
    HidReport rep{};
    Put16(&rep[0], stream);
    rep[2] = static_cast<uint8_t>(total & 0xFF);  // 256 travels as 0
    rep[3] = static_cast<uint8_t>(o);
    rep[4] = kChDebug;
    rep[5] = format;
    const auto c = ChunkOf(message.data(), static_cast<int>(message.size()), o);
    std::copy(c.begin(), c.end(), rep.begin() + 6);
    chunks.push_back(rep);
  }
  // The swap happens before the loss, so K counts positions in sending order.
  if (opts_.swapChunks && chunks.size() > 1) std::swap(chunks[0], chunks[1]);
  for (size_t k = 0; k < chunks.size(); ++k)
    if (!opts_.loseChunk || static_cast<size_t>(*opts_.loseChunk) != k)
      out_.emplace_back(now, chunks[k]);
}

void HidTracker::ChatterDue(Duration now) {
  // Catches up: when several periods have passed, one message per missed period is queued, each
  // stamped with its scheduled time, so all are due at once.
  while (nextChatter_ && *nextChatter_ <= now) {
    const ChatterMessage& m = Chatter()[chatterIndex_++ % Chatter().size()];
    SendDebugMessage(m.stream, m.format, m.bytes, *nextChatter_);
    *nextChatter_ += kHidChatterPeriod;
  }
}

std::vector<HidReport> HidTracker::TakeReports(Duration now) {
  // Chatter comes first, so messages due by now are returned in this same call.
  ChatterDue(now);
  std::vector<HidReport> due;
  // Stops at the first entry not yet due, so entries behind it wait even if their own time has
  // passed.
  while (!out_.empty() && out_.front().first <= now) {
    due.push_back(out_.front().second);
    out_.pop_front();
  }
  return due;
}

std::optional<Duration> HidTracker::NextReportTime() const {
  std::optional<Duration> t;
  if (!out_.empty()) t = out_.front().first;
  // Takes the earlier of the queue head and the next chatter time, so a sleeping caller wakes for
  // either.
  if (nextChatter_ && (!t || *nextChatter_ < *t)) t = nextChatter_;
  return t;
}

}  // namespace ravok::sim
