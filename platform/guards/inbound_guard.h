// The guards of runs that share a folder or a listing.
//
// The inbound guard: one run at a time in an inbound folder.  Two runs in
// one inbound would both find the same TICs in their searches, and both
// could list a file before either copies it.  A run therefore holds the
// inbound for its whole length, as the busy flags of mailers do.  The hold
// is a lock on the folder itself, not a flag file: a run that is killed
// leaves nothing behind, as the system drops the lock with the process.
//
// The listing guard: one entry at a time in a listing.  Runs in two inbounds
// (a secure and an insecure one, each run by its own cron job) may write
// one listing; appended by two at once, entries would be lost or spliced.
// A run holds the whole listing, as a DOS region lock (int 21h 5Ch) over
// bytes 0 to FFFFFFFEh, from the open of the listing to its close.
#ifndef VEKTIC_PLATFORM_GUARDS_INBOUND_GUARD_H_
#define VEKTIC_PLATFORM_GUARDS_INBOUND_GUARD_H_

#include <cstdint>

#include "platform/dos/dos_files.h"

// Waits until no other run holds the inbound (the current folder), then
// holds it until the process ends.  While it waits it shows "Waiting for
// another run in this inbound..." once, and a break ends the run with 255
// as at any console output.  A folder that cannot be locked (a file system
// without locks) is not guarded, and the run goes on; never fails.
void GuardInbound();

// Lets go of the inbound before the process ends, for a run that has done
// with it and has only its output left to write (the report), so that
// another run need not wait for that output.  The next GuardInbound takes
// it anew.  Cannot fail.
void ReleaseInbound();

// The region of a listing that the listing guard locks: every byte that a
// DOS file offset of 32 bits reaches.
constexpr int64_t kListingLockOffset = 0;
constexpr int64_t kListingLockLength = 0xFFFFFFFF;

// Waits until no other run holds the listing open as `handle`, then holds
// it until the handle is closed.  While it waits it shows "Waiting for
// another run on this listing..." once; a break while it waits ends the run
// with 255 at once, even within a job, as nothing of the entry has been
// written yet; unless `break_ends_wait` is false, for a caller that must
// finish what it has begun (the entries of copies already placed): the
// break then waits for the caller.  A file system without locks leaves the
// listing unguarded; never fails.
void GuardListing(dos::Handle handle, bool break_ends_wait = true);

// The bad-folder guard: one move at a time into or out of a bad folder,
// which runs in several inbounds may share through one areas file.  A run
// holds the bad folder's log, as the listing guard holds a listing, for
// each move: its log line, and its note of the move in hand, are one
// run's at a time.

// Waits until no other run holds the bad folder's log open as `handle`,
// then holds it until the handle is closed.  While it waits it shows
// "Waiting for another run on the bad folder..." once; a break while it
// waits ends the run with 255 at once, nothing of the move being done
// yet.  A file system without locks leaves the log unguarded; never
// fails.
void GuardBadFolder(dos::Handle handle);

#endif  // VEKTIC_PLATFORM_GUARDS_INBOUND_GUARD_H_
