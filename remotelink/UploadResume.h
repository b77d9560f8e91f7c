// Where an interrupted firmware or key list upload through the data server stands: the last
// block the server acknowledged, for which tracker and which image. The next upload of the
// same image to the same tracker may go on from there. The window keeps it while it runs;
// ravokctl keeps it in a file between runs.
#pragma once

#include <QString>
#include <cstdint>

namespace ravok {

struct UploadResume {
  uint32_t FirmwareLastPosition = 0;
  QString FirmwareLastImei;
  QString FirmwareLastFileName;

  // Reads the state kept by Save; false (state untouched) when there is none or it is not
  // whole.
  bool Load(const QString& file);
  // Writes the state, creating the file's folder; false when it cannot be written.
  bool Save(const QString& file) const;
};

}  // namespace ravok
