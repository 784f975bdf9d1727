// The open files of the DOS layer: the handle table, the sharing locks,
// and the opens of regular files and the name checks that every service
// of the layer makes.  For the DOS layer's own files only: the subsystems
// above see handles and names through dos_files.h.
//
// Sharing modes are open-file-description locks on two bytes far past any
// data, so that every run of the tool (and every open within one run) sees
// the others': the "reading" byte is share-locked by an open with read
// access and exclusively locked by one that denies reading; the "writing"
// byte likewise for write access and deny write.

#ifndef VEKTIC_PLATFORM_DOS_OPEN_FILES_H_
#define VEKTIC_PLATFORM_DOS_OPEN_FILES_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/base/short_string.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"

namespace dos {

// --- The handle table -----------------------------------------------------

// One DOS handle's open file.
struct OpenFile {
  int fd = -1;
  bool reads = false;
  bool writes = false;
  bool standard = false;  // a host standard stream, never closed here
  // Who the open file is, taken at the open: an open file stays the file
  // it is whatever happens to its name.
  FileIdentity identity;
};

// The open file of `handle`, or nullptr when the handle is not open.
OpenFile* FileOfHandle(Handle handle);
// True when no handle is free for another open.
bool HandleTableFull();
// Hands out the lowest free handle for `fd`, the file whose stat is
// `info`; kNoHandle when the table is full.
Handle AddHandle(int fd, bool reads, bool writes, const struct stat& info);

// --- The sharing locks ----------------------------------------------------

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

// Takes the locks of `access` on the open `fd`; fails with 32 when another
// open's locks conflict.  A file system without locks gives no sharing.
int TakeSharingLocks(int fd, const SharingAccess& access);
// True when another open holds the file open as `fd` with a deny mode.
bool OpenFileHeldWithDenyMode(int fd);

// --- Opens and names that the services share -----------------------------

// Closes `fd` and gives `error`, for the failures after an open.
int CloseWithError(int fd, int error);
// Opens `host` with the host `flags` without ever blocking on what is no
// regular file (a FIFO put in its place opens at once) and checks that it
// is still a regular file, whose stat goes to `opened` when given.  A
// regular file held with a lease is waited for.  Fails with 2 (no regular
// file), 5 (a folder, or a create over another entry), 32, and the DOS
// error of the host's refusal.
int OpenRegular(const std::string& host, int flags, int* fd, struct stat* opened);
// Resolves `path` to an existing folder.  Fails with 3, 15.
int ResolveFolder(const ShortString& path, ResolvedName* resolved);

// A folder held open for the run; its identity tells whether a folder
// reached by name later is still this one.
struct HeldFolder {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

// Opens the folder `host` and holds it in `*held` in place of the folder
// held before, which is closed; `*fd` is the new descriptor.  Fails with
// the DOS error of the open, and then leaves `*held` as it was.
int HoldNewFolder(const char* host, HeldFolder* held, int* fd);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_OPEN_FILES_H_
