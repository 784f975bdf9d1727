// The DOS wildcard matcher and name resolution on any names.
//
// The input is split at newlines.  The first line is a name to match
// against the second as a pattern; every further line (up to eight) is the
// name of a file the target creates in its own folder when the name is a
// plain one (no separator, drive, NUL or wildcard, not "." or ".."), else a
// name to look up.  Every lookup uses read-only calls only: whatever the
// name points at, even outside the folder, is never changed or opened.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_search.h"

namespace {

constexpr size_t kMostLines = 10;
constexpr size_t kMostFound = 64;

int folder_fd = -1;

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return lower;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("?*") != std::string_view::npos;
}

// A name that stays in the folder as one entry of it.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:?*\0", 6)) == std::string_view::npos;
}

// The matcher on its own: a name without wildcard characters, used as a
// pattern, matches itself in any case of its letters; "*.*" matches
// everything.
void CheckMatcher(std::string_view name, std::string_view pattern) {
  ShortString n(name);
  ShortString p(pattern);
  dos::WildcardMatch(p, n);
  dos::WildcardMatch(n, p);
  FUZZ_REQUIRE(dos::WildcardMatch(ShortString("*.*"), n));
  std::string_view text = n.view().substr(0, n.view().find('\0'));
  if (!HasWildcard(text)) {
    FUZZ_REQUIRE(dos::WildcardMatch(n, n));
    FUZZ_REQUIRE(dos::WildcardMatch(ShortString(dos::FoldCase(text)), n));
    FUZZ_REQUIRE(dos::WildcardMatch(n, ShortString(dos::FoldCase(text))));
    FUZZ_REQUIRE(dos::WildcardMatch(ShortString(LowerCase(text)), n));
  }
}

// Every read-only call on a name; none may crash, whatever it names.
void LookUp(const ShortString& name) {
  uint16_t attributes = 0;
  dos::GetAttributes(name, &attributes);
  ShortString resolved;
  if (dos::TrueName(name, &resolved) == dos::kOk) {
    FUZZ_REQUIRE(resolved.size() >= 3 && resolved.view().substr(0, 3) == "C:\\");
  }
  dos::FileIdentity identity;
  dos::GetNameIdentity(name, &identity);
  dos::SearchRecord record;
  int error = dos::FindFirst(name, 0x37, &record);
  for (size_t found = 0; error == dos::kOk && found < kMostFound; ++found) {
    FUZZ_REQUIRE(record.name.view().find_first_of("/\\") == std::string_view::npos);
    error = dos::FindNext(&record);
  }
}

// A file created from the input resolves under its own name and in any
// case of its letters, and a search finds it.
void CheckCreated(const std::string& name) {
  ShortString exact(name);
  uint16_t attributes = 0;
  FUZZ_REQUIRE(dos::GetAttributes(exact, &attributes) == dos::kOk);
  FUZZ_REQUIRE((attributes & dos::kDirectory) == 0);
  FUZZ_REQUIRE(dos::GetAttributes(ShortString(dos::FoldCase(name)), &attributes) == dos::kOk);
  FUZZ_REQUIRE(dos::GetAttributes(ShortString(LowerCase(name)), &attributes) == dos::kOk);
  std::string stored;
  FUZZ_REQUIRE(dos::FindCaseInsensitive("", dos::FoldCase(name), &stored));
  FUZZ_REQUIRE(dos::FoldCase(stored) == dos::FoldCase(name));
  // Opening for reading is safe here: the name resolves inside the folder
  // to a regular file of ours.
  dos::Handle handle = dos::kNoHandle;
  FUZZ_REQUIRE(dos::Open(ShortString(LowerCase(name)), dos::OpenMode(dos::kRead, dos::kDenyNone),
                         &handle) == dos::kOk);
  FUZZ_REQUIRE(dos::Close(handle) == dos::kOk);
  dos::SearchRecord record;
  FUZZ_REQUIRE(dos::FindFirst(exact, 0x37, &record) == dos::kOk);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = FuzzTempFolder();
  folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_REQUIRE(folder_fd >= 0);
  // Relative names resolve in the folder.  libFuzzer is given absolute
  // paths for its corpus and findings by fuzz/run.
  FUZZ_REQUIRE(chdir(folder.c_str()) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  while (lines.size() < kMostLines) {
    size_t end = input.find('\n');
    lines.push_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  CheckMatcher(lines[0], lines.size() > 1 ? lines[1] : std::string_view());

  std::vector<std::string> created;
  for (size_t i = 2; i < lines.size(); ++i) {
    std::string name(lines[i]);
    if (IsPlainName(name)) {
      int fd = openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        close(fd);
        created.push_back(name);
      }
    }
  }
  for (const std::string& name : created) CheckCreated(name);
  for (size_t i = 0; i < lines.size(); ++i) LookUp(ShortString(lines[i]));
  for (const std::string& name : created) unlinkat(folder_fd, name.c_str(), 0);
  return 0;
}
