/*
 * Checks how firmware files become a FirmwareImage. Names ending in lowercase .hex are parsed as
 * Intel HEX, with the boot area skipped and too-short or malformed files refused. Any other name
 * is read as firmware XML, where the element must match the device and firmware type. Each refusal
 * shows one message and, where tested, logs the file and reason. Every case uses a fresh
 * FakeShell, so its messages and log stand alone.
 */
#include <gtest/gtest.h>

#include "files/FirmwareXml.h"
#include "operations/FirmwareLoad.h"
#include "tests/files/XmlTestUtil.h"
#include "tests/support/FakeShell.h"

namespace ravok {
namespace {

using test::DataFile;

// A minimal document: one firmware element with device and type attributes and a single record of
// hex text.
QByteArray FirmwareDoc(int device, int type, const QByteArray& hex) {
  return "<ravok><firmware device=\"" + QByteArray::number(device) + "\" type=\"" +
         QByteArray::number(type) + "\"><record>" + hex + "</record></firmware></ravok>";
}

TEST(FirmwareLoadTest, MainFirmwareByExtension) {
  test::TempFiles files;
  struct Case {
    const char* name;
    QString file;
    bool ok;
    int start, size;
    QString message;
  };
  // Hex files lose the 8192-byte boot area, so data at 0x2000 start at 8192. XML images start at 0
  // with one byte per hex pair, so the five pairs give 5 bytes.
  const Case cases[] = {
      {"hex: boot area skipped", DataFile("objcopy_2000.hex"), true, 8192, 4096, {}},
      {"hex: boot area only", DataFile("boot_only.hex"), false, 0, 0, kMsgFirmwareTooShort},
      {"hex: bad file", DataFile("lowercase.hex"), false, 0, 0, kMsgCannotProcessFile},
      {"HEX in capitals is firmware XML",
       files.Copy(DataFile("objcopy_2000.hex"), "FW.HEX"), false, 0, 0, kMsgCannotReadFirmware},
      {"xml: sent from offset 0", files.Write("fw.xml", FirmwareDoc(8, 1, "0102030405")), true, 0,
       5, {}},
      {"xml: other device", files.Write("fw9.xml", FirmwareDoc(9, 1, "01")), false, 0, 0,
       kMsgCannotReadFirmware},
      {"xml: accessory type", files.Write("fw2.xml", FirmwareDoc(8, 2, "01")), false, 0, 0,
       kMsgCannotReadFirmware},
      {"xml: missing file", "/nonexistent/fw.xml", false, 0, 0, kMsgCannotReadFirmware},
  };
  for (const Case& c : cases) {
    test::FakeShell shell;
    FirmwareImage image;
    EXPECT_EQ(LoadMainFirmware(shell, c.file, 8, image), c.ok) << c.name;
    EXPECT_EQ(shell.Texts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message})
        << c.name;
    // Image fields are checked only after a successful load.
    if (!c.ok) continue;
    EXPECT_EQ(image.start, c.start) << c.name;
    EXPECT_EQ(image.size, c.size) << c.name;
  }
}

TEST(FirmwareLoadTest, AHexFileCutShortIsRefusedWithItsLineInTheLog) {
  test::TempFiles files;
  // Both checksums are valid (02+20+00+00+AB+CD leaves 9A, so 66), so only the missing end record
  // is refused, reported at the last line's number.
  const QString file = files.Write("cut.hex", ":02200000ABCD66\n:022002001122A9\n");
  test::FakeShell shell;
  FirmwareImage image;
  EXPECT_FALSE(LoadMainFirmware(shell, file, 8, image));
  EXPECT_EQ(shell.Texts(), QStringList{kMsgCannotProcessFile});
  EXPECT_EQ(shell.log, QStringList{file + ": line 2: no end record"});
}

TEST(FirmwareLoadTest, ARefusedXmlFileSaysWhichFileAndWhy) {
  test::TempFiles files;
  const QString broken = files.Write("broken.xml", "<ravok>\n<firmware type=\"1\">\n</ravok>");
  // The log holds the system's error for the file, the XML parser's error with its position, or
  // why no element matched type 1 for device 8.
  const std::pair<QString, QString> cases[] = {
      {"/nonexistent/fw.xml", "/nonexistent/fw.xml: No such file or directory"},
      {broken, broken + ": Opening and ending tag mismatch. (line 3, column 8)"},
      {files.Write("fw9.xml", FirmwareDoc(9, 1, "01")),
       "no valid firmware of type 1 for device type 8 in the document"},
  };
  for (const auto& [file, reason] : cases) {
    test::FakeShell shell;
    FirmwareImage image;
    EXPECT_FALSE(LoadMainFirmware(shell, file, 8, image));
    EXPECT_EQ(shell.Texts(), QStringList{kMsgCannotReadFirmware});
    EXPECT_EQ(shell.log, QStringList{reason});
  }
}

TEST(FirmwareLoadTest, XmlFirmwareLargerThanTheLimitIsRefused) {
  test::TempFiles files;
  // toHex turns each 0x41 into the text 41, so the document holds exactly the limit; one more pair
  // is a byte over.
  const QByteArray exact = QByteArray(kXmlFirmwareLimit, 'A').toHex();  // "41" per byte
  test::FakeShell shell;
  FirmwareImage image;
  ASSERT_TRUE(LoadMainFirmware(shell, files.Write("max.xml", FirmwareDoc(8, 1, exact)), 8, image));
  EXPECT_EQ(image.size, kXmlFirmwareLimit);
  EXPECT_EQ(image.Data()[kXmlFirmwareLimit - 1], 0x41);
  EXPECT_FALSE(
      LoadMainFirmware(shell, files.Write("big.xml", FirmwareDoc(8, 1, exact + "41")), 8, image));
  EXPECT_EQ(shell.Texts(), QStringList{kMsgCannotReadFirmware});
}

TEST(FirmwareLoadTest, AccessoryImagesUseTheirLimitAndBootArea) {
  test::TempFiles files;
  const QString xml = files.Write("acc.xml", FirmwareDoc(8, 3, "A1B2C3"));
  struct Case {
    const char* name;
    QString file;
    int maximum, bootArea;
    bool ok;
    int start, size;
    QString message;
  };
  const Case cases[] = {
      // Data 0x2000..0x2FFF do not fit a maximum of 0x800 after an 8192-byte boot area: the
      // image is refused, not cut.
      {"hex larger than maximum plus boot area", DataFile("objcopy_2000.hex"), 0x800, 8192, false,
       0, 0, kMsgCannotProcessFileAccessory},
      {"hex without boot area", DataFile("objcopy_2000.hex"), 253952, 0, true, 0, 0x3000, {}},
      {"hex too short", DataFile("boot_only.hex"), 126976, 8192, false, 0, 0, kMsgFirmwareTooShort},
      {"bad hex", DataFile("bad_checksum.hex"), 126976, 8192, false, 0, 0,
       kMsgCannotProcessFileAccessory},
      {"xml of the accessory type", xml, 253952, 8192, true, 0, 3, {}},
      {"xml larger than the maximum", xml, 2, 8192, false, 0, 0, kMsgCannotReadFirmware},
  };
  // With no boot area the image runs from 0 to the data's end, 0x3000 bytes; the XML case gives 3
  // bytes from three pairs.
  for (const Case& c : cases) {
    test::FakeShell shell;
    FirmwareImage image;
    // Device 8 and accessory type 3 are fixed; the maximum and boot area come from each case.
    EXPECT_EQ(LoadAccessoryFirmware(shell, c.file, 8, 3, c.maximum, c.bootArea, image), c.ok)
        << c.name;
    EXPECT_EQ(shell.Texts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message})
        << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(image.start, c.start) << c.name;
    EXPECT_EQ(image.size, c.size) << c.name;
    // Whole batches are readable from the start, 0xFF past the file's bytes.
    EXPECT_GE(image.bytes.size(), size_t(c.start + 2048 * ((c.size + 2047) / 2048))) << c.name;
  }
}

}  // namespace
}  // namespace ravok
