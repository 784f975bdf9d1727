#include "platform/runtime/clock.h"

#include <ctime>
#include <string>

namespace {

DosDate test_date;  // year 0: no test date set

// The `count` decimal digits of `text` from `at` as a number; false when
// one of them is no digit.
bool ReadDigits(std::string_view text, size_t at, size_t count, int* value) {
  *value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

// The days from 1970-01-01 to the date of the proleptic Gregorian
// calendar, by the civil-from-days reckoning: years counted from March, so
// that the leap day ends a year.
int64_t DaysSince1970(int year, int month, int day) {
  int64_t y = month <= 2 ? year - 1 : year;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t year_of_era = y - era * 400;
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

DosDate GetDate() {
  if (test_date.year != 0) return test_date;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0: 126 and 11 give 2026 and 12.
  return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SetDateForTesting(const DosDate& date) { test_date = date; }

dos::FileTime GetClockTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return dos::FileTime{now.tv_sec, now.tv_nsec};
}

std::string LocalTimeText() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[40];
  size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text, length);
}

bool LocalTimeSeconds(std::string_view text, int64_t* seconds) {
  // "2026-12-24 13:11:41 +0100": the separators stand where they stand.
  constexpr std::string_view kForm = "0000-00-00 00:00:00 +0000";
  if (text.size() != kForm.size()) return false;
  for (size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] != '0' && kForm[i] != '+' && text[i] != kForm[i]) return false;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset_hours = 0;
  int offset_minutes = 0;
  char sign = text[20];
  if (!ReadDigits(text, 0, 4, &year) || !ReadDigits(text, 5, 2, &month) ||
      !ReadDigits(text, 8, 2, &day) || !ReadDigits(text, 11, 2, &hour) ||
      !ReadDigits(text, 14, 2, &minute) || !ReadDigits(text, 17, 2, &second) ||
      (sign != '+' && sign != '-') || !ReadDigits(text, 21, 2, &offset_hours) ||
      !ReadDigits(text, 23, 2, &offset_minutes))
    return false;
  // A leap second reads as 60, as strftime may give it.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 60 || offset_minutes > 59)
    return false;
  int64_t offset = (int64_t{offset_hours} * 60 + offset_minutes) * 60;
  if (sign == '-') offset = -offset;
  *seconds = DaysSince1970(year, month, day) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 +
             second - offset;
  return true;
}
