#include "platform/dos/dos_errors.h"

#include <cerrno>

#include "gtest/gtest.h"

namespace dos {
namespace {

// The cases a caller tells apart: a missing file from a missing folder,
// the sharing conflict, what the host cannot do (the copy's fallback to
// reads and writes), the disk's own failure, and the fallback of every
// errno the mapping does not name.
TEST(DosErrorsTest, HostErrorsMapToDosNumbers) {
  struct Case {
    int err;
    bool folder_missing;
    int error;
  } cases[] = {
      {0, false, kOk},
      {ENOENT, false, kFileNotFound},
      {ENOENT, true, kPathNotFound},
      {ELOOP, false, kPathNotFound},
      {EAGAIN, false, kSharingViolation},
      {EXDEV, false, kInvalidFunction},
      {EIO, false, kGeneralFailure},
      {EBUSY, false, kAccessDenied},   // unmapped: the fallback
      {ENOSPC, false, kAccessDenied},  // unmapped: the fallback
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosErrorFromErrno(c.err, c.folder_missing), c.error) << c.err;
}

// A rename onto a taken name is refused as DOS refuses it; one onto
// another file system is one to another device; the rest as any call's.
TEST(DosErrorsTest, RefusedRenamesMapToDosNumbers) {
  struct Case {
    int err;
    bool folder_missing;
    int error;
  } cases[] = {
      {EEXIST, false, kAccessDenied}, {ENOTEMPTY, false, kAccessDenied},
      {EXDEV, false, kNotSameDevice}, {ENOENT, false, kFileNotFound},
      {ENOENT, true, kPathNotFound},  {EIO, false, kGeneralFailure},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosErrorFromRenameErrno(c.err, c.folder_missing), c.error) << c.err;
}

// A region held by another open is a lock violation; a lock the host cannot
// take at all is no function it has.  A lease held elsewhere is a sharing
// violation; a lease the host refuses is access denied.
TEST(DosErrorsTest, RefusedLocksAndLeasesMapToDosNumbers) {
  struct Case {
    int (*map)(int);
    int err;
    int error;
  } cases[] = {
      {DosErrorFromLockErrno, 0, kOk},
      {DosErrorFromLockErrno, EAGAIN, kLockViolation},
      {DosErrorFromLockErrno, EACCES, kLockViolation},
      {DosErrorFromLockErrno, ENOLCK, kInvalidFunction},
      {DosErrorFromLeaseErrno, EAGAIN, kSharingViolation},
      {DosErrorFromLeaseErrno, EBUSY, kSharingViolation},
      {DosErrorFromLeaseErrno, EACCES, kAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(c.map(c.err), c.error) << c.err;
}

}  // namespace
}  // namespace dos
