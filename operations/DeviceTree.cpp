/*
 * Builds the two-root device tree from the polled ports, the USB presence flag and the server's
 * device list. The local root gets one node per serial port, plus a USB node when a tracker is
 * attached, and a placeholder only when it has neither. The remote root lists the trackers whose
 * description passes the filter, each tagged with its 1-based list position, or a placeholder when
 * nothing is listed or nothing matches.
 */
#include "operations/DeviceTree.h"

namespace ravok {

bool PassesFilter(const QString& description, const QString& filter) {
  return filter.isEmpty() || description.toLower().contains(filter.toLower());
}

DeviceTree BuildDeviceTree(const QStringList& ports, bool usb, const TDeviceList& devices,
                           const QString& filter) {
  TreeNode local{kLocalRootText, NodeKind::LocalRoot, 0, {}};
  for (const QString& port : ports) local.children.push_back({port, NodeKind::SerialPort, 0, {}});
  // With USB present and no ports, only the USB node is added and no placeholder.
  if (usb)
    local.children.push_back({kUsbText, NodeKind::Usb, 0, {}});
  else if (ports.isEmpty())
    local.children.push_back({kNoSerialPortsText, NodeKind::NoSerialPorts, 0, {}});

  TreeNode remote{kRemoteRootText, NodeKind::RemoteRoot, 0, {}};
  if (devices.empty()) {
    remote.children.push_back({kNoRemoteDevicesText, NodeKind::NoRemoteDevices, 0, {}});
  } else {
    // Pre-lowering the filter once keeps a keystroke over a large fleet cheap.
    const QString lowered = filter.toLower();
    for (size_t i = 0; i < devices.size(); ++i) {
      const QString& d = devices[i].Description;
      // Same rule as PassesFilter, with the filter lowered once outside the loop.
      if (lowered.isEmpty() || d.toLower().contains(lowered))
        remote.children.push_back({d, NodeKind::RemoteDevice, static_cast<int>(i + 1), {}});
    }
    // "No results" uses the NoRemoteDevices kind, so a click on it is handled like the other
    // placeholder.
    if (remote.children.empty())
      remote.children.push_back({kNoResultsText, NodeKind::NoRemoteDevices, 0, {}});
  }
  return {std::move(local), std::move(remote)};
}

}  // namespace ravok
