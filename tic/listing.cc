// The PCBoard DIR listing entry and its coloured echo on the console.
//
// An entry is a first line (name, size, date and the start of the
// description), a continuation line for every further piece of a long
// description, and the area line.  The lines are made once, each of parts
// that carry their console colour: they go to the console when the job
// shows them, and their bytes, each line ending in CR LF, wait with the
// job until its copy stands, when the group's end writes them.  The bytes
// are the TIC's own: code page 437 text is neither converted in the file
// nor on the console model.
//
// A listing is only appended to, but for the earlier entries of a file
// that an entry of the group replaces: those are taken out by writing the
// listing anew beside itself and renaming that over it, so that a power
// loss leaves the listing as it was or as it is to be, never cut.  While
// that is done the old file stays held, and any run that waited for it
// and finds it no longer under its name opens the name again.
#include "tic/listing.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileops/copier.h"
#include "fileops/fileops.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
#include "platform/guards/inbound_guard.h"
#include "platform/runtime/program_exit.h"
#include "platform/runtime/text_file.h"
#include "platform/screen/console.h"
#include "tic/listing_index.h"
#include "tic/tic_record.h"

namespace {

constexpr size_t kNameWidth = 14;
constexpr size_t kSizeWidth = 7;
constexpr size_t kDateWidth = 8;
constexpr size_t kAreaWidth = 14;
// A description of up to this many characters fits on the first line.
constexpr size_t kPieceLength = 45;
// The window of a cut: a piece and the blank that follows it.
constexpr size_t kWindowLength = kPieceLength + 1;

constexpr std::string_view kColumnGap = "  ";
constexpr std::string_view kIndent = "                               ";  // 31 blanks
constexpr std::string_view kContinuationBar = "| ";
constexpr std::string_view kConsoleAreaLabel = "| _/ AREA: ";
// "@X02" is the PCBoard colour code for green: the BBS acts on it, the
// console copy of the line goes without it.
constexpr std::string_view kListingAreaLabel = "| @X02_/ AREA: ";
constexpr std::string_view kReceivedLabel = " RCVD: ";

constexpr ConsoleColour kNameColour = kWhite;
constexpr ConsoleColour kSizeColour = kYellow;
constexpr ConsoleColour kDateColour = kGreen;
constexpr ConsoleColour kFirstPieceColour = kLightBlue;
constexpr ConsoleColour kContinuationColour = kCyan;
constexpr ConsoleColour kAreaColour = kLightGrey;

// One part of a line of an entry: its text as the listing has it, and its
// colour on the console.  A part with a width is right-justified in that
// many columns, a longer text whole.  The console shows `console_text` in
// the part's place when that is given, which only the area label does: the
// listing's label carries a colour code for the BBS that the console,
// which has colours of its own, goes without.
struct EntryPart {
  ShortString text;
  ConsoleColour colour = kLightGrey;
  size_t width = 0;
  std::string_view console_text;
};
using EntryLine = std::vector<EntryPart>;

// A part that the listing and the console show alike.
EntryPart Part(const ShortString& text, ConsoleColour colour, size_t width = 0) {
  return EntryPart{text, colour, width, {}};
}

void PadRight(ShortString* text, size_t width) {
  while (text->size() < width) text->Append(' ');
}

// The name column: the name with blanks up to 14 characters.  A name that
// fills the column, followed by a size that fills its own, gets one blank
// more, so that no reader of the listing takes the two for one name; every
// other entry keeps its columns.
ShortString NameColumn(const ShortString& size) {
  ShortString name = TicRecord.FileName;  // the field itself names the file later
  PadRight(&name, kNameWidth);
  bool size_has_lead = size.size() < kSizeWidth;
  if (!size_has_lead && name.back() != ' ') name.Append(' ');
  return name;
}

// The first line: the name, size and date columns, and the whole
// description or its first piece.
EntryLine FirstLine(const ShortString& piece) {
  const ShortString& size = TicRecord.SizeText;
  const ShortString& date = TicRecord.DateText;
  return {
      Part(NameColumn(size), kNameColour), Part(size, kSizeColour, kSizeWidth),
      Part(kColumnGap, kSizeColour),       Part(date, kDateColour, kDateWidth),
      Part(kColumnGap, kDateColour),       Part(piece, kFirstPieceColour),
  };
}

EntryLine ContinuationLine(const ShortString& piece) {
  return {
      Part(kIndent, kContinuationColour),
      Part(kContinuationBar, kContinuationColour),
      Part(piece, kContinuationColour),
  };
}

EntryLine AreaLine() {
  ShortString& area = TicRecord.Area;  // working storage
  PadRight(&area, kAreaWidth);
  return {
      Part(kIndent, kAreaColour),
      EntryPart{kListingAreaLabel, kAreaColour, 0, kConsoleAreaLabel},
      Part(area, kAreaColour),
      Part(kReceivedLabel, kAreaColour),
      Part(TicRecord.DateText, kAreaColour),
  };
}

// The lines of the entry of the file in TicRecord.  A long description is
// cut into pieces; the final remainder always gets a continuation line of
// its own.  The description is cut up in a copy of it.
std::vector<EntryLine> EntryLines() {
  ShortString text = TicRecord.Description;
  std::vector<EntryLine> lines;
  if (text.size() <= kPieceLength) {
    lines.push_back(FirstLine(text));
  } else {
    ShortString piece;
    CutDescriptionPiece(&text, &piece);
    lines.push_back(FirstLine(piece));
    while (text.size() >= kWindowLength) {
      CutDescriptionPiece(&text, &piece);
      lines.push_back(ContinuationLine(piece));
    }
    lines.push_back(ContinuationLine(text));
  }
  lines.push_back(AreaLine());
  return lines;
}

// The bytes of the lines as the listing gets them, each ending in CR LF.
std::string ListingBytes(const std::vector<EntryLine>& lines) {
  std::string bytes;
  for (const EntryLine& line : lines) {
    for (const EntryPart& part : line) {
      if (part.text.size() < part.width) bytes.append(part.width - part.text.size(), ' ');
      bytes += part.text.view();
    }
    bytes += "\r\n";
  }
  return bytes;
}

// Onto the console: each line in the colour of its first part, changed
// where a part's colour differs from the one before it.
void ShowOnConsole(const std::vector<EntryLine>& lines) {
  for (const EntryLine& line : lines) {
    for (size_t i = 0; i < line.size(); ++i) {
      const EntryPart& part = line[i];
      if (i == 0 || part.colour != line[i - 1].colour) ConsoleSelectForeground(part.colour);
      std::string_view text = part.console_text.empty() ? part.text.view() : part.console_text;
      if (part.width > 0) {
        ConsoleWriteRight(text, static_cast<int>(part.width));
      } else {
        ConsoleWrite(text);
      }
    }
    ConsoleWriteLine();
  }
}

// Static: one listing is open at a time, and the 4 KB buffer has no
// business on the stack.
TextFile listing;

// A listing that this run looked into or wrote.  Its index of entries is
// kept from one job to the next, and only what was added since is read.
// Entries reach stable storage only at the listing's commit, which the
// group's end makes before it erases the files and TICs of the jobs
// listed, so that a power loss can cost a listed job its entry only while
// its TIC is still in the inbound.
struct KnownListing {
  ShortString name;               // as the caller names it
  dos::FileIdentity identity;     // the file last written under the name
  bool pending = false;           // written since its last commit
  bool folder_committed = false;  // its folder committed once this run
  bool failed = false;            // its last commit failed
  ListingIndex index;
};
std::vector<KnownListing> g_listings;

// An entry shown, waiting for its job's copy to stand.  Its names are
// kept as long as they are, not in ShortStrings of 256 bytes: a group
// holds 64 of them.
struct WaitingEntry {
  std::string tic;
  std::string listing;
  std::string name;  // the file it names
  int folder = 0;
  bool replaces = false;  // its file was listed when the job looked
  std::string bytes;      // its lines as the listing gets them
  bool withheld = false;
  bool written = false;
};
// The entry of the job in hand, shown but not yet joined to the group.
bool g_has_unjoined = false;
WaitingEntry g_unjoined;
// The entries of the group in hand, in job order.
std::vector<WaitingEntry> g_group_entries;
// The first listing that a group's end could not write, and why.
int g_write_error = dos::kOk;
ShortString g_write_error_listing;

KnownListing* FindKnownListing(const ShortString& name) {
  for (KnownListing& known : g_listings) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

KnownListing* KnownListingOf(const ShortString& name) {
  KnownListing* known = FindKnownListing(name);
  if (known != nullptr) return known;
  g_listings.emplace_back();
  g_listings.back().name = name;
  return &g_listings.back();
}

void ReportUncommitted(const ShortString& name) {
  ConsoleSelectForeground(kLightRed);
  ConsoleWrite("Listing ");
  ConsoleWrite(name.view());
  ConsoleWrite(" could not be committed: its files kept");
  ConsoleWriteLine();
}

void ReportUnwritten(const ShortString& name) {
  ConsoleSelectForeground(kLightRed);
  ConsoleWrite("Listing ");
  ConsoleWrite(name.view());
  ConsoleWrite(" could not be written: its files kept");
  ConsoleWriteLine();
}

// What a power loss left at the end of the listing was cut before the
// entry.
void ReportCutTail(const ShortString& name, int64_t bytes) {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite(name.view());
  ConsoleWrite(" ended in ");
  ConsoleWrite(std::to_string(bytes));
  ConsoleWrite(" bytes that a power loss left (NUL bytes): cut");
  ConsoleWriteLine();
}

// True when an entry of the area `area` stands for the folder `folder`.
bool AreaInFolder(std::string_view area, int folder) {
  if (!ListingFolders.routed) return true;
  std::string tag = dos::FoldCase(area);
  for (const auto& [named, its_folder] : ListingFolders.areas) {
    if (named == tag) return its_folder == folder;
  }
  return ListingFolders.rest >= 0 && ListingFolders.rest == folder;
}

// The entries of the listing open as `listing`, indexed in `index`, that
// name the file `name` in `folder`, in the order they stand.
std::vector<ListedEntry> EntriesOfFile(const ListingIndex& index, const ShortString& name,
                                       int folder) {
  std::vector<ListedEntry> found;
  for (int64_t offset : EntriesWithHash(index, EntryNameHash(name.view()))) {
    ListedEntry entry;
    if (!ReadEntryAt(listing.handle, offset, &entry)) continue;
    if (dos::FoldEqual(entry.name, name.view()) && AreaInFolder(entry.area, folder))
      found.push_back(entry);
  }
  return found;
}

// The hold on a listing: the lock, taken on the file that stands under
// the name once it is held.  A run that waited while another rewrote the
// listing holds the file that was replaced, which then has no name left,
// or, where it had another name, is no longer the file of this one: the
// name is opened again.  The look at the name costs a call, so a job's
// look-up, which writes nothing, settles for the count of names; the
// group's end, which writes, makes it.  Gives the listing's stamp.
int HoldListing(const ShortString& name, bool at_group_end, dos::FileStamp* stamp) {
  for (;;) {
    GuardListing(listing.handle, !at_group_end);
    int error = dos::GetHandleStamp(listing.handle, stamp);
    if (error != dos::kOk) return error;
    if (stamp->names > 0 && !at_group_end) return dos::kOk;
    dos::FileIdentity named;
    ShortString dos_name = name;
    dos_name.Append('\0');
    if (stamp->names > 0 &&
        (dos::GetNameIdentity(dos_name, &named) != dos::kOk || named == stamp->identity))
      return dos::kOk;
    TextCloseGivingError(&listing);
    error = TextOpenForAppendGivingError(&listing, name);
    if (error != dos::kOk) return error;
  }
}

// Opens and holds the listing for the group's end, its end found as an
// entry's append finds it and its index brought up to date; nothing of
// this ends the run, and a break waits for the group.  The listing is
// closed again when this fails.
int OpenListingAtGroupEnd(KnownListing* known) {
  int error = TextOpenForAppendGivingError(&listing, known->name);
  if (error != dos::kOk) return error;
  dos::FileStamp stamp;
  int64_t cut = 0;
  error = HoldListing(known->name, true, &stamp);
  if (error == dos::kOk) error = TextSeekEndAfterPowerLossGivingError(&listing, &cut);
  if (error == dos::kOk && cut > 0) {
    ReportCutTail(known->name, cut);
    error = dos::GetHandleStamp(listing.handle, &stamp);
  }
  if (error == dos::kOk) error = RefreshListingIndex(&known->index, listing.handle, stamp);
  if (error != dos::kOk) TextCloseGivingError(&listing);
  return error;
}

// A listing that the group's end could not write or rewrite: its entries
// of the group are not written, and the run learns of the first failure.
void FailGroupListing(const ShortString& name, int error, std::vector<ShortString>* withheld) {
  ReportUnwritten(name);
  if (g_write_error == dos::kOk) {
    g_write_error = error;
    g_write_error_listing = name;
  }
  for (WaitingEntry& entry : g_group_entries) {
    if (entry.listing != name.view() || entry.withheld) continue;
    entry.withheld = true;
    if (withheld != nullptr) withheld->push_back(ShortString(entry.tic));
  }
}

// The byte ranges of the earlier entries that the group's entries for the
// listing open replace, in the order they stand, each once.
std::vector<std::pair<int64_t, int64_t>> ReplacedRanges(const KnownListing& known) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const WaitingEntry& entry : g_group_entries) {
    if (entry.listing != known.name.view() || entry.withheld) continue;
    for (const ListedEntry& earlier :
         EntriesOfFile(known.index, ShortString(entry.name), entry.folder))
      ranges.emplace_back(earlier.start, earlier.end);
  }
  std::sort(ranges.begin(), ranges.end());
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  return ranges;
}

// Writes `count` bytes to `handle`: the DOS error, 101 for a short write.
int WriteAll(dos::Handle handle, const char* bytes, size_t count) {
  while (count > 0) {
    uint16_t chunk = static_cast<uint16_t>(count < 32768 ? count : 32768);
    uint16_t done = 0;
    int error = dos::Write(handle, bytes, chunk, &done);
    if (error != dos::kOk) return error;
    if (done < chunk) return kRuntimeDiskFull;
    bytes += chunk;
    count -= chunk;
  }
  return dos::kOk;
}

// Copies the listing open as `listing`, up to its end, into `target`,
// leaving out the bytes of `ranges`.
int CopyListingWithout(dos::Handle target, const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  static char block[32768];
  int64_t position = 0;
  int error = dos::Seek(listing.handle, dos::kFromStart, 0, &position);
  while (error == dos::kOk) {
    uint16_t done = 0;
    error = dos::Read(listing.handle, block, sizeof block, &done);
    if (error != dos::kOk || done == 0) break;
    int64_t start = position;
    position += done;
    // The parts of the block that no range covers.
    int64_t at = start;
    for (const auto& [from, to] : ranges) {
      if (to <= at || from >= position) continue;
      if (from > at) error = WriteAll(target, block + (at - start), static_cast<size_t>(from - at));
      if (error != dos::kOk) return error;
      at = std::min(to, position);
    }
    if (at < position)
      error = WriteAll(target, block + (at - start), static_cast<size_t>(position - at));
  }
  return error;
}

// The listing's bytes without `ranges`, written into a new file beside it
// that takes its permissions and attributes, committed, then renamed over
// it and the folder committed: the listing is the old one or the new one
// at every moment.  The old file stays open and held meanwhile.
int RewriteListingWithout(const ShortString& name,
                          const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  dos::Placement place;
  int64_t given_back = 0;
  dos::FileIdentity leads_to;
  int error = dos::ResolvePlacement(name, &place, &given_back, &leads_to);
  if (error != dos::kOk) return error;
  std::string_view text = dos::DosNameText(name.view());
  ShortString folder(text.substr(0, dos::LastSeparatorEnd(text)));
  // A rewrite that a kill broke off left its file beside the listing.
  dos::SweepTemporaries(folder);
  dos::Handle target = dos::kNoHandle;
  ShortString temporary;
  error = dos::CreateTemporaryInPlace(place, folder, &target, &temporary);
  if (error != dos::kOk) return error;
  error = CopyListingWithout(target, ranges);
  if (error == dos::kOk) error = dos::TakeOverModeAndAttributes(listing.handle, name, target);
  if (error == dos::kOk) error = dos::Commit(target);
  int closed = dos::Close(target);
  if (error == dos::kOk) error = closed;
  if (error == dos::kOk) error = dos::RenameIntoPlace(temporary, place);
  if (error != dos::kOk) {
    EraseFile(temporary);
  } else {
    error = dos::CommitPlacement(place);
  }
  dos::ReleasePlacement(place);
  return error;
}

// True when an entry of the group for the listing `name` replaces an
// earlier one: only such a listing is opened before the copies are
// placed.  The look at the job found the earlier entry: the rare entry
// of the same file that a run from another inbound adds between that look
// and the group's end is not looked for.
bool GroupReplacesEntriesIn(const ShortString& name) {
  for (const WaitingEntry& entry : g_group_entries) {
    if (entry.listing == name.view() && !entry.withheld && entry.replaces) return true;
  }
  return false;
}
// Takes the earlier entries of the group's files out of one listing.
void TakeOutOf(KnownListing* known, std::vector<ShortString>* withheld) {
  int error = OpenListingAtGroupEnd(known);
  if (error != dos::kOk) {
    FailGroupListing(known->name, error, withheld);
    return;
  }
  std::vector<std::pair<int64_t, int64_t>> ranges = ReplacedRanges(*known);
  if (!ranges.empty()) error = RewriteListingWithout(known->name, ranges);
  TextCloseGivingError(&listing);
  if (error != dos::kOk) {
    FailGroupListing(known->name, error, withheld);
    return;
  }
  if (ranges.empty()) return;
  // Another file stands under the name now, committed with its folder.
  ResetListingIndex(&known->index);
  known->folder_committed = true;
}

// Appends the group's entries of one listing whose copies stand.
void WriteEntriesInto(KnownListing* known) {
  std::string bytes;
  for (const WaitingEntry& entry : g_group_entries) {
    if (entry.listing == known->name.view() && entry.written) bytes += entry.bytes;
  }
  if (bytes.empty()) return;
  int error = OpenListingAtGroupEnd(known);
  int64_t end = known->index.scanned;
  if (error == dos::kOk) {
    error = WriteAll(listing.handle, bytes.data(), bytes.size());
    // A write that failed part way leaves no piece of an entry behind.
    if (error != dos::kOk) dos::Truncate(listing.handle, end);
  }
  if (error == dos::kOk) {
    ScanListingBytes(&known->index, bytes);
    dos::GetHandleStamp(listing.handle, &known->index.stamp);
    known->identity = known->index.stamp.identity;
    known->pending = true;
  }
  if (listing.handle != dos::kNoHandle) TextCloseGivingError(&listing);
  if (error == dos::kOk) return;
  for (WaitingEntry& entry : g_group_entries) {
    if (entry.listing == known->name.view()) entry.written = false;
  }
  FailGroupListing(known->name, error, nullptr);
}

}  // namespace

// A piece is the longest beginning of the text that has at most 45
// characters and is followed by a blank; the text keeps that blank and what
// comes after it.  The blank is looked for at positions 2 to 46 of the text,
// never at the first one, so that every cut takes at least one character.
//
// A window with no such blank (45 characters or more without a blank, a
// long URL say) is cut hard: the piece is its first 45 characters, and the
// rest, which then begins with a non-blank, follows on the next line after
// "| " as it is.  No character is lost or repeated, no line grows past 78
// characters, and every cut makes the text shorter.
//
// A text of 45 characters or fewer has nothing to cut: it goes whole into
// the piece, leaving the text empty.
void CutDescriptionPiece(ShortString* text, ShortString* piece) {
  std::string_view whole = text->view();
  if (whole.size() <= kPieceLength) {
    *piece = whole;
    text->Assign("");
    return;
  }
  size_t cut = kPieceLength;  // the hard cut, unless a blank is found
  for (size_t i = kWindowLength - 1; i >= 1; --i) {
    if (whole[i] == ' ') {
      cut = i;
      break;
    }
  }
  *piece = whole.substr(0, cut);
  text->Assign(whole.substr(cut));
}

ListingFolderMap ListingFolders;

// The listing is held only while the job looks into it, and is let go
// before anything of the entry is shown, since a console that cannot go
// on (a terminal paused with Ctrl-S, a pipe that nobody reads) would keep
// every other run on the listing waiting.  A failed open or wait ends the
// run before anything of the entry is shown, as a failed write of the
// entry itself once did.
ListedFile LookUpListing(const ShortString& listing_name, int folder) {
  KnownListing* known = KnownListingOf(listing_name);
  TextOpenForAppend(&listing, listing_name);
  dos::FileStamp stamp;
  int error = HoldListing(listing_name, false, &stamp);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kOpenForWriting);
  int64_t cut = TextSeekEndAfterPowerLoss(&listing);
  if (cut > 0) dos::GetHandleStamp(listing.handle, &stamp);
  error = RefreshListingIndex(&known->index, listing.handle, stamp);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kRead);
  ListedFile listed;
  for (const ListedEntry& entry : EntriesOfFile(known->index, TicRecord.FileName, folder)) {
    listed.listed = true;
    listed.size = entry.size;
  }
  error = TextCloseGivingError(&listing);
  if (cut > 0) ReportCutTail(listing_name, cut);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kClose);
  return listed;
}

bool CommitListingNow(const ShortString& listing_name) {
  KnownListing* known = KnownListingOf(listing_name);
  dos::FileIdentity identity;
  ShortString name = listing_name;
  name.Append('\0');
  if (dos::GetNameIdentity(name, &identity) != dos::kOk ||
      !CommitFile(listing_name, identity, !known->folder_committed)) {
    ReportUncommitted(listing_name);
    return false;
  }
  known->folder_committed = true;
  return true;
}

void ShowListingEntry() {
  std::vector<EntryLine> lines = EntryLines();
  g_unjoined = WaitingEntry();
  g_unjoined.name = TicRecord.FileName.str();
  g_unjoined.bytes = ListingBytes(lines);
  g_has_unjoined = true;
  ShowOnConsole(lines);
}

void JoinEntryToGroup(const ShortString& tic, const ShortString& listing_name, int folder,
                      bool replaces) {
  if (!g_has_unjoined) return;
  g_unjoined.replaces = replaces;
  g_unjoined.tic = tic.str();
  g_unjoined.listing = listing_name.str();
  g_unjoined.folder = folder;
  g_group_entries.push_back(std::move(g_unjoined));
  DropUnjoinedEntry();
}

void DropUnjoinedEntry() {
  g_has_unjoined = false;
  g_unjoined = WaitingEntry();
}

bool GroupListsName(const ShortString& listing_name, const ShortString& name) {
  for (const WaitingEntry& entry : g_group_entries) {
    if (entry.listing == listing_name.view() && dos::FoldEqual(entry.name, name.view()))
      return true;
  }
  return false;
}

void TakeOutReplacedEntries(std::vector<ShortString>* withheld) {
  for (KnownListing& known : g_listings) {
    if (GroupReplacesEntriesIn(known.name)) TakeOutOf(&known, withheld);
  }
}

void WriteGroupEntries(const std::vector<GroupJob>& jobs) {
  for (WaitingEntry& entry : g_group_entries) {
    for (const GroupJob& job : jobs) {
      if (job.tic == entry.tic && job.placed && !entry.withheld) entry.written = true;
    }
  }
  for (KnownListing& known : g_listings) WriteEntriesInto(&known);
}

bool GroupEntryWritten(const ShortString& tic) {
  for (const WaitingEntry& entry : g_group_entries) {
    if (entry.tic == tic.view()) return entry.written;
  }
  return false;
}

void ForgetGroupEntries() { g_group_entries.clear(); }

int TakeListingWriteError(ShortString* listing_name) {
  int error = g_write_error;
  *listing_name = g_write_error_listing;
  g_write_error = dos::kOk;
  return error;
}

void CommitListings() {
  // Each commit takes every file's new length to the disk, so with more
  // than one listing to commit, the first commit would take the others'
  // lengths before their bytes, and a power loss then would leave them
  // ending in NUL bytes: their bytes go to the disk first, uncommitted.
  size_t pending = 0;
  for (const KnownListing& known : g_listings) pending += known.pending ? 1 : 0;
  for (const KnownListing& known : g_listings) {
    if (pending > 1 && known.pending) WriteFileBack(known.name, known.identity);
  }
  for (KnownListing& known : g_listings) {
    if (!known.pending) continue;
    known.pending = false;
    known.failed = !CommitFile(known.name, known.identity, !known.folder_committed);
    if (known.failed) {
      ReportUncommitted(known.name);
      continue;
    }
    known.folder_committed = true;
  }
}

bool ListingCommitted(const ShortString& listing_name) {
  const KnownListing* known = FindKnownListing(listing_name);
  return known == nullptr || !known->failed;
}

void WriteListingEntryForTesting(const ShortString& listing_name) {
  LookUpListing(listing_name, 0);
  ShowListingEntry();
  const ShortString tic("TESTING.TIC");
  JoinEntryToGroup(tic, listing_name, 0, false);
  GroupJob job;
  job.tic = tic.str();
  job.listing = listing_name.str();
  job.placed = true;
  WriteGroupEntries({job});
  CommitListings();
  ForgetGroupEntries();
}
