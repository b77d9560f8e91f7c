// The dialogs' wiring, offscreen: the table and its drop-downs, the status bar toggle, the
// add dialog's "..." round trip through the typed editor, and the small dialogs' controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "editors/AddDialog.h"
#include "editors/ConfigDialog.h"
#include "editors/DialogPlacement.h"
#include "editors/SmallDialogs.h"
#include "params/Params.h"

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace ravok {
namespace {

// The editor dialogs take their CAN types from this list, so these two built-in entries are given
// directly.
const std::vector<TCanConfigTypes> kCanTypes = {TCanConfigTypes({0, "MANUAL", {}}),
                                                TCanConfigTypes({1, "AUTO", {}})};
// Can1Filter1's catalogue default in decimal form. The add dialog shows it when that parameter is
// chosen, and editor 6 opens on it.
const QString kCan1Filter1Default = QStringLiteral("10,2,61444,24,16,0,0,0,24,16,0,0.125,0.0");

// Runs the dialog modally while act drives it from the event loop; returns the result.
int RunModal(QDialog& dialog, const std::function<void()>& act) {
  // The zero-delay single shot runs act only once exec has entered the dialog's event loop.
  // Calling act first would find no running dialog, and calling it after exec would wait for a
  // close that never comes. With the dialog as context, the call is dropped if the dialog is
  // destroyed first.
  QTimer::singleShot(0, &dialog, act);
  return dialog.exec();
}

// The ASSERT inside this void helper only ends the helper. The calling test carries on, with the
// failure recorded.
void Click(QWidget& form, const char* button) {
  auto* b = form.findChild<QPushButton*>(QString::fromLatin1(button));
  ASSERT_NE(b, nullptr) << button;
  QTest::mouseClick(b, Qt::LeftButton);
}

class EditorDialogTest : public ::testing::Test {
 protected:
  // MotorolaBitMapView is a global flag that outlives each dialog. It is cleared before and after
  // every test, so each test starts in the I: view whatever order the tests run in.
  void SetUp() override { MotorolaBitMapView() = false; }
  void TearDown() override { MotorolaBitMapView() = false; }

  // Column 1 holds the value cells, and column 0 holds the read-only labels checked below.
  QTableView* Table() { return dialog.findChild<QTableView*>(QStringLiteral("ValueListEditor1")); }
  QModelIndex Cell(int row) { return Table()->model()->index(row, 1); }
  QString CellText(int row) { return Cell(row).data().toString(); }

  // Built with no parent, so it is a top-level window that can be run modally.
  TOKRightDlg4 dialog{nullptr, kCanTypes};
};

TEST_F(EditorDialogTest, FormAndTable) {
  EXPECT_EQ(dialog.windowTitle(), "Edit parameter");
  EXPECT_EQ(dialog.size(), QSize(437, 400));
  for (const char* name : {"ValueListEditor1", "Panel1", "OKBtn", "CancelBtn", "StatusBar1"})
    EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  // Editor 5 splits the value at its commas into four rows. A field found in its list, such as
  // CanMode 1, is shown with the list text.
  dialog.DialogInitializer(5, QStringLiteral("250000,1,1,1"));
  QAbstractItemModel* m = Table()->model();
  ASSERT_EQ(m->rowCount(), 4);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Parameter");
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Value");
  EXPECT_EQ(m->index(1, 0).data().toString(), "CanMode");
  EXPECT_EQ(CellText(1), "1 (FULL/EXTENDED)");
  EXPECT_FALSE(m->flags(m->index(1, 0)) & Qt::ItemIsEditable);
  EXPECT_EQ(Table()->columnWidth(0), 150);
}

TEST_F(EditorDialogTest, DropDownOffersTheListAndOkReturnsTheBuiltValue) {
  dialog.DialogInitializer(5, QStringLiteral("250000,1,1,1"));
  // The checks run inside the modal loop, because the cell editors exist only while the table is
  // editing a cell.
  const int result = RunModal(dialog, [&] {
    Table()->setCurrentIndex(Cell(1));
    Table()->edit(Cell(1));
    // While a cell is being edited its drop-down is a child of the viewport, which is where it is
    // looked up.
    auto* combo = Table()->viewport()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, (QStringList{"0 (FULL/STANDARD)", "1 (FULL/EXTENDED)", "2 (LISTEN/STANDARD)",
                                  "3 (LISTEN/EXTENDED)"}));
    combo->setCurrentIndex(3);
    // The choice is sent through activated, as a pick by the operator would send it, and the cell
    // then shows the new entry.
    emit combo->activated(3);
    EXPECT_EQ(CellText(1), "3 (LISTEN/EXTENDED)");
    // A free-text row gets a line editor; the edit is committed when the operator leaves it.
    Table()->setCurrentIndex(Cell(0));
    Table()->edit(Cell(0));
    auto* line = Table()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("500000"));
    // The line editor is still open when OK is clicked, so its text must be taken on OK for the
    // result to carry 500000.
    Click(dialog, "OKBtn");
  });
  EXPECT_EQ(result, QDialog::Accepted);
  // The result joins the cells with commas and keeps only the number of each list cell, so "3
  // (LISTEN/EXTENDED)" gives 3.
  EXPECT_EQ(dialog.DialogResult(5), "500000,3,1,1");
}

TEST_F(EditorDialogTest, CancelRejects) {
  dialog.DialogInitializer(5, QStringLiteral("250000,1,1,1"));
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, "CancelBtn"); }), QDialog::Rejected);
}

TEST_F(EditorDialogTest, StatusBarTogglesTheBitMapAndFollowsCellChanges) {
  // The click lands on the summary text inside StatusBar1 and reaches the bar.
  auto* bar = dialog.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
  ASSERT_NE(bar, nullptr);
  auto* text = bar->findChild<QLabel*>(QStringLiteral("StatusText"));
  ASSERT_NE(text, nullptr);
  // The default has ResultStartBit 24 and ResultBits 16, so bits 24 to 39 cover bytes 4 and 5 in
  // the I: view.
  dialog.DialogInitializer(6, kCan1Filter1Default);
  EXPECT_EQ(dialog.StatusText(),
            "I: 11111111 22222222 33333333 ******** ******** 66666666 77777777 88888888");
  QTest::mouseClick(text, Qt::LeftButton);
  EXPECT_EQ(dialog.StatusText(),
            "M: 11111111 22222222 33333333 44444444 55555555 ******** ******** 88888888");
  // A second click, this time on the bar itself, toggles the view back.
  QTest::mouseClick(bar, Qt::LeftButton);
  EXPECT_EQ(dialog.StatusText().left(3), "I: ");
  // Typing updates the summary before the cell is left.
  Table()->setCurrentIndex(Cell(9));  // ResultBits
  Table()->edit(Cell(9));
  auto* line = Table()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  line->selectAll();
  // With 8 bits from bit 24 only byte 4 is covered, and the summary changes while the editor is
  // still open.
  QTest::keyClicks(line, QStringLiteral("8"));
  EXPECT_EQ(dialog.StatusText(),
            "I: 11111111 22222222 33333333 ******** 55555555 66666666 77777777 88888888");
  // Moving to another cell ends the edit and commits 8 to the ResultBits cell.
  Table()->setCurrentIndex(Cell(8));
  EXPECT_EQ(CellText(9), "8");
  // Picking another block from the drop-down re-maps the index cell.
  Table()->setCurrentIndex(Cell(0));
  Table()->edit(Cell(0));
  auto* blocks = Table()->viewport()->findChild<QComboBox*>();
  ASSERT_NE(blocks, nullptr);
  // 89 entries, one per frame block.
  ASSERT_EQ(blocks->count(), 89);
  // Entry 10 is block 11, whose index list names entry 2 Total fuel. The index cell, which held "2
  // (Engine speed)", is re-mapped to that name.
  blocks->setCurrentIndex(10);
  emit blocks->activated(10);
  EXPECT_EQ(CellText(0), "11 (Spn96,Spn250,Spn247)");
  EXPECT_EQ(CellText(1), "2 (Total fuel)");
  // Editor 5 has no bit fields, so opening it leaves the summary empty.
  dialog.DialogInitializer(5, QStringLiteral("250000,1,1,1"));
  EXPECT_EQ(dialog.StatusText(), "");
}

TEST(AddDialog, DefaultsFollowTheSelectionAndDotsOpenTheEditor) {
  // The add dialog is given the editor, which it opens for its "..." button.
  TOKRightDlg4 editor(nullptr, kCanTypes);
  TOKRightDlg1 add(editor);
  EXPECT_EQ(add.windowTitle(), "Add/Modify parameter");
  EXPECT_EQ(add.size(), QSize(384, 129));
  // The drop-down has one entry per catalogue row. It starts on row 0, with that row's default in
  // the text field.
  ASSERT_EQ(add.ComboBox1->count(), ParamCount());
  EXPECT_EQ(add.ComboBox1->currentIndex(), 0);
  EXPECT_EQ(add.Edit1->text().toStdString(), ParamDefault(0));
  EXPECT_TRUE(add.Key.isEmpty() && add.Value.isEmpty());

  // The test emits activated as an operator's pick would, and Edit1 is then expected to hold the
  // chosen parameter's default.
  auto choose = [&](const char* name) {
    const int row = add.ComboBox1->findText(QString::fromLatin1(name));
    ASSERT_GE(row, 0) << name;
    add.ComboBox1->setCurrentIndex(row);
    emit add.ComboBox1->activated(row);
  };
  choose("Dallas1");
  EXPECT_EQ(add.Edit1->text(), "****************");
  // The "..." button is off for Dallas1 and on for Can1Filter1.
  EXPECT_FALSE(add.SpeedButton1->isEnabled());
  // The typed text does not survive a change of parameter: choosing Can1Filter1 replaces it with
  // the default.
  add.Edit1->setText(QStringLiteral("typed"));
  choose("Can1Filter1");
  EXPECT_EQ(add.Edit1->text(), kCan1Filter1Default);
  EXPECT_TRUE(add.SpeedButton1->isEnabled());

  // "..." opens the editor centred over the add dialog on the current text; OK takes its
  // result, Cancel leaves the text alone.
  add.move(200, 100);
  QPoint editorAt;
  // The editor runs modally from the button click, so its checks and its OK are queued to run
  // inside that loop. editorAt records where the editor was placed.
  QTimer::singleShot(0, &editor, [&] {
    editorAt = editor.pos();
    EXPECT_EQ(editor.DialogId(), 6);
    auto* table = editor.findChild<QTableView*>(QStringLiteral("ValueListEditor1"));
    // Setting the first value cell to 11 through the model changes only the first field of the
    // text returned.
    table->model()->setData(table->model()->index(0, 1), QStringLiteral("11"));
    Click(editor, "OKBtn");
  });
  QTest::mouseClick(add.SpeedButton1, Qt::LeftButton);
  // The first time the editor has no window frame yet: its client size is its size.
  EXPECT_EQ(editorAt, CenteredPosition(add.frameGeometry(), QSize(437, 400)));
  EXPECT_EQ(add.Edit1->text(), "11,2,61444,24,16,0,0,0,24,16,0,0.125,0.0");
  // This time Cancel is clicked, and the check below expects Edit1 to keep what the previous OK
  // set.
  QTimer::singleShot(0, &editor, [&] { Click(editor, "CancelBtn"); });
  QTest::mouseClick(add.SpeedButton1, Qt::LeftButton);
  EXPECT_EQ(add.Edit1->text(), "11,2,61444,24,16,0,0,0,24,16,0,0.125,0.0");

  EXPECT_EQ(RunModal(add, [&] { Click(add, "OKBtn"); }), QDialog::Accepted);
  EXPECT_EQ(add.Key, "Can1Filter1");
  EXPECT_EQ(add.Value, "11,2,61444,24,16,0,0,0,24,16,0,0.125,0.0");
  // Reused, the dialog opens with the selection and text of its previous use.
  EXPECT_EQ(RunModal(add, [&] { Click(add, "CancelBtn"); }), QDialog::Rejected);
  EXPECT_EQ(add.ComboBox1->currentText(), "Can1Filter1");
  EXPECT_EQ(add.Edit1->text(), "11,2,61444,24,16,0,0,0,24,16,0,0.125,0.0");
}

TEST(SmallDialogs, FormsAndControls) {
  TOKRightDlg param;
  EXPECT_EQ(param.windowTitle(), "Parameter");
  EXPECT_EQ(param.size(), QSize(384, 71));
  TPasswordDlg password;
  EXPECT_EQ(password.windowTitle(), "Password Dialog");
  EXPECT_EQ(password.size(), QSize(233, 93));
  EXPECT_EQ(password.findChild<QLabel*>(QStringLiteral("Label1"))->text(), "Enter IMEI/VER:");
  TOKRightDlg2 mode;
  EXPECT_EQ(mode.windowTitle(), "Mode");
  EXPECT_EQ(mode.size(), QSize(384, 153));
  EXPECT_EQ(mode.findChild<QGroupBox*>(QStringLiteral("RadioGroup1"))->title(), "Mode");
  EXPECT_TRUE(mode.RadioButton1->isChecked());
  struct Case {
    QRadioButton* button;
    const char* text;
    TrackerMode mode;
  };
  // RadioButton1 comes last, so the dialog ends on the TCP choice it started with.
  for (const Case& c : {Case{mode.RadioButton2, "UDP", TrackerMode::Udp},
                        Case{mode.RadioButton3, "NoSleep", TrackerMode::NoSleep},
                        Case{mode.RadioButton1, "TCP", TrackerMode::Tcp}}) {
    EXPECT_EQ(c.button->text(), c.text);
    c.button->setChecked(true);
    EXPECT_EQ(mode.Mode(), c.mode);
  }
  // Each small dialog is run twice. The lambdas capture the pointer by value, so each click goes
  // to the dialog of its own loop pass.
  for (QDialog* d : std::initializer_list<QDialog*>{&param, &password, &mode}) {
    EXPECT_NE(d->findChild<QLineEdit*>(QStringLiteral("Edit1")), nullptr);
    EXPECT_EQ(RunModal(*d, [d] { Click(*d, "OKBtn"); }), QDialog::Accepted);
    EXPECT_EQ(RunModal(*d, [d] { Click(*d, "CancelBtn"); }), QDialog::Rejected);
  }
}

TEST(DialogPlacement, CentresWithTruncatingDivision) {
  struct Case {
    QRect owner;
    QSize dialog;
    QPoint at;
  };
  // Worked example: x = 100 + (800 - 437) / 2 = 100 + 181 = 281, since 181.5 truncates. y = 50 +
  // (600 - 400) / 2 = 150. In the second case (601 - 400) / 2 = 100.5 gives 100.
  const Case cases[] = {
      {{100, 50, 800, 600}, {437, 400}, {281, 150}},
      {{0, 0, 801, 601}, {437, 400}, {182, 100}},
      {{0, 0, 100, 100}, {437, 401}, {-168, -150}},  // -168.5 and -150.5 truncate toward zero
      {{-300, -20, 384, 129}, {384, 129}, {-300, -20}},
  };
  for (const Case& c : cases) EXPECT_EQ(CenteredPosition(c.owner, c.dialog), c.at);
}

}  // namespace
}  // namespace ravok

int main(int argc, char** argv) {
  // The offscreen platform is set only when none is given, so the tests run without a display. It
  // must be set before QApplication is created.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication must exist before any widget, and it is built before InitGoogleTest so it reads
  // its own options from argc and argv first.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
