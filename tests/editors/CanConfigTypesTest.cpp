// The CAN configuration types file: built-in entries first, then the file's lines up to the
// first one that fails.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "editors/CanConfigTypes.h"

namespace ravok {
namespace {

// Turns each loaded type into the entry text CanTypeEntry gives it, so a case can compare the
// whole list, built-in entries included.
std::vector<std::string> Entries(const std::vector<TCanConfigTypes>& types) {
  std::vector<std::string> entries;
  for (const TCanConfigTypes& t : types) entries.push_back(CanTypeEntry(t.Config));
  return entries;
}

TEST(CanConfigTypes, FilesAndTheEntriesTheyGive) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    std::vector<std::string> entries;
  };
  // In the expected entries the first field fills the upper 16 bits and the second the lower 16.
  // So "1,0" gives $00010000 and "32767,65535" gives $7FFFFFFF. A first field of 0 shows the
  // second field in decimal, as "0,7" gives 7. An Id of 32768 would need bit 31, so reading stops
  // at that line.
  const Case cases[] = {
      {"missing file", nullptr, {"0 (MANUAL)", "1 (AUTO)"}},
      {"good file",
       "1,0,Truck A\n2,5,Bus\n0,7,Small\n0,65535,Edge\n",
       {"0 (MANUAL)", "1 (AUTO)", "$00010000 (Truck A)", "$00020005 (Bus)", "7 (Small)",
        "65535 (Edge)"}},
      {"CRLF lines and extra fields",
       "1,0,Truck,ignored\r\n0,2,Van\r\n",
       {"0 (MANUAL)", "1 (AUTO)", "$00010000 (Truck)", "2 (Van)"}},
      {"a bad line in the middle stops reading",
       "1,0,First\nbroken line\n2,0,Lost\n",
       {"0 (MANUAL)", "1 (AUTO)", "$00010000 (First)"}},
      {"an empty line stops reading",
       "1,0,First\n\n2,0,Lost\n",
       {"0 (MANUAL)", "1 (AUTO)", "$00010000 (First)"}},
      {"fields that are not numbers read as 0",
       "x,$10,Hex\ny,z,Zero\n",
       {"0 (MANUAL)", "1 (AUTO)", "16 (Hex)", "0 (Zero)"}},
      {"an Id beyond 31 bits stops reading",
       "32767,65535,Top\n32768,0,Too big\n1,1,Lost\n",
       {"0 (MANUAL)", "1 (AUTO)", "$7FFFFFFF (Top)"}},
      {"a negative Id stops reading", "-1,0,Negative\n", {"0 (MANUAL)", "1 (AUTO)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh temporary directory, so the missing-file case finds no file and no
    // case reads another case's content.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("RavokManager4.txt"));
    // The QFile closes when it leaves this block, so the content is written out before
    // LoadCanConfigTypes opens the path.
    if (c.content) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.content);
    }
    EXPECT_EQ(Entries(LoadCanConfigTypes(path.toStdString())), c.entries);
  }
}

TEST(CanConfigTypes, TheProgramFileSitsBesideTheProgram) {
  const std::string path = CanConfigTypesPath();
  // Only the end of the path is checked, because the directory depends on where the test binary
  // runs.
  EXPECT_TRUE(path.ends_with("/test_editors.txt")) << path;
}

}  // namespace
}  // namespace ravok
