// DOS attributes on the host.
//
// Hidden, system and archive live in the attribute word of user.DOSATTRIB.
// Read-only has two signs, and either makes a file read-only: a clear
// owner-write bit, as chmod and this layer set it, and bit 01h of the word,
// as Samba keeps it (Samba leaves the mode writable and refuses writes
// itself).  Setting or clearing read-only sets or clears both, so that a
// Samba client and this layer always agree.
#include "platform/dos/dos_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <ctime>

#include "platform/dos/dos_attrib.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/folder_index.h"

namespace dos {

namespace {

constexpr uint16_t kStoredBits = kHidden | kSystem | kArchive;
constexpr uint16_t kOwnBits = kStoredBits | kReadOnly;

// --- Values already read ---------------------------------------------------
//
// A job asks for one file's attributes several times: the search or the
// presence test, each open for writing, the erase.  Every change of an
// extended attribute or of the mode moves the file's change time, so a
// value read while the change time was T is the file's value still while
// the status the caller has just taken shows T: it is given again without
// asking the host.  The host stamps changes from a coarse clock, whose one
// tick can give two changes one time; a value is kept only once its file's
// change time lies further back than a tick, so that no later change can
// carry that time.  A change time without a fraction may come from a file
// system that stamps whole seconds, or two, and has to lie further back.
// A value this layer stores ends what was kept of its file.

constexpr int kKeptValues = 8;
constexpr int64_t kNanoseconds = 1'000'000'000;
constexpr int64_t kSettledAfter = kNanoseconds / 20;
constexpr int64_t kSettledAfterWholeSeconds = 3 * kNanoseconds;

struct KeptValue {
  bool used = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
  bool present = false;
  DosAttrib attrib;
};

KeptValue g_kept[kKeptValues];
int g_next_kept = 0;

int64_t InNanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * kNanoseconds + time.tv_nsec;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when no change to come can be stamped with `changed`.
bool Settled(const struct timespec& changed) {
  struct timespec now {};
  // The coarse clock is read without a system call.
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  int64_t settle = changed.tv_nsec == 0 ? kSettledAfterWholeSeconds : kSettledAfter;
  return InNanoseconds(now) - InNanoseconds(changed) > settle;
}

KeptValue* KeptValueOf(const struct stat& info) {
  for (KeptValue& kept : g_kept) {
    if (kept.used && kept.device == info.st_dev && kept.inode == info.st_ino &&
        SameTime(kept.changed, info.st_ctim))
      return &kept;
  }
  return nullptr;
}

void Keep(const struct stat& info, bool present, const DosAttrib& attrib) {
  if (!Settled(info.st_ctim)) return;
  KeptValue& kept = g_kept[g_next_kept];
  g_next_kept = (g_next_kept + 1) % kKeptValues;
  kept = KeptValue{true, info.st_dev, info.st_ino, info.st_ctim, present, attrib};
}

// Ends what was kept of the file `info` describes, before this layer
// stores a value on it.
void ForgetKeptValue(const struct stat& info) {
  for (KeptValue& kept : g_kept) {
    if (kept.used && kept.device == info.st_dev && kept.inode == info.st_ino) kept = KeptValue();
  }
}

// What user.DOSATTRIB of `host`, or of the open file `fd` when it is not
// -1, holds; `*present` tells whether the file has the attribute at all.
// A value that is none of the known forms reads as an empty word.
DosAttrib ReadStoredAttrib(const std::string& host, int fd, bool* present) {
  auto get = [&](void* buffer, size_t size) {
    return fd >= 0 ? fgetxattr(fd, kDosAttribName, buffer, size)
                   : getxattr(host.c_str(), kDosAttribName, buffer, size);
  };
  char small[256];
  std::string large;
  std::string_view value;
  ssize_t got = get(small, sizeof small);
  if (got >= 0) {
    value = std::string_view(small, static_cast<size_t>(got));
  } else if (errno == ERANGE) {
    // No known form is this long, but a value is read whole before it is
    // judged.
    ssize_t size = get(nullptr, 0);
    if (size > 0 && size <= 65536) {
      large.resize(static_cast<size_t>(size));
      got = get(large.data(), large.size());
      if (got >= 0) value = std::string_view(large.data(), static_cast<size_t>(got));
    }
  }
  *present = got >= 0;
  DosAttrib attrib;
  if (*present) ParseDosAttrib(value, &attrib);
  return attrib;
}

// ReadStoredAttrib for the file whose status, just taken, is `info`: the
// value kept of it while its change time is the same.  A folder's value is
// always read: the status of a known folder is one kept from an earlier
// look (dos_names.h), not one just taken.
DosAttrib StoredAttribOf(const std::string& host, int fd, const struct stat& info, bool* present) {
  if (S_ISDIR(info.st_mode)) return ReadStoredAttrib(host, fd, present);
  if (const KeptValue* kept = KeptValueOf(info)) {
    *present = kept->present;
    return kept->attrib;
  }
  DosAttrib attrib = ReadStoredAttrib(host, fd, present);
  Keep(info, *present, attrib);
  return attrib;
}

DosAttrib StoredAttrib(const std::string& host, const struct stat& info, bool* present) {
  return StoredAttribOf(host, -1, info, present);
}

// The attribute word that gives `attributes` over `base`: bits of other
// meanings that another program stored (Windows has many) are kept.
uint32_t WordFor(const DosAttrib& base, uint16_t attributes) {
  return (base.word & ~uint32_t{kOwnBits}) | (attributes & kOwnBits);
}

// The user.DOSATTRIB value that gives a file `attributes` over what it
// holds now (`present`, `old`); false when nothing is to be written.  The
// attribute is written only when it carries a bit or was there already,
// and a value that says the same stays as it is.  It is written in the
// form it had where that is Samba's current record, which keeps Samba's
// creation time, else as text, which every reader takes.
bool StoredValueFor(bool present, const DosAttrib& old, uint16_t attributes, std::string* value) {
  uint32_t word = WordFor(old, attributes);
  if (present ? word == old.word : (attributes & kOwnBits) == 0) return false;
  *value = RewriteDosAttrib(old, word);
  return true;
}

// The permission bits for `attributes`: read-only removes every write bit,
// clearing it gives the owner write permission back.
mode_t ModeFor(const struct stat& info, uint16_t attributes) {
  mode_t mode = info.st_mode & 07777;
  // A folder keeps its permissions: on the host a folder without write
  // permission would keep new entries out, which DOS read-only never does.
  if (S_ISDIR(info.st_mode)) return mode;
  if (attributes & kReadOnly) return mode & ~static_cast<mode_t>(0222);
  if ((mode & S_IWUSR) == 0) return mode | S_IWUSR;
  return mode;
}

int ChangeMode(const std::string& host, int fd, mode_t mode) {
  return fd >= 0 ? fchmod(fd, mode) : chmod(host.c_str(), mode);
}

// Gives the file `host` (or the open file `fd`, when it is not -1), whose
// status is `info`, the mode for `attributes` and, unless `value` is
// empty, that user.DOSATTRIB value.  A file system without extended
// attributes keeps the mode alone.  Fails with 5.
int StoreAttributesOf(const std::string& host, int fd, const struct stat& info, uint16_t attributes,
                      const std::string& value) {
  int error = kOk;
  mode_t mode = info.st_mode & 07777;
  mode_t wanted = ModeFor(info, attributes);
  ForgetKeptValue(info);
  // What was known of a folder, its mode among it, is looked at again.
  if (S_ISDIR(info.st_mode)) ForgetKnownFolders();
  if (!value.empty()) {
    // The host asks write permission for user attributes, also of the
    // owner: a read-only file gets it back for the moment of the write.
    if ((mode & S_IWUSR) == 0 && ChangeMode(host, fd, mode | S_IWUSR) == 0) mode |= S_IWUSR;
    int stored = fd >= 0 ? fsetxattr(fd, kDosAttribName, value.data(), value.size(), 0)
                         : setxattr(host.c_str(), kDosAttribName, value.data(), value.size(), 0);
    if (stored != 0 && errno != ENOTSUP) error = DosErrorFromErrno(errno, false);
  }
  if (mode != wanted && ChangeMode(host, fd, wanted) != 0 && error == kOk)
    error = DosErrorFromErrno(errno, false);
  return error;
}

int StoreAttributes(const ResolvedName& resolved, uint16_t attributes, const std::string& value) {
  return StoreAttributesOf(resolved.host, -1, resolved.info, attributes, value);
}

// Resolves `name` to an existing file or folder, the entries that carry
// attributes.  Fails with 2 (missing, or neither a file nor a folder), 3,
// 15.
int ResolveEntry(const ShortString& name, ResolvedName* resolved) {
  int error = ResolveName(name.view(), resolved);
  if (error != kOk) return error;
  if (resolved->leaf.empty()) return kPathNotFound;
  if (!resolved->exists || !IsVisible(resolved->info)) return kFileNotFound;
  return kOk;
}

// The DOS attributes of an entry whose user.DOSATTRIB holds `stored`.
uint16_t AttributesFrom(const DosAttrib& stored, std::string_view leaf, const struct stat& info) {
  uint16_t attributes = stored.word & kOwnBits;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  if (S_ISDIR(info.st_mode)) attributes |= kDirectory;
  // The Unix convention for hidden entries.
  if (!leaf.empty() && leaf[0] == '.' && !IsDotOrDotDot(leaf)) attributes |= kHidden;
  return attributes;
}

}  // namespace

bool IsVisible(const struct stat& info) { return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode); }

namespace {

// Either sign of read-only, of `host` or of the open file `fd`.
bool HasReadOnlySign(const std::string& host, int fd, const struct stat& info) {
  if ((info.st_mode & S_IWUSR) == 0) return true;
  bool present = false;
  return (StoredAttribOf(host, fd, info, &present).word & kReadOnly) != 0;
}

}  // namespace

bool IsReadOnly(const std::string& host, const struct stat& info) {
  return HasReadOnlySign(host, -1, info);
}

bool IsOpenFileReadOnly(int fd, const struct stat& info) {
  return HasReadOnlySign(std::string(), fd, info);
}

uint16_t HostAttributes(const std::string& host, std::string_view leaf, const struct stat& info) {
  bool present = false;
  return AttributesFrom(StoredAttrib(host, info, &present), leaf, info);
}

void StoreCreatedAttributes(int fd, const std::string& host, const struct stat& info, bool made_new,
                            uint16_t attributes) {
  // A file made new has no stored attributes to read.
  bool present = false;
  DosAttrib old = made_new ? DosAttrib() : StoredAttrib(host, info, &present);
  ForgetKeptValue(info);
  std::string value;
  if (StoredValueFor(present, old, attributes, &value))
    fsetxattr(fd, kDosAttribName, value.data(), value.size(), 0);
  // A file created read-only is read-only by name at once, while the
  // handle that created it stays writable, as on DOS.
  if (attributes & kReadOnly) fchmod(fd, ModeFor(info, kReadOnly));
}

int GetAttributes(const ShortString& name, uint16_t* attributes) {
  *attributes = 0;
  ResolvedName resolved;
  if (int error = ResolveEntry(name, &resolved); error != kOk) return error;
  *attributes = HostAttributes(resolved.host, resolved.leaf, resolved.info);
  return kOk;
}

int SetAttributes(const ShortString& name, uint16_t attributes) {
  ResolvedName resolved;
  if (int error = ResolveEntry(name, &resolved); error != kOk) return error;
  bool present = false;
  DosAttrib old = StoredAttrib(resolved.host, resolved.info, &present);
  std::string value;
  StoredValueFor(present, old, attributes, &value);
  return StoreAttributes(resolved, attributes, value);
}

namespace {

// What a copy of the existing `from` takes: its attributes, and the
// user.DOSATTRIB value to store with them ("" for none).  The copy takes
// the source's whole word, not only the bits DOS sees, and Samba's record
// with its creation time, so that a Windows client sees the copy as it saw
// the source.
void AttributesOfSourceFile(int fd, std::string_view leaf, const struct stat& info,
                            uint16_t* attributes, std::string* value) {
  bool present = false;
  DosAttrib base = StoredAttribOf(std::string(), fd, info, &present);
  *attributes = AttributesFrom(base, leaf, info);
  value->clear();
  if (present || (*attributes & kOwnBits) != 0)
    *value = RewriteDosAttrib(base, WordFor(base, *attributes));
}

}  // namespace

int CopyAttributesBetweenOpenFiles(int source_fd, const struct stat& source_info,
                                   std::string_view source_leaf, int target_fd) {
  struct stat info;
  if (fstat(target_fd, &info) != 0) return DosErrorFromErrno(errno, false);
  uint16_t attributes = 0;
  std::string value;
  AttributesOfSourceFile(source_fd, source_leaf, source_info, &attributes, &value);
  return StoreAttributesOf(std::string(), target_fd, info, attributes, value);
}

}  // namespace dos
