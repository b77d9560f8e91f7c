/*
 * Decodes firmware XML into a byte image. ReadFirmwareXml walks every matching firmware element
 * and hands each record's text to StoreHexText, which writes bytes at one running count into an
 * image prefilled with 0xFF. LoadFirmwareDocument wraps that read, shows the messages for a failed
 * or empty decode, and sets the image's start and size from the count.
 */
#include "files/FirmwareXml.h"

#include <algorithm>

#include "files/XmlWalk.h"
#include "params/Hex.h"
#include "core/Shell.h"

namespace ravok {
namespace {

enum class Stored { Ok, BadPair, Full };

// Stores the pairs of text as bytes after the count already stored; a last single
// character is ignored.
Stored StoreHexText(const QString& text, int imageSize, std::vector<uint8_t>& image, int& count) {
  // i + 1 < size stops before an unpaired last character, so for the text "A1B" only the byte from
  // "A1" is stored.
  for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexValue(text[i].unicode());
    const int lo = HexValue(text[i + 1].unicode());
    // The pair is checked before the full check, so a non-hexadecimal pair reads as BadPair even
    // when the image is already full.
    if (hi < 0 || lo < 0) return Stored::BadPair;
    if (count >= imageSize) return Stored::Full;
    image[count++] = uint8_t(hi * 16 + lo);
  }
  return Stored::Ok;
}

}  // namespace

int ReadFirmwareXml(const QDomDocument& doc, int deviceType, int firmwareType, int imageSize,
                    std::vector<uint8_t>& image, int& count) {
  // A negative size counts as zero, so any record holding a byte then makes the read fail as full.
  imageSize = std::max(imageSize, 0);
  if (image.size() < size_t(imageSize)) image.resize(imageSize);
  std::fill(image.begin(), image.begin() + imageSize, uint8_t(0xFF));
  count = 0;
  bool found = false;
  bool failed = false;
  ForEachSection(doc, QStringLiteral("firmware"), [&](const QDomElement& fw) {
    if (failed || AttributeInt(fw, QStringLiteral("device")) != deviceType ||
        AttributeInt(fw, QStringLiteral("type")) != firmwareType)
      return;
    ForEachChild(fw, QStringLiteral("record"), [&](const QDomElement& record) {
      if (failed) return;
      found = true;
      // Once failed is set, later records and firmware elements are skipped, so count holds the
      // bytes stored before the failure.
      failed = StoreHexText(record.text(), imageSize, image, count) != Stored::Ok;
    });
  });
  return (found && !failed) ? 1 : 0;
}

bool LoadFirmwareDocument(Shell& shell, const QDomDocument& doc, int deviceType,
                          int firmwareType, int limit, FirmwareImage& image) {
  image = FirmwareImage{};
  int count = 0;
  // A document without a single byte would send a block of 0xFF as firmware.
  if (ReadFirmwareXml(doc, deviceType, firmwareType, limit, image.bytes, count) != 1 ||
      count == 0) {
    shell.ShowError(kMsgCannotReadFirmware);
    shell.ShowReason(
        QStringLiteral("no valid firmware of type %1 for device type %2 in the document")
            .arg(firmwareType)
            .arg(deviceType));
    return false;
  }
  image.start = 0;
  image.size = count;
  PadImage(image);
  return true;
}

}  // namespace ravok
