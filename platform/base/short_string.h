// ShortString: the bounded text value that every path, field, line and
// message of the tool is held in.
//
// Invariant: size() <= 255.  Storing or appending past that cuts the text at
// 255 characters; nothing ever fails.  The bytes are 8-bit text (code page
// 437) and may include NUL; comparison is byte for byte and case-sensitive.
#ifndef VEKTIC_PLATFORM_BASE_SHORT_STRING_H_
#define VEKTIC_PLATFORM_BASE_SHORT_STRING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ShortString {
 public:
  static constexpr size_t kMaxLength = 255;

  ShortString() = default;
  // Cuts `text` at 255 characters.
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit by design
  ShortString(const char* text) : ShortString(std::string_view(text)) {}  // NOLINT

  // Replaces the text, cut at 255 characters.
  void Assign(std::string_view text);
  // Appends, cutting the result at 255 characters.
  void Append(std::string_view text);
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // Shortens to `length` characters; a longer `length` changes nothing.
  void Truncate(size_t length);

  size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return chars_; }
  char* data() { return chars_; }
  char operator[](size_t i) const { return chars_[i]; }
  char& operator[](size_t i) { return chars_[i]; }
  char back() const { return chars_[length_ - 1]; }
  std::string_view view() const { return std::string_view(chars_, length_); }
  std::string str() const { return std::string(chars_, length_); }

  ShortString& operator+=(std::string_view text) {
    Append(text);
    return *this;
  }
  ShortString& operator+=(const ShortString& text) {
    Append(text.view());
    return *this;
  }
  ShortString& operator+=(const char* text) {
    Append(std::string_view(text));
    return *this;
  }
  ShortString& operator+=(char c) {
    Append(c);
    return *this;
  }

  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortString& a, const char* b) {
    return a.view() == std::string_view(b);
  }

 private:
  uint8_t length_ = 0;
  char chars_[kMaxLength + 1] = {};
};

// Joins two texts, cut at 255 characters.
ShortString operator+(const ShortString& a, std::string_view b);
inline ShortString operator+(const ShortString& a, const ShortString& b) { return a + b.view(); }

#endif  // VEKTIC_PLATFORM_BASE_SHORT_STRING_H_
