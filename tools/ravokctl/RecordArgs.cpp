/*
 * Converts between record hex text and TData, and between the console's UTF-8 and the Latin-1
 * record text, and runs a converter over one argument or over each stdin line. ParseRecordHex and
 * RecordHex mirror each other on the 4 header bytes and the Len data bytes. ForEachInput passes
 * every input through ConvertUtf8, so a Converter sees and returns only Latin-1, and PutLine
 * writes its UTF-8 result with a flush after each line.
 */
#include "tools/ravokctl/RecordArgs.h"

#include <QList>
#include <QString>
#include <QStringDecoder>
#include <cstdio>
#include <iostream>

#include "params/Hex.h"
#include "tools/ravokctl/Commands.h"

namespace ravok::ctl {
namespace {

// Pid and Len, two bytes each, little-endian, before any data byte.
constexpr int kHeaderBytes = 4;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// The flush after every line makes each result visible as soon as its input line is done, even
// when stdout is a pipe.
void PutLine(FILE* f, const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

// One conversion with the console's UTF-8 on both sides.
bool ConvertUtf8(const Converter& convert, const std::string& utf8In, std::string& utf8Out) {
  bool latin1 = true;
  const std::string in = Utf8ToLatin1(utf8In, &latin1);
  // Malformed UTF-8 fails here, before convert runs, with a fixed reason in place of a result.
  if (!latin1) {
    utf8Out = "input is not valid UTF-8";
    return false;
  }
  std::string out;
  const bool ok = convert(in, out);
  utf8Out = Latin1ToUtf8(out);
  return ok;
}

}  // namespace

bool ParseRecordHex(std::string_view text, TData& out, std::string* error) {
  std::string bytes;
  int pending = -1;  // high nibble waiting for its pair
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Blanks are skipped anywhere, even between the two digits of one byte, so "0 1" is the byte
    // 0x01.
    if (IsBlank(c)) continue;
    const int v = HexValue(static_cast<unsigned char>(c));
    // The position is 1-based and counts blanks, so it points at the character in the text as
    // typed.
    if (v < 0) return Fail(error, "not a hex digit at position " + std::to_string(i + 1));
    if (pending < 0) {
      pending = v;
    } else {
      // For example "3A" first sets pending to 3, then pushes 0x3A and clears pending for the next
      // pair.
      bytes.push_back(static_cast<char>(pending << 4 | v));
      pending = -1;
    }
  }
  if (pending >= 0) return Fail(error, "odd number of hex digits");
  if (bytes.size() < kHeaderBytes)
    return Fail(error, "a record needs at least 4 bytes (Pid and Len)");
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // For example the bytes 01 02 05 00 give Pid 0x0201 and Len 5.
  const uint16_t pid = static_cast<uint16_t>(byte(0) | byte(1) << 8);
  const uint16_t len = static_cast<uint16_t>(byte(2) | byte(3) << 8);
  if (len > kRecordDataSize)
    return Fail(error,
                "Len " + std::to_string(len) + " is above " + std::to_string(kRecordDataSize));
  const size_t have = bytes.size() - kHeaderBytes;
  // The data count must equal Len exactly, so trailing extra bytes are rejected just like missing
  // ones.
  if (have != len)
    return Fail(error,
                "Len " + std::to_string(len) + " but " + std::to_string(have) + " data bytes");
  TData rec;
  rec.Hdr = {pid, len};
  for (size_t i = 0; i < have; ++i) rec.Data[i] = byte(kHeaderBytes + i);
  // out is assigned only here, so every failure above leaves the caller's record as it was.
  out = rec;
  return true;
}

std::string RecordHex(const TData& rec) {
  // Len is clamped to the data size so that no read goes past Data, while the header bytes below
  // still carry the record's own Len.
  const int len = rec.Hdr.Len < kRecordDataSize ? rec.Hdr.Len : kRecordDataSize;
  std::string hex;
  hex.reserve(2 * (kHeaderBytes + len));
  auto put = [&](uint8_t b) {
    hex.push_back(HexHigh(b));
    hex.push_back(HexLow(b));
  };
  put(rec.Hdr.Pid & 0xFF);
  put(rec.Hdr.Pid >> 8);
  put(rec.Hdr.Len & 0xFF);
  put(rec.Hdr.Len >> 8);
  for (int i = 0; i < len; ++i) put(rec.Data[i]);
  return hex;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  return QString::fromLatin1(latin1.data(), qsizetype(latin1.size())).toUtf8().toStdString();
}

std::string Utf8ToLatin1(std::string_view utf8, bool* ok) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
  if (ok) *ok = !decoder.hasError();
  std::string latin1;
  latin1.reserve(utf8.size());
  // A record byte is the low 8 bits of the character's code, as the text form stores it.
  for (const char32_t c : text.toUcs4()) latin1.push_back(static_cast<char>(c & 0xFF));
  return latin1;
}

int ForEachInput(const std::string& arg, const Converter& convert) {
  std::string out;
  if (arg != "-") {
    if (ConvertUtf8(convert, arg, out)) {
      PutLine(stdout, out);
      return kExitOk;
    }
    // In single mode the failure goes to stderr, and stdout stays empty.
    PutLine(stderr, "ERROR: " + out);
    return kExitFailed;
  }
  int status = kExitOk;
  std::string line;
  while (std::getline(std::cin, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (ConvertUtf8(convert, line, out)) {
      PutLine(stdout, out);
    } else {
      // In stdin mode an error goes to stdout in the result's place, so output line n always
      // answers input line n; the loop keeps going and only the final status shows the failure.
      PutLine(stdout, "ERROR: " + out);
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace ravok::ctl
