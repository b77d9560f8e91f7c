/*
 * Carries requests and answers between the tracker and the rest of the program over a HidBackend.
 * HidSend builds an output report and sets HidWait to the request's channel. HidReportReceived,
 * installed as the backend's report handler by HidAttach, copies the first input report on that
 * channel into HidData and resets HidWait. HidWaitAnswer runs the main loop until that happens,
 * then unpacks HidData. Exchange pairs the two, and the transfer methods walk each value 8 bytes
 * at a time, checking that every answer repeats the index, size and offset asked for.
 * Debug-channel reports are gathered per stream in DebugBuff and DebugLength and logged as lines.
 */
#include "locallink/HidLink.h"

#include <algorithm>
#include <vector>

#include "core/Wait.h"

namespace ravok {
namespace {

// Input report fields.
constexpr int kAtIndex = 0, kAtSize = 2, kAtOffset = 3, kAtChannel = 4, kAtStatus = 5, kAtData = 6;
// Output report fields (after the report id at 0).
constexpr int kOutIndex = 1, kOutSize = 3, kOutOffset = 4, kOutChannel = 5, kOutCommand = 6,
              kOutData = 7;

// The low 10 bits of a debug report's index pick its stream; 0x3FF + 1 equals kDebugStreams, so
// every masked value indexes DebugBuff.
constexpr uint16_t kStreamMask = 0x3FF;
constexpr uint16_t kStreamIsr = 1, kStreamTmr = 2;
constexpr uint8_t kHeaderSize = 4;  // a header answer: Pid (or count) and Len, 16 bits each

// Reports are no channel at all while nothing is awaited.
constexpr int kNothingAwaited = -1;

// Little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Little-endian; p[3] is widened to unsigned before the shift so that a top byte of 0x80 or more
// does not overflow a signed int.
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Two uppercase digits, zero-padded: 0x0a gives "0A".
QString Hex2(uint8_t b) {
  return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}
QString HexBytes(const uint8_t* p, int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += Hex2(p[i]);
  return s;
}
QString Latin1(const uint8_t* p, int n) {
  return QString::fromLatin1(reinterpret_cast<const char*>(p), n);
}

// Each text ends in ", " so HidDumpLine can append the next field directly.
QString TaskState(uint8_t state) {
  switch (state) {
    case 0:
      return QStringLiteral("Running, ");
    case 1:
      return QStringLiteral("Ready, ");
    case 2:
      return QStringLiteral("Blocked, ");
    case 3:
      return QStringLiteral("Suspended, ");
    case 4:
      return QStringLiteral("Deleted, ");
    default:
      return QStringLiteral("Unknown, ");
  }
}

// Streams 1 and 2 are named; any other stream shows its number, so stream 5 gives "5: ".
QString StreamPrefix(uint16_t stream) {
  if (stream == kStreamIsr) return QStringLiteral("ISR: ");
  if (stream == kStreamTmr) return QStringLiteral("TMR: ");
  return QString::number(stream) + QStringLiteral(": ");
}

}  // namespace

// A record of kTaskRecordLength bytes is decoded as a task: a zero-ended name in bytes 0 to 7, the
// state in byte 8, and little-endian words at 12, 16 and 20. Any other record is named by its
// number and length as three hex digits each, so number 10 with length 5 gives "00A005 = "
// followed by the bytes in hex.
QString HidDumpLine(int number, std::span<const uint8_t> r) {
  const int len = static_cast<int>(r.size());
  if (len == hid::kTaskRecordLength) {
    const auto* p = r.data();
    // With no zero among the first 8 bytes, the name is all 8 of them.
    const QString name = Latin1(p, static_cast<int>(std::find(p, p + 8, 0) - p));
    const QString value = QStringLiteral("CurrentState:") + TaskState(p[8]) +
                          QStringLiteral("CurrentPriority:") + QString::number(U32(p + 12)) +
                          QStringLiteral(", BasePriority:") + QString::number(U32(p + 16)) +
                          QStringLiteral(", StackHighWaterMark:") +
                          QString::number(static_cast<int32_t>(U32(p + 20)));
    return name + QStringLiteral(" = ") + value;
  }
  const QString name = QStringLiteral("%1%2")
                           .arg(number, 3, 16, QLatin1Char('0'))
                           .arg(len, 3, 16, QLatin1Char('0'))
                           .toUpper();
  return name + QStringLiteral(" = ") + HexBytes(r.data(), len);
}

HidLink::HidLink(Shell& shell, HidBackend& backend, const Clock& clock)
    : shell_(shell), backend_(backend), clock_(clock), progress_(shell) {}

// Clears the handler, which captures this, so the backend cannot call into a destroyed link.
HidLink::~HidLink() {
  backend_.SetReportHandler({});
}

// The handler is cleared before Close so that nothing reaches the link between closing and
// reopening.
bool HidLink::HidAttach() {
  if (backend_.IsOpen()) {
    backend_.SetReportHandler({});
    backend_.Close();
  }
  if (!backend_.Open(kHidVendorId, kHidProductId)) return false;
  backend_.SetReportHandler([this](const uint8_t* d, size_t n) { HidReportReceived(d, n); });
  return true;
}

// ---- reports ------------------------------------------------------------------------------

int HidLink::HidSend(uint16_t index, uint8_t size, uint8_t offset, uint8_t channel, uint8_t command,
                     const uint8_t* data, int length) {
  // Set before writing and kept even when the write fails; the report handler compares each
  // answer's channel against it.
  HidWait = channel;
  // The device may declare a longer report; what lies beyond ours is 0.
  std::vector<uint8_t> report(std::max(kHidOutputReportSize, backend_.OutputReportLength()), 0);
  // The index goes little-endian into bytes 1 and 2; byte 0, the report id, stays 0.
  report[kOutIndex] = static_cast<uint8_t>(index & 0xFF);
  report[kOutIndex + 1] = static_cast<uint8_t>(index >> 8);
  report[kOutSize] = size;
  report[kOutOffset] = offset;
  report[kOutChannel] = channel;
  report[kOutCommand] = command;
  // 58 bytes from offset 7 end at byte 65, so the data fits even the smallest report allocated
  // above.
  if (data && length > 0)
    std::copy_n(data, std::min(length, hid::kMaxRequestData), report.begin() + kOutData);
  // Returns the backend's result, 0 on success, which Exchange relies on.
  return backend_.Write(report.data(), backend_.OutputReportLength());
}

// WaitFor's own result is not used; HidWait is checked again instead. On a timeout HidWait keeps
// the channel, so a late answer is still taken by the next wait.
bool HidLink::HidWaitAnswer(HidAnswer& a) {
  WaitFor(shell_, clock_, kLocalTimeout, [this] { return HidWait == kNothingAwaited; });
  if (HidWait != kNothingAwaited) return false;
  const uint8_t* d = HidData.data();
  a.index = U16(d + kAtIndex);
  a.size = d[kAtSize];
  a.offset = d[kAtOffset];
  a.channel = d[kAtChannel];
  a.status = d[kAtStatus];
  // The 8 data bytes at offsets 6 to 13 fill the rest of the 14-byte input report.
  std::copy_n(d + kAtData, hid::kChunk, a.data.begin());
  return true;
}

void HidLink::HidReportReceived(const uint8_t* data, size_t len) {
  // Reports of any other length are ignored, both as answers and as debug chunks.
  if (len != kHidInputReportSize) return;
  // Once matched, HidWait is -1, which no channel byte (0 to 255) can equal, so later reports are
  // not copied until the next HidSend.
  if (data[kAtChannel] == HidWait) {
    std::copy_n(data, kHidInputReportSize, HidData.begin());
    HidWait = kNothingAwaited;
  }
  // A debug report can also answer the awaited channel, as after EnableDebug, and is still
  // collected.
  if (data[kAtChannel] == hid::kChannelDebug) DebugChunk(data);
}

// The size byte gives the message length, where 0 means 256. The offset is the chunk's place in
// the message, and the status byte selects text or hex.
void HidLink::DebugChunk(const uint8_t* d) {
  const uint16_t q = U16(d + kAtIndex) & kStreamMask;
  const int total = d[kAtSize] == 0 ? hid::kDebugMessageSize : d[kAtSize];
  const int o = d[kAtOffset];
  const uint8_t format = d[kAtStatus];
  const uint8_t* chunk = d + kAtData;
  auto& collected = DebugLength[q];
  const uint8_t* buff = DebugBuff[q].data();

  // A chunk at offset 0 starts a new message: what is left of one whose last chunk was lost
  // would otherwise block this one and be printed as its beginning.
  if (o == 0) collected = 0;
  // (total - 1) & 0xF8 is the offset of a message's last chunk: total 20 gives 19 & 0xF8 = 16, so
  // the chunk at 16 ends it and carries 4 bytes.
  if (((total - 1) & 0xF8) == o) {
    const int k = total - o;  // 1 to 8
    const int c = collected;  // at most 256: every store ends inside the buffer
    // With total 20 and only the chunk at 0 collected, 8 + 4 is not 20, so the gap is marked with
    // " ... ".
    const bool lost = c + k != total;
    QString line = StreamPrefix(q);
    if (format == hid::kDebugText) {
      line += Latin1(buff, c);
      if (lost) line += QStringLiteral(" ... ");
      line += Latin1(chunk, k);
    } else if (format == hid::kDebugHex) {
      for (int i = 0; i < c; ++i) {
        line += Hex2(buff[i]);
        // Collected lengths are multiples of 8, so this also leaves a space after the collected
        // part, which is why the marker below has no leading space.
        if ((i + 1) % 8 == 0) line += QLatin1Char(' ');
      }
      if (lost) line += QStringLiteral("... ");
      line += HexBytes(chunk, k);
    }
    // Any other format still logs the prefix alone, and the stream always starts over.
    collected = 0;
    shell_.AddLogLine(timeOfDay().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') +
                      line);
    return;
  }
  // collected grows from 0 in steps of 8 and must equal an offset byte, so a stored chunk starts
  // at 248 at most.
  if (collected != o) return;  // out of order: dropped
  std::copy_n(chunk, hid::kChunk, DebugBuff[q].begin() + o);
  collected = static_cast<uint16_t>(o + hid::kChunk);
}

void HidLink::EnableDebug(bool checked) {
  // Sends with the debug channel awaited and does not wait; the first debug report resets HidWait.
  if (checked) DebugLength.fill(0);
  const uint8_t on = checked ? 1 : 0;
  HidSend(hid::kDebugSwitchIndex, 1, 0, hid::kChannelDebug, hid::kCmdDebugSwitch, &on, 1);
}

// ---- transfers ----------------------------------------------------------------------------

bool HidLink::Exchange(uint16_t index, uint8_t size, uint8_t offset, uint8_t channel,
                       uint8_t command, const uint8_t* data, int length, HidAnswer& answer) {
  // A failed write returns at once, without waiting.
  if (HidSend(index, size, offset, channel, command, data, length) != 0) return false;
  return HidWaitAnswer(answer);
}

bool HidLink::ReadValue(uint8_t channel, uint8_t command, uint16_t index, int length, uint8_t ok,
                        uint8_t* out) {
  const auto size = static_cast<uint8_t>(length);
  // Length 20 takes three chunks, at offsets 0, 8 and 16, copying 8, 8 and 4 bytes. Length 0 still
  // asks for one chunk and copies nothing.
  for (int j = 0; j < HidChunkCount(length); ++j) {
    const auto offset = static_cast<uint8_t>(hid::kChunk * j);
    HidAnswer a;
    if (!Exchange(index, size, offset, channel, command, nullptr, 0, a)) return false;
    if (!Repeats(a, index, size, offset) || a.status != ok) return false;
    std::copy_n(a.data.begin(), HidChunkBytes(length, j), out + offset);
  }
  return true;
}

bool HidLink::ReadTable(uint8_t channel, uint8_t headerCommand, uint8_t chunkCommand, int positions,
                        uint8_t ok, TDataList& list) {
  list.clear();
  // Positions are asked for from 1. Each header answer holds a value's Pid and Len, and that value
  // is then read with Pid as its index.
  for (int i = 1; i <= positions; ++i) {
    const auto index = static_cast<uint16_t>(i);
    HidAnswer h;
    if (!Exchange(index, kHeaderSize, 0, channel, headerCommand, nullptr, 0, h)) return false;
    if (!Repeats(h, index, kHeaderSize, 0)) return false;
    // Stops the walk with success and keeps the records read so far.
    if (h.status != ok) return true;  // the end of the table
    TData r;
    r.Hdr = {U16(h.data.data()), U16(h.data.data() + 2)};
    if (r.Hdr.Len > hid::kMaxValueLength) return false;
    if (!ReadValue(channel, chunkCommand, r.Hdr.Pid, r.Hdr.Len, ok, r.Data.data())) return false;
    list.push_back(r);
  }
  return true;
}

bool HidLink::HidReadConfiguration(TDataList& list) {
  return ReadTable(hid::kChannelConfig, hid::kCmdConfigHeader, hid::kCmdConfigRead,
                   hid::kConfigPositions, hid::kConfigDone, list);
}

bool HidLink::HidReadLiveData(TDataList& list) {
  // Live data and status share their commands and status and differ only by channel.
  return ReadTable(hid::kChannelLive, hid::kCmdTableHeader, hid::kCmdTableRead,
                   hid::kTablePositions, hid::kTableDone, list);
}

bool HidLink::HidReadStatus(TDataList& list) {
  return ReadTable(hid::kChannelStatus, hid::kCmdTableHeader, hid::kCmdTableRead,
                   hid::kTablePositions, hid::kTableDone, list);
}

bool HidLink::DeleteParameter(const THeader& h) {
  const auto size = static_cast<uint8_t>(h.Len);
  const int chunks = HidChunkCount(h.Len);
  bool refused = false;  // a chunk before the last was not accepted
  // Each chunk of the parameter is asked for with no data.
  for (int j = 0; j < chunks; ++j) {
    const auto offset = static_cast<uint8_t>(hid::kChunk * j);
    HidAnswer a;
    if (!Exchange(h.Pid, size, offset, hid::kChannelConfig, hid::kCmdConfigDelete, nullptr, 0, a))
      return false;
    if (!Repeats(a, h.Pid, size, offset) || a.channel != hid::kChannelConfig) return false;
    // A refusal before the last chunk is only noted, so every chunk is still sent before the
    // deletion fails. The last chunk must be accepted, with no earlier refusal.
    if (j + 1 < chunks) {
      refused |= a.status != hid::kConfigDone;
    } else if (a.status != hid::kConfigDone || refused) {
      return false;
    }
  }
  return true;
}

bool HidLink::WriteRecord(const TData& r) {
  const auto size = static_cast<uint8_t>(r.Hdr.Len);
  // Each chunk carries its own slice: Len 10 sends 8 bytes at offset 0, then 2 at offset 8. The
  // first refusal stops the write.
  for (int j = 0; j < HidChunkCount(r.Hdr.Len); ++j) {
    const auto offset = static_cast<uint8_t>(hid::kChunk * j);
    HidAnswer a;
    if (!Exchange(r.Hdr.Pid, size, offset, hid::kChannelConfig, hid::kCmdConfigWrite,
                  r.Data.data() + offset, HidChunkBytes(r.Hdr.Len, j), a))
      return false;
    if (!Repeats(a, r.Hdr.Pid, size, offset) || a.channel != hid::kChannelConfig ||
        a.status != hid::kConfigDone)
      return false;
  }
  return true;
}

bool HidLink::HidWriteConfiguration(const THeaderList& deletions, const TDataList& records) {
  auto tooLong = [](const THeader& h) { return h.Len > hid::kMaxValueLength; };
  // Lengths are all checked before anything is sent.
  if (std::any_of(deletions.begin(), deletions.end(), tooLong) ||
      std::any_of(records.begin(), records.end(), [&](const TData& r) { return tooLong(r.Hdr); }))
    return false;
  // Deletions go first, then writes. The first failure stops the rest, and changes already sent
  // stay on the device.
  for (const THeader& h : deletions)
    if (!DeleteParameter(h)) return false;
  for (const TData& r : records)
    if (!WriteRecord(r)) return false;
  return true;
}

bool HidLink::SendImageBlocks(int blocks, std::span<const uint8_t> image, uint16_t& s1,
                              uint16_t& s2) {
  // Blocks are numbered from 1, each sent as kBlockSize / kChunk chunks with a size byte of 0.
  for (int i = 1; i <= blocks; ++i) {
    progress_.ShowBlockProgress(i);
    const auto index = static_cast<uint16_t>(i);
    for (int j = 0; j < hid::kBlockSize / hid::kChunk; ++j) {
      // Bytes of the last block beyond the image are those of an erased flash.
      std::array<uint8_t, hid::kChunk> bytes;
      const size_t at = static_cast<size_t>(i - 1) * hid::kBlockSize + hid::kChunk * j;
      for (int k = 0; k < hid::kChunk; ++k) {
        bytes[k] = at + k < image.size() ? image[at + k] : 0xFF;
        // Both sums wrap at 16 bits and cover every byte sent, padding included: bytes 1 then 2
        // give s1 = 1, s2 = 1, then s1 = 3, s2 = 4.
        s1 = static_cast<uint16_t>(s1 + bytes[k]);
        s2 = static_cast<uint16_t>(s2 + s1);
      }
      const auto offset = static_cast<uint8_t>(hid::kChunk * j);
      HidAnswer a;
      if (!Exchange(index, 0, offset, hid::kChannelStatus, hid::kCmdFirmware, bytes.data(),
                    hid::kChunk, a))
        return false;
      if (!Repeats(a, index, 0, offset) || a.channel != hid::kChannelStatus ||
          a.status != hid::kTableDone)
        return false;
    }
  }
  return true;
}

bool HidLink::HidUploadImage(int size, std::span<const uint8_t> image) {
  if (size <= hid::kMinImageSize) return false;
  // Rounds up: size 8193 gives 8192 / 256 + 1 = 33 blocks.
  const int blocks = (size - 1) / hid::kBlockSize + 1;
  // Block numbers are 16 bits and the last one names the end report.
  if (blocks >= hid::kImageEndIndex) return false;
  // The caller's image may be shorter than its size: bytes past it read as erased flash.
  image = image.first(std::min(image.size(), static_cast<size_t>(size)));
  // One step more than the blocks, for the end report.
  progress_.SetBlockProgressMax(blocks + 1);
  uint16_t s1 = 0, s2 = 0;
  bool ok = SendImageBlocks(blocks, image, s1, s2);
  if (ok) {
    progress_.ShowBlockProgress(blocks + 1);
    // The end report carries the block count and both sums, each little-endian.
    const std::array<uint8_t, hid::kImageEndSize> end = {
        static_cast<uint8_t>(blocks & 0xFF), static_cast<uint8_t>(blocks >> 8),
        static_cast<uint8_t>(s1 & 0xFF),     static_cast<uint8_t>(s1 >> 8),
        static_cast<uint8_t>(s2 & 0xFF),     static_cast<uint8_t>(s2 >> 8)};
    HidAnswer a;
    ok = Exchange(hid::kImageEndIndex, hid::kImageEndSize, 0, hid::kChannelStatus,
                  hid::kCmdFirmware, end.data(), hid::kImageEndSize, a) &&
         Repeats(a, hid::kImageEndIndex, hid::kImageEndSize, 0) &&
         a.channel == hid::kChannelStatus && a.status == hid::kTableDone;
  }
  // Resets the progress display whatever the outcome.
  progress_.ShowBlockProgress(0);
  progress_.SetBlockProgressMax(0);
  return ok;
}

bool HidLink::HidSetValue(uint32_t value, uint16_t index) {
  // The value goes little-endian in 4 bytes under the given index.
  const std::array<uint8_t, 4> bytes = {
      static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  HidAnswer a;
  return Exchange(index, 4, 0, hid::kChannelStatus, hid::kCmdSetValue, bytes.data(), 4, a) &&
         Repeats(a, index, 4, 0) && a.channel == hid::kChannelStatus && a.status == hid::kTableDone;
}

bool HidLink::HidDump() {
  HidAnswer h;
  if (!Exchange(1, kHeaderSize, 0, hid::kChannelDump, hid::kCmdTableHeader, nullptr, 0, h))
    return false;
  // The dump header is refused on status 0 only, and its data holds the record count and the
  // record length.
  if (!Repeats(h, 1, kHeaderSize, 0) || h.channel != hid::kChannelDump || h.status == 0)
    return false;
  const int count = U16(h.data.data());
  const int length = U16(h.data.data() + 2);
  if (length > hid::kMaxValueLength) return false;
  // Reused for each record. Exactly length bytes are read and shown each time, so nothing of an
  // earlier record shows.
  std::array<uint8_t, hid::kMaxValueLength> record{};
  for (int i = 1; i <= count; ++i) {
    if (!ReadValue(hid::kChannelDump, hid::kCmdTableRead, static_cast<uint16_t>(i), length,
                   hid::kTableDone, record.data()))
      return false;
    shell_.AddLogLine(HidDumpLine(i, std::span<const uint8_t>(record.data(), length)));
  }
  return true;
}

}  // namespace ravok
