// The inbound guard: one run at a time in an inbound folder.
//
// Two runs in one inbound would both find the same TICs in their searches,
// and both could list a file before either copies it.  A run therefore
// holds the inbound for its whole length, as the busy flags of mailers do.
// The hold is a lock on the folder itself, not a flag file: a run that is
// killed leaves nothing behind, as the system drops the lock with the
// process.
#ifndef VEKTIC_PLATFORM_INBOUND_GUARD_H_
#define VEKTIC_PLATFORM_INBOUND_GUARD_H_

// Waits until no other run holds the inbound (the current folder), then
// holds it until the process ends.  While it waits it shows "Waiting for
// another run in this inbound..." once, and a break ends the run with 255
// as at any console output.  A folder that cannot be locked (a file system
// without locks) is not guarded, and the run goes on; never fails.
void GuardInbound();

// Drops the hold, for tests; the next GuardInbound takes it anew.
void ReleaseInboundForTesting();

#endif  // VEKTIC_PLATFORM_INBOUND_GUARD_H_
