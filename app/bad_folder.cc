// The bad folder: moves into it and out of it, each written down first in
// the folder's note, and the log that indexes what it holds (bad_folder.h
// tells the invariant, bad_log.h the log's lines).
#include "app/bad_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/bad_log.h"
#include "app/options.h"
#include "app/run_log.h"
#include "fileops/file_move.h"
#include "fileops/fileops.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_search.h"
#include "platform/guards/inbound_guard.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/command_line.h"
#include "platform/screen/console.h"
#include "tic/tic_record.h"

namespace {

// The note of the move in hand, hidden in the bad folder.
constexpr std::string_view kNoteName = ".vektic-move";
// The note's first and last lines: a note without its last is of a move
// that never began.
constexpr std::string_view kNoteStart = "vektic move";
constexpr std::string_view kNoteEnd = "end";
// The most suffixes a name is given before the folder counts as full.
constexpr int kMostSuffixes = 1000;
// How much of the log's end is read to see whether it ends with a line.
constexpr uint16_t kLogTail = 4096;

// The bad folder's and the inbound's true names, each ending in a
// separator, as BadFolderFault found them.
ShortString g_bad_folder;
ShortString g_inbound;
bool g_usable = false;

ShortString InBadFolder(std::string_view name) {
  ShortString path = g_bad_folder;
  path.Append(name);
  return path;
}

ShortString InInbound(std::string_view name) {
  ShortString path = g_inbound;
  path.Append(name);
  return path;
}

// The folder as the sysop named it, for the console.
std::string FolderText() { return RunOptions.bad_folder.str(); }

// True when `path` leaves room for no name of `name`'s length more: DOS
// takes names of up to 254 characters.
bool Fits(const ShortString& folder, std::string_view name) {
  return folder.size() + name.size() <= dos::kLongestDosName;
}

// True when `text` holds a control character, which no line of a note
// may hold.
bool HoldsControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') return true;
  }
  return false;
}

// --- The note of a move ---------------------------------------------------

// One name of a move: where it comes from, where it goes, and the stamp
// of the file that it moves.
struct MoveItem {
  ShortString from;
  ShortString to;
  dos::FileStamp stamp;
};

// A move written down before it is made: the log line it writes once it
// stands, whether it is a release (back into the inbound), and its names,
// the TIC last.
struct MoveNote {
  bool release = false;
  std::string line;
  std::vector<MoveItem> items;
};

std::string StampText(const dos::FileStamp& s) {
  char text[200];
  std::snprintf(
      text, sizeof text, "%llu %llu %lld %lld %lld %lld %lld %llu",
      static_cast<unsigned long long>(s.identity.device),
      static_cast<unsigned long long>(s.identity.inode), static_cast<long long>(s.size),
      static_cast<long long>(s.modified.seconds), static_cast<long long>(s.modified.nanoseconds),
      static_cast<long long>(s.changed.seconds), static_cast<long long>(s.changed.nanoseconds),
      static_cast<unsigned long long>(s.names));
  return text;
}

bool ParseStamp(const std::string& text, dos::FileStamp* s) {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long times[4] = {};
  unsigned long long names = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%llu %llu %lld %lld %lld %lld %lld %llu%c", &device, &inode, &size,
                  &times[0], &times[1], &times[2], &times[3], &names, &end) != 8)
    return false;
  *s = dos::FileStamp{{device, inode}, size, {times[0], times[1]}, {times[2], times[3]}, names};
  return true;
}

std::string NoteText(const MoveNote& note) {
  std::string text(kNoteStart);
  text += "\n";
  text += note.release ? "release\n" : "move\n";
  text += note.line + "\n";
  for (const MoveItem& item : note.items) {
    text += item.from.str() + "\n" + item.to.str() + "\n" + StampText(item.stamp) + "\n";
  }
  text += kNoteEnd;
  text += "\n";
  return text;
}

// Reads a note's text; false for one that is not whole.
bool ParseNote(std::string_view text, MoveNote* note) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // cut short
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() < 4 || lines.front() != kNoteStart || lines.back() != kNoteEnd) return false;
  if (lines[1] != "move" && lines[1] != "release") return false;
  note->release = lines[1] == "release";
  note->line = lines[2];
  size_t items = lines.size() - 4;
  if (items == 0 || items % 3 != 0) return false;
  for (size_t at = 3; at + 1 < lines.size(); at += 3) {
    MoveItem item{ShortString(lines[at]), ShortString(lines[at + 1]), {}};
    if (!ParseStamp(lines[at + 2], &item.stamp)) return false;
    note->items.push_back(item);
  }
  return true;
}

// Reads what the open file holds, from its start.
std::string ReadAll(dos::Handle handle) {
  std::string text;
  int64_t position = 0;
  if (dos::Seek(handle, dos::kFromStart, 0, &position) != dos::kOk) return text;
  char buffer[4096];
  uint16_t done = 0;
  while (dos::Read(handle, buffer, sizeof buffer, &done) == dos::kOk && done > 0)
    text.append(buffer, done);
  return text;
}

// Writes `text` whole at the file's position; false on a failure or a
// full disk.
bool WriteAll(dos::Handle handle, std::string_view text) {
  while (!text.empty()) {
    uint16_t count = static_cast<uint16_t>(std::min<size_t>(text.size(), 0x8000));
    uint16_t done = 0;
    if (dos::Write(handle, text.data(), count, &done) != dos::kOk || done == 0) return false;
    text.remove_prefix(done);
  }
  return true;
}

// Writes the note whole and puts it, and its name, on stable storage.
bool WriteNote(const MoveNote& note) {
  ShortString name = InBadFolder(kNoteName);
  dos::Handle handle = dos::kNoHandle;
  if (dos::Create(name, 0, &handle) != dos::kOk) return false;
  bool written = WriteAll(handle, NoteText(note)) && dos::Commit(handle) == dos::kOk;
  dos::Close(handle);
  if (written && dos::CommitFolderOf(name) == dos::kOk) return true;
  dos::Delete(name);
  return false;
}

// Reads the note a killed run left; false when there is none.  A note
// that is not whole is of a move that never began, and is erased.
bool ReadLeftNote(MoveNote* note) {
  ShortString name = InBadFolder(kNoteName);
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(name, dos::OpenMode(dos::kRead), &handle) != dos::kOk) return false;
  std::string text = ReadAll(handle);
  dos::Close(handle);
  if (ParseNote(text, note)) return true;
  dos::Delete(name);
  return false;
}

// --- The log --------------------------------------------------------------

// Opens the bad folder's log, made when absent where `make` asks it, and
// holds it for this run; false when it cannot be opened.  A folder
// without a log holds no TIC of a move, nor the note of one.
bool OpenLog(bool make, dos::Handle* log) {
  ShortString name = InBadFolder(kBadLogName);
  uint8_t mode = dos::OpenMode(dos::kReadWrite, dos::kDenyNone);
  int error = make ? dos::OpenOrCreate(name, mode, log) : dos::Open(name, mode, log);
  if (error != dos::kOk) return false;
  GuardBadFolder(*log);
  return true;
}

// True when the log's last line is `line`.
bool LogEndsWith(dos::Handle log, const std::string& line) {
  int64_t size = 0;
  if (dos::GetFileSize(log, &size) != dos::kOk) return false;
  int64_t start = std::max<int64_t>(0, size - kLogTail);
  int64_t position = 0;
  if (dos::Seek(log, dos::kFromStart, start, &position) != dos::kOk) return false;
  char buffer[kLogTail];
  uint16_t done = 0;
  if (dos::Read(log, buffer, kLogTail, &done) != dos::kOk) return false;
  std::string_view tail(buffer, done);
  std::string ended = line + "\n";
  if (!tail.ends_with(ended)) return false;
  return tail.size() == ended.size() ? start == 0 : tail[tail.size() - ended.size() - 1] == '\n';
}

// Appends `line` to the log, on a line of its own, and commits it.
bool AppendToLog(dos::Handle log, const std::string& line) {
  int64_t size = 0;
  if (dos::GetFileSize(log, &size) != dos::kOk) return false;
  std::string text = line + "\n";
  if (size > 0) {
    // A line that a power loss cut short is ended first.
    int64_t position = 0;
    char last = '\n';
    uint16_t done = 0;
    if (dos::Seek(log, dos::kFromStart, size - 1, &position) == dos::kOk &&
        dos::Read(log, &last, 1, &done) == dos::kOk && done == 1 && last != '\n')
      text.insert(0, "\n");
  }
  int64_t position = 0;
  return dos::Seek(log, dos::kFromEnd, 0, &position) == dos::kOk && WriteAll(log, text) &&
         dos::Commit(log) == dos::kOk;
}

// --- Making a move --------------------------------------------------------

// Where a name of a move stands.
enum class Place {
  kTarget,   // where it goes, and no longer where it came from
  kBoth,     // in both places: where it came from it could not be erased
  kSource,   // where it came from: the move of it did not go through
  kNowhere,  // in neither
};

// True when the copy under `item.to` is the move's own: the same file
// under a second name, or the same bytes while the source is still the
// file of the stamp.  Erases the source then, and commits its folder.
bool EraseMovedSource(const MoveItem& item, const dos::FileStamp& source) {
  dos::FileStamp target;
  bool same_file = PlainFileStamp(item.to, &target) && target.identity == source.identity;
  if (same_file) {
    if (dos::Delete(item.from) != dos::kOk) return false;
  } else {
    dos::FileStamp compared;
    if (!(source == item.stamp) || !FilesHoldSameBytes(item.from, item.to, &compared)) return false;
    bool changed = false;
    if (dos::DeleteUnlessChanged(item.from, item.stamp, &changed) != dos::kOk || changed)
      return false;
  }
  dos::CommitFolderOf(item.from);
  return true;
}

// Brings one name of a move where it goes, as far as it can, when
// `may_move`; else only looks where it stands.
Place SettleItem(const MoveItem& item, bool may_move) {
  dos::FileStamp source;
  bool at_source = PlainFileStamp(item.from, &source);
  bool at_target = NameTaken(item.to);
  if (!at_source) return at_target ? Place::kTarget : Place::kNowhere;
  if (!at_target) {
    if (!may_move) return Place::kSource;
    return MoveFileNoReplace(item.from, item.to, item.stamp) == MoveOutcome::kMoved
               ? Place::kTarget
               : Place::kSource;
  }
  if (!may_move) return Place::kBoth;
  return EraseMovedSource(item, source) ? Place::kTarget : Place::kBoth;
}

// Makes the move of `note`, or what is left of it, with the log held as
// `log`: each name in turn, those after one that did not go left where
// they are (a release lets the TIC follow a file that stands in both
// places: the TIC decides which copy counts), then the log line where the
// move stands, and the note erased.  True when the move stands: the TIC
// where it goes, gone from where it came from (for a release, standing in
// the inbound).
bool ApplyNote(const MoveNote& note, dos::Handle log) {
  bool may_move = true;
  Place last = Place::kNowhere;
  for (const MoveItem& item : note.items) {
    last = SettleItem(item, may_move);
    may_move = last == Place::kTarget || (note.release && last == Place::kBoth);
  }
  bool stands = last == Place::kTarget || (note.release && last == Place::kBoth);
  if (stands && !LogEndsWith(log, note.line) && !AppendToLog(log, note.line)) {
    // The note stays, for the next run to write the line.
    return true;
  }
  dos::Delete(InBadFolder(kNoteName));
  return stands;
}

// Finishes the move that a killed run left written down, if any, with a
// line that says so.  A copy between two file systems that a kill broke
// off left a temporary file, which goes first.
void FinishLeftMove(dos::Handle log) {
  dos::SweepTemporaries(g_bad_folder);
  dos::SweepTemporaries(g_inbound);
  MoveNote note;
  if (!ReadLeftNote(&note)) return;
  bool stands = ApplyNote(note, log);
  ConsoleSelectForeground(kYellow);
  ConsoleWrite(stands ? "Finished what a killed run left of this move: "
                      : "Left as it stood, the move that a killed run began: ");
  // The line after its stamp.
  std::string_view line = note.line;
  for (int word = 0; word < 3 && line.find(' ') != std::string_view::npos; ++word)
    line.remove_prefix(line.find(' ') + 1);
  ConsoleWrite(line);
  ConsoleWriteLine();
}

std::string Stamped(const std::string& line) { return LocalTimeText() + " " + line; }

// Chooses the name that `name` is kept under in the bad folder: its own,
// else the first suffix free there, other than `other` (the name the move
// keeps another of its files under), the log's and the note's.  False when
// none fits or every one is taken.
bool ChooseStoredName(std::string_view name, std::string_view other, std::string* stored) {
  for (int n = 0; n < kMostSuffixes; ++n) {
    std::string candidate = SuffixedName(name, n);
    if (!Fits(g_bad_folder, candidate)) return false;
    if (dos::FoldEqual(candidate, kBadLogName) || dos::FoldEqual(candidate, kNoteName) ||
        dos::FoldEqual(candidate, other))
      continue;
    if (!NameTaken(InBadFolder(candidate))) {
      *stored = candidate;
      return true;
    }
  }
  return false;
}

// Adds the name `from` to `to` to the note, with the stamp of what stands
// there now; false when nothing plain does.
bool AddItem(const ShortString& from, const ShortString& to, MoveNote* note) {
  MoveItem item{from, to, {}};
  if (!PlainFileStamp(from, &item.stamp)) return false;
  note->items.push_back(item);
  return true;
}

// Writes the note of a move down and makes the move, with the log held.
bool MakeMove(const MoveNote& note, dos::Handle log) {
  return WriteNote(note) && ApplyNote(note, log);
}

// --- The console ----------------------------------------------------------

// The TIC's name in green, as the other lines of a job begin, then the
// line's text in `colour`.
void ShowTicLine(std::string_view tic, ConsoleColour colour, const std::string& text) {
  ConsoleSelectForeground(kGreen);
  ConsoleWrite(tic);
  ConsoleWriteRight(" ", 20);
  ConsoleSelectForeground(colour);
  ConsoleWrite(text);
  ConsoleWriteLine();
}

void ShowLine(ConsoleColour colour, const std::string& text) {
  ConsoleSelectForeground(colour);
  ConsoleWrite(text);
  ConsoleWriteLine();
}

std::string WithFile(std::string_view file) {
  return file.empty() ? std::string() : " with " + std::string(file);
}

// --- Releases ---------------------------------------------------------------

// The TICs the log tells the folder holds, read a piece at a time: a log
// of many years' moves costs the run no more memory than what it holds.
std::vector<BadEntry> ReadIndex(dos::Handle log) {
  std::vector<BadEntry> index;
  int64_t position = 0;
  if (dos::Seek(log, dos::kFromStart, 0, &position) != dos::kOk) return index;
  std::string line;
  char buffer[4096];
  uint16_t done = 0;
  while (dos::Read(log, buffer, sizeof buffer, &done) == dos::kOk && done > 0) {
    for (std::string_view piece(buffer, done); !piece.empty();) {
      size_t end = piece.find('\n');
      line.append(piece.substr(0, end));
      if (end == std::string_view::npos) break;
      ReadBadLine(line, &index);
      line.clear();
      piece.remove_prefix(end + 1);
    }
  }
  ReadBadLine(line, &index);
  return index;
}

// The TICs the log tells the folder holds that are still there.
std::vector<BadEntry> HeldEntries(dos::Handle log) {
  std::vector<BadEntry> held;
  for (BadEntry& entry : ReadIndex(log)) {
    if (PlainFileExists(InBadFolder(entry.stored_tic))) held.push_back(std::move(entry));
  }
  return held;
}

// Writes down and makes the move of `entry` back into the inbound under
// its original names, with the released line's `reason`.  False, with
// nothing moved, when the inbound holds one of those names already, or
// the bad folder no longer holds its file.
bool MoveBack(const BadEntry& entry, const std::string& reason, dos::Handle log) {
  MoveNote note;
  note.release = true;
  note.line = Stamped(ReleasedLine(entry, reason));
  if (!entry.file.empty() && !AddItem(InBadFolder(entry.stored_file), InInbound(entry.file), &note))
    return false;
  if (!AddItem(InBadFolder(entry.stored_tic), InInbound(entry.tic), &note)) return false;
  for (const MoveItem& item : note.items) {
    if (NameTaken(item.to)) return false;
  }
  return MakeMove(note, log);
}

// Why `entry` cannot go back, for its line.
std::string WhyNotBack(const BadEntry& entry) {
  if (NameTaken(InInbound(entry.tic))) return "the inbound holds " + entry.tic + " already";
  if (!entry.file.empty() && NameTaken(InInbound(entry.file)))
    return "the inbound holds " + entry.file + " already";
  if (!entry.file.empty() && !PlainFileExists(InBadFolder(entry.stored_file)))
    return "its file " + entry.stored_file + " is not in the bad folder";
  return "it cannot be moved";
}

// Releases `entry` as a sysop asked; false, with a line, when it stays.
bool ReleaseEntry(const BadEntry& entry, dos::Handle log) {
  if (!MoveBack(entry, "", log)) {
    ShowLine(kLightRed, entry.stored_tic + ": " + WhyNotBack(entry) + ": left in the bad folder " +
                            FolderText());
    return false;
  }
  ShowTicLine(entry.stored_tic, kLightCyan,
              "Released from the bad folder " + FolderText() + WithFile(entry.stored_file));
  ++RunTally.released;
  return true;
}

// The entries that the name `name` asks for: every one for "*", else the
// one kept under that name.
std::vector<const BadEntry*> Named(const std::vector<BadEntry>& held, std::string_view name) {
  std::vector<const BadEntry*> named;
  for (const BadEntry& entry : held) {
    if (name == "*" || dos::FoldEqual(entry.stored_tic, name)) named.push_back(&entry);
  }
  return named;
}

// A TIC kept without its file whose file has come into the inbound goes
// back, for the run to take both.
void BringBackIfFileCame(const BadEntry& entry, dos::Handle log) {
  if (!entry.stored_file.empty()) return;
  ShortString announced;
  if (!ReadAnnouncedName(InBadFolder(entry.stored_tic), &announced)) return;
  if (!IsBareFileName(announced) || !PlainFileExists(announced)) return;
  std::string reason = "its file " + announced.str() + " came";
  if (!MoveBack(entry, reason, log)) return;
  ShowTicLine(entry.tic, kLightCyan, "Back from the bad folder " + FolderText() + ": " + reason);
  ++RunTally.released;
}

// --- The report -------------------------------------------------------------

// What the folders show of the held TIC `entry`.
HeldBadTic LookAtHeld(BadEntry entry) {
  HeldBadTic held;
  held.file_gone = !entry.stored_file.empty() && !PlainFileExists(InBadFolder(entry.stored_file));
  ShortString announced;
  if (entry.stored_file.empty() && ReadAnnouncedName(InBadFolder(entry.stored_tic), &announced)) {
    held.announced = announced.str();
    held.file_came = IsBareFileName(announced) && PlainFileExists(announced);
  }
  held.entry = std::move(entry);
  return held;
}

// True when `name` is the log or one of the names that `held` keeps.
bool NamedByLog(std::string_view name, const std::vector<HeldBadTic>& held) {
  if (dos::FoldEqual(name, kBadLogName)) return true;
  for (const HeldBadTic& tic : held) {
    if (dos::FoldEqual(name, tic.entry.stored_tic) || dos::FoldEqual(name, tic.entry.stored_file))
      return true;
  }
  return false;
}

}  // namespace

std::string BadFolderFault() {
  g_usable = false;
  const ShortString& folder = RunOptions.bad_folder;
  if (!IsDirectory(folder)) return FileExists(folder) ? "is no folder" : "does not exist";
  ShortString true_name;
  ShortString here;
  if (dos::TrueName(folder, &true_name) != dos::kOk ||
      dos::GetCurrentDirectory(0, &here) != dos::kOk)
    return "has no name that DOS can spell";
  g_inbound = "C:\\";
  g_inbound.Append(here.view());
  if (!here.empty()) g_inbound.Append('\\');
  g_bad_folder = true_name;
  if (!dos::IsSeparator(g_bad_folder.back())) g_bad_folder.Append('\\');
  dos::FileIdentity bad;
  dos::FileIdentity inbound;
  if (dos::GetNameIdentity(folder, &bad) == dos::kOk &&
      dos::GetNameIdentity(g_inbound, &inbound) == dos::kOk && bad == inbound)
    return "is the inbound";
  // The note names its files one a line.
  if (HoldsControl(g_bad_folder.view()) || HoldsControl(g_inbound.view()))
    return "or the inbound has a control character in its name";
  g_usable = true;
  return "";
}

bool UnchangedLongEnough(const dos::FileStamp& stamp, const dos::FileTime& now) {
  const dos::FileTime& modified = stamp.modified;
  const dos::FileTime& changed = stamp.changed;
  bool changed_later =
      changed.seconds > modified.seconds ||
      (changed.seconds == modified.seconds && changed.nanoseconds > modified.nanoseconds);
  const dos::FileTime& last = changed_later ? changed : modified;
  int64_t seconds = now.seconds - last.seconds;
  if (now.nanoseconds < last.nanoseconds) --seconds;
  return seconds >= kUnchangedSeconds;
}

void SettleBadFolder() {
  dos::Handle log = dos::kNoHandle;
  if (!g_usable || !OpenLog(false, &log)) return;
  FinishLeftMove(log);
  for (const BadEntry& entry : HeldEntries(log)) BringBackIfFileCame(entry, log);
  dos::Close(log);
}

bool MoveToBadFolder(const ShortString& tic, const ShortString& file, std::string_view area,
                     std::string_view reason) {
  dos::Handle log = dos::kNoHandle;
  bool names_fit = IsLoggableName(tic.view()) && (file.empty() || IsLoggableName(file.view()));
  bool moved = false;
  BadEntry entry{tic.str(), file.str(), std::string(area), "", ""};
  if (g_usable && names_fit && OpenLog(true, &log)) {
    FinishLeftMove(log);
    MoveNote note;
    bool named = (file.empty() || ChooseStoredName(entry.file, "", &entry.stored_file)) &&
                 ChooseStoredName(entry.tic, entry.stored_file, &entry.stored_tic);
    note.line = Stamped(MovedLine(entry, reason));
    moved =
        named &&
        (file.empty() || AddItem(InInbound(entry.file), InBadFolder(entry.stored_file), &note)) &&
        AddItem(InInbound(entry.tic), InBadFolder(entry.stored_tic), &note) && MakeMove(note, log);
    dos::Close(log);
  }
  if (!moved) {
    ShowTicLine(
        entry.tic, kLightRed,
        "Cannot be moved to the bad folder " + FolderText() + ": kept" + WithFile(entry.file));
    return false;
  }
  ShowTicLine(entry.tic, kYellow,
              "Moved to the bad folder " + FolderText() + WithFile(entry.file) + ": " +
                  std::string(reason));
  return true;
}

BadFolderLook LookIntoBadFolder() {
  BadFolderLook look;
  if (!g_usable) return look;
  dos::Handle log = dos::kNoHandle;
  if (dos::Open(InBadFolder(kBadLogName), dos::OpenMode(dos::kRead, dos::kDenyNone), &log) ==
      dos::kOk) {
    for (BadEntry& entry : HeldEntries(log)) look.held.push_back(LookAtHeld(std::move(entry)));
    dos::Close(log);
  }
  dos::SearchRecord search;
  for (int status = dos::FindFirst(InBadFolder("*.*"), kTicSearchAttributes, &search);
       status == dos::kOk; status = dos::FindNext(&search)) {
    if (!NamedByLog(search.name.view(), look.held)) look.unnamed.push_back(search.name.str());
  }
  look.move_noted = PlainFileExists(InBadFolder(kNoteName));
  return look;
}

int ReleaseFromBadFolder(int first_argument) {
  dos::Handle log = dos::kNoHandle;
  bool has_log = g_usable && OpenLog(false, &log);
  if (has_log) FinishLeftMove(log);
  std::vector<BadEntry> held;
  if (has_log) held = HeldEntries(log);
  std::vector<const BadEntry*> chosen;
  bool all_there = true;
  for (int at = first_argument; at <= ParamCount(); ++at) {
    ShortString name = ParamStr(at);
    std::vector<const BadEntry*> named = Named(held, name.view());
    if (named.empty() && name.view() == "*") {
      ShowLine(kYellow, "The bad folder " + FolderText() + " holds no TIC");
    } else if (named.empty()) {
      ShowLine(kLightRed, name.str() + " is not in the bad folder " + FolderText());
      all_there = false;
    }
    for (const BadEntry* entry : named) {
      bool twice = false;
      for (const BadEntry* earlier : chosen) twice = twice || earlier == entry;
      if (!twice) chosen.push_back(entry);
    }
  }
  bool all_released = true;
  for (const BadEntry* entry : chosen) all_released = ReleaseEntry(*entry, log) && all_released;
  if (has_log) dos::Close(log);
  return all_there && all_released ? 0 : 1;
}
