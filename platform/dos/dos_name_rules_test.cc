#include "platform/dos/dos_name_rules.h"

#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace dos {
namespace {

// Only a-z change, by every way of asking: the folded copy, the fold in
// place and the comparison.  Bytes above 7Fh stay, whatever a code page
// would make of them.
TEST(DosNameRulesTest, OnlyLettersAToZFold) {
  struct Case {
    std::string_view text;
    std::string_view folded;
  };
  const Case cases[] = {
      {"", ""},
      {"nodediff.a21", "NODEDIFF.A21"},
      {"MiXeD 09 _-@[`{~", "MIXED 09 _-@[`{~"},
      {"caf\202 \244\377", "CAF\202 \244\377"},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(FoldCase(c.text), c.folded);
    std::string in_place(c.text);
    FoldCaseInPlace(in_place);
    EXPECT_EQ(in_place, c.folded);
    EXPECT_TRUE(FoldEqual(c.text, c.folded));
  }
  EXPECT_FALSE(FoldEqual("crc", "crcx"));
  EXPECT_FALSE(FoldEqual("\202", "\220"));  // é and É of code page 437
  EXPECT_FALSE(FoldEqual("@", "`"));
}

}  // namespace
}  // namespace dos
