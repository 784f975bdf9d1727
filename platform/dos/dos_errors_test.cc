#include "platform/dos/dos_errors.h"

#include <cerrno>
#include <utility>

#include "gtest/gtest.h"

namespace dos {
namespace {

TEST(DosErrorsTest, HostErrorsMapToDosNumbers) {
  struct Case {
    int err;
    bool folder_missing;
    int error;
  };
  const Case cases[] = {
      {ENOENT, false, kFileNotFound}, {ENOENT, true, kPathNotFound},
      {ENOTDIR, false, kPathNotFound}, {ENAMETOOLONG, false, kPathNotFound},
      {EMFILE, false, kTooManyOpenFiles}, {ENFILE, false, kTooManyOpenFiles},
      {EACCES, false, kAccessDenied}, {EPERM, false, kAccessDenied},
      {EROFS, false, kAccessDenied}, {EISDIR, false, kAccessDenied},
      {EBADF, false, kInvalidHandle}, {EEXIST, false, kFileExists},
      {EAGAIN, false, kSharingViolation}, {EIO, false, kGeneralFailure},
      {EINVAL, false, kInvalidFunction}, {ENOSYS, false, kInvalidFunction},
      {EOPNOTSUPP, false, kInvalidFunction}, {EXDEV, false, kInvalidFunction},
      {0, false, kOk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosErrorFromErrno(c.err, c.folder_missing), c.error) << c.err;
}

TEST(DosErrorsTest, RefusedRegionLocksMapToDosNumbers) {
  const std::pair<int, int> cases[] = {
      {0, kOk}, {EAGAIN, kLockViolation}, {EACCES, kLockViolation},
      {ENOLCK, kInvalidFunction}, {EINVAL, kInvalidFunction}, {EOPNOTSUPP, kInvalidFunction},
  };
  for (const auto& [err, error] : cases) EXPECT_EQ(DosErrorFromLockErrno(err), error) << err;
}

}  // namespace
}  // namespace dos
