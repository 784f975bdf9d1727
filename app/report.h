// The report (--report): everything that waits for the sysop, as plain
// lines on standard output, so that a daily cron line mails the sysop
// only when there is something to do.  It looks as the run with the same
// arguments and options would look, and changes nothing on disk.
//
// Three kinds of thing wait, each under a heading of its own, one line
// each:
// - each TIC that the bad folder holds, by its log and what stands there,
//   with why it went there and how long it has been there;
// - each TIC of the inbound that the pattern finds, with what the next run
//   does with it and why it is still here: its file not here yet (and
//   when it counts as orphaned), its area in no line of the areas file,
//   its file failing the check, or its file waiting for the next run, with
//   what stands on disk that makes that run fail at it;
// - each stranded file: a file of the inbound older than the orphan age
//   (24 hours without one) that no TIC announces.
// Nothing at all when nothing waits.  The inbound's files are aged as the
// orphan age ages a TIC (FileAgeSeconds); a TIC of the bad folder from the
// stamp of the log line that moved it there.  Nothing of a TIC but its
// name, its area, its file's name and the figures of its check is shown:
// never a password.
#ifndef VEKTIC_APP_REPORT_H_
#define VEKTIC_APP_REPORT_H_

#include <string>
#include <vector>

#include "platform/base/short_string.h"

// One kind of thing that waits: its heading, host text (the inbound's or
// the bad folder's name as the host and the sysop give it), and one item
// for each thing, code page 437 text with the names that TICs give.
struct ReportSection {
  std::string heading;
  std::vector<std::string> items;
};

// The age of a file that no TIC announces from which it counts as
// stranded, in a run without an orphan age.
inline constexpr double kStrandedHoursWithoutAge = 24;

// What waits in the bad folder of RunOptions (checked by BadFolderFault),
// among the TICs of the inbound (the current folder) that `pattern` finds
// in the order the run's search finds them, taken as the run's options
// (RunOptions) and areas file (AreaTable) would take them, and among the
// other files of the inbound: the sections that have items, in that
// order; none when nothing waits.  Reads, and changes nothing; the caller
// holds the inbound meanwhile, so that no run's job is looked at half
// done and no read of the report's keeps a run's copy from opening its
// file.  Cannot fail; a TIC that can be opened but not read ends the
// program as a run's read of it would (a runtime error).
std::vector<ReportSection> LookForWaiting(const ShortString& pattern);

// Writes `sections` to standard output: each heading, then its items, one
// a line, indented by two blanks.  Cannot fail; what standard output does
// not take is dropped.
void PrintReport(const std::vector<ReportSection>& sections);

#endif  // VEKTIC_APP_REPORT_H_
