// The run's record in a log: without a terminal, the transcript on standard
// error starts with a line that says when, what and where the run began and
// ends with a line that counts its jobs and gives its exit code, so that a
// log of many runs (cron's, a mailer's) shows where each one starts and how
// it ended.  The screen drawn on a terminal shows neither.
#ifndef VEKTIC_APP_RUN_LOG_H_
#define VEKTIC_APP_RUN_LOG_H_

#include <string>

// What the run's jobs have done so far.  Each job counts once: a job that a
// runtime error stops counts nowhere, the exit code tells of it.
struct RunTallyFields {
  int listed_and_copied = 0;  // file copied, entry written, file and TIC erased
  int resent = 0;             // file listed and in its area with these bytes: erased
  int orphaned = 0;           // TIC without its file, erased
  int kept = 0;               // TIC passed over and left: no route, a file that
                              // fails its check, a file not here yet
  int failed_copies = 0;      // the copy failed, nothing listed, both kept
  int moved_to_bad = 0;       // TIC moved to the bad folder, with its file
  int released = 0;           // TIC moved back from the bad folder, with its file
};
extern RunTallyFields RunTally;

// Gives the transcript its starting line, "2026-12-24 13:11:41 +0100 vektic
// 2.1.1 starts in /srv/fido/inbound, arguments: '*.TIC' /srv/bbs/files
// FILES.DIR" (ConsoleStartLog).  Call once, after ConsoleStart.  Cannot fail.
void StartRunLog();

// The closing line, for the run's exit procedure to hand to
// ConsoleStopWithLogLine, so that every way out of the run (its end, a
// break, a fault of the command line, a runtime error) ends the transcript
// with it: "2026-12-24 13:11:42 +0100 vektic 2.1.1 ends: listed and copied
// 3, re-sent 0, orphaned 1, kept 2, failed copies 0, exit code 0", the exit
// code being ProgramExitCode; a run with a bad folder counts its moves
// before the exit code: "..., failed copies 0, moved to the bad folder 1,
// released 0, exit code 0".  Cannot fail.
std::string RunClosingLine();

#endif  // VEKTIC_APP_RUN_LOG_H_
