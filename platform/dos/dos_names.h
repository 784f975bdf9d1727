// DOS names on the host file system: the drive prefix, both separators, and
// components that resolve exactly first, else case-insensitively among the
// entries of their folder.
//
// Case-insensitive lookups go through a small cache of folder indexes that
// inotify keeps current, so that a run over a folder of tens of thousands of
// entries stays linear.
#ifndef VEKTIC_PLATFORM_DOS_DOS_NAMES_H_
#define VEKTIC_PLATFORM_DOS_DOS_NAMES_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/base/short_string.h"

namespace dos {

// A DOS name resolved to a host path.
struct ResolvedName {
  // The host path of the folder that holds the entry: "" for the working
  // directory, else a relative or absolute host path.
  std::string folder;
  // The entry's last component: its stored name when an entry of that name
  // (in any case) exists, else the component as given.  Empty when the name
  // ends in a separator or is a bare drive, so that it names `folder`.
  std::string leaf;
  // folder joined with leaf: the host path to hand to the system.
  std::string host;
  // True when `host` exists (symbolic links followed); `info` is its stat.
  bool exists = false;
  struct stat info {};
  // True when the entry itself is a symbolic link, whether or not what it
  // points to exists; `info` is then the stat of what it points to.
  bool link = false;
};

// Resolves the DOS name `name` (cut at its first NUL).  Fails with 15 for a
// drive other than C, 3 when a folder on the way does not exist or is not a
// folder, and the DOS error of any other host failure.  A last component
// that does not exist is not a failure: `exists` is false.
int ResolveName(std::string_view name, ResolvedName* resolved);

// The host path that `name` (cut at its first NUL) names when every
// component stands as given: the drive C stripped, `\` turned into '/'.
// False for another drive, and for a name that names a folder or ends in
// "." or "..": a name with no file to take as given.  It resolves to this
// path whenever that path leads to an entry.
bool HostPathAsGiven(std::string_view name, std::string* host);

// The stored name of the entry of `folder` (a host path, "" for the working
// directory) whose name equals `name` when a-z are taken as A-Z: the exact
// entry if there is one, else the first in byte order.  False when there is
// none or the folder cannot be read.
bool FindCaseInsensitive(const std::string& folder, std::string_view name,
                         std::string* stored);

// --- The rules of a DOS name ---------------------------------------------
//
// Each rule has its one home here; every part of the tool that takes a
// name apart asks these.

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
// `name` with a-z turned into A-Z; every other byte stays.
std::string FoldCase(std::string_view name);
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

// --- Known folders -------------------------------------------------------
//
// A folder that a resolution looked at, and whose index a watch keeps, is
// known until the watch reports a change to the folder itself: later
// resolutions take what was found then, without a look.

// Forgets every known folder: for a change of the working directory, which
// gives relative host paths another meaning, and for a change this layer
// makes to a folder's own status.
void ForgetKnownFolders();
// The kept answer to whether the effective user may search the known
// folder `host`: 0, the errno of the refusal, or -1 when none is kept.
int KnownSearchAccess(const std::string& host);
// Keeps that answer for the known folder `host`; nothing when it is not
// known.
void NoteSearchAccess(const std::string& host, int error_number);

// Drops every cached folder index and the inotify instance; for tests that
// want a fresh start.
void ResetNameCacheForTesting();
// Makes the cache behave as if inotify were missing (every lookup rescans
// the folder) when `unavailable` is true.
void SetInotifyUnavailableForTesting(bool unavailable);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_NAMES_H_
