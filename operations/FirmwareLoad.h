// The file side of the firmware and accessory uploads: Intel HEX by extension, firmware XML
// otherwise.
#pragma once

#include <QString>

#include "core/FirmwareImage.h"
#include "core/Shell.h"

namespace ravok {

// The file side of Upgrade: a ".hex" file is read as Intel HEX (limit 524,288, the first
// 8192 bytes are the boot area), any other file as firmware XML of firmware type 1 for
// deviceType (limit 516,096, sent from offset 0). Shows its own message on failure.
bool LoadMainFirmware(Shell& shell, const QString& file, int deviceType, FirmwareImage& image);

// The file side of an accessory upload (firmware type 2..6, maximum image size, boot area
// skipped in Intel HEX images). ".hex": limit maximum + bootArea, failure shows
// "Can not process the selected file"; otherwise firmware XML with at most `maximum` bytes,
// failure shows "Can not read firmware!".
bool LoadAccessoryFirmware(Shell& shell, const QString& file, int deviceType, int firmwareType,
                           int maximum, int bootArea, FirmwareImage& image);

}  // namespace ravok
