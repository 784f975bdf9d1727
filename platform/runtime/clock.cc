/*
 * Reads the host's clock as a calendar date, as a file time and as log text. A test date replaces
 * only the first; the other two still follow the host.
 */
#include "platform/runtime/clock.h"

#include <ctime>
#include <string>

namespace {
DosDate test_date;  // year 0: no test date set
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
