// The size and receipt-date fields of a present announced file.
#include "tic/size_date.h"

#include <string>

#include "platform/dos/dos_files.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/text_file.h"
#include "tic/tic_record.h"

namespace {

constexpr uint8_t kReadWriteCompat = uint8_t{dos::kReadWrite} | uint8_t{dos::kShareCompat};

// `value` as decimal text of at least two digits.
std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 1, '0');
  return text;
}

}  // namespace

void MakeSizeText() {
  ByteFile file;
  // Read and write access: DOS refuses it for a read-only file (5) and for
  // a folder, and that refusal ends the run before the file is listed.
  ByteReset(&file, TicRecord.FileName, kReadWriteCompat);
  int64_t size = ByteFileSize(&file);
  ByteClose(&file);
  // A seek on an open file does not fail in practice; should it, the field
  // says 0 rather than a negative number.
  SetSizeText(size < 0 ? 0 : size);
}

// The size is kept in 64 bits, so files of 2 GiB and more show their true
// size.
void SetSizeText(int64_t size) { TicRecord.SizeText = std::to_string(size).c_str(); }

void MakeDateText() {
  DosDate today = GetDate();
  std::string text = TwoDigits(today.month);
  // Appended piece by piece: "-" + a string trips a false -Wrestrict
  // warning of GCC 12 in optimised builds.
  text += '-';
  text += TwoDigits(today.day);
  text += '-';
  text += TwoDigits(today.year % 100);
  TicRecord.DateText = text.c_str();
}
