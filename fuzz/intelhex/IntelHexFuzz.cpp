// Arbitrary bytes as an Intel HEX file: the reader must never write outside its buffer,
// and a size it reports must lie within the limit.
// - First byte below 0x80: the whole input is the file's text.
// - First byte 0x80 or above: the rest is a series of binary records (byte count, address
//   high, address low, type, then up to count data bytes), written out as text lines with
//   correct checksums, so that random records get past the checksum and whole files are read
//   to the end; with bit 0 set the lines end with CR LF, with bit 1 set the end record follows.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "locallink/IntelHex.h"

namespace {

constexpr uint8_t kRecordsMode = 0x80;
constexpr uint8_t kCrLfBit = 0x01;
constexpr uint8_t kEndRecordBit = 0x02;
constexpr int kRecordHeader = 4;  // count, address high, address low, type

void AppendHex(QByteArray& text, uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  text.append(kDigits[b >> 4]);
  text.append(kDigits[b & 15]);
}

// One line ":" count address type data checksum; the count says what the record claims, the
// data is what there was.
void AppendRecord(QByteArray& text, const uint8_t* record, size_t n, const char* lineEnd) {
  text.append(':');
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    AppendHex(text, record[i]);
    sum += record[i];
  }
  AppendHex(text, static_cast<uint8_t>(-sum));
  text.append(lineEnd);
}

QByteArray RecordsText(uint8_t mode, const uint8_t* data, size_t size) {
  const char* lineEnd = mode & kCrLfBit ? "\r\n" : "\n";
  QByteArray text;
  size_t at = 0;
  while (at + kRecordHeader <= size) {
    const size_t wanted = kRecordHeader + data[at];
    const size_t n = wanted < size - at ? wanted : size - at;
    AppendRecord(text, data + at, n, lineEnd);
    at += n;
  }
  if (mode & kEndRecordBit) {
    const uint8_t end[kRecordHeader] = {0, 0, 0, 1};
    AppendRecord(text, end, sizeof end, lineEnd);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text = size > 0 && (data[0] & kRecordsMode)
                              ? RecordsText(data[0], data + 1, size - 1)
                              : QByteArray(reinterpret_cast<const char*>(data), int(size));
  // A small limit so that the skip-past-the-limit path is taken as often as storing.
  for (const int limit : {0, 0x2100, 524288}) {
    std::vector<uint8_t> buffer;
    int imageSize = -1;
    if (ravok::ParseIntelHex(text, limit, buffer, imageSize) &&
        (imageSize < 0 || imageSize > limit || buffer.size() < size_t(limit)))
      std::abort();
  }
  return 0;
}
