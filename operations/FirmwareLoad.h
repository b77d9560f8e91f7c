// Where the images of the firmware and accessory uploads come from: a local file (Intel HEX
// by extension, firmware XML otherwise) or an entry of the repository.
#pragma once

#include <QString>

#include "core/FirmwareImage.h"
#include "core/Shell.h"

namespace ravok {

class RepositoryClient;

// An upload's image: a local file, or the entry `name` of the repository when one is given.
struct ImageSource {
  ImageSource(QString file) : name(std::move(file)) {}  // NOLINT: a file name is a source
  ImageSource(QString entry, RepositoryClient& repo) : name(std::move(entry)), repository(&repo) {}

  QString name;
  RepositoryClient* repository = nullptr;

  // The name an interrupted remote upload is resumed under: the file's full name, or the
  // repository entry's name.
  QString ResumeName() const;
};

// The file side of Upgrade: a ".hex" file is read as Intel HEX (limit 524,288, the first
// 8192 bytes are the boot area), any other file as firmware XML of firmware type 1 for
// deviceType (limit 516,096, sent from offset 0). Shows its own message on failure.
// A repository entry is firmware XML of type 1, decoded as a file's; its failures show
// "Can not read firmware!".
bool LoadMainFirmware(Shell& shell, const ImageSource& source, int deviceType,
                      FirmwareImage& image);

// The file side of an accessory upload (firmware type 2..6, maximum image size, boot area
// skipped in Intel HEX images). ".hex": limit maximum + bootArea, failure shows
// "Can not process the selected file"; otherwise firmware XML with at most `maximum` bytes,
// failure shows "Can not read firmware!".
// A repository entry is firmware XML of that type with at most `maximum` bytes.
bool LoadAccessoryFirmware(Shell& shell, const ImageSource& source, int deviceType,
                           int firmwareType, int maximum, int bootArea, FirmwareImage& image);

}  // namespace ravok
