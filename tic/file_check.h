// The check of an announced file against the Size and Crc lines of its TIC.
#ifndef VEKTIC_TIC_FILE_CHECK_H_
#define VEKTIC_TIC_FILE_CHECK_H_

// True when the announced file, TicRecord.FileName, matches the Size and
// Crc lines that the reader kept in TicChecks: its length that decimal
// number, its CRC-32 (zip's) that hexadecimal one.  A line the TIC does not
// give passes its half; a value that is no number fails.  The file is read
// only for a Crc line, and then once.  On a failure, which also covers a
// file that cannot be read, one light red line on the console names the
// file and what differs.  Cannot end the run.
bool AnnouncedFileMatchesTic();

#endif  // VEKTIC_TIC_FILE_CHECK_H_
