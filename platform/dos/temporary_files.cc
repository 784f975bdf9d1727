// Temporary files: hidden names of their own, held deny-read-write while
// in use, and the sweep that removes those of a run that was killed.
#include "platform/dos/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/open_files.h"

namespace dos {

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

// Makes `leaf` of the open folder `folder_fd` as a new file, whose stat
// goes to `held`, and holds it deny-read-write.  O_EXCL makes the create
// fail on any entry of that name, a dangling link included, so nothing is
// ever created through a link.  A sweep can open the file between its
// create and its lock and take it for abandoned; the file is then left to
// the sweep (80, so that another name is tried).  A sweep removes a file
// only while it holds the lock, so once this open holds it, a file the
// sweep took has no name left.
int CreateHeldNew(int folder_fd, const std::string& leaf, int* fd, struct stat* held) {
  *fd = openat(folder_fd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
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
      fstatat(folder_fd, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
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

int CreateTemporaryIn(int folder_fd, const ShortString& folder, Handle* handle, ShortString* name) {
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
    int error = CreateHeldNew(folder_fd, leaf, &fd, &info);
    if (error == kFileExists) continue;
    if (error != kOk) return error;
    *handle = AddHandle(fd, true, true, info);
    *name = prefix;
    *name += leaf;
    return kOk;
  }
  return kAccessDenied;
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

}  // namespace dos
