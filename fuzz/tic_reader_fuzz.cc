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

bool IsDefaultOrFromLine(const ShortString& field, std::string_view default_text,
                         size_t limit) {
  return field == default_text || field.size() <= limit;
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
  return 0;
}
