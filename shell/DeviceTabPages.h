// The Firmware, Parameters and Debug tabs of RavokManager4: their widgets bound to the tabs'
// logic (operations/DeviceTabs), which the window owns through this object.
#pragma once

#include <QIcon>
#include <QObject>
#include <memory>

#include "operations/DeviceTabs.h"

class QComboBox;
class QPlainTextEdit;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace ravok {

class ManagerWindow;
class TPasswordDlg;

// The picture of state icon n (1 good, 2 not ready, 3 error); a null icon otherwise.
QIcon StateIcon(int n);

class DeviceTabPages : public QObject {
 public:
  explicit DeviceTabPages(ManagerWindow& window);
  ~DeviceTabPages() override;

  DeviceTabs& Tabs() { return *tabs_; }
  QWidget* BuildFirmwareTab();
  QWidget* BuildParametersTab();
  // The Debug tab's buttons beside its log, which keeps at most kMaxDebugLogLines lines.
  void AddDebugControls(QVBoxLayout* layout, QPlainTextEdit* log);

  // The handlers, by their controls' names.
  void BitBtn10Click();
  void BitBtn11Click();
  void BitBtn12Click();
  void BitBtn13Click();
  void BitBtn24Click();
  void BitBtn14Click();
  void BitBtn15Click();
  void BitBtn16Click();
  void BitBtn17Click();
  void BitBtn18Click();
  void ListDblClick(QTableWidget* list, const ValueGrid& grid);

  // The firmware of the repository chosen by the operator; null until the program has a
  // repository client (Upgrade then says it cannot read the firmware).
  std::function<std::optional<ImageSource>()> chooseRepositoryFirmware;

 private:
  // Shows the grid in the list, keeping the rows in place when their number is unchanged.
  void ShowGrid(QTableWidget* list, const ValueGrid& grid);
  std::optional<ImageSource> AskFirmware();

  ManagerWindow& window_;
  std::unique_ptr<DeviceTabs> tabs_;
  TPasswordDlg* password_ = nullptr;
  QTableWidget* ValueListEditor2 = nullptr;
  QTableWidget* ValueListEditor3 = nullptr;
  QComboBox* autoRefresh_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
};

}  // namespace ravok
