// Ages in words.  A unit is used only from two of it on ("90 minutes",
// "30 hours"): one and a half of the next unit up reads better so than
// as "1 hour" or "1 day", which would hide up to half of it.
#include "app/age_text.h"

#include <algorithm>

namespace {

constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

std::string Count(int64_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// `seconds` in whole `unit`s, rounded up.
int64_t Up(int64_t seconds, int64_t unit) { return (seconds + unit - 1) / unit; }

}  // namespace

std::string AgeText(int64_t seconds) {
  if (seconds < kMinute) return "less than a minute";
  if (seconds < 2 * kHour) return Count(seconds / kMinute, "minute");
  if (seconds < 2 * kDay) return Count(seconds / kHour, "hour");
  return Count(seconds / kDay, "day");
}

std::string TimeLeftText(int64_t seconds) {
  if (seconds < 2 * kHour) return Count(std::max<int64_t>(1, Up(seconds, kMinute)), "minute");
  if (seconds < 2 * kDay) return Count(Up(seconds, kHour), "hour");
  return Count(Up(seconds, kDay), "day");
}
