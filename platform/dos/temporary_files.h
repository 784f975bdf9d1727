// The temporary files of the DOS layer, in a folder given by an open of
// it.  For the DOS layer's own files only: the subsystems above make them
// through dos_files.h (CreateTemporary).
#ifndef VEKTIC_PLATFORM_DOS_TEMPORARY_FILES_H_
#define VEKTIC_PLATFORM_DOS_TEMPORARY_FILES_H_

#include <string>

#include "platform/base/short_string.h"
#include "platform/dos/dos_types.h"

namespace dos {

// CreateTemporary in the host folder `host`, a path taken from the open
// folder `folder_fd` as openat takes it; `folder` is its DOS name, which
// `*name` starts with.  Fails as CreateTemporary does: 3 (also a name that
// would pass what DOS takes), 4, 5, 15.
int CreateTemporaryIn(int folder_fd, const std::string& host, const ShortString& folder,
                      Handle* handle, ShortString* name);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_TEMPORARY_FILES_H_
