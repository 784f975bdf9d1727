/*
 * Checks the parser against a table of accepted and refused values, and the formatter against
 * exact strings and by parsing its output back.
 */
#include "platform/dos_attrib.h"

#include <string>

#include "gtest/gtest.h"

namespace dos {
namespace {

using namespace std::string_literals;

TEST(DosAttribTest, ParsesTheTextAndIgnoresWhatFollowsItsNul) {
  struct Case {
    // The s-suffixed literals keep their inner NULs; a plain literal would end at the first one.
    std::string value;
    bool ok;
    uint16_t bits;
  };
  const Case cases[] = {
      {"0x20", true, 0x20},
      {"0x20\0"s, true, 0x20},
      {"0X2", true, 0x02},
      {"0xA1", true, 0xA1},
      {"0xa1", true, 0xA1},
      {"0x00010022", true, 0x22},           // a 32-bit Windows word
      {"0x21\0\x04\x00\x04\x00\xff\xfe"s, true, 0x21},  // Samba's binary tail
      {"0x", false, 0},
      {"0x\0"s, false, 0},
      {"20", false, 0},
      {"x20", false, 0},
      {" 0x20", false, 0},
      {"0x20 ", false, 0},
      {"0x2g", false, 0},
      {"0x-1", false, 0},
      {"0x123456789", false, 0},
      {"", false, 0},
      {"\0"s "0x20", false, 0},
      {"\xff\xfe\x01", false, 0},
  };
  for (const Case& c : cases) {
    // Starts nonzero, so a refused value passes only if the parser itself clears it.
    uint16_t bits = 0xFFFF;
    EXPECT_EQ(ParseDosAttrib(c.value, &bits), c.ok) << c.value;
    EXPECT_EQ(bits, c.bits) << c.value;
  }
}

TEST(DosAttribTest, FormatsLowerCaseHexWithOneNul) {
  EXPECT_EQ(FormatDosAttrib(0x22), "0x22\0"s);
  EXPECT_EQ(FormatDosAttrib(0), "0x0\0"s);
  EXPECT_EQ(FormatDosAttrib(0xABCD), "0xabcd\0"s);
  // Visits 256 words with equal high and low bytes, 0 to 0xFFFF; a 16-bit counter would wrap and
  // never end the loop.
  for (unsigned bits = 0; bits <= 0xFFFF; bits += 0x0101) {
    uint16_t back = 0;
    ASSERT_TRUE(ParseDosAttrib(FormatDosAttrib(static_cast<uint16_t>(bits)), &back));
    EXPECT_EQ(back, bits);
  }
}

}  // namespace
}  // namespace dos
