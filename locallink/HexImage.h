// An Intel HEX firmware file read into an image buffer past its boot area.
#pragma once

#include <QString>

#include "core/FirmwareImage.h"
#include "core/Shell.h"

namespace ravok {

// Reads an Intel HEX file into image with `limit` bytes of room (the boot area included)
// and sets start = bootArea, size = image size - bootArea.
// Shows failText when the file cannot be read, "Firmware to short!" when the image is not
// longer than the boot area; false then.
bool LoadHexImage(Shell& shell, const QString& file, int limit, int bootArea,
                  const QString& failText, FirmwareImage& image);

}  // namespace ravok
