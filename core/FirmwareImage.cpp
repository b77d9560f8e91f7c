#include "core/FirmwareImage.h"

#include <QFileInfo>

namespace ravok {

bool IsIntelHexName(const QString& file) {
  // The extension is everything from the last dot of the file name itself.
  const QString name = QFileInfo(file).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && name.mid(dot) == QLatin1String(".hex");
}

void PadImage(FirmwareImage& image) {
  const size_t batches = (size_t(image.size) + kUploadBatchSize - 1) / kUploadBatchSize;
  const size_t end = size_t(image.start) + batches * kUploadBatchSize;
  if (image.bytes.size() < end) image.bytes.resize(end, 0xFF);
}

}  // namespace ravok
