// The size and receipt-date fields of a present announced file.
#ifndef VEKTIC_TIC_SIZE_DATE_H_
#define VEKTIC_TIC_SIZE_DATE_H_

#include <cstdint>

// Puts the size in bytes of the file named by TicRecord.FileName into
// SizeText, as decimal digits.  The file is opened for reading and writing;
// a file that cannot be so opened, or closed, ends the run (runtime abort;
// a read-only file gives 5).
void MakeSizeText();
// Puts `size`, a length in bytes already known, into SizeText as decimal
// digits.  Cannot fail.
void SetSizeText(int64_t size);
// Puts today's local date into DateText as MM-DD-YY.  Cannot fail.
void MakeDateText();

#endif  // VEKTIC_TIC_SIZE_DATE_H_
