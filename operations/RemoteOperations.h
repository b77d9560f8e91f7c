// What only a tracker reached through the data server has: the connection mode, the UDP
// mode list, the extra entries and accessory uploads, and the rules the remote device link
// follows (status by firmware version, the firmware state text, the count messages).
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/DeviceType.h"
#include "operations/FirmwareLoad.h"
#include "operations/Operation.h"
#include "params/Records.h"
#include "params/TextLocale.h"
#include "remotelink/ExtraParams.h"
#include "remotelink/ServerOps.h"

namespace ravok {

inline const QString kMsgNotConnected = QStringLiteral("Not connected to server");
inline const QString kMsgDescriptionChanged = QStringLiteral("Description is changed. Continue?");
inline const QString kMsgParamCountWrong = QStringLiteral("The number of parameters is incorrect");
inline const QString kMsgModeChanged = QStringLiteral("Mode changed");

// "The number of parameters is incorrect: " records "/" announced.
QString ParamCountText(size_t records, int announced);

// Whether the tracker's firmware can report its status through the server.
bool CanReadStatus(uint32_t version);
// The tracker's own record from the device list, for firmware that cannot report status.
std::vector<TableLine> DeviceLines(const TDevice& device);
// The "Firmware:" text of the firmware information records.
QString FirmwareInfoText(const TDataList& records);

// Whether the records may be written: a description that differs from the server's for
// this tracker is confirmed by the operator.
bool DescriptionAccepted(Shell& shell, const TDevice& device, const TDataList& records);

// Mode: needs the open server connection; the IMEI is the one the operator typed.
bool RemoteSetMode(ServerLink& link, const QString& imei, int mode);
// The UDP mode list into the debug log and lines; needs the open server connection.
bool UdpModeLines(ServerLink& link, QStringList& lines);

// The Extra entries; logLine receives the log line after the time stamp `stamp`.
bool RemoteExtraSet(ServerLink& link, const TDevice& device, int pos, const QString& text,
                    const QString& stamp, QString& logLine);
bool RemoteExtraGet(ServerLink& link, const TDevice& device, int pos, const QString& stamp,
                    QString& logLine);
bool RemoteAccessoryUpload(ServerLink& link, const TDevice& device, int pos,
                           const ImageSource& source,
                           int deviceType, const QString& stamp, QString& logLine);

}  // namespace ravok
