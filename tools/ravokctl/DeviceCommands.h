// The commands every device group (--serial, --server, --usb) shares, run over the device
// link of the group's connection: their results as lines on stdout, or with --json as one
// JSON document for scripts.
#pragma once

#include <QJsonValue>
#include <QString>
#include <string>

#include "operations/DeviceLink.h"
#include "tools/ravokctl/ConsoleShell.h"
#include "tools/ravokctl/DeviceOptions.h"
#include "tools/ravokctl/Sources.h"

namespace ravok::ctl {

// One line of Latin-1 text on stdout (the console is UTF-8).
void PrintLatin1Line(const std::string& latin1);
// The document, compact, on one line of stdout.
void PrintJson(const QJsonValue& value);

// read: the parameter lines in catalogue order, those the tracker refused named on stderr.
bool ReadCommand(const DeviceOptions& o, DeviceLink& link);
// write FILE (or a repository entry): the difference on stderr (the shell's review), then
// "Wrote N parameters, deleted M" and the read-back check's findings on stderr. With --diff
// only the difference, on stdout. A difference found by the check is noted on the shell.
bool WriteCommand(const DeviceOptions& o, DeviceLink& link, ConsoleShell& shell, Sources& sources,
                  const QString& file, int deviceType);
// A device group's exit status: failed when the command failed or showed an error, and
// kExitCheckDiffers when a write went through but the tracker did not take all of it.
int DeviceExitStatus(bool ok, const ConsoleShell& shell);
// status or live: the lines, with the icon number after a tab with --icon.
bool TableCommand(const DeviceOptions& o, DeviceLink& link, bool status);

}  // namespace ravok::ctl
