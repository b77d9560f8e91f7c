/*
 * Reads the viewer's fixed table of values from a tracker through LocalProtocol. ReadValue builds
 * a read request from the kind's subcommand plus the value's id and length, and Exchange waits for
 * the matching record. That record arrives through the answer handler installed in the
 * constructor, which passes it back to the protocol with the wait kind it satisfies. Refresh walks
 * the table in order, decoding each value that arrived into a line and an icon. It stores the
 * icons in ParametersIcon, keyed by 1-based table position. The window shares the stop flag and
 * ParametersIcon: it stops refreshes and reads icons while painting.
 */
#include "viewer/ViewerLink.h"

#include <algorithm>
#include <vector>

#include "core/DeviceError.h"
#include "locallink/LocalProtocol.h"
#include "params/Configs.h"
#include "params/Firmware.h"
#include "params/Params.h"

namespace ravok::viewer {
namespace {

using K = ValueKind;

// Each entry gives the kind, parameter id, byte length and name. Refresh reads them in this order
// and keys icons by an entry's 1-based position here.
constexpr std::array<ViewerValue, kViewerValues> kReadTable = {{
    {K::Config, 1, 16, "Description"},  {K::Config, 2, 24, "APN"},
    {K::Config, 3, 16, "GprsLogin"},    {K::Config, 4, 16, "GprsPasswd"},
    {K::Config, 5, 8, "PIN"},           {K::Config, 6, 24, "ServerIp"},
    {K::Config, 7, 2, "ServerPort"},    {K::Status, 1, 4, "RavokFirmware"},
    {K::Status, 40, 16, "IMEI"},        {K::Status, 41, 21, "SimCCID"},
    {K::Status, 3, 1, "GsmStatus"},     {K::Status, 6, 1, "GpsStatus"},
    {K::Status, 7, 1, "CanStatus"},     {K::Status, 8, 4, "Can1RxFrames"},
    {K::Status, 31, 4, "Can2RxFrames"}, {K::Status, 38, 4, "JbusRxFrames"},
    {K::Status, 39, 4, "D8RxFrames"},   {K::Status, 10, 1, "BlackBoxStatus"},
    {K::Status, 18, 4, "NetworkCode"},  {K::Live, 1, 1, "FixStatus"},
    {K::Live, 11, 1, "AntStatus"},      {K::Live, 19, 1, "SignalLevel"},
    {K::Live, 17, 4, "AnalogInput2"},   {K::Live, 18, 4, "AnalogInput3"},
    {K::Live, 15, 4, "Power"},          {K::Live, 16, 4, "Battery"},
    {K::Live, 12, 1, "RawDigital"},     {K::Live, 2, 1, "SatelitesUsed"},
    {K::Live, 10, 6, "DateTime"},       {K::Live, 55, 16, "TagId"},
}};

// Subcommand and awaited answer of each kind of read.
struct KindRequest {
  uint8_t subcommand;
  int awaited;
};
KindRequest RequestOf(ValueKind kind) {
  switch (kind) {
    case K::Status:
      return {proto::kSubViewerStatus, wait::kStatusRecord};
    case K::Live:
      return {proto::kSubViewerLive, wait::kLiveRecord};
    case K::Config:
      break;
  }
  // Config is returned after the switch rather than inside it, so every kind value, including one
  // outside the three named, yields a request.
  return {proto::kSubViewerConfig, wait::kConfigRecord};
}

}  // namespace

const std::array<ViewerValue, kViewerValues>& ViewerReadTable() {
  return kReadTable;
}

ViewerLink::ViewerLink(Shell& shell, FrameTransport& transport, const Clock& clock)
    : shell_(shell), proto_(shell, transport, clock) {
  // Registered once: every read answer the protocol accepts reaches TakeReadAnswer. This is how
  // Exchange's awaited record gets delivered.
  proto_.SetReadAnswerHandler(
      [this](uint8_t sub, const uint8_t* p, int L) { TakeReadAnswer(sub, p, L); });
}

void ViewerLink::ResetAnswerState(uint8_t firstSeqNo) {
  proto_.ResetAnswerState(firstSeqNo);
  // The icons go together with the answer state, so a fresh start shows none left from an earlier
  // refresh.
  ParametersIcon.clear();
}

// The viewer's answers to read requests: its own record subcommands, and the identity,
// which only goes to the log. The manager's record answers are not taken.
void ViewerLink::TakeReadAnswer(uint8_t sub, const uint8_t* p, int L) {
  switch (sub) {
    case proto::kSubViewerConfig:
      return proto_.TakeRecord(p, L, wait::kConfigRecord);
    case proto::kSubViewerLive:
      return proto_.TakeRecord(p, L, wait::kLiveRecord);
    case proto::kSubViewerStatus:
      return proto_.TakeRecord(p, L, wait::kStatusRecord);
    case proto::kSubIdent: {
      // Bytes past the payload read as 0, never as stale buffer bytes.
      QString imei;
      // The IMEI starts at payload byte 7 and stops at the first zero, after kIdentBytes
      // characters, or at the end of the payload. With L = 12, only bytes 7 to 11 can be read,
      // which is at most five characters.
      for (int i = 7; i < 7 + proto::kIdentBytes && i < L && p[i] != 0; ++i) imei += QChar(p[i]);
      proto_.LogTimedLine(QStringLiteral("IMEI: ") + imei);
      return;
    }
    default:
      return;
  }
}

uint8_t ViewerLink::ReadValue(ValueKind kind, uint16_t Pid, uint16_t Len, TData& record) {
  const KindRequest req = RequestOf(kind);
  LocalProtocol::Payload payload = LocalProtocol::RequestHeader(proto::kCmdRead, req.subcommand);
  // Pid goes first, then Len, each low byte first. For example, Pid 40 and Len 16 append 28 00 10
  // 00.
  for (uint16_t v : {Pid, Len}) {
    payload.push_back(static_cast<uint8_t>(v & 0xFF));
    payload.push_back(static_cast<uint8_t>(v >> 8));
  }
  const uint8_t r = proto_.Exchange(std::move(payload), req.awaited, kLocalTimeout);
  // A timeout leaves record untouched. An error code also leaves status and live records
  // untouched. A configuration value answered with an error still gets the answer's header and
  // zeroed data.
  const bool errorAnswer = r != result::kOk && r != result::kDeviceNotRespond;
  if (r == result::kOk || (errorAnswer && kind == ValueKind::Config)) {
    const TData& answer = proto_.WorkingData();
    record.Hdr = answer.Hdr;
    // The header's length is capped at kRecordDataSize, so a header claiming more than the buffer
    // holds cannot copy or zero past record.Data.
    const int n = std::min<int>(record.Hdr.Len, kRecordDataSize);
    if (r == result::kOk)
      std::copy_n(answer.Data.begin(), n, record.Data.begin());
    else
      std::fill_n(record.Data.begin(), n, 0);
  }
  return r;
}

void ViewerLink::SendIdentity() {
  proto_.Send(LocalProtocol::RequestHeader(proto::kCmdRead, proto::kSubIdent));
}

QString ViewerLink::LineOf(ValueKind kind, const TData& record, const TextLocale& locale) {
  switch (kind) {
    case K::Status:
      return QString::fromLatin1(Configs::DecodeViewerStatus(record, locale));
    case K::Live:
      return QString::fromLatin1(Firmware::DecodeViewerLiveData(record, locale));
    case K::Config:
      break;
  }
  return QString::fromLatin1(DecodeViewerParam(record));
}

int ViewerLink::IconOf(ValueKind kind, const TData& record) {
  switch (kind) {
    case K::Status:
      return Configs::ViewerStatusIcon(record);
    case K::Live:
      return Firmware::LiveDataIcon(record);
    case K::Config:
      break;
  }
  return 0;
}

bool ViewerLink::Refresh(const TextLocale& locale,
                         const std::function<void(const QString&)>& addLine) {
  ParametersIcon.clear();
  stop_ = false;
  // p is 1-based because it also serves as the ParametersIcon key that IconOfRow looks up.
  for (int p = 1; p <= kViewerValues; ++p) {
    // The flag is checked before each request, so Stop ends the loop without sending further
    // reads. Lines already handed to addLine stay.
    if (stop_) return false;
    const ViewerValue& v = kReadTable[p - 1];
    TData record;
    const uint8_t r = ReadValue(v.kind, v.Pid, v.Len, record);
    // A timeout ends the whole refresh with a message. An error answer skips only that value and
    // adds no line.
    if (r == result::kDeviceNotRespond) {
      shell_.ShowError(kNoAnswerText);
      return false;
    }
    if (r != result::kOk) continue;
    const int icon = IconOf(v.kind, record);
    // Only icons above 0 are stored, and IconOfRow reports 0 for any position without one.
    if (icon > 0) ParametersIcon.insert(p, icon);
    addLine(LineOf(v.kind, record, locale));
  }
  return true;
}

}  // namespace ravok::viewer
