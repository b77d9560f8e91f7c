/*
 * Builds the manager's main window and ties its widgets to a ManagerState that holds the device
 * tree, the configuration rows and the connection flags. Widget handlers write the operator's
 * input into the state, and the state's onChanged callback runs Sync, which copies the tree, the
 * rows, the combo indexes and the connection labels back into the widgets. The shell object
 * carries the status text, the log view, the busy-window hooks, the deletion count and the change
 * review between the state and the window. Dialogs and file prompts go through the execDialog and
 * askFileName function members. The constructor must build the tabs and dialogs before
 * ApplySettings and Sync run, because both dereference those widgets.
 */
#include "shell/ManagerWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSerialPortInfo>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/DeviceType.h"
#include "editors/AddDialog.h"
#include "editors/ConfigDialog.h"
#include "editors/DialogPlacement.h"
#include "editors/Explanation.h"
#include "editors/SmallDialogs.h"
#include "files/dialogs/ImportDialog.h"
#include "locallink/HidSocketBackend.h"
#include "operations/ConfigView.h"
#include "params/Params.h"
#include "shell/AdvancedTab.h"
#include "shell/ChangesDialog.h"
#include "shell/DeviceTabPages.h"
#include "shell/ManagerParts.h"

namespace ravok {
namespace {

// ComboBox2's items: item i stands for device type i + kMinDeviceType, both in its handler and in
// Sync, so the order here must follow the device type numbers.
const QStringList kDeviceTypes = {"Ravok-4",    "Ravok-5",  "Ravok-5N/6", "Ravok-7",  "Ravok-8",
                                  "Ravok-5/F9", "Ravok-10", "Ravok-11",   "Ravok-12", "Ravok-13"};
// ComboBox6's items; the chosen index is stored as the state's PreferredEntry.
const QStringList kPreferredTypes = {"Ravok 4", "Ravok-5",  "Ravok 6",  "Ravok 7",  "Ravok-8",
                                     "Ravok-9", "Ravok-10", "Ravok-11", "Ravok-12", "Ravok-13"};
const QString kConfigFilter = QStringLiteral("Config (*.xml);;All (*)");
const QString kSettingsFilter = QStringLiteral("Config (*.cfg);;All (*)");
// The two roles keep a node's kind and data on its tree item, so that TreeView1Click can rebuild a
// TreeNode from a clicked item.
constexpr int kNodeKindRole = Qt::UserRole;
constexpr int kNodeDataRole = Qt::UserRole + 1;
constexpr int kTreeWidth = 240;
constexpr int kButtonWidth = 96;
// The configuration editor over its help panel, in pixels at start.
constexpr int kEditorHeight = 420;
constexpr int kHelpHeight = 150;
const QString kHelpHint =
    QStringLiteral("Select a parameter to see its description, id, length and default.");
const QString kNoMatchHint = QStringLiteral(
    "No parameter matches the search. Esc in the search field shows every parameter again.");
const QString kNoChangeHint = QStringLiteral("No parameter differs from its default.");

// What the empty help panel says: when the filter left no row, how to get them back.
const QString& EmptyHelpText(const std::vector<bool>& shown, bool searching) {
  // Returns the plain hint when there are no rows at all or when at least one row is still shown;
  // only an all-hidden result gets an explanation. Example: shown {false, false} with the search
  // text "baud" gives kNoMatchHint, and the same with an empty search (so "Only changed" hid
  // everything) gives kNoChangeHint.
  if (shown.empty() || std::ranges::find(shown, true) != shown.end()) return kHelpHint;
  return searching ? kNoMatchHint : kNoChangeHint;
}

// Sets the object name and hands back the same pointer with its own type, so a widget can be
// created, named and assigned in one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A push button with a standard icon of the application style and a minimum width of kButtonWidth;
// the Settings tab resets that width to 0 on some of them.
QPushButton* Button(const char* name, const QString& text, QStyle::StandardPixmap icon) {
  auto* b = Named(new QPushButton(text), name);
  b->setIcon(QApplication::style()->standardIcon(icon));
  b->setMinimumWidth(kButtonWidth);
  return b;
}

QComboBox* Combo(const char* name, const QStringList& items) {
  auto* c = Named(new QComboBox, name);
  c->addItems(items);
  return c;
}

// Changes the index with the box's signals blocked, so that Sync and ApplySettings can set a box
// from the state without its handler writing the same value back into the state; it does nothing
// when the box already has that index.
void SetIndexQuietly(QComboBox* box, int index) {
  if (box->currentIndex() == index) return;
  const QSignalBlocker block(box);
  box->setCurrentIndex(index);
}

// The node icons, drawn once: a fleet's tree has thousands of nodes.
const QIcon& CachedNodeIcon(NodeKind kind) {
  // Built on the first call only, one icon per kind; C++ makes this static initialisation happen
  // once.
  static const std::vector<QIcon> icons = [] {
    std::vector<QIcon> all;
    for (int k = 0; k < kNodeKinds; ++k) all.push_back(NodeIcon(k));
    return all;
  }();
  const int k = static_cast<int>(kind);
  // A kind outside 0..kNodeKinds-1 gets the NoSerialPorts icon instead of indexing past the
  // vector.
  return icons[k >= 0 && k < kNodeKinds ? k : static_cast<int>(NodeKind::NoSerialPorts)];
}

// One tree item with its text, cached icon and the two roles; SyncTree attaches the children
// itself.
QTreeWidgetItem* NodeItem(const TreeNode& node) {
  auto* item = new QTreeWidgetItem(QStringList{node.text});
  item->setIcon(0, CachedNodeIcon(node.kind));
  item->setData(0, kNodeKindRole, static_cast<int>(node.kind));
  item->setData(0, kNodeDataRole, node.data);
  return item;
}

}  // namespace

ManagerWindow::ManagerWindow(ManagerOptions options, std::unique_ptr<LocalPort> port)
    : options_(std::move(options)), shell_(*this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kManagerCaption);
  setMinimumSize(kMinWidth, kMinHeight);
  resize(1024, 700);
  // Taken before any saved style is applied, so StyleNames can offer the style the platform
  // started with as the first entry.
  platformStyle_ = QApplication::style()->name();
  std::unique_ptr<HidBackend> usb;
  // A socket-backed HID backend only when the option names a socket; otherwise usb stays null when
  // it is handed to the state.
  if (!options_.usbSimSocket.isEmpty())
    usb = std::make_unique<HidSocketBackend>(options_.usbSimSocket);
  state_ = std::make_unique<ManagerState>(shell_, std::move(port), SteadyClock::Instance(),
                                          std::move(usb));
  state_->listPorts = [this] { return ListPorts(); };
  // Runs a dialog modally; because it is a function member, the way dialogs are run can be
  // replaced.
  execDialog = [](QDialog& d) { return d.exec(); };
  // Returns an empty string on cancel or when nothing is selected; callers test for that. The
  // default suffix applies only when saving, so "settings" typed with the suffix "cfg" becomes
  // "settings.cfg".
  askFileName = [this](bool save, const QString& filter, const QString& suffix) {
    QFileDialog dialog(this, QString(), QString(), filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) dialog.setDefaultSuffix(suffix);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };

  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->addWidget(BuildTreePanel());
  PageControl1 = Named(new QTabWidget, "PageControl1");
  PageControl1->addTab(BuildConfigurationTab(), QStringLiteral("Configuration"));
  // Created before the Debug tab is built, because BuildDebugTab adds pages_'s debug controls and
  // binds CheckBox1 to pages_->Tabs().
  pages_ = new DeviceTabPages(*this);
  PageControl1->addTab(pages_->BuildFirmwareTab(), QStringLiteral("Firmware"));
  PageControl1->addTab(pages_->BuildParametersTab(), QStringLiteral("Parameters"));
  PageControl1->addTab(BuildDebugTab(), QStringLiteral("Debug"));
  PageControl1->addTab(BuildSettingsTab(), QStringLiteral("Settings"));
  auto* advanced = new AdvancedTab(*this, pages_->Tabs());
  PageControl1->addTab(advanced->Build(), QStringLiteral("Advanced"));
  pages_->chooseRepositoryFirmware = [this] {
    return state_->ChooseRepositoryFirmware(kMainFirmwareType);
  };
  // The Advanced tab passes the firmware type it wants, while the Firmware page always asks for
  // kMainFirmwareType.
  advanced->chooseRepositoryFirmware = [this](int type) {
    return state_->ChooseRepositoryFirmware(type);
  };
  splitter->addWidget(PageControl1);
  splitter->setStretchFactor(1, 1);
  // The tree starts kTreeWidth pixels wide; stretch factor 1 on the tabs gives them all the extra
  // width when the window grows.
  splitter->setSizes({kTreeWidth, 780});

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addWidget(splitter, 1);
  layout->addWidget(BuildBottomPanel());
  setCentralWidget(central);

  // The status bar's one panel, "Ready" at start.
  statusBar()->setSizeGripEnabled(true);
  // The status bar's one panel, which shell_ then keeps up to date with its status text.
  shell_.AddStatusPanel()->setObjectName(QStringLiteral("StatusBar1"));
  shell_.Panel()->SetText(shell_.StatusText());
  // Memo1 was created by BuildDebugTab above, so the log view can only be set after the tabs are
  // built.
  shell_.SetLogView(Memo1);

  // Creates busy_, which the busy hooks below show, hide and centre.
  CreateDialogs();
  shell_.onBusyShown = [this] {
    CenterBusyWindow();
    busy_->show();
    busy_->raise();
  };
  shell_.onBusyHidden = [this] {
    // A window minimised during a long operation is restored when the busy window goes away.
    if (isMinimized()) showNormal();
    busy_->hide();
  };
  // The number shows next to the waste-bin badge, and both are hidden at zero; the call with 0
  // just below makes the badge start hidden.
  shell_.onDeleteCount = [this](int count) {
    Label1->setText(QString::number(count));
    Image1->setVisible(count > 0);
    Label1->setVisible(count > 0);
  };
  shell_.onDeleteCount(0);
  shell_.onReviewChanges = [this](ConfigDiff& changes) { return ReviewChanges(changes); };

  // The saved settings are shown before onChanged is set; Sync then runs once by hand to show the
  // state as it is.
  ApplySettings(ReadSettings(options_.settingsFile));
  state_->onChanged = [this] { Sync(); };
  Sync();

  auto* timer = Named(new QTimer(this), "Timer1");
  // Timer1 calls the state's timer handler every kTimerTickMs for the whole life of the window.
  connect(timer, &QTimer::timeout, this, [this] { state_->Timer1Timer(); });
  timer->start(kTimerTickMs);
  // With watchPorts set, a second timer polls the port list every kPortPollMs and passes it to the
  // state.
  if (options_.watchPorts) {
    // The first poll only learns the list: the tree stays empty until Refresh or a change.
    state_->PortsPolled(ListPorts());
    state_->Tree.clear();
    Sync();
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] { state_->PortsPolled(ListPorts()); });
    poll->start(kPortPollMs);
  }
}

ManagerWindow::~ManagerWindow() {
  // Cleared first, so that nothing CloseAll does can call Sync on a window that is being
  // destroyed.
  state_->onChanged = nullptr;
  state_->CloseAll();
  // The editor's model shows the state's rows: the widgets go before the state does.
  delete takeCentralWidget();
}

// The system's serial ports, then each extra port that exists as a file and is not listed yet; for
// example an existing extra path is appended once even if it appears twice in the options.
QStringList ManagerWindow::ListPorts() const {
  QStringList ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) ports << info.portName();
  for (const QString& p : options_.extraPorts)
    if (QFileInfo::exists(p) && !ports.contains(p)) ports << p;
  return ports;
}

QWidget* ManagerWindow::BuildTreePanel() {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  TreeView1 = Named(new QTreeWidget, "TreeView1");
  TreeView1->setHeaderHidden(true);
  // The tree is read-only with one selected node; a click goes to the state through
  // TreeView1Click.
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
  TreeView1->setUniformRowHeights(true);
  TreeView1->setMinimumWidth(180);
  connect(TreeView1, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { TreeView1Click(item); });
  layout->addWidget(TreeView1, 1);

  auto* filter = new QHBoxLayout;
  Edit10 = Named(new QLineEdit, "Edit10");
  Edit10->setPlaceholderText(QStringLiteral("Filter"));
  SpeedButton1 = Named(new QToolButton, "SpeedButton1");
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
  SpeedButton1->setToolTip(QStringLiteral("Clear"));
  // Every change of the filter text goes to the state; the clear button empties the edit, which
  // fires textChanged with an empty text.
  connect(Edit10, &QLineEdit::textChanged, this,
          [this](const QString& text) { state_->SetFilter(text); });
  connect(SpeedButton1, &QToolButton::clicked, Edit10, &QLineEdit::clear);
  filter->addWidget(Edit10, 1);
  filter->addWidget(SpeedButton1);
  layout->addLayout(filter);
  return panel;
}

QWidget* ManagerWindow::BuildBottomPanel() {
  auto* panel = Named(new QWidget, "Panel1");
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 4, 0, 4);
  auto* refresh = Button("BitBtn1", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
  connect(refresh, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  row->addWidget(refresh);
  row->addSpacing(12);
  row->addWidget(new QLabel(QStringLiteral("Mode:")));
  ComboBox1 = Combo("ComboBox1", {"Repository", "Local"});
  connect(ComboBox1, &QComboBox::currentIndexChanged, this,
          [this](int i) { state_->Source = static_cast<FileSource>(i); });
  row->addWidget(ComboBox1);
  ComboBox2 = Combo("ComboBox2", kDeviceTypes);
  connect(ComboBox2, &QComboBox::currentIndexChanged, this,
          [this](int i) { state_->SetDeviceType(i + kMinDeviceType); });
  row->addWidget(ComboBox2);
  ComboBox5 = Combo("ComboBox5", {"Insert", "Replace"});
  connect(ComboBox5, &QComboBox::currentIndexChanged, this,
          [this](int i) { state_->Grid.writeMode = static_cast<WriteMode>(i); });
  row->addWidget(ComboBox5);
  row->addSpacing(12);
  row->addWidget(new QLabel(QStringLiteral("Speed:")));
  ComboBox4 = Combo("ComboBox4", {"9600", "230400"});
  connect(ComboBox4, &QComboBox::currentIndexChanged, this,
          [this](int i) { state_->SpeedChange(i); });
  row->addWidget(ComboBox4);
  row->addStretch(1);
  Image1 = Named(new ClickableLabel, "Image1");
  Image1->setPixmap(BadgePixmap());
  Image1->setToolTip(QStringLiteral("Parameters to delete on the next Write"));
  Image1->setCursor(Qt::PointingHandCursor);
  // A click on the badge drops the deletions queued for the next Write.
  Image1->onClick = [this] { state_->DropDeletions(); };
  Label1 = Named(new QLabel, "Label1");
  row->addWidget(Image1);
  row->addWidget(Label1);
  row->addSpacing(12);
  auto* exit = Button("BitBtn8", QStringLiteral("Exit"), QStyle::SP_DialogCloseButton);
  connect(exit, &QPushButton::clicked, this, &QWidget::close);
  row->addWidget(exit);
  return panel;
}

QWidget* ManagerWindow::BuildConfigurationTab() {
  auto* tab = Named(new QWidget, "Configuration");
  auto* layout = new QHBoxLayout(tab);
  auto* editorColumn = new QVBoxLayout;
  auto* searchRow = new QHBoxLayout;
  SearchEdit = Named(new QLineEdit, "SearchEdit");
  SearchEdit->setPlaceholderText(QStringLiteral("Search parameters"));
  SearchEdit->setClearButtonEnabled(true);
  SearchEdit->setToolTip(QStringLiteral("Name, value or description; Esc clears"));
  ClearOnEscape(SearchEdit);
  ChangedOnlyBox =
      Named(new QCheckBox(QStringLiteral("Only changed from default")), "ChangedOnlyBox");
  connect(SearchEdit, &QLineEdit::textChanged, this, [this] { ApplyRowFilter(); });
  connect(ChangedOnlyBox, &QCheckBox::toggled, this, [this] { ApplyRowFilter(); });
  searchRow->addWidget(SearchEdit, 1);
  searchRow->addSpacing(8);
  searchRow->addWidget(ChangedOnlyBox);
  editorColumn->addLayout(searchRow);

  ValueListEditor1 = Named(new QTableView, "ValueListEditor1");
  // Model and delegate both keep references to state_->Grid.rows, so that vector must outlive the
  // view; the destructor deletes the central widget for that reason.
  rowsModel_ = new ConfigRowsModel(state_->Grid.rows, ValueListEditor1);
  rowsDelegate_ = new ConfigRowsDelegate(state_->Grid.rows, ValueListEditor1);
  rowsDelegate_->onEllipsis = [this](int row) { ValueListEditor1EditButtonClick(row); };
  ValueListEditor1->setModel(rowsModel_);
  ValueListEditor1->setItemDelegate(rowsDelegate_);
  ValueListEditor1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ValueListEditor1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing of a value starts on a double click, the platform's edit key or any typed key.
  ValueListEditor1->setEditTriggers(QAbstractItemView::DoubleClicked |
                                    QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed);
  ValueListEditor1->verticalHeader()->setVisible(false);
  // Each row is the font's height plus 8 pixels high.
  ValueListEditor1->verticalHeader()->setDefaultSectionSize(
      ValueListEditor1->fontMetrics().height() + 8);
  ValueListEditor1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
  ValueListEditor1->setColumnWidth(0, 300);
  ValueListEditor1->setAlternatingRowColors(true);
  ValueListEditor1->setWordWrap(false);
  connect(ValueListEditor1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { UpdateHelp(); });
  // An edited value may change the help text, so the help panel is rebuilt for the current row.
  connect(rowsModel_, &QAbstractItemModel::dataChanged, this, [this] { UpdateHelp(); });

  HelpPanel = Named(new QTextEdit, "HelpPanel");
  HelpPanel->setReadOnly(true);
  HelpPanel->setPlaceholderText(kHelpHint);
  auto* editorSplit = new QSplitter(Qt::Vertical);
  editorSplit->addWidget(ValueListEditor1);
  editorSplit->addWidget(HelpPanel);
  editorSplit->setStretchFactor(0, 1);
  editorSplit->setChildrenCollapsible(false);
  editorSplit->setSizes({kEditorHeight, kHelpHeight});
  editorColumn->addWidget(editorSplit, 1);
  layout->addLayout(editorColumn, 1);

  auto* buttons = new QVBoxLayout;
  // Each button's handler is a pointer to a member function; the lambda below captures that
  // pointer by value and calls it on this window.
  struct Def {
    const char* name;
    const char* text;
    QStyle::StandardPixmap icon;
    void (ManagerWindow::*handler)();
  } defs[] = {
      {"BitBtn4", "Read", QStyle::SP_ArrowDown, &ManagerWindow::BitBtn4Click},
      {"BitBtn5", "Write", QStyle::SP_ArrowUp, &ManagerWindow::BitBtn5Click},
      {"BitBtn2", "Add", QStyle::SP_FileDialogNewFolder, &ManagerWindow::BitBtn2Click},
      {"BitBtn3", "Delete", QStyle::SP_TrashIcon, &ManagerWindow::BitBtn3Click},
      {"BitBtn6", "Import", QStyle::SP_DialogOpenButton, &ManagerWindow::BitBtn6Click},
      {"BitBtn7", "Export", QStyle::SP_DialogSaveButton, &ManagerWindow::BitBtn7Click},
      {"BitBtn9", "Mode", QStyle::SP_ComputerIcon, &ManagerWindow::BitBtn9Click},
  };
  int n = 0;
  for (const Def& d : defs) {
    auto* b = Button(d.name, QString::fromLatin1(d.text), d.icon);
    connect(b, &QPushButton::clicked, this, [this, h = d.handler] { (this->*h)(); });
    buttons->addWidget(b);
    // Reading and writing, editing, files, the remote mode: a gap between the groups.
    if (++n == 2 || n == 4 || n == 6) buttons->addSpacing(14);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);
  return tab;
}

QWidget* ManagerWindow::BuildDebugTab() {
  auto* tab = Named(new QWidget, "Debug");
  auto* layout = new QVBoxLayout(tab);
  CheckBox1 = Named(new QCheckBox(QStringLiteral("Enable debug")), "CheckBox1");
  // Hidden at start; Sync shows it when the state sets DebugBoxVisible.
  CheckBox1->setVisible(false);
  layout->addWidget(CheckBox1);
  Memo1 = Named(new QPlainTextEdit, "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(Memo1, 1);
  // pages_ adds its debug controls below the log, in the same layout.
  pages_->AddDebugControls(layout, Memo1);
  connect(CheckBox1, &QCheckBox::clicked, this,
          [this](bool on) { pages_->Tabs().EnableDebug(on); });
  return tab;
}

QWidget* ManagerWindow::BuildSettingsTab() {
  auto* tab = Named(new QWidget, "Settings");
  auto* grid = new QGridLayout(tab);
  // A masked field uses Password echo mode, as the two password edits do.
  auto edit = [](const char* name, bool masked = false) {
    auto* e = Named(new QLineEdit, name);
    if (masked) e->setEchoMode(QLineEdit::Password);
    return e;
  };

  auto* server = new QGroupBox(QStringLiteral("Server:"));
  auto* sf = new QFormLayout(server);
  Edit2 = edit("Edit2");
  Edit3 = edit("Edit3");
  Edit4 = edit("Edit4");
  Edit5 = edit("Edit5", true);
  sf->addRow(QStringLiteral("Address:"), Edit2);
  sf->addRow(QStringLiteral("Port:"), Edit3);
  sf->addRow(QStringLiteral("User:"), Edit4);
  sf->addRow(QStringLiteral("Password:"), Edit5);
  CheckBox2 = Named(new QCheckBox(QStringLiteral("Slow firmware upload")), "CheckBox2");
  sf->addRow(CheckBox2);
  auto* serverButtons = new QHBoxLayout;
  auto* load = Button("BitBtn25", QStringLiteral("Load"), QStyle::SP_DialogOpenButton);
  auto* save = Button("BitBtn26", QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
  auto* def1 = Button("BitBtn19", QStringLiteral("Default"), QStyle::SP_DialogApplyButton);
  // These three buttons drop the kButtonWidth minimum so the row fits in its group box.
  for (QPushButton* b : {load, save, def1}) b->setMinimumWidth(0);
  serverButtons->addWidget(load);
  serverButtons->addWidget(save);
  serverButtons->addStretch(1);
  serverButtons->addWidget(def1);
  sf->addRow(serverButtons);
  connect(load, &QPushButton::clicked, this, [this] { BitBtn25Click(); });
  connect(save, &QPushButton::clicked, this, [this] { BitBtn26Click(); });
  connect(def1, &QPushButton::clicked, this, [this] { BitBtn19Click(); });
  // Any edit in one of the four server fields rebuilds all four into a ServerFields and stores it
  // in the state; ApplySettings and a loaded file set these edits, so they reach the state the
  // same way.
  for (QLineEdit* e : {Edit2, Edit3, Edit4, Edit5})
    connect(e, &QLineEdit::textChanged, this,
            [this] { state_->Server = CurrentSettings().server; });
  // The slow-upload flag goes to the link at once; switching it off also resets the firmware
  // resume position to 0.
  connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) {
    state_->Link().SlowUpload = on;
    // No resume after a change of pace.
    if (!on) state_->Link().Resume.FirmwareLastPosition = 0;
  });

  auto* repo = new QGroupBox(QStringLiteral("Repository:"));
  auto* rf = new QFormLayout(repo);
  // The long label of the preferred type goes above its list when the window is narrow.
  rf->setRowWrapPolicy(QFormLayout::WrapLongRows);
  Edit6 = edit("Edit6");
  Edit7 = edit("Edit7");
  Edit8 = edit("Edit8");
  Edit9 = edit("Edit9", true);
  rf->addRow(QStringLiteral("Address:"), Edit6);
  rf->addRow(QStringLiteral("Port:"), Edit7);
  rf->addRow(QStringLiteral("User:"), Edit8);
  rf->addRow(QStringLiteral("Password:"), Edit9);
  for (QLineEdit* e : {Edit6, Edit7, Edit8, Edit9})
    connect(e, &QLineEdit::textChanged, this,
            [this] { state_->RepositoryServer = CurrentSettings().repository; });
  ComboBox6 = Combo("ComboBox6", kPreferredTypes);
  connect(ComboBox6, &QComboBox::currentIndexChanged, this,
          [this](int i) { state_->PreferredEntry = std::max(i, 0); });
  rf->addRow(QStringLiteral("Preferred Ravok on local connection:"), ComboBox6);
  auto* def2 = Button("BitBtn20", QStringLiteral("Default"), QStyle::SP_DialogApplyButton);
  connect(def2, &QPushButton::clicked, this, [this] { BitBtn20Click(); });
  auto* repoButtons = new QHBoxLayout;
  repoButtons->addStretch(1);
  repoButtons->addWidget(def2);
  rf->addRow(repoButtons);

  auto* styleBox = new QGroupBox(QStringLiteral("Application style:"));
  auto* stf = new QFormLayout(styleBox);
  // StyleNames puts the platform's style first, which is what makes index 0 the fallback in
  // ApplySettings.
  ComboBox7 = Combo("ComboBox7", StyleNames(platformStyle_));
  connect(ComboBox7, &QComboBox::currentIndexChanged, this, [this] { ComboBox7Change(); });
  stf->addRow(QStringLiteral("Skin:"), ComboBox7);
  auto* def3 = Button("BitBtn27", QStringLiteral("Default"), QStyle::SP_DialogApplyButton);
  connect(def3, &QPushButton::clicked, this, [this] { BitBtn27Click(); });
  auto* styleButtons = new QHBoxLayout;
  styleButtons->addStretch(1);
  styleButtons->addWidget(def3);
  stf->addRow(styleButtons);

  auto* status = new QGroupBox(QStringLiteral("Status:"));
  auto* stat = new QFormLayout(status);
  // Both labels say disconnected until Sync copies the state's LocalConnected and RemoteConnected
  // flags.
  Label15 = Named(new QLabel(kMsgDisconnected), "Label15");
  Label17 = Named(new QLabel(kMsgDisconnected), "Label17");
  stat->addRow(QStringLiteral("Local connection:"), Label15);
  stat->addRow(QStringLiteral("Remote connection:"), Label17);

  grid->addWidget(server, 0, 0);
  grid->addWidget(repo, 0, 1);
  grid->addWidget(styleBox, 1, 0);
  grid->addWidget(status, 1, 1);
  // The write options sit in row 2, column 0; row 3 takes all spare height, so the groups stay at
  // the top.
  grid->addWidget(BuildWriteOptions(), 2, 0);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return tab;
}

QWidget* ManagerWindow::BuildWriteOptions() {
  auto* box = new QGroupBox(QStringLiteral("Configuration write:"));
  auto* column = new QVBoxLayout(box);
  ShowChangesBox =
      Named(new QCheckBox(QStringLiteral("Show changes before writing")), "ShowChangesBox");
  CheckAfterWriteBox =
      Named(new QCheckBox(QStringLiteral("Check after writing")), "CheckAfterWriteBox");
  ShowChangesBox->setToolTip(
      QStringLiteral("List what a Write will change and let you untick rows first"));
  CheckAfterWriteBox->setToolTip(
      QStringLiteral("Read the configuration back after a Write and compare"));
  // Both boxes start checked; ApplySettings then sets them from the settings file with their
  // signals blocked.
  for (QCheckBox* b : {ShowChangesBox, CheckAfterWriteBox}) {
    b->setChecked(true);
    column->addWidget(b);
    connect(b, &QCheckBox::toggled, this, [this] { WriteOptionToggled(); });
  }
  return box;
}

void ManagerWindow::WriteOptionToggled() {
  // Reads both boxes through CurrentSettings and copies them into the state before writing them to
  // the settings file.
  const ManagerSettings s = CurrentSettings();
  state_->ShowChangesBeforeWriting = s.showChangesBeforeWriting;
  state_->CheckAfterWriting = s.checkAfterWriting;
  // Saved at once: these options have no Default button.
  if (!WriteWriteOptions(options_.settingsFile, s))
    shell_.SetStatusText(QStringLiteral("Can not save the write options"));
}

void ManagerWindow::CreateDialogs() {
  // editor_ comes first because the add dialog is given a reference to it.
  editor_ = new TOKRightDlg4(this);
  addDialog_ = new TOKRightDlg1(*editor_, this);
  modeDialog_ = new TOKRightDlg2(this);
  passwordDialog_ = new TPasswordDlg(this);
  paramDialog_ = new TOKRightDlg(this);
  // busy_ starts hidden and is also handed to the repository chooser; Terminate only raises the
  // shell's TerminateFlag.
  busy_ = new BusyWindow(this);
  busy_->hide();
  repositoryChooser_ = std::make_unique<RepositoryDialogChooser>(state_->Repository(), shell_, this,
                                                                 busy_);
  state_->chooser = repositoryChooser_.get();
  connect(busy_->Terminate, &QPushButton::clicked, this, [this] { shell_.TerminateFlag = true; });
}

int ManagerWindow::RunDialog(QDialog& dialog) {
  // Centres the dialog over the main window, then runs it through execDialog and returns its
  // result code.
  CenterOver(&dialog, this);
  return execDialog(dialog);
}

// --- Settings ----------------------------------------------------------------------------

void ManagerWindow::ShowServerFields(const ServerFields& f) {
  // Each setText fires textChanged, which copies the fields into state_->Server.
  Edit2->setText(f.host);
  Edit3->setText(f.port);
  Edit4->setText(f.user);
  Edit5->setText(f.password);
}

void ManagerWindow::ApplySettings(const ManagerSettings& s) {
  ShowServerFields(s.server);
  CheckBox2->setChecked(s.slow);
  Edit6->setText(s.repository.host);
  Edit7->setText(s.repository.port);
  Edit8->setText(s.repository.user);
  Edit9->setText(s.repository.password);
  // A saved index outside the list falls back to 0; for example a saved 12 with ten items selects
  // "Ravok 4".
  ComboBox6->setCurrentIndex(s.preferred >= 0 && s.preferred < ComboBox6->count() ? s.preferred
                                                                                  : 0);
  // A saved style the list does not have falls back to the platform's default style.
  SetIndexQuietly(ComboBox7, s.style >= 0 && s.style < ComboBox7->count() ? s.style : 0);
  {
    // Showing the saved options is no toggle to save again.
    const QSignalBlocker blockShow(ShowChangesBox);
    const QSignalBlocker blockCheck(CheckAfterWriteBox);
    ShowChangesBox->setChecked(s.showChangesBeforeWriting);
    CheckAfterWriteBox->setChecked(s.checkAfterWriting);
  }
  // The state gets the settings directly as well, because the write-option boxes were set with
  // their signals blocked.
  state_->ShowChangesBeforeWriting = s.showChangesBeforeWriting;
  state_->CheckAfterWriting = s.checkAfterWriting;
  state_->Server = s.server;
  state_->RepositoryServer = s.repository;
  state_->Link().SlowUpload = s.slow;
  // Read back from the box after the clamp above, so the state never holds an out-of-range entry.
  state_->PreferredEntry = ComboBox6->currentIndex();
}

ManagerSettings ManagerWindow::CurrentSettings() const {
  // The widgets are the source here: every field is read from its edit, box or combo at the time
  // of the call.
  ManagerSettings s;
  s.server = {Edit2->text(), Edit3->text(), Edit4->text(), Edit5->text()};
  s.slow = CheckBox2->isChecked();
  s.repository = {Edit6->text(), Edit7->text(), Edit8->text(), Edit9->text()};
  s.preferred = ComboBox6->currentIndex();
  s.style = ComboBox7->currentIndex();
  s.showChangesBeforeWriting = ShowChangesBox->isChecked();
  s.checkAfterWriting = CheckAfterWriteBox->isChecked();
  return s;
}

void ManagerWindow::BitBtn19Click() {
  // Writes only the server group as the default; a status text appears only on success.
  if (WriteServerDefaults(options_.settingsFile, CurrentSettings()))
    shell_.SetStatusText(kMsgSaved);
}

void ManagerWindow::BitBtn20Click() {
  // Writes only the repository group as the default, with the same status text on success.
  if (WriteRepositoryDefaults(options_.settingsFile, CurrentSettings()))
    shell_.SetStatusText(kMsgSaved);
}

void ManagerWindow::BitBtn27Click() {
  // Stores the style's index in the list, not its name, as the default.
  if (WriteStyleDefault(options_.settingsFile, ComboBox7->currentIndex()))
    shell_.SetStatusText(kMsgSaved);
}

void ManagerWindow::BitBtn25Click() {
  const QString file = askFileName(false, kSettingsFilter, QStringLiteral("cfg"));
  if (file.isEmpty()) return;
  QFile f(file);
  // fields starts with the current server values, and LoadExportedSettings reads the file's bytes
  // into it.
  ServerFields fields = CurrentSettings().server;
  // A file that cannot be opened or a false result from LoadExportedSettings shows an error and
  // leaves the edits unchanged; on success the edits show the loaded fields and thereby update the
  // state.
  if (!f.open(QIODevice::ReadOnly) || !LoadExportedSettings(f.readAll(), fields)) {
    shell_.ShowError(kMsgCannotReadSettings);
    return;
  }
  ShowServerFields(fields);
}

void ManagerWindow::BitBtn26Click() {
  const QString file = askFileName(true, kSettingsFilter, QStringLiteral("cfg"));
  if (file.isEmpty()) return;
  // QSaveFile writes to a temporary file and commit replaces the target, so a short write or
  // failed commit leaves any existing file in place and shows the error.
  QSaveFile f(file);
  const QByteArray bytes = ExportedSettings(CurrentSettings().server);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    shell_.ShowError(QStringLiteral("Can not write ") + file);
}

void ManagerWindow::ComboBox7Change() {
  const QString name = ComboBox7->currentText();
  // Applies the style by its shown name; the index is only stored by the Default button.
  if (!ApplyStyle(name)) shell_.ShowError(QStringLiteral("Can not apply the style ") + name);
}

// --- Device tree and the bottom panel ----------------------------------------------------

void ManagerWindow::TreeView1Click(QTreeWidgetItem* item) {
  if (!item) return;
  // Rebuilds a TreeNode from the item's text and both roles, with no children, for the state.
  state_->TreeView1Click({item->text(0),
                          static_cast<NodeKind>(item->data(0, kNodeKindRole).toInt()),
                          item->data(0, kNodeDataRole).toInt(),
                          {}});
}

void ManagerWindow::BitBtn1Click() {
  state_->Refresh();
}

// --- Configuration tab -------------------------------------------------------------------

void ManagerWindow::BitBtn4Click() {
  state_->Read();
}

void ManagerWindow::BitBtn5Click() {
  state_->Write();
}

void ManagerWindow::BitBtn2Click() {
  // The state calls this callback for the new key and value; false means the operator cancelled
  // the add dialog.
  state_->Add([this](QString& key, QString& value) {
    if (RunDialog(*addDialog_) != QDialog::Accepted) return false;
    key = addDialog_->Key;
    value = addDialog_->Value;
    return true;
  });
}

void ManagerWindow::BitBtn3Click() {
  // The view's row is the index into Grid.rows, because filtering only hides rows and never
  // removes them.
  const QModelIndex current = ValueListEditor1->currentIndex();
  // A row the filter hides is not the one the operator sees selected.
  if (!current.isValid() || ValueListEditor1->isRowHidden(current.row())) return;
  state_->Delete(current.row());
}

void ManagerWindow::BitBtn6Click() {
  // The callback fills in the chosen file and returns false when the prompt was cancelled; Export
  // below works the same way with a save prompt.
  state_->Import([this](QString& file) {
    file = askFileName(false, kConfigFilter, QStringLiteral("xml"));
    return !file.isEmpty();
  });
}

void ManagerWindow::BitBtn7Click() {
  state_->Export([this](QString& file) {
    file = askFileName(true, kConfigFilter, QStringLiteral("xml"));
    return !file.isEmpty();
  });
}

void ManagerWindow::BitBtn9Click() {
  // The mode dialog is filled with the state's IMEI and its first radio button every time; on OK
  // the edited IMEI and the chosen mode go back to the state.
  state_->Mode([this](QString& imei, int& mode) {
    modeDialog_->Edit1->setText(imei);
    modeDialog_->RadioButton1->setChecked(true);
    if (RunDialog(*modeDialog_) != QDialog::Accepted) return false;
    imei = modeDialog_->Edit1->text();
    mode = static_cast<int>(modeDialog_->Mode());
    return true;
  });
}

void ManagerWindow::ValueListEditor1EditButtonClick(int row) {
  // Called by the delegate's "..." button; a row index outside Grid.rows is ignored.
  if (row < 0 || row >= static_cast<int>(state_->Grid.rows.size())) return;
  // A copy of the row is taken; the dialog result goes back through SetRowValue.
  const ConfigRow r = state_->Grid.rows[row];
  const int d = DialogOfName(ToLatin1(r.name));
  // DialogOfName gives 0 or less for names without a typed editor, and such rows do nothing.
  if (d <= 0) return;
  editor_->DialogInitializer(d, r.value);
  if (RunDialog(*editor_) != QDialog::Accepted) return;
  state_->SetRowValue(row, editor_->DialogResult(d));
}

bool ManagerWindow::ReviewChanges(ConfigDiff& changes) {
  // The dialog works on the same ConfigDiff the state passes in; true only when the operator
  // accepts it.
  ChangesDialog dialog(changes, this);
  return RunDialog(dialog) == QDialog::Accepted;
}

void ManagerWindow::ApplyRowFilter() {
  // VisibleRows gives one flag per row from the search text and the "Only changed" box.
  const std::vector<bool> shown =
      VisibleRows(state_->Grid.rows, {SearchEdit->text(), ChangedOnlyBox->isChecked()});
  // Repainting is held off while each row is hidden or shown, then allowed once at the end.
  ValueListEditor1->setUpdatesEnabled(false);
  for (size_t i = 0; i < shown.size(); ++i)
    ValueListEditor1->setRowHidden(static_cast<int>(i), !shown[i]);
  ValueListEditor1->setUpdatesEnabled(true);
  // Text made only of spaces counts as no search, so an all-hidden result then gets kNoChangeHint.
  HelpPanel->setPlaceholderText(EmptyHelpText(shown, !SearchEdit->text().trimmed().isEmpty()));
  // Delete and the help act on the current row: never leave it on a hidden one.
  const QModelIndex current = ValueListEditor1->currentIndex();
  if (current.isValid() && ValueListEditor1->isRowHidden(current.row())) {
    // Clearing the selection model also clears the current index, so UpdateHelp below finds no row
    // and empties the panel.
    ValueListEditor1->selectionModel()->clear();
  }
  UpdateHelp();
}

void ManagerWindow::UpdateHelp() {
  const QModelIndex current = ValueListEditor1->currentIndex();
  // No current index gives -1, which the test below treats like an out-of-range or hidden row.
  const int row = current.isValid() ? current.row() : -1;
  if (row < 0 || row >= static_cast<int>(state_->Grid.rows.size()) ||
      ValueListEditor1->isRowHidden(row)) {
    // An empty panel shows its placeholder, which ApplyRowFilter sets from EmptyHelpText.
    HelpPanel->clear();
    return;
  }
  const ConfigRow& r = state_->Grid.rows[row];
  // The editor fields text is made from the row's name and value in Latin-1 and is added to the
  // row's help text before it becomes HTML.
  const QString fields = FromLatin1(EditorFieldsText(ToLatin1(r.name), ToLatin1(r.value)));
  HelpPanel->setHtml(HelpTextAsHtml(RowHelpText(r, fields)));
}

// --- Showing the state -------------------------------------------------------------------

void ManagerWindow::SyncTree() {
  // The enabled state is set on each Sync; the items are rebuilt only when the state's tree
  // differs from the copy in shownTree_, which spares rebuilding a large tree on every change.
  TreeView1->setEnabled(state_->TreeEnabled);
  if (state_->Tree == shownTree_) return;
  shownTree_ = state_->Tree;
  TreeView1->setUpdatesEnabled(false);
  TreeView1->clear();
  QList<QTreeWidgetItem*> roots;
  for (const TreeNode& root : shownTree_) {
    QTreeWidgetItem* item = NodeItem(root);
    QList<QTreeWidgetItem*> children;
    // Children are collected and attached in one call, as are the roots below.
    children.reserve(static_cast<qsizetype>(root.children.size()));
    for (const TreeNode& child : root.children) children << NodeItem(child);
    item->addChildren(children);
    roots << item;
  }
  TreeView1->addTopLevelItems(roots);
  // Roots can only be expanded once they belong to the view, so this follows addTopLevelItems.
  for (QTreeWidgetItem* root : roots) root->setExpanded(true);
  TreeView1->setUpdatesEnabled(true);
}

void ManagerWindow::Sync() {
  SyncTree();
  // The rows are compared with the copy in shownRows_; only a difference reloads the model and
  // reapplies the filter, so the hidden flags follow the new rows.
  if (state_->Grid.rows != shownRows_) {
    shownRows_ = state_->Grid.rows;
    rowsModel_->Reload();
    ApplyRowFilter();
  }
  // State to combo: the device type minus kMinDeviceType, with signals blocked so the handlers do
  // not fire.
  SetIndexQuietly(ComboBox2, state_->DeviceType() - kMinDeviceType);
  SetIndexQuietly(ComboBox5, static_cast<int>(state_->Grid.writeMode));
  Label15->setText(state_->LocalConnected ? kMsgConnected : kMsgDisconnected);
  Label17->setText(state_->RemoteConnected ? kMsgConnected : kMsgDisconnected);
  // Acts only when the wanted visibility changes; a box that appears is unchecked first.
  if (CheckBox1->isVisible() != state_->DebugBoxVisible) {
    if (state_->DebugBoxVisible) CheckBox1->setChecked(false);
    CheckBox1->setVisible(state_->DebugBoxVisible);
  }
}

// --- Window events -----------------------------------------------------------------------

void ManagerWindow::CenterBusyWindow() {
  // Centres the busy window over the main window's frame, title bar included.
  busy_->move(CenteredOver(frameGeometry(), busy_->size()));
}

void ManagerWindow::closeEvent(QCloseEvent* event) {
  // Refused without a message while an operation runs.
  if (!shell_.BeginBusy()) {
    event->ignore();
    return;
  }
  // BeginBusy was only a test that no operation runs, so it is ended at once before the window
  // closes.
  shell_.EndBusy();
  event->accept();
}

void ManagerWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // Keeps the busy window centred while the main window moves; resizeEvent below does the same
  // when it changes size.
  if (busy_ && busy_->isVisible()) CenterBusyWindow();
}

void ManagerWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (busy_ && busy_->isVisible()) CenterBusyWindow();
}

}  // namespace ravok
