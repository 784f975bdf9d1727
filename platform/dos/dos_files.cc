// Files by name and by handle: create, open, erase and rename; read,
// write, seek, lock, commit and copy through a handle.  The handle table
// and the sharing locks they use are in open_files.cc, temporary files in
// temporary_files.cc, folders and drives in dos_folders.cc and the place
// of a copy in copy_placement.cc.
#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/folder_index.h"
#include "platform/dos/open_files.h"

namespace dos {

namespace {

// The test seams' countdowns: the Read or Write that is to fail.
int g_read_fault_countdown = 0;
int g_short_write_countdown = 0;
uint16_t g_short_write_bytes = 0;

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
  return HostPathAsGiven(name.view(), &host) && OpenHost(host, mode, plain_only, handle) == kOk;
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

int GetPlainFileEntry(const ShortString& name, PlainFileEntry* entry) {
  *entry = PlainFileEntry();
  ResolvedName resolved;
  int error = ResolvePlainFile(name, &resolved);
  if (error != kOk) return error;
  // The resolution found the entry in this folder, so the folder is there
  // to look at; one that went away since is a path not found.
  struct stat folder;
  if (StatFolder(resolved.folder, &folder) != 0) return DosErrorFromErrno(errno, true);
  entry->file = FileIdentity{resolved.info.st_dev, resolved.info.st_ino};
  entry->folder = FileIdentity{folder.st_dev, folder.st_ino};
  entry->names = resolved.info.st_nlink;
  return kOk;
}

namespace {

// An erase asks its questions through an open of the entry itself, which
// never blocks on what is no file and never follows a link: an erase opens
// nothing that a link put in the entry's place leads to (a FIFO, a device,
// a file on a stalled mount).
constexpr int kEraseOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;

// The stamp of the file that `info` describes.
FileStamp StampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.identity = FileIdentity{info.st_dev, info.st_ino};
  stamp.size = info.st_size;
  stamp.modified = FileTime{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  stamp.changed = FileTime{info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
  stamp.names = info.st_nlink;
  return stamp;
}

// Erases the plain file entry `host`, open as `fd` (status `info`) with
// kEraseOpenFlags, when DOS would: it is not read-only (also for the
// superuser) and no other open holds it with a deny mode.  Closes `fd`.
// Fails with 5, 32, and the DOS error of the removal.
int EraseOpenEntry(const std::string& host, int fd, const struct stat& info) {
  int error = kOk;
  if (IsOpenFileReadOnly(fd, info))
    error = kAccessDenied;
  else if (OpenFileHeldWithDenyMode(fd))
    error = kSharingViolation;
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

int DeleteUnlessChanged(const ShortString& name, const FileStamp& stamp, bool* changed) {
  *changed = false;
  if (stamp.identity == FileIdentity()) return Delete(name);
  // The open that erases tells what stands under the name: where the name
  // stands as given (the common case), else where it resolves.
  std::string host;
  int fd;
  struct stat info;
  bool opened =
      HostPathAsGiven(name.view(), &host) && OpenRegular(host, kEraseOpenFlags, &fd, &info) == kOk;
  if (!opened) {
    ResolvedName resolved;
    int error = ResolvePlainFile(name, &resolved);
    if (error != kOk) return error;
    host = resolved.host;
    error = OpenRegular(host, kEraseOpenFlags, &fd, &info);
    if (error != kOk) return error;
  }
  if (StampOf(info) == stamp) return EraseOpenEntry(host, fd, info);
  close(fd);
  *changed = true;
  return kOk;
}

namespace {

// Moves the entry `from` to the free name `to` without ever replacing one:
// in one step where the file system has that rename, else by a second
// name that a taken one refuses, and the first name's removal.  0, or the
// errno of the refusal.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the rename that replaces nothing (some network
  // ones): between the two steps the file has both names, one file still,
  // which a caller that commits after the rename never leaves behind.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

int RenameFile(const ShortString& from, const ShortString& to) {
  // As for Create: a name without room for the terminator names nothing.
  if (!HasRoomForTerminator(to.view())) return kPathNotFound;
  ResolvedName source;
  int error = ResolvePlainFile(from, &source);
  if (error != kOk) return error;
  ResolvedName target;
  error = ResolveName(to.view(), &target);
  if (error != kOk) return error;
  if (target.leaf.empty()) return kAccessDenied;  // names a folder
  // The entry of that name in any letter case, a link among them, is
  // taken: DOS renames onto no existing name.
  if (target.exists || target.link) return kAccessDenied;
  int err = RenameWithoutReplacing(source.host, target.host);
  if (err == 0) return kOk;
  // A name not found is the file, gone meanwhile, or else the target's
  // folder.
  struct stat entry;
  bool source_gone = err == ENOENT && lstat(source.host.c_str(), &entry) != 0;
  return DosErrorFromRenameErrno(err, err == ENOENT && !source_gone);
}

// --- By handle -----------------------------------------------------------

int Read(Handle handle, void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->reads) return kAccessDenied;
  if (g_read_fault_countdown > 0 && --g_read_fault_countdown == 0) return kGeneralFailure;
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
    case kFromStart:
      whence = SEEK_SET;
      break;
    case kFromCurrent:
      whence = SEEK_CUR;
      break;
    case kFromEnd:
      whence = SEEK_END;
      break;
    default:
      return kInvalidFunction;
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
  region.l_type = static_cast<short>(!lock ? F_UNLCK : file->writes ? F_WRLCK : F_RDLCK);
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

int GetHandleStamp(Handle handle, FileStamp* stamp) {
  *stamp = FileStamp();
  struct stat info;
  if (int error = StatOfHandle(handle, &info); error != kOk) return error;
  *stamp = StampOf(info);
  return kOk;
}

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

int WriteBack(Handle handle) {
  OpenFile* file = FileOfHandle(handle);
  if (file == nullptr) return kInvalidHandle;
  if (file->standard) return kOk;
  // Length 0 is to the end of the file.
  if (sync_file_range(
          file->fd, 0, 0,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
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
  int stored =
      CopyAttributesBetweenOpenFiles(from->fd, info, text.substr(LastSeparatorEnd(text)), to->fd);
  return error != kOk ? error : stored;
}

int TakeOverModeAndAttributes(Handle original, const ShortString& original_name,
                              Handle replacement) {
  OpenFile* from = FileOfHandle(original);
  OpenFile* to = FileOfHandle(replacement);
  if (from == nullptr || to == nullptr) return kInvalidHandle;
  if (from->standard || to->standard) return kAccessDenied;
  struct stat info;
  if (fstat(from->fd, &info) != 0) return DosErrorFromErrno(errno, false);
  // The owner first: a change of owner may clear the set-id bits that the
  // mode then sets again.  A process that may not give the owner may
  // still give a group it belongs to; neither refusal fails the rewrite,
  // since the bytes of the file are what it is for.
  if (fchown(to->fd, info.st_uid, info.st_gid) != 0 && fchown(to->fd, -1, info.st_gid) != 0) {
    // The replacement keeps this process's owner and group.
  }
  if (fchmod(to->fd, info.st_mode & 07777) != 0) return DosErrorFromErrno(errno, false);
  std::string_view text = DosNameText(original_name.view());
  return CopyAttributesBetweenOpenFiles(from->fd, info, text.substr(LastSeparatorEnd(text)),
                                        to->fd);
}

// --- Test seams ----------------------------------------------------------

void InjectReadFaultForTesting(int nth) { g_read_fault_countdown = nth > 0 ? nth : 0; }

void InjectShortWriteForTesting(int nth, uint16_t short_write_bytes) {
  g_short_write_countdown = nth > 0 ? nth : 0;
  g_short_write_bytes = short_write_bytes;
}

}  // namespace dos
