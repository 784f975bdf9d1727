// The resolution of a DOS name to a host path: the drive taken off, the
// name split at its separators, and each component taken as given first,
// else looked up in any case among the entries of its folder through the
// folder index (folder_index.cc).
#include "platform/dos/dos_names.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_errors.h"
#include "platform/dos/folder_index.h"

namespace dos {

namespace {

// Resolves one folder component below `*path`; fails with 3 or a host
// error.
int EnterFolder(std::string* path, std::string_view component) {
  std::string candidate = JoinHostPath(*path, component);
  if (IsDotOrDotDot(component)) {
    // The host takes "." and ".." its own way; whether the result exists
    // is seen at the next step.
    *path = candidate;
    return kOk;
  }
  struct stat info;
  if (stat(candidate.c_str(), &info) != 0) {
    if (errno != ENOENT) return DosErrorFromErrno(errno, true);
    std::string stored;
    if (!FindCaseInsensitive(*path, component, &stored)) return kPathNotFound;
    candidate = JoinHostPath(*path, stored);
    if (stat(candidate.c_str(), &info) != 0) return kPathNotFound;
  }
  if (!S_ISDIR(info.st_mode)) return kPathNotFound;
  *path = candidate;
  return kOk;
}

// The components of a DOS name after its drive: the folders on the way and
// the last component, which stays empty when the name names a folder (it
// ends in a separator, or there is nothing after the drive).
struct NameParts {
  bool absolute = false;
  std::vector<std::string_view> folders;
  std::string_view leaf;
};

// Takes the drive off the text of a DOS name; false for a drive other than
// C, the only one.
bool TakeDrive(std::string_view* name) {
  if (!HasDrivePrefix(*name)) return true;
  if ((*name)[0] != 'C' && (*name)[0] != 'c') return false;
  name->remove_prefix(2);
  return true;
}

NameParts SplitName(std::string_view name) {
  NameParts parts;
  parts.absolute = !name.empty() && IsSeparator(name[0]);
  bool names_folder = name.empty() || IsSeparator(name.back());
  size_t at = 0;
  while (at < name.size()) {
    size_t end = at;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string_view component = name.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    if (end >= name.size() && !names_folder) {
      parts.leaf = component;
      break;
    }
    parts.folders.push_back(component);
  }
  return parts;
}

// Looks at the entry `resolved->host`: the entry itself, and what it
// points to when it is a symbolic link, so that both are known from one
// host call for any other entry.  True when what the name leads to exists;
// else errno tells why not.
bool LookAtEntry(ResolvedName* resolved) {
  resolved->link = false;
  if (const KnownFolder* known = KnownFolderAt(resolved->host)) {
    resolved->info = known->info;
    return true;
  }
  if (lstat(resolved->host.c_str(), &resolved->info) != 0) return false;
  if (S_ISLNK(resolved->info.st_mode)) {
    resolved->link = true;
    if (stat(resolved->host.c_str(), &resolved->info) != 0) return false;
  }
  NoteFolder(resolved->host, resolved->info, resolved->link);
  return true;
}

// Names the entry `leaf` of `folder` in `resolved`, not yet looked at.
void SetEntry(std::string folder, std::string_view leaf, ResolvedName* resolved) {
  resolved->folder = std::move(folder);
  resolved->leaf.assign(leaf);
  const std::string& path = resolved->folder;
  resolved->host = leaf.empty() ? std::string(HostFolderPath(path)) : JoinHostPath(path, leaf);
}

// Looks for a leaf that is missing in the case given in any case, in its
// folder whose stat is `folder_info`.
void FindLeafInAnyCase(const struct stat& folder_info, ResolvedName* resolved) {
  std::string stored;
  if (resolved->leaf.empty() ||
      !FindInFolder(resolved->folder, folder_info, resolved->leaf, &stored))
    return;
  resolved->leaf = stored;
  resolved->host = JoinHostPath(resolved->folder, stored);
  resolved->exists = LookAtEntry(resolved);
}

// True when the folder was known before the index was looked into, and
// the reports applied then ended that: what was known of it no longer
// holds, and the name is resolved afresh.
bool FolderForgotten(const std::string& folder, bool known_before) {
  return known_before && KnownFolderAt(HostFolderPath(folder)) == nullptr;
}

// The host path of the folders of `parts`, each in the case given.
std::string FolderAsGiven(const NameParts& parts) {
  std::string folder = parts.absolute ? "/" : "";
  for (std::string_view component : parts.folders) folder = JoinHostPath(folder, component);
  return folder;
}

// The host path of the last name found missing in a folder that exists.
// Asked again, as a copy asks of its target, it is looked up in its
// folder's index first, which answers a miss without a look at the name
// itself.
std::string g_last_missing;

// The common case in one host call, or two for a missing last component:
// every folder on the way exists in the case given, so the host resolves
// the whole path itself.  False when that does not hold, or the host gave
// another error than a missing last component: the name is then resolved
// component by component, which tells each case apart.
//
// With `index_first`, any last component is looked up in its folder's
// index first where the folder is known, and so indexed.
bool ResolveExactPath(const NameParts& parts, ResolvedName* resolved, bool index_first) {
  SetEntry(FolderAsGiven(parts), parts.leaf, resolved);
  struct stat folder_info;
  bool known = false;
  bool asked_again = resolved->host == g_last_missing;
  index_first = index_first && !parts.leaf.empty() &&
                KnownFolderAt(HostFolderPath(resolved->folder)) != nullptr;
  if ((asked_again || index_first) && !IsDotOrDotDot(parts.leaf) &&
      StatFolder(resolved->folder, &folder_info, &known) == 0 && S_ISDIR(folder_info.st_mode)) {
    // The index, kept current, knows every entry: a name it does not hold
    // in any case is missing, as a look at the name would find.
    FindLeafInAnyCase(folder_info, resolved);
    if (asked_again && resolved->exists) g_last_missing.clear();
    return !FolderForgotten(resolved->folder, known);
  }
  if (LookAtEntry(resolved)) {
    // A name that names a folder must name one at its end as well.
    if (parts.leaf.empty() && !S_ISDIR(resolved->info.st_mode)) return false;
    resolved->exists = true;
    return true;
  }
  if (errno != ENOENT || parts.leaf.empty()) return false;
  if (StatFolder(resolved->folder, &folder_info, &known) != 0 || !S_ISDIR(folder_info.st_mode))
    return false;
  FindLeafInAnyCase(folder_info, resolved);
  if (FolderForgotten(resolved->folder, known)) return false;
  if (!resolved->exists) g_last_missing = resolved->host;
  return true;
}

}  // namespace

bool HostPathAsGiven(std::string_view name, std::string* host) {
  name = DosNameText(name);
  if (!TakeDrive(&name)) return false;
  NameParts parts = SplitName(name);
  if (parts.leaf.empty() || IsDotOrDotDot(parts.leaf)) return false;
  *host = JoinHostPath(FolderAsGiven(parts), parts.leaf);
  return true;
}

bool FindCaseInsensitive(const std::string& folder, std::string_view name, std::string* stored) {
  struct stat info;
  if (StatFolder(folder, &info) != 0) return false;
  return FindInFolder(folder, info, name, stored);
}

namespace {

int ResolveNameFrom(std::string_view name, ResolvedName* resolved, bool index_first) {
  *resolved = ResolvedName();
  name = DosNameText(name);
  if (!TakeDrive(&name)) return kInvalidDrive;
  NameParts parts = SplitName(name);
  if (ResolveExactPath(parts, resolved, index_first)) return kOk;
  *resolved = ResolvedName();
  std::string folder = parts.absolute ? "/" : "";
  for (std::string_view component : parts.folders) {
    int error = EnterFolder(&folder, component);
    if (error != kOk) return error;
  }
  SetEntry(std::move(folder), parts.leaf, resolved);
  if (LookAtEntry(resolved)) {
    resolved->exists = true;
    return kOk;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno, false);
  struct stat folder_info;
  if (!parts.leaf.empty() && StatFolder(resolved->folder, &folder_info) == 0)
    FindLeafInAnyCase(folder_info, resolved);
  return kOk;
}

}  // namespace

int ResolveName(std::string_view name, ResolvedName* resolved) {
  return ResolveNameFrom(name, resolved, false);
}

int ResolveNameIndexFirst(std::string_view name, ResolvedName* resolved) {
  return ResolveNameFrom(name, resolved, true);
}

}  // namespace dos
