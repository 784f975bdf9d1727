#include "platform/dos/dos_attrib.h"

#include "platform/base/digits.h"

namespace dos {

namespace {

// Offsets of the record form; dos_attrib.h draws the layout.
constexpr size_t kVersionAt = 2;
constexpr size_t kLevelAt = 4;
constexpr size_t kBodyAt = 8;
constexpr size_t kVersion1WordAt = kBodyAt;
constexpr size_t kWordAt = kBodyAt + 4;
constexpr size_t kCreationTimeAt = kWordAt + 4;
constexpr size_t kSambaRecordSize = kCreationTimeAt + 8;
constexpr uint16_t kSambaVersion = 5;

// The little-endian number of `size` bytes at `at`; the caller has checked
// that they are inside `value`.
uint64_t LittleEndian(std::string_view value, size_t at, size_t size) {
  uint64_t number = 0;
  for (size_t i = size; i-- > 0;)
    number = (number << 8) | static_cast<unsigned char>(value[at + i]);
  return number;
}

void PutLittleEndian(std::string* value, size_t at, uint64_t number, size_t size) {
  for (size_t i = 0; i < size; ++i)
    (*value)[at + i] = static_cast<char>((number >> (8 * i)) & 0xFFu);
}

bool ParseText(std::string_view text, DosAttrib* attrib) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  std::string_view digits = text.substr(2);
  // Windows attribute words are 32 bits wide; more digits are not a value
  // any known writer produces.
  if (digits.size() > 8) return false;
  uint32_t word = 0;
  for (char c : digits) {
    int digit = DigitValue(c, 16);
    if (digit < 0) return false;
    word = (word << 4) | static_cast<uint32_t>(digit);
  }
  attrib->word = word;
  return true;
}

// `value` starts with the NUL of an empty text.
bool ParseRecord(std::string_view value, DosAttrib* attrib) {
  if (value.size() < kBodyAt) return false;
  uint64_t version = LittleEndian(value, kVersionAt, 2);
  // The level says which layout follows; one that disagrees with the
  // version leaves the layout unknown.
  if (LittleEndian(value, kLevelAt, 2) != version) return false;
  if (version < 1 || version > kSambaVersion) return false;
  size_t word_at = version == 1 ? kVersion1WordAt : kWordAt;
  if (value.size() < word_at + 4) return false;
  attrib->word = static_cast<uint32_t>(LittleEndian(value, word_at, 4));
  if (version == kSambaVersion && value.size() == kSambaRecordSize) {
    attrib->samba_record = true;
    attrib->valid_fields = static_cast<uint32_t>(LittleEndian(value, kBodyAt, 4));
    attrib->creation_time = LittleEndian(value, kCreationTimeAt, 8);
  }
  return true;
}

}  // namespace

bool ParseDosAttrib(std::string_view value, DosAttrib* attrib) {
  *attrib = DosAttrib();
  std::string_view text = value.substr(0, value.find('\0'));
  bool ok = text.empty() && !value.empty() ? ParseRecord(value, attrib) : ParseText(text, attrib);
  return ok;
}

std::string FormatDosAttrib(uint32_t word) {
  static const char kHex[] = "0123456789abcdef";
  std::string value = "0x";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    unsigned digit = (word >> shift) & 0xFu;
    if (digit != 0 || started || shift == 0) {
      value += kHex[digit];
      started = true;
    }
  }
  value += '\0';
  return value;
}

std::string RewriteDosAttrib(const DosAttrib& old, uint32_t word) {
  if (!old.samba_record) return FormatDosAttrib(word);
  std::string value(kSambaRecordSize, '\0');
  PutLittleEndian(&value, kVersionAt, kSambaVersion, 2);
  PutLittleEndian(&value, kLevelAt, kSambaVersion, 2);
  PutLittleEndian(&value, kBodyAt, old.valid_fields, 4);
  PutLittleEndian(&value, kWordAt, word, 4);
  PutLittleEndian(&value, kCreationTimeAt, old.creation_time, 8);
  return value;
}

}  // namespace dos
