// The state of the folders in a whole run: each entry as lstat and the
// file's bytes show it, a folder's entries, and what a run can touch (the
// inbound, the file areas, the listings).  The generator, the model and the
// checker of the whole runs all work on these; the small text and
// attribute helpers they share are here too.
#ifndef VEKTIC_TESTING_WHOLE_RUN_STATE_H_
#define VEKTIC_TESTING_WHOLE_RUN_STATE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// One entry of a folder as lstat and the file's bytes show it.
struct Entry {
  enum Kind { kFile, kFolder, kLink, kFifo, kOther };
  Kind kind = kFile;
  std::string bytes;                     // a file's content
  std::string target;                    // a link's target
  unsigned mode = 0;                     // the permission bits
  int64_t mtime_ns = 0;                  // the modification time
  std::optional<std::string> dosattrib;  // user.DOSATTRIB, when it is set
  ino_t inode = 0;                       // to tell a file from its copy
  bool operator==(const Entry& o) const;
};

// A folder's entries by relative path; a recursive snapshot names the
// entries of its subfolders "SUB/NAME".
using FolderState = std::map<std::string, Entry>;

// The entries of `folder` (and of its subfolders when `recursive`); an
// empty state for a folder that is not there.
FolderState Snapshot(const std::string& folder, bool recursive = false);

// What a run can touch: the inbound, the file area and the listing; a
// routed run, the file folders and listings of its areas file instead.
struct RunState {
  FolderState inbound;
  FolderState area;              // without the listing when it lies there
  std::optional<Entry> listing;  // absent: no listing yet
  bool listing_folder = true;    // the listing's folder is there
  // A routed run's file folders, each without the listings in it, and its
  // listings (absent: none yet), each by its path under the root.
  std::map<std::string, FolderState> areas;
  std::map<std::string, std::optional<Entry>> listings;
  // The free bytes of the small disk that the file area (a routed run's
  // "files") lies on; -1 where it lies on none.
  int64_t area_room = -1;
  // The free bytes of the small disk that the lists folder lies on, and
  // with it the listings there; -1 where it lies on none.
  int64_t lists_room = -1;
};

// The state without its listings, plain or routed.
RunState WithoutListings(const RunState& state);
// The bytes of every listing of the state, by its path under the root ("" for
// a plain run's), nullopt for one that is not there.
std::map<std::string, std::optional<std::string>> ListingsOf(const RunState& state);
// The plain files of every file area of the state, by "FOLDER/NAME" ("" for
// a plain run's area).
std::vector<std::pair<std::string, const Entry*>> AreaFiles(const RunState& state);

// Whether the pattern *.TIC takes `name`, a name with one period.
bool MatchesTicPattern(const std::string& name);
// Whether `name` is the hidden temporary file of a copy.
bool IsCopyTemporary(const std::string& name);

// --- Shared by the generator, the model and the checker --------------------

// The entry at `path`, of which lstat gave `info`.  Cannot fail: what
// cannot be read shows as empty.
Entry EntryAt(const std::string& path, const struct stat& info);
// The attribute word of a stored user.DOSATTRIB value: the text 0x<hex>, or
// the word of Samba's record; 0 for none or for a value it cannot read.
uint32_t AttributeWord(const std::optional<std::string>& value);
// A stored value as a copy must carry it: Samba's record byte for byte,
// else the word alone, whatever text form holds it.  Cannot fail.
std::string AttributeForm(const std::optional<std::string>& value);
// `text` with a-z as A-Z and every other byte as it is.  Cannot fail.
std::string Upper(std::string text);
// Whether `a` and `b` differ at most in the case of a-z.  Cannot fail.
bool SameIgnoringCase(const std::string& a, const std::string& b);
// What the bytes look like in a message: printable, the rest in hex, cut
// after `limit` bytes.  Cannot fail.
std::string Printable(const std::string& bytes, size_t limit = 60);
// The kind's name in a message; "?" for none of them.
const char* KindName(Entry::Kind kind);
// `value` as eight hexadecimal digits, in upper or lower case.  Cannot
// fail.
std::string Hex(uint32_t value, bool upper = true);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_WHOLE_RUN_STATE_H_
