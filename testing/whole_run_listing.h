// The listing's entries in the whole runs, in the form vektic writes them:
// a first line with the name, the size, the date and the description's
// first piece, a continuation line for each further piece, and the area
// line that ends the entry.  The generator writes earlier entries with
// these, the model the run's own, and the checker reads them back out of
// a listing to see which file each one names.
#ifndef VEKTIC_TESTING_WHOLE_RUN_LISTING_H_
#define VEKTIC_TESTING_WHOLE_RUN_LISTING_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// What an entry says, as the run takes it from its TIC.
struct EntryFields {
  std::string file;         // as the TIC's File line gives it
  std::string area;         // as the TIC's Area line gives it
  std::string description;  // "." and the Desc line, or "<Description Unavailable>"
  uint64_t size = 0;
  std::string date;  // MM-DD-YY
};

// The entry's bytes in the listing, each line ended by CR LF, and its
// lines as the console shows them.  Cannot fail.
void EntryLines(const EntryFields& fields, std::string* listing, std::vector<std::string>* console);

// An entry of vektic's form found in a listing's bytes.
struct ListedEntry {
  size_t begin = 0;  // its first byte in the listing
  size_t end = 0;    // one past the CR LF of its area line
  std::string file;  // the name its first line gives
  uint64_t size = 0;
  std::string area;  // the tag of its area line, without the blanks after it
};

// The entries of vektic's form in `listing`, in their order: a first line,
// any continuation lines, then the area line, each ended by CR LF and
// starting where a line starts.  Lines of any other form are no entry.
// Cannot fail.
std::vector<ListedEntry> EntriesOf(const std::string& listing);
// `listing` without the bytes of `entries` (found in it by EntriesOf): what
// is not vektic's.  Cannot fail.
std::string WithoutEntries(const std::string& listing, const std::vector<ListedEntry>& entries);
// The listing after the Ctrl-Z rule: cut at the first Ctrl-Z of its last
// 128 bytes.  Cannot fail.
std::string CutAtCtrlZ(const std::string& listing);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_WHOLE_RUN_LISTING_H_
