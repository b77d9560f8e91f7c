// The editor tables against the texts operators see and against the catalogue.
#include <gtest/gtest.h>

#include <map>

#include "editors/EditorTables.h"
#include "params/Params.h"

namespace ravok {
namespace {

TEST(EditorTables, CountsAndIdentifiers) {
  // Editors are numbered 1 to 26 by position, so FindEditor finds nothing for 0 or 27.
  ASSERT_EQ(EditorTable().size(), 26u);
  for (size_t i = 0; i < EditorTable().size(); ++i) EXPECT_EQ(EditorTable()[i].Id, int(i) + 1);
  ASSERT_EQ(FrameBlocks().size(), 89u);
  // Block ids rise strictly, so table order is also id order, the order editor 1 writes blocks
  // back in.
  for (size_t i = 1; i < FrameBlocks().size(); ++i)
    EXPECT_LT(FrameBlocks()[i - 1].Id, FrameBlocks()[i].Id);
  ASSERT_EQ(TrackerOptions().size(), 190u);
  for (size_t i = 0; i < TrackerOptions().size(); ++i)
    EXPECT_EQ(TrackerOptions()[i].Id, int(i) + 1);
  int bytes = 0;
  for (const TFrameBlock& b : FrameBlocks()) bytes += b.Bytes;
  // 1211 is the byte total that the all-blocks frame summary in EditorModelTest splits as 247 +
  // 249 + 715.
  EXPECT_EQ(bytes, 1211);
  EXPECT_EQ(FindEditor(0), nullptr);
  EXPECT_EQ(FindEditor(27), nullptr);
  EXPECT_EQ(FindFrameBlock(99), nullptr);
}

// Texts with quotes, doubled or trailing blanks and unusual spellings stay as they are.
TEST(EditorTables, TextsAreKeptExactly) {
  const std::map<int, std::string_view> options = {
      {1, "Send frame on DIN0 change"},
      {47, "Send frame on driver card numer change"},
      {55, "Send times depend on position on \"white list\" "},
      {64, "Use time from D8 or CAN in \"activity\" stream"},
      {81, "Filtering data from \"kph\""},
      {84, "Filtering data from \"spn250\""},
      {110, "Use time from CAN in \"activity\" stream"},
      {168, "Polling for VIN of  Knorr trailer"},
      {174, "Synchronize tacho communiation with other equipment"},
      {190, "CAN2 Wathdog"},
  };
  // Options are looked up by position, id minus one, which relies on the ids 1 to 190 checked
  // above.
  for (const auto& [id, name] : options) EXPECT_EQ(TrackerOptions()[id - 1].Name, name) << id;

  struct Block {
    int32_t id;
    int32_t bytes;
    std::string_view items;
  };
  const Block blocks[] = {
      {1, 12, "FixStatus,SatelitesUsed,Latitude,Longitude"},
      {14, 9, "Spn523,Spn520,Spn595,Spn596,Spn1611,1612,1613"},
      {27, 7, "Quantizer0...Quantizer3,QuantiChg1"},
      {29, 28, "FixStat2,Latitude1,Longitude1...Latitude3,Longitude3"},
      {75, 26,
       "material_total_1,material_total_2,brine_total_liters,spreading_total_dist,"
       "spreader_oper_time,simulation_speed"},
      {78, 15, "BatteryRangeKm,BatteryVoltageV,EReadyFlag,ChargeCurrentA,PowerUsageA"},
      {10001, 6, "UserChar1,UserChar2,UserChar3,UserChar4"},
      {30001, 16,
       "BleParam1,BleParam2,BleParam3,BleParam4,BleParam5,BleParam6,BleParam7,BleParam8"},
  };
  for (const Block& b : blocks) {
    const TFrameBlock* found = FindFrameBlock(b.id);
    ASSERT_NE(found, nullptr) << b.id;
    EXPECT_EQ(found->Bytes, b.bytes) << b.id;
    EXPECT_EQ(found->Items, b.items) << b.id;
  }
}

// Each catalogue row's Dialog names the one editor that lists the parameter, and each editor
// serves exactly the number of catalogue rows it names.
TEST(EditorTables, EditorsListTheCatalogueRowsThatNameThem) {
  // These counts add up to 340, the number of rows the catalogue-default test in EditorModelTest
  // opens.
  const std::map<int, int> rowsPerEditor = {
      {1, 1},   {2, 1},  {3, 1},  {4, 1},   {5, 2},  {6, 64}, {7, 32}, {8, 16},  {9, 8},
      {10, 4},  {11, 4}, {12, 1}, {13, 1},  {14, 1}, {15, 4}, {16, 1}, {17, 96}, {18, 32},
      {19, 16}, {20, 1}, {21, 1}, {22, 48}, {23, 1}, {24, 1}, {25, 1}, {26, 1}};
  std::map<int, int> counted;
  // Every catalogue row is checked against every editor, so a row whose Dialog is 0 must be
  // handled by none.
  for (const TConvParam& row : ParamTable()) {
    for (const TEditorSpec& editor : EditorTable()) {
      const bool listed = EditorHandles(editor, row.Name);
      EXPECT_EQ(listed, editor.Id == row.Dialog) << row.Name << " editor " << editor.Id;
      if (listed) ++counted[editor.Id];
    }
  }
  EXPECT_EQ(counted, rowsPerEditor);
}

TEST(EditorTables, ParameterRangesMatchWholeNumbersOnly) {
  const TEditorSpec& filters = *FindEditor(6);
  EXPECT_TRUE(EditorHandles(filters, "Can2Filter32"));
  // Index 32 on CAN 2 is accepted above. An index of 0 or 33, a leading zero, a missing number and
  // extra text are all rejected.
  for (std::string_view name : {"Can1Filter0", "Can1Filter33", "Can1Filter01", "Can1Filter",
                                "Can1FilterEx1", "Can1Filter1x"})
    EXPECT_FALSE(EditorHandles(filters, name)) << name;
}

}  // namespace
}  // namespace ravok
