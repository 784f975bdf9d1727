// The temporary files of the DOS layer, in a folder given by an open of
// it.  For the DOS layer's own files only: the subsystems above make them
// through dos_files.h (CreateTemporaryInPlace).
#ifndef VEKTIC_PLATFORM_DOS_TEMPORARY_FILES_H_
#define VEKTIC_PLATFORM_DOS_TEMPORARY_FILES_H_

#include "platform/base/short_string.h"
#include "platform/dos/dos_types.h"

namespace dos {

// CreateTemporaryInPlace in the open folder `folder_fd`, whose DOS name is
// `folder`, which `*name` starts with.  Fails with 3 (the folder is gone,
// or a name that would pass what DOS takes), 4, 5.
int CreateTemporaryIn(int folder_fd, const ShortString& folder, Handle* handle, ShortString* name);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_TEMPORARY_FILES_H_
