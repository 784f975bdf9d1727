/*
 * Checks ShortString at its edges: text past 255 characters, NUL and high bytes, and a string
 * appended to itself.
 */
#include "platform/base/short_string.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(ShortStringTest, StoringAndJoiningCutAt255) {
  std::string long_text(300, 'x');
  ShortString s(long_text);
  EXPECT_EQ(s.size(), 255u);
  // 200 + 100 is 300, so 55 of the b's fit.
  ShortString joined = ShortString(std::string(200, 'a')) + std::string(100, 'b');
  EXPECT_EQ(joined.view(), std::string(200, 'a') + std::string(55, 'b'));
  joined += "more";
  EXPECT_EQ(joined.size(), 255u);
}

TEST(ShortStringTest, HoldsAnyByteAndComparesExactly) {
  ShortString s(std::string_view("a\0b\xff", 4));
  EXPECT_EQ(s.size(), 4u);
  EXPECT_EQ(s[1], '\0');
  EXPECT_FALSE(s == ShortString("A\0B\xff"));
  s.Append(s.view());  // appending itself
  // The literal is split because "\xffa" would read as one longer hex escape.
  EXPECT_EQ(s.view(), std::string_view("a\0b\xff"
                                       "a\0b\xff",
                                       8));
  s.Truncate(2);
  EXPECT_EQ(s.view(), std::string_view("a\0", 2));
}

}  // namespace
