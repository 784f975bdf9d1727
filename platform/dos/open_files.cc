// The handle table, the sharing locks and the opens of regular files that
// the services of the DOS layer share.
#include "platform/dos/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/dos/dos_errors.h"

namespace dos {

namespace {

// DOS hands out the lowest free handle from 5 up: 0 to 4 are the standard
// devices.  Of those, standard input, output and error are the host's.
constexpr int kFirstFileHandle = 5;
constexpr int kHandleLimit = 256;

OpenFile g_handles[kHandleLimit] = {
    {0, true, false, true, {}},
    {1, false, true, true, {}},
    {2, false, true, true, {}},
};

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

}  // namespace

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

int CloseWithError(int fd, int error) {
  close(fd);
  return error;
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

// Resolves `path` to an existing folder.  Fails with 3, 15.
int ResolveFolder(const ShortString& path, ResolvedName* resolved) {
  int error = ResolveName(path.view(), resolved);
  if (error != kOk) return error;
  if (!resolved->exists || !S_ISDIR(resolved->info.st_mode)) return kPathNotFound;
  return kOk;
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

// --- The handle count ---------------------------------------------------

namespace {

// The host's limit on the numbers of open files, at most INT_MAX; -1 when
// it cannot be had.
long OpenFileLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX) return INT_MAX;
  return static_cast<long>(limit.rlim_cur);
}

// The descriptor number that the entry `name` of /proc/self/fd stands
// for, or -1 for "." and "..".
long DescriptorNumber(const char* name) {
  if (*name < '0' || *name > '9') return -1;
  long number = 0;
  for (; *name >= '0' && *name <= '9'; ++name) number = number * 10 + (*name - '0');
  return number;
}

// The handles of the DOS handle table that no open holds.
int FreeTableHandles() {
  int free = 0;
  for (int h = kFirstFileHandle; h < kHandleLimit; ++h) {
    if (g_handles[h].fd < 0) ++free;
  }
  return free;
}

}  // namespace

int CountFreeHandles(int* free) {
  *free = 0;
  long limit = OpenFileLimit();
  if (limit < 0) return DosErrorFromErrno(errno, false);
  DIR* listed = opendir("/proc/self/fd");
  if (listed == nullptr) return DosErrorFromErrno(errno, true);
  // The look's own descriptor is listed too, and is gone once it ends.
  long own = dirfd(listed);
  long open_below = 0;
  errno = 0;
  while (const struct dirent* entry = readdir(listed)) {
    long fd = DescriptorNumber(entry->d_name);
    // A descriptor at or above the limit, handed down by the parent,
    // takes no number that an open can be given.
    if (fd >= 0 && fd != own && fd < limit) ++open_below;
  }
  int error = errno != 0 ? DosErrorFromErrno(errno, false) : kOk;
  closedir(listed);
  if (error != kOk) return error;
  *free = static_cast<int>(std::min<long>(limit - open_below, FreeTableHandles()));
  return kOk;
}

int HoldNewFolder(const char* host, HeldFolder* held, int* fd) {
  int opened = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return DosErrorFromErrno(errno, true);
  struct stat info;
  if (fstat(opened, &info) != 0) return CloseWithError(opened, DosErrorFromErrno(errno, false));
  if (held->fd >= 0) close(held->fd);
  *held = HeldFolder{opened, info.st_dev, info.st_ino};
  *fd = opened;
  return kOk;
}

}  // namespace dos
