/*
 * Implements the local-link request and answer protocol. A request is a payload built by
 * RequestHeader plus its arguments; Send numbers and frames it, and Exchange then blocks in Wait
 * until the receiver sets waitFlag_ or the time-out ends. FrameReceived checks each incoming frame
 * through AnswerPayload, handles acknowledgements, error answers and diagnostic text itself, and
 * passes read answers to readAnswer_. By default readAnswer_ is TakeManagerReadAnswer, which
 * copies records into workingData_. The receiver and the requests share waitFlag_, workingData_
 * and dataSeqNo_, so a request reads its result from them right after Wait returns and before the
 * next Send clears the flag. The transactions loop over single requests, drive progress_ and end
 * through Finish or ShowDeviceError.
 */
#include "locallink/LocalProtocol.h"

#include <QTime>
#include <algorithm>

#include "core/Wait.h"

namespace ravok {
namespace {

constexpr uint8_t kRequestGroup = 1;
constexpr uint8_t kRequestIndex = 1;

// Appends v little-endian, low byte first: 0x1234 gives 0x34 then 0x12.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Maps each byte to the character of the same code, so any byte sequence converts without loss or
// rejection.
QString Latin1(const uint8_t* bytes, int n) {
  return QString::fromLatin1(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

// readAnswer_ starts as the manager's handler, so read answers are taken by TakeManagerReadAnswer
// until SetReadAnswerHandler replaces it.
LocalProtocol::LocalProtocol(Shell& shell, FrameTransport& transport, const Clock& clock)
    : TimeOfDay([] { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")); }),
      shell_(shell),
      transport_(transport),
      clock_(clock),
      progress_(shell),
      readAnswer_(
          [this](uint8_t sub, const uint8_t* p, int L) { TakeManagerReadAnswer(sub, p, L); }) {}

// Clearing waitFlag_ keeps an answer left over from an earlier connection from ending the next
// wait.
void LocalProtocol::ResetAnswerState(uint8_t firstSeqNo) {
  waitFlag_ = wait::kNone;
  dataSeqNo_ = firstSeqNo;
}

void LocalProtocol::LogTimedLine(const QString& text) {
  shell_.AddLogLine(TimeOfDay() + QLatin1Char(' ') + text);
}

// A type that IsDeviceType refuses leaves the previous type in place.
void LocalProtocol::SetDeviceType(int type) {
  if (IsDeviceType(type)) deviceType_ = type;
}

// ---- receiver ---------------------------------------------------------------------------

const uint8_t* AnswerPayload(const TBuffer& data, int len, int& L) {
  // The little-endian length field at bytes 1 and 2 must equal the frame length minus the fixed
  // overhead exactly, so a frame with extra or missing bytes is dropped.
  if (len < kMinPayload + kFrameOverhead || len > kMaxFrameSize) return nullptr;
  L = data[1] | (data[2] << 8);
  if (L + kFrameOverhead != len) return nullptr;
  const uint8_t* p = data.data() + 3;
  if (XorOf(p, L + 1) != 0) return nullptr;  // payload and checksum byte together give 0
  if (p[0] != 1 || p[1] != 1 || p[2] != proto::kFixed || p[3] != proto::kOriginTracker)
    return nullptr;
  return p;
}

bool RecordOfAnswer(const uint8_t* p, int L, TData& out) {
  // Pid and Len end at kRecordDataOffset, so a shorter payload cannot hold a record header.
  if (L < proto::kRecordDataOffset) return false;
  const int recLen = p[9] | (p[10] << 8);
  // A record that claims more data than a record holds or than its frame carries is
  // corrupt: it is dropped like a frame with a bad checksum, and the request times out.
  if (recLen > kRecordDataSize || recLen > L - proto::kRecordDataOffset) return false;
  out.Hdr.Pid = static_cast<uint16_t>(p[7] | (p[8] << 8));
  out.Hdr.Len = static_cast<uint16_t>(recLen);
  // Only recLen bytes are copied; the bytes of out.Data past them keep whatever they held before.
  std::copy_n(p + proto::kRecordDataOffset, recLen, out.Data.begin());
  return true;
}

void LocalProtocol::FrameReceived(const TBuffer& data, int len) {
  int L = 0;
  const uint8_t* p = AnswerPayload(data, len, L);
  if (!p) return;

  // Bytes past the payload read as 0, so a short frame can never reach stale buffer bytes.
  auto at = [&](int i) -> uint8_t { return i < L ? p[i] : 0; };
  const uint8_t command = p[5];
  const uint8_t sub = at(6);

  switch (command) {
    case proto::kCmdDiagText:
      LogTimedLine(Latin1(p + 6, L - 6));
      return;
    case proto::kCmdAck:
      waitFlag_ = wait::kAck;
      return;
    case proto::kCmdError:
      // The error code goes into Data[0] and the named parameter's header into Hdr; Wait and
      // ReadConfigRecord read them from there.
      workingData_.Data[0] = sub;
      workingData_.Hdr.Pid = static_cast<uint16_t>(at(7) | (at(8) << 8));
      workingData_.Hdr.Len = static_cast<uint16_t>(at(9) | (at(10) << 8));
      waitFlag_ = wait::kError;
      return;
    case proto::kCmdRead:
      // Called even when no request waits; the handler alone decides what the answer changes.
      readAnswer_(sub, p, L);
      return;
    default:
      return;
  }
}

// The subcommand picks the flag. A record answer of another kind than the one awaited still ends
// the wait, but Wait then returns no-answer.
void LocalProtocol::TakeManagerReadAnswer(uint8_t sub, const uint8_t* p, int L) {
  switch (sub) {
    case proto::kSubConfig:
      TakeRecord(p, L, wait::kConfigRecord);
      return;
    case proto::kSubLive:
      TakeRecord(p, L, wait::kLiveRecord);
      return;
    case proto::kSubStatus:
      TakeRecord(p, L, wait::kStatusRecord);
      return;
    case proto::kSubDebugLines:
      TakeDebugLines(p, L);
      return;
    case proto::kSubIdent:
      // Bytes past the payload become 0, which also gives ReadDeviceIdent a terminator when the
      // identity text is shorter than kIdentBytes.
      for (int i = 0; i < proto::kIdentBytes; ++i) workingData_.Data[i] = 7 + i < L ? p[7 + i] : 0;
      waitFlag_ = wait::kIdent;
      return;
    default:
      return;
  }
}

void LocalProtocol::TakeRecord(const uint8_t* p, int L, int flag) {
  // A record that fails RecordOfAnswer leaves waitFlag_ unchanged, so the wait goes on until the
  // time-out.
  if (RecordOfAnswer(p, L, workingData_)) waitFlag_ = flag;
}

// Splits the text from offset 7 at LF bytes: "ab\ncd" logs "ab" and "cd", "ab\n" logs only "ab",
// and "a\n\nb" logs an empty line between. The flag is set even when the answer carries no text.
void LocalProtocol::TakeDebugLines(const uint8_t* p, int L) {
  waitFlag_ = wait::kDebugLines;
  int start = 7;
  for (int i = 7; i < L; ++i) {
    if (p[i] != 0x0A) continue;
    shell_.AddLogLine(Latin1(p + start, i - start));
    start = i + 1;
  }
  if (start < L) shell_.AddLogLine(Latin1(p + start, L - start));
}

// ---- requests ---------------------------------------------------------------------------

LocalProtocol::Payload LocalProtocol::RequestHeader(uint8_t command, uint8_t subcommand,
                                                    uint8_t group, uint8_t index) {
  // The sequence number at offset 4 is filled in by Exchange.
  return {group, index, proto::kFixed, proto::kOriginManager, 0, command, subcommand};
}

// The flag is cleared before writing, so any answer that arrives from now on counts for this
// request. The uint8_t sequence number wraps from 255 to 0.
void LocalProtocol::Send(Payload payload) {
  waitFlag_ = wait::kNone;
  payload[4] = dataSeqNo_++;
  const std::vector<uint8_t> frame = BuildFrame(payload);
  transport_.Write(frame.data(), frame.size());
}

uint8_t LocalProtocol::Exchange(Payload payload, int awaited, Duration timeout) {
  Send(std::move(payload));
  return Wait(awaited, timeout);
}

// The wait also ends when the transport is lost; waitFlag_ is then still kNone and the result is
// no-answer. Any flag other than the awaited one or kError gives no-answer too.
uint8_t LocalProtocol::Wait(int awaited, Duration timeout) {
  WaitFor(shell_, clock_, timeout,
          [this] { return waitFlag_ != wait::kNone || transport_.Lost(); });
  if (waitFlag_ == awaited) return result::kOk;
  if (waitFlag_ == wait::kError) {
    // An error answer carrying code 0 would otherwise pass for success.
    const uint8_t code = workingData_.Data[0];
    return code == result::kOk ? result::kErrorAnswer : code;
  }
  return result::kDeviceNotRespond;
}

// The record index follows the seven header bytes, little-endian.
uint8_t LocalProtocol::ReadRecord(uint8_t subcommand, int awaited, uint16_t index, TData& record) {
  Payload payload = RequestHeader(proto::kCmdRead, subcommand);
  PutU16(payload, index);
  const uint8_t r = Exchange(std::move(payload), awaited, kLocalTimeout);
  if (r == result::kOk) {
    record.Hdr = workingData_.Hdr;
    // Copies only Hdr.Len bytes, which RecordOfAnswer has already bounded by the record size.
    std::copy_n(workingData_.Data.begin(), record.Hdr.Len, record.Data.begin());
  }
  return r;
}

uint8_t LocalProtocol::ReadConfigRecord(uint16_t index, TData& record) {
  const uint8_t r = ReadRecord(proto::kSubConfig, wait::kConfigRecord, index, record);
  // waitFlag_ still shows this request's error answer, since nothing clears it before the next
  // Send.
  if (r != result::kOk && waitFlag_ == wait::kError) {
    // The error answer names the parameter; the record keeps its header with zero data.
    record.Hdr = workingData_.Hdr;
    // The Len of an error answer is not bounded by RecordOfAnswer, so the fill is clamped to the
    // record size.
    std::fill_n(record.Data.begin(), std::min<int>(record.Hdr.Len, kRecordDataSize), 0);
  }
  return r;
}

uint8_t LocalProtocol::ReadLiveRecord(uint16_t index, TData& record) {
  return ReadRecord(proto::kSubLive, wait::kLiveRecord, index, record);
}

uint8_t LocalProtocol::ReadStatusRecord(uint16_t index, TData& record) {
  return ReadRecord(proto::kSubStatus, wait::kStatusRecord, index, record);
}

uint8_t LocalProtocol::ReadDeviceIdent(QString& text) {
  const uint8_t r =
      Exchange(RequestHeader(proto::kCmdRead, proto::kSubIdent), wait::kIdent, kLocalTimeout);
  if (r == result::kOk) {
    const auto* d = workingData_.Data.data();
    // The text ends at the first 0 byte, or after kIdentBytes when there is none.
    text = Latin1(d, static_cast<int>(std::find(d, d + proto::kIdentBytes, 0) - d));
  }
  return r;
}

uint8_t LocalProtocol::RequestDebugLines() {
  return Exchange(RequestHeader(proto::kCmdRead, proto::kSubDebugLines), wait::kDebugLines,
                  kLocalTimeout);
}

uint8_t LocalProtocol::WriteConfigRecord(const TData& record) {
  // A record never holds more than 256 data bytes; one that says otherwise cannot be sent
  // without reading past it.
  if (record.Hdr.Len > kRecordDataSize) return result::kDeviceNotRespond;
  Payload payload = RequestHeader(proto::kCmdWrite, proto::kSubWriteRecord);
  PutU16(payload, record.Hdr.Pid);
  PutU16(payload, record.Hdr.Len);
  payload.insert(payload.end(), record.Data.begin(), record.Data.begin() + record.Hdr.Len);
  return Exchange(std::move(payload), wait::kAck, kLocalTimeout);
}

uint8_t LocalProtocol::SendImageBlock(uint16_t block,
                                      std::span<const uint8_t, proto::kImageBlockSize> bytes) {
  // Block g * kImageGroupBlocks + k goes out with subcommand kSubImageGroup0 + g and index k + 1;
  // the group byte carries the group size.
  const int group = block / proto::kImageGroupBlocks;
  Payload payload =
      RequestHeader(proto::kCmdImage, static_cast<uint8_t>(proto::kSubImageGroup0 + group),
                    static_cast<uint8_t>(proto::kImageGroupBlocks),
                    static_cast<uint8_t>(block % proto::kImageGroupBlocks + 1));
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  return Exchange(std::move(payload), wait::kAck, kLocalTimeout);
}

uint8_t LocalProtocol::FinishImage(uint8_t subcommand, const std::array<uint8_t, 6>& bytes) {
  Payload payload = RequestHeader(proto::kCmdImage, subcommand);
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  // The end frame gets the long time-out.
  return Exchange(std::move(payload), wait::kAck, kLocalLongTimeout);
}

uint8_t LocalProtocol::FinishImageSums(const std::array<uint8_t, 6>& bytes) {
  return FinishImage(UsesNewImageEnd() ? proto::kSubImageSumsNew : proto::kSubImageSums, bytes);
}

uint8_t LocalProtocol::FinishImageValue(const std::array<uint8_t, 6>& bytes) {
  return FinishImage(UsesNewImageEnd() ? proto::kSubImageValueNew : proto::kSubImageValue, bytes);
}

uint8_t LocalProtocol::SendTextCommand(const QString& text, bool second) {
  Payload payload =
      RequestHeader(proto::kCmdText, second ? proto::kSubTextSecond : proto::kSubTextFirst);
  // The text is cut or zero-padded to kTextCommandChars, keeping the low byte of each character. A
  // final 0 follows, so the payload length never varies.
  for (int i = 0; i < proto::kTextCommandChars; ++i)
    payload.push_back(i < text.size() ? static_cast<uint8_t>(text[i].unicode() & 0xFF) : 0);
  payload.push_back(0);
  return Exchange(std::move(payload), wait::kAck, kLocalTimeout);
}

// ---- transactions -----------------------------------------------------------------------

bool LocalProtocol::ReadConfiguration(TDataList& list) {
  // Record 0's first two data bytes give the record count, little-endian; records 1 to count
  // follow.
  list.clear();
  unread_.clear();
  TData first{};
  uint8_t error = ReadConfigRecord(0, first);
  if (error == result::kOk) {
    const int count = first.Data[0] | (first.Data[1] << 8);
    progress_.SetProgressMax(count);
    for (int i = 1; i <= count && !shell_.StopRequested(); ++i) {
      TData record{};
      const uint8_t r = ReadConfigRecord(static_cast<uint16_t>(i), record);
      progress_.ShowProgress(i);
      // error keeps the last failing code. An error answer does not stop the loop, but a missing
      // answer does.
      if (r != result::kOk) error = r;
      if (r == result::kDeviceNotRespond) break;
      list.push_back(record);  // an error answer is kept with its header and zero data
      if (r != result::kOk) unread_.push_back({record.Hdr, r});
    }
  }
  // Any record answered with an error makes the transaction report failure, even though the list
  // is complete.
  return Finish(error);
}

bool LocalProtocol::Finish(uint8_t error) {
  progress_.ShowProgress(0);
  if (error == result::kOk && !shell_.StopRequested()) return true;
  ShowDeviceError(error);  // 0 after a stop: "Terminated!"
  return false;
}

// Unlike ReadConfiguration, this stops at the first failing record and keeps only the records read
// before it.
bool LocalProtocol::ReadTable(uint8_t (LocalProtocol::*request)(uint16_t, TData&),
                              TDataList& list) {
  list.clear();
  TData first{};
  uint8_t error = (this->*request)(0, first);
  if (error == result::kOk) {
    const int count = first.Data[0] | (first.Data[1] << 8);
    progress_.SetProgressMax(count);
    for (int i = 1; i <= count && !shell_.StopRequested(); ++i) {
      TData record{};
      error = (this->*request)(static_cast<uint16_t>(i), record);
      progress_.ShowProgress(i);
      if (error != result::kOk) break;
      list.push_back(record);
    }
  }
  return Finish(error);
}

bool LocalProtocol::ReadLiveData(TDataList& list) {
  return ReadTable(&LocalProtocol::ReadLiveRecord, list);
}

bool LocalProtocol::ReadStatus(TDataList& list) {
  return ReadTable(&LocalProtocol::ReadStatusRecord, list);
}

bool LocalProtocol::WriteConfiguration(const THeaderList& deletions, const TDataList& records) {
  const int total = static_cast<int>(deletions.size() + records.size());
  progress_.SetProgressMax(total);
  int done = 0;
  for (const THeader& h : deletions) {
    // A stop before a deletion ends the transaction with kTerminated and writes no records.
    if (shell_.StopRequested()) return Finish(result::kTerminated);
    const uint8_t r = WriteConfigRecord(MakeDeleteRecord(h));
    if (r != result::kOk) {
      // A failed deletion returns at once, so no records are written after it.
      ShowDeviceError(r);
      return false;
    }
    progress_.ShowProgress(++done);
  }
  uint8_t error = result::kOk;
  for (const TData& record : records) {
    // A stop between records leaves error at 0; Finish then shows the stop message.
    if (shell_.StopRequested()) break;
    error = WriteConfigRecord(record);
    if (error != result::kOk) break;
    progress_.ShowProgress(++done);
  }
  return Finish(error);
}

bool LocalProtocol::UploadImage(int size, std::span<const uint8_t> image, uint32_t value) {
  constexpr int kBlock = proto::kImageBlockSize;
  // Rounds up, with at least one block: a size of 0 or less gives 1 block, 256 gives 1 and 257
  // gives 2.
  const int blocks = (std::max(size, 0) - 1) / kBlock + 1;
  // One step per block plus one for the end frame.
  progress_.SetBlockProgressMax(blocks + 1);
  TerminateFlag() = false;
  uint16_t s1 = 0, s2 = 0;
  std::array<uint8_t, kBlock> block{};
  for (int b = 1; b <= blocks; ++b) {
    progress_.ShowBlockProgress(b);
    const size_t base = static_cast<size_t>(b - 1) * kBlock;
    for (int k = 0; k < kBlock; ++k) {
      // Past the caller's buffer the block holds what the image loaders fill with.
      block[k] = base + k < image.size() ? image[base + k] : 0xFF;
      // Both sums run modulo 65536 over every byte sent, padding included: bytes 1, 2 give s1 = 1
      // then 3, and s2 = 1 then 4.
      s1 = static_cast<uint16_t>(s1 + block[k]);
      s2 = static_cast<uint16_t>(s2 + s1);
    }
    const uint8_t r = SendImageBlock(static_cast<uint16_t>(b - 1), block);
    // TerminateFlag can be set by the Terminate button while a block waits for its
    // acknowledgement; r is then 0.
    if (r != result::kOk || TerminateFlag()) {
      ShowDeviceError(r);  // 0 here is a stop by Terminate: "Terminated!"
      progress_.ShowBlockProgress(0);
      progress_.SetBlockProgressMax(0);
      return false;
    }
  }
  progress_.ShowBlockProgress(blocks + 1);
  std::array<uint8_t, 6> end{};
  // The block count goes little-endian into end[0] and end[1].
  end[0] = static_cast<uint8_t>(blocks & 0xFF);
  end[1] = static_cast<uint8_t>((blocks >> 8) & 0xFF);
  uint8_t r;
  // A value of 0 selects the sums, so 0 itself can never be sent as a value.
  if (value == 0) {
    end[2] = static_cast<uint8_t>(s1 & 0xFF);
    end[3] = static_cast<uint8_t>(s1 >> 8);
    end[4] = static_cast<uint8_t>(s2 & 0xFF);
    end[5] = static_cast<uint8_t>(s2 >> 8);
    r = FinishImageSums(end);
  } else {
    // value goes little-endian into end[2] to end[5].
    for (int i = 0; i < 4; ++i) end[2 + i] = static_cast<uint8_t>(value >> (8 * i));
    r = FinishImageValue(end);
  }
  if (r != result::kOk) ShowDeviceError(r);
  progress_.ShowBlockProgress(0);
  progress_.SetBlockProgressMax(0);
  return r == result::kOk;
}

}  // namespace ravok
