#include "platform/base/short_string.h"

#include <algorithm>
#include <cstring>

void ShortString::Assign(std::string_view text) {
  length_ = 0;
  Append(text);
}

void ShortString::Append(std::string_view text) {
  size_t room = kMaxLength - length_;
  size_t n = std::min(room, text.size());
  if (n == 0) return;  // an empty view may have no address at all
  // memmove: the text may be a view of this very string.
  std::memmove(chars_ + length_, text.data(), n);
  length_ = static_cast<uint8_t>(length_ + n);
  chars_[length_] = '\0';
}

void ShortString::Truncate(size_t length) {
  if (length < length_) {
    length_ = static_cast<uint8_t>(length);
    chars_[length_] = '\0';
  }
}

ShortString operator+(const ShortString& a, std::string_view b) {
  ShortString joined = a;
  joined.Append(b);
  return joined;
}
