// How long something has waited, in the report's words.
#ifndef VEKTIC_APP_AGE_TEXT_H_
#define VEKTIC_APP_AGE_TEXT_H_

#include <cstdint>
#include <string>

// `seconds` in the largest unit that leaves at least two of it, rounded
// down: "less than a minute", "1 minute", "45 minutes" and "119 minutes"
// below two hours, "5 hours" and "47 hours" below two days, then "3
// days".  A count below a minute, a negative one (a time ahead of the
// clock) among them, is less than a minute.  Cannot fail.
std::string AgeText(int64_t seconds);

// A time still to pass, `seconds`, in AgeText's unit for it but rounded
// up, for a line that says "within" it: "1 minute" for anything up to a
// minute, "4 hours" for three hours and a second.  A count of none or
// below is "1 minute" too: the next run finds the time gone.  Cannot
// fail.
std::string TimeLeftText(int64_t seconds);

#endif  // VEKTIC_APP_AGE_TEXT_H_
