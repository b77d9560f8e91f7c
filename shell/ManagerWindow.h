// RavokManager4's main window: the device tree with its filter, the bottom panel, the tabs
// and the status bar, bound to the manager state that holds the logic. Dialogs and file
// choosers go through replaceable hooks so tests can script them.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

#include "operations/ManagerState.h"
#include "shell/WindowShell.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ravok {

class BusyWindow;
class ClickableLabel;
class ConfigRowsDelegate;
class ConfigRowsModel;
class DeviceTabPages;
class TOKRightDlg;
class TOKRightDlg1;
class TOKRightDlg2;
class TOKRightDlg4;
class TPasswordDlg;

inline const QString kManagerCaption = QStringLiteral("RavokManager4 V4.98.022");
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;
// The status timer's tick and the port list's poll.
constexpr int kTimerTickMs = 100;
constexpr int kPortPollMs = 1000;

struct ManagerOptions {
  QString settingsFile;    // the INI file
  QStringList extraPorts;  // ports named on the command line (pseudo-terminals)
  bool watchPorts = true;  // poll the port list once a second
  QString usbSimSocket;    // the simulated tracker's USB side in place of a real USB tracker
};

class ManagerWindow : public QMainWindow {
 public:
  explicit ManagerWindow(ManagerOptions options, std::unique_ptr<LocalPort> port = nullptr);
  ~ManagerWindow() override;

  ManagerState& State() { return *state_; }
  WindowShell& Shell() { return shell_; }
  BusyWindow* Busy() const { return busy_; }
  DeviceTabPages& Pages() { return *pages_; }
  // The ports the tree lists: the system's serial ports, then the named ones that exist.
  QStringList ListPorts() const;

  // Runs a dialog modally and gives its result; tests replace it.
  std::function<int(QDialog&)> execDialog;
  // Asks for a file name (save: for writing); empty when cancelled; tests replace it.
  std::function<QString(bool save, const QString& filter, const QString& suffix)> askFileName;

  // The event handlers, by their controls' names.
  void TreeView1Click(QTreeWidgetItem* item);
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void BitBtn5Click();
  void BitBtn6Click();
  void BitBtn7Click();
  void BitBtn9Click();
  void ValueListEditor1EditButtonClick(int row);
  void BitBtn19Click();
  void BitBtn20Click();
  void BitBtn27Click();
  void BitBtn25Click();
  void BitBtn26Click();
  void ComboBox7Change();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* BuildTreePanel();
  QWidget* BuildBottomPanel();
  QWidget* BuildConfigurationTab();
  QWidget* BuildDebugTab();
  QWidget* BuildSettingsTab();
  void CreateDialogs();
  void ApplySettings(const ManagerSettings& s);
  ManagerSettings CurrentSettings() const;
  void ShowServerFields(const ServerFields& f);
  QWidget* BuildWriteOptions();
  void WriteOptionToggled();
  // Hides the rows the search text and "Only changed from default" leave out.
  void ApplyRowFilter();
  // Shows the selected row's help, or the hint when no visible row is selected.
  void UpdateHelp();
  bool ReviewChanges(ConfigDiff& changes);
  void Sync();
  void SyncTree();
  void CenterBusyWindow();
  int RunDialog(QDialog& dialog);

  ManagerOptions options_;
  WindowShell shell_;
  std::unique_ptr<ManagerState> state_;
  QString platformStyle_;
  DeviceTree shownTree_;
  std::vector<ConfigRow> shownRows_;

  QTreeWidget* TreeView1 = nullptr;
  QLineEdit* Edit10 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QTableView* ValueListEditor1 = nullptr;
  ConfigRowsModel* rowsModel_ = nullptr;
  ConfigRowsDelegate* rowsDelegate_ = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QComboBox* ComboBox4 = nullptr;
  QComboBox* ComboBox5 = nullptr;
  QComboBox* ComboBox6 = nullptr;
  QComboBox* ComboBox7 = nullptr;
  ClickableLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label15 = nullptr;
  QLabel* Label17 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QLineEdit* Edit7 = nullptr;
  QLineEdit* Edit8 = nullptr;
  QLineEdit* Edit9 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* ShowChangesBox = nullptr;
  QCheckBox* CheckAfterWriteBox = nullptr;
  QLineEdit* SearchEdit = nullptr;
  QCheckBox* ChangedOnlyBox = nullptr;
  QTextEdit* HelpPanel = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  TOKRightDlg4* editor_ = nullptr;
  TOKRightDlg1* addDialog_ = nullptr;
  TOKRightDlg2* modeDialog_ = nullptr;
  TPasswordDlg* passwordDialog_ = nullptr;
  TOKRightDlg* paramDialog_ = nullptr;
  BusyWindow* busy_ = nullptr;
  std::unique_ptr<RepositoryChooser> repositoryChooser_;
  DeviceTabPages* pages_ = nullptr;  // the Firmware, Parameters and Debug tabs
};

}  // namespace ravok
