#include "app/age_text.h"

#include <cstdint>

#include "gtest/gtest.h"

namespace {

// Each unit from two of it on, rounded down, at both ends of its range.
TEST(AgeTextTest, TheLargestUnitWithTwoOfIt) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {-3600, "less than a minute"},
      {0, "less than a minute"},
      {59, "less than a minute"},
      {60, "1 minute"},
      {119, "1 minute"},
      {120, "2 minutes"},
      {45 * 60 + 59, "45 minutes"},
      {2 * 3600 - 1, "119 minutes"},
      {2 * 3600, "2 hours"},
      {5 * 3600 + 3599, "5 hours"},
      {48 * 3600 - 1, "47 hours"},
      {48 * 3600, "2 days"},
      {3 * 86400 + 86399, "3 days"},
      {400 * 86400, "400 days"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgeText(c.seconds), c.text) << c.seconds;
}

}  // namespace

// Rounded up, so that "within" it holds: the unit is the one AgeText
// takes for the count.
TEST(AgeTextTest, TimeLeftIsRoundedUp) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {-5, "1 minute"},          {0, "1 minute"},
      {1, "1 minute"},           {60, "1 minute"},
      {61, "2 minutes"},         {2 * 3600 - 1, "120 minutes"},
      {2 * 3600, "2 hours"},     {3 * 3600 + 1, "4 hours"},
      {4 * 3600 - 1, "4 hours"}, {48 * 3600 - 1, "48 hours"},
      {48 * 3600, "2 days"},     {48 * 3600 + 1, "3 days"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
}
