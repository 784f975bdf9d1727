// Placeholder until the reader lands.
#include "tic/tic_record.h"

TicRecordFields TicRecord;
ShortString TicFileName;

void ReadTicFile() {}
