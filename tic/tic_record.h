// The TIC job record and the TIC reader.
//
// TicRecord and TicFileName are single global records that every TIC job
// overwrites; nothing of one job is carried into the next.
#ifndef VEKTIC_TIC_TIC_RECORD_H_
#define VEKTIC_TIC_TIC_RECORD_H_

#include "platform/base/short_string.h"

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

// The fields of the TIC job in hand.
extern TicRecordFields TicRecord;
// The bare name of the TIC in hand, as the directory search stored it.
extern ShortString TicFileName;

// Resets every field of TicRecord to its default and fills the fields from
// the lines of the TIC named by TicFileName.  Values are kept byte for
// byte, but for the blanks and tabs at the end of the File value, which are
// no part of the name.  Content is never an error; a
// TIC that cannot be opened, read or closed ends the run (runtime abort).
void ReadTicFile();

#endif  // VEKTIC_TIC_TIC_RECORD_H_
