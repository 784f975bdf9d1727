// The PCBoard DIR listing entry and its coloured echo on the console.
//
// An entry is a first line (name, size, date and the start of the
// description), a continuation line for every further piece of a long
// description, and the area line.  The lines are made once, each of parts
// that carry their console colour, and then go into the listing file with
// CR LF first, and to the console after it, in their colours.  The bytes
// are the TIC's own: code page 437 text is neither converted in the file
// nor on the console model.
#include "tic/listing.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileops/fileops.h"
#include "platform/dos/dos_errors.h"
#include "platform/guards/inbound_guard.h"
#include "platform/runtime/program_exit.h"
#include "platform/runtime/text_file.h"
#include "platform/screen/console.h"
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

// Static: one listing is open at a time, and the 4 KB buffer has no
// business on the stack.
TextFile listing;

// A listing that entries went into in this run.  Entries reach stable
// storage only at its commit, which the run driver asks for before it
// erases the files and TICs of the jobs listed, so that a power loss can
// cost a listed job its entry only while its TIC is still in the inbound.
struct WrittenListing {
  ShortString name;               // as the caller names it
  dos::FileIdentity identity;     // the file the entries went into
  bool pending = false;           // written since its last commit
  bool folder_committed = false;  // its folder committed once this run
  // Entries went, since the last commit, into a file that is no longer
  // under the name (the sysop rotated the listing): a commit by the name
  // cannot reach them.
  bool left_behind = false;
  bool failed = false;  // its last commit failed
};
std::vector<WrittenListing> g_listings;

WrittenListing* FindWrittenListing(const ShortString& name) {
  for (WrittenListing& written : g_listings) {
    if (written.name == name) return &written;
  }
  return nullptr;
}

// Notes that an entry goes into `name`, open as the listing.
void NoteWrittenListing(const ShortString& name) {
  dos::FileIdentity identity;
  dos::GetHandleIdentity(listing.handle, &identity);
  WrittenListing* written = FindWrittenListing(name);
  if (written == nullptr) {
    g_listings.push_back(WrittenListing{name, identity});
    written = &g_listings.back();
  }
  // Another file under the name (a listing rotated by the sysop) has its
  // own folder entry to commit.
  if (!(written->identity == identity)) {
    written->left_behind = written->left_behind || written->pending;
    written->folder_committed = false;
  }
  written->identity = identity;
  written->pending = true;
}

void ReportUncommitted(const ShortString& name) {
  ConsoleSelectForeground(kLightRed);
  ConsoleWrite("Listing ");
  ConsoleWrite(name.view());
  ConsoleWrite(" could not be committed: its files kept");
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

// The listing grows by appending under the end-of-file rule, and is
// created when it is not there yet, by one open that does either.  The
// open may end the run, which is why it comes before anything of the entry
// is shown.
//
// Runs from other inbounds may write the same listing.  The guard holds it
// from here to the close, and only under the hold is the end looked for,
// so that each entry goes behind the last one whole.  For the same reason
// the create never empties a listing that another run made meanwhile.
// Gives the number of bytes cut off that a power loss left at the end.
int64_t OpenListing(const ShortString& name) {
  TextOpenForAppend(&listing, name);
  GuardListing(listing.handle);
  return TextSeekEndAfterPowerLoss(&listing);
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

// Into the listing's buffer, each line ending in CR LF.
void WriteToListing(const std::vector<EntryLine>& lines) {
  for (const EntryLine& line : lines) {
    for (const EntryPart& part : line) {
      for (size_t n = part.text.size(); n < part.width; ++n) TextWrite(&listing, " ");
      TextWrite(&listing, part.text.view());
    }
    TextWriteLine(&listing);
  }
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

// The listing is held only while the entry goes into it: the entry is in
// the listing's buffer, and its one write done, before anything of it is
// shown, since a console that cannot go on (a terminal paused with Ctrl-S,
// a pipe that nobody reads) would keep every other run on the listing
// waiting.  The console still shows what it always did, in the same order:
// a failed open or wait ends the run before anything of the entry is shown,
// and a failed write after the entry has been shown whole.
void WriteListingEntry(const ShortString& listing_name) {
  int64_t cut = OpenListing(listing_name);
  NoteWrittenListing(listing_name);
  std::vector<EntryLine> lines = EntryLines();
  WriteToListing(lines);
  int error = TextCloseGivingError(&listing);
  if (cut > 0) ReportCutTail(listing_name, cut);
  ShowOnConsole(lines);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kWrite);
}

void CommitListings() {
  // Each commit takes every file's new length to the disk, so with more
  // than one listing to commit, the first commit would take the others'
  // lengths before their bytes, and a power loss then would leave them
  // ending in NUL bytes: their bytes go to the disk first, uncommitted.
  size_t pending = 0;
  for (const WrittenListing& written : g_listings) pending += written.pending ? 1 : 0;
  for (const WrittenListing& written : g_listings) {
    if (pending > 1 && written.pending) WriteFileBack(written.name, written.identity);
  }
  for (WrittenListing& written : g_listings) {
    if (!written.pending) continue;
    written.pending = false;
    written.failed = !CommitFile(written.name, written.identity, !written.folder_committed) ||
                     written.left_behind;
    written.left_behind = false;
    if (written.failed) {
      ReportUncommitted(written.name);
      continue;
    }
    written.folder_committed = true;
  }
}

bool ListingCommitted(const ShortString& listing_name) {
  const WrittenListing* written = FindWrittenListing(listing_name);
  return written == nullptr || !written->failed;
}
