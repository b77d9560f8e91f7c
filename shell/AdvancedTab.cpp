/*
 * Builds the Advanced tab and wires it into DeviceTabs. The constructor installs the callbacks
 * that DeviceTabs uses to ask for a parameter text or an accessory firmware image, to take a
 * timestamp and to add lines to Memo2. Build creates the widgets that these callbacks and the
 * button handlers use, so it must run before any callback or handler touches ComboBox3 or Memo2,
 * which are null until then. Set and Get pass the chosen entry's index to DeviceTabs, and Clear
 * empties Memo2 within the shell's busy bracket.
 */
#include "shell/AdvancedTab.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "editors/SmallDialogs.h"
#include "remotelink/ExtraParams.h"
#include "shell/ManagerWindow.h"

namespace ravok {
namespace {

const QString kAccessoryFilter = QStringLiteral("Firmware (*.xml);;IntelHex (*.hex);;All (*)");
constexpr int kVisibleEntries = 24;
constexpr int kButtonWidth = 96;

template <typename W>
W* Named(W* w, const char* name) {
  // Gives each control an object name matching its handler names.
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The operator's short date and long time.
QString LocalTimeStamp() {
  // A default-constructed QLocale follows the application's default locale.
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(now.time(), QLocale::LongFormat);
}

}  // namespace

AdvancedTab::AdvancedTab(ManagerWindow& window, DeviceTabs& tabs)
    : QObject(&window), window_(window), tabs_(tabs) {
  // A single dialog, parented to the window and reused on every request.
  parameter_ = new TOKRightDlg(&window);
  tabs_.askParameter = [this](QString& text) {
    // The dialog keeps the text of its last use.
    if (window_.execDialog(*parameter_) != QDialog::Accepted) return false;
    text = parameter_->Edit1->text();
    return true;
  };
  tabs_.askAccessoryImage = [this](int type) { return AskAccessoryImage(type); };
  tabs_.timeStamp = LocalTimeStamp;
  tabs_.addExtraLogLine = [this](const QString& line) { Memo2->appendPlainText(line); };
}

std::optional<ImageSource> AdvancedTab::AskAccessoryImage(int firmwareType) {
  // With the repository as the source, the picker is used when set; otherwise an error is shown
  // and no image is returned.
  if (window_.State().Source == FileSource::Repository) {
    if (chooseRepositoryFirmware) return chooseRepositoryFirmware(firmwareType);
    window_.Shell().ShowError(kMsgCannotReadFirmware);
    return std::nullopt;
  }
  const QString file = window_.askFileName(false, kAccessoryFilter, QString());
  // An empty name means the file dialog was cancelled.
  if (file.isEmpty()) return std::nullopt;
  return ImageSource(file);
}

QWidget* AdvancedTab::Build() {
  auto* tab = Named(new QWidget, "Advanced");
  auto* layout = new QVBoxLayout(tab);
  auto* group = Named(new QGroupBox(QStringLiteral("Extra:")), "GroupBox3");
  auto* inner = new QVBoxLayout(group);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Parameter:")));
  ComboBox3 = Named(new QComboBox, "ComboBox3");
  // An item's index equals its position in kExtraEntries, which is what ExtraSetClick and
  // ExtraGetClick receive.
  for (const ExtraEntry& e : kExtraEntries) ComboBox3->addItem(QString::fromLatin1(e.text));
  ComboBox3->setMaxVisibleItems(kVisibleEntries);
  ComboBox3->setCurrentIndex(0);
  row->addWidget(ComboBox3, 1);
  struct Def {
    const char* name;
    const char* text;
    QStyle::StandardPixmap icon;
    void (AdvancedTab::*handler)();
  } defs[] = {
      {"BitBtn21", "Set", QStyle::SP_ArrowUp, &AdvancedTab::BitBtn21Click},
      {"BitBtn22", "Get", QStyle::SP_ArrowDown, &AdvancedTab::BitBtn22Click},
      {"BitBtn23", "Clear", QStyle::SP_DialogResetButton, &AdvancedTab::BitBtn23Click},
  };
  for (const Def& d : defs) {
    auto* b = Named(new QPushButton(QString::fromLatin1(d.text)), d.name);
    b->setIcon(QApplication::style()->standardIcon(d.icon));
    b->setMinimumWidth(kButtonWidth);
    // Each button's lambda keeps its own member-function pointer from the table.
    connect(b, &QPushButton::clicked, this, [this, h = d.handler] { (this->*h)(); });
    row->addWidget(b);
  }
  inner->addLayout(row);
  Memo2 = Named(new QPlainTextEdit, "Memo2");
  Memo2->setReadOnly(true);
  // Once kMaxDebugLogLines is reached, the oldest lines are dropped.
  Memo2->setMaximumBlockCount(kMaxDebugLogLines);
  Memo2->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  inner->addWidget(Memo2, 1);
  // The Extra group takes three parts of the height and the terms text one.
  layout->addWidget(group, 3);

  auto* terms = Named(new QPlainTextEdit(kTermsOfUse), "Memo3");
  terms->setReadOnly(true);
  layout->addWidget(terms, 1);
  return tab;
}

void AdvancedTab::BitBtn21Click() {
  tabs_.ExtraSetClick(ComboBox3->currentIndex());
}
void AdvancedTab::BitBtn22Click() {
  tabs_.ExtraGetClick(ComboBox3->currentIndex());
}

void AdvancedTab::BitBtn23Click() {
  Shell& shell = window_.Shell();
  // If BeginBusy refuses, the log is left as it is; otherwise EndBusy closes the bracket.
  if (!shell.BeginBusy()) return;
  Memo2->clear();
  shell.EndBusy();
}

}  // namespace ravok
