/*
 * Turns what lies on the disk into values that tests can compare, and compares them. A snapshot
 * walks a folder by name, takes each entry's lstat data and has EntryAt read the rest, so a
 * FolderState maps relative paths to entries. Entry equality then decides which differences count,
 * with DOS attributes brought to one form first. The remaining helpers cut a RunState down to its
 * listings or area files, or format and match names and bytes. Nothing here keeps state between
 * calls.
 */
#include "testing/whole_run_state.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "testing/test_support.h"

namespace testing_support {

namespace {

// Whether a stored value is Samba's binary record: an empty text, then the
// record.
bool IsRecord(const std::string& value) { return value.size() >= 16 && value[0] == '\0'; }

}  // namespace

// The attribute word of a stored value: the text 0x<hex>, or the word of
// Samba's record; 0 for none.
uint32_t AttributeWord(const std::optional<std::string>& value) {
  if (!value) return 0;
  const std::string& v = *value;
  if (IsRecord(v)) {
    uint32_t word = 0;
    // The word is little-endian at bytes 12 to 15, which IsRecord's minimum of 16 bytes keeps in
    // range: 20 01 00 00 gives 0x120.
    for (int i = 0; i < 4; ++i)
      word |= static_cast<uint32_t>(static_cast<unsigned char>(v[12 + i])) << (8 * i);
    return word;
  }
  if (v.size() < 2 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X')) return 0;
  return static_cast<uint32_t>(std::strtoul(v.c_str() + 2, nullptr, 16));
}

// A stored value as a copy must carry it: Samba's record byte for byte,
// else the word alone, whatever text form holds it.
std::string AttributeForm(const std::optional<std::string>& value) {
  // "0x20" and "0x00000020" both become "word 20", and a missing value equals "0x0" as "word 0".
  if (value && IsRecord(*value)) return "record " + *value;
  char text[32];
  std::snprintf(text, sizeof text, "word %X", AttributeWord(value));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// What the bytes look like in a message: printable, the rest in hex.
std::string Printable(const std::string& bytes, size_t limit) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped too, so a literal \x41 in the bytes can't be mistaken for an
    // escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  if (bytes.size() > limit) text += "...(" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

const char* KindName(Entry::Kind kind) {
  switch (kind) {
    case Entry::kFile:
      return "file";
    case Entry::kFolder:
      return "folder";
    case Entry::kLink:
      return "link";
    case Entry::kFifo:
      return "FIFO";
    case Entry::kOther:
      return "other";
  }
  return "?";
}

// The inode is never compared. A link counts by its target alone, and a folder's time is ignored
// because adding or removing entries changes it.
bool Entry::operator==(const Entry& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case kFile:
      return bytes == o.bytes && mode == o.mode && mtime_ns == o.mtime_ns &&
             AttributeForm(dosattrib) == AttributeForm(o.dosattrib);
    case kLink:
      return target == o.target;
    default:
      return mode == o.mode;
  }
}

// --- Snapshots ---------------------------------------------------------------

Entry EntryAt(const std::string& path, const struct stat& info) {
  // `info` must come from lstat: with stat, a link would be recorded as the thing it points to.
  Entry e;
  e.mode = info.st_mode & 07777;
  e.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  e.inode = info.st_ino;
  if (S_ISREG(info.st_mode)) {
    e.kind = Entry::kFile;
    e.bytes = ReadFile(path);
    char value[512];
    ssize_t got = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    // An attribute of length zero still counts as present; only a failed read leaves it unset.
    if (got >= 0) e.dosattrib = std::string(value, static_cast<size_t>(got));
  } else if (S_ISDIR(info.st_mode)) {
    e.kind = Entry::kFolder;
  } else if (S_ISLNK(info.st_mode)) {
    e.kind = Entry::kLink;
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating null, so the length has to come from its result.
    if (n > 0) e.target.assign(target, static_cast<size_t>(n));
    // A link to a regular file takes that file's inode, so both show the same number; a dangling
    // link or one to a folder gets 0.
    struct stat through;
    if (stat(path.c_str(), &through) == 0 && S_ISREG(through.st_mode))
      e.inode = through.st_ino;
    else
      e.inode = 0;
  } else if (S_ISFIFO(info.st_mode)) {
    e.kind = Entry::kFifo;
  } else {
    e.kind = Entry::kOther;
  }
  return e;
}

namespace {

void SnapshotInto(const std::string& folder, const std::string& prefix, bool recursive,
                  FolderState* state) {
  for (const std::string& name : ListFolder(folder)) {
    std::string path = folder + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    (*state)[prefix + name] = EntryAt(path, info);
    // Links to folders are not entered, since lstat reports the link itself, so a cycle of links
    // can't recurse forever. Inside folder "a" the prefix is "a/", giving keys such as "a/b".
    if (recursive && S_ISDIR(info.st_mode)) SnapshotInto(path, prefix + name + "/", true, state);
  }
}

}  // namespace

FolderState Snapshot(const std::string& folder, bool recursive) {
  FolderState state;
  SnapshotInto(folder, "", recursive, &state);
  return state;
}

bool IsCopyTemporary(const std::string& name) {
  // 20 is 8 for ".vektic-", 8 characters of any kind, and 4 for ".tmp".
  return name.size() == 20 && name.starts_with(".vektic-") && name.ends_with(".tmp");
}

RunState WithoutListings(const RunState& state) {
  RunState s = state;
  s.listing.reset();
  // The names stay as keys; only their entries are emptied.
  for (auto& [name, entry] : s.listings) entry.reset();
  return s;
}

std::map<std::string, std::optional<std::string>> ListingsOf(const RunState& state) {
  std::map<std::string, std::optional<std::string>> listings;
  auto bytes = [](const std::optional<Entry>& e) {
    return e ? std::optional<std::string>(e->bytes) : std::nullopt;
  };
  // The single listing goes under the empty name, and only when there are no named ones. A missing
  // listing is nullopt, distinct from an empty file.
  if (state.listings.empty()) listings[""] = bytes(state.listing);
  for (const auto& [name, entry] : state.listings) listings[name] = bytes(entry);
  return listings;
}

std::vector<std::pair<std::string, const Entry*>> AreaFiles(const RunState& state) {
  // The pointers lead into `state`, which must outlive the result and stay unchanged, so don't
  // pass a temporary.
  std::vector<std::pair<std::string, const Entry*>> files;
  for (const auto& [name, e] : state.area) files.push_back({name, &e});
  for (const auto& [folder, area] : state.areas) {
    for (const auto& [name, e] : area) files.push_back({folder + "/" + name, &e});
  }
  return files;
}

// The generator gives TICs names of one period only, where the name and the
// extension that DOS matches part by part are plain.
bool MatchesTicPattern(const std::string& name) {
  size_t dot = name.find('.');
  // "a.tic" matches; "a.b.tic" and "tic" do not.
  return dot != std::string::npos && name.find('.', dot + 1) == std::string::npos &&
         Upper(name.substr(dot + 1)) == "TIC";
}

// `value` as eight hexadecimal digits, in upper or lower case.
std::string Hex(uint32_t value, bool upper) {
  char text[16];
  std::snprintf(text, sizeof text, upper ? "%08X" : "%08x", value);
  return text;
}

}  // namespace testing_support
