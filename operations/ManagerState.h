// The manager's state and the logic of its main window without widgets: the connection
// mode, the remote device list, the configuration rows with the pending deletions and the
// last records read or written, the device tree and its reactions, and one function per
// button of the Configuration tab. It owns the serial port, the frame protocol and the
// server connection; the window and ravokctl each own one and bind their controls to it.
#pragma once

#include <QDomDocument>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/Clock.h"
#include "core/Shell.h"
#include "files/ConfigXml.h"
#include "files/Repository.h"
#include "locallink/HidBackend.h"
#include "locallink/HidLink.h"
#include "locallink/LocalProtocol.h"
#include "locallink/SerialLink.h"
#include "operations/DeviceLink.h"
#include "operations/FirmwareLoad.h"
#include "operations/DeviceTree.h"
#include "operations/ManagerSettings.h"
#include "remotelink/ServerLink.h"
#include "remotelink/ServerOps.h"

namespace ravok {

enum class TMode : uint8_t { UnknownMode = 0, SerialMode = 1, RemoteMode = 2, UsbMode = 3 };

inline const QString kMsgNotSelected = QStringLiteral("Device is not selected");
inline const QString kMsgInvalidValue = QStringLiteral("Invalid parameter value");
inline const QString kMsgInvalidHeader = QStringLiteral("Invalid parameter header");
inline const QString kMsgCannotOpenPort = QStringLiteral("Can not open serial port: ");
inline const QString kMsgConnected = QStringLiteral("Connected");
inline const QString kMsgDisconnected = QStringLiteral("Disconnected");
inline const QString kMsgDeleteContent = QStringLiteral("Do you want to delete the content?");
inline const QString kMsgSpeedChange = QStringLiteral("To change the speed please connect again");

// Ticks of the 100 ms timer before the tree is rebuilt after a port went away.
constexpr int kUpdateTicksAfterRemoval = 5;

// The local port the manager opens: the serial link in the program, an in-process
// simulated tracker in tests. Frames come back through the callback given to Open.
class LocalPort : public FrameTransport {
 public:
  virtual bool Open(const QString& name, int baud, TSerialCallBack callback) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  // Why the last Open failed, when known.
  virtual QString LastError() const { return QString(); }
};

// Where the firmware and configuration source selector points.
enum class FileSource { Repository = 0, Local = 1 };

class ManagerState {
 public:
  // port: the local port to use; null gives the system's serial port. usb: the HID backend
  // of the USB link; null gives hidapi (the simulated tracker's socket in training and tests).
  explicit ManagerState(Shell& shell, std::unique_ptr<LocalPort> port = nullptr,
                        Clock& clock = SteadyClock::Instance(),
                        std::unique_ptr<HidBackend> usb = nullptr);
  ~ManagerState();
  ManagerState(const ManagerState&) = delete;
  ManagerState& operator=(const ManagerState&) = delete;

  // --- Fields of the main window -------------------------------------------------------
  TMode CurrentMode = TMode::UnknownMode;
  TDeviceList DeviceList;
  THeaderList DeleteList;
  // The tracker's configuration as last read or written.
  TDataList SettingsList;
  int UpdateTimer = 0;
  // The configuration editor's rows, the device type (4..13) and the write mode.
  ConfigGrid Grid{{}, {}, kMinDeviceType, WriteMode::Replace};
  FileSource Source = FileSource::Repository;
  int SpeedEntry = 0;      // 0: 9600, 1: 230400
  int PreferredEntry = 0;  // the preferred device type's position, for local connections
  ServerFields Server;
  QString Filter;
  DeviceTree Tree;
  QString SelectedNodeText;  // the text of the node last clicked
  int SelectedDevice = 0;    // its data: 1-based position in DeviceList for a remote tracker
  bool LocalConnected = false;
  bool RemoteConnected = false;
  bool DebugBoxVisible = false;
  bool TreeEnabled = true;
  // The write options of the Settings tab: review the difference before a write, read the
  // configuration back after it and compare.
  bool ShowChangesBeforeWriting = true;
  bool CheckAfterWriting = true;

  // Anything the window shows changed; it re-reads the fields.
  std::function<void()> onChanged;
  // The ports to list in the tree, in order.
  std::function<QStringList()> listPorts;
  // Whether a USB tracker is attached; the USB link by default.
  std::function<bool()> attachUsb;
  // Where the repository is and who the operator is there (the Settings tab).
  ServerFields RepositoryServer{QStringLiteral("127.0.0.1"), QStringLiteral("6000"),
                                QStringLiteral("user"), QStringLiteral("tolmek")};
  // Lets the operator choose an entry of the repository (the import/export dialog); without
  // one the repository source refuses with "Can not execute command!".
  RepositoryChooser* chooser = nullptr;
  // The repository client, its access filled from RepositoryServer and the device type.
  RepositoryClient& Repository();
  // Lets the operator choose a firmware of that type (1: the tracker's own) in the
  // repository; nothing when cancelled or when the list could not be had (shown then).
  std::optional<ImageSource> ChooseRepositoryFirmware(int firmwareType);

  Shell& shell() { return shell_; }
  LocalPort& Port() { return *port_; }
  LocalProtocol& Protocol() { return protocol_; }
  ServerLink& Link() { return server_; }
  HidLink& Usb() { return hid_; }
  // The "Enable debug" switch of the USB mode.
  void EnableDebug(bool checked);
  // The link of the current mode; in UnknownMode one that says "Device is not selected".
  DeviceLink& CurrentLink();
  // The remote tracker of the selected node, or null.
  const TDevice* SelectedRemoteDevice() const;
  int DeviceType() const { return Grid.deviceType; }
  void SetDeviceType(int type);

  // --- Configuration tab ---------------------------------------------------------------
  bool Read();
  // Writes the editor's rows with the write options of the Settings tab; the difference is
  // worked out against SettingsList when it is known, else against a fresh read.
  // Reads the tracker first and writes what differs from what it holds (a copy of an
  // earlier read could be another tracker's, swapped on the same port).
  bool Write();
  // ask shows the add dialog and gives the chosen name and value; false when cancelled.
  bool Add(const std::function<bool(QString& key, QString& value)>& ask);
  bool Delete(int row);
  // askFile gives the configuration file to import; false when cancelled.
  bool Import(const std::function<bool(QString& file)>& askFile);
  bool Export(const std::function<bool(QString& file)>& askFile);
  // ask shows the mode dialog with the IMEI filled in; false when cancelled.
  bool Mode(const std::function<bool(QString& imei, int& mode)>& ask);
  // Sets a row's value as the editor does (typing or the typed editor).
  void SetRowValue(int row, const QString& value);

  // --- Device tree and connections -----------------------------------------------------
  void BuildTree();
  void RefreshDeviceTree();
  // Ignored while an operation runs.
  void TreeView1Click(const TreeNode& node);
  bool Refresh();
  void SetFilter(const QString& filter);
  void Timer1Timer();
  // The port list now; a new port rebuilds the tree at once, a port that went away closes
  // the connected port when it was that one and rebuilds the tree a little later.
  void PortsPolled(const QStringList& ports);
  bool DropDeletions();
  void SpeedChange(int entry);
  // Closes the serial port and the server connection (the end of the program).
  void CloseAll();

 private:
  void Changed() {
    if (onChanged) onChanged();
  }
  void CloseSerial();
  QStringList Ports() const { return listPorts ? listPorts() : QStringList(); }
  void SetRowsFromLines(const std::vector<std::string>& lines);
  std::vector<std::string> GridLines() const;
  bool ImportDocument(QDomDocument& doc, const std::function<bool(QString&)>& askFile);
  bool RepositoryGetConfig(QDomDocument& doc);
  bool RepositoryPutConfig(const QByteArray& bytes);

  Shell& shell_;
  Clock& clock_;
  std::unique_ptr<LocalPort> port_;
  LocalProtocol protocol_;
  ServerLink server_;
  RepositoryClient repository_;
  std::unique_ptr<HidBackend> usbBackend_;
  HidLink hid_;
  std::unique_ptr<DeviceLink> serialDevice_;
  std::unique_ptr<DeviceLink> remoteDevice_;
  std::unique_ptr<DeviceLink> noDevice_;
  std::unique_ptr<DeviceLink> usbDevice_;
  TDevice selected_;  // copy of the selected remote tracker the remote link works on
  QStringList lastPorts_;
  bool lastUsb_ = false;
};

// The status text of a remote tracker's node click.
QString DeviceStatusText(const TDevice& d);

// The description drawn after an info row's name: "(" ConfigNameOf(first, second) ")", or
// empty.
QString RowDescription(const ConfigRow& row);


}  // namespace ravok
