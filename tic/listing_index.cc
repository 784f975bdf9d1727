// The index of a listing's entries of the writer's form.
//
// Lines end at a line feed; a carriage return before it belongs to the
// line end.  Of each line only its first kScannedLineBytes bytes are kept
// while it is read, which holds every first line the writer makes (a
// name of 255 characters and its columns) and every line it tells apart.
#include "tic/listing_index.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"

namespace {

constexpr size_t kScannedLineBytes = 512;
constexpr std::string_view kIndent = "                               ";  // 31 blanks
constexpr std::string_view kBar = "| ";
constexpr std::string_view kAreaLabel = "| @X02_/ AREA: ";
constexpr std::string_view kReceived = " RCVD: ";
constexpr std::string_view kColumnGap = "  ";
constexpr size_t kDateLength = 8;  // mm-dd-yy
// Entries added wait unsorted up to this many, then are merged in.
constexpr size_t kMostRecentEntries = 64;
// No first line of the writer's reaches beyond this offset in 32 bits.
constexpr int64_t kLargestIndexedOffset = 0xFFFFFFFE;
// The listing is read for its index this much at a time; an entry is read
// back this much at a time.
constexpr uint16_t kIndexReadBytes = 32768;
constexpr uint16_t kEntryReadBytes = 4096;
// An entry of the writer's has a first line, at most this many
// continuation lines and an area line; anything longer is none of its.
constexpr int kMostEntryLines = 64;

enum class LineKind : uint8_t { kFirst, kContinuation, kArea, kOther };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "mm-dd-yy": two digits, a dash, two digits, a dash, two digits.
bool IsDate(std::string_view text) {
  if (text.size() < kDateLength) return false;
  for (size_t i = 0; i < kDateLength; ++i) {
    bool dash = i == 2 || i == 5;
    if (dash ? text[i] != '-' : !IsDigit(text[i])) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

LineKind KindOfLine(std::string_view line, std::string* name, int64_t* size) {
  if (StartsWith(line, kIndent)) {
    std::string_view rest = line.substr(kIndent.size());
    if (StartsWith(rest, kAreaLabel)) return LineKind::kArea;
    if (StartsWith(rest, kBar)) return LineKind::kContinuation;
    return LineKind::kOther;
  }
  return ParseFirstLine(line, name, size) ? LineKind::kFirst : LineKind::kOther;
}

// The area of an area line: what stands between the label and " RCVD: ",
// without blanks.
std::string AreaOfLine(std::string_view line) {
  std::string_view rest = line.substr(kIndent.size() + kAreaLabel.size());
  size_t received = rest.find(kReceived);
  rest = rest.substr(0, received);
  size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  return std::string(rest.substr(first, rest.find_last_not_of(' ') + 1 - first));
}

// Merges the waiting entries into the sorted ones, from the back, in
// the room that `sorted` grows by: nothing else is taken.
void MergeRecent(ListingIndex* index) {
  std::vector<uint64_t>& sorted = index->sorted;
  std::vector<uint64_t>& recent = index->recent;
  std::sort(recent.begin(), recent.end());
  size_t old_size = sorted.size();
  sorted.resize(old_size + recent.size());
  size_t i = old_size;
  size_t j = recent.size();
  size_t k = sorted.size();
  while (j > 0) {
    if (i > 0 && sorted[i - 1] > recent[j - 1]) {
      sorted[--k] = sorted[--i];
    } else {
      sorted[--k] = recent[--j];
    }
  }
  recent.clear();
}

void AddEntry(ListingIndex* index, uint32_t hash, int64_t start) {
  if (start > kLargestIndexedOffset) return;
  index->recent.push_back((uint64_t{hash} << 32) | static_cast<uint64_t>(start));
  ++index->count;
  if (index->recent.size() >= kMostRecentEntries) MergeRecent(index);
}

// Takes the line in hand, whole now, into the entry it belongs to.
void EndScannedLine(ListingIndex* index) {
  EntryScan& scan = index->scan;
  std::string_view line = scan.line;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string name;
  int64_t size = 0;
  switch (KindOfLine(line, &name, &size)) {
    case LineKind::kFirst:
      scan.in_entry = true;
      scan.entry_hash = EntryNameHash(name);
      scan.entry_start = scan.line_start;
      break;
    case LineKind::kContinuation:
      break;
    case LineKind::kArea:
      if (scan.in_entry) AddEntry(index, scan.entry_hash, scan.entry_start);
      scan.in_entry = false;
      break;
    case LineKind::kOther:
      scan.in_entry = false;
      break;
  }
  scan.line.clear();
}

void KeepLineBytes(EntryScan* scan, std::string_view bytes) {
  if (scan->line.size() >= kScannedLineBytes) return;
  scan->line.append(bytes.substr(0, kScannedLineBytes - scan->line.size()));
}

// Reads the listing from the index's `scanned` offset to its end.
int ScanFromFile(ListingIndex* index, dos::Handle handle) {
  static char block[kIndexReadBytes];
  int64_t position = 0;
  int error = dos::Seek(handle, dos::kFromStart, index->scanned, &position);
  while (error == dos::kOk) {
    uint16_t done = 0;
    error = dos::Read(handle, block, sizeof block, &done);
    if (error != dos::kOk || done == 0) break;
    ScanListingBytes(index, std::string_view(block, done));
  }
  return error;
}

// Reads the line at `*offset` of the open listing into `*line`, without
// its line end, and moves `*offset` past the line end.  False at the end
// of the file, or when a read failed.
bool ReadLineAt(dos::Handle handle, int64_t* offset, std::string* line) {
  static char block[kEntryReadBytes];
  line->clear();
  int64_t position = 0;
  if (dos::Seek(handle, dos::kFromStart, *offset, &position) != dos::kOk) return false;
  for (;;) {
    uint16_t done = 0;
    if (dos::Read(handle, block, sizeof block, &done) != dos::kOk) return false;
    if (done == 0) return !line->empty();
    const char* end = static_cast<const char*>(std::memchr(block, '\n', done));
    size_t take = end == nullptr ? done : static_cast<size_t>(end - block);
    if (line->size() < kScannedLineBytes)
      line->append(block, std::min(take, kScannedLineBytes - line->size()));
    *offset += static_cast<int64_t>(take);
    if (end != nullptr) {
      *offset += 1;
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
  }
}

}  // namespace

uint32_t EntryNameHash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(dos::FoldChar(c));
    hash *= 16777619u;
  }
  return hash;
}

// The first line is the name, blanks, the size right-justified, two
// blanks, the date and two blanks before the description.  The name may
// hold blanks of its own, so the first place where a size and a date
// follow a blank is taken for the end of the name.
bool ParseFirstLine(std::string_view line, std::string* name, int64_t* size) {
  if (line.empty() || line[0] == ' ') return false;
  for (size_t blank = line.find(' '); blank != std::string_view::npos;
       blank = line.find(' ', blank + 1)) {
    size_t digits = blank + 1;
    size_t end = digits;
    while (end < line.size() && IsDigit(line[end])) ++end;
    if (end == digits || end - digits > 18) continue;
    std::string_view after = line.substr(end);
    if (!StartsWith(after, kColumnGap) || !IsDate(after.substr(kColumnGap.size()))) continue;
    std::string_view tail = after.substr(kColumnGap.size() + kDateLength);
    if (!tail.empty() && !StartsWith(tail, kColumnGap)) continue;
    std::string_view named = line.substr(0, blank);
    named = named.substr(0, named.find_last_not_of(' ') + 1);
    name->assign(named);
    *size = 0;
    for (size_t i = digits; i < end; ++i) *size = *size * 10 + (line[i] - '0');
    return true;
  }
  return false;
}

void ResetListingIndex(ListingIndex* index) { *index = ListingIndex(); }

void ScanListingBytes(ListingIndex* index, std::string_view bytes) {
  EntryScan& scan = index->scan;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      KeepLineBytes(&scan, bytes);
      index->scanned += static_cast<int64_t>(bytes.size());
      return;
    }
    KeepLineBytes(&scan, bytes.substr(0, end));
    index->scanned += static_cast<int64_t>(end + 1);
    EndScannedLine(index);
    scan.line_start = index->scanned;
    bytes.remove_prefix(end + 1);
  }
}

int RefreshListingIndex(ListingIndex* index, dos::Handle handle, const dos::FileStamp& stamp) {
  if (index->stamp == stamp && index->scanned == stamp.size) return dos::kOk;
  bool grown = index->stamp.identity == stamp.identity && stamp.size >= index->scanned &&
               !(index->stamp.identity == dos::FileIdentity());
  if (!grown) ResetListingIndex(index);
  int error = ScanFromFile(index, handle);
  if (error != dos::kOk) {
    ResetListingIndex(index);
    return error;
  }
  index->stamp = stamp;
  return dos::kOk;
}

std::vector<int64_t> EntriesWithHash(const ListingIndex& index, uint32_t hash) {
  std::vector<int64_t> found;
  uint64_t low = uint64_t{hash} << 32;
  uint64_t high = low | 0xFFFFFFFFu;
  auto from = std::lower_bound(index.sorted.begin(), index.sorted.end(), low);
  for (auto at = from; at != index.sorted.end() && *at <= high; ++at)
    found.push_back(static_cast<int64_t>(*at & 0xFFFFFFFFu));
  for (uint64_t value : index.recent) {
    if (value >= low && value <= high) found.push_back(static_cast<int64_t>(value & 0xFFFFFFFFu));
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool ReadEntryAt(dos::Handle handle, int64_t offset, ListedEntry* entry) {
  *entry = ListedEntry();
  entry->start = offset;
  int64_t at = offset;
  std::string line;
  if (!ReadLineAt(handle, &at, &line)) return false;
  if (KindOfLine(line, &entry->name, &entry->size) != LineKind::kFirst) return false;
  std::string unused_name;
  int64_t unused_size = 0;
  for (int lines = 0; lines < kMostEntryLines && ReadLineAt(handle, &at, &line); ++lines) {
    LineKind kind = KindOfLine(line, &unused_name, &unused_size);
    if (kind == LineKind::kContinuation) continue;
    if (kind != LineKind::kArea) return false;
    entry->area = AreaOfLine(line);
    entry->end = at;
    return true;
  }
  return false;
}
