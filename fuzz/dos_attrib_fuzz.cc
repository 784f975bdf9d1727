// Any bytes as a user.DOSATTRIB value: the reader never crashes, and what it
// accepts is a 16-bit word that the writer's form gives back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/dos_attrib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  uint16_t bits = 0xFFFF;
  bool accepted = dos::ParseDosAttrib(value, &bits);
  if (!accepted) {
    FUZZ_REQUIRE(bits == 0);
    return 0;
  }
  // A value is accepted only with the "0x" text in front.
  FUZZ_REQUIRE(value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'));
  std::string written = dos::FormatDosAttrib(bits);
  FUZZ_REQUIRE(written.size() >= 4 && written.size() <= 7 && written.back() == '\0');
  uint16_t again = 0xFFFF;
  FUZZ_REQUIRE(dos::ParseDosAttrib(written, &again));
  FUZZ_REQUIRE(again == bits);
  // The text part alone, without the NUL, reads the same.
  FUZZ_REQUIRE(dos::ParseDosAttrib(std::string_view(written).substr(0, written.size() - 1), &again));
  FUZZ_REQUIRE(again == bits);
  return 0;
}
