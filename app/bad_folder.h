// The bad folder (--bad FOLDER): where a TIC goes, with its file where it
// has one, that no later run could take by itself, so that nothing waits
// in the inbound for ever; and from where `--release` brings it back.
//
// The invariant.  At every moment, a kill or a power loss at any point
// included, each of a moved TIC and its file stands whole in the inbound
// or in the bad folder, and only one of its copies can be taken: a TIC of
// the inbound is taken by a run's search, a TIC of the bad folder only by
// way of the folder's log (its index, bad_log.h), which names it only
// once it is gone from the inbound; and the log line of a release goes
// in as soon as the TIC stands in the inbound.  To keep it:
//
// - A move is first written down, whole and committed, in a note of the
//   bad folder (FOLDER/.vektic-move, hidden): the log line it is to
//   write, and for each name, the file first and the TIC last, where it
//   comes from, where it goes, and the stamp of what it moves.  Only then
//   does anything move.  A note without its last line is of a move that
//   never began, and is dropped.
// - Each name is moved under a name that is free (a suffix ".1", ".2" and
//   so on where its own is taken), never replacing anything: within one
//   file system by one rename, across two by a committed copy that is
//   renamed into its name before the first name is erased
//   (fileops/file_move.h).  Where a name cannot go, those after it stay.
// - Then the log line is appended and committed, and the note erased.
// - A run that finds a note (a killed run's) finishes that move before it
//   moves anything else, and every run that uses the folder looks for one
//   before its first job: a name still where it came from is moved; one
//   that stands in both places is erased where it came from when the
//   other is the move's own copy (the same file, or the same bytes while
//   it is still the file of the stamp), and else left where it is; the
//   log line is appended unless the log ends with it already.
//
// Moves into and out of one bad folder are one at a time, also for runs
// in different inbounds: each holds the folder's log (GuardBadFolder)
// from the look for a note to the note's erase.
#ifndef VEKTIC_APP_BAD_FOLDER_H_
#define VEKTIC_APP_BAD_FOLDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "app/bad_log.h"
#include "platform/base/short_string.h"
#include "platform/dos/dos_types.h"

// How long a file that fails its check must have stood unchanged before
// it is moved: a file that a mailer is still writing changes more often.
inline constexpr int64_t kUnchangedSeconds = 10 * 60;

// Why the run's bad folder cannot be used, or "" when it can: it must be
// an existing folder, other than the inbound, whose true name DOS can
// spell.  Keeps the folder's true name for the moves.  Call once, before
// the inbound is touched.  Cannot fail otherwise.
std::string BadFolderFault();

// Readies the bad folder for a run's jobs, before the search: finishes a
// move that a killed run left, and moves back into the inbound each TIC
// kept there without its file whose file has come since, with a line for
// each and a released line in the log, so that the run takes both.  A
// folder whose log cannot be opened is passed over.  Cannot end the run
// but by a break while it waits for another run.
void SettleBadFolder();

// True when the file of `stamp` has stood unchanged for kUnchangedSeconds
// at `now`, by its modification time and its status-change time, the
// later of the two: a mailer may give a file the sender's time, and the
// status-change time tells when it last wrote or renamed it.  A time
// ahead of `now` is no time past.  Cannot fail.
bool UnchangedLongEnough(const dos::FileStamp& stamp, const dos::FileTime& now);

// Moves the TIC `tic` of the inbound, and its file `file` ("" for none),
// to the bad folder, each under a free name, with a log line that gives
// `area` and `reason`, and shows one line that names the TIC and the
// folder.  True once both stand there; false, with a light red line, when
// they stay in the inbound: a name with a blank or a control character, a
// folder that cannot take them, a file that changed meanwhile.  Cannot end
// the run but by a break while it waits for another run.
bool MoveToBadFolder(const ShortString& tic, const ShortString& file, std::string_view area,
                     std::string_view reason);

// The release: moves each TIC that the arguments from `first_argument`
// name in the bad folder ("*" every one, else its name there as DOS
// compares names) and its file back into the inbound under their
// original names, with a line on the console and in the log for each.
// The exit code: 0, or 1 when a name is not there, or when a name it
// would go back under is taken in the inbound (it then stays), each with
// one line.  Cannot end the run but by a break while it waits.
int ReleaseFromBadFolder(int first_argument);

// A TIC that the bad folder holds, as the report shows it: its entry of
// the log (with when it went there and why), and what the folders show
// of it.
struct HeldBadTic {
  BadEntry entry;
  // The log names a file of it that the folder no longer holds: a
  // release cannot take it back.
  bool file_gone = false;
  // Kept without its file: the name that the TIC announces, and whether
  // the inbound holds that file now, so that the next run takes both.
  std::string announced;
  bool file_came = false;
};

// What the bad folder holds, as the report shows it.
struct BadFolderLook {
  // The TICs that the log tells the folder holds and that stand there,
  // in the order they went there.
  std::vector<HeldBadTic> held;
  // The names that stand in the folder and that no line of the log names
  // as a TIC it holds or its file, the log aside: no run and no release
  // takes them.  In the search's order.
  std::vector<std::string> unnamed;
  // A note of a move stands there: a killed run's, which the next run
  // that uses the folder finishes, or one that a run is making now.
  bool move_noted = false;
};

// Looks at what the run's bad folder holds, for the report: reads its log
// without holding it, as a reader of a file that its writers append to
// whole lines, and changes nothing.  Call once BadFolderFault gave "".  A
// log that cannot be opened holds no TIC.  Cannot fail.
BadFolderLook LookIntoBadFolder();

#endif  // VEKTIC_APP_BAD_FOLDER_H_
