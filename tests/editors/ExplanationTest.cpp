// The explanation text shared by `ravokctl explain` and the manager's help panel: the typed
// editor's fields for a parameter with an editor, the catalogue row for one without.
#include <gtest/gtest.h>

#include "editors/Explanation.h"
#include "params/Params.h"

namespace ravok {
namespace {

TEST(Explanation, EditorFieldsOnlyForParametersWithAnEditor) {
  struct Case {
    const char* name;
    const char* value;
    bool hasEditor;
  } cases[] = {
      {"Ignition", "1,10,0.0,0.0", true},
      {"FrameConfig", "1,2,3", true},
      {"ServerIp", "127.0.0.1", false},
      {"NoSuchParameter", "1", false},
  };
  for (const Case& c : cases) {
    const std::string fields = EditorFieldsText(c.name, c.value);
    EXPECT_EQ(!fields.empty(), c.hasEditor) << c.name;
    if (c.hasEditor) {
      EXPECT_EQ(fields, ExplanationText(c.name, c.value)) << c.name;
    }
  }
  EXPECT_EQ(ExplanationText("ServerPort", "9001"),
            "Value\t9001\nPid\t7\nLen\t2\nCode\t3\nCount\t1\nDefault\t9000\nColor\t#0000FF");
}

}  // namespace
}  // namespace ravok
