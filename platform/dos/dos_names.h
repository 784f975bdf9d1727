// DOS names on the host file system: the drive prefix, both separators, and
// components that resolve exactly first, else case-insensitively among the
// entries of their folder.  The rules of a name, which look at its text
// alone, come with it from dos_name_rules.h.
//
// Case-insensitive lookups go through the folder index (folder_index.h), a
// small cache of folder indexes that inotify keeps current, so that a run
// over a folder of tens of thousands of entries stays linear.
#ifndef VEKTIC_PLATFORM_DOS_DOS_NAMES_H_
#define VEKTIC_PLATFORM_DOS_DOS_NAMES_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/dos/dos_name_rules.h"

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
// ResolveName for a name that is most often missing, as a copy's target
// is: where its folder is known and indexed, the index answers first, and
// a missing last component costs no look at it.  The same answer as
// ResolveName; fails as it does.
int ResolveNameIndexFirst(std::string_view name, ResolvedName* resolved);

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
bool FindCaseInsensitive(const std::string& folder, std::string_view name, std::string* stored);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_NAMES_H_
