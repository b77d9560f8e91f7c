// The configuration editor's view of its rows on the simulated tracker's whole default
// configuration: what a search and "only changed from default" leave visible, how a value is
// compared with its default, the help text and the difference summary.
#include <gtest/gtest.h>

#include <QStringList>
#include <set>

#include "operations/ConfigView.h"
#include "params/Params.h"
#include "tools/trackersim/Catalogues.h"

namespace ravok::test {
namespace {

ConfigRow Row(const QString& name, const QString& value) {
  return {name, value, false};
}

// The tracker's configuration as the editor shows it after Read.
std::vector<ConfigRow> DefaultRows() {
  std::vector<ConfigRow> rows;
  for (const TData& rec : sim::DefaultConfiguration()) {
    // DecodeParam gives a "Name=value" line, which is split at its first '=' so a value that
    // contains '=' stays whole.
    const QString line = QString::fromLatin1(DecodeParam(rec).c_str());
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    rows.push_back(Row(line.left(eq), line.mid(eq + 1)));
  }
  return rows;
}

// Changes the first row with the given name. If no row has that name, the test is marked failed
// and carries on.
void SetValue(std::vector<ConfigRow>& rows, const QString& name, const QString& value) {
  for (ConfigRow& r : rows)
    if (r.name == name) {
      r.value = value;
      return;
    }
  ADD_FAILURE() << "no row " << name.toStdString();
}

// Turns the visibility mask into a set of row names, so the order of the expected names does not
// matter. The mask must have one entry per row.
std::set<std::string> Visible(const std::vector<ConfigRow>& rows, const RowFilter& filter) {
  const std::vector<bool> shown = VisibleRows(rows, filter);
  EXPECT_EQ(shown.size(), rows.size());
  std::set<std::string> names;
  for (size_t i = 0; i < rows.size(); ++i)
    if (shown[i]) names.insert(rows[i].name.toStdString());
  return names;
}

TEST(ConfigView, TheDefaultConfigurationHasNothingChanged) {
  const std::vector<ConfigRow> rows = DefaultRows();
  ASSERT_GT(rows.size(), 300u);
  for (const ConfigRow& r : rows)
    EXPECT_FALSE(DiffersFromDefault(r)) << r.name.toStdString() << "=" << r.value.toStdString();
  // An empty search with "only changed" set leaves nothing visible, because nothing differs from
  // its default.
  EXPECT_TRUE(Visible(rows, {{}, true}).empty());
  // The default filter shows every row.
  EXPECT_EQ(Visible(rows, {}).size(), rows.size());
}

TEST(ConfigView, ValuesAreComparedAsTheTrackerGivesThemBack) {
  struct Case {
    const char* name;
    const char* value;
    bool differs;
  } cases[] = {
      {"MaxTime", "900,900", false},
      {"MaxTime", " 900, 900", false},  // spacing the encoder ignores
      {"MaxTime", "900,901", true},
      {"ServerIp", "127.0.0.1", false},
      {"ServerIp", "127.0.0.2", true},
      {"ServerPort", "abc", true},  // does not encode: compared as text
      {"0123ABCD", "00", true},     // outside the catalogue: no default
      {"NoSuchParameter", "", true},
  };
  // Values are compared after encoding, so two texts that encode to the same bytes count as equal.
  // Text that does not encode is compared as text, and a row outside the catalogue always differs.
  for (const Case& c : cases)
    EXPECT_EQ(DiffersFromDefault(Row(c.name, c.value)), c.differs) << c.name << "=" << c.value;
}

TEST(ConfigView, SearchAndOnlyChangedOnTheWholeConfiguration) {
  std::vector<ConfigRow> rows = DefaultRows();
  SetValue(rows, "ServerIp", "10.20.30.40");
  SetValue(rows, "MaxTime", "900, 900");              // the default, written differently
  SetValue(rows, "ChangeEvent2", "11,1,2,10.0,5.0");  // points at "Fuel level"
  // A row outside the catalogue has no default, so it always counts as changed.
  rows.push_back(Row("0123ABCD", "00FF"));
  const std::set<std::string> all = Visible(rows, {});
  struct Case {
    const char* text;
    bool changedOnly;
    std::set<std::string> expected;
  } cases[] = {
      {"serverip", false, {"ServerIp", "ServerIp2"}},
      {"SERVERIP", true, {"ServerIp"}},
      {"10.20.30", false, {"ServerIp"}},       // by value
      {"fuel LEVEL", true, {"ChangeEvent2"}},  // by the catalogue description
      // Every row whose value points at the data item, the CAN and J-Bus filters too.
      {"engine speed",
       false,
       {"Can1Filter1", "Can1FilterEx1", "Can2Filter1", "Can2FilterEx1", "Can3FilterEx1",
        "ChangeEvent1", "JbusFilter1", "JbusFilterEx1"}},
      {"", true, {"ServerIp", "ChangeEvent2", "0123ABCD"}},
      {"ab", true, {"0123ABCD"}},
      {"no such text", false, {}},
  };
  // A search ignores case and matches the name, the value or the catalogue description. MaxTime,
  // which was set to its default written another way, never appears under "only changed".
  for (const Case& c : cases)
    EXPECT_EQ(Visible(rows, {QString::fromLatin1(c.text), c.changedOnly}), c.expected)
        << c.text << (c.changedOnly ? " (changed only)" : "");
  EXPECT_EQ(Visible(rows, {QStringLiteral("   "), false}), all);  // blanks filter nothing
}

TEST(ConfigView, HelpTextOfCatalogueEditorAndUnknownRows) {
  const QString serverIp = RowHelpText(Row("ServerIp", "10.0.0.1"), {});
  // The help text lists the name, the id and length, the default, and whether the value differs
  // from it.
  EXPECT_EQ(serverIp,
            "ServerIp\nId 0x0006, length 0x18 (24 bytes)\nDefault: 127.0.0.1\n"
            "The value differs from the default.");

  // When a row has a catalogue description, it follows the name. Any extra text given goes last,
  // after a blank line.
  const QString event = RowHelpText(Row("ChangeEvent1", "10,2,2,2800.0,2500.0"),
                                    QStringLiteral("ParameterId\t10 (Engine)"));
  EXPECT_EQ(event,
            "ChangeEvent1\nEngine speed\nId 0x00B4, length 0x0C (12 bytes)\n"
            "Default: 10,2,2,2800.0,2500.0\nThe value is the default.\n\n"
            "ParameterId\t10 (Engine)");

  // A row outside the catalogue gets the name and a single explanatory line.
  EXPECT_EQ(RowHelpText(Row("0123ABCD", "00"), {}),
            "0123ABCD\nNot in the catalogue: no id, length or default known.");
}

TEST(ConfigView, ChangesSummaryCountsEachKindAndTheUntickedRows) {
  // Each change built here has the same name and differs only in kind and in its ticked state.
  auto change = [](ChangeKind kind, bool ticked = true) {
    ConfigChange c;
    c.kind = kind;
    c.name = "X";
    c.ticked = ticked;
    return c;
  };
  using K = ChangeKind;
  struct Case {
    ConfigDiff diff;
    const char* summary;
  } cases[] = {
      {{}, "No changes"},
      {{change(K::Changed), change(K::Changed), change(K::Changed), change(K::Deleted)},
       "3 changes, 1 deletion"},
      {{change(K::Deleted), change(K::Added), change(K::Added, false)},
       "2 additions, 1 deletion; 1 unticked row left out"},
      {{change(K::Changed, false), change(K::Changed, false)},
       "2 changes; 2 unticked rows left out"},
  };
  // Unticked rows still count in the totals for their kind and are also reported separately.
  // Additions come before deletions, and each word follows singular or plural: "1 deletion", "2
  // additions".
  for (const Case& c : cases) EXPECT_EQ(ChangesSummary(c.diff), c.summary);
}

}  // namespace
}  // namespace ravok::test
