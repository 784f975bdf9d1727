#include "platform/dos/dos_errors.h"

#include <cerrno>

namespace dos {

int DosErrorFromErrno(int err, bool folder_missing) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return folder_missing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case EEXIST:
      return kFileExists;
    // Only the sharing locks give EAGAIN: every file is used blocking.
    case EAGAIN:
      return kSharingViolation;
    // What the host cannot do at all, or not between these two files.
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
    case EXDEV:
      return kInvalidFunction;
    // The critical error "general failure": the disk itself failed.
    case EIO:
      return kGeneralFailure;
    default:
      // Whatever else the host refuses (a full folder, a busy file, a
      // device it cannot open) DOS would report as access denied.
      return kAccessDenied;
  }
}

int DosErrorFromRenameErrno(int err, bool folder_missing) {
  switch (err) {
    case EEXIST:
    case ENOTEMPTY:
      return kAccessDenied;
    case EXDEV:
      return kNotSameDevice;
    default:
      return DosErrorFromErrno(err, folder_missing);
  }
}

int DosErrorFromLockErrno(int err) {
  if (err == 0) return kOk;
  return err == EAGAIN || err == EACCES ? kLockViolation : kInvalidFunction;
}

int DosErrorFromLeaseErrno(int err) {
  return err == EAGAIN || err == EBUSY ? kSharingViolation : kAccessDenied;
}

}  // namespace dos
