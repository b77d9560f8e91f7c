// The device tree as data: the local root with the serial ports and the USB tracker, the
// remote root with the trackers the data server listed, filtered by their description.
// The window draws it; the manager builds it and reacts to clicks on its nodes.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "remotelink/ServerOps.h"

namespace ravok {

// The node's kind is also its image index.
enum class NodeKind : int {
  LocalRoot = 0,
  RemoteRoot = 1,
  SerialPort = 2,
  RemoteDevice = 3,
  NoSerialPorts = 4,
  NoRemoteDevices = 5,
  Usb = 6,
};
constexpr int kNodeKinds = 7;

inline const QString kLocalRootText = QStringLiteral("Local managment");
inline const QString kRemoteRootText = QStringLiteral("Remote managment");
inline const QString kNoSerialPortsText = QStringLiteral("No serial ports");
inline const QString kNoRemoteDevicesText = QStringLiteral("No remote devices");
inline const QString kNoResultsText = QStringLiteral("No results");
inline const QString kUsbText = QStringLiteral("USB");

struct TreeNode {
  QString text;
  NodeKind kind = NodeKind::LocalRoot;
  int data = 0;  // remote trackers: 1-based position in the device list
  std::vector<TreeNode> children;
  friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

// Two roots, local first, both expanded.
using DeviceTree = std::vector<TreeNode>;

// Whether a tracker's description passes the filter: an empty filter passes everything,
// otherwise the lower-cased filter occurs in the lower-cased description.
bool PassesFilter(const QString& description, const QString& filter);

DeviceTree BuildDeviceTree(const QStringList& ports, bool usb, const TDeviceList& devices,
                           const QString& filter);

}  // namespace ravok
