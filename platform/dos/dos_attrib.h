// The DOS attribute word as the extended attribute user.DOSATTRIB holds it.
//
// Two forms are in use, and both are read:
// - The text form: "0x" and the attribute word in hex, as dosemu2, DOSBox,
//   older Samba and this layer write it.  Older Samba follows the text with
//   a NUL and a binary record; the text then counts and the rest is
//   ignored, since both carry the same word.
// - The record form of current Samba: an empty text (the value's first
//   byte is NUL), then a binary record in little-endian order, each field
//   aligned to its size from the start of the value:
//     offset 0   NUL, the empty text, and one byte of padding
//     offset 2   16-bit version, 1 to 5
//     offset 4   16-bit level, the version again
//     offset 8   version 1: the 32-bit attribute word
//                versions 2 to 5: a 32-bit word of their own, then at
//                offset 12 the 32-bit attribute word
//     offset 16  version 5: the 8-byte creation time
//   A file marked hidden, system and archive by Samba 4.17 holds
//   00 00 05 00 05 00 00 00 11 00 00 00 26 00 00 00 and the time.
// The Windows attribute word is 32 bits wide; DOS sees its low byte.
#ifndef VEKTIC_PLATFORM_DOS_DOS_ATTRIB_H_
#define VEKTIC_PLATFORM_DOS_DOS_ATTRIB_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// The name of the extended attribute.
inline constexpr const char kDosAttribName[] = "user.DOSATTRIB";

// What a user.DOSATTRIB value says.
struct DosAttrib {
  uint32_t word = 0;  // the Windows attribute word
  // Set for a value in exactly the form Samba writes today: the empty text
  // and a version 5 record of 24 bytes.  The record's other two fields are
  // kept so that the value can be written again in its own form.
  bool samba_record = false;
  uint32_t valid_fields = 0;   // the record's word at offset 8
  uint64_t creation_time = 0;  // Windows time: 100 ns units since 1601
};

// Reads a user.DOSATTRIB value.  Returns false and sets `*attrib` to
// DosAttrib{} for a value that is neither "0x" (or "0X") and one to eight
// hex digits up to the value's end or its first NUL, nor an empty text
// followed by a record of version 1 to 5 (level equal to the version) long
// enough to hold its attribute word.
bool ParseDosAttrib(std::string_view value, DosAttrib* attrib);

// The text form for `word`: "0x" and lower-case hex, ended by one NUL.
std::string FormatDosAttrib(uint32_t word);

// The value that stores `word` in the form of `old`: Samba's current record
// with its valid-fields word and creation time kept when `old` is one, the
// text form otherwise (records of older versions are not written).
std::string RewriteDosAttrib(const DosAttrib& old, uint32_t word);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_ATTRIB_H_
