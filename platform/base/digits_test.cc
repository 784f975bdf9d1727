#include "platform/base/digits.h"

#include <string>

#include "gtest/gtest.h"

namespace {

// The ten digits in both bases, the six letters of either case in base 16
// alone, and no neighbour of theirs in either: not the bytes just before or
// after each run, nor those 80h above a digit.
TEST(DigitsTest, EachByteIsADigitOfItsBasesOnly) {
  struct Case {
    char c;
    int decimal;
    int hex;
  };
  const Case cases[] = {
      {'0', 0, 0},    {'7', 7, 7},      {'9', 9, 9},      {'a', -1, 10},    {'f', -1, 15},
      {'A', -1, 10},  {'F', -1, 15},    {'/', -1, -1},    {':', -1, -1},    {'@', -1, -1},
      {'G', -1, -1},  {'`', -1, -1},    {'g', -1, -1},    {'x', -1, -1},    {' ', -1, -1},
      {'\0', -1, -1}, {'\260', -1, -1}, {'\301', -1, -1}, {'\341', -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(DigitValue(c.c, 10), c.decimal);
    EXPECT_EQ(DigitValue(c.c, 16), c.hex);
  }
}

}  // namespace
