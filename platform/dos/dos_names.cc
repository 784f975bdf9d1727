#include "platform/dos/dos_names.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dos/dos_errors.h"

namespace dos {

namespace {

bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

uint32_t FoldHash(std::string_view name) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : name) {
    hash ^= static_cast<uint8_t>(FoldChar(c));
    hash *= 16777619u;
  }
  return hash;
}

// Keeps the better of two case-insensitive matches: the exact one, else the
// first in byte order.
void KeepBetterMatch(std::string_view candidate, std::string_view wanted,
                     bool* found, std::string* best) {
  if (*found && *best == wanted) return;
  if (!*found || candidate == wanted || candidate < std::string_view(*best)) {
    best->assign(candidate);
    *found = true;
  }
}

// --- The folder index ----------------------------------------------------
//
// One index holds the names of one folder in a single buffer (each ended by
// a NUL) and an open-addressing table of offsets hashed by the folded name,
// so that 20,000 names cost about half a megabyte and a lookup is O(1).
// inotify reports every change to the folder; the events are applied before
// each lookup, so a current index answers exactly what a fresh scan would.
//
// The table uses linear probing with backward-shift deletion: an erased
// name leaves no tombstone, so a run that erases most of a folder never
// has to rebuild the table.  The buffer is packed in place once more than
// half of it is erased names.

constexpr int kCachedFolders = 4;
constexpr uint32_t kEmptySlot = 0;
// IN_ATTRIB tells of a change to the folder's own mode, which the known
// folders below must not outlive; the same event for an entry is passed
// over.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ATTRIB | IN_ONLYDIR;

struct FolderIndex {
  bool used = false;
  // False after an event queue overflow: the names must be read afresh.
  bool current = false;
  dev_t device = 0;
  ino_t inode = 0;
  int watch = -1;
  uint64_t last_use = 0;
  std::string names;
  std::vector<uint32_t> slots;  // offset + 1, or kEmptySlot
  size_t live = 0;
  size_t dead_bytes = 0;
};

struct NameCache {
  FolderIndex folders[kCachedFolders];
  int inotify = -1;
  bool inotify_tried = false;
  pid_t owner = 0;  // the process that made the inotify instance
  // A page that the kernel empties in a child made by fork, holding 1 in
  // the process that made the instance: the test for a child costs no
  // system call.  Null where the kernel cannot wipe a page, and the owner's
  // process ID is compared instead.
  volatile char* owner_mark = nullptr;
  bool mark_tried = false;
  bool inotify_disabled = false;  // test seam
  uint64_t clock = 0;
  // The host path of the last name found missing in a folder that exists.
  // Asked again, as a copy asks of its target, it is looked up in its
  // folder's index first, which answers a miss without a look at the name
  // itself.
  std::string last_missing;
};

NameCache g_cache;

// --- Known folders ---------------------------------------------------------
//
// The folders a run works in are looked up by every call that reaches a
// name inside them: a copy asks for its target's folder some eight times.
// A folder whose index is kept by a watch is known by its host path: what
// the lookup found (its stat, whether the effective user may search it) is
// kept, and given again without a look, until the watch reports a change
// to the folder itself: its removal, its rename, a change of its mode, or
// lost events.  The reports are applied as the index is looked into, at
// every lookup of a name missing in the case given; a lookup that finds
// every name as given sees no report.  A copy therefore does not go by
// what is known of its target's folder: it looks at the folder's path
// afresh and works through an open of it (dos_files.cc).  A change of the
// working directory, which gives a relative path another meaning, and an
// attribute this layer stores on a folder end the knowledge at once.  A
// folder reached through a link, which can be pointed elsewhere with no
// event in the folder, is never known.  A rename of a folder further up,
// which no watch of this folder sees, is not seen: the folders of a run
// are taken as resolved once.

constexpr int kKnownFolders = 4;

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

KnownFolder g_known[kKnownFolders];

void ForgetFoldersOfWatch(int watch) {
  for (KnownFolder& known : g_known) {
    if (known.used && known.watch == watch) known = KnownFolder();
  }
}

void ForgetAllFolders() {
  for (KnownFolder& known : g_known) known = KnownFolder();
}

std::string_view SlotName(const FolderIndex& index, uint32_t slot) {
  return std::string_view(index.names.c_str() + (slot - 1));
}

size_t HomeSlot(const FolderIndex& index, std::string_view name) {
  return FoldHash(name) % index.slots.size();
}

size_t NextSlot(const FolderIndex& index, size_t at) {
  return at + 1 == index.slots.size() ? 0 : at + 1;
}

void ClearNames(FolderIndex* index) {
  std::string().swap(index->names);
  std::vector<uint32_t>().swap(index->slots);
  index->live = 0;
  index->dead_bytes = 0;
}

void DropIndex(FolderIndex* index, bool remove_watch) {
  if (index->watch >= 0) ForgetFoldersOfWatch(index->watch);
  if (remove_watch && index->watch >= 0 && g_cache.inotify >= 0)
    inotify_rm_watch(g_cache.inotify, index->watch);
  ClearNames(index);
  index->used = false;
  index->current = false;
  index->watch = -1;
}

void InsertSlot(FolderIndex* index, uint32_t slot) {
  size_t at = HomeSlot(*index, SlotName(*index, slot));
  while (index->slots[at] != kEmptySlot) at = NextSlot(*index, at);
  index->slots[at] = slot;
}

// Gives the table `capacity` slots, keeping the names where they are.
void ResizeTable(FolderIndex* index, size_t capacity) {
  std::vector<uint32_t> old_slots(capacity, kEmptySlot);
  old_slots.swap(index->slots);
  for (uint32_t slot : old_slots) {
    if (slot != kEmptySlot) InsertSlot(index, slot);
  }
}

// The slot of the stored name `name`, or SIZE_MAX.
size_t FindExactSlot(const FolderIndex& index, std::string_view name) {
  if (index.slots.empty()) return SIZE_MAX;
  for (size_t at = HomeSlot(index, name); index.slots[at] != kEmptySlot;
       at = NextSlot(index, at)) {
    if (SlotName(index, index.slots[at]) == name) return at;
  }
  return SIZE_MAX;
}

// Moves the live names to the front of the buffer, in place.
void PackNames(FolderIndex* index) {
  size_t write = 0;
  for (size_t read = 0; read < index->names.size();) {
    std::string_view name(index->names.c_str() + read);
    size_t length = name.size() + 1;
    size_t at = FindExactSlot(*index, name);
    if (at != SIZE_MAX && index->slots[at] == read + 1) {
      std::memmove(&index->names[write], index->names.data() + read, length);
      index->slots[at] = static_cast<uint32_t>(write + 1);
      write += length;
    }
    read += length;
  }
  index->names.resize(write);
  index->dead_bytes = 0;
}

void AddName(FolderIndex* index, std::string_view name) {
  // The watch is set before the folder is read, so an entry made meanwhile
  // is both read and reported; it is kept once.
  if (FindExactSlot(*index, name) != SIZE_MAX) return;
  if (index->names.size() + name.size() + 1 >= UINT32_MAX) return;
  if ((index->live + 1) * 4 > index->slots.size() * 3)
    ResizeTable(index, 2 * index->live + 16);
  uint32_t slot = static_cast<uint32_t>(index->names.size() + 1);
  index->names.append(name);
  index->names += '\0';
  InsertSlot(index, slot);
  ++index->live;
}

void RemoveName(FolderIndex* index, std::string_view name) {
  size_t hole = FindExactSlot(*index, name);
  if (hole == SIZE_MAX) return;
  index->dead_bytes += name.size() + 1;
  --index->live;
  // Backward shift: each later name of the probe run whose home does not
  // lie between the hole and itself moves into the hole.
  for (size_t at = NextSlot(*index, hole); index->slots[at] != kEmptySlot;
       at = NextSlot(*index, at)) {
    size_t home = HomeSlot(*index, SlotName(*index, index->slots[at]));
    bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (stays) continue;
    index->slots[hole] = index->slots[at];
    hole = at;
  }
  index->slots[hole] = kEmptySlot;
  if (index->dead_bytes > 65536 && index->dead_bytes * 2 > index->names.size())
    PackNames(index);
}

bool LookupName(const FolderIndex& index, std::string_view name,
                std::string* stored) {
  bool found = false;
  if (index.slots.empty()) return false;
  for (size_t at = HomeSlot(index, name); index.slots[at] != kEmptySlot;
       at = NextSlot(index, at)) {
    std::string_view candidate = SlotName(index, index.slots[at]);
    if (FoldEqual(candidate, name))
      KeepBetterMatch(candidate, name, &found, stored);
  }
  return found;
}

// Reads the folder into the index: a first pass counts, so that the buffer
// and the table are made once at their size.
bool ReadFolderInto(const std::string& folder, FolderIndex* index) {
  DIR* dir = opendir(HostFolderPath(folder));
  if (dir == nullptr) return false;
  size_t count = 0;
  size_t bytes = 0;
  while (struct dirent* entry = readdir(dir)) {
    ++count;
    bytes += strlen(entry->d_name) + 1;
  }
  rewinddir(dir);
  index->names.reserve(bytes);
  index->slots.assign(count + count / 2 + 16, kEmptySlot);
  while (struct dirent* entry = readdir(dir)) {
    if (!IsDotOrDotDot(entry->d_name)) AddName(index, entry->d_name);
  }
  closedir(dir);
  return true;
}

FolderIndex* IndexOfWatch(int watch) {
  for (FolderIndex& index : g_cache.folders) {
    if (index.used && index.watch == watch) return &index;
  }
  return nullptr;
}

void ApplyEvent(const struct inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    // Events were lost: every index is read afresh on its next use, and
    // no folder is known any more.
    ForgetAllFolders();
    for (FolderIndex& index : g_cache.folders) {
      ClearNames(&index);
      index.current = false;
    }
    return;
  }
  FolderIndex* index = IndexOfWatch(event.wd);
  if (index == nullptr) return;
  if (event.mask & IN_IGNORED) {
    DropIndex(index, false);
    return;
  }
  if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
    DropIndex(index, true);
    return;
  }
  if ((event.mask & IN_ATTRIB) && event.len == 0) {
    ForgetFoldersOfWatch(index->watch);
    return;
  }
  if (!index->current || event.len == 0) return;
  std::string_view name(event.name, strnlen(event.name, event.len));
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) AddName(index, name);
  if (event.mask & (IN_DELETE | IN_MOVED_FROM)) RemoveName(index, name);
}

// Applies every queued event.  A read hands out as many whole events as
// fit, so one that leaves room for the largest event has emptied the queue
// and no second read is made to learn it.
void DrainEvents() {
  constexpr ssize_t kLargestEvent = sizeof(struct inotify_event) + NAME_MAX + 1;
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    ssize_t got = read(g_cache.inotify, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      ApplyEvent(*event);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
    if (got + kLargestEvent <= static_cast<ssize_t>(sizeof buffer)) return;
  }
}

// A child made by fork shares its parent's inotify instance: reading its
// events or changing its watches would rob the parent.  The child forgets
// the parent's indexes and makes an instance of its own.
void ForgetInheritedInstance() {
  for (FolderIndex& index : g_cache.folders) DropIndex(&index, false);
  ForgetAllFolders();
  if (g_cache.inotify >= 0) close(g_cache.inotify);
  g_cache.inotify = -1;
  g_cache.inotify_tried = false;
}

// True in a child made by fork since the instance was made.
bool InheritedInstance() {
  if (g_cache.owner_mark != nullptr) return *g_cache.owner_mark == 0;
  return g_cache.owner != getpid();
}

// Marks this process as the one that made the instance.
void MarkOwner() {
  g_cache.owner = getpid();
  if (!g_cache.mark_tried) {
    g_cache.mark_tried = true;
    long page = sysconf(_SC_PAGESIZE);
    void* mark = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mark != MAP_FAILED && madvise(mark, static_cast<size_t>(page), MADV_WIPEONFORK) != 0) {
      munmap(mark, static_cast<size_t>(page));
      mark = MAP_FAILED;
    }
    if (mark != MAP_FAILED) g_cache.owner_mark = static_cast<volatile char*>(mark);
  }
  if (g_cache.owner_mark != nullptr) *g_cache.owner_mark = 1;
}

bool InotifyReady() {
  if (g_cache.inotify_disabled) return false;
  if (g_cache.inotify_tried && InheritedInstance()) ForgetInheritedInstance();
  if (!g_cache.inotify_tried) {
    g_cache.inotify_tried = true;
    MarkOwner();
    g_cache.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  return g_cache.inotify >= 0;
}

FolderIndex* ChooseFreeIndex() {
  FolderIndex* oldest = &g_cache.folders[0];
  for (FolderIndex& index : g_cache.folders) {
    if (!index.used) return &index;
    if (index.last_use < oldest->last_use) oldest = &index;
  }
  DropIndex(oldest, true);
  return oldest;
}

// The current index of `folder` (whose stat is `info`), built on first
// use; nullptr when the folder cannot be watched or read.
FolderIndex* IndexOfFolder(const struct stat& info) {
  for (FolderIndex& candidate : g_cache.folders) {
    if (candidate.used && candidate.device == info.st_dev &&
        candidate.inode == info.st_ino)
      return &candidate;
  }
  return nullptr;
}

FolderIndex* CurrentIndex(const std::string& folder, const struct stat& given) {
  DrainEvents();
  struct stat info = given;
  FolderIndex* index = IndexOfFolder(info);
  if (index == nullptr) {
    // `given` may be what was known of the folder before the events just
    // applied: the watch is set by path, so the index is made for the
    // folder that stands there now.
    if (stat(HostFolderPath(folder), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
    index = IndexOfFolder(info);
  }
  if (index == nullptr) {
    index = ChooseFreeIndex();
    // The watch comes before the reading, so that no change can fall
    // between the two.
    int watch = inotify_add_watch(g_cache.inotify, HostFolderPath(folder), kWatchMask);
    if (watch < 0) return nullptr;
    index->used = true;
    index->watch = watch;
    index->device = info.st_dev;
    index->inode = info.st_ino;
  }
  if (!index->current) {
    ClearNames(index);
    if (!ReadFolderInto(folder, index)) {
      DropIndex(index, true);
      return nullptr;
    }
    index->current = true;
    DrainEvents();
    if (!index->used || !index->current) return nullptr;
  }
  index->last_use = ++g_cache.clock;
  return index;
}

// The known folder of the host path `host`, or nullptr.
KnownFolder* KnownFolderAt(std::string_view host) {
  if (!InotifyReady()) return nullptr;
  for (KnownFolder& known : g_known) {
    if (known.used && known.host == host && IndexOfWatch(known.watch) != nullptr) {
      known.last_use = ++g_cache.clock;
      return &known;
    }
  }
  return nullptr;
}

// Keeps what a look at the folder `host` found, when a watch keeps the
// index of that folder: without one, no change to it would be seen.
void NoteFolder(std::string_view host, const struct stat& info, bool link) {
  // A link can be pointed elsewhere with no event in the folder it
  // points to: a folder reached through one is looked at every time.
  if (link || !S_ISDIR(info.st_mode) || g_cache.inotify_disabled || InheritedInstance()) return;
  const FolderIndex* index = nullptr;
  for (const FolderIndex& candidate : g_cache.folders) {
    if (candidate.used && candidate.watch >= 0 && candidate.device == info.st_dev &&
        candidate.inode == info.st_ino)
      index = &candidate;
  }
  if (index == nullptr) return;
  KnownFolder* slot = &g_known[0];
  for (KnownFolder& known : g_known) {
    if (known.used && known.host == host) {
      slot = &known;
      break;
    }
    if (!known.used) slot = &known;
    else if (slot->used && known.last_use < slot->last_use) slot = &known;
  }
  *slot = KnownFolder();
  slot->used = true;
  slot->host.assign(host);
  slot->watch = index->watch;
  slot->info = info;
  slot->last_use = ++g_cache.clock;
}

// stat of the folder `folder` ("" for the working directory), from what is
// known of it where that holds.
int StatFolder(const std::string& folder, struct stat* info, bool* known_before = nullptr) {
  const char* host = HostFolderPath(folder);
  if (known_before != nullptr) *known_before = false;
  if (const KnownFolder* known = KnownFolderAt(host)) {
    *info = known->info;
    if (known_before != nullptr) *known_before = true;
    return 0;
  }
  if (stat(host, info) != 0) return -1;
  NoteFolder(host, *info, false);
  return 0;
}

// The same answer as the index, by reading the whole folder.
bool ScanFolder(const std::string& folder, std::string_view name,
                std::string* stored) {
  DIR* dir = opendir(HostFolderPath(folder));
  if (dir == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (FoldEqual(candidate, name))
      KeepBetterMatch(candidate, name, &found, stored);
  }
  closedir(dir);
  return found;
}

// Resolves one folder component below `*path`; fails with 3 or a host
// error.
int EnterFolder(std::string* path, std::string_view component) {
  std::string candidate = JoinHostPath(*path, component);
  if (IsDotOrDotDot(component)) {
    // The host takes "." and ".." its own way; whether the result exists
    // is seen at the next step.
    *path = candidate;
    return kOk;
  }
  struct stat info;
  if (stat(candidate.c_str(), &info) != 0) {
    if (errno != ENOENT) return DosErrorFromErrno(errno, true);
    std::string stored;
    if (!FindCaseInsensitive(*path, component, &stored)) return kPathNotFound;
    candidate = JoinHostPath(*path, stored);
    if (stat(candidate.c_str(), &info) != 0) return kPathNotFound;
  }
  if (!S_ISDIR(info.st_mode)) return kPathNotFound;
  *path = candidate;
  return kOk;
}

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(std::string_view name) { return name.size() >= 2 && name[1] == ':'; }

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

char FoldChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

std::string_view DosNameText(std::string_view name) { return name.substr(0, name.find('\0')); }

size_t LastSeparatorEnd(std::string_view name) {
  size_t end = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsSeparator(name[i]) || (i == 1 && HasDrivePrefix(name))) end = i + 1;
  }
  return end;
}

bool HasRoomForTerminator(std::string_view name) {
  return name.size() <= kLongestDosName || name.find('\0') != std::string_view::npos;
}

std::string JoinHostPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

const char* HostFolderPath(const std::string& folder) {
  return folder.empty() ? "." : folder.c_str();
}

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldChar(c);
  return folded;
}

namespace {

// FindCaseInsensitive for a folder whose stat is `info`.
bool FindInFolder(const std::string& folder, const struct stat& info, std::string_view name,
                  std::string* stored) {
  if (name.empty() || IsDotOrDotDot(name)) return false;
  if (InotifyReady()) {
    if (FolderIndex* index = CurrentIndex(folder, info))
      return LookupName(*index, name, stored);
  }
  // Without inotify no index can be trusted: every lookup reads the folder.
  return ScanFolder(folder, name, stored);
}

// The components of a DOS name after its drive: the folders on the way and
// the last component, which stays empty when the name names a folder (it
// ends in a separator, or there is nothing after the drive).
struct NameParts {
  bool absolute = false;
  std::vector<std::string_view> folders;
  std::string_view leaf;
};

// Takes the drive off the text of a DOS name; false for a drive other than
// C, the only one.
bool TakeDrive(std::string_view* name) {
  if (!HasDrivePrefix(*name)) return true;
  if ((*name)[0] != 'C' && (*name)[0] != 'c') return false;
  name->remove_prefix(2);
  return true;
}

NameParts SplitName(std::string_view name) {
  NameParts parts;
  parts.absolute = !name.empty() && IsSeparator(name[0]);
  bool names_folder = name.empty() || IsSeparator(name.back());
  size_t at = 0;
  while (at < name.size()) {
    size_t end = at;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view component = name.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    if (end >= name.size() && !names_folder) {
      parts.leaf = component;
      break;
    }
    parts.folders.push_back(component);
  }
  return parts;
}

// Looks at the entry `resolved->host`: the entry itself, and what it
// points to when it is a symbolic link, so that both are known from one
// host call for any other entry.  True when what the name leads to exists;
// else errno tells why not.
bool LookAtEntry(ResolvedName* resolved) {
  resolved->link = false;
  if (const KnownFolder* known = KnownFolderAt(resolved->host)) {
    resolved->info = known->info;
    return true;
  }
  if (lstat(resolved->host.c_str(), &resolved->info) != 0) return false;
  if (S_ISLNK(resolved->info.st_mode)) {
    resolved->link = true;
    if (stat(resolved->host.c_str(), &resolved->info) != 0) return false;
  }
  NoteFolder(resolved->host, resolved->info, resolved->link);
  return true;
}

// Names the entry `leaf` of `folder` in `resolved`, not yet looked at.
void SetEntry(std::string folder, std::string_view leaf, ResolvedName* resolved) {
  resolved->folder = std::move(folder);
  resolved->leaf.assign(leaf);
  const std::string& path = resolved->folder;
  resolved->host = leaf.empty() ? std::string(HostFolderPath(path)) : JoinHostPath(path, leaf);
}

// Looks for a leaf that is missing in the case given in any case, in its
// folder whose stat is `folder_info`.
void FindLeafInAnyCase(const struct stat& folder_info, ResolvedName* resolved) {
  std::string stored;
  if (resolved->leaf.empty() ||
      !FindInFolder(resolved->folder, folder_info, resolved->leaf, &stored))
    return;
  resolved->leaf = stored;
  resolved->host = JoinHostPath(resolved->folder, stored);
  resolved->exists = LookAtEntry(resolved);
}

// True when the folder was known before the index was looked into, and
// the reports applied then ended that: what was known of it no longer
// holds, and the name is resolved afresh.
bool FolderForgotten(const std::string& folder, bool known_before) {
  return known_before && KnownFolderAt(HostFolderPath(folder)) == nullptr;
}

// The host path of the folders of `parts`, each in the case given.
std::string FolderAsGiven(const NameParts& parts) {
  std::string folder = parts.absolute ? "/" : "";
  for (std::string_view component : parts.folders) folder = JoinHostPath(folder, component);
  return folder;
}

// The common case in one host call, or two for a missing last component:
// every folder on the way exists in the case given, so the host resolves
// the whole path itself.  False when that does not hold, or the host gave
// another error than a missing last component: the name is then resolved
// component by component, which tells each case apart.
bool ResolveExactPath(const NameParts& parts, ResolvedName* resolved) {
  SetEntry(FolderAsGiven(parts), parts.leaf, resolved);
  struct stat folder_info;
  bool known = false;
  if (resolved->host == g_cache.last_missing && !IsDotOrDotDot(parts.leaf) &&
      StatFolder(resolved->folder, &folder_info, &known) == 0 && S_ISDIR(folder_info.st_mode)) {
    // The index, kept current, knows every entry: a name it does not hold
    // in any case is missing, as a look at the name would find.
    FindLeafInAnyCase(folder_info, resolved);
    if (resolved->exists) g_cache.last_missing.clear();
    return !FolderForgotten(resolved->folder, known);
  }
  if (LookAtEntry(resolved)) {
    // A name that names a folder must name one at its end as well.
    if (parts.leaf.empty() && !S_ISDIR(resolved->info.st_mode)) return false;
    resolved->exists = true;
    return true;
  }
  if (errno != ENOENT || parts.leaf.empty()) return false;
  if (StatFolder(resolved->folder, &folder_info, &known) != 0 ||
      !S_ISDIR(folder_info.st_mode))
    return false;
  FindLeafInAnyCase(folder_info, resolved);
  if (FolderForgotten(resolved->folder, known)) return false;
  if (!resolved->exists) g_cache.last_missing = resolved->host;
  return true;
}

}  // namespace

bool HostPathAsGiven(std::string_view name, std::string* host) {
  name = DosNameText(name);
  if (!TakeDrive(&name)) return false;
  NameParts parts = SplitName(name);
  if (parts.leaf.empty() || IsDotOrDotDot(parts.leaf)) return false;
  *host = JoinHostPath(FolderAsGiven(parts), parts.leaf);
  return true;
}

bool FindCaseInsensitive(const std::string& folder, std::string_view name,
                         std::string* stored) {
  struct stat info;
  if (StatFolder(folder, &info) != 0) return false;
  return FindInFolder(folder, info, name, stored);
}

int ResolveName(std::string_view name, ResolvedName* resolved) {
  *resolved = ResolvedName();
  name = DosNameText(name);
  if (!TakeDrive(&name)) return kInvalidDrive;
  NameParts parts = SplitName(name);
  if (ResolveExactPath(parts, resolved)) return kOk;
  *resolved = ResolvedName();
  std::string folder = parts.absolute ? "/" : "";
  for (std::string_view component : parts.folders) {
    int error = EnterFolder(&folder, component);
    if (error != kOk) return error;
  }
  SetEntry(std::move(folder), parts.leaf, resolved);
  if (LookAtEntry(resolved)) {
    resolved->exists = true;
    return kOk;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno, false);
  struct stat folder_info;
  if (!parts.leaf.empty() && StatFolder(resolved->folder, &folder_info) == 0)
    FindLeafInAnyCase(folder_info, resolved);
  return kOk;
}

void ForgetKnownFolders() { ForgetAllFolders(); }

int KnownSearchAccess(const std::string& host) {
  const KnownFolder* known = KnownFolderAt(host);
  return known != nullptr ? known->search_errno : -1;
}

void NoteSearchAccess(const std::string& host, int error_number) {
  if (KnownFolder* known = KnownFolderAt(host)) known->search_errno = error_number;
}

void ResetNameCacheForTesting() { ForgetInheritedInstance(); }

void SetInotifyUnavailableForTesting(bool unavailable) {
  ResetNameCacheForTesting();
  g_cache.inotify_disabled = unavailable;
}

}  // namespace dos
