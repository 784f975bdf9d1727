// The age of a TIC whose file has not come: a TIC that a mailer received
// before its file waits for it a while before it counts as orphaned.
#ifndef VEKTIC_TIC_ORPHAN_AGE_H_
#define VEKTIC_TIC_ORPHAN_AGE_H_

#include "platform/base/short_string.h"

// The age of the plain file `name` as the orphan age counts it: the
// seconds from its last modification to the clock's present, negative
// for a time that lies ahead of the clock.  The report measures every
// file of the inbound by this one clock.  False, `*seconds` untouched,
// when the file's time cannot be read.  Cannot fail otherwise.
bool FileAgeSeconds(const ShortString& name, double* seconds);
// True when the TIC in hand (TicFileName) was last modified more than
// `hours` ago by the clock (FileAgeSeconds).  A TIC whose time cannot be
// read, or whose time lies ahead of the clock, is not older.  Cannot fail.
bool TicOlderThan(double hours);
// Shows the line of a TIC kept to wait for its file, in yellow: "File
// NODEDIFF.A21 not here yet: TIC kept", with the name from the TIC.  Cannot
// fail.
void ReportFileNotHereYet();

#endif  // VEKTIC_TIC_ORPHAN_AGE_H_
