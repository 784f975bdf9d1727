// The check of an announced file against its TIC's Size and Crc lines.
//
// A file that a mailer is still writing under its final name, or one
// damaged on the way, differs from what its TIC announces; the check keeps
// such a file and its TIC in the inbound for a later run.  Its console
// lines, each in light red, starting with the TIC's name and ending in the
// file's:
//
//   NODE0001.TIC: Size 1200 of 1500 bytes, kept: NODEDIFF.A21
//   NODE0001.TIC: Size "15OO" is no number, kept: NODEDIFF.A21
//   NODE0001.TIC: CRC 1C291CA3, TIC says 8F728C1B, kept: NODEDIFF.A21
//   NODE0001.TIC: CRC "8F72-8C1B" is no number, kept: NODEDIFF.A21
//   NODE0001.TIC: File cannot be read, kept: NODEDIFF.A21
//
// The first number is the file's, the second the TIC's value as it stands
// there.  The file's length and CRC are those of the bytes its copy read,
// so that the bytes checked are the bytes the copy places, whatever is
// written to the file meanwhile.  Only a file whose copy could not be made
// is read by name for the check.
#include "tic/file_check.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fileops/crc32.h"
#include "fileops/fileops.h"
#include "platform/base/digits.h"
#include "platform/screen/console.h"
#include "tic/tic_record.h"

namespace {

// What the last failed check found, for CheckFailureReason.
std::string g_failure_reason;

// A value of a Size or a Crc line, read as a number.
struct CheckValue {
  bool number = false;     // the value is a number at all
  bool too_large = false;  // but one that no file's length or CRC can be
  uint64_t value = 0;
};

// `text` as a number of `base`: one digit or more and nothing else.
CheckValue ParseCheckValue(std::string_view text, int base) {
  CheckValue parsed;
  for (char c : text) {
    int digit = DigitValue(c, base);
    if (digit < 0) return CheckValue();
    // Beyond 2^60 no file length nor any CRC-32 lies, and nothing wraps.
    if (parsed.value >= (uint64_t{1} << 60) / 16) parsed.too_large = true;
    if (!parsed.too_large) parsed.value = parsed.value * static_cast<uint64_t>(base) + digit;
  }
  parsed.number = !text.empty();
  return parsed;
}

void ReportMismatch(const std::string& what) {
  ConsoleSelectForeground(kLightRed);
  ConsoleWrite(TicFileName.view());
  ConsoleWrite(": ");
  ConsoleWrite(what);
  ConsoleWrite(", kept: ");
  ConsoleWrite(TicRecord.FileName.view());
  ConsoleWriteLine();
}

void ReportNoNumber(std::string_view key, const ShortString& value) {
  std::string what(key);
  what += " \"";
  what += value.view();
  what += "\" is no number";
  ReportMismatch(what);
  g_failure_reason = what;
}

// The file's length by its handle, without reading it; -1 when it cannot
// be had.
int64_t AnnouncedFileLength() {
  DosHandle handle = DosOpenPlainFile(TicRecord.FileName, dos::OpenMode(dos::kRead));
  if (handle == dos::kNoHandle) return -1;
  int64_t length = DosFileSize(handle);
  DosClose(handle);
  return length;
}

// True when the TIC gives no Size line or `length` is its value.
bool SizeMatches(int64_t length) {
  if (!TicChecks.has_size) return true;
  CheckValue size = ParseCheckValue(TicChecks.size.view(), 10);
  return !size.too_large && size.value == static_cast<uint64_t>(length);
}

std::string HexText(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

bool TicCheckLinesAreNumbers() {
  g_failure_reason.clear();
  if (TicChecks.has_size && !ParseCheckValue(TicChecks.size.view(), 10).number) {
    ReportNoNumber("Size", TicChecks.size);
    return false;
  }
  if (TicChecks.has_crc && !ParseCheckValue(TicChecks.crc.view(), 16).number) {
    ReportNoNumber("CRC", TicChecks.crc);
    return false;
  }
  return true;
}

bool CopiedBytesMatchTic(int64_t length, uint32_t crc) {
  g_failure_reason.clear();
  if (!SizeMatches(length)) {
    ReportMismatch("Size " + std::to_string(length) + " of " + TicChecks.size.str() + " bytes");
    g_failure_reason =
        "Size " + TicChecks.size.str() + ", the file's size " + std::to_string(length);
    return false;
  }
  if (TicChecks.has_crc) {
    CheckValue expected = ParseCheckValue(TicChecks.crc.view(), 16);
    if (expected.too_large || expected.value != crc) {
      ReportMismatch("CRC " + HexText(crc) + ", TIC says " + TicChecks.crc.str());
      g_failure_reason = "CRC " + TicChecks.crc.str() + ", the file's CRC " + HexText(crc);
      return false;
    }
  }
  return true;
}

bool AnnouncedFileMatchesTic() {
  if (!TicCheckLinesAreNumbers()) return false;
  if (!TicChecks.has_size && !TicChecks.has_crc) return true;
  int64_t length = AnnouncedFileLength();
  uint32_t crc = 0;
  // A file whose length already differs is not read for its CRC.
  bool read = length >= 0 && (!TicChecks.has_crc || !SizeMatches(length) ||
                              FileCrc32(TicRecord.FileName, &crc, &length));
  if (!read) {
    ReportMismatch("File cannot be read");
    g_failure_reason.clear();
    return false;
  }
  return CopiedBytesMatchTic(length, crc);
}

const std::string& CheckFailureReason() { return g_failure_reason; }
