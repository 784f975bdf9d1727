// The clock: today's local date, as DOS function 2Ah gives it, and the
// present moment on the scale of file times.
#ifndef VEKTIC_PLATFORM_RUNTIME_CLOCK_H_
#define VEKTIC_PLATFORM_RUNTIME_CLOCK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"

struct DosDate {
  int year = 0;   // full year, such as 1995
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

// Today's local date.  Cannot fail.
DosDate GetDate();
// The present moment as dos::GetFileTime gives a file's last change: the
// host's clock, in seconds and nanoseconds since 1970.  Cannot fail.
dos::FileTime GetClockTime();
// The present local date and time for a log line, to the second, with the
// offset from UTC: "2026-12-24 13:11:41 +0100".  Cannot fail.
std::string LocalTimeText();
// The moment that a text of LocalTimeText's form names, its offset from
// UTC taken as it is written, in seconds since 1970 (UTC): the inverse of
// LocalTimeText, to the second.  False, `*seconds` untouched, for a text
// of another form or a date or time that cannot be.  Cannot fail
// otherwise.
bool LocalTimeSeconds(std::string_view text, int64_t* seconds);
// Makes GetDate answer `date` until cleared, for tests; a year of 0 clears.
void SetDateForTesting(const DosDate& date);

#endif  // VEKTIC_PLATFORM_RUNTIME_CLOCK_H_
