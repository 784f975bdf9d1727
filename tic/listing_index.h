// The entries of a listing that the listing writer wrote, found by name.
//
// An entry of the writer's form is a first line (a name, a size of digits,
// a date "mm-dd-yy" and the start of the description), any continuation
// lines ("| " after 31 blanks), and the area line ("| @X02_/ AREA: " after
// 31 blanks).  Any other line (a sysop's header, an entry written by hand,
// a line cut short) is no such entry, and nothing here ever touches it.
//
// An index holds, for every entry of that form, a hash of its name as DOS
// compares names and where its first line starts: 8 bytes an entry.  It
// is made once by reading the listing, and then only the bytes added at
// the end are read, so that a job's look for its name costs the same in a
// listing of 20,000 entries as in one of 10.  A hash can be shared by two
// names, so a hit is read back from the listing (ReadEntryAt) before it
// is believed.
#ifndef VEKTIC_TIC_LISTING_INDEX_H_
#define VEKTIC_TIC_LISTING_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/short_string.h"
#include "platform/dos/dos_types.h"

// One entry of the writer's form, as read back from the listing.
struct ListedEntry {
  int64_t start = 0;  // the offset of its first line
  int64_t end = 0;    // just after the line end of its area line
  std::string name;   // as the first line gives it
  int64_t size = -1;  // its size column
  std::string area;   // the area line's area, without its blanks
};

// Where a scan of the listing's lines stands: the line in hand and the
// entry it may be part of.
struct EntryScan {
  int64_t line_start = 0;
  std::string line;  // the line's first bytes, up to kScannedLineBytes
  bool in_entry = false;
  uint32_t entry_hash = 0;
  int64_t entry_start = 0;
};

struct ListingIndex {
  // Each entry is one number: the name's hash in its high half, the
  // entry's offset in its low half.  `sorted` is in order, and the
  // entries added since it was last sorted wait in `recent`, a few dozen
  // at most, so that the index takes 8 bytes an entry and no more.
  // Entries beyond 4 GiB, which no DOS offset reaches, are not indexed.
  std::vector<uint64_t> sorted;
  std::vector<uint64_t> recent;
  size_t count = 0;
  int64_t scanned = 0;   // the bytes read into the index so far
  dos::FileStamp stamp;  // the listing as it stood when `scanned` was read
  EntryScan scan;
};

// The hash of `name` as DOS compares names.  Cannot fail.
uint32_t EntryNameHash(std::string_view name);

// Empties the index, for a listing to be read again from its start.
// Cannot fail.
void ResetListingIndex(ListingIndex* index);

// Feeds the index `bytes`, the listing's bytes from `index->scanned` on,
// and moves `scanned` past them.  Cannot fail.
void ScanListingBytes(ListingIndex* index, std::string_view bytes);

// Brings the index up to the listing open as `handle`, whose stamp is
// `stamp`: unchanged, nothing is read; grown from the bytes indexed, only
// the new bytes are read; otherwise (another file, or a file cut or
// rewritten) it is made again from the start.  The handle's position is
// left anywhere.  Gives the DOS error of a read that failed, the index
// then emptied, or 0.
int RefreshListingIndex(ListingIndex* index, dos::Handle handle, const dos::FileStamp& stamp);

// The offsets of the first lines of the entries whose name has the hash
// `hash`, in the order they stand in the listing.  Cannot fail.
std::vector<int64_t> EntriesWithHash(const ListingIndex& index, uint32_t hash);

// Reads back the entry whose first line starts at `offset` in the
// listing open as `handle`.  False when no entry of the writer's form
// starts there, or a read failed.
bool ReadEntryAt(dos::Handle handle, int64_t offset, ListedEntry* entry);

// True when `line`, without its line end, is the first line of an entry
// of the writer's form: `*name` and `*size` get its name and size.  Cannot
// fail.
bool ParseFirstLine(std::string_view line, std::string* name, int64_t* size);

#endif  // VEKTIC_TIC_LISTING_INDEX_H_
