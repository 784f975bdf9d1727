// The directory search of the DOS layer: find-first and find-next over a
// folder, with DOS wildcards.
#ifndef VEKTIC_PLATFORM_DOS_DOS_SEARCH_H_
#define VEKTIC_PLATFORM_DOS_DOS_SEARCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/short_string.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_types.h"

namespace dos {

// The find-first/find-next record.  The matching names are taken as a
// snapshot at FindFirst, in ascending byte order of the stored names.
// Symbolic links are never found.
struct SearchRecord {
  ShortString name;         // the found entry's bare name, as stored
  uint16_t attributes = 0;  // its DOS attributes
  int64_t size = 0;
  FileIdentity identity;  // who the found entry is on the host
  // Search state, owned by FindFirst/FindNext: the host folder searched,
  // the matching names back to back (each ended by a NUL) and their offsets
  // in ascending byte order, and the next offset to hand out.
  std::string folder;
  std::string names;
  std::vector<uint32_t> order;
  size_t next = 0;
  uint16_t search_attributes = 0;
};

// Starts a search: `pattern` is a path whose last component may hold ? and
// *.  Fails with 2 or 18 (nothing matches), 3 (no such folder), 15.
int FindFirst(const ShortString& pattern, uint16_t search_attributes, SearchRecord* record);
// The next match.  Names that have vanished since FindFirst are passed
// over.  Fails with 18 when no match is left.
int FindNext(SearchRecord* record);

// True when `name` matches the DOS wildcard `pattern`, field by field and
// case-insensitively.
bool WildcardMatch(const ShortString& pattern, const ShortString& name);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_SEARCH_H_
