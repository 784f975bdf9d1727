// Folders and drives: the one drive C, the current directory, free space,
// identities and true names.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/folder_index.h"
#include "platform/dos/open_files.h"

namespace dos {

namespace {

// The DOS text of the host path `host` from byte `skip` on, each '/' a
// backslash.  False when no DOS text names that path: a component that
// holds a backslash would read as two components (a folder "a\b" as the
// folder b in the folder a), and a cut text would name another path.
bool SpellHostPath(std::string_view host, size_t skip, ShortString* text) {
  *text = ShortString();
  std::string_view path = host.substr(std::min(skip, host.size()));
  if (path.find('\\') != std::string_view::npos) return false;
  if (path.size() > ShortString::kMaxLength) return false;
  for (char c : path) text->Append(c == '/' ? '\\' : c);
  return true;
}

}  // namespace

int GetCurrentDrive() { return 2; }

int SelectDrive(int) { return 1; }

int GetCurrentDirectory(int drive, ShortString* path) {
  *path = ShortString();
  if (drive != 0 && drive != 3) return kInvalidDrive;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return DosErrorFromErrno(errno, true);
  // A working directory whose host path no DOS text names gets none: the
  // text would make another folder current when it is changed back to.
  bool spelled = SpellHostPath(cwd, 1, path);
  free(cwd);
  return spelled ? kOk : kPathNotFound;
}

int ChangeDirectory(const ShortString& path) {
  ResolvedName resolved;
  int error = ResolveFolder(path, &resolved);
  if (error != kOk) return error;
  // A relative host path names another folder from here on.
  ForgetKnownFolders();
  if (chdir(resolved.host.c_str()) != 0) return DosErrorFromErrno(errno, true);
  return kOk;
}

int ProbeDirectory(const ShortString& path) {
  ResolvedName resolved;
  int error = ResolveFolder(path, &resolved);
  if (error != kOk) return error;
  // The change would need search permission on the folder, as the
  // effective user: the superuser has it everywhere.  A folder whose mode
  // has not changed since it was asked gives the same answer.
  int refusal = KnownSearchAccess(resolved.host);
  if (refusal < 0) {
    refusal = faccessat(AT_FDCWD, resolved.host.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
    NoteSearchAccess(resolved.host, refusal);
  }
  if (refusal != 0) return DosErrorFromErrno(refusal, true);
  return kOk;
}

int64_t FreeSpace(const ShortString& path) {
  ResolvedName resolved;
  if (ResolveName(path.view(), &resolved) != kOk) return -1;
  std::string folder = HostFolderPath(resolved.folder);
  if (resolved.exists && S_ISDIR(resolved.info.st_mode)) folder = resolved.host;
  struct statvfs space;
  if (statvfs(folder.c_str(), &space) != 0) return -1;
  uint64_t unit = space.f_frsize;
  uint64_t blocks = space.f_bavail;
  if (unit != 0 && blocks > static_cast<uint64_t>(INT64_MAX) / unit) return INT64_MAX;
  return static_cast<int64_t>(blocks * unit);
}

int CommitFolderOf(const ShortString& name) {
  ResolvedName resolved;
  int error = ResolveName(name.view(), &resolved);
  if (error != kOk) return error;
  int folder = open(HostFolderPath(resolved.folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return DosErrorFromErrno(errno, true);
  // Some file systems cannot sync a folder (EINVAL); there is nothing more
  // to be done for them.
  error = fsync(folder) != 0 && errno != EINVAL ? DosErrorFromErrno(errno, false) : kOk;
  close(folder);
  return error;
}

int GetNameIdentity(const ShortString& name, FileIdentity* identity) {
  *identity = FileIdentity();
  ResolvedName resolved;
  int error = ResolveName(name.view(), &resolved);
  if (error != kOk) return error;
  if (!resolved.exists || !IsVisible(resolved.info)) return kFileNotFound;
  identity->device = resolved.info.st_dev;
  identity->inode = resolved.info.st_ino;
  return kOk;
}

int TrueName(const ShortString& name, ShortString* result) {
  *result = ShortString();
  ResolvedName resolved;
  int error = ResolveName(name.view(), &resolved);
  if (error != kOk) return error;
  std::string real;
  if (char* path = realpath(
          resolved.exists ? resolved.host.c_str() : HostFolderPath(resolved.folder), nullptr)) {
    real = path;
    free(path);
  } else {
    return DosErrorFromErrno(errno, true);
  }
  if (!resolved.exists) real = JoinHostPath(real, resolved.leaf);
  // A cut name could name another file; a name too long for the text is
  // refused instead.
  if (real.size() + 2 > ShortString::kMaxLength) return kPathNotFound;
  // A host path that no DOS text names has no true name: the text would
  // name another file, and two different files could get one name.
  ShortString spelled;
  if (!SpellHostPath(real, 0, &spelled)) return kPathNotFound;
  *result = "C:";
  *result += spelled;
  return kOk;
}

}  // namespace dos
