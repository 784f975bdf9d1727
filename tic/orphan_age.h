// The age of a TIC whose file has not come: a TIC that a mailer received
// before its file waits for it a while before it counts as orphaned.
#ifndef VEKTIC_TIC_ORPHAN_AGE_H_
#define VEKTIC_TIC_ORPHAN_AGE_H_

// True when the TIC in hand (TicFileName) came into the inbound more than
// `hours` ago by the clock: its status-change time, not its modification
// time, which a mailer sets to the sender's.  A TIC whose time cannot be
// read, or whose time lies ahead of the clock, is not older.  Cannot fail.
bool TicOlderThan(double hours);
// Shows the line of a TIC kept to wait for its file, in yellow:
// "NODE0001.TIC: File NODEDIFF.A21 not here yet: TIC kept", with the TIC's
// name (TicFileName) and the file's name from the TIC.  Cannot fail.
void ReportFileNotHereYet();

#endif  // VEKTIC_TIC_ORPHAN_AGE_H_
