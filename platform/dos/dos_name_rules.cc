// The rules of a DOS name and the host paths it becomes, on text alone.
#include "platform/dos/dos_name_rules.h"

namespace dos {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(std::string_view name) { return name.size() >= 2 && name[1] == ':'; }

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

char FoldChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

bool FoldEqual(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so names of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

// Without a NUL, find gives npos and substr takes the whole name.
std::string_view DosNameText(std::string_view name) { return name.substr(0, name.find('\0')); }

size_t LastSeparatorEnd(std::string_view name) {
  size_t end = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    // The colon counts only at index 1: "C:x" gives 2, "C:\x" gives 3, "ab:c" gives 0.
    if (IsSeparator(name[i]) || (i == 1 && HasDrivePrefix(name))) end = i + 1;
  }
  return end;
}

bool HasRoomForTerminator(std::string_view name) {
  return name.size() <= kLongestDosName || name.find('\0') != std::string_view::npos;
}

std::string JoinHostPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // An empty folder gets no '/', which would turn a relative path into one from the root; "/"
  // already ends in one, so "/" and "x" give "/x".
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

const char* HostFolderPath(const std::string& folder) {
  // The pointer may be into `folder` itself, so it holds only while that string lives unchanged.
  return folder.empty() ? "." : folder.c_str();
}

void FoldCaseInPlace(std::span<char> name) {
  for (char& c : name) c = FoldChar(c);
}

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  FoldCaseInPlace(folded);
  return folded;
}

}  // namespace dos
