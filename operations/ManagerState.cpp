/*
 * Holds the manager's connections and its configuration tab. It owns the serial port, protocol,
 * data server, repository client and HID link, and CurrentLink picks the device link for
 * CurrentMode. Tree clicks, Refresh and port polling set CurrentMode, remoteDevice_ and selected_,
 * which CurrentLink then reads. Configuration operations edit Grid, SettingsList and DeleteList
 * and call Changed() afterwards. Most actions stop early while the shell's semaphore is held, or
 * claim the shell through BeginBusy or AsOperation.
 */
#include "operations/ManagerState.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "files/FirmwareXml.h"
#include "locallink/HidapiBackend.h"
#include "locallink/SerialLink.h"
#include "operations/DeviceOperations.h"
#include "operations/RemoteDeviceLink.h"
#include "operations/RemoteOperations.h"
#include "operations/SerialDeviceLink.h"
#include "operations/UsbDeviceLink.h"
#include "params/Params.h"

namespace ravok {
namespace {

// The system's serial port behind the local-port seam.
class SystemSerialPort final : public LocalPort {
 public:
  // Forwards each LocalPort call to a SerialLink.
  explicit SystemSerialPort(Shell& shell) : link_(shell) {}
  bool Open(const QString& name, int baud, TSerialCallBack callback) override {
    return link_.SerialOpen(name, baud, std::move(callback));
  }
  bool Close() override { return link_.SerialClose(); }
  bool IsOpen() const override { return link_.SerialIsOpen(); }
  QString LastError() const override { return link_.LastError(); }
  bool Write(const uint8_t* data, size_t n) override { return link_.SerialWrite(data, n); }
  bool Lost() const override { return link_.Lost(); }

 private:
  SerialLink link_;
};

// A connection that cannot run device operations: no tracker selected, or a connection
// the program cannot use yet. Every operation shows the one message and fails.
class RefusingDeviceLink final : public DeviceLink {
 public:
  // Used as the current link in unknown mode and in remote mode without a tracker.
  RefusingDeviceLink(Shell& shell, QString message) : shell_(shell), message_(std::move(message)) {}
  Shell& shell() override { return shell_; }
  bool ReadConfiguration(TDataList&, ConfigReadUse) override { return Refuse(); }
  bool ConfirmWrite(const TDataList&) override { return Refuse(); }
  bool WriteConfiguration(const THeaderList&, const TDataList&) override { return Refuse(); }
  bool ReadStatus(TDataList&) override { return Refuse(); }
  bool ReadLiveData(TDataList&) override { return Refuse(); }
  bool ReadInfo(QString&) override { return Refuse(); }
  bool SendTextCommand(const QString&, bool) override { return Refuse(); }
  bool Dump() override { return Refuse(); }
  bool UploadImage(const ImageUpload&) override { return Refuse(); }

 private:
  bool Refuse() {
    shell_.ShowError(message_);
    return false;
  }
  Shell& shell_;
  QString message_;
};

// Unlike the std::string helpers in DeviceTabs, a line without "=" gives an empty name here and
// the whole line as its value; for example, "abc" gives name "" and value "abc".
QString LineName(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? QString() : FromLatin1(line.substr(0, eq));
}

QString LineValue(const std::string& line) {
  const size_t eq = line.find('=');
  return FromLatin1(eq == std::string::npos ? line : line.substr(eq + 1));
}

bool HasExtension(const QString& file) {
  // Only an empty suffix counts as missing, so "conf" gets ".xml" while "conf.txt" is kept.
  return !QFileInfo(file).suffix().isEmpty();
}

}  // namespace

QString RowDescription(const ConfigRow& row) {
  const std::string name = ToLatin1(row.name);
  // Only names known to InfoOfName get a description. Fields 1 and 2 of the value are read as
  // integers, with unreadable fields taken as 0, and are then looked up with ConfigNameOf. An
  // empty lookup result gives no text.
  if (!InfoOfName(name)) return {};
  const std::string value = ToLatin1(row.value);
  auto field = [&](int n) {
    bool ok = false;
    const int v = QString::fromStdString(FieldOf(n, value)).trimmed().toInt(&ok);
    return ok ? static_cast<uint16_t>(v) : uint16_t{0};
  };
  const std::string d = ConfigNameOf(field(1), field(2));
  return d.empty() ? QString() : QStringLiteral("(") + FromLatin1(d) + QStringLiteral(")");
}

QString DeviceStatusText(const TDevice& d) {
  // One status line summarizing the selected tracker.
  return QStringLiteral("Imei:") + d.Imei + QStringLiteral(" Ver:") + QString::number(d.Version) +
         QStringLiteral(" Key:") + QString::number(d.DatabaseKey) + QStringLiteral(" Ccid:") +
         d.Ccid + QStringLiteral(" IP:") + d.IP + QStringLiteral(":") + QString::number(d.Port) +
         QStringLiteral(" Time:") + d.TimeDate + QStringLiteral("/") + QString::number(d.Timeout) +
         QStringLiteral(" Rx:") + QString::number(d.RxData) + QStringLiteral(" Tx:") +
         QString::number(d.TxData);
}

// A null port or USB backend is replaced by the system one. The initializers dereference port_ and
// usbBackend_, so those members have to be initialized before protocol_ and hid_.
ManagerState::ManagerState(Shell& shell, std::unique_ptr<LocalPort> port, Clock& clock,
                           std::unique_ptr<HidBackend> usb)
    : shell_(shell),
      clock_(clock),
      port_(port ? std::move(port) : std::make_unique<SystemSerialPort>(shell)),
      protocol_(shell, *port_, clock),
      server_(shell, protocol_.Progress(), clock),
      repository_(shell, clock),
      usbBackend_(usb ? std::move(usb) : std::make_unique<HidapiBackend>()),
      hid_(shell, *usbBackend_, clock),
      serialDevice_(std::make_unique<SerialDeviceLink>(protocol_)),
      noDevice_(std::make_unique<RefusingDeviceLink>(shell, kMsgNotSelected)),
      usbDevice_(std::make_unique<UsbDeviceLink>(hid_)) {
  // A tracker already attached stays so: attaching again would drop its debug stream.
  attachUsb = [this] { return hid_.IsAttached() || hid_.HidAttach(); };
}

void ManagerState::EnableDebug(bool checked) {
  // Only the USB link takes the debug switch.
  if (CurrentMode == TMode::UsbMode) hid_.EnableDebug(checked);
}

ManagerState::~ManagerState() {
  CloseAll();
}

void ManagerState::CloseAll() {
  // Closes every connection, whatever the current mode.
  port_->Close();
  usbBackend_->Close();
  server_.remote().RemoteClose();
}

DeviceLink& ManagerState::CurrentLink() {
  // Remote mode without a selected tracker, and unknown mode, both give the refusing link.
  switch (CurrentMode) {
    case TMode::SerialMode:
      return *serialDevice_;
    case TMode::RemoteMode:
      if (remoteDevice_) return *remoteDevice_;
      return *noDevice_;
    case TMode::UsbMode:
      return *usbDevice_;
    case TMode::UnknownMode:
      break;
  }
  return *noDevice_;
}

const TDevice* ManagerState::SelectedRemoteDevice() const {
  // Points at the copy kept in selected_, which the next tracker click overwrites.
  return CurrentMode == TMode::RemoteMode && remoteDevice_ ? &selected_ : nullptr;
}

void ManagerState::SetDeviceType(int type) {
  // Types that IsDeviceType rejects are ignored.
  if (!IsDeviceType(type)) return;
  Grid.deviceType = type;
  protocol_.SetDeviceType(type);
  Changed();
}

// --- Configuration tab -------------------------------------------------------------------

void ManagerState::SetRowsFromLines(const std::vector<std::string>& lines) {
  Grid.rows.clear();
  for (const std::string& line : lines) {
    const QString name = LineName(line);
    // The third field records whether the name has a dialog.
    Grid.rows.push_back({name, LineValue(line), DialogOfName(ToLatin1(name)) > 0});
  }
}

std::vector<std::string> ManagerState::GridLines() const {
  std::vector<std::string> lines;
  // Each row becomes a Latin-1 "Name=Value" line.
  for (const ConfigRow& row : Grid.rows) lines.push_back(ToLatin1(row.name + '=' + row.value));
  return lines;
}

bool ManagerState::Read() {
  // The grid is cleared and shown empty before the read starts. Rows are filled whenever the
  // tracker gave settings and a connection is selected, even if the read reported failure. The
  // write mode always goes back to Insert.
  if (shell_.Semaphore()) return false;
  Grid.rows.clear();
  Changed();
  std::vector<std::string> lines;
  const bool ok = ReadConfig(CurrentLink(), SettingsList, lines);
  if (!SettingsList.empty() && CurrentMode != TMode::UnknownMode) {
    SetRowsFromLines(lines);
    DeleteList.clear();
    shell_.ShowDeleteCount(0);
  }
  Grid.writeMode = WriteMode::Insert;
  Changed();
  return ok;
}

bool ManagerState::Write() {
  WriteOptions options;
  options.replace = Grid.writeMode == WriteMode::Replace;
  options.review = ShowChangesBeforeWriting;
  options.check = CheckAfterWriting;
  // SettingsList changes only when the write succeeds.
  TDataList settings = SettingsList;
  const bool ok = WriteConfig(CurrentLink(), GridLines(), options, DeleteList, settings);
  if (ok) SettingsList = std::move(settings);
  Changed();
  return ok;
}

void ManagerState::SetRowValue(int row, const QString& value) {
  // A row outside the grid is ignored.
  if (row < 0 || row >= static_cast<int>(Grid.rows.size())) return;
  Grid.rows[row].value = value;
  Changed();
}

bool ManagerState::Add(const std::function<bool(QString&, QString&)>& ask) {
  // The dialog runs while the shell is busy, and a cancel releases it.
  if (!shell_.BeginBusy()) return false;
  QString key, value;
  if (!ask(key, value)) {
    shell_.EndBusy();
    return false;
  }
  shell_.SetStatusText(kMsgWorking);
  TData rec;
  // EncodeParam checks the line and gives the header used to match pending deletions.
  const bool ok = EncodeParam(ToLatin1(key + '=' + value), rec).ok;
  if (!ok) {
    shell_.ShowError(kMsgInvalidValue);
  } else {
    // Adding a parameter with the same Pid and Len as a pending deletion cancels that deletion.
    const auto pending = std::ranges::find_if(
        DeleteList, [&](const THeader& h) { return h.Pid == rec.Hdr.Pid && h.Len == rec.Hdr.Len; });
    if (pending != DeleteList.end()) DeleteList.erase(pending);
    // An existing row is updated. Otherwise the new row goes before the first row with a higher
    // IndexOfName, which keeps index order; for example, with indexes 1, 4 and 7, a row of index 5
    // goes before 7.
    if (const int at = Grid.FindRow(key); at >= 0) {
      Grid.rows[at].value = value;
    } else {
      const int index = IndexOfName(ToLatin1(key));
      const auto after = std::ranges::find_if(
          Grid.rows, [&](const ConfigRow& r) { return IndexOfName(ToLatin1(r.name)) > index; });
      Grid.rows.insert(after, {key, value, DialogOfName(ToLatin1(key)) > 0});
    }
    shell_.ShowDeleteCount(static_cast<int>(DeleteList.size()));
  }
  shell_.SetStatusText(kMsgDone);
  shell_.EndBusy();
  Changed();
  return ok;
}

bool ManagerState::Delete(int row) {
  if (shell_.Semaphore() || row < 0 || row >= static_cast<int>(Grid.rows.size())) return false;
  const bool ok = AsOperation(shell_, [&] {
    const ConfigRow& r = Grid.rows[row];
    THeader h;
    if (!HeaderOfLine(ToLatin1(r.name + '=' + r.value), h)) {
      shell_.ShowError(kMsgInvalidHeader);
      return false;
    }
    // Only a parameter the tracker reported is queued for deletion; a row added locally is just
    // removed.
    const bool onTracker = std::ranges::any_of(
        SettingsList, [&](const TData& d) { return d.Hdr.Pid == h.Pid && d.Hdr.Len == h.Len; });
    if (onTracker) DeleteList.push_back(h);
    Grid.rows.erase(Grid.rows.begin() + row);
    shell_.ShowDeleteCount(static_cast<int>(DeleteList.size()));
    return true;
  });
  // Pending deletions force Insert mode for the next write.
  if (!DeleteList.empty()) Grid.writeMode = WriteMode::Insert;
  Changed();
  return ok;
}

bool ManagerState::ImportDocument(QDomDocument& doc, const std::function<bool(QString&)>& askFile) {
  if (Source == FileSource::Repository) {
    return RepositoryGetConfig(doc);
  }
  QString file;
  if (!askFile(file)) return false;
  QString why;
  if (!LoadXmlFile(file, doc, &why)) {
    shell_.ShowError(kMsgCannotProcessConfigFile);
    shell_.ShowReason(file + QStringLiteral(": ") + why);
    return false;
  }
  return true;
}

// The access fields are refreshed on every call, so edits to RepositoryServer or the device type
// apply to the next request.
RepositoryClient& ManagerState::Repository() {
  repository_.access = {RepositoryServer.host, RepositoryServer.port, RepositoryServer.user,
                        RepositoryServer.password, Grid.deviceType};
  return repository_;
}

std::optional<ImageSource> ManagerState::ChooseRepositoryFirmware(int firmwareType) {
  // Without a chooser dialog, the firmware cannot be picked from the repository.
  if (!chooser) {
    shell_.ShowError(kMsgCannotReadFirmware);
    return std::nullopt;
  }
  QString name;
  if (!Repository().RepositoryList(RepositoryTarget::Firmware(firmwareType), false, false,
                                   *chooser, name))
    return std::nullopt;
  return ImageSource(name, repository_);
}

// Import lists the configurations to pick an existing one; export lets a name be typed.
bool ManagerState::RepositoryGetConfig(QDomDocument& doc) {
  if (!chooser) {
    shell_.ShowError(kMsgCannotExecute);
    return false;
  }
  QString name;
  return Repository().RepositoryList(RepositoryTarget::Configurations(), false, true, *chooser,
                                     name) &&
         repository_.RepositoryGet(RepositoryTarget::Configurations(), name, doc);
}

bool ManagerState::RepositoryPutConfig(const QByteArray& bytes) {
  if (!chooser) {
    shell_.ShowError(kMsgCannotExecute);
    return false;
  }
  QString name;
  return Repository().RepositoryList(RepositoryTarget::Configurations(), true, false, *chooser,
                                     name) &&
         repository_.RepositoryUpload(WithXmlExtension(name), bytes);
}

bool ManagerState::Import(const std::function<bool(QString&)>& askFile) {
  const bool ok = AsOperation(shell_, [&] {
    QDomDocument doc;
    if (!ImportDocument(doc, askFile)) return false;
    // An import that yields no rows counts as failed and leaves the lists as they were.
    if (ImportConfigXml(shell_, doc, Grid) == 0) {
      shell_.ShowError(kMsgCannotProcessConfigFile);
      return false;
    }
    // The new grid does not come from the tracker, so its known settings and pending deletions are
    // cleared.
    SettingsList.clear();
    DeleteList.clear();
    shell_.ShowDeleteCount(0);
    return true;
  });
  // After an import (or a cancelled one) a write replaces the tracker's configuration.
  if (!shell_.Semaphore()) Grid.writeMode = WriteMode::Replace;
  Changed();
  return ok;
}

bool ManagerState::Export(const std::function<bool(QString&)>& askFile) {
  return AsOperation(shell_, [&] {
    const QByteArray bytes = ConfigXmlBytes(Grid);
    if (Source == FileSource::Repository) {
      return RepositoryPutConfig(bytes);
    }
    QString file;
    if (!askFile(file)) return false;
    if (!HasExtension(file)) file += QStringLiteral(".xml");
    QSaveFile f(file);
    // A failed open, a short write or a failed commit reports the error and keeps any earlier
    // file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
      shell_.ShowError(QStringLiteral("Can not write ") + file);
      return false;
    }
    return true;
  });
}

bool ManagerState::Mode(const std::function<bool(QString&, int&)>& ask) {
  if (shell_.Semaphore()) return false;
  QString imei;
  // Without an active remote session no dialog is shown, and RemoteSetMode gets an empty IMEI and
  // TCP.
  int mode = static_cast<int>(ServerMode::Tcp);
  if (server_.remote().RemoteActive()) {
    if (const TDevice* d = SelectedRemoteDevice()) imei = d->Imei;
    if (!ask(imei, mode)) return false;
  }
  return RemoteSetMode(server_, imei, mode);
}

// --- Device tree and connections ---------------------------------------------------------

void ManagerState::CloseSerial() {
  // LocalConnected is cleared even when no port was open.
  if (port_->IsOpen()) port_->Close();
  LocalConnected = false;
}

void ManagerState::BuildTree() {
  // Builds call attachUsb every time, and this may attach a newly plugged tracker.
  Tree = BuildDeviceTree(Ports(), attachUsb && attachUsb(), DeviceList, Filter);
  Changed();
}

void ManagerState::RefreshDeviceTree() {
  // Besides rebuilding the tree, this drops the selection, closes the serial port and hides the
  // debug box.
  if (shell_.Semaphore()) return;
  CloseSerial();
  BuildTree();
  CurrentMode = TMode::UnknownMode;
  remoteDevice_.reset();
  DebugBoxVisible = false;
  Changed();
}

void ManagerState::TreeView1Click(const TreeNode& node) {
  // A click while an operation runs would close the port under its transaction.
  if (shell_.Semaphore()) return;
  // SelectedNodeText is stored before the switch, and PortsPolled uses it to notice that the open
  // port was unplugged.
  SelectedNodeText = node.text;
  SelectedDevice = node.data;
  DebugBoxVisible = false;
  switch (node.kind) {
    case NodeKind::SerialPort: {
      CloseSerial();
      const int baud = SerialSpeedOfEntry(SpeedEntry);
      // Received frames go straight to the protocol.
      if (port_->Open(node.text, baud, [this](const TBuffer& data, int len) {
            protocol_.FrameReceived(data, len);
          })) {
        // Resets the protocol's answer state for the new port.
        protocol_.ResetAnswerState();
        CurrentMode = TMode::SerialMode;
        remoteDevice_.reset();
        shell_.SetStatusText(kMsgConnected);
        LocalConnected = true;
        // The preferred entry counts from kMinDeviceType, so entry 0 selects kMinDeviceType.
        SetDeviceType(PreferredEntry + kMinDeviceType);
      } else {
        shell_.ShowError(kMsgCannotOpenPort + node.text);
        if (const QString why = port_->LastError(); !why.isEmpty()) shell_.ShowReason(why);
      }
      break;
    }
    case NodeKind::RemoteDevice: {
      // Remote mode is set even for an invalid position, and CurrentLink then gives the refusing
      // link.
      CurrentMode = TMode::RemoteMode;
      CloseSerial();
      if (node.data < 1 || node.data > static_cast<int>(DeviceList.size())) {
        remoteDevice_.reset();
        break;
      }
      // The device is copied so the link refers to selected_ and not to a DeviceList element,
      // which Refresh replaces.
      selected_ = DeviceList[node.data - 1];
      remoteDevice_ = std::make_unique<RemoteDeviceLink>(server_, selected_);
      shell_.SetStatusText(DeviceStatusText(selected_));
      // A version with no known device type, which gives 0, keeps the current type.
      if (const int type = DeviceTypeOfVersion(selected_.Version)) SetDeviceType(type);
      break;
    }
    case NodeKind::Usb:
      CurrentMode = TMode::UsbMode;
      CloseSerial();
      remoteDevice_.reset();
      SetDeviceType(PreferredEntry + kMinDeviceType);
      // The debug box is shown only for USB.
      DebugBoxVisible = true;
      break;
    default:
      CurrentMode = TMode::UnknownMode;
      remoteDevice_.reset();
      CloseSerial();
      break;
  }
  Changed();
}

bool ManagerState::Refresh() {
  if (!shell_.BeginBusy()) return false;
  shell_.SetStatusText(kMsgWorking);
  TreeEnabled = false;
  CurrentMode = TMode::UnknownMode;
  remoteDevice_.reset();
  DebugBoxVisible = false;
  CloseSerial();
  // The previous server session is closed before logging in again.
  if (server_.remote().RemoteActive()) server_.remote().RemoteClose();
  RemoteConnected = false;
  Changed();
  const bool ok = server_.ServerLogin(Server.host, Server.port, Server.password, Server.user);
  if (ok) {
    TDeviceList list;
    // If listing fails after login, the old DeviceList stays and the server still counts as
    // connected.
    if (ServerList(server_, list)) {
      SortDevices(list);
      DeviceList = std::move(list);
    }
    RemoteConnected = true;
  }
  // The tree is rebuilt whether or not the login succeeded.
  BuildTree();
  TreeEnabled = true;
  shell_.SetStatusText(kMsgDone);
  shell_.EndBusy();
  Changed();
  return ok;
}

void ManagerState::SetFilter(const QString& filter) {
  Filter = filter;
  TreeEnabled = false;
  // Changing the filter goes through RefreshDeviceTree, so it also drops the selection, and it
  // does nothing while an operation runs.
  RefreshDeviceTree();
  TreeEnabled = true;
  Changed();
}

void ManagerState::Timer1Timer() {
  // UpdateTimer counts ticks down, and 0 means idle; for example, 3 rebuilds the tree on the third
  // tick.
  if (UpdateTimer > 0 && --UpdateTimer == 0) RefreshDeviceTree();
  shell_.StatusTick();
}

void ManagerState::PortsPolled(const QStringList& ports) {
  // The previous poll's list is taken and the new list stored in one step.
  const QStringList before = std::exchange(lastPorts_, ports);
  const bool added =
      std::ranges::any_of(ports, [&](const QString& p) { return !before.contains(p); });
  bool removed = false;
  for (const QString& p : before) {
    if (ports.contains(p)) continue;
    removed = true;
    // Only the port of the selected node is closed when it disappears.
    if (port_->IsOpen() && p == SelectedNodeText) {
      port_->Close();
      LocalConnected = false;
      Changed();
    }
  }
  // The USB tracker is watched with the ports: one that appears rebuilds the tree at once,
  // one that went away rebuilds it a little later.
  const bool usb = attachUsb && attachUsb();
  const bool usbAdded = usb && !lastUsb_;
  const bool usbRemoved = !usb && lastUsb_;
  lastUsb_ = usb;
  if (added || usbAdded) RefreshDeviceTree();
  // Additions rebuild at once, while removals wait kUpdateTicksAfterRemoval ticks of Timer1Timer.
  // A poll with both does each.
  if (removed || usbRemoved) UpdateTimer = kUpdateTicksAfterRemoval;
}

bool ManagerState::DropDeletions() {
  // Pending deletions are dropped only after the operator confirms.
  if (!shell_.Confirm(kMsgDeleteContent)) return false;
  DeleteList.clear();
  shell_.ShowDeleteCount(0);
  Changed();
  return true;
}

void ManagerState::SpeedChange(int entry) {
  // The new speed applies when a port is next opened; an open port only gets the notice.
  SpeedEntry = entry;
  if (port_->IsOpen())
    shell_.CenteredMessage(kMsgSpeedChange, MsgKind::Information, MsgButtons::Ok);
}

}  // namespace ravok
