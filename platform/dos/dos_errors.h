// DOS error numbers, and the one place where host errors become them.
//
// Every service of the DOS layer reports in these numbers; no other file
// turns an errno value into a DOS error.
#ifndef VEKTIC_PLATFORM_DOS_DOS_ERRORS_H_
#define VEKTIC_PLATFORM_DOS_DOS_ERRORS_H_

namespace dos {

// DOS error numbers that this layer gives.
enum Error : int {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccess = 12,
  kInvalidDrive = 15,
  // A rename between two drives (int 21h 56h), here two file systems.
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kSharingViolation = 32,
  kLockViolation = 33,
  kFileExists = 80,
  // A critical disk error: DOS critical-error code 12, general failure.  The
  // runtime abort reports it as 150 + 12 = 162.
  kGeneralFailure = 162,
};

// The DOS error number for the host error `err` (an errno value).
// `folder_missing` tells that the name's folder, not its last component, is
// what the host could not find, which DOS reports as path not found.
// Cannot fail: a host error without a DOS meaning of its own is 5.
int DosErrorFromErrno(int err, bool folder_missing);
// The DOS error for the host's refusal `err` of a rename (int 21h 56h).
// Cannot fail: a name that is taken is access denied, as DOS refuses to
// rename onto an existing entry; another file system is not same device,
// 17; every other refusal as DosErrorFromErrno gives it.
int DosErrorFromRenameErrno(int err, bool folder_missing);
// The DOS error for the host's refusal `err` of a region lock (int 21h
// 5Ch).  Cannot fail: a conflict with another open's lock is 33, any other
// refusal means a file system that keeps no locks, which DOS without SHARE
// answers with 1.
int DosErrorFromLockErrno(int err);
// The DOS error for the host's refusal `err` of a write lease, which it
// grants only to the one open of a file.  Cannot fail: another open of the
// file is a sharing violation, 32; any other refusal (a file the run does
// not own, a file system without leases) is 5.
int DosErrorFromLeaseErrno(int err);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_ERRORS_H_
