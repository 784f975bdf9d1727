// The age of a TIC whose file has not come: a TIC that a mailer received
// before its file waits for it a while before it counts as orphaned.
#ifndef VEKTIC_TIC_ORPHAN_AGE_H_
#define VEKTIC_TIC_ORPHAN_AGE_H_

#include "platform/base/short_string.h"

// The age of the plain file `name` as the report shows it: the seconds
// from its last modification to the clock's present, negative for a time
// that lies ahead of the clock.  The report measures every file of the
// inbound by this one clock.  False, `*seconds` untouched, when the
// file's time cannot be read.  Cannot fail otherwise.
bool FileAgeSeconds(const ShortString& name, double* seconds);
// The seconds since the plain file `name` came into the inbound: from its
// status-change time, which the host sets when the mailer makes or
// renames it, to the clock's present; negative for a time ahead of the
// clock.  The orphan age goes by it, not by the modification time, which
// a mailer sets to the sender's.  False, `*seconds` untouched, when the
// time cannot be read.  Cannot fail otherwise.
bool ArrivalAgeSeconds(const ShortString& name, double* seconds);
// True when the TIC in hand (TicFileName) came into the inbound more than
// `hours` ago by the clock (ArrivalAgeSeconds).  A TIC whose time cannot be
bool TicOlderThan(double hours);
// Shows the line of a TIC kept to wait for its file, in yellow:
// "NODE0001.TIC: File NODEDIFF.A21 not here yet: TIC kept", with the TIC's
// name (TicFileName) and the file's name from the TIC.  Cannot fail.
void ReportFileNotHereYet();

#endif  // VEKTIC_TIC_ORPHAN_AGE_H_
