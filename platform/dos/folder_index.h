// The folder index of the DOS layer: the names of the folders a run works
// in, kept current by an inotify watch of each, so that a case-insensitive
// lookup in a folder of tens of thousands of entries costs no read of it;
// and the known folders, whose stat a watch vouches for.  Internal to the
// DOS layer: the resolution of names (dos_names.cc) and the layer's own
// services use it; the subsystems above reach names through dos_names.h.
//
// A folder that a resolution looked at, and whose index a watch keeps, is
// known until the watch reports a change to the folder itself: later
// resolutions take what was found then, without a look.
#ifndef VEKTIC_PLATFORM_DOS_FOLDER_INDEX_H_
#define VEKTIC_PLATFORM_DOS_FOLDER_INDEX_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// --- Finding a name in a folder ------------------------------------------

// The stored name of the entry of `folder` (a host path, "" for the working
// directory, whose stat is `info`) whose name equals `name` when a-z are
// taken as A-Z: the exact entry if there is one, else the first in byte
// order.  False for an empty name, "." and "..", when there is none, or
// when the folder cannot be read.
bool FindInFolder(const std::string& folder, const struct stat& info, std::string_view name,
                  std::string* stored);

// True when the folder whose identity is (`device`, `inode`) has an index
// that its watch keeps current and that, its reports applied, holds no
// entry named `name` in any case: the name is missing there, as a look at
// it would find, without that look.  False when the index holds the name,
// or there is no current index of that folder to tell.
bool IndexHoldsNoEntry(dev_t device, ino_t inode, std::string_view name);

// --- Known folders -------------------------------------------------------

// What a look at a known folder found.
struct KnownFolder {
  bool used = false;
  std::string host;
  int watch = -1;
  struct stat info {};
  // -1 while not asked, else the answer to "may the folder be searched":
  // 0, or the errno of the refusal.
  int search_errno = -1;
  uint64_t last_use = 0;
};

// The known folder of the host path `host`; nullptr when it is not known
// (also whenever inotify is missing).
KnownFolder* KnownFolderAt(std::string_view host);
// Keeps what a look at the folder `host` found (`info`, its stat; `link`,
// whether it was reached through a symbolic link), when a watch keeps the
// index of that folder: without one, no change to it would be seen.  Keeps
// nothing for a link, an entry that is no folder, or a folder with no
// watch.
void NoteFolder(std::string_view host, const struct stat& info, bool link);
// stat of the folder `folder` ("" for the working directory), from what is
// known of it where that holds; `*known_before`, when given, tells whether
// it was.  -1 with errno set by stat when the folder cannot be looked at.
int StatFolder(const std::string& folder, struct stat* info, bool* known_before = nullptr);

// Forgets every known folder: for a change of the working directory, which
// gives relative host paths another meaning, and for a change this layer
// makes to a folder's own status.  Cannot fail.
void ForgetKnownFolders();
// The kept answer to whether the effective user may search the known
// folder `host`: 0, the errno of the refusal, or -1 when none is kept.
int KnownSearchAccess(const std::string& host);
// Keeps that answer for the known folder `host`; nothing when it is not
// known.
void NoteSearchAccess(const std::string& host, int error_number);

// --- For tests -----------------------------------------------------------

// Drops every cached folder index and the inotify instance; for tests that
// want a fresh start.  Cannot fail.
void ResetNameCacheForTesting();
// Makes the cache behave as if inotify were missing (every lookup rescans
// the folder) when `unavailable` is true.  Cannot fail.
void SetInotifyUnavailableForTesting(bool unavailable);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_FOLDER_INDEX_H_
