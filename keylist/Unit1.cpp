/*
 * Builds the key list creator's window and links its File menu to the key list functions. Content
 * reads the two editors and two fields into a KeyList, and ShowContent writes one back. The menu
 * slots check the keys, suggest a file name from the CRCC field, get a path through RunDialog and
 * pass it to OpenKeyList, WriteKeyList or ExportKeyList, which set the status bar. The four
 * controls' modified flags mark unsaved work: a successful open or write clears them, and Open and
 * closing confirm discarding through Ask.
 */
#include "keylist/Unit1.h"

#include <QMessageBox>
#include <QCloseEvent>
#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "keylist/LineNumberEdit.h"

namespace ravok::keylist {
namespace {

constexpr int kClientWidth = 464;
constexpr int kClientHeight = 421;
constexpr int kDescriptionHeight = 153;

QFont EditorFont() {
  // The style hint lets a monospaced font stand in when Consolas is absent, so 16-character keys
  // line up.
  QFont font(QStringLiteral("Consolas"));
  font.setStyleHint(QFont::Monospace);
  return font;
}

// Editor colours, not window ones: WindowText and Window map to the Text and Base roles an edit
// field is drawn with.
QColor RoleColor(const QPalette& palette, ColorRole role) {
  switch (role) {
    case ColorRole::WindowText: return palette.color(QPalette::Text);
    case ColorRole::Window: return palette.color(QPalette::Base);
    case ColorRole::Highlight: return palette.color(QPalette::Highlight);
    case ColorRole::ButtonFace: return palette.color(QPalette::Button);
  }
  return {};
}

// Open dialogs accept only an existing file and save dialogs any name; the default suffix is added
// to a name typed without one. The parent owns the dialog.
QFileDialog* MakeDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode,
                        const QString& suffix, const QString& filter) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  dialog->setDefaultSuffix(suffix);
  dialog->setNameFilter(filter);
  return dialog;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Keylist Files Creator V1.4"));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);

  Label3 = new QLabel(QStringLiteral("Keys (16 characters each, one per line):"), central);
  Label3->setObjectName(QStringLiteral("Label3"));
  layout->addWidget(Label3);
  SynEdit1 = new LineNumberEdit(central);
  SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
  SynEdit1->setFont(EditorFont());
  // Captures this; the destructor clears the callback before the window is gone.
  SynEdit1->SetLineColors(
      [this](int line, const QString& text) { return SynEdit1SpecialLineColors(line, text); });
  layout->addWidget(SynEdit1, 1);

  auto* fields = new QHBoxLayout;
  Label1 = new QLabel(QStringLiteral("CRCC:"), central);
  Label1->setObjectName(QStringLiteral("Label1"));
  // The starting texts match KeyList's default crcc and version.
  Edit1 = new QLineEdit(QStringLiteral("1"), central);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Label2 = new QLabel(QStringLiteral("VERSION:"), central);
  Label2->setObjectName(QStringLiteral("Label2"));
  Edit2 = new QLineEdit(QStringLiteral("1.000.000"), central);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Label1->setBuddy(Edit1);
  Label2->setBuddy(Edit2);
  fields->addWidget(Label1);
  fields->addWidget(Edit1);
  fields->addWidget(Label2);
  fields->addWidget(Edit2);
  layout->addLayout(fields);

  Label4 = new QLabel(QStringLiteral("Description:"), central);
  Label4->setObjectName(QStringLiteral("Label4"));
  layout->addWidget(Label4);
  SynEdit2 = new LineNumberEdit(central);
  SynEdit2->setObjectName(QStringLiteral("SynEdit2"));
  SynEdit2->setFont(EditorFont());
  // Only the key editor stretches (factor 1 above); the description keeps its height when the
  // window grows.
  SynEdit2->setFixedHeight(kDescriptionHeight);
  layout->addWidget(SynEdit2);
  setCentralWidget(central);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  // A label with stretch 1 fills the bar and keeps its text until SetStatus replaces it, which
  // happens only for a non-empty status.
  statusPanel_ = new QLabel(StatusBar1);
  StatusBar1->addWidget(statusPanel_, 1);
  setStatusBar(StatusBar1);

  BuildMenu();
  BuildDialogs();
  // Runs the dialog modally and returns the first chosen file, or an empty string when it is
  // cancelled.
  RunDialog = [](QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
  };
  Ask = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
  };
  Label3->setBuddy(SynEdit1);
  Label4->setBuddy(SynEdit2);

  // The client area (below the menu) starts at 464 x 421, which is also the smallest height;
  // the width is fixed.
  const int height = kClientHeight + menuBar()->sizeHint().height();
  setFixedWidth(kClientWidth);
  setMinimumHeight(height);
  resize(kClientWidth, height);
  SynEdit1->setFocus();
}

void TForm1::BuildMenu() {
  auto* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  auto* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  Open1 = file->addAction(QStringLiteral("&Open"), this, &TForm1::Open1Click);
  Open1->setObjectName(QStringLiteral("Open1"));
  Write1 = file->addAction(QStringLiteral("&Write"), this, &TForm1::Write1Click);
  Write1->setObjectName(QStringLiteral("Write1"));
  Export1 = file->addAction(QStringLiteral("&Export"), this, &TForm1::Export1Click);
  Export1->setObjectName(QStringLiteral("Export1"));
  Exit1 = bar->addAction(QStringLiteral("E&xit"), this, &TForm1::Exit1Click);
  Exit1->setObjectName(QStringLiteral("Exit1"));
}

void TForm1::BuildDialogs() {
  const QString xml = QStringLiteral("XML (*.xml)");
  OpenDialog1 = MakeDialog(this, "OpenDialog1", QFileDialog::AcceptOpen, QStringLiteral("xml"), xml);
  SaveDialog1 = MakeDialog(this, "SaveDialog1", QFileDialog::AcceptSave, QStringLiteral("xml"), xml);
  SaveDialog2 = MakeDialog(this, "SaveDialog2", QFileDialog::AcceptSave, QStringLiteral("bin"),
                           QStringLiteral("BIN (*.bin)"));
}

KeyList TForm1::Content() const {
  KeyList list;
  // Trailing empty lines are dropped from the keys only; description lines are all kept, so blank
  // lines inside it survive.
  list.keys = KeyLinesOf(SynEdit1->toPlainText());
  list.description = LinesOf(SynEdit2->toPlainText());
  list.crcc = Edit1->text();
  list.version = Edit2->text();
  return list;
}

void TForm1::ShowContent(const KeyList& list) {
  SynEdit1->setPlainText(list.keys.join(QLatin1Char('\n')));
  SynEdit2->setPlainText(list.description.join(QLatin1Char('\n')));
  Edit1->setText(list.crcc);
  Edit2->setText(list.version);
}

QString TForm1::StatusText() const { return statusPanel_->text(); }

void TForm1::SetStatus(const KeyListOutcome& outcome) {
  if (!outcome.status.isEmpty()) statusPanel_->setText(outcome.status);
}

bool TForm1::OpenKeyList(const QString& path) {
  // Starts from the current content so the comparison below can tell whether the operation
  // replaced it; a changed list is shown even when the outcome reports failure.
  const KeyList before = Content();
  KeyList list = before;
  const KeyListOutcome outcome = keylist::OpenKeyList(path, list);
  if (list != before) ShowContent(list);  // an unreadable file leaves the editors as they are
  // Only a successful open makes the shown content the saved state.
  if (outcome.ok) MarkSaved();
  SetStatus(outcome);
  return outcome.ok;
}

// A success that found repeated keys says so in place of "Ready".
static KeyListOutcome WithDuplicateWarning(KeyListOutcome outcome, const QStringList& keys) {
  const QString warning = DuplicateWarning(keys);
  if (outcome.ok && !warning.isEmpty()) outcome.status = warning;
  return outcome;
}

bool TForm1::WriteKeyList(const QString& path) {
  const KeyList list = Content();
  // Repeated keys are written all the same; the warning only replaces the status.
  const KeyListOutcome outcome = WithDuplicateWarning(keylist::WriteKeyList(path, list), list.keys);
  if (outcome.ok) MarkSaved();
  SetStatus(outcome);
  return outcome.ok;
}

bool TForm1::ExportKeyList(const QString& path) {
  const KeyList list = Content();
  const KeyListOutcome outcome =
      WithDuplicateWarning(keylist::ExportKeyList(path, list), list.keys);
  // There is no MarkSaved here: an export leaves the modified flags set, so Open or closing still
  // asks.
  SetStatus(outcome);
  return outcome.ok;
}

bool TForm1::Modified() const {
  return SynEdit1->document()->isModified() || SynEdit2->document()->isModified() ||
         Edit1->isModified() || Edit2->isModified();
}

void TForm1::MarkSaved() {
  SynEdit1->document()->setModified(false);
  SynEdit2->document()->setModified(false);
  Edit1->setModified(false);
  Edit2->setModified(false);
}

bool TForm1::MayDiscard() {
  return !Modified() || Ask(QStringLiteral("Discard the unsaved changes?"));
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Exit reaches this through close(); an ignored event keeps the window open with its content.
  if (MayDiscard())
    event->accept();
  else
    event->ignore();
}

void TForm1::Open1Click() {
  if (!MayDiscard()) return;
  const QString path = RunDialog(*OpenDialog1);
  if (!path.isEmpty()) OpenKeyList(path);
}

// The keys are checked before a file is chosen: a wrong line is named at once.
void TForm1::Write1Click() {
  // The first wrong line goes to the status bar, as "Error in line: 3 data: ...", and no dialog is
  // shown.
  if (const KeyListOutcome checked = CheckKeys(Content().keys); !checked.ok)
    return SetStatus(checked);
  // The name comes from the CRCC field as typed, e.g. 42 gives DallasList_42.xml.
  SaveDialog1->selectFile(SuggestedXmlName(Edit1->text()));
  const QString path = RunDialog(*SaveDialog1);
  if (!path.isEmpty()) WriteKeyList(path);
}

void TForm1::Export1Click() {
  if (const KeyListOutcome checked = CheckKeys(Content().keys); !checked.ok)
    return SetStatus(checked);
  // For example, CRCC 42 gives DallasList_000042_USB.bin.
  SaveDialog2->selectFile(SuggestedBinName(Edit1->text()));
  const QString path = RunDialog(*SaveDialog2);
  if (!path.isEmpty()) ExportKeyList(path);
}

void TForm1::Exit1Click() { close(); }

// The editor outlives this part of the window while its base classes are torn down, and may
// repaint meanwhile: it must no longer ask the window for its colours.
TForm1::~TForm1() { SynEdit1->SetLineColors({}); }

std::optional<std::pair<QColor, QColor>> TForm1::SynEdit1SpecialLineColors(
    int line, const QString& text) const {
  // Never returns nullopt, so every visible key line gets both selections; the roles resolve
  // against the editor's palette.
  const LineColors colors = KeyLineColors(line, text);
  const QPalette& pal = SynEdit1->palette();
  return std::make_pair(RoleColor(pal, colors.text), RoleColor(pal, colors.background));
}

}  // namespace ravok::keylist
