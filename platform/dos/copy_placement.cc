// The place of a copy: its target resolved once, and the erase, the
// temporary file, the rename and the commit made through one open of the
// target's folder.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/folder_index.h"
#include "platform/dos/open_files.h"
#include "platform/dos/temporary_files.h"

namespace dos {

namespace {

// The folders of the latest placements, held open for the run.  A folder
// that a pending copy still has a temporary file in is pinned: its hold
// goes to no other folder until ReleasePlacement, so that the copy's
// rename and the folder's commit still reach it.  Invariant: each held
// folder is in one slot only, and `last_use` orders the holds, the
// smallest the one unused the longest.
struct HeldSlot {
  HeldFolder held;
  int pins = 0;
  uint64_t last_use = 0;
};
HeldSlot g_placement_folders[kHeldPlacementFolders];
uint64_t g_placement_uses = 0;

// The slot that holds the folder `identity`, or nullptr.
HeldSlot* SlotOf(const FileIdentity& identity) {
  for (HeldSlot& slot : g_placement_folders) {
    if (slot.held.fd >= 0 && identity == FileIdentity{slot.held.device, slot.held.inode})
      return &slot;
  }
  return nullptr;
}

// The slot a new hold goes to: an empty one, else the one unused the
// longest that no pending copy pins; nullptr when every one is pinned.
HeldSlot* FreeSlot() {
  HeldSlot* best = nullptr;
  for (HeldSlot& slot : g_placement_folders) {
    if (slot.held.fd < 0) return &slot;
    if (slot.pins == 0 && (best == nullptr || slot.last_use < best->last_use)) best = &slot;
  }
  return best;
}

// Holds the folder that stands at the host path `folder` now: a fresh look
// at the path, not what is known of it, tells whether that is a folder
// held, and only another folder is opened.  Fails with 3 (none there, or
// no folder), 4 (every hold is pinned) and the DOS error of the open.
int HoldFolderAt(const std::string& folder, HeldSlot** held) {
  struct stat now;
  if (stat(HostFolderPath(folder), &now) != 0) return DosErrorFromErrno(errno, true);
  if (!S_ISDIR(now.st_mode)) return kPathNotFound;
  HeldSlot* slot = SlotOf(FileIdentity{now.st_dev, now.st_ino});
  if (slot == nullptr) {
    slot = FreeSlot();
    if (slot == nullptr) return kTooManyOpenFiles;
    HeldFolder fresh;
    int fd = -1;
    int error = HoldNewFolder(HostFolderPath(folder), &fresh, &fd);
    if (error != kOk) return error;
    // The open may have found another folder than the look did; one held
    // already is not held twice.
    HeldSlot* again = SlotOf(FileIdentity{fresh.device, fresh.inode});
    if (again != nullptr) {
      close(fd);
      slot = again;
    } else {
      if (slot->held.fd >= 0) close(slot->held.fd);
      *slot = HeldSlot{fresh, 0, 0};
    }
  }
  slot->last_use = ++g_placement_uses;
  *held = slot;
  return kOk;
}

// The descriptor of the folder of `place`, or -1 when it is no longer
// held.
int FolderOfPlacement(const Placement& place) {
  const HeldSlot* slot = SlotOf(place.folder);
  return slot == nullptr ? -1 : slot->held.fd;
}

// Tells what a rename would replace under the entry `leaf` of the open
// folder `folder`, looked at through that folder without following a link:
// nothing, a link, or a plain file that DOS would let go (not read-only,
// not held with a deny mode).  `*given_back` is the room that the file
// system gets back: the blocks of a plain file that has no other name.
// `*leads_to`, when given, gets the identity of what the entry leads to,
// links followed.
int CheckPlacedEntry(int folder, const char* leaf, int64_t* given_back, FileIdentity* leads_to,
                     bool* occupied = nullptr) {
  *given_back = 0;
  struct stat entry;
  if (fstatat(folder, leaf, &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kOk : DosErrorFromErrno(errno, false);
  if (occupied != nullptr) *occupied = true;
  if (S_ISLNK(entry.st_mode)) {
    // The link is replaced itself; what it points to is looked at only to
    // tell whether it is the source.
    struct stat target;
    if (leads_to != nullptr && fstatat(folder, leaf, &target, 0) == 0 && IsVisible(target))
      *leads_to = FileIdentity{target.st_dev, target.st_ino};
    return kOk;
  }
  if (leads_to != nullptr && IsVisible(entry)) *leads_to = FileIdentity{entry.st_dev, entry.st_ino};
  if (!S_ISREG(entry.st_mode)) return kAccessDenied;
  // The file is asked through an open of it that never blocks; one that
  // cannot be opened so is asked by its mode alone, and held by no one.
  int fd = openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  bool read_only = fd >= 0 ? IsOpenFileReadOnly(fd, entry) : (entry.st_mode & S_IWUSR) == 0;
  bool held = fd >= 0 && OpenFileHeldWithDenyMode(fd);
  if (fd >= 0) close(fd);
  if (read_only) return kAccessDenied;
  if (held) return kSharingViolation;
  if (entry.st_nlink == 1) *given_back = static_cast<int64_t>(entry.st_blocks) * 512;
  return kOk;
}

// True for the file systems whose free space grows by a file's blocks as
// soon as its last name and open are gone.  Others may share the blocks
// with a snapshot or another file, or free them only later.
bool FreesBlocksOnErase(int fd) {
  struct statfs system;
  if (fstatfs(fd, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case TMPFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Takes a write lease on `fd`, which the host grants only to the one open
// of a file: while it is held no other open can come, and one that tries
// waits until it goes.  The signal that would tell the holder so is one
// whose default is to be ignored.  Fails with 32 (another open exists or
// is on its way), 5 (no lease can be taken here).
int TakeOnlyOpen(int fd) {
  if (fcntl(fd, F_SETSIG, SIGURG) != 0) return kAccessDenied;
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return DosErrorFromLeaseErrno(errno);
  // A lease already being broken: an open of the file is waiting.
  if (fcntl(fd, F_GETLEASE) != F_WRLCK) return kSharingViolation;
  return kOk;
}

// Whether an erase of the open file `fd`, whose stat is `info`, gives its
// room back at once: a plain file with no other name and no other open, on
// a file system that frees its blocks.  The lease that keeps other opens
// away is taken here and goes with the close of `fd`.  Fails as
// EraseForRoom does: 2, 5, 32.
int CheckRoomComesBack(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return kFileNotFound;
  if (info.st_nlink != 1 || !FreesBlocksOnErase(fd) || IsOpenFileReadOnly(fd, info))
    return kAccessDenied;
  return TakeOnlyOpen(fd);
}

// True when `leaf` of `folder` still names the file `info`.
bool StillNames(int folder, const char* leaf, const struct stat& info) {
  struct stat named;
  return fstatat(folder, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev &&
         named.st_ino == info.st_ino;
}

}  // namespace

int ResolvePlacement(const ShortString& name, Placement* place, int64_t* given_back,
                     FileIdentity* leads_to) {
  *place = Placement();
  *given_back = 0;
  *leads_to = FileIdentity();
  // A copy's target is most often a new name: the folder's index tells
  // it missing without a look at it.
  ResolvedName resolved;
  int error = ResolveNameIndexFirst(name.view(), &resolved);
  if (error != kOk) return error;
  if (resolved.leaf.empty() || IsDotOrDotDot(resolved.leaf)) return kAccessDenied;
  HeldSlot* slot = nullptr;
  error = HoldFolderAt(resolved.folder, &slot);
  if (error != kOk) return error;
  if (slot == nullptr) return kPathNotFound;  // a look that failed without an errno
  place->folder = FileIdentity{slot->held.device, slot->held.inode};
  place->leaf = ShortString(resolved.leaf);
  // The index of the folder held, the one that stands at the path now,
  // answers for its entry as the look through it would.
  if (!resolved.exists && IndexHoldsNoEntry(slot->held.device, slot->held.inode, resolved.leaf))
    return kOk;
  return CheckPlacedEntry(slot->held.fd, resolved.leaf.c_str(), given_back, leads_to,
                          &place->occupied);
}

int CreateTemporaryInPlace(const Placement& place, const ShortString& folder, Handle* handle,
                           ShortString* name) {
  *handle = kNoHandle;
  *name = ShortString();
  HeldSlot* slot = SlotOf(place.folder);
  if (slot == nullptr) return kPathNotFound;
  int error = CreateTemporaryIn(slot->held.fd, folder, handle, name);
  if (error == kOk) ++slot->pins;
  return error;
}

void ReleasePlacement(const Placement& place) {
  HeldSlot* slot = SlotOf(place.folder);
  if (slot != nullptr && slot->pins > 0) --slot->pins;
}

void ReleaseIdlePlacementFolders() {
  for (HeldSlot& slot : g_placement_folders) {
    if (slot.held.fd < 0 || slot.pins > 0) continue;
    close(slot.held.fd);
    slot = HeldSlot();
  }
}

int EraseForRoom(const Placement& place) {
  int folder = FolderOfPlacement(place);
  if (folder < 0) return kPathNotFound;
  std::string leaf(place.leaf.view());
  int fd = openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, false);
  struct stat info;
  int error =
      fstat(fd, &info) == 0 ? CheckRoomComesBack(fd, info) : DosErrorFromErrno(errno, false);
  if (error == kOk && !StillNames(folder, leaf.c_str(), info)) error = kFileNotFound;
  if (error == kOk && unlinkat(folder, leaf.c_str(), 0) != 0)
    error = DosErrorFromErrno(errno, false);
  // The close lets the lease go, and with the last open the file's blocks.
  close(fd);
  return error;
}

int RenameIntoPlace(const ShortString& temporary, const Placement& place) {
  int folder = FolderOfPlacement(place);
  if (folder < 0) return kPathNotFound;
  std::string_view text = DosNameText(temporary.view());
  std::string from(text.substr(LastSeparatorEnd(text)));
  // Only a plain file is moved: a link put in place of the temporary file
  // would hand the file area whatever it points to.
  struct stat source;
  if (fstatat(folder, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(source.st_mode))
    return kFileNotFound;
  std::string leaf(place.leaf.view());
  // Where the place was found empty, the rename that replaces nothing puts
  // the copy there in one step while it still is.  Anything else (an entry
  // there, found then or come since, or a file system without such a
  // rename) is looked at first.
  if (!place.occupied &&
      renameat2(folder, from.c_str(), folder, leaf.c_str(), RENAME_NOREPLACE) == 0)
    return kOk;
  int64_t given_back = 0;
  int error = CheckPlacedEntry(folder, leaf.c_str(), &given_back, nullptr);
  if (error != kOk) return error;
  if (renameat(folder, from.c_str(), folder, leaf.c_str()) != 0)
    return DosErrorFromErrno(errno, false);
  return kOk;
}

int CommitPlacement(const Placement& place) {
  int folder = FolderOfPlacement(place);
  if (folder < 0) return kPathNotFound;
  // Some file systems cannot sync a folder (EINVAL); there is nothing more
  // to be done for them.
  if (fsync(folder) != 0 && errno != EINVAL) return DosErrorFromErrno(errno, false);
  return kOk;
}

}  // namespace dos
