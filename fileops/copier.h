// The file copier: how a file gets into the file area, and the group of
// pending copies with the jobs that ride on them.  copier.cc tells the
// steps in their order.
//
// A run's jobs hand their copies to the group here and, at the group's
// end, ask here for each job's outcome.  What the run does with an entry
// of a listing is not known here: the driver commits the listings of the
// group's jobs before it ends the group (FinishCopyGroup), and erases the
// file and the TIC of each job whose copy stands after.
//
// No procedure here ends the run.  Failures come back as false, kFailed
// or a job's `placed` left false, with the reason in CopyErrorText.
#ifndef VEKTIC_FILEOPS_COPIER_H_
#define VEKTIC_FILEOPS_COPIER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fileops/fileops.h"
#include "platform/base/short_string.h"
#include "platform/dos/dos_types.h"

// The copier's description of its last failure, empty after a success.
extern ShortString CopyErrorText;

// Copies `source` to `destination` (a folder, into which the file keeps its
// name, or the target file itself) with the source's modification time and
// attributes, through a hidden temporary file that replaces the target in
// one step.  True only when the whole copy stands on stable storage under
// the target name; false after any failure, with the reason in
// CopyErrorText, no partial copy left behind, and an earlier file of the
// target's name as it was (unless only its room let the copy start).
//
// A destination longer than a DOS name (254 characters), also once joined
// with the file's name, is never cut to fit: the copy fails.  So does a
// copy whose target name leads to a file that an earlier CopyFile of this
// process put in place, the run's own copy, whose source is gone.
// Ends a group in hand first, its jobs' outcomes unasked.
bool CopyFile(ShortString source, ShortString destination);

// The target name that a copy of `source` to `destination` takes, the
// file that the copy would replace: a folder destination joined with the
// source's name, the name part upper-cased as the copy stores it.  False
// when the copy could have no target (the name would be too long).
bool CopyTargetName(const ShortString& source, const ShortString& destination, ShortString* target);

// How a copy of a group started.
enum class CopyStart {
  kStarted,        // whole under its temporary name, to be placed at the group's end
  kFailed,         // as CopyFile fails, with CopyErrorText; nothing is left
  kEndGroupFirst,  // nothing done: the group in hand must end first, then ask again
};
// How a copy of a group treats its bytes and what stands under its
// target name.
struct CopyRules {
  // Every byte goes through the buffer and its CRC-32 is taken
  // (LastCopiedBytes), so that the caller can check the bytes that will be
  // placed.
  bool checked = false;
  // An earlier file under the target name is never erased to make room:
  // the copy fails for room instead.  For a copy that may yet be given up
  // (its bytes still to be checked), and for an earlier file that a
  // listing names, which must stand until the copy replaces it.
  bool keep_earlier = false;
};
// Starts a copy as CopyFile makes it, as one of the group in hand: the
// copy is written whole under its temporary name, with its time and
// attributes, and its write-back started; FinishCopyGroup commits and
// places it.  The checks are those of CopyFile, against the copies placed
// and those of the group alike.  kEndGroupFirst when the target is that
// of a copy of the group, or its folder would make the group span more
// folders than the DOS layer holds.  A `checked` copy never uses the
// host's copy in the file system, and never erases an earlier file for
// room either.  A source written while it is copied fails the copy.
CopyStart StartGroupCopy(ShortString source, ShortString destination, CopyRules rules = {});
// What the last StartGroupCopy that started read: the source's length,
// and for a checked copy the CRC-32 of its bytes (0 otherwise).
struct CopiedBytes {
  int64_t length = 0;
  uint32_t crc = 0;
};
// Cannot fail.
CopiedBytes LastCopiedBytes();
// Gives up the copy that the last StartGroupCopy started, the group's
// last: its temporary file goes and nothing of it is placed.  Call before
// any other copy starts.  Cannot fail.
void WithdrawLastGroupCopy();

// A job that rides on a copy of the group: the file that was copied, as
// the copy's open found it before reading, the TIC that announced it, and
// the listing its entry went into.  The job erases the file and the TIC
// once its copy stands, `placed`, which the group's end sets.
struct GroupJob {
  // Kept as long as the names are: a group holds 64 jobs, twice over at
  // its end.
  std::string file;
  std::string tic;
  std::string listing;
  dos::FileStamp copied;  // zero when the host gave nothing
  bool placed = false;
  bool withheld = false;  // WithholdGroupCopy kept it from its place
};
// Gives the copy that the last StartGroupCopy started, the group's last,
// its job: the file is the copy's source, as it was given, `tic` and
// `listing` the job's.  Call once the job's entry is written, before any
// other copy starts.  Cannot fail.
void JoinJobToLastCopy(const ShortString& tic, const ShortString& listing);
// Gives up the group's last copy when no job has joined it: the run ended
// while its job's entry was being written, and a copy is placed only with
// its entry.  Cannot fail.
void WithdrawCopyWithoutJob();
// Keeps the copy of the group's job of the TIC `tic` from being placed at
// the group's end: it is given up there, and its job comes back neither
// placed nor failed but `withheld`.  For a job whose entry could not be
// made ready for it.  Cannot fail.
void WithholdGroupCopy(const ShortString& tic);
// True when the group in hand holds a copy that a job rides on.  Cannot
// fail.
bool CopyGroupHasJobs();
// True when `name` is, by DOS's rules, the file or the TIC of a job of the
// group, which the job is still to erase.  Names are told apart without
// letter case, so that a name that may resolve to one of them counts too.
// Cannot fail.
bool CopyGroupWillErase(const ShortString& name);

// True when the group in hand must end before another copy: it holds its
// bound of copies or bytes, it leaves fewer handles free than the next job
// may need (under a low limit on open files), or its last copy replaced
// what stood under its name.  False for an empty group.  Cannot fail.
bool CopyGroupFull();
// The copies started in the group in hand.  Cannot fail.
size_t CopyGroupSize();
// Ends the group in hand: commits each copy, renames each into place and
// commits each folder they went into once.  `*jobs` gets, in the order
// the copies started, the job of each copy (an empty one for a copy that
// no job joined), `placed` true for each copy that now stands whole on
// stable storage under its target name, false for one that failed, which
// leaves no temporary file (CopyErrorText tells the last failure).  Where
// the handles left are few, the DOS layer lets go of the folders it holds
// for copies to come.  Cannot fail otherwise; an empty group does nothing.
void FinishCopyGroup(std::vector<GroupJob>* jobs);

#endif  // VEKTIC_FILEOPS_COPIER_H_
