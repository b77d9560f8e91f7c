/*
 * Keeps the firmware resume state in a three-line UTF-8 text file: position, IMEI, image name.
 * Save writes through QSaveFile, so the old file is replaced only when commit succeeds.
 */
#include "remotelink/UploadResume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace ravok {

// The file holds three lines: position, IMEI, image name.
bool UploadResume::Load(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  const QStringList l = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  // Save's trailing newline makes four parts. Fewer than three parts, or a non-numeric position,
  // leaves the state as it was.
  if (l.size() < 3) return false;
  bool ok = false;
  const uint32_t position = l[0].toUInt(&ok);
  if (!ok) return false;
  FirmwareLastPosition = position;
  FirmwareLastImei = l[1];
  FirmwareLastFileName = l[2];
  return true;
}

bool UploadResume::Save(const QString& file) const {
  QDir().mkpath(QFileInfo(file).path());
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  f.write((QString::number(FirmwareLastPosition) + QLatin1Char('\n') + FirmwareLastImei +
           QLatin1Char('\n') + FirmwareLastFileName + QLatin1Char('\n'))
              .toUtf8());
  return f.commit();
}

}  // namespace ravok
