// The report: each TIC looked at as the run's job would look at it, in
// the run's order, without the job's steps that change anything.  Where a
// job would be taken by the next run, what stands on disk tells whether
// that run fails at it, as far as a look can tell without writing: a file
// that DOS will not open for reading and writing, a listing that cannot
// be opened for writing (both end every run there, with a runtime error),
// a file area's folder that is not there, or a folder or a read-only file
// under the copy's name (the copy fails: "FileCopy Error!").  A failure
// that leaves nothing on disk (a full disk at the moment, a file another
// program held) is told only by the run's transcript, which the report
// does not read: such a TIC shows as waiting for the next run, with its
// age.
#include "app/report.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/age_text.h"
#include "app/areas.h"
#include "app/bad_folder.h"
#include "app/bad_log.h"
#include "app/options.h"
#include "app/plain_output.h"
#include "fileops/copier.h"
#include "fileops/file_move.h"
#include "fileops/fileops.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
#include "platform/dos/dos_search.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/program_exit.h"
#include "tic/file_check.h"
#include "tic/orphan_age.h"
#include "tic/tic_record.h"

namespace {

// What the look at the inbound's TICs gathers for the look at its other
// files: who the TICs are, and the names they announce.
struct InboundTics {
  std::vector<dos::FileIdentity> tics;
  std::vector<std::string> announced;
};

// The copy path and the listing of the TIC in hand, as the run's job
// would take them.
struct ReportTarget {
  ShortString copy_path;
  ShortString listing;
};

// The target of the TIC in TicRecord: its area's line in a routed run,
// else the two arguments after the pattern; false for an area that no
// line names.
bool FindReportTarget(ReportTarget* target) {
  if (!RunOptions.routed) {
    target->copy_path = ParamStr(RunOptions.pattern_argument + 1);
    target->listing = ParamStr(RunOptions.pattern_argument + 2);
    return true;
  }
  const AreaRoute* route = FindRoute(TicRecord.Area.view());
  if (route == nullptr) return false;
  target->copy_path = route->folder;
  target->listing = route->listing;
  return true;
}

std::string OrphanAgeText() {
  return RunOptions.orphan_age_text.str() +
         (RunOptions.orphan_age_text.view() == "1" ? " hour" : " hours");
}

// True when the move of a TIC and its file ("" for none) can be made: the
// log of the bad folder names them only without blanks and control
// characters.
bool Movable(const ShortString& tic, const ShortString& file) {
  return IsLoggableName(tic.view()) && (file.empty() || IsLoggableName(file.view()));
}

// What the next run does with a TIC that goes to the bad folder, by its
// names.
std::string MoveText(const ShortString& tic, const ShortString& file, const std::string& what) {
  if (!Movable(tic, file))
    return "cannot go to the bad folder (a blank or control character in a name): kept";
  return what;
}

// A TIC whose area no line of the areas file names.
std::string UnroutedText(const ShortString& tic, const ShortString& file) {
  std::string text = "area " + std::string(TrimBlanks(TicRecord.Area.view())) +
                     " is in no line of the areas file: ";
  std::string with = file.empty() ? std::string() : " with " + file.str();
  if (RunOptions.bad_given)
    return text + MoveText(tic, file, "the next run moves it to the bad folder" + with);
  return text + "kept" + with + " until a line names it";
}

// A TIC whose file is not in the inbound.
std::string MissingText(const ShortString& tic) {
  std::string file = "its file " + TicRecord.FileName.str();
  if (RunOptions.orphan_age_given && !TicOlderThan(RunOptions.orphan_age_hours)) {
    double age = 0;
    double left = RunOptions.orphan_age_hours * 3600;
    if (ArrivalAgeSeconds(tic, &age)) left -= age;
    std::string then = ", then is erased";
    if (RunOptions.bad_given)
      then = Movable(tic, ShortString())
                 ? ", then goes to the bad folder"
                 : ", then stays, as it cannot go to the bad folder (a blank or control "
                   "character in its name)";
    return file + " is not here yet; it counts as orphaned within " +
           TimeLeftText(static_cast<int64_t>(left)) + then;
  }
  if (RunOptions.orphan_age_given && RunOptions.bad_given)
    return file + " did not come within " + OrphanAgeText() + ": " +
           MoveText(tic, ShortString(), "the next run moves it to the bad folder");
  return file + " is not here: the next run erases it as orphaned";
}

// A file that failed the check of --verify: the reason the check gave
// ("" for a file that cannot be read).
std::string FailedCheckText(const ShortString& tic, const std::string& reason) {
  const ShortString& file = TicRecord.FileName;
  if (reason.empty()) return "its file " + file.str() + " cannot be read: kept";
  std::string text = "its file " + file.str() + " failed its check: " + reason + "; ";
  if (!RunOptions.bad_given) return text + "kept until it matches";
  dos::FileStamp stamp;
  bool settled = PlainFileStamp(file, &stamp) && UnchangedLongEnough(stamp, GetClockTime());
  return text + MoveText(tic, file,
                         settled ? "the next run moves both to the bad folder"
                                 : "both go to the bad folder once the file has not changed for " +
                                       std::to_string(kUnchangedSeconds / 60) + " minutes");
}

// The DOS error that the job's open of its file for reading and writing
// meets, by what the file is: 5 for a read-only one, else that of an open
// for reading, which fails for the same want of rights; 0 for none.
int FileOpenError(const ShortString& file) {
  uint16_t attributes = 0;
  int error = dos::GetPlainFileAttributes(file, &attributes);
  if (error != dos::kOk) return error;
  if ((attributes & dos::kReadOnly) != 0) return dos::kAccessDenied;
  dos::Handle handle = dos::kNoHandle;
  error = dos::OpenPlainFile(file, dos::OpenMode(dos::kRead), &handle);
  if (error == dos::kOk) dos::Close(handle);
  return error;
}

// The DOS error that the job's open of the listing for appending meets, by
// what stands under its name: 3 for a folder that is not there, 5 for a
// folder or a read-only file; 0 for a listing that can be opened or made.
int ListingOpenError(const ShortString& listing) {
  size_t folder_end = dos::LastSeparatorEnd(listing.view());
  if (folder_end > 0 && !IsDirectory(ShortString(listing.view().substr(0, folder_end))))
    return dos::kPathNotFound;
  uint16_t attributes = 0;
  if (dos::GetAttributes(listing, &attributes) != dos::kOk) return dos::kOk;
  if ((attributes & (dos::kDirectory | dos::kReadOnly)) != 0) return dos::kAccessDenied;
  return dos::kOk;
}

// Why the copy of the file to `copy_path` fails, by what stands there; ""
// when nothing there says it does.  The copy's name is told as the sysop
// gave its folder, not as DOS joins it.
std::string CopyFault(const ShortString& file, const ShortString& copy_path) {
  ShortString target;
  if (!CopyTargetName(file, copy_path, &target))
    return "its name in the file area would be longer than DOS takes";
  size_t folder_end = dos::LastSeparatorEnd(target.view());
  ShortString folder(target.view().substr(0, folder_end));
  if (folder_end > 0 && !IsDirectory(folder))
    return "the folder " + folder.str() + " does not exist";
  uint16_t attributes = 0;
  if (dos::GetAttributes(target, &attributes) != dos::kOk) return "";
  std::string named = copy_path.str();
  if (IsDirectory(copy_path)) {
    // A route's folder ends in the separator that the areas file added.
    while (named.size() > 1 && dos::IsSeparator(named.back())) named.pop_back();
    named = std::string(target.view().substr(folder_end)) + " in " + named;
  }
  if ((attributes & dos::kDirectory) != 0) return "a folder stands under its name " + named;
  if ((attributes & dos::kReadOnly) != 0) return "the file " + named + " is read-only";
  return "";
}

// The text of a TIC at which every run stops: what the open that stops it
// meets.
std::string StopText(const std::string& what, int error) {
  return "every run stops here: " + what + " (" + RuntimeErrorWords(error) + ")";
}

// A TIC whose file stands in the inbound and passed any check: the next
// run takes it, unless what stands on disk stops that run at it or fails
// its copy.  `*stops` tells the former.
std::string WaitingText(const ReportTarget& target, bool* stops) {
  const ShortString& file = TicRecord.FileName;
  *stops = true;
  if (int error = FileOpenError(file); error != dos::kOk)
    return StopText(file.str() + " cannot be opened for reading and writing", error);
  if (int error = ListingOpenError(target.listing); error != dos::kOk)
    return StopText("the listing " + target.listing.str() + " cannot be opened for writing", error);
  *stops = false;
  std::string text = "its file " + file.str() + " waits for the next run";
  std::string fault = CopyFault(file, target.copy_path);
  if (!fault.empty()) text += ", whose copy of it fails (FileCopy Error!): " + fault;
  return text;
}

// What the next run does with the TIC in hand, read into TicRecord, and
// why it is still here.  `*stops` tells that every run stops at it.
std::string TicStatus(const ShortString& tic, bool* stops) {
  *stops = false;
  ReportTarget target;
  const ShortString& file = TicRecord.FileName;
  bool present = IsBareFileName(file) && PlainFileExists(file);
  // A line whose folder or listing's folder is not there serves none of
  // its TICs, as a run does not.
  const AreaRoute* route = RunOptions.routed ? FindRoute(TicRecord.Area.view()) : nullptr;
  if (route != nullptr && !route->missing.empty())
    return RunOptions.areas_file.str() + ":" + std::to_string(route->line) + ": " + route->missing +
           ": kept until it is made";
  if (!FindReportTarget(&target)) {
    bool movable_file = present && !dos::FoldEqual(file.view(), tic.view());
    return UnroutedText(tic, movable_file ? file : ShortString());
  }
  if (!present) return MissingText(tic);
  if (RunOptions.verify) {
    // The check writes its line on the console, which a report has not
    // started: the line goes nowhere, its reason is kept.
    bool numbers = TicCheckLinesAreNumbers();
    if (!numbers || !AnnouncedFileMatchesTic()) return FailedCheckText(tic, CheckFailureReason());
  }
  return WaitingText(target, stops);
}

// The TIC's line: its name, its area where it was read, its age, then
// what `status` says.
std::string TicItem(const ShortString& tic, bool read, const std::string& status) {
  std::string item = tic.str();
  if (read) item += ", area " + std::string(TrimBlanks(TicRecord.Area.view()));
  double age = 0;
  if (FileAgeSeconds(tic, &age)) item += ", " + AgeText(static_cast<int64_t>(age)) + " old";
  return item + ": " + status;
}

// Looks at each TIC that `pattern` finds, in the search's order; gathers
// who they are and what they announce into `*tics`.
std::vector<std::string> TicItems(const ShortString& pattern, InboundTics* tics) {
  std::vector<std::string> items;
  std::string stopped_at;
  dos::SearchRecord search;
  for (int status = dos::FindFirst(pattern, kTicSearchAttributes, &search); status == dos::kOk;
       status = dos::FindNext(&search)) {
    TicFileName = search.name;
    tics->tics.push_back(search.identity);
    // The run that stops at an earlier TIC never reaches this one.
    if (!stopped_at.empty()) {
      items.push_back(
          TicItem(TicFileName, false, "waits behind " + stopped_at + ", where every run stops"));
      continue;
    }
    dos::Handle handle = dos::kNoHandle;
    int error = dos::OpenPlainFile(TicFileName, dos::OpenMode(dos::kRead), &handle);
    // One gone since the search is passed over, as the run's search does.
    if (error == dos::kFileNotFound) continue;
    if (error != dos::kOk) {
      items.push_back(
          TicItem(TicFileName, false, StopText("it cannot be opened for reading", error)));
      stopped_at = TicFileName.str();
      continue;
    }
    dos::Close(handle);
    ReadTicFile();
    tics->announced.push_back(TicRecord.FileName.str());
    bool stops = false;
    std::string text = TicStatus(TicFileName, &stops);
    items.push_back(TicItem(TicFileName, true, text));
    if (stops) stopped_at = TicFileName.str();
  }
  return items;
}

// The names of the mailer's files that are still being received: binkd
// keeps a file that it receives under eight hexadecimal digits with ".dt"
// until it is whole, and its state beside it with ".hr".
bool IsPartialFile(std::string_view name) {
  if (name.size() != 11 || name[8] != '.') return false;
  for (char c : name.substr(0, 8)) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return dos::FoldEqual(name.substr(9), "DT") || dos::FoldEqual(name.substr(9), "HR");
}

// Who the run's own files are that may stand in the inbound: the
// listings and the areas file.
std::vector<dos::FileIdentity> RunFiles() {
  std::vector<ShortString> names;
  if (RunOptions.routed) {
    names.push_back(RunOptions.areas_file);
    for (const AreaRoute& route : AreaTable.routes) names.push_back(route.listing);
    if (AreaTable.has_rest) names.push_back(AreaTable.rest.listing);
  } else {
    names.push_back(ParamStr(RunOptions.pattern_argument + 2));
  }
  std::vector<dos::FileIdentity> files;
  for (const ShortString& name : names) {
    dos::FileIdentity identity;
    if (dos::GetNameIdentity(name, &identity) == dos::kOk) files.push_back(identity);
  }
  return files;
}

bool Holds(const std::vector<dos::FileIdentity>& files, const dos::FileIdentity& file) {
  for (const dos::FileIdentity& one : files) {
    if (one == file) return true;
  }
  return false;
}

bool Holds(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& one : names) {
    if (dos::FoldEqual(one, name)) return true;
  }
  return false;
}

// Each plain file of the inbound, hidden ones aside, that is no TIC, no
// file that a TIC announces, no partial file of the mailer and no file of
// the run's own, and that is older than the orphan age, or than
// kStrandedHoursWithoutAge without one.
std::vector<std::string> StrandedItems(const InboundTics& tics) {
  double hours =
      RunOptions.orphan_age_given ? RunOptions.orphan_age_hours : kStrandedHoursWithoutAge;
  std::vector<dos::FileIdentity> own = RunFiles();
  std::vector<std::string> items;
  dos::SearchRecord search;
  for (int status = dos::FindFirst("*.*", kTicSearchAttributes, &search); status == dos::kOk;
       status = dos::FindNext(&search)) {
    if (Holds(tics.tics, search.identity) || Holds(own, search.identity) ||
        Holds(tics.announced, search.name.view()) || IsPartialFile(search.name.view()))
      continue;
    double age = 0;
    if (!FileAgeSeconds(search.name, &age) || age <= hours * 3600) continue;
    items.push_back(search.name.str() + ", " + AgeText(static_cast<int64_t>(age)) + " old");
  }
  return items;
}

// The item of a TIC that the bad folder holds.
std::string HeldItem(const HeldBadTic& held, int64_t now) {
  const BadEntry& entry = held.entry;
  std::string item = entry.stored_tic + " with " +
                     (entry.stored_file.empty() ? std::string("no file") : entry.stored_file) +
                     ", area " + entry.area;
  int64_t moved = 0;
  if (LocalTimeSeconds(entry.moved_at, &moved)) item += ", there for " + AgeText(now - moved);
  item += ": " + entry.reason;
  if (held.file_gone) item += "; its file " + entry.stored_file + " is no longer there";
  if (held.file_came) item += "; its file " + held.announced + " has come: the next run takes both";
  return item;
}

// The items of the bad folder; what its TICs announce and the inbound
// holds goes to `*tics`, as those files are not stranded.
std::vector<std::string> BadFolderItems(InboundTics* tics) {
  BadFolderLook look = LookIntoBadFolder();
  int64_t now = GetClockTime().seconds;
  std::vector<std::string> items;
  for (const HeldBadTic& held : look.held) {
    items.push_back(HeldItem(held, now));
    if (held.file_came) tics->announced.push_back(held.announced);
  }
  for (const std::string& name : look.unnamed)
    items.push_back(name + ": no line of the log names it, so no run and no release takes it");
  if (look.move_noted)
    items.push_back(
        ".vektic-move: a move into or out of the folder stands noted, a killed run's or one "
        "under way: the next run that uses the folder finishes it");
  return items;
}

void AddSection(std::string heading, std::vector<std::string> items,
                std::vector<ReportSection>* sections) {
  if (items.empty()) return;
  sections->push_back({std::move(heading), std::move(items)});
}

}  // namespace

std::vector<ReportSection> LookForWaiting(const ShortString& pattern) {
  std::vector<ReportSection> sections;
  InboundTics tics;
  if (RunOptions.bad_given)
    AddSection("The bad folder " + RunOptions.bad_folder.str() + " holds:", BadFolderItems(&tics),
               &sections);
  std::string inbound = WorkingFolderText();
  AddSection("The inbound " + inbound + " holds these TICs:", TicItems(pattern, &tics), &sections);
  AddSection("The inbound " + inbound + " holds these files that no TIC announces:",
             StrandedItems(tics), &sections);
  return sections;
}

void PrintReport(const std::vector<ReportSection>& sections) {
  for (const ReportSection& section : sections) {
    WriteStandardOutput(section.heading + "\n");
    for (const std::string& item : section.items) PrintPlainLine("  " + item);
  }
}
