// The run driver: from the command line to the end of every TIC job.
#ifndef VEKTIC_APP_DRIVER_H_
#define VEKTIC_APP_DRIVER_H_

#include "platform/base/short_string.h"

// The entry point: reads the options (--version and --help print and end
// with 0 before the console starts), starts the console, draws the banner,
// checks the arguments, reads the areas file of a routed run with its
// options and checks the bad folder (a fault ends the run with 1), and
// runs one TIC job per match, or with --release the release.  With
// --report it starts no console and draws no banner: it makes the same
// checks, then prints what waits for the sysop (report.h), or the fault
// that ends every run, on standard output, and ends with 0; a fault of its
// command line ends it as a run's does.  Ends the program with exit code
// 0, 1, a runtime error number or 255; never returns.
[[noreturn]] void RunDriver();

// Walks the TICs that match the pattern argument, in the order the search
// gives them, one job each.  A break is held while a job runs, so every job
// runs to its end; a break noted meanwhile ends the run with 255 before the
// next job begins.  The jobs' copies are committed in groups (see
// StartGroupCopy), and a group's files and TICs erased at its end; every
// group has ended when the loop returns or a break or a runtime failure
// ends the run (the exit procedure that RunDriver sets ends the last one).
// Runtime failures end the run from inside; a pattern
// longer than DOS takes (79 characters), or a copy path longer than a DOS
// name (254), ends it with error 3 before the search; a copy path or
// listing that names one of the TICs (a pattern the shell expanded) ends it
// with 1, nothing touched.  With a bad folder, the folder is settled
// (SettleBadFolder) after those checks, before the search.
void RunSearchLoop();

// One TIC job for the TIC `name` (the driver passes TicFileName), with the
// copy path and listing of the command line, or of the TIC's area in a
// routed run; a TIC whose area has no route is passed over untouched.
// A copy that starts joins the copy group in hand: the job's file and TIC
// are erased when the group ends, which RunSearchLoop sees to.
// Runtime failures end the run from inside.
void ProcessTicFile(ShortString name);

#endif  // VEKTIC_APP_DRIVER_H_
