// The rules of a DOS name and of the host paths it becomes: each rule has
// its one home here, and looks at text alone, never at the host's folders.
// dos_names.h gives them with the resolution; every part of the tool that
// takes a name apart asks these.
#ifndef VEKTIC_PLATFORM_DOS_DOS_NAME_RULES_H_
#define VEKTIC_PLATFORM_DOS_DOS_NAME_RULES_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/short_string.h"

namespace dos {

// --- The rules of a DOS name ---------------------------------------------

// The longest name the DOS services are handed: a ShortString must still
// hold the zero byte that ends a name in DOS form.  A longer name could
// only be a cut one, and is refused rather than resolved.
constexpr size_t kLongestDosName = ShortString::kMaxLength - 1;
// True when `name`, a text of at most 255 characters, leaves room for that
// zero byte: it holds one already, or is no longer than kLongestDosName.
bool HasRoomForTerminator(std::string_view name);

// True for the two separators of a DOS name, `\` and `/`.
bool IsSeparator(char c);
// True when `name` starts with a drive, "X:".
bool HasDrivePrefix(std::string_view name);
// True for the names "." and "..", which every folder holds and the host
// takes its own way.
bool IsDotOrDotDot(std::string_view name);
// `c` with a-z turned into A-Z; every other byte stays, also those above
// 7Fh, whose case no code page agrees on.
char FoldChar(char c);
// True when `a` and `b` are one name letter case aside, each byte folded as
// FoldChar folds it; no copy is made.
bool FoldEqual(std::string_view a, std::string_view b);
// `name` with a-z turned into A-Z; every other byte stays.
std::string FoldCase(std::string_view name);
// Turns a-z into A-Z in `name` itself, as FoldCase does, for a caller that
// keeps the name where it is; no copy is made.  Cannot fail.
void FoldCaseInPlace(std::span<char> name);
// The text of a DOS name: all of `name` before its first NUL, the zero
// byte that ends a name in DOS form.
std::string_view DosNameText(std::string_view name);
// Where the last component of `name` begins: just past its last separator,
// or past its drive prefix, else 0.  What comes before names its folder.
size_t LastSeparatorEnd(std::string_view name);

// --- Host paths ----------------------------------------------------------

// The host path of the entry `name` of the host folder `folder` ("" for the
// working directory): the two joined by one '/'.
std::string JoinHostPath(const std::string& folder, std::string_view name);
// The host path that opendir and stat take for `folder`: "." for the
// working directory ("").
const char* HostFolderPath(const std::string& folder);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_NAME_RULES_H_
