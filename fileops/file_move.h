// Moving a file into another folder under a name that is free there, as
// a sysop's `mv -n` would, but durable: the file stands whole under one
// of its names at every moment, and under both only where the folders lie
// on two file systems, for the moment between the copy's commit and the
// erase of the first name.
#ifndef VEKTIC_FILEOPS_FILE_MOVE_H_
#define VEKTIC_FILEOPS_FILE_MOVE_H_

#include "platform/base/short_string.h"
#include "platform/dos/dos_types.h"

// How a move ended.
enum class MoveOutcome {
  kMoved,    // the file stands under `to`, committed, and `from` is gone
  kTaken,    // `to` was taken (in any letter case): nothing moved
  kChanged,  // `from` is no longer the file of the stamp: nothing moved
  kFailed,   // the host refused a step: nothing moved
};

// True when an entry stands under `name` in any letter case, a symbolic
// link too, live or dangling: a name that a move may not take.  False
// also when the name's folder cannot be reached.
bool NameTaken(const ShortString& name);

// The stamp of the plain file `name` (a link is not followed), as an open
// of it finds it; false when it cannot be had.
bool PlainFileStamp(const ShortString& name, dos::FileStamp* stamp);

// Moves the plain file `from` to the name `to`, which must be free, while
// `from` is still the file of `stamp`.  On one file system a rename that
// replaces nothing, with both folders committed.  Across two, a copy
// under a hidden temporary name in the folder of `to` (swept by
// dos::SweepTemporaries when a kill leaves it), with the source's time and
// attributes, committed and renamed to `to` without replacing anything,
// that folder committed; then `from` is erased unless it changed, and its
// folder committed.  A copy that cannot be finished, or whose source
// changed or cannot be erased, is taken away again: only a kill between
// the commit of `to` and the erase of `from` leaves the file under both
// names.  Cannot end the run.
MoveOutcome MoveFileNoReplace(const ShortString& from, const ShortString& to,
                              const dos::FileStamp& stamp);

#endif  // VEKTIC_FILEOPS_FILE_MOVE_H_
