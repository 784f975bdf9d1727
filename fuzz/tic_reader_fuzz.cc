// Any bytes as a TIC: the reader never fails on content, never hangs, and
// every field keeps the length that one text line of the TIC allows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tic/tic_record.h"

namespace {

// A text line holds at most 255 characters, of which 5 are the key.
constexpr size_t kValueLength = 250;

std::string tic_path;

bool IsDefaultOrFromLine(const ShortString& field, std::string_view default_text, size_t limit) {
  return field == default_text || field.size() <= limit;
}

// The record that the TIC's bytes must give, worked out on its own: the
// text ends at the first Ctrl-Z, lines end at CR LF, CR or LF, a line
// keeps its first 255 characters, the last line of a key wins, and the File
// value loses its trailing blanks and tabs.
TicRecordFields ExpectedRecord(std::string_view bytes) {
  TicRecordFields r;
  r.Area = "UNKNOWN";
  r.Origin = "UNKNOWN";
  r.From = "UNKNOWN";
  r.FileName = "UNKNOWN";
  r.Description = "<Description Unavailable>";
  r.Crc = "00000000";
  r.SizeText = "0";
  r.DateText = "01-01-94";
  bytes = bytes.substr(0, bytes.find('\x1a'));
  while (!bytes.empty()) {
    size_t end = bytes.find_first_of("\r\n");
    std::string_view line = bytes.substr(0, end).substr(0, ShortString::kMaxLength);
    if (end == std::string_view::npos) {
      bytes = std::string_view();
    } else {
      bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
      bytes.remove_prefix(end + (crlf ? 2 : 1));
    }
    std::string_view key = line.substr(0, 5);
    std::string_view value = line.substr(key.size());
    if (key == "Area ") r.Area = value;
    if (key == "Origi") r.Origin = value.substr(value.empty() ? 0 : 1);
    if (key == "From ") r.From = value;
    // No name ends in a blank or a tab: those at the end of the File value
    // are dropped, and every other value is kept whole.
    if (key == "File ") r.FileName = value.substr(0, value.find_last_not_of(" \t") + 1);
    if (key == "Desc ") r.Description = ShortString("." + std::string(value));
    if (key == "CRC  ") r.Crc = value;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tic_path = FuzzTempFolder() + "/FUZZ.TIC";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWriteFile(tic_path, std::string_view(reinterpret_cast<const char*>(data), size));
  TicFileName = ShortString(tic_path);
  ReadTicFile();

  const TicRecordFields& r = TicRecord;
  FUZZ_REQUIRE(IsDefaultOrFromLine(r.Area, "UNKNOWN", kValueLength));
  FUZZ_REQUIRE(IsDefaultOrFromLine(r.From, "UNKNOWN", kValueLength));
  FUZZ_REQUIRE(IsDefaultOrFromLine(r.FileName, "UNKNOWN", kValueLength));
  FUZZ_REQUIRE(IsDefaultOrFromLine(r.Crc, "00000000", kValueLength));
  // "Origin" is a six-letter key of which five are the key proper.
  FUZZ_REQUIRE(IsDefaultOrFromLine(r.Origin, "UNKNOWN", kValueLength - 1));
  FUZZ_REQUIRE(r.Description == "<Description Unavailable>" ||
               (r.Description.size() <= kValueLength + 1 && !r.Description.empty() &&
                r.Description[0] == '.'));
  // The reader does not touch what the size probe fills in later.
  FUZZ_REQUIRE(r.SizeText == "0");
  FUZZ_REQUIRE(r.DateText == "01-01-94");
  // No field of a TIC line can hold a line end.
  for (const ShortString* f : {&r.Area, &r.Origin, &r.From, &r.FileName, &r.Description, &r.Crc}) {
    FUZZ_REQUIRE(f->size() <= ShortString::kMaxLength);
    FUZZ_REQUIRE(f->view().find_first_of("\r\n\x1a") == std::string_view::npos);
  }
  TicRecordFields expected =
      ExpectedRecord(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_REQUIRE(r.Area == expected.Area);
  FUZZ_REQUIRE(r.Origin == expected.Origin);
  FUZZ_REQUIRE(r.From == expected.From);
  FUZZ_REQUIRE(r.FileName == expected.FileName);
  FUZZ_REQUIRE(r.Description == expected.Description);
  FUZZ_REQUIRE(r.Crc == expected.Crc);
  return 0;
}
