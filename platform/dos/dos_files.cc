// The handle and by-name services of the DOS layer: the handle table, the
// sharing locks, files by name, transfers by handle, folders and drives.
#include "platform/dos/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"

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
  // Who the open file is, taken at the open: an open file stays the file
  // it is whatever happens to its name.
  FileIdentity identity;
};

OpenFile g_handles[kHandleLimit] = {
    {0, true, false, true, {}},
    {1, false, true, true, {}},
    {2, false, true, true, {}},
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

// Hands out the lowest free handle for `fd`, the file whose stat is
// `info`.
Handle AddHandle(int fd, bool reads, bool writes, const struct stat& info) {
  for (int h = kFirstFileHandle; h < kHandleLimit; ++h) {
    if (g_handles[h].fd < 0) {
      g_handles[h] = OpenFile{fd, reads, writes, false, FileIdentity{info.st_dev, info.st_ino}};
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

// What one open asks of the sharing locks.
struct SharingAccess {
  // The access the host descriptor was opened with: what it can lock.
  bool descriptor_reads = false;
  bool descriptor_writes = false;
  // The access the DOS open mode asked for: what the open announces.
  bool reads = false;
  bool writes = false;
  // The sharing bits of the open mode: what the open denies to others.
  uint8_t sharing = kShareCompat;
};

// A create opens for reading and writing in the compatibility mode.
constexpr SharingAccess kCreateAccess = {.descriptor_reads = true,
                                         .descriptor_writes = true,
                                         .reads = true,
                                         .writes = true,
                                         .sharing = kShareCompat};

// A temporary file is held for reading and writing, denied to others, so
// that a sweep can tell it is in use.
constexpr SharingAccess kTemporaryAccess = {.descriptor_reads = true,
                                            .descriptor_writes = true,
                                            .reads = true,
                                            .writes = true,
                                            .sharing = kDenyReadWrite};

// No lock: the access of a write-only descriptor goes unannounced.
constexpr short kNoLock = -1;

// The lock an open takes on one byte, which `deny` tells it to keep others
// from and `use` tells it announces.
short LockTypeFor(const SharingAccess& access, bool deny, bool use) {
  if (deny && access.descriptor_writes) return F_WRLCK;
  // An exclusive lock needs a descriptor open for writing.  A deny mode on
  // a read-only open takes the share lock instead: the best there is, it
  // still keeps out any open that denies this access.
  if ((deny || use) && access.descriptor_reads) return F_RDLCK;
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
  if (errno == EAGAIN || errno == EACCES) return kSharingViolation;
  // A file system without locks gives no sharing, as DOS without SHARE.
  return kOk;
}

// Takes the locks of `access` on the open `fd`; fails with 32 when another
// open's locks conflict.
int TakeSharingLocks(int fd, const SharingAccess& access) {
  bool deny_read = access.sharing == kDenyReadWrite || access.sharing == kDenyRead;
  bool deny_write = access.sharing == kDenyReadWrite || access.sharing == kDenyWrite;
  short reading = LockTypeFor(access, deny_read, access.reads);
  short writing = LockTypeFor(access, deny_write, access.writes);
  // Two bytes that take the same lock take it in one call; a conflict on
  // either fails it whole, as it would fail one of two.
  if (reading == writing) return LockBytes(fd, reading, kReadingByte, 2);
  int error = LockBytes(fd, reading, kReadingByte, 1);
  if (error != kOk) return error;
  return LockBytes(fd, writing, kWritingByte, 1);
}

// True when another open holds the file open as `fd` with a deny mode.
bool OpenFileHeldWithDenyMode(int fd) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kReadingByte;
  lock.l_len = 2;
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// True when another open holds `host` with a deny mode.  With `follow`
// false a symbolic link under `host` is not opened, and counts as not held.
bool HeldWithDenyMode(const std::string& host, bool follow = true) {
  int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return false;
  bool held = OpenFileHeldWithDenyMode(fd);
  close(fd);
  return held;
}

// --- Host paths ------------------------------------------------------------

// The DOS text of the host path `host` from byte `skip` on, each '/' a
// backslash.  False when no DOS text names that path: a component that
// holds a backslash would read as two components (a folder "a\b" as the
// folder b in the folder a), and a cut text would name another path.
bool SpellHostPath(std::string_view host, size_t skip, ShortString* text) {
  *text = ShortString();
  std::string_view path = host.substr(std::min(skip, host.size()));
  if (path.find('\\') != std::string_view::npos) return false;
  if (path.size() > ShortString::kMaxLength) return false;
  for (char c : path) text->Append(c == '/' ? '\\' : c);
  return true;
}

int CloseWithError(int fd, int error) {
  close(fd);
  return error;
}

// The refusal of an open of `host` that found no regular file, but an
// entry of the status `info` (unknown when `stated` is false), for an open
// with the host `flags`.
int RefusalOfNonRegular(bool stated, const struct stat& info, int flags) {
  if ((stated && S_ISDIR(info.st_mode)) || (flags & O_CREAT)) return kAccessDenied;
  return kFileNotFound;
}

// Opens `host` as OpenRegular does once a plain open has met a lease: a
// lease break (an NFS delegation, a Samba oplock) makes a non-blocking open
// fail at once, where a blocking one waits for the holder to let go, as
// the shell's `>>` waits.  Only a regular file is ever opened blocking:
// the entry is first taken as a path alone (O_PATH opens no FIFO and no
// device, and with O_NOFOLLOW no link's target), looked at, and the file
// so held is opened for real through /proc/self/fd, which reaches that one
// file and no other.  Where no such reopen can be made (no /proc), the
// open fails with 32, as it did without waiting.
int OpenPastLease(const std::string& host, int flags, int* fd, struct stat* info) {
  *fd = -1;
  int path = open(host.c_str(), O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW));
  if (path < 0) return DosErrorFromErrno(errno, (flags & O_CREAT) != 0 && errno == ENOENT);
  struct stat entry;
  bool stated = fstat(path, &entry) == 0;
  if (!stated || !S_ISREG(entry.st_mode))
    return CloseWithError(path, RefusalOfNonRegular(stated, entry, flags));
  std::string held = "/proc/self/fd/" + std::to_string(path);
  int reopen_flags = (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK)) | O_NOCTTY;
  int opened;
  do {
    opened = open(held.c_str(), reopen_flags);
  } while (opened < 0 && errno == EINTR);
  int open_errno = errno;
  close(path);
  if (opened < 0)
    return open_errno == ENOENT ? kSharingViolation : DosErrorFromErrno(open_errno, false);
  // What was looked at is what is opened, or nothing is.
  if (fstat(opened, info) != 0 || info->st_dev != entry.st_dev || info->st_ino != entry.st_ino)
    return CloseWithError(opened, kSharingViolation);
  *fd = opened;
  return kOk;
}

// Opens `host` without ever blocking on what is no regular file (a FIFO
// put in its place opens at once) and checks that it is still a regular
// file, whose stat goes to `opened` when given.  A regular file held with
// a lease is waited for (OpenPastLease).
int OpenRegular(const std::string& host, int flags, int* fd, struct stat* opened) {
  struct stat own;
  struct stat& info = opened != nullptr ? *opened : own;
  *fd = open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (*fd < 0 && errno == EWOULDBLOCK) return OpenPastLease(host, flags, fd, &info);
  if (*fd < 0) return DosErrorFromErrno(errno, (flags & O_CREAT) != 0 && errno == ENOENT);
  bool stated = fstat(*fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    close(*fd);
    *fd = -1;
    return RefusalOfNonRegular(stated, info, flags);
  }
  // O_NONBLOCK stays set: Linux takes no notice of it for a regular file
  // (open(2)), whose reads and writes block as they always do.
  return kOk;
}

}  // namespace

// --- By name -------------------------------------------------------------

int Create(const ShortString& name, uint16_t attributes, Handle* handle) {
  *handle = kNoHandle;
  // A name without room for the DOS terminator is refused as the file
  // primitives refuse it, as not found: created, it could empty a file
  // that their existence test could not see.
  if (!HasRoomForTerminator(name.view())) return kPathNotFound;
  ResolvedName resolved;
  int error = ResolveName(name.view(), &resolved);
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
  error = TakeSharingLocks(fd, kCreateAccess);
  if (error != kOk) return CloseWithError(fd, error);
  if (!made_new && ftruncate(fd, 0) != 0)
    return CloseWithError(fd, DosErrorFromErrno(errno, false));
  // DOS creates the file with the given attributes.
  StoreCreatedAttributes(fd, resolved.host, info, made_new, attributes);
  *handle = AddHandle(fd, true, true, info);
  return kOk;
}

namespace {

// Resolves `name` to an existing regular file.  Fails with 2 (missing, or
// neither a file nor a folder: FIFOs and devices stay out of sight), 3, 5
// (a folder), 15.
int ResolveRegularFile(const ShortString& name, ResolvedName* resolved) {
  int error = ResolveName(name.view(), resolved);
  if (error != kOk) return error;
  if (resolved->leaf.empty()) return kAccessDenied;  // names a folder
  if (!resolved->exists) return kFileNotFound;
  if (S_ISDIR(resolved->info.st_mode)) return kAccessDenied;
  if (!S_ISREG(resolved->info.st_mode)) return kFileNotFound;
  return kOk;
}

// Resolves `name` to an entry that is itself a plain file.  A symbolic
// link is taken for what it is, not for what it points to: DOS has no
// links, and following one would bring a file from anywhere on the host
// under a name of this folder.  Fails with 2 (missing, a link, a FIFO, a
// socket, a device), 3, 5 (a folder), 15.
int ResolvePlainFile(const ShortString& name, ResolvedName* resolved) {
  int error = ResolveName(name.view(), resolved);
  if (error != kOk) return error;
  if (resolved->leaf.empty()) return kAccessDenied;  // names a folder
  // The resolution looked at the entry itself: a link is no plain file,
  // and for any other entry `info` is the entry's own stat.
  if (!resolved->exists || resolved->link) return kFileNotFound;
  if (S_ISDIR(resolved->info.st_mode)) return kAccessDenied;
  if (!S_ISREG(resolved->info.st_mode)) return kFileNotFound;
  return kOk;
}

// Open of the file `host`, a plain file entry when `plain_only`, with a
// mode already found valid.
int OpenHost(const std::string& host, uint8_t mode, bool plain_only, Handle* handle) {
  uint8_t access = mode & 0x07;
  uint8_t sharing = mode & 0x70;
  int error = kOk;
  bool reads = access != kWrite;
  bool writes = access != kRead;
  int flags = (mode & kNoInherit) ? O_CLOEXEC : 0;
  // A link put in the entry's place since it was looked at is not
  // followed either.
  if (plain_only) flags |= O_NOFOLLOW;
  int fd;
  struct stat info;
  bool fd_reads = true;
  if (!writes) {
    error = OpenRegular(host, flags | O_RDONLY, &fd, &info);
  } else {
    // A write-only open asks for reading too where the permissions allow,
    // since only a readable descriptor can announce its access by a lock.
    error = OpenRegular(host, flags | O_RDWR, &fd, &info);
    if (error == kAccessDenied && !reads) {
      fd_reads = false;
      error = OpenRegular(host, flags | O_WRONLY, &fd, &info);
    }
  }
  if (error != kOk) return error;
  // DOS refuses write access to a read-only file, also to the superuser.
  // The file is asked through the open itself: the answer is the one of
  // the file opened.
  if (writes && IsOpenFileReadOnly(fd, info)) return CloseWithError(fd, kAccessDenied);
  if (HandleTableFull()) return CloseWithError(fd, kTooManyOpenFiles);
  error = TakeSharingLocks(fd, {.descriptor_reads = fd_reads,
                                .descriptor_writes = writes,
                                .reads = reads,
                                .writes = writes,
                                .sharing = sharing});
  if (error != kOk) return CloseWithError(fd, error);
  *handle = AddHandle(fd, reads, writes, info);
  return kOk;
}

// Opens `name` where it stands as given, when it is a regular file there
// (a plain file entry when `plain_only`) and the open goes through: the
// common case, without a look before the open.  The open never blocks and
// the file is looked at through it, so nothing else is taken for a file;
// and only a device node, which only the superuser can make, notices being
// opened.  False when it does not go through: the name is then resolved
// in full, which tells every other case apart (another letter case, a
// folder, a link, a missing name, a refusal) and gives its error.
bool OpenAsGiven(const ShortString& name, uint8_t mode, bool plain_only, Handle* handle) {
  std::string host;
  return HostPathAsGiven(name.view(), &host) &&
         OpenHost(host, mode, plain_only, handle) == kOk;
}

bool IsValidOpenMode(uint8_t mode) {
  return (mode & 0x07) <= kReadWrite && (mode & 0x70) <= kDenyNone;
}

// Open, of any regular file or of a plain file entry only.
int OpenByName(const ShortString& name, uint8_t mode, bool plain_only, Handle* handle) {
  *handle = kNoHandle;
  if (!IsValidOpenMode(mode)) return kInvalidAccess;
  if (OpenAsGiven(name, mode, plain_only, handle)) return kOk;
  ResolvedName resolved;
  int error = plain_only ? ResolvePlainFile(name, &resolved) : ResolveRegularFile(name, &resolved);
  if (error != kOk) return error;
  return OpenHost(resolved.host, mode, plain_only, handle);
}

}  // namespace

int Open(const ShortString& name, uint8_t mode, Handle* handle) {
  return OpenByName(name, mode, false, handle);
}

int OpenPlainFile(const ShortString& name, uint8_t mode, Handle* handle) {
  return OpenByName(name, mode, true, handle);
}

int OpenOrCreate(const ShortString& name, uint8_t mode, Handle* handle) {
  *handle = kNoHandle;
  if ((mode & 0x07) != kReadWrite || !IsValidOpenMode(mode)) return kInvalidAccess;
  // As for Create.
  if (!HasRoomForTerminator(name.view())) return kPathNotFound;
  // An existing file is opened as OpenPlainFile opens it.
  if (OpenAsGiven(name, mode, true, handle)) return kOk;
  ResolvedName resolved;
  int error = ResolveName(name.view(), &resolved);
  if (error != kOk) return error;
  if (resolved.leaf.empty()) return kAccessDenied;  // names a folder
  // The file is written where its name stands, never through a link:
  // whoever may write its folder could otherwise aim the writes at any file
  // the run may write, or have one made anywhere.  A link is refused as a
  // folder is, live or dangling.
  if (resolved.link) return kAccessDenied;
  if (resolved.exists) {
    if (!S_ISREG(resolved.info.st_mode)) return kAccessDenied;
    return OpenHost(resolved.host, mode, true, handle);
  }
  if (HandleTableFull()) return kTooManyOpenFiles;
  int flags = (mode & kNoInherit) ? O_CLOEXEC : 0;
  // Neither exclusive nor cutting: a file that another program made since
  // the look above is opened as it stands, with what it wrote kept.
  int fd;
  struct stat info;
  // A link put in the name's place since the look above is not followed.
  error = OpenRegular(resolved.host, flags | O_RDWR | O_CREAT | O_NOFOLLOW, &fd, &info);
  if (error != kOk) return error;
  SharingAccess access = kCreateAccess;
  access.sharing = static_cast<uint8_t>(mode & 0x70);
  error = TakeSharingLocks(fd, access);
  if (error != kOk) return CloseWithError(fd, error);
  *handle = AddHandle(fd, true, true, info);
  return kOk;
}

int GetPlainFileAttributes(const ShortString& name, uint16_t* attributes) {
  *attributes = 0;
  ResolvedName resolved;
  int error = ResolvePlainFile(name, &resolved);
  if (error != kOk) return error;
  *attributes = HostAttributes(resolved.host, resolved.leaf, resolved.info);
  return kOk;
}

namespace {

// An erase asks its questions through an open of the entry itself, which
// never blocks on what is no file and never follows a link: an erase opens
// nothing that a link put in the entry's place leads to (a FIFO, a device,
// a file on a stalled mount).
constexpr int kEraseOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;

// Erases the plain file entry `host`, open as `fd` (status `info`) with
// kEraseOpenFlags, when DOS would: it is not read-only (also for the
// superuser) and no other open holds it with a deny mode.  Closes `fd`.
// Fails with 5, 32, and the DOS error of the removal.
int EraseOpenEntry(const std::string& host, int fd, const struct stat& info) {
  int error = kOk;
  if (IsOpenFileReadOnly(fd, info)) error = kAccessDenied;
  else if (OpenFileHeldWithDenyMode(fd)) error = kSharingViolation;
  close(fd);
  if (error == kOk && unlink(host.c_str()) != 0) error = DosErrorFromErrno(errno, false);
  return error;
}

// Deletes `name` where it stands as given, when it is a plain file entry
// there: the common case.  A link there is the entry of that name, which
// is no file (2): it stays, and what it leads to is not looked at.  False,
// with nothing done, for any other case: Delete then resolves the name in
// full.  Otherwise `*error` is the outcome.
bool DeleteAsGiven(const ShortString& name, int* error) {
  std::string host;
  if (!HostPathAsGiven(name.view(), &host)) return false;
  int fd;
  struct stat info;
  if (OpenRegular(host, kEraseOpenFlags, &fd, &info) == kOk) {
    *error = EraseOpenEntry(host, fd, info);
    return true;
  }
  struct stat entry;
  if (lstat(host.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return false;
  *error = kFileNotFound;
  return true;
}

}  // namespace

int Delete(const ShortString& name) {
  int outcome = kOk;
  if (DeleteAsGiven(name, &outcome)) return outcome;
  ResolvedName resolved;
  int error = ResolvePlainFile(name, &resolved);
  if (error != kOk) return error;
  int fd;
  struct stat info;
  error = OpenRegular(resolved.host, kEraseOpenFlags, &fd, &info);
  if (error != kOk) return error;
  return EraseOpenEntry(resolved.host, fd, info);
}

namespace {

// Tells what a rename would replace under the resolved name, looked at
// without following a link: nothing, a link, or a plain file that DOS would let go
// (not read-only, not held with a deny mode).  `*given_back` is the room
// that the file system gets back: the blocks of a plain file that has no
// other name.
int CheckReplaceable(const ResolvedName& resolved, int64_t* given_back) {
  *given_back = 0;
  // The resolution has looked at the entry itself, and found none, or a
  // link: a link is an entry like any other, which the rename replaces,
  // and what it points to is never looked at.
  if (!resolved.exists || resolved.link) return kOk;
  const std::string& host = resolved.host;
  const struct stat& info = resolved.info;
  if (!S_ISREG(info.st_mode) || IsReadOnly(host, info)) return kAccessDenied;
  if (HeldWithDenyMode(host, false)) return kSharingViolation;
  if (info.st_nlink == 1) *given_back = static_cast<int64_t>(info.st_blocks) * 512;
  return kOk;
}

// Resolves the name a rename puts a file under.  Fails with 3, 5 (the name
// ends in a separator, so it names a folder), 15.
int ResolveRenameTarget(const ShortString& name, ResolvedName* resolved) {
  int error = ResolveName(name.view(), resolved);
  if (error != kOk) return error;
  if (resolved->leaf.empty()) return kAccessDenied;
  return kOk;
}

}  // namespace

int ProbeReplace(const ShortString& name, int64_t* given_back, FileIdentity* leads_to) {
  *given_back = 0;
  if (leads_to != nullptr) *leads_to = FileIdentity();
  ResolvedName resolved;
  int error = ResolveRenameTarget(name, &resolved);
  if (error != kOk) return error;
  if (leads_to != nullptr && resolved.exists && IsVisible(resolved.info))
    *leads_to = FileIdentity{resolved.info.st_dev, resolved.info.st_ino};
  return CheckReplaceable(resolved, given_back);
}

int Rename(const ShortString& from, const ShortString& to) {
  ResolvedName source;
  int error = ResolveName(from.view(), &source);
  if (error != kOk) return error;
  // Only a plain file is moved: a link put in place of a file would hand
  // the file area whatever it points to.
  if (source.leaf.empty() || !source.exists || source.link || !S_ISREG(source.info.st_mode))
    return kFileNotFound;
  ResolvedName target;
  error = ResolveRenameTarget(to, &target);
  if (error != kOk) return error;
  int64_t given_back = 0;
  error = CheckReplaceable(target, &given_back);
  if (error != kOk) return error;
  if (rename(source.host.c_str(), target.host.c_str()) != 0) return DosErrorFromErrno(errno, false);
  return kOk;
}

namespace {

// Temporary names: ".vektic-", eight hexadecimal digits, ".tmp".  The
// leading period hides them from the host's listings, from Samba's clients
// and from this layer's own search.
constexpr std::string_view kTemporaryPrefix = ".vektic-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryDigits = 8;
// Names are drawn at random; a name that is taken is passed over for the
// next, and so many taken in a row means the folder refuses new entries.
constexpr int kTemporaryTries = 64;

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
    return false;
  std::string_view digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The numbers of a run's names: one draw of the kernel's randomness at the
// first name, then steps of an odd constant, which visit every number once
// before any comes again.  Names so differ between runs, and within one a
// name is never drawn twice.
uint32_t NextTemporaryNumber() {
  static bool seeded = false;
  static uint32_t number = 0;
  constexpr uint32_t kStep = 2654435761u;
  if (!seeded) {
    seeded = true;
    if (getrandom(&number, sizeof number, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof number)) {
      // Without the kernel's randomness, the process and the clock still
      // make names that differ between runs.
      struct timespec now {};
      clock_gettime(CLOCK_REALTIME, &now);
      number = static_cast<uint32_t>(getpid()) * kStep ^ static_cast<uint32_t>(now.tv_nsec);
    }
  }
  number += kStep;
  return number;
}

std::string NewTemporaryName() {
  uint32_t number = NextTemporaryNumber();
  // The digits are made here, not by printf, whose machinery alone would
  // add some hundred kilobytes of the C library to the resident memory.
  std::string name(kTemporaryPrefix);
  for (int shift = 4 * (static_cast<int>(kTemporaryDigits) - 1); shift >= 0; shift -= 4)
    name += "0123456789abcdef"[(number >> shift) & 0xF];
  name += kTemporarySuffix;
  return name;
}

// Resolves `path` to an existing folder.  Fails with 3, 15.
int ResolveFolder(const ShortString& path, ResolvedName* resolved) {
  int error = ResolveName(path.view(), resolved);
  if (error != kOk) return error;
  if (!resolved->exists || !S_ISDIR(resolved->info.st_mode)) return kPathNotFound;
  return kOk;
}

// Makes `host` as a new file, whose stat goes to `held`, and holds it
// deny-read-write.  O_EXCL makes the create fail on any entry of that
// name, a dangling link included, so nothing is ever created through a
// link.  A sweep can open the file between its create and its lock and
// take it for abandoned; the file is then left to the sweep (80, so that
// another name is tried).  A sweep removes a file only while it holds the
// lock, so once this open holds it, a file the sweep took has no name left.
int CreateHeldNew(int folder_fd, const std::string& host, int* fd, struct stat* held) {
  *fd = openat(folder_fd, host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
  if (*fd < 0) return DosErrorFromErrno(errno, errno == ENOENT);
  if (TakeSharingLocks(*fd, kTemporaryAccess) != kOk || fstat(*fd, held) != 0 ||
      held->st_nlink == 0) {
    close(*fd);
    *fd = -1;
    return kFileExists;
  }
  return kOk;
}

// Removes the temporary `leaf` of the open folder `folder_fd` when no open
// holds it.  Its lock is taken first, so that a run that holds it keeps it,
// and the name is removed only while it still names the file locked.
void RemoveIfAbandoned(int folder_fd, const char* leaf) {
  int fd = openat(folder_fd, leaf, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kReadingByte;
  lock.l_len = 2;
  struct stat held;
  struct stat named;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && fcntl(fd, F_OFD_SETLK, &lock) == 0 &&
      fstatat(folder_fd, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    unlinkat(folder_fd, leaf, 0);
  close(fd);
}

// A folder swept in this run: its host path as resolved and its identity,
// so that a new folder that reuses a removed one's inode is swept too.
struct SweptFolder {
  std::string host;
  FileIdentity identity;
};

std::vector<SweptFolder> g_swept_folders;

}  // namespace

namespace {

// CreateTemporary in the host folder `host`, a path taken from the open
// folder `folder_fd` as openat takes it; `folder` is its DOS name, which
// `*name` starts with.
int CreateTemporaryIn(int folder_fd, const std::string& host, const ShortString& folder,
                      Handle* handle, ShortString* name) {
  if (HandleTableFull()) return kTooManyOpenFiles;
  ShortString prefix = folder;
  if (!prefix.empty() && !IsSeparator(prefix.back()) &&
      !(HasDrivePrefix(prefix.view()) && prefix.size() == 2))
    prefix.Append('\\');
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    std::string leaf = NewTemporaryName();
    // A name cut to fit would name another file.
    if (prefix.size() + leaf.size() > kLongestDosName) return kPathNotFound;
    int fd;
    struct stat info;
    int error = CreateHeldNew(folder_fd, host.empty() ? leaf : JoinHostPath(host, leaf), &fd, &info);
    if (error == kFileExists) continue;
    if (error != kOk) return error;
    *handle = AddHandle(fd, true, true, info);
    *name = prefix;
    *name += leaf;
    return kOk;
  }
  return kAccessDenied;
}

}  // namespace

int CreateTemporary(const ShortString& folder, Handle* handle, ShortString* name) {
  *handle = kNoHandle;
  *name = ShortString();
  ResolvedName resolved;
  int error = ResolveFolder(folder, &resolved);
  if (error != kOk) return error;
  return CreateTemporaryIn(AT_FDCWD, resolved.host, folder, handle, name);
}

void SweepTemporaries(const ShortString& folder) {
  ResolvedName resolved;
  if (ResolveFolder(folder, &resolved) != kOk) return;
  FileIdentity identity{resolved.info.st_dev, resolved.info.st_ino};
  for (const SweptFolder& swept : g_swept_folders) {
    if (swept.host == resolved.host && swept.identity == identity) return;
  }
  g_swept_folders.push_back({resolved.host, identity});
  DIR* dir = opendir(resolved.host.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    if (IsTemporaryName(entry->d_name)) RemoveIfAbandoned(dirfd(dir), entry->d_name);
  }
  closedir(dir);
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

int GetFileSize(Handle handle, int64_t* size) {
  *size = -1;
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  struct stat info;
  if (fstat(file->fd, &info) == 0 && S_ISREG(info.st_mode)) {
    *size = info.st_size;
    return kOk;
  }
  // A device or a stream is asked as DOS asks it, by seeking to the end
  // and back.
  int64_t here = 0;
  int error = Seek(handle, kFromCurrent, 0, &here);
  if (error == kOk) error = Seek(handle, kFromEnd, 0, size);
  int64_t back = 0;
  if (error == kOk) error = Seek(handle, kFromStart, here, &back);
  if (error != kOk) *size = -1;
  return error;
}

namespace {

// Region locks are open-file-description locks as the sharing locks are,
// so that they hold between runs and between two opens of one run.  They
// are advisory on the host: they keep out the runs that lock, not every
// reader, which is all the listing needs.
int SetRegionLock(Handle handle, int64_t offset, int64_t length, bool lock) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (offset < 0 || length <= 0) return kInvalidFunction;
  struct flock region {};
  // An exclusive lock needs a descriptor open for writing; a read-only
  // handle takes the share lock, which still keeps every exclusive one out.
  region.l_type = !lock ? F_UNLCK : file->writes ? F_WRLCK : F_RDLCK;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  if (fcntl(file->fd, F_OFD_SETLK, &region) == 0) return kOk;
  return DosErrorFromLockErrno(errno);
}

}  // namespace

int Truncate(Handle handle, int64_t length) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->writes) return kAccessDenied;
  if (ftruncate(file->fd, static_cast<off_t>(length)) != 0 ||
      lseek(file->fd, static_cast<off_t>(length), SEEK_SET) < 0)
    return DosErrorFromErrno(errno, false);
  return kOk;
}

int LockRegion(Handle handle, int64_t offset, int64_t length) {
  return SetRegionLock(handle, offset, length, true);
}

int UnlockRegion(Handle handle, int64_t offset, int64_t length) {
  return SetRegionLock(handle, offset, length, false);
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
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->standard) {
    *identity = file->identity;
    return kOk;
  }
  struct stat info;
  if (int error = StatOfHandle(handle, &info); error != kOk) return error;
  identity->device = info.st_dev;
  identity->inode = info.st_ino;
  return kOk;
}

int CopyTimeAndAttributes(Handle source, const ShortString& source_name, Handle target) {
  OpenFile* from = FileOfHandle(source);
  OpenFile* to = FileOfHandle(target);
  if (from == nullptr || to == nullptr) return kInvalidHandle;
  if (from->standard || to->standard) return kAccessDenied;
  struct stat info;
  if (fstat(from->fd, &info) != 0) return DosErrorFromErrno(errno, false);
  int error = SetFileTime(target, FileTime{info.st_mtim.tv_sec, info.st_mtim.tv_nsec});
  std::string_view text = DosNameText(source_name.view());
  int stored = CopyAttributesBetweenOpenFiles(from->fd, info, text.substr(LastSeparatorEnd(text)),
                                              to->fd);
  return error != kOk ? error : stored;
}

// --- The standard handles -----------------------------------------------

void OpenStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free number, which is `fd` itself.
    int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened != fd) _exit(kGeneralFailure);
  }
}

// --- Folders and drives --------------------------------------------------

int GetCurrentDrive() { return 2; }

int SelectDrive(int) { return 1; }

int GetCurrentDirectory(int drive, ShortString* path) {
  *path = ShortString();
  if (drive != 0 && drive != 3) return kInvalidDrive;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return DosErrorFromErrno(errno, true);
  // A working directory whose host path no DOS text names gets none: the
  // text would make another folder current when it is changed back to.
  bool spelled = SpellHostPath(cwd, 1, path);
  free(cwd);
  return spelled ? kOk : kPathNotFound;
}

int ChangeDirectory(const ShortString& path) {
  ResolvedName resolved;
  int error = ResolveFolder(path, &resolved);
  if (error != kOk) return error;
  // A relative host path names another folder from here on.
  ForgetKnownFolders();
  if (chdir(resolved.host.c_str()) != 0) return DosErrorFromErrno(errno, true);
  return kOk;
}

int ProbeDirectory(const ShortString& path) {
  ResolvedName resolved;
  int error = ResolveFolder(path, &resolved);
  if (error != kOk) return error;
  // The change would need search permission on the folder, as the
  // effective user: the superuser has it everywhere.  A folder whose mode
  // has not changed since it was asked gives the same answer.
  int refusal = KnownSearchAccess(resolved.host);
  if (refusal < 0) {
    refusal = faccessat(AT_FDCWD, resolved.host.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
    NoteSearchAccess(resolved.host, refusal);
  }
  if (refusal != 0) return DosErrorFromErrno(refusal, true);
  return kOk;
}

int64_t FreeSpace(const ShortString& path) {
  ResolvedName resolved;
  if (ResolveName(path.view(), &resolved) != kOk) return -1;
  std::string folder = HostFolderPath(resolved.folder);
  if (resolved.exists && S_ISDIR(resolved.info.st_mode)) folder = resolved.host;
  struct statvfs space;
  if (statvfs(folder.c_str(), &space) != 0) return -1;
  uint64_t unit = space.f_frsize;
  uint64_t blocks = space.f_bavail;
  if (unit != 0 && blocks > static_cast<uint64_t>(INT64_MAX) / unit) return INT64_MAX;
  return static_cast<int64_t>(blocks * unit);
}

namespace {

// The folder last committed, held open for the run: the copies of a run go
// to one folder, and each commits it again.  Its identity tells whether a
// folder reached by name later is still this one.
struct HeldFolder {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

HeldFolder g_committed_folder;

// A descriptor of the folder `resolved`, the held one when it is the
// same folder.  Fails with the DOS error of the open.
int HoldFolder(const ResolvedName& resolved, int* fd) {
  HeldFolder& held = g_committed_folder;
  if (held.fd >= 0 && held.device == resolved.info.st_dev && held.inode == resolved.info.st_ino) {
    *fd = held.fd;
    return kOk;
  }
  int opened = open(resolved.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return DosErrorFromErrno(errno, true);
  struct stat info;
  if (fstat(opened, &info) != 0) return CloseWithError(opened, DosErrorFromErrno(errno, false));
  if (held.fd >= 0) close(held.fd);
  held = HeldFolder{opened, info.st_dev, info.st_ino};
  *fd = opened;
  return kOk;
}

}  // namespace

int CommitDirectoryOf(const ShortString& name) {
  // The folder that holds the entry: the name up to its last separator, or
  // all of it when it names a folder itself.
  std::string_view text = DosNameText(name.view());
  ShortString folder_name(text.substr(0, LastSeparatorEnd(text)));
  ResolvedName resolved;
  int error = ResolveFolder(folder_name, &resolved);
  if (error != kOk) return error;
  int fd = -1;
  if ((error = HoldFolder(resolved, &fd)) != kOk) return error;
  // Some file systems cannot sync a folder (EINVAL); there is nothing more
  // to be done for them.
  if (fsync(fd) != 0 && errno != EINVAL) return DosErrorFromErrno(errno, false);
  return kOk;
}

// --- The place of a copy -------------------------------------------------

namespace {

// The folder of the last placement, held open for the run: the copies of a
// run go to one folder, and each finds it again with one look at its path.
HeldFolder g_placement_folder;

// Holds the folder that stands at the host path `folder` now: a fresh look
// at the path, not what is known of it, tells whether that is the folder
// held, and only another folder is opened.  Fails with 3 (none there, or
// no folder) and the DOS error of the open.
int HoldFolderAt(const std::string& folder, int* fd) {
  HeldFolder& held = g_placement_folder;
  struct stat now;
  if (stat(HostFolderPath(folder), &now) != 0) return DosErrorFromErrno(errno, true);
  if (!S_ISDIR(now.st_mode)) return kPathNotFound;
  if (held.fd >= 0 && held.device == now.st_dev && held.inode == now.st_ino) {
    *fd = held.fd;
    return kOk;
  }
  int opened = open(HostFolderPath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return DosErrorFromErrno(errno, true);
  struct stat info;
  if (fstat(opened, &info) != 0) return CloseWithError(opened, DosErrorFromErrno(errno, false));
  if (held.fd >= 0) close(held.fd);
  held = HeldFolder{opened, info.st_dev, info.st_ino};
  *fd = opened;
  return kOk;
}

// The descriptor of the folder of `place`, or -1 when another folder has
// been held since.
int FolderOfPlacement(const Placement& place) {
  const HeldFolder& held = g_placement_folder;
  if (held.fd < 0 || !(place.folder == FileIdentity{held.device, held.inode})) return -1;
  return held.fd;
}

// CheckReplaceable for the entry `leaf` of the open folder `folder`, looked
// at through that folder: nothing, a link, or a plain file that DOS would
// let go.  `*leads_to`, when given, gets the identity of what the entry
// leads to, links followed.
int CheckPlacedEntry(int folder, const char* leaf, int64_t* given_back, FileIdentity* leads_to) {
  *given_back = 0;
  struct stat entry;
  if (fstatat(folder, leaf, &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kOk : DosErrorFromErrno(errno, false);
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
  return fstatat(folder, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == info.st_dev && named.st_ino == info.st_ino;
}

}  // namespace

int ResolvePlacement(const ShortString& name, Placement* place, int64_t* given_back,
                     FileIdentity* leads_to) {
  *place = Placement();
  *given_back = 0;
  *leads_to = FileIdentity();
  ResolvedName resolved;
  int error = ResolveRenameTarget(name, &resolved);
  if (error != kOk) return error;
  if (IsDotOrDotDot(resolved.leaf)) return kAccessDenied;
  int folder = -1;
  if ((error = HoldFolderAt(resolved.folder, &folder)) != kOk) return error;
  place->folder = FileIdentity{g_placement_folder.device, g_placement_folder.inode};
  place->leaf = ShortString(resolved.leaf);
  return CheckPlacedEntry(folder, resolved.leaf.c_str(), given_back, leads_to);
}

int CreateTemporaryInPlace(const Placement& place, const ShortString& folder, Handle* handle,
                           ShortString* name) {
  *handle = kNoHandle;
  *name = ShortString();
  int folder_fd = FolderOfPlacement(place);
  if (folder_fd < 0) return kPathNotFound;
  return CreateTemporaryIn(folder_fd, std::string(), folder, handle, name);
}

int EraseForRoom(const Placement& place) {
  int folder = FolderOfPlacement(place);
  if (folder < 0) return kPathNotFound;
  std::string leaf(place.leaf.view());
  int fd = openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, false);
  struct stat info;
  int error = fstat(fd, &info) == 0 ? CheckRoomComesBack(fd, info) : DosErrorFromErrno(errno, false);
  if (error == kOk && !StillNames(folder, leaf.c_str(), info)) error = kFileNotFound;
  if (error == kOk && unlinkat(folder, leaf.c_str(), 0) != 0) error = DosErrorFromErrno(errno, false);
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
  // As for CommitDirectoryOf: a file system that cannot sync a folder
  // (EINVAL) has nothing more to be done.
  if (fsync(folder) != 0 && errno != EINVAL) return DosErrorFromErrno(errno, false);
  return kOk;
}

int GetNameIdentity(const ShortString& name, FileIdentity* identity) {
  *identity = FileIdentity();
  ResolvedName resolved;
  int error = ResolveName(name.view(), &resolved);
  if (error != kOk) return error;
  if (!resolved.exists || !IsVisible(resolved.info)) return kFileNotFound;
  identity->device = resolved.info.st_dev;
  identity->inode = resolved.info.st_ino;
  return kOk;
}

int TrueName(const ShortString& name, ShortString* result) {
  *result = ShortString();
  ResolvedName resolved;
  int error = ResolveName(name.view(), &resolved);
  if (error != kOk) return error;
  std::string real;
  if (char* path = realpath(resolved.exists ? resolved.host.c_str()
                                            : HostFolderPath(resolved.folder),
                            nullptr)) {
    real = path;
    free(path);
  } else {
    return DosErrorFromErrno(errno, true);
  }
  if (!resolved.exists) real = JoinHostPath(real, resolved.leaf);
  // A cut name could name another file; a name too long for the text is
  // refused instead.
  if (real.size() + 2 > ShortString::kMaxLength) return kPathNotFound;
  // A host path that no DOS text names has no true name: the text would
  // name another file, and two different files could get one name.
  ShortString spelled;
  if (!SpellHostPath(real, 0, &spelled)) return kPathNotFound;
  *result = "C:";
  *result += spelled;
  return kOk;
}

// --- Test seams ----------------------------------------------------------

void InjectReadFaultForTesting(int nth) { g_read_fault_countdown = nth > 0 ? nth : 0; }

void InjectShortWriteForTesting(int nth, uint16_t short_write_bytes) {
  g_short_write_countdown = nth > 0 ? nth : 0;
  g_short_write_bytes = short_write_bytes;
}

}  // namespace dos
