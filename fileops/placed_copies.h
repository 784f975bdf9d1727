// The files this run's copies became, by identity: the copier asks it
// before a copy replaces what stands under its target name, since a file
// that a copy of the run put there has had its only other copy erased, or
// will at the group's end.
#ifndef VEKTIC_FILEOPS_PLACED_COPIES_H_
#define VEKTIC_FILEOPS_PLACED_COPIES_H_

#include "platform/dos/dos_types.h"

// True when `identity` is that of a file this run's copies became; false
// for FileIdentity(), no file.  Cannot fail.
bool IsPlacedCopy(const dos::FileIdentity& identity);
// Notes `identity`, a copy's file whole under its temporary name, once;
// FileIdentity() is not noted.  Cannot fail.
void NotePlacedCopy(const dos::FileIdentity& identity);
// Forgets a copy of the group that failed: its file is gone.  Cannot fail.
void ForgetPlacedCopy(const dos::FileIdentity& identity);
// Forgets the copies placed so far, as if a new run began; for tests,
// where one process makes many runs' copies.  Cannot fail.
void ForgetPlacedCopiesForTesting();

#endif  // VEKTIC_FILEOPS_PLACED_COPIES_H_
