// The TIC job record and the TIC reader.
//
// TicRecord and TicFileName are single global records that every TIC job
// overwrites; nothing of one job is carried into the next.
#ifndef VEKTIC_TIC_TIC_RECORD_H_
#define VEKTIC_TIC_TIC_RECORD_H_

#include <cstdint>

#include "platform/base/short_string.h"
#include "platform/dos/dos_attributes.h"

// The attributes that the search for TICs asks for: read-only, system and
// archive, so that hidden files and folders are passed over.  Every look
// at the inbound's files, the run's and the report's, passes them over.
inline constexpr uint16_t kTicSearchAttributes = dos::kReadOnly | dos::kSystem | dos::kArchive;

struct TicRecordFields {
  ShortString Area;
  ShortString Origin;
  ShortString From;
  ShortString FileName;
  ShortString Description;
  ShortString Crc;
  ShortString SizeText;
  ShortString DateText;
};

// The two lines of a TIC that a check of the announced file compares with
// the file, kept beside the record: the last `Size` and the last `Crc`
// line, whose keys are found in any letter case and end at a blank, a tab
// or the line's end.  A value is kept without the blanks and tabs around
// it; it may be empty, or no number at all.
struct TicCheckLines {
  bool has_size = false;
  ShortString size;
  bool has_crc = false;
  ShortString crc;
};

// The fields of the TIC job in hand.
extern TicRecordFields TicRecord;
// The Size and Crc lines of the TIC job in hand.
extern TicCheckLines TicChecks;
// The bare name of the TIC in hand, as the directory search stored it.
extern ShortString TicFileName;

// Resets every field of TicRecord to its default and fills the fields from
// the lines of the TIC named by TicFileName; resets and fills TicChecks
// from the same lines.  Values are kept byte for
// byte, but for the blanks and tabs at the end of the File value, which are
// no part of the name.  Content is never an error; a
// TIC that cannot be opened, read or closed ends the run (runtime abort).
void ReadTicFile();

// The announced name of the TIC `tic` (any DOS name, not only one of the
// inbound): the value of its last File line, as ReadTicFile reads it,
// "UNKNOWN" when it has none.  Leaves TicRecord alone.  False when the
// TIC cannot be opened or read; never ends the run.
bool ReadAnnouncedName(const ShortString& tic, ShortString* name);

// True when an announced name is a bare name in the current folder: not
// empty, not "." or "..", and without '/', '\' or ':'.
bool IsBareFileName(const ShortString& name);

#endif  // VEKTIC_TIC_TIC_RECORD_H_
