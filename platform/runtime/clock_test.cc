#include "platform/runtime/clock.h"

#include <cstdint>
#include <ctime>
#include <string>

#include "gtest/gtest.h"

namespace {

// The moments that texts of LocalTimeText's form name, each by its own
// offset: the epoch, a leap day, the ends of a year and of a day on both
// sides of UTC, and the texts of another form or of a day that cannot be.
TEST(LocalTimeSecondsTest, ReadsTheMomentOfALogStamp) {
  const struct {
    const char* text;
    bool read;
    int64_t seconds;
  } cases[] = {
      {"1970-01-01 00:00:00 +0000", true, 0},
      {"1970-01-01 01:00:00 +0100", true, 0},
      {"1969-12-31 19:00:00 -0500", true, 0},
      {"2027-01-03 11:50:02 +0000", true, 1798977002},
      {"2024-02-29 12:00:00 +0000", true, 1709208000},
      {"2026-12-31 23:59:59 +0000", true, 1798761599},
      {"2027-01-01 00:59:59 +0100", true, 1798761599},
      {"2027-01-01 05:29:59 +0530", true, 1798761599},
      {"2000-03-01 00:00:00 +0000", true, 951868800},
      {"2026-12-24 13:11:41 +0100", true, 1798114301},
      {"2023-02-29 12:00:00 +0000", false, 0},
      {"2027-13-01 00:00:00 +0000", false, 0},
      {"2027-01-01 24:00:00 +0000", false, 0},
      {"2027-01-01 00:00:00 +0060", false, 0},
      {"2027-01-01 00:00:00 0000", false, 0},
      {"2027-01-01T00:00:00 +0000", false, 0},
      {"2027-01-01 00:00:00 *0000", false, 0},
      {"2027-01-0x 00:00:00 +0000", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    int64_t seconds = -1;
    EXPECT_EQ(LocalTimeSeconds(c.text, &seconds), c.read) << c.text;
    EXPECT_EQ(seconds, c.read ? c.seconds : -1) << c.text;
  }
}

// What LocalTimeText writes now reads back as now, to the second, in the
// zone of the machine.
TEST(LocalTimeSecondsTest, ReadsBackWhatLocalTimeTextWrote) {
  time_t before = time(nullptr);
  std::string text = LocalTimeText();
  time_t after = time(nullptr);
  int64_t seconds = 0;
  ASSERT_TRUE(LocalTimeSeconds(text, &seconds)) << text;
  EXPECT_GE(seconds, before) << text;
  EXPECT_LE(seconds, after) << text;
}

}  // namespace
