// The DOS attribute word as the extended attribute user.DOSATTRIB holds it.
//
// The value starts with the text "0x" and the attribute word in hex, the
// form that Samba, dosemu2 and DOSBox write.  Samba follows the text with a
// NUL and a binary part of its own; everything from the first NUL on is not
// part of the text and is ignored.
#ifndef VEKTIC_PLATFORM_DOS_ATTRIB_H_
#define VEKTIC_PLATFORM_DOS_ATTRIB_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// The name of the extended attribute.
inline constexpr const char kDosAttribName[] = "user.DOSATTRIB";

// Reads the attribute word from an extended attribute value.  Returns false
// and sets `*bits` to 0 for any value whose text is not "0x" (or "0X")
// followed by one to eight hex digits; bits above the low 16 are dropped.
bool ParseDosAttrib(std::string_view value, uint16_t* bits);

// The value to store for `bits`: "0x" and lower-case hex, ended by one NUL.
std::string FormatDosAttrib(uint16_t bits);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_ATTRIB_H_
