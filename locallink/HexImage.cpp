/*
 * Reads an Intel HEX file into a reset image, logging why a read failed, and keeps the part after
 * the boot area as the image.
 */
#include "locallink/HexImage.h"

#include "locallink/IntelHex.h"
#include "core/Shell.h"

namespace ravok {

bool LoadHexImage(Shell& shell, const QString& file, int limit, int bootArea,
                  const QString& failText, FirmwareImage& image) {
  int size = 0;
  image = FirmwareImage{};
  QString why;
  if (!ReadIntelHex(file, limit, image.bytes, size, &why)) {
    shell.ShowError(failText);
    shell.AddLogLine(file + QStringLiteral(": ") + why);
    return false;
  }
  // An image of exactly bootArea bytes is refused too.
  if (size <= bootArea) {
    shell.ShowError(kMsgFirmwareTooShort);
    return false;
  }
  image.start = bootArea;
  image.size = size - bootArea;
  PadImage(image);
  return true;
}

}  // namespace ravok
