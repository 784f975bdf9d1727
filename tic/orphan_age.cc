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

namespace {

// The seconds from `time` to the clock's present.
double SecondsSince(const dos::FileTime& time) {
  dos::FileTime now = GetClockTime();
  return static_cast<double>(now.seconds - time.seconds) +
         static_cast<double>(now.nanoseconds - time.nanoseconds) / 1e9;
}

}  // namespace

bool FileAgeSeconds(const ShortString& name, double* seconds) {
  dos::FileStamp stamp;
  if (!PlainFileStamp(name, &stamp)) return false;
  *seconds = SecondsSince(stamp.modified);
  return true;
}

bool ArrivalAgeSeconds(const ShortString& name, double* seconds) {
  dos::FileStamp stamp;
  if (!PlainFileStamp(name, &stamp)) return false;
  *seconds = SecondsSince(stamp.changed);
  return true;
}

bool TicOlderThan(double hours) {
  double age = 0;
  return ArrivalAgeSeconds(TicFileName, &age) && age > hours * 3600;
}

void ReportFileNotHereYet() {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite(TicFileName.view());
  ConsoleWrite(": File ");
  ConsoleWrite(TicRecord.FileName.view());
  ConsoleWrite(" not here yet: TIC kept");
  ConsoleWriteLine();
}
