#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos_attrib.h"
#include "platform/dos_names.h"

namespace dos {

namespace {

// --- Handles ---------------------------------------------------------------

// DOS hands out the lowest free handle from 5 up: 0 to 4 are the standard
// devices.  Of those, standard input, output and error are the host's.
constexpr int kFirstFileHandle = 5;
constexpr int kHandleLimit = 256;

struct OpenFile {
  int fd = -1;
  bool reads = false;
  bool writes = false;
  bool standard = false;  // a host standard stream, never closed here
};

OpenFile g_handles[kHandleLimit] = {
    {0, true, false, true},
    {1, false, true, true},
    {2, false, true, true},
};

int g_read_fault_countdown = 0;
int g_short_write_countdown = 0;
uint16_t g_short_write_bytes = 0;

OpenFile* FileOfHandle(Handle handle) {
  if (handle < 0 || handle >= kHandleLimit) return nullptr;
  OpenFile* file = &g_handles[handle];
  return file->fd >= 0 ? file : nullptr;
}

bool HandleTableFull() {
  for (int h = kFirstFileHandle; h < kHandleLimit; ++h) {
    if (g_handles[h].fd < 0) return false;
  }
  return true;
}

Handle AddHandle(int fd, bool reads, bool writes) {
  for (int h = kFirstFileHandle; h < kHandleLimit; ++h) {
    if (g_handles[h].fd < 0) {
      g_handles[h] = OpenFile{fd, reads, writes, false};
      return static_cast<Handle>(h);
    }
  }
  return kNoHandle;
}

// --- Sharing locks ---------------------------------------------------------
//
// Sharing modes are open-file-description locks on two bytes far past any
// data, so that every run of the tool (and every open within one run) sees
// the others': the "reading" byte is share-locked by an open with read
// access and exclusively locked by one that denies reading; the "writing"
// byte likewise for write access and deny write.

constexpr off_t kReadingByte = 0x7FFFFFFFFFFF0000;
constexpr off_t kWritingByte = kReadingByte + 1;

// No lock: the access of a write-only descriptor goes unannounced.
constexpr short kNoLock = -1;

// The lock an open takes on one byte.
short LockTypeFor(bool fd_reads, bool fd_writes, bool deny, bool use) {
  if (deny && fd_writes) return F_WRLCK;
  // An exclusive lock needs a descriptor open for writing.  A deny mode on
  // a read-only open takes the share lock instead: the best there is, it
  // still keeps out any open that denies this access.
  if ((deny || use) && fd_reads) return F_RDLCK;
  // A write-only descriptor cannot hold a share lock.
  return kNoLock;
}

// Locks `length` bytes from `at`; fails with 32 on a conflict.
int LockBytes(int fd, short type, off_t at, off_t length) {
  if (type == kNoLock) return kOk;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = length;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return kOk;
  if (errno == EAGAIN || errno == EACCES) return DosErrorFromErrno(EAGAIN, false);
  // A file system without locks gives no sharing, as DOS without SHARE.
  return kOk;
}

int TakeSharingLocks(int fd, bool fd_reads, bool fd_writes, bool reads,
                     bool writes, uint8_t sharing) {
  bool deny_read = sharing == kDenyReadWrite || sharing == kDenyRead;
  bool deny_write = sharing == kDenyReadWrite || sharing == kDenyWrite;
  short reading = LockTypeFor(fd_reads, fd_writes, deny_read, reads);
  short writing = LockTypeFor(fd_reads, fd_writes, deny_write, writes);
  // Two bytes that take the same lock take it in one call; a conflict on
  // either fails it whole, as it would fail one of two.
  if (reading == writing) return LockBytes(fd, reading, kReadingByte, 2);
  int error = LockBytes(fd, reading, kReadingByte, 1);
  if (error != kOk) return error;
  return LockBytes(fd, writing, kWritingByte, 1);
}

// True when another open holds `host` with a deny mode.
bool HeldWithDenyMode(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kReadingByte;
  lock.l_len = 2;
  bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

// --- Attributes ------------------------------------------------------------
//
// Hidden, system and archive live in the attribute word of user.DOSATTRIB.
// Read-only has two signs, and either makes a file read-only: a clear
// owner-write bit, as chmod and this layer set it, and bit 01h of the word,
// as Samba keeps it (Samba leaves the mode writable and refuses writes
// itself).  Setting or clearing read-only sets or clears both, so that a
// Samba client and this layer always agree.

constexpr uint16_t kStoredBits = kHidden | kSystem | kArchive;
constexpr uint16_t kOwnBits = kStoredBits | kReadOnly;

bool IsVisible(const struct stat& info) {
  return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

// What user.DOSATTRIB of `host` holds; `*present` tells whether the file
// has the attribute at all.  A value that is none of the known forms reads
// as an empty word.
DosAttrib StoredAttrib(const std::string& host, bool* present) {
  char small[256];
  std::string large;
  std::string_view value;
  ssize_t got = getxattr(host.c_str(), kDosAttribName, small, sizeof small);
  if (got >= 0) {
    value = std::string_view(small, static_cast<size_t>(got));
  } else if (errno == ERANGE) {
    // No known form is this long, but a value is read whole before it is
    // judged.
    ssize_t size = getxattr(host.c_str(), kDosAttribName, nullptr, 0);
    if (size > 0 && size <= 65536) {
      large.resize(static_cast<size_t>(size));
      got = getxattr(host.c_str(), kDosAttribName, large.data(), large.size());
      if (got >= 0) value = std::string_view(large.data(), static_cast<size_t>(got));
    }
  }
  *present = got >= 0;
  DosAttrib attrib;
  if (*present) ParseDosAttrib(value, &attrib);
  return attrib;
}

bool IsReadOnly(const std::string& host, const struct stat& info) {
  if ((info.st_mode & S_IWUSR) == 0) return true;
  bool present = false;
  return (StoredAttrib(host, &present).word & kReadOnly) != 0;
}

uint16_t DosAttributes(const std::string& host, std::string_view leaf,
                       const struct stat& info) {
  bool present = false;
  uint16_t attributes = StoredAttrib(host, &present).word & kOwnBits;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  if (S_ISDIR(info.st_mode)) attributes |= kDirectory;
  // The Unix convention for hidden entries.
  if (!leaf.empty() && leaf[0] == '.' && leaf != "." && leaf != "..")
    attributes |= kHidden;
  return attributes;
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

// Gives the existing `resolved` the mode for `attributes` and, unless
// `value` is empty, that user.DOSATTRIB value.  A file system without
// extended attributes keeps the mode alone.  Fails with 5.
int StoreAttributes(const ResolvedName& resolved, uint16_t attributes,
                    const std::string& value) {
  int error = kOk;
  const char* host = resolved.host.c_str();
  mode_t mode = resolved.info.st_mode & 07777;
  mode_t wanted = ModeFor(resolved.info, attributes);
  if (!value.empty()) {
    // The host asks write permission for user attributes, also of the
    // owner: a read-only file gets it back for the moment of the write.
    if ((mode & S_IWUSR) == 0 && chmod(host, mode | S_IWUSR) == 0) mode |= S_IWUSR;
    if (setxattr(host, kDosAttribName, value.data(), value.size(), 0) != 0 &&
        errno != ENOTSUP)
      error = DosErrorFromErrno(errno, false);
  }
  if (mode != wanted && chmod(host, wanted) != 0 && error == kOk)
    error = DosErrorFromErrno(errno, false);
  return error;
}

// --- Name helpers ----------------------------------------------------------

std::string_view DosText(const ShortString& text) {
  std::string_view view = text.view();
  return view.substr(0, view.find('\0'));
}

std::string JoinHost(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

char FoldChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// One field of a DOS wildcard: `*` matches the rest of the field, `?` one
// character or the padding past the field's end, anything else itself
// with a-z taken as A-Z.
bool MatchField(std::string_view pattern, std::string_view name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '*') return true;
    if (p == '?') continue;
    if (i >= name.size() || FoldChar(p) != FoldChar(name[i])) return false;
  }
  return name.size() <= pattern.size();
}

// Splits at the last period into name and extension fields; no period
// gives an empty extension.
void SplitFields(std::string_view text, std::string_view* base, std::string_view* ext) {
  size_t period = text.rfind('.');
  if (period == std::string_view::npos) {
    *base = text;
    *ext = std::string_view();
  } else {
    *base = text.substr(0, period);
    *ext = text.substr(period + 1);
  }
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  SplitFields(pattern, &pattern_base, &pattern_ext);
  SplitFields(name, &name_base, &name_ext);
  return MatchField(pattern_base, name_base) && MatchField(pattern_ext, name_ext);
}

// A name the search takes into its snapshot.  A host name that holds a
// backslash or starts with a drive, such as "C:\etc\X.TIC", would name
// another file when it is handed back as found, so it is passed over.
bool IsCandidate(std::string_view wildcard, std::string_view name) {
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  return name != "." && name != ".." && MatchWildcard(wildcard, name);
}

size_t LastSeparatorEnd(std::string_view name) {
  size_t end = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' || name[i] == '/' || (i == 1 && name[i] == ':')) end = i + 1;
  }
  return end;
}

ShortString HostPathAsDos(std::string_view host, size_t skip) {
  ShortString text;
  for (size_t i = skip; i < host.size() && text.size() < ShortString::kMaxLength; ++i)
    text += host[i] == '/' ? '\\' : host[i];
  return text;
}

// Opens `host` without ever blocking (a FIFO put in its place opens at
// once) and checks that it is still a regular file, whose stat goes to
// `opened` when given.
int OpenRegular(const std::string& host, int flags, int* fd, struct stat* opened = nullptr) {
  *fd = open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (*fd < 0) return DosErrorFromErrno(errno, (flags & O_CREAT) != 0 && errno == ENOENT);
  struct stat own;
  struct stat& info = opened != nullptr ? *opened : own;
  if (fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    bool folder = fstat(*fd, &info) == 0 && S_ISDIR(info.st_mode);
    close(*fd);
    *fd = -1;
    if (folder || (flags & O_CREAT)) return kAccessDenied;
    return kFileNotFound;
  }
  // O_NONBLOCK stays set: Linux takes no notice of it for a regular file
  // (open(2)), whose reads and writes block as they always do.
  return kOk;
}

int CloseWithError(int fd, int error) {
  close(fd);
  return error;
}

}  // namespace

// --- By name -------------------------------------------------------------

namespace {

// Resolves `name` to an existing file or folder, the entries that carry
// attributes.  Fails with 2 (missing, or neither a file nor a folder), 3,
// 15.
int ResolveEntry(const ShortString& name, ResolvedName* resolved) {
  int error = ResolveName(DosText(name), resolved);
  if (error != kOk) return error;
  if (resolved->leaf.empty()) return kPathNotFound;
  if (!resolved->exists || !IsVisible(resolved->info)) return kFileNotFound;
  return kOk;
}

}  // namespace

int GetAttributes(const ShortString& name, uint16_t* attributes) {
  *attributes = 0;
  ResolvedName resolved;
  if (int error = ResolveEntry(name, &resolved); error != kOk) return error;
  *attributes = DosAttributes(resolved.host, resolved.leaf, resolved.info);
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

int CopyAttributes(const ShortString& source, const ShortString& target) {
  ResolvedName from;
  if (int error = ResolveEntry(source, &from); error != kOk) return error;
  ResolvedName to;
  if (int error = ResolveEntry(target, &to); error != kOk) return error;
  uint16_t attributes = DosAttributes(from.host, from.leaf, from.info);
  bool present = false;
  DosAttrib base = StoredAttrib(from.host, &present);
  // The target takes the source's whole word, not only the bits DOS sees,
  // and Samba's record with its creation time, so that a Windows client
  // sees the copy as it saw the source.
  std::string value;
  if (present || (attributes & kOwnBits) != 0)
    value = RewriteDosAttrib(base, WordFor(base, attributes));
  return StoreAttributes(to, attributes, value);
}

int Create(const ShortString& name, uint16_t attributes, Handle* handle) {
  *handle = kNoHandle;
  ResolvedName resolved;
  int error = ResolveName(DosText(name), &resolved);
  if (error != kOk) return error;
  if (resolved.leaf.empty()) return kAccessDenied;  // names a folder
  if (resolved.exists &&
      (!S_ISREG(resolved.info.st_mode) || IsReadOnly(resolved.host, resolved.info)))
    return kAccessDenied;
  if (HandleTableFull()) return kTooManyOpenFiles;
  int fd;
  struct stat info;
  // A name that was not there is made new where it can be: a file made
  // new has nothing to cut and no stored attributes.  One made meanwhile
  // by another program is taken over as an existing one.
  bool made_new = false;
  if (!resolved.exists) {
    error = OpenRegular(resolved.host, O_RDWR | O_CREAT | O_EXCL, &fd, &info);
    made_new = error == kOk;
    if (error != kOk && error != kFileExists) return error;
  }
  if (!made_new) {
    error = OpenRegular(resolved.host, O_RDWR | O_CREAT, &fd, &info);
    if (error != kOk) return error;
  }
  // The file is cut only once the sharing check has let the create pass.
  error = TakeSharingLocks(fd, true, true, true, true, kShareCompat);
  if (error != kOk) return CloseWithError(fd, error);
  if (!made_new && ftruncate(fd, 0) != 0)
    return CloseWithError(fd, DosErrorFromErrno(errno, false));
  // DOS creates the file with the given attributes; a failure to store
  // them does not undo the create.
  bool present = false;
  DosAttrib old = made_new ? DosAttrib() : StoredAttrib(resolved.host, &present);
  std::string value;
  if (StoredValueFor(present, old, attributes, &value))
    fsetxattr(fd, kDosAttribName, value.data(), value.size(), 0);
  // A file created read-only is read-only by name at once, while the
  // handle that created it stays writable, as on DOS.
  if (attributes & kReadOnly) fchmod(fd, ModeFor(info, kReadOnly));
  *handle = AddHandle(fd, true, true);
  return kOk;
}

namespace {

// Resolves `name` to an existing regular file.  Fails with 2 (missing, or
// neither a file nor a folder: FIFOs and devices stay out of sight), 3, 5
// (a folder), 15.
int ResolveRegularFile(const ShortString& name, ResolvedName* resolved) {
  int error = ResolveName(DosText(name), resolved);
  if (error != kOk) return error;
  if (resolved->leaf.empty()) return kAccessDenied;  // names a folder
  if (!resolved->exists) return kFileNotFound;
  if (S_ISDIR(resolved->info.st_mode)) return kAccessDenied;
  if (!S_ISREG(resolved->info.st_mode)) return kFileNotFound;
  return kOk;
}

}  // namespace

int Open(const ShortString& name, uint8_t mode, Handle* handle) {
  *handle = kNoHandle;
  uint8_t access = mode & 0x07;
  uint8_t sharing = mode & 0x70;
  if (access > kReadWrite || sharing > kDenyNone) return kInvalidAccess;
  ResolvedName resolved;
  int error = ResolveRegularFile(name, &resolved);
  if (error != kOk) return error;
  bool reads = access != kWrite;
  bool writes = access != kRead;
  // DOS refuses write access to a read-only file, also to the superuser.
  if (writes && IsReadOnly(resolved.host, resolved.info)) return kAccessDenied;
  if (HandleTableFull()) return kTooManyOpenFiles;
  int flags = (mode & kNoInherit) ? O_CLOEXEC : 0;
  int fd;
  bool fd_reads = true;
  if (!writes) {
    error = OpenRegular(resolved.host, flags | O_RDONLY, &fd);
  } else {
    // A write-only open asks for reading too where the permissions allow,
    // since only a readable descriptor can announce its access by a lock.
    error = OpenRegular(resolved.host, flags | O_RDWR, &fd);
    if (error == kAccessDenied && !reads) {
      fd_reads = false;
      error = OpenRegular(resolved.host, flags | O_WRONLY, &fd);
    }
  }
  if (error != kOk) return error;
  error = TakeSharingLocks(fd, fd_reads, writes, reads, writes, sharing);
  if (error != kOk) return CloseWithError(fd, error);
  *handle = AddHandle(fd, reads, writes);
  return kOk;
}

int Delete(const ShortString& name) {
  ResolvedName resolved;
  int error = ResolveRegularFile(name, &resolved);
  if (error != kOk) return error;
  // DOS refuses to erase a read-only file, also for the superuser.
  if (IsReadOnly(resolved.host, resolved.info)) return kAccessDenied;
  // Nor does it erase a file that another program holds with a deny mode.
  if (HeldWithDenyMode(resolved.host)) return kSharingViolation;
  if (unlink(resolved.host.c_str()) != 0) return DosErrorFromErrno(errno, false);
  return kOk;
}

// --- By handle -----------------------------------------------------------

int Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->reads) return kAccessDenied;
  if (g_read_fault_countdown > 0 && --g_read_fault_countdown == 0)
    return kGeneralFailure;
  char* bytes = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < count) {
    ssize_t got = read(file->fd, bytes + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (total > 0) break;  // the bytes read count; the error comes again
      return DosErrorFromErrno(errno, false);
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
    // A stream gives what it has; only a file is read to the count.
    if (file->standard) break;
  }
  *done = static_cast<uint16_t>(total);
  return kOk;
}

int Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->writes) return kAccessDenied;
  if (count == 0) return kOk;
  size_t wanted = count;
  if (g_short_write_countdown > 0 && --g_short_write_countdown == 0)
    wanted = std::min<size_t>(wanted, g_short_write_bytes);
  const char* bytes = static_cast<const char*>(buffer);
  size_t total = 0;
  int error = kOk;
  while (total < wanted) {
    ssize_t put = write(file->fd, bytes + total, wanted - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      // A full disk is no error to DOS: the write just stores fewer bytes
      // than asked (none at all when nothing fits), and the caller sees it.
      if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG)
        error = DosErrorFromErrno(errno, false);
      break;
    }
    total += static_cast<size_t>(put);
  }
  *done = static_cast<uint16_t>(total);
  return error;
}

int Seek(Handle handle, uint8_t method, int64_t offset, int64_t* position) {
  *position = -1;
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  int whence;
  switch (method) {
    case kFromStart: whence = SEEK_SET; break;
    case kFromCurrent: whence = SEEK_CUR; break;
    case kFromEnd: whence = SEEK_END; break;
    default: return kInvalidFunction;
  }
  off_t at = lseek(file->fd, static_cast<off_t>(offset), whence);
  if (at < 0) return DosErrorFromErrno(errno, false);
  *position = at;
  return kOk;
}

int Truncate(Handle handle, int64_t length) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->writes) return kAccessDenied;
  if (ftruncate(file->fd, static_cast<off_t>(length)) != 0 ||
      lseek(file->fd, static_cast<off_t>(length), SEEK_SET) < 0)
    return DosErrorFromErrno(errno, false);
  return kOk;
}

int Close(Handle handle) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  OpenFile closing = *file;
  *file = OpenFile();
  // The host's standard streams stay open: the console writes to them.
  if (closing.standard) return kOk;
  // Closing the descriptor releases its sharing locks.  Linux releases
  // the descriptor also when close reports an error, so it is not retried.
  if (close(closing.fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno, false);
  return kOk;
}

namespace {

// The host's facts about the file open as `handle`.  Fails with 6.
int StatOfHandle(Handle handle, struct stat* info) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (fstat(file->fd, info) != 0) return DosErrorFromErrno(errno, false);
  return kOk;
}

}  // namespace

int GetFileTime(Handle handle, FileTime* time) {
  *time = FileTime();
  struct stat info;
  if (int error = StatOfHandle(handle, &info); error != kOk) return error;
  time->seconds = info.st_mtim.tv_sec;
  time->nanoseconds = info.st_mtim.tv_nsec;
  return kOk;
}

int SetFileTime(Handle handle, const FileTime& time) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = static_cast<long>(time.nanoseconds);
  if (futimens(file->fd, times) != 0) return DosErrorFromErrno(errno, false);
  return kOk;
}

int Commit(Handle handle) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (file->standard) return kOk;
  if (fsync(file->fd) != 0) return DosErrorFromErrno(errno, false);
  return kOk;
}

int StartWriteBack(Handle handle, int64_t offset, int64_t length) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (file->standard || length <= 0) return kOk;
  if (sync_file_range(file->fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE) != 0)
    return DosErrorFromErrno(errno, false);
  return kOk;
}

int CopyRange(Handle source, Handle target, int64_t count, int64_t* done) {
  *done = 0;
  OpenFile* from = FileOfHandle(source);
  OpenFile* to = FileOfHandle(target);
  if (from == nullptr || to == nullptr) return kInvalidHandle;
  if (!from->reads || !to->writes) return kAccessDenied;
  // The seams fault a Read or a Write: while one is armed the data has to
  // go through them, or the fault would never come.
  if (g_read_fault_countdown > 0 || g_short_write_countdown > 0) return kInvalidFunction;
  if (from->standard || to->standard) return kInvalidFunction;
  for (;;) {
    ssize_t copied = copy_file_range(from->fd, nullptr, to->fd, nullptr,
                                     static_cast<size_t>(std::max<int64_t>(count, 0)), 0);
    if (copied >= 0) {
      *done = copied;
      return kOk;
    }
    if (errno == EINTR) continue;
    // A full disk is no error, as for Write: nothing more was stored.
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kOk;
    return DosErrorFromErrno(errno, false);
  }
}

int GetHandleIdentity(Handle handle, FileIdentity* identity) {
  *identity = FileIdentity();
  struct stat info;
  if (int error = StatOfHandle(handle, &info); error != kOk) return error;
  identity->device = info.st_dev;
  identity->inode = info.st_ino;
  return kOk;
}

// --- Folders and drives --------------------------------------------------

int GetCurrentDrive() { return 2; }

int SelectDrive(int) { return 1; }

int GetCurrentDirectory(int drive, ShortString* path) {
  *path = ShortString();
  if (drive != 0 && drive != 3) return kInvalidDrive;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return DosErrorFromErrno(errno, true);
  std::string_view host(cwd);
  *path = HostPathAsDos(host, host.empty() ? 0 : 1);
  free(cwd);
  return kOk;
}

namespace {

// Resolves `path` to an existing folder.  Fails with 3, 15.
int ResolveFolder(const ShortString& path, ResolvedName* resolved) {
  int error = ResolveName(DosText(path), resolved);
  if (error != kOk) return error;
  if (!resolved->exists || !S_ISDIR(resolved->info.st_mode)) return kPathNotFound;
  return kOk;
}

}  // namespace

int ChangeDirectory(const ShortString& path) {
  ResolvedName resolved;
  int error = ResolveFolder(path, &resolved);
  if (error != kOk) return error;
  if (chdir(resolved.host.c_str()) != 0) return DosErrorFromErrno(errno, true);
  return kOk;
}

int ProbeDirectory(const ShortString& path) {
  ResolvedName resolved;
  int error = ResolveFolder(path, &resolved);
  if (error != kOk) return error;
  // The change would need search permission on the folder, as the
  // effective user: the superuser has it everywhere.
  if (faccessat(AT_FDCWD, resolved.host.c_str(), X_OK, AT_EACCESS) != 0)
    return DosErrorFromErrno(errno, true);
  return kOk;
}

int64_t FreeSpace(const ShortString& path) {
  ResolvedName resolved;
  if (ResolveName(DosText(path), &resolved) != kOk) return -1;
  std::string folder = resolved.folder.empty() ? "." : resolved.folder;
  if (resolved.exists && S_ISDIR(resolved.info.st_mode)) folder = resolved.host;
  struct statvfs space;
  if (statvfs(folder.c_str(), &space) != 0) return -1;
  uint64_t unit = space.f_frsize;
  uint64_t blocks = space.f_bavail;
  if (unit != 0 && blocks > static_cast<uint64_t>(INT64_MAX) / unit) return INT64_MAX;
  return static_cast<int64_t>(blocks * unit);
}

int CommitDirectoryOf(const ShortString& name) {
  ResolvedName resolved;
  int error = ResolveName(DosText(name), &resolved);
  if (error != kOk) return error;
  std::string folder = resolved.folder.empty() ? "." : resolved.folder;
  if (resolved.leaf.empty()) folder = resolved.host;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, true);
  // Some file systems cannot sync a folder (EINVAL); there is nothing more
  // to be done for them.
  if (fsync(fd) != 0 && errno != EINVAL) return CloseWithError(fd, DosErrorFromErrno(errno, false));
  close(fd);
  return kOk;
}

int GetNameIdentity(const ShortString& name, FileIdentity* identity) {
  *identity = FileIdentity();
  ResolvedName resolved;
  int error = ResolveName(DosText(name), &resolved);
  if (error != kOk) return error;
  if (!resolved.exists || !IsVisible(resolved.info)) return kFileNotFound;
  identity->device = resolved.info.st_dev;
  identity->inode = resolved.info.st_ino;
  return kOk;
}

int TrueName(const ShortString& name, ShortString* result) {
  *result = ShortString();
  ResolvedName resolved;
  int error = ResolveName(DosText(name), &resolved);
  if (error != kOk) return error;
  std::string real;
  if (char* path = realpath(resolved.exists ? resolved.host.c_str()
                                            : (resolved.folder.empty() ? "." : resolved.folder.c_str()),
                            nullptr)) {
    real = path;
    free(path);
  } else {
    return DosErrorFromErrno(errno, true);
  }
  if (!resolved.exists) real = JoinHost(real, resolved.leaf);
  // A cut name could name another file; a name too long for the text is
  // refused instead.
  if (real.size() + 2 > ShortString::kMaxLength) return kPathNotFound;
  *result = "C:";
  *result += HostPathAsDos(real, 0);
  return kOk;
}

// --- Directory search ----------------------------------------------------

int FindFirst(const ShortString& pattern, uint16_t search_attributes,
              SearchRecord* record) {
  record->folder.clear();
  record->names.clear();
  record->order.clear();
  record->next = 0;
  record->search_attributes = search_attributes;
  std::string_view text = DosText(pattern);
  size_t split = LastSeparatorEnd(text);
  std::string_view wildcard = text.substr(split);
  ResolvedName resolved;
  int error = ResolveName(text.substr(0, split), &resolved);
  if (error != kOk) return error;
  if (!resolved.exists || !S_ISDIR(resolved.info.st_mode)) return kPathNotFound;
  DIR* dir = opendir(resolved.host.c_str());
  if (dir == nullptr) return DosErrorFromErrno(errno, true);
  // A first pass counts, so that the snapshot is made once at its size.
  size_t count = 0;
  size_t bytes = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (IsCandidate(wildcard, entry->d_name)) {
      ++count;
      bytes += strlen(entry->d_name) + 1;
    }
  }
  rewinddir(dir);
  record->names.reserve(bytes);
  record->order.reserve(count);
  while (struct dirent* entry = readdir(dir)) {
    std::string_view found(entry->d_name);
    if (!IsCandidate(wildcard, found)) continue;
    if (record->names.size() + found.size() + 1 >= UINT32_MAX) break;
    record->order.push_back(static_cast<uint32_t>(record->names.size()));
    record->names.append(found);
    record->names += '\0';
  }
  closedir(dir);
  const char* names = record->names.c_str();
  std::sort(record->order.begin(), record->order.end(),
            [names](uint32_t a, uint32_t b) {
              return std::string_view(names + a) < std::string_view(names + b);
            });
  record->folder = resolved.host;
  return FindNext(record);
}

int FindNext(SearchRecord* record) {
  while (record->next < record->order.size()) {
    std::string_view found(record->names.c_str() + record->order[record->next]);
    ++record->next;
    // Each candidate is looked at as it is handed out: an entry erased
    // since the search began is passed over, and attributes are current.
    std::string host = JoinHost(record->folder, found);
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || !IsVisible(info)) continue;
    uint16_t attributes = DosAttributes(host, found, info);
    // An entry is returned only when the search attribute holds each of
    // its hidden, system and directory bits.
    if (attributes & (kHidden | kSystem | kDirectory) & ~record->search_attributes)
      continue;
    record->name = found;
    record->attributes = attributes;
    record->size = info.st_size;
    return kOk;
  }
  std::string().swap(record->names);
  std::vector<uint32_t>().swap(record->order);
  return kNoMoreFiles;
}

// Names and patterns split at their last period into a name and an
// extension field, each matched on its own without cutting to 8.3.  As in
// DOS, a pattern without a period has an empty extension field: "*" matches
// only names without an extension, while "*.*" matches every name.
bool WildcardMatch(const ShortString& pattern, const ShortString& name) {
  return MatchWildcard(DosText(pattern), DosText(name));
}

// --- Test seams ----------------------------------------------------------

void InjectReadFaultForTesting(int nth) { g_read_fault_countdown = nth > 0 ? nth : 0; }

void InjectShortWriteForTesting(int nth, uint16_t short_write_bytes) {
  g_short_write_countdown = nth > 0 ? nth : 0;
  g_short_write_bytes = short_write_bytes;
}

}  // namespace dos
