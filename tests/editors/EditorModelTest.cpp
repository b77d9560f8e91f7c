// The editor model: filling rows from a value, building the value back, the block change
// and the status summaries.
#include <gtest/gtest.h>

#include <map>

#include "editors/EditorModel.h"
#include "params/Params.h"

namespace ravok {
namespace {

// The two built-in types plus 65536 and 7. This lets editors 20 and 21 show one entry in $ form
// and one in decimal.
const std::vector<TCanConfigTypes> kCanTypes = {
    TCanConfigTypes({0, "MANUAL", {}}), TCanConfigTypes({1, "AUTO", {}}),
    TCanConfigTypes({65536, "Truck", {}}), TCanConfigTypes({7, "Bus", {}})};

// Can1Filter1 as a tracker reports its default (AddresValue in hex).
constexpr const char* kCan1Filter1Read = "10,2,$F004,24,16,0,0,0,24,16,0,0.125,0";
// ParamDefault takes a zero-based row, one less than the number IndexOfName returns for the same
// name.
const std::string kCan1Filter1Default = ParamDefault(IndexOfName("Can1Filter1") - 1);

// Comma list of every id from first to last with no leading comma: Ids(1, 3) gives "1,2,3".
std::string Ids(int first, int last) {
  std::string text;
  for (int id = first; id <= last; ++id) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

// Every frame block id in table order, which is editor 1's value with every block checked.
std::string AllBlocks() {
  std::string text;
  for (const TFrameBlock& b : FrameBlocks())
    text += (text.empty() ? "" : ",") + std::to_string(b.Id);
  return text;
}

// One "label=cell" string per row, so a case can compare the whole table at once.
std::vector<std::string> RowTexts(const EditorModel& model) {
  std::vector<std::string> rows;
  for (const TEditorRow& row : model.Rows()) rows.push_back(row.Label + "=" + row.Cell);
  return rows;
}

class EditorModelTest : public ::testing::Test {
 protected:
  // The summary view flag is global, so it is reset around each test.
  void SetUp() override { MotorolaBitMapView() = false; }
  void TearDown() override { MotorolaBitMapView() = false; }
  EditorModel model{kCanTypes};
};

struct OpenCase {
  const char* what;
  int editor;
  std::string value;
  std::vector<std::string> rows;  // "label=cell" for every row; empty: not checked
  std::string status;
  std::string result;
};

TEST_F(EditorModelTest, OpensAValueAndBuildsItBack) {
  // All cases run in turn on one model, so each open must replace what the previous one set.
  // Results keep the typed form of a field, so $F004 and 0.0 come back unchanged. List cells match
  // by exact text: in editor 20, $00010000 gets the Truck label but 65536 does not. In editor 1,
  // blocks 1 and 5 give 17 bytes. With every block, 247 + 249 + 715 = 1211, the byte total of all
  // blocks. In editor 2, "$A,x,3" yields 10 and 3, written back ascending as "3,10".
  const OpenCase cases[] = {
      {"editor 5 on a CAN setup",
       5,
       "250000,1,1,1",
       {"CanSpeed=250000", "CanMode=1 (FULL/EXTENDED)", "CanType=1 (INTEL/FMS)", "CanID=1"},
       "",
       "250000,1,1,1"},
      {"editor 6 on the default of Can1Filter1",
       6,
       kCan1Filter1Default,
       {"ParameterId=10 (CanId,Spn190,Spn84,Spn917)", "ParameterIndex=2 (Engine speed)",
        "AddresValue=61444", "AddresStartBit=24", "AddresBits=16", "FrameValue=0",
        "FrameStartBit=0", "FrameBits=0", "ResultStartBit=24", "ResultBits=16",
        "ResultType/BitNo=0 (UNSIGNED/NORMAL)", "ResultScale=0.125", "ResultOffset=0.0"},
       "I: 11111111 22222222 33333333 ******** ******** 66666666 77777777 88888888",
       kCan1Filter1Default},
      {"editor 8 shows ResultOffset twice",
       8,
       "10,3,4,8,1,0.5,-40",
       {"ParameterId=10 (CanId,Spn190,Spn84,Spn917)", "ParameterIndex=3 (Wheel based speed)",
        "ResultOffset=4", "ResultBits=8", "ResultType/BitNo=1 (SIGNED)", "ResultScale=0.5",
        "ResultOffset=-40"},
       "",
       "10,3,4,8,1,0.5,-40"},
      {"editor 10 with its plain quantizer list",
       10,
       "60,3,2,7",
       {"Time=60", "QuantizerId=3", "ParameterType=2 (DISTANCE)", "VectorId=7"},
       "",
       "60,3,2,7"},
      {"editor 17 reads the byte order from ResultMode2",
       17,
       "10,2,$F004,24,16,0,0,0,7,8,0,0,0,2,0.125,0,0,0",
       {},
       "M: 11111111 22222222 33333333 44444444 55555555 66666666 77777777 8*******",
       "10,2,$F004,24,16,0,0,0,7,8,0,0,0,2,0.125,0,0,0"},
      {"editor 17 in Intel order",
       17,
       "10,2,$F004,24,16,0,0,0,7,8,0,0,0,1,0.125,0,0,0",
       {},
       "I: *1111111 2******* 33333333 44444444 55555555 66666666 77777777 88888888",
       "10,2,$F004,24,16,0,0,0,7,8,0,0,0,1,0.125,0,0,0"},
      {"editor 20 with the CAN types",
       20,
       "1,$00010000,65536",
       {"Can1Config=1 (AUTO)", "Can2Config=$00010000 (Truck)", "Can3Config=65536"},
       "",
       "1,$00010000,65536"},
      {"editor 24 with quoted labels",
       24,
       "1,0,1,1,0",
       {"Total engine hours (spn247)=1 (CALCULATED)", "Vehicle distance (spn917)=0 (BUS)",
        "Total fuel (spn250)=1 (CALCULATED)", "Fuel level (spn96)=1 (LITERS)",
        "Catalyst Tank Level (spn1761)=0 (PERCENT)"},
       "",
       "1,0,1,1,0"},
      {"editor 26 on the Meshtastic default",
       26,
       "0,6,0,Ravok13,RV13,22,7,3600,900,300",
       {"Region=0 (EU_868M)", "Preset=6 (SHORT_FAST)", "Flags=0 (NONE)", "LongName=Ravok13",
        "ShortName=RV13", "TxPower=22", "MaxHop=7", "NodeInfoTime=3600", "TelemetryTime=900",
        "PositionTime=300"},
       "",
       "0,6,0,Ravok13,RV13,22,7,3600,900,300"},
      {"a field outside the list is shown as it is",
       5,
       "250000,7,x,1",
       {"CanSpeed=250000", "CanMode=7", "CanType=x", "CanID=1"},
       "",
       "250000,7,x,1"},
      {"missing fields show empty cells carried as empty fields",
       5,
       "250000",
       {"CanSpeed=250000", "CanMode=", "CanType=", "CanID="},
       "",
       "250000,,,"},
      {"an empty first cell keeps every field in its place", 5, ",1,1,1", {}, "", ",1,1,1"},
      {"editor 1 on nine blocks",
       1,
       "1,2,3,4,5,6,7,8,9",
       {},
       "Frame size: 88 bytes",
       "1,2,3,4,5,6,7,8,9"},
      {"editor 1 drops the unknown block 99, in table order",
       1,
       "5,99,1",
       {},
       "Frame size: 17 bytes",
       "1,5"},
      {"editor 1 fills the first frame exactly",
       1,
       Ids(1, 20) + ",26,32",
       {},
       "Frame size: 256 bytes",
       Ids(1, 20) + ",26,32"},
      {"editor 1 opens a second frame",
       1,
       Ids(1, 20) + ",26,32,33",
       {},
       "Frame size: 256 and 18 bytes",
       Ids(1, 20) + ",26,32,33"},
      {"editor 1 with every block",
       1,
       AllBlocks(),
       {},
       "Frame size: 247 and 249 bytes, Overflow: 715 bytes",
       AllBlocks()},
      {"editor 2 with 33 options keeps all of them",
       2,
       Ids(1, 33),
       {},
       "Options count: 32, Overflow: 1",
       Ids(1, 33)},
      {"editor 2 reads hex fields and ignores words", 2, "$A,x,3", {}, "Options count: 2", "3,10"},
      {"index 0", 0, "1,2", {}, "", ""},
      {"index 27", 27, "1,2", {}, "", ""},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    model.DialogInitializer(c.editor, c.value);
    if (!c.rows.empty()) EXPECT_EQ(RowTexts(model), c.rows);
    EXPECT_EQ(model.StatusText(), c.status);
    // The result is built from the cells, not from the value passed in, so "250000" alone comes
    // back with three empty fields.
    EXPECT_EQ(model.DialogResult(c.editor), c.result);
  }
  // Opening an unknown editor after a known one leaves no rows and sets the editor id back to 0.
  model.DialogInitializer(27, "1");
  EXPECT_TRUE(model.Rows().empty());
  EXPECT_EQ(model.DialogId(), 0);
}

TEST_F(EditorModelTest, EveryEditorHasItsWidthAndRowCount) {
  struct Shape {
    int width;
    size_t rows;
  };
  // Label column width and row count when opened on an empty value. Editor 1 has one row per frame
  // block (89), and editor 2 one per tracker option (190).
  const std::map<int, Shape> shapes = {
      {1, {310, 89}}, {2, {310, 190}}, {3, {150, 4}},   {4, {150, 4}},   {5, {150, 4}},
      {6, {110, 13}}, {7, {110, 9}},   {8, {110, 7}},   {9, {110, 6}},   {10, {150, 4}},
      {11, {150, 5}}, {12, {150, 3}},  {13, {150, 4}},  {14, {150, 4}},  {15, {150, 5}},
      {16, {150, 7}}, {17, {110, 18}}, {18, {110, 13}}, {19, {110, 11}}, {20, {110, 3}},
      {21, {110, 2}}, {22, {110, 13}}, {23, {110, 1}},  {24, {220, 5}},  {25, {220, 18}},
      {26, {220, 10}}};
  for (const auto& [id, shape] : shapes) {
    // An empty value still gives every row of the editor.
    model.DialogInitializer(id, "");
    EXPECT_EQ(model.DialogId(), id);
    EXPECT_EQ(model.ColumnWidth(), shape.width) << id;
    EXPECT_EQ(model.Rows().size(), shape.rows) << id;
  }
  // Row 9 is block 10. Its label joins the id and the item list, and its cell is 1 because the
  // value names block 10.
  model.DialogInitializer(1, "10");
  EXPECT_EQ(model.Rows()[9].Label, "10: CanId,Spn190,Spn84,Spn917");
  EXPECT_EQ(model.Rows()[9].Cell, "1");
  EXPECT_EQ(model.Rows()[9].List, 0);
  model.DialogInitializer(2, "");
  // Option 55's label keeps its quotes and its trailing blank.
  EXPECT_EQ(model.Rows()[54].Label, "55: Send times depend on position on \"white list\" ");
  model.DialogInitializer(25, "");
  EXPECT_EQ(model.Rows().front().Label, "MinSatellites");
  EXPECT_EQ(model.Rows().back().Label, "DbscanMinPoints");
}

TEST_F(EditorModelTest, ListsAreRebuiltForEachEditor) {
  model.DialogInitializer(6, kCan1Filter1Read);
  // List 0 is the 0/1 choice and list 1 has one entry per frame block. List 2 holds the eight
  // index entries, named only where block 10 names them.
  EXPECT_EQ(model.List(0), (std::vector<std::string>{"0", "1"}));
  ASSERT_EQ(model.List(1).size(), 89u);
  EXPECT_EQ(model.List(1)[9], "10 (CanId,Spn190,Spn84,Spn917)");
  EXPECT_EQ(model.List(1).back(),
            "30001 (BleParam1,BleParam2,BleParam3,BleParam4,BleParam5,BleParam6,BleParam7,"
            "BleParam8)");
  EXPECT_EQ(model.List(2),
            (std::vector<std::string>{"1", "2 (Engine speed)", "3 (Wheel based speed)",
                                      "4 (Vehicle distance)", "5", "6", "7", "8"}));
  model.DialogInitializer(22, "");
  EXPECT_EQ(model.List(3), (std::vector<std::string>{"0 (UNSIGNED/INTEL)", "1 (SIGNED/INTEL)",
                                                     "2 (UNSIGNED/MOTOROLA)", "3 (SIGNED/MOTOROLA)",
                                                     "5 (SIGNED+/INTEL)", "7 (SIGNED+/MOTOROLA)"}));
  // For editor 22, list 2 holds only the plain numbers 1 to 8.
  EXPECT_EQ(model.List(2), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  model.DialogInitializer(11, "");
  EXPECT_EQ(model.List(1), (std::vector<std::string>{"1 (TIME)", "2 (DISTANCE)", "3 (COUNTER)"}));
  EXPECT_EQ(model.List(2), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  model.DialogInitializer(21, "");
  // Editor 21's list 1 is the CAN type list, where 65536 shows in $ form and 7 in decimal.
  EXPECT_EQ(model.List(1),
            (std::vector<std::string>{"0 (MANUAL)", "1 (AUTO)", "$00010000 (Truck)", "7 (Bus)"}));
}

TEST_F(EditorModelTest, BlockChangeRemapsTheIndex) {
  struct Case {
    const char* block;
    const char* index;
    const char* expectedIndex;
  };
  // ParameterIndex is set first, then the block. The index keeps its number and takes the new
  // block's name for that number, or no name.
  const Case cases[] = {
      {"11 (Spn96,Spn250,Spn247)", "2 (Engine speed)", "2 (Total fuel)"},
      {"11", "3", "3 (Total engine hours)"},
      {"11", "9", "9"},  // no such entry: unchanged
      {"1 (FixStatus,SatelitesUsed,Latitude,Longitude)", "2 (Engine speed)", "2"},
      {"abc", "4 (Vehicle distance)", "4"},  // not a number: block 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // Reopened on each pass, so block and index start from the read value.
    model.DialogInitializer(6, kCan1Filter1Read);
    model.EditCell(model.RowOf("ParameterIndex"), c.index);
    model.EditCell(model.RowOf("ParameterId"), c.block);
    EXPECT_EQ(model.Rows()[model.RowOf("ParameterIndex")].Cell, c.expectedIndex);
    // The re-mapped cell still uses index list 2.
    EXPECT_EQ(model.Rows()[model.RowOf("ParameterIndex")].List, 2);
  }
  model.DialogInitializer(6, kCan1Filter1Read);
  model.EditCell(model.RowOf("ParameterId"), "11 (Spn96,Spn250,Spn247)");
  EXPECT_EQ(model.List(2),
            (std::vector<std::string>{"1 (Fuel level)", "2 (Total fuel)", "3 (Total engine hours)",
                                      "4", "5", "6", "7", "8"}));
  // The result takes only the number from each list cell, so "2 (Total fuel)" becomes 2.
  // AddresValue keeps the $F004 it was read as.
  EXPECT_EQ(model.DialogResult(6), "11,2,$F004,24,16,0,0,0,24,16,0,0.125,0");
  // While the block is still being typed nothing is re-mapped.
  model.SetCell(model.RowOf("ParameterId"), "10");
  EXPECT_EQ(model.Rows()[model.RowOf("ParameterIndex")].Cell, "2 (Total fuel)");
  // SetCell puts the block back to 11 without re-mapping the index.
  model.SetCell(model.RowOf("ParameterId"), "11");
  // Rows -1 and 99 are outside editor 6's 13 rows, and the unchanged result below shows both edits
  // are dropped.
  model.EditCell(-1, "x");
  model.EditCell(99, "x");
  EXPECT_EQ(model.DialogResult(6), "11,2,$F004,24,16,0,0,0,24,16,0,0.125,0");
}

TEST_F(EditorModelTest, SummaryFollowsEveryCellChangeAndTheStatusBarToggle) {
  model.DialogInitializer(6, kCan1Filter1Read);
  // ResultStartBit 0 with ResultBits 8 covers bits 0 to 7, which is byte 1 in the I: view.
  model.EditCell(model.RowOf("ResultStartBit"), "0");
  model.EditCell(model.RowOf("ResultBits"), "8");
  EXPECT_EQ(model.StatusText(),
            "I: ******** 22222222 33333333 44444444 55555555 66666666 77777777 88888888");
  // The click flips the global flag, which is why SetUp and TearDown reset it.
  model.StatusBarClick();
  EXPECT_TRUE(MotorolaBitMapView());
  EXPECT_EQ(model.StatusText(),
            "M: 11111111 22222222 33333333 44444444 55555555 66666666 77777777 88888888");
  // The flag outlives the editor: the next editor 6 opens in the Motorola view.
  model.DialogInitializer(6, kCan1Filter1Read);
  // In the M: view, start 24 with 16 bits marks bytes 6 and 7.
  EXPECT_EQ(model.StatusText(),
            "M: 11111111 22222222 33333333 44444444 55555555 ******** ******** 88888888");
  // Editor 17 follows ResultMode2 whatever the flag says.
  model.DialogInitializer(17, "10,2,$F004,24,16,0,0,0,24,16,0,0,0,0,0.125,0,0,0");
  model.StatusBarClick();
  // After two clicks the flag is set again, yet editor 17 shows I: because its ResultMode2 field
  // is 0.
  model.StatusBarClick();
  EXPECT_EQ(model.StatusText().substr(0, 3), "I: ");
  // By the cases above, ResultMode2 values 2 and 3 give M: and values 0 and 1 give I:.
  model.EditCell(model.RowOf("ResultMode2"), "3 (MOTOROLA/FMS)");
  EXPECT_EQ(model.StatusText().substr(0, 3), "M: ");

  model.DialogInitializer(1, "1");
  // Block 1 from the value plus row 1, the second block, make a 22-byte frame.
  model.EditCell(1, "1");
  EXPECT_EQ(model.StatusText(), "Frame size: 22 bytes");
  model.DialogInitializer(2, Ids(1, 32));
  // Row 40 is option 41. Checking it makes 33 options, shown as 32 and an overflow of 1, and 41 is
  // added at the end of the result.
  model.EditCell(40, "1");
  EXPECT_EQ(model.StatusText(), "Options count: 32, Overflow: 1");
  EXPECT_EQ(model.DialogResult(2), Ids(1, 32) + ",41");
}

TEST(EditorSummaries, BitMap) {
  struct Case {
    int32_t start, bits;
    bool motorola;
    const char* text;
  };
  // Each group of eight characters is one byte, numbered 1 to 8, with its bits listed from highest
  // to lowest, and a covered bit shows '*'. So start 63 with 1 bit marks the first character of
  // byte 8. In the I: view bits outside 0 to 63 are dropped: -8 with 16 bits covers only byte 1,
  // and extreme starts and lengths mark nothing.
  const Case cases[] = {
      {24, 16, false, "I: 11111111 22222222 33333333 ******** ******** 66666666 77777777 88888888"},
      {24, 16, true, "M: 11111111 22222222 33333333 44444444 55555555 ******** ******** 88888888"},
      {0, 64, false, "I: ******** ******** ******** ******** ******** ******** ******** ********"},
      {64, 64, true, "M: ******** ******** ******** ******** ******** ******** ******** ********"},
      {63, 1, false, "I: 11111111 22222222 33333333 44444444 55555555 66666666 77777777 *8888888"},
      {-8, 16, false, "I: ******** 22222222 33333333 44444444 55555555 66666666 77777777 88888888"},
      {0, 0, false, "I: 11111111 22222222 33333333 44444444 55555555 66666666 77777777 88888888"},
      {INT32_MAX, INT32_MAX, false,
       "I: 11111111 22222222 33333333 44444444 55555555 66666666 77777777 88888888"},
      {INT32_MIN, INT32_MAX, true,
       "M: 11111111 22222222 33333333 44444444 55555555 66666666 77777777 88888888"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BitMapText(c.start, c.bits, c.motorola), c.text) << c.start << "," << c.bits;
  // Above 32 the count is capped and the rest shown as overflow: 190 gives 32 and 158.
  EXPECT_EQ(OptionsCountText(0), "Options count: 0");
  EXPECT_EQ(OptionsCountText(190), "Options count: 32, Overflow: 158");
  EXPECT_EQ(FrameSizeText({}), "Frame size: 0 bytes");
}

TEST(EditorText, IntegerAndEntryValues) {
  // The whole text must be an integer, with optional leading blanks and sign, in decimal or as $
  // or 0x hex. Anything else gives 0, including trailing blanks, fractions and decimal values
  // beyond 32 bits. Hex is read as 32 bits, so $FFFFFFFF is -1.
  const std::pair<const char*, int32_t> ints[] = {{"12", 12},
                                                  {"  7", 7},
                                                  {"-3", -3},
                                                  {"+4", 4},
                                                  {"$1F", 31},
                                                  {"0x10", 16},
                                                  {"$FFFFFFFF", -1},
                                                  {"2147483647", INT32_MAX},
                                                  {"-2147483648", INT32_MIN},
                                                  {"2147483648", 0},
                                                  {"$100000000", 0},
                                                  {"", 0},
                                                  {"abc", 0},
                                                  {"12a", 0},
                                                  {"1.5", 0},
                                                  {"7 ", 0},
                                                  {"--1", 0},
                                                  {"$", 0}};
  for (const auto& [text, value] : ints) EXPECT_EQ(IntOrZero(text), value) << text;
  // EntryValue keeps the text before the first " (", so a nested label is cut at its outer
  // parenthesis. An entry starting with " (" has nothing before it and is kept whole.
  const std::pair<const char*, const char*> entries[] = {
      {"1 (FULL/EXTENDED)", "1"}, {"$00010000 (A (b))", "$00010000"},
      {" (x)", " (x)"},           {"x (y)", "x"},
      {"plain", "plain"},         {"", ""}};
  for (const auto& [entry, value] : entries) EXPECT_EQ(EntryValue(entry), value) << entry;
}

// Opening the editor on a catalogue default and confirming unchanged encodes to the same
// record as the default itself.
TEST_F(EditorModelTest, EveryCatalogueDefaultSurvivesTheEditor) {
  int opened = 0;
  for (int row = 0; row < ParamCount(); ++row) {
    const int dialog = ParamDialogNo(row);
    // Dialog 0 means the row has no editor.
    if (dialog == 0) continue;
    const std::string name = ParamName(row);
    const std::string def = ParamDefault(row);
    SCOPED_TRACE(name + "=" + def);
    model.DialogInitializer(dialog, def);
    const std::string result = model.DialogResult(dialog);
    TData expected, actual;
    // Both texts are encoded and compared, so a difference in form passes as long as the encoded
    // data match.
    ASSERT_TRUE(EncodeParam(name + "=" + def, expected).ok);
    ASSERT_TRUE(EncodeParam(name + "=" + result, actual).ok) << result;
    EXPECT_EQ(actual, expected);
    // Editors above 2 have one row per comma field. Editors 1 and 2 are checklists, with a row per
    // block or option instead.
    if (dialog > 2) {
      const auto fields = std::count(def.begin(), def.end(), ',') + 1;
      EXPECT_EQ(static_cast<size_t>(fields), model.Rows().size());
    }
    ++opened;
  }
  // 340 is the sum of the rows-per-editor counts in EditorTablesTest, so each catalogue row naming
  // an editor is opened once.
  EXPECT_EQ(opened, 340);
}

}  // namespace
}  // namespace ravok
