#include "app/driver.h"

#include "gtest/gtest.h"

namespace {

TEST(IsBareFileNameTest, OnlyNamesInTheCurrentFolderAreBare) {
  struct Case {
    const char* name;
    bool bare;
  } cases[] = {
      {"NODELIST.ZIP", true}, {"nodelist-2026-241.zip", true}, {"A", true},
      {"...", true},          {"..", false},                  {".", false},
      {"", false},            {"../X", false},                {"..\\X", false},
      {"C:X", false},         {"/etc/passwd", false},         {"SUB\\FILE", false},
      {"X:", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBareFileName(ShortString(c.name)), c.bare) << c.name;
  }
}

}  // namespace
