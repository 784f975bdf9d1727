// The check of an announced file against the Size and Crc lines of its TIC.
#ifndef VEKTIC_TIC_FILE_CHECK_H_
#define VEKTIC_TIC_FILE_CHECK_H_

#include <cstdint>
#include <string>

// True when the Size and Crc lines that the reader kept in TicChecks, where
// the TIC gives them, are numbers: decimal for Size, hexadecimal for Crc.
// Otherwise one light red line on the console names the TIC
// (TicFileName), the file and the value.  Cannot fail.
bool TicCheckLinesAreNumbers();
// True when a file of `length` bytes with the CRC-32 (zip's) `crc`
// matches the Size and Crc lines of its TIC; a line the TIC does not give
// passes its half.  On a mismatch one light red line on the console names
// the TIC, the file and what differs.  Cannot fail.
bool CopiedBytesMatchTic(int64_t length, uint32_t crc);
// The check of CopiedBytesMatchTic made on the announced file,
// TicRecord.FileName, read by name: its length, and its CRC-32 only for a
// Crc line and a length that passed.  A file that cannot be read fails,
// with its own line.  Cannot end the run.
bool AnnouncedFileMatchesTic();

// What the last of these checks found where it failed, for the bad
// folder's log: the TIC's value first, then the file's ("CRC 8F728C1B, the
// file's CRC 1C291CA3", "Size 1500, the file's size 1200", "Size \"15OO\" is
// no number"); "" after a check that passed or a file that could not be
// read, which no later run need keep from the inbound.  Cannot fail.
const std::string& CheckFailureReason();

#endif  // VEKTIC_TIC_FILE_CHECK_H_
