/*
 * Builds the Firmware, Parameters and Debug tab widgets and connects them to a DeviceTabs object
 * that holds the tabs' logic. The constructor gives DeviceTabs callbacks for the dialogs and the
 * clipboard it needs, and each button, wired through ButtonColumn, calls one DeviceTabs action.
 * ShowGrid copies the grids that DeviceTabs refreshes (StatusGrid, LiveGrid) into the two value
 * lists. This happens after a Refresh click or, on the Parameters tab, from a 100 ms timer that
 * asks DeviceTabs whether an auto refresh ran. A double click on a list passes its current row
 * back to DeviceTabs.
 */
#include "shell/DeviceTabPages.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "core/QtTextLocale.h"
#include "editors/SmallDialogs.h"
#include "shell/ManagerWindow.h"

namespace ravok {
namespace {

const QString kFirmwareFilter = QStringLiteral("Firmware (*.hex *.xml);;All (*)");
const QString kKeyListFilter = QStringLiteral("Config (*.xml);;All (*)");
const QString kTextFilter = QStringLiteral("Text (*.txt);;All (*)");
constexpr int kIconSize = 16;
// Polling period of the auto refresh timer, in milliseconds; the refresh periods offered in the
// box are in seconds.
constexpr int kAutoRefreshTickMs = 100;
constexpr int kButtonWidth = 96;

// Sets the object name from a Latin-1 C string and returns the same pointer, so a widget can be
// created and named in one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A read-only two-column list with single row selection, a fixed 20 px row height and a 220 px
// name column; the value column takes the remaining width.
QTableWidget* ValueList(const char* name) {
  auto* list = Named(new QTableWidget(0, 2), name);
  list->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->verticalHeader()->setVisible(false);
  list->verticalHeader()->setDefaultSectionSize(20);
  list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  list->horizontalHeader()->setStretchLastSection(true);
  list->setColumnWidth(0, 220);
  list->setIconSize(QSize(kIconSize, kIconSize));
  // Left to right is forced whatever the application's layout direction is.
  list->setLayoutDirection(Qt::LeftToRight);
  return list;
}

}  // namespace

// The three 16 px icons are drawn once, on the first call, and kept in a static vector. n is
// one-based, so StateIcon(2) returns icons[1], the amber ring, while 0 or 4 return a null icon.
QIcon StateIcon(int n) {
  static const std::vector<QIcon> icons = [] {
    // Good: a green tick; not ready: an amber ring; error: a red cross.
    const QColor fill[] = {QColor(0x2e, 0xa0, 0x43), QColor(0xe0, 0xa0, 0x10),
                           QColor(0xd0, 0x30, 0x30)};
    std::vector<QIcon> all;
    for (int i = 0; i < 3; ++i) {
      QPixmap pm(kIconSize, kIconSize);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      // The outline is the fill colour darkened by a factor of 1.4.
      p.setPen(fill[i].darker(140));
      p.setBrush(fill[i]);
      p.drawEllipse(QRectF(1, 1, kIconSize - 2, kIconSize - 2));
      p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
      if (i == 0) {
        p.drawPolyline(QPolygonF({{4.5, 8.5}, {7, 11}, {11.5, 5.5}}));
      } else if (i == 1) {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5, 5, 6, 6));
      } else {
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
      }
      all.emplace_back(pm);
    }
    return all;
  }();
  return n >= 1 && n <= 3 ? icons[n - 1] : QIcon();
}

// DeviceTabs is created over the window's state and the operator's text locale. The callbacks
// below let it ask for files, a password and the clipboard without holding any widgets.
DeviceTabPages::DeviceTabPages(ManagerWindow& window)
    : QObject(&window),
      window_(window),
      tabs_(std::make_unique<DeviceTabs>(window.State(), OperatorTextLocale())) {
  // Parented to the window, so Qt deletes it with the window; the same dialog is reused for every
  // password request.
  password_ = new TPasswordDlg(&window);
  tabs_->askFirmware = [this] { return AskFirmware(); };
  tabs_->askKeyList = [this] { return window_.askFileName(false, kKeyListFilter, QString()); };
  tabs_->askPassword = [this](QString& text) {
    // Cleared first so an earlier entry is never offered again. A rejected dialog leaves text
    // untouched and reports false.
    password_->Edit1->clear();
    if (window_.execDialog(*password_) != QDialog::Accepted) return false;
    text = password_->Edit1->text();
    return true;
  };
  tabs_->setClipboard = [](const QString& text) { QApplication::clipboard()->setText(text); };
}

DeviceTabPages::~DeviceTabPages() = default;

// With the repository as source, the chooser callback decides; when none is set, an error is shown
// and no image is returned. Otherwise a cancelled file dialog, which gives an empty name, also
// yields no image.
std::optional<ImageSource> DeviceTabPages::AskFirmware() {
  if (window_.State().Source == FileSource::Repository) {
    if (chooseRepositoryFirmware) return chooseRepositoryFirmware();
    window_.Shell().ShowError(kMsgCannotReadFirmware);
    return std::nullopt;
  }
  const QString file = window_.askFileName(false, kFirmwareFilter, QString());
  if (file.isEmpty()) return std::nullopt;
  return ImageSource(file);
}

namespace {

// One button of a column: its object name, caption, standard icon and the DeviceTabPages member it
// calls.
struct ButtonDef {
  const char* name;
  const char* text;
  QStyle::StandardPixmap icon;
  void (DeviceTabPages::*handler)();
};

// The tab's buttons in a column on the right, as on the Configuration tab.
QVBoxLayout* ButtonColumn(DeviceTabPages* pages, std::initializer_list<ButtonDef> defs) {
  auto* row = new QVBoxLayout;
  for (const ButtonDef& d : defs) {
    auto* b = Named(new QPushButton(QString::fromLatin1(d.text)), d.name);
    b->setIcon(QApplication::style()->standardIcon(d.icon));
    b->setMinimumWidth(kButtonWidth);
    // pages is the connection's context object, so the connection ends when pages is destroyed.
    QObject::connect(b, &QPushButton::clicked, pages, [pages, h = d.handler] { (pages->*h)(); });
    row->addWidget(b);
  }
  // The trailing stretch keeps the buttons packed at the top of the column.
  row->addStretch(1);
  return row;
}

}  // namespace

QWidget* DeviceTabPages::BuildFirmwareTab() {
  auto* tab = Named(new QWidget, "Firmware");
  auto* layout = new QHBoxLayout(tab);
  ValueListEditor2 = ValueList("ValueListEditor2");
  connect(ValueListEditor2, &QTableWidget::cellDoubleClicked, this,
          [this] { ListDblClick(ValueListEditor2, tabs_->StatusGrid); });
  layout->addWidget(ValueListEditor2, 1);
  layout->addLayout(ButtonColumn(
      this,
      {
          {"BitBtn14", "Refresh", QStyle::SP_BrowserReload, &DeviceTabPages::BitBtn14Click},
          {"BitBtn10", "Upgrade", QStyle::SP_ArrowUp, &DeviceTabPages::BitBtn10Click},
          {"BitBtn11", "Info", QStyle::SP_MessageBoxInformation, &DeviceTabPages::BitBtn11Click},
          {"BitBtn12", "BlackBox", QStyle::SP_DriveHDIcon, &DeviceTabPages::BitBtn12Click},
          {"BitBtn13", "Settings", QStyle::SP_FileDialogDetailedView,
           &DeviceTabPages::BitBtn13Click},
          {"BitBtn24", "Dallas", QStyle::SP_DialogOpenButton, &DeviceTabPages::BitBtn24Click},
      }));
  return tab;
}

QWidget* DeviceTabPages::BuildParametersTab() {
  auto* tab = Named(new QWidget, "Parameters");
  auto* layout = new QHBoxLayout(tab);
  ValueListEditor3 = ValueList("ValueListEditor3");
  connect(ValueListEditor3, &QTableWidget::cellDoubleClicked, this,
          [this] { ListDblClick(ValueListEditor3, tabs_->LiveGrid); });
  layout->addWidget(ValueListEditor3, 1);
  QVBoxLayout* row = ButtonColumn(
      this, {{"BitBtn15", "Refresh", QStyle::SP_BrowserReload, &DeviceTabPages::BitBtn15Click}});
  autoRefresh_ = Named(new QComboBox, "AutoRefresh");
  // Each entry stores its period as item data; 0 shows as "Off" and a period of 5 as "5 s".
  for (int s : kAutoRefreshPeriods)
    autoRefresh_->addItem(s == 0 ? QStringLiteral("Off") : QStringLiteral("%1 s").arg(s), s);
  connect(autoRefresh_, &QComboBox::currentIndexChanged, this,
          [this] { tabs_->SetAutoRefresh(autoRefresh_->currentData().toInt()); });
  // Inserted at indexes 1 to 3, after the Refresh button at 0 and before ButtonColumn's trailing
  // stretch.
  row->insertSpacing(1, 14);
  row->insertWidget(2, new QLabel(QStringLiteral("Auto refresh:")));
  row->insertWidget(3, autoRefresh_);
  layout->addLayout(row);

  // Parented to the tab, so it is deleted together with the tab.
  auto* timer = new QTimer(tab);
  connect(timer, &QTimer::timeout, this, [this] {
    // The list's visibility is passed in, and nothing is redrawn when the tick returns false.
    if (!tabs_->AutoRefreshTick(ValueListEditor3->isVisible())) return;
    ShowGrid(ValueListEditor3, tabs_->LiveGrid);
    // A failed refresh turned it off: the box says so.
    if (tabs_->AutoRefresh() == 0 && autoRefresh_->currentIndex() != 0) {
      // Blocking signals keeps this index change from calling SetAutoRefresh again.
      const QSignalBlocker block(autoRefresh_);
      autoRefresh_->setCurrentIndex(0);
    }
  });
  timer->start(kAutoRefreshTickMs);
  return tab;
}

void DeviceTabPages::AddDebugControls(QVBoxLayout* layout, QPlainTextEdit* log) {
  log_ = log;
  // Older lines are dropped once the document reaches kMaxDebugLogLines blocks.
  log_->setMaximumBlockCount(kMaxDebugLogLines);
  // The log with the buttons in a column on its right.
  layout->removeWidget(log_);
  auto* row = new QHBoxLayout;
  row->addWidget(log_, 1);
  row->addLayout(ButtonColumn(
      this,
      {
          {"BitBtn16", "Clear", QStyle::SP_DialogResetButton, &DeviceTabPages::BitBtn16Click},
          {"BitBtn17", "Save", QStyle::SP_DialogSaveButton, &DeviceTabPages::BitBtn17Click},
          {"BitBtn18", "Dump", QStyle::SP_FileDialogContentsView, &DeviceTabPages::BitBtn18Click},
      }));
  layout->addLayout(row, 1);
}

// Items are created only where missing, and text is set only where it differs, so an unchanged
// refresh leaves the cells alone. Keeping the row count when it matches keeps the current
// selection on its row.
void DeviceTabPages::ShowGrid(QTableWidget* list, const ValueGrid& grid) {
  const int rows = static_cast<int>(grid.lines.size());
  if (list->rowCount() != rows) list->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    const QString name = FromLatin1(LineName(grid.lines[r]));
    const QString value = FromLatin1(LineValue(grid.lines[r]));
    auto set = [&](int column, const QString& text) {
      QTableWidgetItem* item = list->item(r, column);
      if (!item) list->setItem(r, column, item = new QTableWidgetItem);
      if (item->text() != text) item->setText(text);
      return item;
    };
    set(0, name);
    set(1, value)->setIcon(StateIcon(GridIcon(grid, r)));
  }
}

// currentRow is -1 when no row is current, and that value goes to CopyValue as it is.
void DeviceTabPages::ListDblClick(QTableWidget* list, const ValueGrid& grid) {
  tabs_->CopyValue(grid, list->currentRow());
}

void DeviceTabPages::BitBtn10Click() {
  tabs_->Upgrade();
}
void DeviceTabPages::BitBtn11Click() {
  tabs_->Info();
}
void DeviceTabPages::BitBtn12Click() {
  tabs_->BlackBox();
}
void DeviceTabPages::BitBtn13Click() {
  tabs_->Settings();
}
void DeviceTabPages::BitBtn24Click() {
  tabs_->Dallas();
}

// Asks DeviceTabs to reload the status grid, then redraws the Firmware list from it.
void DeviceTabPages::BitBtn14Click() {
  tabs_->RefreshStatus();
  ShowGrid(ValueListEditor2, tabs_->StatusGrid);
}

void DeviceTabPages::BitBtn15Click() {
  tabs_->RefreshLive();
  ShowGrid(ValueListEditor3, tabs_->LiveGrid);
}

void DeviceTabPages::BitBtn16Click() {
  log_->clear();
}

void DeviceTabPages::BitBtn17Click() {
  const QString file = window_.askFileName(true, kTextFilter, QStringLiteral("txt"));
  // An empty name means the file dialog was cancelled.
  if (file.isEmpty()) return;
  QStringList lines;
  // Each text block of the log document is one line, so the saved lines follow the log's order.
  for (QTextBlock b = log_->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  tabs_->SaveLog(lines, file);
}

void DeviceTabPages::BitBtn18Click() {
  tabs_->Dump();
}

}  // namespace ravok
