// Any bytes as a user.DOSATTRIB value: the reader never crashes, it accepts
// only the text form and records of the known versions, and what it accepts
// the writer gives back unchanged, in the record's own form where that is
// Samba's current one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/dos/dos_attrib.h"

namespace {

bool SameAttrib(const dos::DosAttrib& a, const dos::DosAttrib& b) {
  return a.word == b.word && a.samba_record == b.samba_record && a.valid_fields == b.valid_fields &&
         a.creation_time == b.creation_time;
}

bool IsCleared(const dos::DosAttrib& attrib) { return SameAttrib(attrib, dos::DosAttrib()); }

// The written text form reads back as `word`, with and without its NUL.
void RequireTextRoundTrip(uint32_t word) {
  std::string written = dos::FormatDosAttrib(word);
  FUZZ_REQUIRE(written.size() >= 4 && written.size() <= 11 && written.back() == '\0');
  dos::DosAttrib again;
  FUZZ_REQUIRE(dos::ParseDosAttrib(written, &again));
  FUZZ_REQUIRE(again.word == word && !again.samba_record);
  FUZZ_REQUIRE(
      dos::ParseDosAttrib(std::string_view(written).substr(0, written.size() - 1), &again));
  FUZZ_REQUIRE(again.word == word && !again.samba_record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  dos::DosAttrib attrib;
  attrib.word = 0xFFFFFFFF;
  attrib.samba_record = true;
  bool accepted = dos::ParseDosAttrib(value, &attrib);
  if (!accepted) {
    FUZZ_REQUIRE(IsCleared(attrib));
    return 0;
  }
  bool text = value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  // A record: the empty text, a known version, room for the word.
  bool record = value.size() >= 12 && value[0] == '\0' && value[3] == '\0' && value[2] >= 1 &&
                value[2] <= 5 && value[4] == value[2] && value[5] == '\0';
  FUZZ_REQUIRE(text != record);
  FUZZ_REQUIRE(!attrib.samba_record || (record && value[2] == 5 && value.size() == 24));
  if (!attrib.samba_record) FUZZ_REQUIRE(attrib.valid_fields == 0 && attrib.creation_time == 0);

  RequireTextRoundTrip(attrib.word);
  // Written again in its own form, the value reads as it did, also with a
  // new word in it.
  for (uint32_t word : {attrib.word, attrib.word ^ 0x01u, ~attrib.word}) {
    std::string rewritten = dos::RewriteDosAttrib(attrib, word);
    dos::DosAttrib again;
    FUZZ_REQUIRE(dos::ParseDosAttrib(rewritten, &again));
    dos::DosAttrib wanted = attrib;
    wanted.word = word;
    FUZZ_REQUIRE(SameAttrib(again, wanted));
  }
  return 0;
}
