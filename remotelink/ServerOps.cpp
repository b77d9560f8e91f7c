/*
 * Runs the remote operations on a ServerLink: each function formats a command line or a batch of
 * lines, runs it through ServerCommand or ServerExecute, and turns the "item: " answer lines into
 * the caller's lists with ItemText, the ItemField readers and ParseDataItem. Uploads cut the image
 * into 256-byte blocks padded with 0xFF, keep Fletcher-style sums, drive the link's block progress
 * and clear it on every return. Firmware uploads read and advance link.Resume, which ResumeCheck
 * sets up for the tracker and image beforehand.
 */
#include "remotelink/ServerOps.h"

#include <algorithm>
#include <array>

#include "params/Hex.h"

namespace ravok {
namespace {

const QString kItemPrefix = QStringLiteral("item: ");

// Gives 0 for anything that is not a decimal number, so a bad field reads the same as "0".
int64_t ToInt64(const QString& text) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok, 10);
  return ok ? v : 0;
}

// Blocks are cut from the caller's buffer; bytes past its end go out as 0xFF, the loaders'
// fill byte, so a short buffer is never read past.
std::array<uint8_t, kBlockSize> BlockOf(std::span<const uint8_t> image, int index) {
  // Filled first so a partial last block ends in 0xFF: a 600-byte image at index 2 copies 88 bytes
  // from offset 512 and leaves 168 at 0xFF. An index past the end gives an all-0xFF block.
  std::array<uint8_t, kBlockSize> block;
  block.fill(0xFF);
  const size_t start = static_cast<size_t>(index) * kBlockSize;
  if (start < image.size()) {
    const size_t n = std::min<size_t>(kBlockSize, image.size() - start);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(start), n, block.begin());
  }
  return block;
}

// Ceiling division for size >= 1: 600 bytes in 256-byte blocks give 599 / 256 + 1 = 3. A size of 0
// still gives 1, because -1 / 256 truncates to 0.
int BlockCount(int size, int blockSize) { return (size - 1) / blockSize + 1; }

// Fletcher-style sums of the firmware trailer and the bindata check value.
struct Sums {
  uint16_t s1 = 0;
  uint16_t s2 = 0;
  // s1 sums the bytes and s2 sums the successive s1 values, both wrapping at 16 bits: bytes 1, 2
  // give s1 = 1, s2 = 1, then s1 = 3, s2 = 4.
  void Add(std::span<const uint8_t> bytes) {
    for (uint8_t x : bytes) {
      s1 = static_cast<uint16_t>(s1 + x);
      s2 = static_cast<uint16_t>(s2 + s1);
    }
  }
};

// Low byte first: 0x1234 gives the bytes 34 12, so "3412". Hex32 below works the same way.
QString Hex16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
  return HexOf(b);
}

QString Hex32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return HexOf(b);
}

QString BlockItem(uint32_t tag, const std::array<uint8_t, kBlockSize>& block) {
  return kItemPrefix + QString::number(tag) + QStringLiteral(",256,") + HexOf(block);
}

void EndBlockProgress(ServerLink& link) {
  link.progress().ShowBlockProgress(0);
  link.progress().SetBlockProgressMax(0);
}

// Walks the answer of a record reader; stops at the first malformed item.
template <typename OnHeader>
bool ReadRecordItems(const QStringList& answer, TDataList& list, OnHeader onHeader) {
  for (const QString& line : answer) {
    // The header callback sees every line, items included. A malformed item ends the walk, keeping
    // the records read before it.
    onHeader(line);
    const QString item = ItemText(line);
    if (item.isNull()) continue;
    TData rec;
    if (!ParseDataItem(item, rec)) return false;
    list.push_back(rec);
  }
  return true;
}

// Returns -1 when the command fails or no line starts with the header, else the count of the last
// such line. The list keeps the records up to any malformed item.
int ServerReadRecords(ServerLink& link, const char* word, const char* header,
                      const TDevice& device, TDataList& list) {
  list.clear();
  QStringList answer;
  if (!link.ServerCommand(QLatin1String(word) + device.Imei, answer, true)) return -1;
  int result = -1;
  const QLatin1String prefix(header);
  ReadRecordItems(answer, list, [&](const QString& line) {
    if (line.startsWith(prefix)) result = HeaderCount(line, static_cast<int>(prefix.size()));
  });
  return result;
}

// getparam and setparam answers: exactly two lines, the second an item.
enum class ParamAnswer { Bad, NotItem, Item };

// Shows an error only for a wrong line count. A second line without the item prefix gives NotItem
// with no message.
ParamAnswer CheckParamAnswer(ServerLink& link, const QStringList& answer) {
  if (answer.size() != 2) {
    link.shell().ShowError(QStringLiteral("Unexpected answer!"));
    return ParamAnswer::Bad;
  }
  return answer[1].startsWith(kItemPrefix) ? ParamAnswer::Item : ParamAnswer::NotItem;
}

// The two answer lines of bindata; the second must be "item: " and the block count.
bool CheckBinDataAnswer(ServerLink& link, const QStringList& answer, int blocks) {
  if (answer.size() != 2) {
    link.shell().ShowError(QStringLiteral("Unexpected answer!"));
    return false;
  }
  // Text comparison: only the exact "item: N" for the block count passes.
  if (answer[1] != kItemPrefix + QString::number(blocks)) {
    link.shell().ShowError(QStringLiteral("Data overflow!"));
    return false;
  }
  return true;
}

}  // namespace

QString HexOf(std::span<const uint8_t> bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size() * 2));
  for (uint8_t b : bytes) {
    out.append(QLatin1Char(HexHigh(b)));
    out.append(QLatin1Char(HexLow(b)));
  }
  return out;
}

// The 64-bit value is cut to 32 bits: "-1" gives 4294967295, and "4294967296" gives 0.
uint32_t ItemU32(const QString& item, int n) {
  return static_cast<uint32_t>(ToInt64(ItemField(item, n)));
}

uint16_t ItemU16(const QString& item, int n) {
  bool ok = false;
  const int v = ItemField(item, n).toInt(&ok, 10);
  return ok ? static_cast<uint16_t>(v) : 0;
}

QString ItemText(const QString& line) {
  if (!line.startsWith(kItemPrefix)) return QString();
  QString rest = line.mid(kItemPrefix.size());
  // A line that is just the prefix gives an empty, non-null string. Callers can then tell an empty
  // item from a non-item line, which gives null.
  if (rest.isNull()) rest = QStringLiteral("");
  return rest;
}

bool ParseDataItem(const QString& item, TData& rec) {
  const uint16_t pid = ItemU16(item, 1);
  const uint16_t len = ItemU16(item, 2);
  const QString hex = ItemField(item, 3);
  // hex must hold exactly 2 x len digits, e.g. 6 for len 3. rec is written only after every pair
  // decodes, high digit first.
  if (len > kRecordDataSize || hex.size() != 2 * len) return false;
  std::array<uint8_t, kRecordDataSize> data{};
  for (int i = 0; i < len; ++i) {
    const int hi = HexValue(hex[2 * i].unicode());
    const int lo = HexValue(hex[2 * i + 1].unicode());
    if (hi < 0 || lo < 0) return false;
    data[static_cast<size_t>(i)] = static_cast<uint8_t>(hi << 4 | lo);
  }
  rec.Hdr = {pid, len};
  rec.Data = data;
  return true;
}

// Missing fields read as empty or 0, so a short item still makes a device.
TDevice DeviceOfItem(const QString& item) {
  TDevice d;
  d.Imei = ItemField(item, 1);
  d.Description = ItemField(item, 2);
  d.DatabaseKey = ItemU32(item, 3);
  d.Ccid = ItemField(item, 4);
  d.Version = ItemU32(item, 5);
  d.RxData = ItemU32(item, 6);
  d.TxData = ItemU32(item, 7);
  d.IP = ItemField(item, 8);
  d.Port = ItemU16(item, 9);
  d.TimeDate = ItemField(item, 10);
  d.Timeout = ItemU32(item, 11);
  return d;
}

TUdpMode UdpModeOfItem(const QString& item) {
  return {ItemField(item, 1), ItemField(item, 2), ItemU32(item, 3), ItemU32(item, 4)};
}

bool ServerList(ServerLink& link, TDeviceList& list) {
  list.clear();
  QStringList answer;
  if (!link.ServerCommand(QStringLiteral("list"), answer, false)) return false;
  for (const QString& line : answer) {
    const QString item = ItemText(line);
    if (!item.isNull()) list.push_back(DeviceOfItem(item));
  }
  return true;
}

bool ServerDevices(ServerLink& link, TUdpModeList& list) {
  list.clear();
  QStringList answer;
  if (!link.ServerCommand(QStringLiteral("devices"), answer, false)) return false;
  for (const QString& line : answer) {
    const QString item = ItemText(line);
    if (!item.isNull()) list.push_back(UdpModeOfItem(item));
  }
  return true;
}

bool ServerData(ServerLink& link, const TDevice& device, TDataList& list) {
  list.clear();
  QStringList answer;
  if (!link.ServerCommand(QStringLiteral("data ") + device.Imei, answer, true)) return false;
  return ReadRecordItems(answer, list, [](const QString&) {});
}

int ServerReadConfig(ServerLink& link, const TDevice& device, TDataList& list) {
  return ServerReadRecords(link, "readcfg ", "configuration: ", device, list);
}

int ServerReadFirmware(ServerLink& link, const TDevice& device, TDataList& list) {
  return ServerReadRecords(link, "readfirm ", "firmware: ", device, list);
}

int ServerReadStatus(ServerLink& link, const TDevice& device, TDataList& list) {
  return ServerReadRecords(link, "readstat ", "status: ", device, list);
}

QStringList WriteConfigLines(const QString& imei, const THeaderList& deletions,
                             const TDataList& records) {
  QStringList lines;
  // Deletion blocks round up: 130 deletions give (130 + 63) / 64 = 3 blocks of 64, 64 and 2
  // headers. With 5 records, the first line reads "writecfg imei,8".
  const size_t blocks = (deletions.size() + kDeleteBlockHeaders - 1) / kDeleteBlockHeaders;
  lines << QStringLiteral("writecfg ") + imei + QLatin1Char(',') +
               QString::number(blocks + records.size());
  for (size_t b = 0; b < blocks; ++b) {
    const size_t first = b * kDeleteBlockHeaders;
    const size_t k = std::min<size_t>(kDeleteBlockHeaders, deletions.size() - first);
    // Each deleted header is Hex16 of pid then of len, four bytes, so the length field is 4 x k:
    // 256 for 64 headers, 8 for 2.
    QString line = kItemPrefix + QStringLiteral("65535,") + QString::number(4 * k) +
                   QLatin1Char(',');
    for (size_t i = first; i < first + k; ++i)
      line += Hex16(deletions[i].Pid) + Hex16(deletions[i].Len);
    lines << line;
  }
  for (const TData& rec : records) {
    const size_t len = std::min<size_t>(rec.Hdr.Len, kRecordDataSize);
    lines << kItemPrefix + QString::number(rec.Hdr.Pid) + QLatin1Char(',') +
                 QString::number(rec.Hdr.Len) + QLatin1Char(',') +
                 HexOf(std::span(rec.Data.data(), len));
  }
  return lines;
}

bool ServerWriteConfig(ServerLink& link, const TDevice& device, const THeaderList& deletions,
                       const TDataList& records) {
  QStringList answer;
  return link.ServerExecute(WriteConfigLines(device.Imei, deletions, records), answer, true);
}

bool ServerSetMode(ServerLink& link, const QString& imei, int mode) {
  QStringList answer;
  return link.ServerCommand(
      QStringLiteral("setmode ") + imei + QLatin1Char(',') + QString::number(mode), answer, true);
}

void ResumeCheck(ServerLink& link, const QString& imei, const QString& file) {
  // A new tracker or image restarts from 0 and records the pair. The same pair with a saved
  // position asks the operator, and a refusal restarts. ServerWriteFirmware reads the position
  // left here.
  if (imei != link.Resume.FirmwareLastImei || file != link.Resume.FirmwareLastFileName) {
    link.Resume.FirmwareLastPosition = 0;
    link.Resume.FirmwareLastImei = imei;
    link.Resume.FirmwareLastFileName = file;
  } else if (link.Resume.FirmwareLastPosition > 0 &&
             !link.shell().Confirm(kMsgContinueUpload)) {
    link.Resume.FirmwareLastPosition = 0;
  }
}

bool ServerWriteFirmware(ServerLink& link, const TDevice& device, int size, uint32_t listValue,
                         std::span<const uint8_t> image) {
  const int blocks = BlockCount(size, kBlockSize);
  const QString header = QStringLiteral("writefirm ") + device.Imei + QLatin1Char(',');
  // One step per block, plus one for the closing transaction.
  link.progress().SetBlockProgressMax(blocks + 1);
  Sums sums;
  QStringList batch;
  QStringList answer;
  for (int i = 1; i <= blocks; ++i) {
    link.progress().ShowBlockProgress(i);
    const auto block = BlockOf(image, i - 1);
    batch << BlockItem(static_cast<uint32_t>(i), block);
    sums.Add(block);
    // Batches fill to kBlocksPerBatch, or hold one block when SlowUpload is set. A partial last
    // batch is not sent in the loop: with 10 blocks, blocks 1 to 8 go in one transaction, and 9
    // and 10 go with the trailer.
    if (batch.size() < kBlocksPerBatch && !link.SlowUpload) continue;
    batch.prepend(header + QString::number(batch.size()));
    // The position is the last block of an acknowledged batch. A batch ending at or below it is
    // skipped, yet its blocks were already summed, so the trailer covers the whole image.
    if (link.Resume.FirmwareLastPosition >= static_cast<uint32_t>(i)) {
      // Acknowledged before an interruption: skipped on resume.
      link.Sleep(kIdleSleep);
      link.shell().ProcessMessages();
    } else if (link.ServerExecute(batch, answer, true)) {
      link.Resume.FirmwareLastPosition = static_cast<uint32_t>(i);
    } else {
      EndBlockProgress(link);
      return false;
    }
    batch.clear();
  }
  link.progress().ShowBlockProgress(blocks + 1);
  const uint16_t count = static_cast<uint16_t>(blocks);
  // Either trailer item declares 6 bytes: the block count (cut to 16 bits), then either s1 and s2
  // or the four bytes of listValue.
  if (listValue == 0)
    batch << kItemPrefix + QStringLiteral("65535,6,") + Hex16(count) + Hex16(sums.s1) +
                 Hex16(sums.s2);
  else
    batch << kItemPrefix + QStringLiteral("65534,6,") + Hex16(count) + Hex32(listValue);
  batch.prepend(header + QString::number(batch.size()));
  const bool ok = link.ServerExecute(batch, answer, true);
  // Only a finished upload clears the position. A failure keeps the last acknowledged block for
  // the next try.
  if (ok) link.Resume.FirmwareLastPosition = 0;
  EndBlockProgress(link);
  return ok;
}

bool ServerBinData(ServerLink& link, const QString& imei, int size, uint8_t accessory,
                   uint16_t type, std::span<const uint8_t> image) {
  const QString head = QStringLiteral("bindata ") + imei;
  QStringList answer;
  if (type == kSingleBlockType) {
    const int blocks = BlockCount(size, kBlockSize);
    link.progress().SetBlockProgressMax(blocks);
    Sums sums;
    // Each transaction repeats the check value, so it is summed over all blocks first, padding
    // included: s2 in the high 16 bits, s1 in the low.
    for (int i = 0; i < blocks; ++i) sums.Add(BlockOf(image, i));
    const uint32_t check = static_cast<uint32_t>(sums.s2) << 16 | sums.s1;
    for (int s = 1; s <= blocks; ++s) {
      link.progress().ShowBlockProgress(s);
      // Carries the block index from 0, the check, the block total and the accessory. The answer
      // must be "item: 1".
      const QStringList lines{
          head + QStringLiteral(",1,%1,%2,%3,%4").arg(s - 1).arg(check).arg(blocks).arg(accessory),
          BlockItem(type, BlockOf(image, s - 1))};
      const Duration t0 = link.clock().Now();
      if (!link.ServerExecute(lines, answer, true) || !CheckBinDataAnswer(link, answer, 1)) {
        EndBlockProgress(link);
        return false;
      }
      // Timed from before the transaction: one taking 300 ms leaves about 996 ms of the 1296 ms
      // pause.
      link.WaitUntil(t0 + (link.SlowUpload ? kBinDataSlowPause : kBinDataPause));
    }
  } else {
    // Batches are 8 blocks, 2048 bytes: 5000 bytes give 3 batches, and the header announces 24
    // blocks, with the tail filled by 0xFF blocks.
    const int batches = BlockCount(size, kBlockSize * kBlocksPerBatch);
    link.progress().SetBlockProgressMax(batches);
    uint32_t sent = 0;
    for (int s = 1; s <= batches; ++s) {
      link.progress().ShowBlockProgress(s);
      const int first = kBlocksPerBatch * (s - 1);
      // sent is the wrapping byte sum of all earlier batches, read before this batch's bytes are
      // added below.
      QStringList lines{head + QStringLiteral(",8,%1,%2,%3,%4")
                                   .arg(first)
                                   .arg(sent)
                                   .arg(kBlocksPerBatch * batches)
                                   .arg(accessory)};
      const Duration t0 = link.clock().Now();
      for (int b = first; b < first + kBlocksPerBatch; ++b) {
        const auto block = BlockOf(image, b);
        lines << BlockItem(type, block);
        for (uint8_t x : block) sent += x;
      }
      if (!link.ServerExecute(lines, answer, true) ||
          !CheckBinDataAnswer(link, answer, kBlocksPerBatch)) {
        EndBlockProgress(link);
        return false;
      }
      if (link.SlowUpload) link.WaitUntil(t0 + kBinDataPause);
    }
  }
  EndBlockProgress(link);
  return true;
}

bool ServerGetParam(ServerLink& link, const QString& imei, uint32_t id, uint32_t values[4]) {
  QStringList answer;
  if (!link.ServerCommand(
          QStringLiteral("getparam ") + imei + QLatin1Char(',') + QString::number(id), answer,
          true))
    return false;
  const ParamAnswer kind = CheckParamAnswer(link, answer);
  if (kind != ParamAnswer::Item) return false;
  const QString item = ItemText(answer[1]);
  // values is filled before field 1 is checked against id, so it is written even when the answer
  // is then rejected.
  for (int i = 0; i < 4; ++i) values[i] = ItemU32(item, i + 2);
  if (ToInt64(ItemField(item, 1)) != static_cast<int64_t>(id)) {
    link.shell().ShowError(QStringLiteral("Unexpected answer!"));
    return false;
  }
  return true;
}

bool ServerSetParam(ServerLink& link, const QString& imei, uint32_t id, const uint32_t values[4]) {
  QString line = QStringLiteral("setparam ") + imei + QLatin1Char(',') + QString::number(id);
  for (int i = 0; i < 4; ++i) line += QLatin1Char(',') + QString::number(values[i]);
  QStringList answer;
  if (!link.ServerCommand(line, answer, true)) return false;
  if (CheckParamAnswer(link, answer) != ParamAnswer::Item) return false;
  if (ToInt64(ItemText(answer[1])) != static_cast<int64_t>(id)) {
    link.shell().ShowError(QStringLiteral("Unexpected answer!"));
    return false;
  }
  return true;
}

void SortDevices(TDeviceList& list) {
  // Stable: devices with equal descriptions keep the server's order.
  std::stable_sort(list.begin(), list.end(), [](const TDevice& a, const TDevice& b) {
    return a.Description < b.Description;
  });
}

// Sorts a copy, since the list comes by value. The dump ends with the row count, e.g. "3 rows".
QStringList UdpModeDump(TUdpModeList list) {
  std::stable_sort(list.begin(), list.end(), [](const TUdpMode& a, const TUdpMode& b) {
    if (a.Description != b.Description) return a.Description < b.Description;
    return a.Imei < b.Imei;
  });
  QStringList out{QStringLiteral("Description,UdpCopyMode,IMEI,DatabaseKey")};
  for (const TUdpMode& m : list)
    out << m.Description + QLatin1Char(',') + QString::number(m.UdpCopyMode) + QLatin1Char(',') +
               m.Imei + QLatin1Char(',') + QString::number(m.DatabaseKey);
  out << QString::number(list.size()) + QStringLiteral(" rows");
  return out;
}

}  // namespace ravok
