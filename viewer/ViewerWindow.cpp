/*
 * Builds the viewer's main window from two parts. A tab page holds the two-column value list and
 * the read-only debug log. A bottom row holds the port and speed boxes and the Connect, Refresh
 * and Exit buttons. Connect opens serial_ with a receiver that passes every frame to ViewerLink,
 * then sends the identity request. Refresh empties the list and lets ViewerLink append one row per
 * decoded line. Icons are kept out of the table items: a delegate asks ViewerLink for each value
 * cell's icon at paint time, so the list is repainted after a refresh. Closing stops a running
 * refresh and drops the icons.
 */
#include "viewer/ViewerWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/QtTextLocale.h"
#include "viewer/StateIcons.h"

namespace ravok::viewer {
namespace {

constexpr int kClientWidth = 584;
constexpr int kClientHeight = 461;
constexpr int kNameColumnWidth = 250;
constexpr int kValueColumnWidth = 320;
// Where a state icon sits in its value cell.
constexpr int kIconLeft = 280;
constexpr int kIconTop = 1;
// The row is four pixels taller than an icon, so with kIconTop at 1 an icon has one pixel above it
// and three below.
constexpr int kRowHeight = kStateIconSize + 4;

// ValueListEditor1DrawCell: the value cell of data row r carries the icon stored under r.
class IconDelegate : public QStyledItemDelegate {
 public:
  IconDelegate(TForm1& form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    // Only the value column carries icons. Model rows are 0-based, hence the +1 to match the
    // 1-based ParametersIcon keys.
    if (index.column() != 1) return;
    const int icon = form_.Link().IconOfRow(index.row() + 1);
    // Icon numbers are 1-based indexes into ImageList1. Zero, negative numbers or numbers past the
    // list draw nothing, so an unexpected code never indexes outside the list.
    if (icon <= 0 || icon > form_.ImageList1().size()) return;
    painter->drawPixmap(option.rect.left() + kIconLeft, option.rect.top() + kIconTop,
                        form_.ImageList1()[icon - 1]);
  }

 private:
  TForm1& form_;
};

}  // namespace

QStringList SystemPortNames() {
  QStringList names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.portName();
  return names;
}

TForm1::TForm1(const QString& portName, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("RavokViewer4 V1.00"));
  // shell_ and serial_ are members declared before link_, so both exist when the link takes
  // references to them here.
  link_ = std::make_unique<ViewerLink>(shell_, serial_);
  // The icons are drawn before the delegate is installed in BuildPages.
  images_ = DrawStateIcons();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(BuildPages(), 1);
  layout->addWidget(BuildBottomPanel());
  setCentralWidget(central);

  // The width is fixed, so the window can only grow in height. The stretched value column takes no
  // extra width beyond this.
  setFixedWidth(kClientWidth);
  setMinimumHeight(kClientHeight);
  resize(kClientWidth, kClientHeight);
  // FormCreate runs last because it fills ComboBox1 and ComboBox2, which BuildBottomPanel creates.
  FormCreate(portName);
}

TForm1::~TForm1() {
  // This body runs before the members are destroyed. The port is therefore closed while link_,
  // which the port's receiver points at, still exists.
  link_->Stop();
  serial_.SerialClose();
}

QWidget* TForm1::BuildPages() {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setDocumentMode(true);  // flat tabs

  ValueListEditor1 = new QTableWidget(0, 2, PageControl1);
  ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
  ValueListEditor1->setHorizontalHeaderLabels(
      {QStringLiteral("Parameter"), QStringLiteral("Value")});
  ValueListEditor1->setColumnWidth(0, kNameColumnWidth);
  ValueListEditor1->setColumnWidth(1, kValueColumnWidth);
  // The value column takes what the window gives beyond the name column.
  ValueListEditor1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  ValueListEditor1->verticalHeader()->hide();
  ValueListEditor1->verticalHeader()->setDefaultSectionSize(kRowHeight);
  ValueListEditor1->setEditTriggers(QAbstractItemView::CurrentChanged |
                                    QAbstractItemView::SelectedClicked);
  // The delegate is parented to the table, so it is deleted along with it. It holds a reference to
  // the form to reach the link and the icons.
  ValueListEditor1->setItemDelegate(new IconDelegate(*this, ValueListEditor1));
  PageControl1->addTab(ValueListEditor1, QStringLiteral("Parameters"));

  Memo1 = new QPlainTextEdit(PageControl1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  PageControl1->addTab(Memo1, QStringLiteral("Debug"));
  // Log lines, such as the IMEI from the identity answer, land in the Debug tab.
  shell_.SetLogView(Memo1);
  return PageControl1;
}

QWidget* TForm1::BuildBottomPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* row = new QHBoxLayout(panel);
  Label1 = new QLabel(QStringLiteral("Connection:"), panel);
  Label1->setObjectName(QStringLiteral("Label1"));
  ComboBox1 = new QComboBox(panel);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->setMinimumWidth(140);
  ComboBox2 = new QComboBox(panel);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  for (int speed : kSerialSpeeds) ComboBox2->addItem(QString::number(speed));
  BitBtn1 = new QPushButton(DrawGlyph(Glyph::Connect), QStringLiteral("&Connect"), panel);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = new QPushButton(DrawGlyph(Glyph::Refresh), QStringLiteral("&Refresh"), panel);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn3 = new QPushButton(DrawGlyph(Glyph::Exit), QStringLiteral("&Exit"), panel);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
  row->addWidget(Label1);
  row->addWidget(ComboBox1);
  row->addWidget(ComboBox2);
  row->addStretch(1);
  row->addWidget(BitBtn1);
  row->addWidget(BitBtn2);
  row->addWidget(BitBtn3);
  return panel;
}

void TForm1::FormCreate(const QString& portName) {
  const QStringList ports = SystemPortNames();
  ComboBox1->addItems(ports);
  // The box shows the first port the system lists, or COM1 when it lists none. A non-empty port
  // from the command line overrides both.
  ComboBox1->setEditText(ports.isEmpty() ? QStringLiteral("COM1") : ports.first());
  if (!portName.isEmpty()) ComboBox1->setEditText(portName);
  ComboBox2->setCurrentIndex(0);
  // The answer state is reset here, so the first request is numbered 0.
  link_->ResetAnswerState();
}

void TForm1::SetConnected(bool connected) {
  // The port and speed boxes are locked while connected, because the open port uses their values.
  ComboBox1->setEnabled(!connected);
  ComboBox2->setEnabled(!connected);
  BitBtn1->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

void TForm1::BitBtn1Click() {
  if (serial_.SerialIsOpen()) {
    serial_.SerialClose();
    SetConnected(false);
    return;
  }
  const QString port = ComboBox1->currentText();
  ViewerLink* link = link_.get();
  if (!serial_.SerialOpen(
          port, SerialSpeedOfEntry(ComboBox2->currentIndex()),
          [link](const TBuffer& data, int len) { link->FrameReceived(data, len); })) {
    shell_.ShowError(kCannotOpenText + port);
    // The serial link's own reason is shown only when it recorded one.
    if (!serial_.LastError().isEmpty()) shell_.ShowReason(serial_.LastError());
    return;
  }
  SetConnected(true);
  // The identity answer only writes the IMEI to the log. Nothing waits for it, so Connect returns
  // at once.
  link_->SendIdentity();
}

void TForm1::AddLine(const QString& line) {
  const int row = ValueListEditor1->rowCount();
  ValueListEditor1->insertRow(row);
  // The line is split at its first '='. For example, "Power=12.1 V" gives the name "Power" and the
  // value "12.1 V". A line without '=' gives an empty name and the whole line as its value.
  const int eq = line.indexOf(QLatin1Char('='));
  auto* name = new QTableWidgetItem(eq < 0 ? QString() : line.left(eq));
  // The name cell is made read-only, while the value cell keeps the table's edit triggers.
  name->setFlags(name->flags() & ~Qt::ItemIsEditable);
  ValueListEditor1->setItem(row, 0, name);
  ValueListEditor1->setItem(row, 1, new QTableWidgetItem(eq < 0 ? line : line.mid(eq + 1)));
}

void TForm1::BitBtn2Click() {
  if (!serial_.SerialIsOpen()) {
    shell_.ShowError(kNotSelectedText);
    return;
  }
  // The Refresh button stays disabled until Refresh returns, whether the refresh finished, stopped
  // or ended on a timeout.
  BitBtn2->setEnabled(false);
  // Rows are emptied before reading, because AddLine always appends after the last row.
  ValueListEditor1->setRowCount(0);
  link_->Refresh(OperatorTextLocale(), [this](const QString& line) { AddLine(line); });
  // This forces a repaint, so the delegate draws the icons collected during the refresh.
  ValueListEditor1->viewport()->update();
  BitBtn2->setEnabled(true);
}

void TForm1::BitBtn3Click() {
  close();
}

// FormClose: a refresh still running stops before its next request; the icons go.
void TForm1::closeEvent(QCloseEvent* event) {
  // Stop only sets a flag. A refresh in progress ends before its next request rather than at once.
  link_->Stop();
  link_->ParametersIcon.clear();
  QMainWindow::closeEvent(event);
}

}  // namespace ravok::viewer
