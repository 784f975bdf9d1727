// DOS attributes on the host.
//
// Hidden, system and archive live in the attribute word of user.DOSATTRIB.
// Read-only has two signs, and either makes a file read-only: a clear
// owner-write bit, as chmod and this layer set it, and bit 01h of the word,
// as Samba keeps it (Samba leaves the mode writable and refuses writes
// itself).  Setting or clearing read-only sets or clears both, so that a
// Samba client and this layer always agree.
#include "platform/dos_attributes.h"

#include <sys/xattr.h>

#include <cerrno>

#include "platform/dos_attrib.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"

namespace dos {

namespace {

constexpr uint16_t kStoredBits = kHidden | kSystem | kArchive;
constexpr uint16_t kOwnBits = kStoredBits | kReadOnly;

// What user.DOSATTRIB of `host`, or of the open file `fd` when it is not
// -1, holds; `*present` tells whether the file has the attribute at all.
// A value that is none of the known forms reads as an empty word.
DosAttrib StoredAttribOf(const std::string& host, int fd, bool* present) {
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

DosAttrib StoredAttrib(const std::string& host, bool* present) {
  return StoredAttribOf(host, -1, present);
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
bool StoredValueFor(bool present, const DosAttrib& old, uint16_t attributes,
                    std::string* value) {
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
int StoreAttributesOf(const std::string& host, int fd, const struct stat& info,
                      uint16_t attributes, const std::string& value) {
  int error = kOk;
  mode_t mode = info.st_mode & 07777;
  mode_t wanted = ModeFor(info, attributes);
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

int StoreAttributes(const ResolvedName& resolved, uint16_t attributes,
                    const std::string& value) {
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
  if (!leaf.empty() && leaf[0] == '.' && !IsDotOrDotDot(leaf))
    attributes |= kHidden;
  return attributes;
}

}  // namespace

bool IsVisible(const struct stat& info) {
  return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

bool IsReadOnly(const std::string& host, const struct stat& info) {
  if ((info.st_mode & S_IWUSR) == 0) return true;
  bool present = false;
  return (StoredAttrib(host, &present).word & kReadOnly) != 0;
}

uint16_t HostAttributes(const std::string& host, std::string_view leaf,
                        const struct stat& info) {
  bool present = false;
  return AttributesFrom(StoredAttrib(host, &present), leaf, info);
}

void StoreCreatedAttributes(int fd, const std::string& host, const struct stat& info,
                            bool made_new, uint16_t attributes) {
  // A file made new has no stored attributes to read.
  bool present = false;
  DosAttrib old = made_new ? DosAttrib() : StoredAttrib(host, &present);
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
  DosAttrib old = StoredAttrib(resolved.host, &present);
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
  DosAttrib base = StoredAttribOf(std::string(), fd, &present);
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
