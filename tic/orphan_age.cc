// The age of a TIC whose file has not come.
//
// A mailer sends the files of a session in the order its flow file lists
// them and may run several sessions at once, so a TIC can arrive before its
// file.  The TIC's status-change time tells how long it has waited in the
// inbound: the host sets it when the mailer makes the TIC or renames it
// into place.  Its modification time will not do: a mailer gives a file
// the time the sender gave it, so a TIC that waited a day at the uplink
// would look a day old on arrival.  Only a TIC that has waited longer than
// the sysop allows is taken for orphaned.
#include "tic/orphan_age.h"

#include "fileops/file_move.h"
#include "platform/runtime/clock.h"
#include "platform/screen/console.h"
#include "tic/tic_record.h"

bool TicOlderThan(double hours) {
  dos::FileStamp stamp;
  if (!PlainFileStamp(TicFileName, &stamp)) return false;
  const dos::FileTime& changed = stamp.changed;
  dos::FileTime now = GetClockTime();
  double age = static_cast<double>(now.seconds - changed.seconds) +
               static_cast<double>(now.nanoseconds - changed.nanoseconds) / 1e9;
  return age > hours * 3600;
}

void ReportFileNotHereYet() {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite(TicFileName.view());
  ConsoleWrite(": File ");
  ConsoleWrite(TicRecord.FileName.view());
  ConsoleWrite(" not here yet: TIC kept");
  ConsoleWriteLine();
}
