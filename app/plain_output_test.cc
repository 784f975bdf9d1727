#include "app/plain_output.h"

#include "gtest/gtest.h"

namespace {

// Each byte as its glyph, the control bytes of a TIC among them, and the
// blanks at the end taken off.
TEST(PlainLineTest, EveryByteAsItsGlyphWithoutTrailingBlanks) {
  EXPECT_EQ(PlainLine("NODE0001.TIC, area NODEDIFF   "), "NODE0001.TIC, area NODEDIFF\n");
  EXPECT_EQ(PlainLine("A\x1b[2JB"), "A\xe2\x86\x90[2JB\n");
  EXPECT_EQ(PlainLine("\xb3 \xc0\xc4"), "\xe2\x94\x82 \xe2\x94\x94\xe2\x94\x80\n");
  EXPECT_EQ(PlainLine("   "), "\n");
  EXPECT_EQ(PlainLine(""), "\n");
}

}  // namespace
