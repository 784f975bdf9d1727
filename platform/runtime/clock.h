// The clock: today's local date, as DOS function 2Ah gives it.
#ifndef VEKTIC_PLATFORM_RUNTIME_CLOCK_H_
#define VEKTIC_PLATFORM_RUNTIME_CLOCK_H_

struct DosDate {
  int year = 0;   // full year, such as 1995
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

// Today's local date.  Cannot fail.
DosDate GetDate();
// Makes GetDate answer `date` until cleared, for tests; a year of 0 clears.
void SetDateForTesting(const DosDate& date);

#endif  // VEKTIC_PLATFORM_RUNTIME_CLOCK_H_
