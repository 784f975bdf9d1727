// The age of a TIC whose file has not come.
//
// A mailer sends the files of a session in the order its flow file lists
// them and may run several sessions at once, so a TIC can arrive before its
// file.  The TIC's modification time tells how long it has waited; only a
// TIC that has waited longer than the sysop allows is taken for orphaned.
#include "tic/orphan_age.h"

#include "fileops/fileops.h"
#include "platform/runtime/clock.h"
#include "platform/screen/console.h"
#include "tic/tic_record.h"

bool FileAgeSeconds(const ShortString& name, double* seconds) {
  dos::FileTime modified;
  if (!PlainFileTime(name, &modified)) return false;
  dos::FileTime now = GetClockTime();
  *seconds = static_cast<double>(now.seconds - modified.seconds) +
             static_cast<double>(now.nanoseconds - modified.nanoseconds) / 1e9;
  return true;
}

bool TicOlderThan(double hours) {
  double age = 0;
  return FileAgeSeconds(TicFileName, &age) && age > hours * 3600;
}

void ReportFileNotHereYet() {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite("File ");
  ConsoleWrite(TicRecord.FileName.view());
  ConsoleWrite(" not here yet: TIC kept");
  ConsoleWriteLine();
}
