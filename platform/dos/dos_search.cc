// The directory search (int 21h 4Eh/4Fh) and its DOS wildcards.
//
// FindFirst takes a snapshot of the matching names in one pass over the
// folder; FindNext looks at each as it hands it out, so that a name erased
// meanwhile is passed over and the attributes are those of the moment.
#include "platform/dos/dos_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_names.h"

namespace dos {

namespace {

// One field of a DOS wildcard: `*` matches the rest of the field, `?` one
// character or the padding past the field's end, anything else itself
// with a-z taken as A-Z.
bool MatchField(std::string_view pattern, std::string_view name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '*') return true;
    if (p == '?') continue;
    if (i >= name.size() || FoldChar(p) != FoldChar(name[i])) return false;
  }
  return name.size() <= pattern.size();
}

// Splits at the last period into name and extension fields; no period
// gives an empty extension.
void SplitFields(std::string_view text, std::string_view* base, std::string_view* ext) {
  size_t period = text.rfind('.');
  if (period == std::string_view::npos) {
    *base = text;
    *ext = std::string_view();
  } else {
    *base = text.substr(0, period);
    *ext = text.substr(period + 1);
  }
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  SplitFields(pattern, &pattern_base, &pattern_ext);
  SplitFields(name, &name_base, &name_ext);
  return MatchField(pattern_base, name_base) && MatchField(pattern_ext, name_ext);
}

// A name the search takes into its snapshot.  A host name that holds a
// backslash or starts with a drive, such as "C:\etc\X.TIC", would name
// another file when it is handed back as found, so it is passed over.
bool IsCandidate(std::string_view wildcard, std::string_view name) {
  if (name.find('\\') != std::string_view::npos) return false;
  if (HasDrivePrefix(name)) return false;
  return !IsDotOrDotDot(name) && MatchWildcard(wildcard, name);
}

}  // namespace

int FindFirst(const ShortString& pattern, uint16_t search_attributes, SearchRecord* record) {
  record->folder.clear();
  record->names.clear();
  record->order.clear();
  record->next = 0;
  record->search_attributes = search_attributes;
  std::string_view text = DosNameText(pattern.view());
  size_t split = LastSeparatorEnd(text);
  std::string_view wildcard = text.substr(split);
  ResolvedName resolved;
  int error = ResolveName(text.substr(0, split), &resolved);
  if (error != kOk) return error;
  if (!resolved.exists || !S_ISDIR(resolved.info.st_mode)) return kPathNotFound;
  DIR* dir = opendir(resolved.host.c_str());
  if (dir == nullptr) return DosErrorFromErrno(errno, true);
  // A first pass counts, so that the snapshot is made once at its size.
  size_t count = 0;
  size_t bytes = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (IsCandidate(wildcard, entry->d_name)) {
      ++count;
      bytes += strlen(entry->d_name) + 1;
    }
  }
  rewinddir(dir);
  record->names.reserve(bytes);
  record->order.reserve(count);
  while (struct dirent* entry = readdir(dir)) {
    std::string_view found(entry->d_name);
    if (!IsCandidate(wildcard, found)) continue;
    if (record->names.size() + found.size() + 1 >= UINT32_MAX) break;
    record->order.push_back(static_cast<uint32_t>(record->names.size()));
    record->names.append(found);
    record->names += '\0';
  }
  closedir(dir);
  const char* names = record->names.c_str();
  std::sort(record->order.begin(), record->order.end(), [names](uint32_t a, uint32_t b) {
    return std::string_view(names + a) < std::string_view(names + b);
  });
  record->folder = resolved.host;
  return FindNext(record);
}

int FindNext(SearchRecord* record) {
  while (record->next < record->order.size()) {
    std::string_view found(record->names.c_str() + record->order[record->next]);
    ++record->next;
    // Each candidate is looked at as it is handed out: an entry erased
    // since the search began is passed over, and attributes are current.
    std::string host = JoinHostPath(record->folder, found);
    // A symbolic link is passed over as a hidden file is: DOS has no
    // links, and one would bring a file from anywhere into the search.
    struct stat info;
    if (lstat(host.c_str(), &info) != 0 || !IsVisible(info)) continue;
    uint16_t attributes = HostAttributes(host, found, info);
    // An entry is returned only when the search attribute holds each of
    // its hidden, system and directory bits.
    if (attributes & (kHidden | kSystem | kDirectory) & ~record->search_attributes) continue;
    record->name = found;
    record->attributes = attributes;
    record->size = info.st_size;
    record->identity = FileIdentity{info.st_dev, info.st_ino};
    return kOk;
  }
  std::string().swap(record->names);
  std::vector<uint32_t>().swap(record->order);
  return kNoMoreFiles;
}

// Names and patterns split at their last period into a name and an
// extension field, each matched on its own without cutting to 8.3.  As in
// DOS, a pattern without a period has an empty extension field: "*" matches
// only names without an extension, while "*.*" matches every name.
bool WildcardMatch(const ShortString& pattern, const ShortString& name) {
  return MatchWildcard(DosNameText(pattern.view()), DosNameText(name.view()));
}

}  // namespace dos
