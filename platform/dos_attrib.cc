/*
 * Converts between a DOS attribute word and its stored hex text; the parser cuts a value at its
 * first NUL, so it reads back what the formatter ends with one.
 */
#include "platform/dos_attrib.h"

namespace dos {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseDosAttrib(std::string_view value, uint16_t* bits) {
  *bits = 0;
  size_t nul = value.find('\0');
  // Without a NUL, find gives npos and the whole value is kept.
  std::string_view text = value.substr(0, nul);
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return false;
  std::string_view digits = text.substr(2);
  // Windows attribute words are 32 bits wide; more digits are not a value
  // any known writer produces.
  if (digits.size() > 8) return false;
  uint32_t word = 0;
  for (char c : digits) {
    int digit = HexDigitValue(c);
    if (digit < 0) return false;
    // Eight digits of four bits just fill the word, so none is shifted out: "0x00010022" gives
    // 0x10022, stored as 0x22.
    word = (word << 4) | static_cast<uint32_t>(digit);
  }
  *bits = static_cast<uint16_t>(word & 0xFFFFu);
  return true;
}

std::string FormatDosAttrib(uint16_t bits) {
  static const char kHex[] = "0123456789abcdef";
  std::string value = "0x";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    unsigned digit = (bits >> shift) & 0xFu;
    // Leading zeros are skipped, inner ones kept: 0x0102 gives "0x102", and 0 still gives "0x0".
    if (digit != 0 || started || shift == 0) {
      value += kHex[digit];
      started = true;
    }
  }
  value += '\0';
  return value;
}

}  // namespace dos
