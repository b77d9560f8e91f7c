/*
 * Loads the image for firmware and accessory uploads by choosing a decoder from the source. A
 * repository entry goes to the repository client. A local file named as Intel HEX goes to
 * LoadHexImage, and any other file is parsed as XML and decoded by LoadFirmwareDocument. The main
 * firmware uses fixed limits, while an accessory takes the caller's maximum and boot area.
 */
#include "operations/FirmwareLoad.h"

#include <QFileInfo>

#include "files/FirmwareXml.h"
#include "files/Repository.h"
#include "locallink/HexImage.h"

namespace ravok {
namespace {

// Failing to parse the XML shows the generic message plus the file name and the reason. Decoding
// errors are reported by LoadFirmwareDocument.
bool LoadFirmwareXmlFile(Shell& shell, const QString& file, int deviceType, int firmwareType,
                         int limit, FirmwareImage& image) {
  QDomDocument doc;
  QString why;
  if (!LoadXmlFile(file, doc, &why)) {
    shell.ShowError(kMsgCannotReadFirmware);
    shell.ShowReason(file + QStringLiteral(": ") + why);
    return false;
  }
  return LoadFirmwareDocument(shell, doc, deviceType, firmwareType, limit, image);
}

}  // namespace

QString ImageSource::ResumeName() const {
  // A file is resumed under its absolute path, so a relative name still matches when the upload is
  // resumed later.
  return repository ? name : QFileInfo(name).absoluteFilePath();
}

bool LoadMainFirmware(Shell& shell, const ImageSource& source, int deviceType,
                      FirmwareImage& image) {
  if (source.repository)
    return source.repository->GetFirmware(kMainFirmwareType, source.name, kXmlFirmwareLimit,
                                          image);
  const QString& file = source.name;
  if (IsIntelHexName(file))
    return LoadHexImage(shell, file, kImageBufferSize, kBootAreaSize, kMsgCannotProcessFile,
                        image);
  return LoadFirmwareXmlFile(shell, file, deviceType, kMainFirmwareType, kXmlFirmwareLimit,
                             image);
}

bool LoadAccessoryFirmware(Shell& shell, const ImageSource& source, int deviceType,
                           int firmwareType, int maximum, int bootArea, FirmwareImage& image) {
  if (source.repository)
    return source.repository->GetFirmware(firmwareType, source.name, maximum, image);
  const QString& file = source.name;
  // The HEX buffer also holds the boot area that is skipped. For example, a maximum of 65536 with
  // a 4096-byte boot area gives a limit of 69632.
  if (IsIntelHexName(file))
    return LoadHexImage(shell, file, maximum + bootArea, bootArea,
                        kMsgCannotProcessFileAccessory, image);
  return LoadFirmwareXmlFile(shell, file, deviceType, firmwareType, maximum, image);
}

}  // namespace ravok
