// The Advanced tab of RavokManager4: the "Extra:" group (entry, Set, Get, Clear and the
// time-stamped log) bound to the tabs' logic, and the terms-of-use text below it.
#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "operations/DeviceTabs.h"

class QComboBox;
class QPlainTextEdit;
class QWidget;

namespace ravok {

class ManagerWindow;
class TOKRightDlg;

inline const QString kTermsOfUse = QStringLiteral(
    "Terms of use\n\n"
    "The extra functions act on a tracker in service and on the accessories connected to it. "
    "Set outputs, counters and feature switches only on vehicles you are responsible for, and "
    "make sure the vehicle is in a safe state before switching an output or starting an "
    "accessory firmware upload. An interrupted accessory upload can leave the accessory "
    "without a working firmware until it is uploaded again.\n\n"
    "Every action is logged with its time and the tracker's description; save or copy the log "
    "when you need a record of the work done.");

class AdvancedTab : public QObject {
 public:
  AdvancedTab(ManagerWindow& window, DeviceTabs& tabs);
  QWidget* Build();

  // The handlers, by their controls' names.
  void BitBtn21Click();
  void BitBtn22Click();
  void BitBtn23Click();

  // An accessory firmware of that type chosen from the repository; null until the program
  // has a repository client (the upload then says it cannot read the firmware).
  std::function<std::optional<ImageSource>(int firmwareType)> chooseRepositoryFirmware;

 private:
  std::optional<ImageSource> AskAccessoryImage(int firmwareType);

  ManagerWindow& window_;
  DeviceTabs& tabs_;
  TOKRightDlg* parameter_ = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
};

}  // namespace ravok
