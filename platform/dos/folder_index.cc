// The folder index: the names of a few folders, each kept current by an
// inotify watch, and the known folders that the same watches vouch for.
#include "platform/dos/folder_index.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos/dos_name_rules.h"

namespace dos {

namespace {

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
void KeepBetterMatch(std::string_view candidate, std::string_view wanted, bool* found,
                     std::string* best) {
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

// A run routed by area works in the folders of every area it carries, a
// file folder and a listing's folder each, in turn as the TICs' random
// names come: an index dropped for want of room would be read afresh for
// nearly every job.  An unused index costs about a hundred bytes.
constexpr int kCachedFolders = 64;
constexpr uint32_t kEmptySlot = 0;
// IN_ATTRIB tells of a change to the folder's own mode, which the known
// folders below must not outlive; the same event for an entry is passed
// over.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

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
// afresh and works through an open of it (copy_placement.cc).  A change of the
// working directory, which gives a relative path another meaning, and an
// attribute this layer stores on a folder end the knowledge at once.  A
// folder reached through a link, which can be pointed elsewhere with no
// event in the folder, is never known.  A rename of a folder further up,
// which no watch of this folder sees, is not seen: the folders of a run
// are taken as resolved once.

// As many as there are indexes: a folder can be known only while its
// index is kept.
constexpr int kKnownFolders = kCachedFolders;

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
  for (size_t at = HomeSlot(index, name); index.slots[at] != kEmptySlot; at = NextSlot(index, at)) {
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
  if ((index->live + 1) * 4 > index->slots.size() * 3) ResizeTable(index, 2 * index->live + 16);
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
  if (index->dead_bytes > 65536 && index->dead_bytes * 2 > index->names.size()) PackNames(index);
}

bool LookupName(const FolderIndex& index, std::string_view name, std::string* stored) {
  bool found = false;
  if (index.slots.empty()) return false;
  for (size_t at = HomeSlot(index, name); index.slots[at] != kEmptySlot; at = NextSlot(index, at)) {
    std::string_view candidate = SlotName(index, index.slots[at]);
    if (FoldEqual(candidate, name)) KeepBetterMatch(candidate, name, &found, stored);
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

// The index of the folder whose stat is `info`, or nullptr.
FolderIndex* IndexOfFolder(const struct stat& info) {
  for (FolderIndex& candidate : g_cache.folders) {
    if (candidate.used && candidate.device == info.st_dev && candidate.inode == info.st_ino)
      return &candidate;
  }
  return nullptr;
}

// The current index of `folder` (whose stat is `given`), built on first
// use; nullptr when the folder cannot be watched or read.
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

// The same answer as the index, by reading the whole folder.
bool ScanFolder(const std::string& folder, std::string_view name, std::string* stored) {
  DIR* dir = opendir(HostFolderPath(folder));
  if (dir == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (FoldEqual(candidate, name)) KeepBetterMatch(candidate, name, &found, stored);
  }
  closedir(dir);
  return found;
}

}  // namespace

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
    if (!known.used || (slot->used && known.last_use < slot->last_use)) slot = &known;
  }
  *slot = KnownFolder();
  slot->used = true;
  slot->host.assign(host);
  slot->watch = index->watch;
  slot->info = info;
  slot->last_use = ++g_cache.clock;
}

int StatFolder(const std::string& folder, struct stat* info, bool* known_before) {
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

bool FindInFolder(const std::string& folder, const struct stat& info, std::string_view name,
                  std::string* stored) {
  if (name.empty() || IsDotOrDotDot(name)) return false;
  if (InotifyReady()) {
    if (FolderIndex* index = CurrentIndex(folder, info)) return LookupName(*index, name, stored);
  }
  // Without inotify no index can be trusted: every lookup reads the folder.
  return ScanFolder(folder, name, stored);
}

bool IndexHoldsNoEntry(dev_t device, ino_t inode, std::string_view name) {
  if (name.empty() || IsDotOrDotDot(name) || !InotifyReady()) return false;
  DrainEvents();
  for (const FolderIndex& index : g_cache.folders) {
    if (!index.used || !index.current || index.device != device || index.inode != inode) continue;
    std::string stored;
    return !LookupName(index, name, &stored);
  }
  return false;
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
