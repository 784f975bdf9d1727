// The run driver.  It owns the run: the options, the console, the banner,
// the argument check, the areas file, the directory search loop and one job
// per TIC found.
//
// The only state that outlives a job is the console, what the job left on
// disk, the run's options, routes, copy path and listing, read once before
// the first job, and the copy group in hand with the jobs that ride on it,
// whose copies are made but not yet placed: the copier's
// (fileops/copier.h); TicRecord and TicFileName are overwritten by every
// job.
//
// A job whose copy joins the group leaves its file and its TIC to the
// group's end: they are erased, in job order, only once the group's copies
// stand committed under their names.  A group ends when the copier says it
// is full, at the end of the matches, before a break is acted on, before
// a runtime abort ends the run (the exit procedure), and before a job that
// would read a name the group is still to erase.
#include "app/driver.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/areas.h"
#include "app/bad_folder.h"
#include "app/banner.h"
#include "app/options.h"
#include "app/plain_output.h"
#include "app/report.h"
#include "app/run_log.h"
#include "app/usage.h"
#include "fileops/copier.h"
#include "fileops/file_move.h"
#include "fileops/fileops.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_search.h"
#include "platform/guards/inbound_guard.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/program_exit.h"
#include "platform/screen/console.h"
#include "tic/file_check.h"
#include "tic/listing.h"
#include "tic/orphan_age.h"
#include "tic/size_date.h"
#include "tic/tic_record.h"

namespace {

// DOS takes at most this much of the pattern.  A longer one is refused, not
// cut: cut, it would match other names than the ones asked for (the folder
// part of `...\*.TIC` cut after the `*` takes every file without an
// extension for a TIC, and each would be erased as orphaned).
constexpr size_t kPatternLength = 79;

// Where the job in hand puts its file and its entry, and the folder of
// the file area that the copy path stands for (ListingFolders).
struct JobTarget {
  ShortString copy_path;
  ShortString listing;
  int folder = 0;
};

// The key of a path that two spellings of one file or folder share: its
// fully resolved name (links, "." and ".." resolved, each component in
// its stored case) without a separator at its end, folded as DOS folds
// names; the path as given, folded, where it cannot be resolved.
std::string SpellingKey(const ShortString& path) {
  ShortString bare = path;
  while (bare.size() > 1 && dos::IsSeparator(bare.back())) bare.Truncate(bare.size() - 1);
  ShortString resolved;
  if (dos::TrueName(bare, &resolved) == dos::kOk) bare = resolved;
  return dos::FoldCase(bare.view());
}

// What a route's jobs go by: the number of its folder, one for each
// folder however many areas go there and however the lines spell it, and
// its listing as the first line that names that listing spells it, so
// that every job of one listing finds the same entries.
struct RouteTarget {
  int folder = 0;
  ShortString listing;
};
std::vector<RouteTarget> g_route_targets;  // beside AreaTable.routes
RouteTarget g_rest_target;

int FolderNumber(const ShortString& folder, std::vector<std::string>* folders) {
  std::string key = SpellingKey(folder);
  for (size_t i = 0; i < folders->size(); ++i) {
    if ((*folders)[i] == key) return static_cast<int>(i);
  }
  folders->push_back(key);
  return static_cast<int>(folders->size() - 1);
}

RouteTarget TargetOfRoute(const AreaRoute& route, std::vector<std::string>* folders,
                          std::vector<std::pair<std::string, ShortString>>* listings) {
  RouteTarget target;
  target.folder = FolderNumber(route.folder, folders);
  std::string key = SpellingKey(route.listing);
  target.listing = route.listing;
  for (const auto& [named, spelled] : *listings) {
    if (named == key) target.listing = spelled;
  }
  if (target.listing == route.listing) listings->emplace_back(key, route.listing);
  return target;
}

// Tells the listing writer which folder each area of a routed run stands
// for, so that an entry counts as a file's only in the listing of the
// folder that holds it, and settles each route's target once.
void MapRouteTargets() {
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, ShortString>> listings;
  ListingFolders.routed = true;
  for (const AreaRoute& route : AreaTable.routes) {
    g_route_targets.push_back(TargetOfRoute(route, &folders, &listings));
    ListingFolders.areas.emplace_back(route.tag, g_route_targets.back().folder);
  }
  if (!AreaTable.has_rest) return;
  g_rest_target = TargetOfRoute(AreaTable.rest, &folders, &listings);
  ListingFolders.rest = g_rest_target.folder;
}

// The target of every job of a run that is not routed: the two arguments
// after the pattern, read once, before the first job.
JobTarget g_command_line_target;

// Reads the run's copy path and listing off the command line.
void ReadCommandLineTarget() {
  int first = RunOptions.pattern_argument;
  g_command_line_target.copy_path = ParamStr(first + 1);
  g_command_line_target.listing = ParamStr(first + 2);
}

// The target of the TIC in TicRecord: its area's route in a routed run,
// else the two arguments after the pattern.  False for a TIC whose area
// has no route.  Called before the listing writer, which uses Area as
// working storage.
bool FindJobTarget(JobTarget* target) {
  if (!RunOptions.routed) {
    *target = g_command_line_target;
    return true;
  }
  const AreaRoute* route = FindRoute(TicRecord.Area.view());
  if (route == nullptr) return false;
  const RouteTarget& settled =
      route == &AreaTable.rest
          ? g_rest_target
          : g_route_targets[static_cast<size_t>(route - AreaTable.routes.data())];
  target->copy_path = route->folder;
  target->listing = settled.listing;
  target->folder = settled.folder;
  return true;
}

// An area without a route: the TIC and its file are left for a later run,
// perhaps with an areas file that names it.  The line names the TIC, so
// that the sysop can find the one kept.
void ReportUnrouted() {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite(TicFileName.view());
  ConsoleWrite(": Area ");
  ConsoleWrite(TrimBlanks(TicRecord.Area.view()));
  ConsoleWrite(" not in the areas file: kept");
  ConsoleWriteLine();
}

// A TIC of an area whose line of the areas file serves none: its folder
// or its listing's folder was not there when the file was read.  The TIC
// and its file stay for a run that finds the folder; the line names the
// TIC and the areas file's line, in yellow as the other kept lines.
void ReportAreaMissing(const AreaRoute& route) {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite(TicFileName.view());
  ConsoleWrite(": ");
  ConsoleWrite(RunOptions.areas_file.view());
  ConsoleWrite(":" + std::to_string(route.line) + ": " + route.missing + ": kept");
  ConsoleWriteLine();
}

// True when the TIC in hand is of an area whose line serves none of its
// TICs, which it then keeps, with its line, counted.
bool KeptForMissingFolder() {
  if (!RunOptions.routed) return false;
  const AreaRoute* route = FindRoute(TicRecord.Area.view());
  if (route == nullptr || route->missing.empty()) return false;
  ReportAreaMissing(*route);
  ++RunTally.kept;
  return true;
}

// A report stands for the run with its arguments: where that run would
// end before its first TIC, the one thing that waits is the fault that
// ends it, which the report prints as its only line; the report itself
// went through, and ends with 0.
[[noreturn]] void EndReportWithFault(std::string_view line, int exit_code) {
  PrintPlainLine("Every run ends here, before its first TIC, with exit code " +
                 std::to_string(exit_code) + ": " + std::string(line));
  Terminate(0);
}

// Ends the run with 1 for a fault that `line` names, before the inbound
// is looked at; a report says so instead.
[[noreturn]] void EndWithFault(std::string_view line) {
  if (RunOptions.report) EndReportWithFault(line, 1);
  ConsoleSelectForeground(kLightRed);
  ConsoleWrite(line);
  ConsoleWriteLine();
  Terminate(1);
}

// Ends the run as DOS refuses a path it cannot take, `what`, before
// anything is read; a report says so instead.
[[noreturn]] void RefusePath(std::string_view what) {
  if (RunOptions.report) EndReportWithFault(what, dos::kPathNotFound);
  RuntimeAbort(dos::kPathNotFound);
}

// Starts what a run shows: the console, with the transcript's starting
// line and the exit procedure that ends it, and the banner.
void StartRunConsole();

// Reads the areas file of a routed run, with the options it sets; a fault
// ends the run with 1 before the inbound is looked at.  An option that the
// command line gives too with another value is a fault of the command
// line: the line that names it, then the usage screen.
void LoadRoutes() {
  std::string fault;
  if (!LoadAreasFile(RunOptions.areas_file, RunOptions.areas_file_whole, &fault))
    EndWithFault(fault);
  OptionLinesResult taken = TakeOptionLines(AreaTable.options, RunOptions.areas_file.str(), &fault);
  if (taken == OptionLinesResult::kFault) EndWithFault(fault);
  if (taken == OptionLinesResult::kConflict) {
    // A fault of the command line, also for a report: the console shows it.
    if (RunOptions.report) StartRunConsole();
    ConsoleSelectForeground(kLightRed);
    ConsoleWrite(fault);
    ConsoleWriteLine();
    ShowUsage();
    Terminate(1);
  }
  MapRouteTargets();
}

// A bad folder must stand before the first job, as the areas file's
// folders must: a fault ends the run with 1, the inbound untouched.  A
// release needs one.
void CheckBadFolder() {
  if (!RunOptions.bad_given) {
    if (RunOptions.release)
      EndWithFault(RunOptions.areas_file.str() +
                   " sets no bad folder (--bad FOLDER) to release from");
    return;
  }
  std::string fault = BadFolderFault();
  if (fault.empty()) return;
  std::string where =
      RunOptions.bad_line == 0
          ? std::string("--bad ")
          : RunOptions.areas_file.str() + ":" + std::to_string(RunOptions.bad_line) + ": --bad ";
  EndWithFault(where + RunOptions.bad_folder.str() + ": the folder " + fault);
}

void ReportOrphan(const ShortString& name) {
  ConsoleSelectForeground(kGreen);
  ConsoleWrite(name.view());
  ConsoleWriteRight(" ", 20);
  ConsoleSelectForeground(kLightMagenta);
  ConsoleWrite("Orphaned TIC file...");
  ConsoleWriteLine();
}

// What the search of the run's pattern looks at: its folder, as the
// pattern names it and as the host knows it, and its wildcard.  A pattern
// without a wildcard may be the first of the names a shell made of one:
// the others share its extension, so it stands for its extension's
// wildcard.
struct TicSearch {
  ShortString folder;
  ShortString wildcard;
  bool folder_known = false;  // true when the folder was found: `folder_identity` is it
  dos::FileIdentity folder_identity;
};

// Only the pattern's folder is resolved, as the search resolves it: the
// last component is a wildcard, matched without regard to case, and a look
// for it as a name would index the whole inbound for nothing.
TicSearch SearchOfPattern(const ShortString& pattern) {
  TicSearch search;
  std::string_view text = dos::DosNameText(pattern.view());
  size_t split = dos::LastSeparatorEnd(text);
  search.folder = ShortString(text.substr(0, split));
  std::string wildcard(text.substr(split));
  if (wildcard.find_first_of("*?") == std::string::npos) {
    size_t period = wildcard.rfind('.');
    wildcard = period == std::string::npos ? "*" : "*" + wildcard.substr(period);
  }
  search.wildcard = ShortString(wildcard);
  search.folder_known = dos::GetNameIdentity(search.folder, &search.folder_identity) == dos::kOk;
  return search;
}

// True when a search of `names` hands out the file `file` under a name
// that `wildcard` matches: the search's own rules say whether an entry is
// found (a plain file, not hidden, a name that reads as no path).
bool SearchHandsOut(const ShortString& names, const dos::FileIdentity& file,
                    const ShortString& wildcard) {
  dos::SearchRecord entry;
  for (int status = dos::FindFirst(names, kTicSearchAttributes, &entry); status == dos::kOk;
       status = dos::FindNext(&entry)) {
    if (entry.identity == file && dos::WildcardMatch(wildcard, entry.name)) return true;
  }
  return false;
}

// True when `path` is one of the TICs that `search` finds: the file itself,
// reached by whatever path, not the text that names it.  The entry of the
// path is taken as the copy and the listing writer take it (in any letter
// case, a symbolic link not followed).
bool PatternFinds(const TicSearch& search, const ShortString& path) {
  dos::PlainFileEntry target;
  if (dos::GetPlainFileEntry(path, &target) != dos::kOk) return false;
  if (target.names > 1) {
    // Its other names may lie anywhere, one of them among the TICs: each
    // TIC is looked at.  A listing or a copy of one name, the common case,
    // never comes here.
    ShortString tics = search.folder;
    tics.Append(search.wildcard.view());
    return SearchHandsOut(tics, target.file, search.wildcard);
  }
  // A file of one name is a TIC only where that name stands: in the
  // pattern's folder, under a name its wildcard matches.  Only the entries
  // that the path's own last component matches are then looked at, not
  // every TIC.
  if (!search.folder_known || !(target.folder == search.folder_identity)) return false;
  std::string_view text = dos::DosNameText(path.view());
  ShortString given(text.substr(dos::LastSeparatorEnd(text)));
  if (!dos::WildcardMatch(search.wildcard, given)) return false;
  return SearchHandsOut(path, target.file, search.wildcard);
}

// Ends the run with 1 for a target that is one of the TICs: `line` says
// which.
void RefuseTarget(std::string_view line) { EndWithFault(line); }

// A pattern left unquoted reaches the program as the names it matches, and
// the second and third of them would be taken for the copy path and the
// listing: the first file copied over one TIC, its entry appended to
// another, and both then read and erased as TICs.  Such a run is refused
// before the first job, with exit code 1.
void RefuseTicAsArgument(const TicSearch& search) {
  const char* roles[2] = {"the copy path ", "the listing "};
  const ShortString* paths[2] = {&g_command_line_target.copy_path, &g_command_line_target.listing};
  for (int i = 0; i < 2; ++i) {
    const ShortString& path = *paths[i];
    if (!PatternFinds(search, path)) continue;
    RefuseTarget(std::string(roles[i]) + path.str() +
                 " is one of the TICs the pattern finds: quote the pattern");
  }
}

// A routed run takes its targets from the areas file, and a listing there
// may name a TIC as well: the run is refused, with the line of the areas
// file that gives it, the first such line.  A folder there that names a
// file was refused as no folder when the file was read.
void RefuseTicAsRouteListing(const TicSearch& search) {
  // The routes stand in the order of their lines; the "*" line may stand
  // anywhere among them.
  const AreaRoute* refused = nullptr;
  for (const AreaRoute& route : AreaTable.routes) {
    if (!PatternFinds(search, route.listing)) continue;
    refused = &route;
    break;
  }
  const AreaRoute& rest = AreaTable.rest;
  if (AreaTable.has_rest && (refused == nullptr || rest.line < refused->line) &&
      PatternFinds(search, rest.listing))
    refused = &rest;
  if (refused == nullptr) return;
  RefuseTarget(RunOptions.areas_file.str() + ":" + std::to_string(refused->line) + ": listing " +
               refused->listing.str() + " is one of the TICs the pattern finds");
}

// Refuses a run whose copy path or listing, or a route's listing, is one
// of the TICs the pattern finds: the run would copy over it or write into
// it, and then read and erase it as a TIC.
void RefuseTicAsTarget(const ShortString& pattern) {
  TicSearch search = SearchOfPattern(pattern);
  if (RunOptions.routed) {
    RefuseTicAsRouteListing(search);
  } else {
    RefuseTicAsArgument(search);
  }
}

void ReportCopyFailure() {
  ConsoleSelectForeground(kLightRed);
  ConsoleWrite("FileCopy Error!");
  ConsoleWriteLine();
}

// A job's file that another program wrote to, or put another file under
// its name, after its copy was made: the newer bytes are nowhere else.
void ReportChangedSinceCopy(const ShortString& file) {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite("File ");
  ConsoleWrite(file.view());
  ConsoleWrite(" changed after its copy: kept with its TIC");
  ConsoleWriteLine();
}

// Erases the file and the TIC of a job whose copy stands, unless its
// entry or its file says otherwise, and counts the job.
void EraseDoneJob(const GroupJob& job) {
  const ShortString file(job.file);
  const ShortString tic(job.tic);
  // An entry that is not on stable storage could be lost with the TIC.
  if (!GroupEntryWritten(tic) || !ListingCommitted(ShortString(job.listing))) {
    ++RunTally.kept;
    return;
  }
  // A file written to since its copy was made, or another file put under
  // its name (a mailer's new copy), is not the one copied: it stays, and
  // its TIC with it, for the next run.
  if (!EraseFileUnlessChanged(file, job.copied)) {
    ReportChangedSinceCopy(file);
    ++RunTally.kept;
    return;
  }
  EraseFile(tic);
  ++RunTally.listed_and_copied;
}

// True while the exit procedure ends the run: a failure it meets is only
// reported, as the run is ending already.
bool g_run_ending = false;

// A listing that the group's end could not write ends the run, as any
// failure on a listing does, once the group's jobs are settled.
void EndRunOnListingFailure() {
  ShortString listing_name;
  int error = TakeListingWriteError(&listing_name);
  if (error == dos::kOk || g_run_ending) return;
  AbortContext.subject = "the listing " + listing_name.str();
  RuntimeAbort(error, FailedOperation::kWrite);
}

// Ends the group in hand.  A file is listed only once it stands in the
// area, and a TIC erased only once its file's entry stands committed, so
// the steps go: the earlier entries that the group's entries replace are
// taken out of their listings; the copies are committed and placed; the
// entries of the copies placed are written and their listings committed;
// then each job whose copy and entry stand has its file and its TIC
// erased, in job order.  A job whose copy failed keeps both, and says so;
// one whose listing could not be written keeps both too.
void EndJobGroup() {
  // A copy whose job never joined the group, because the run ended while
  // the job was being shown, is given up: it is placed only with its
  // entry.
  WithdrawCopyWithoutJob();
  if (!CopyGroupHasJobs()) return;
  std::vector<ShortString> withheld;
  TakeOutReplacedEntries(&withheld);
  for (const ShortString& tic : withheld) WithholdGroupCopy(tic);
  std::vector<GroupJob> jobs;
  FinishCopyGroup(&jobs);
  WriteGroupEntries(jobs);
  CommitListings();
  for (const GroupJob& job : jobs) {
    if (job.withheld) {
      ++RunTally.kept;
    } else if (job.placed) {
      EraseDoneJob(job);
    } else {
      ReportCopyFailure();
      ++RunTally.failed_copies;
    }
  }
  ForgetGroupEntries();
  EndRunOnListingFailure();
}

// The exit procedure of a run: a runtime abort, or any other end, first
// ends the group, so that the jobs done before stay done, then stops the
// console with the log's closing line, which counts the group's jobs too.
// A break is held meanwhile: the run is ending already.
void EndRun() {
  g_run_ending = true;
  ConsoleHoldBreak(true);
  EndJobGroup();
  ConsoleStopWithLogLine(RunClosingLine());
}

// Ends the group in hand with a break held: a failure it reports must not
// act on a break in the middle of the group.
void EndJobGroupHeld() {
  ConsoleHoldBreak(true);
  EndJobGroup();
  ConsoleHoldBreak(false);
}

// Acts on a break noted, once the group in hand has ended.
void CheckBreak() {
  if (ConsoleBreakPending()) EndJobGroupHeld();
  ConsoleCheckBreak();
}

// Starts the copy of the job in hand as one of the group, ending the group
// first where the copier asks for that.
CopyStart StartJobCopy(const JobTarget& target, CopyRules rules) {
  CopyStart start = StartGroupCopy(TicRecord.FileName, target.copy_path, rules);
  if (start != CopyStart::kEndGroupFirst) return start;
  EndJobGroup();
  return StartGroupCopy(TicRecord.FileName, target.copy_path, rules);
}

// Shows the entry of the job in hand, its SizeText made; the entry waits
// for the job's copy.
void ShowJobEntry(const ShortString& name, const JobTarget& target) {
  MakeDateText();
  AbortContext.subject =
      name.str() + ": for " + TicRecord.FileName.str() + ", the listing " + target.listing.str();
  ShowListingEntry();
}

// The job in hand, shown, joins the group with its copy started and its
// entry, or ends as a failed copy; `listed` is what its listing lists
// for its file.
void EndJobWith(CopyStart start, const ShortString& name, const JobTarget& target,
                const ListedFile& listed) {
  if (start == CopyStart::kStarted) {
    JoinJobToLastCopy(name, target.listing);
    JoinEntryToGroup(name, target.listing, target.folder, listed.listed);
    return;
  }
  DropUnjoinedEntry();
  ReportCopyFailure();
  ++RunTally.failed_copies;
}

// A file sent again was taken: its TIC named, nothing listed or copied.
void ReportResent(const ShortString& name) {
  ConsoleSelectForeground(kGreen);
  ConsoleWrite(name.view());
  ConsoleWriteRight(" ", 20);
  ConsoleSelectForeground(kLightCyan);
  ConsoleWrite("Re-sent: ");
  ConsoleWrite(TicRecord.FileName.view());
  ConsoleWrite(" is listed with these bytes already: erased");
  ConsoleWriteLine();
}

// True when the file of the job in hand was sent again: its listing
// lists it for the job's folder, with the size of the file that stands
// under its copy's target name, and that file holds the same bytes.  Such
// a job is done here: the listing, which the erase relies on, is
// committed, and the file and the TIC are erased, unless the file changed
// while it was compared.  Opens the listing, and ends the run as
// LookUpListing does; `*listed_file` gets what the listing lists.
bool TakeAsResent(const ShortString& name, const JobTarget& target, ListedFile* listed_file) {
  AbortContext.subject =
      name.str() + ": for " + TicRecord.FileName.str() + ", the listing " + target.listing.str();
  ListedFile listed = LookUpListing(target.listing, target.folder);
  *listed_file = listed;
  if (!listed.listed) return false;
  ShortString area_file;
  dos::FileStamp stamp;
  if (!CopyTargetName(TicRecord.FileName, target.copy_path, &area_file) ||
      !FilesHoldSameBytes(TicRecord.FileName, area_file, &stamp) || stamp.size != listed.size)
    return false;
  ReportResent(name);
  if (!CommitListingNow(target.listing)) {
    ++RunTally.kept;
  } else if (!EraseFileUnlessChanged(TicRecord.FileName, stamp)) {
    ReportChangedSinceCopy(TicRecord.FileName);
    ++RunTally.kept;
  } else {
    EraseFile(name);
    ++RunTally.resent;
  }
  return true;
}

// Counts a TIC that MoveToBadFolder was asked to move: moved, or kept.
void CountMove(bool moved) {
  if (moved) {
    ++RunTally.moved_to_bad;
  } else {
    ++RunTally.kept;
  }
}

// The file of the TIC in hand, when it is in the inbound and is no other
// job's: a name for MoveToBadFolder, else "".
ShortString FileToMoveWith(const ShortString& name) {
  // A file that the group in hand is to erase is looked at once it has.
  if (CopyGroupWillErase(TicRecord.FileName)) EndJobGroup();
  const ShortString& file = TicRecord.FileName;
  bool present =
      IsBareFileName(file) && PlainFileExists(file) && !dos::FoldEqual(file.view(), name.view());
  return present ? file : ShortString();
}

// A TIC of an area that no line of the areas file names goes to the bad
// folder with its file: no later run with this file takes it.
void MoveUnrouted(const ShortString& name) {
  std::string_view area = TrimBlanks(TicRecord.Area.view());
  CountMove(MoveToBadFolder(name, FileToMoveWith(name), area,
                            "area " + std::string(area) + " is in no line of the areas file"));
}

// True when the announced file has stood unchanged long enough to be
// taken for finished: a file still being written is left where it is.
bool AnnouncedFileSettled() {
  dos::FileStamp stamp;
  return PlainFileStamp(TicRecord.FileName, &stamp) && UnchangedLongEnough(stamp, GetClockTime());
}

// A file that failed its check stays with its TIC, as it did, unless the
// run has a bad folder and the file has not changed for a while: then
// both go there, since the next run would check the same bytes again,
// and a copy sent anew would find the name taken.
void KeepOrMoveFailedFile(const ShortString& name) {
  const std::string& reason = CheckFailureReason();
  if (!RunOptions.bad_given || reason.empty() || !AnnouncedFileSettled()) {
    ++RunTally.kept;
    return;
  }
  CountMove(MoveToBadFolder(name, FileToMoveWith(name), TrimBlanks(TicRecord.Area.view()),
                            "failed its check: " + reason));
}

// A job checked against its TIC's Size and Crc lines.  A file still being
// written, or damaged on the way, stays with its TIC, unlisted.  The copy
// comes first and reads the bytes the check is made on, so that the bytes
// checked are the bytes placed, whatever is written to the file while the
// job looks into its listing; its entry follows only a copy that passed.
void ProcessCheckedFile(const ShortString& name, const JobTarget& target) {
  if (!TicCheckLinesAreNumbers()) {
    KeepOrMoveFailedFile(name);
    return;
  }
  // The copy may yet be given up, so it leaves any earlier file standing.
  CopyStart start = StartJobCopy(target, CopyRules{TicChecks.has_crc, true});
  if (start == CopyStart::kStarted) {
    CopiedBytes bytes = LastCopiedBytes();
    if (!CopiedBytesMatchTic(bytes.length, bytes.crc)) {
      WithdrawLastGroupCopy();
      KeepOrMoveFailedFile(name);
      return;
    }
    SetSizeText(bytes.length);
  } else {
    // A copy that could not be made read nothing, or not all: the file
    // is checked by name, and one that passes is shown as an unchecked
    // job's failed copy is.
    if (!AnnouncedFileMatchesTic()) {
      KeepOrMoveFailedFile(name);
      return;
    }
    MakeSizeText();
  }
  ListedFile listed;
  if (TakeAsResent(name, target, &listed)) {
    if (start == CopyStart::kStarted) WithdrawLastGroupCopy();
    return;
  }
  ShowJobEntry(name, target);
  EndJobWith(start, name, target, listed);
}

// The checks of the arguments before the search, which end the run at a
// fault, nothing read.
void CheckSearchArguments(const ShortString& pattern) {
  // Refused as DOS refuses a path it cannot take, before anything is read.
  if (pattern.size() > kPatternLength)
    RefusePath("the pattern is longer than DOS takes (79 characters)");
  // So is a copy path that DOS cannot take whole.  Cut to fit, the path of
  // a folder would name no folder, and every copy of the run would land on
  // that one cut name.  The argument is read cut at 255 characters, one
  // more than a DOS name, so a longer one still reads as too long.
  // (A routed run has its folders from the areas file, checked there.)
  if (!RunOptions.routed) {
    ReadCommandLineTarget();
    if (g_command_line_target.copy_path.size() > dos::kLongestDosName)
      RefusePath("the copy path is longer than DOS takes (254 characters)");
  }
  RefuseTicAsTarget(pattern);
}

}  // namespace

void RunSearchLoop() {
  ShortString pattern = ParamStr(RunOptions.pattern_argument);
  CheckSearchArguments(pattern);
  // A job that a runtime error stops leaves its file and TIC in place, and
  // the search of the next run finds that TIC again.
  AbortContext.consequence = "every run stops here until it can";
  // A TIC of the bad folder whose file has come goes back before the
  // search, for this run to take both.
  if (RunOptions.bad_given) {
    ConsoleHoldBreak(true);
    SettleBadFolder();
    ConsoleHoldBreak(false);
    ConsoleCheckBreak();
  }
  dos::SearchRecord search;
  int status = dos::FindFirst(pattern, kTicSearchAttributes, &search);
  while (status == dos::kOk) {
    TicFileName = search.name;
    // A break noted during the search ends the run here, before this job
    // reads its TIC or opens the listing.
    CheckBreak();
    ConsoleHoldBreak(true);
    // A TIC that the group is to erase as a job's file is looked at only
    // once the group has ended; erased then, it is passed over, as the
    // search passes over a name erased before.
    bool gone = false;
    if (CopyGroupWillErase(TicFileName)) {
      EndJobGroup();
      gone = !PlainFileExists(TicFileName);
    }
    if (!gone) ProcessTicFile(TicFileName);
    if (CopyGroupFull()) EndJobGroup();
    AbortContext.subject.clear();
    ConsoleHoldBreak(false);
    // A break noted during the job ends the run now that the job is done,
    // whether or not another job follows: the last job may write nothing
    // after it, and a run that was told to stop must not end with 0.
    CheckBreak();
    status = dos::FindNext(&search);
  }
  EndJobGroupHeld();
  // A break noted while the last group ended still ends the run with 255.
  ConsoleCheckBreak();
}

void ProcessTicFile(ShortString name) {
  // Each step names what it has in hand, for the line that explains a
  // runtime error that stops it.
  AbortContext.subject = name.str();
  ReadTicFile();
  if (KeptForMissingFolder()) return;
  JobTarget target;
  if (!FindJobTarget(&target)) {
    if (RunOptions.bad_given) {
      MoveUnrouted(name);
      return;
    }
    ReportUnrouted();
    ++RunTally.kept;
    return;
  }
  // The file is looked at as the group's end leaves it.
  if (CopyGroupWillErase(TicRecord.FileName)) EndJobGroup();
  // The announced name comes from the network: only a plain file under a
  // bare name in the inbound is looked at, so a TIC cannot make the tool
  // list, copy or erase anything elsewhere, nor stop the run on a folder or
  // a FIFO.  Any other name counts as missing.
  bool present = IsBareFileName(TicRecord.FileName) && PlainFileExists(TicRecord.FileName);
  if (!present) {
    // A TIC may come before its file: with an orphan age it waits for it
    // that long, untouched.
    if (RunOptions.orphan_age_given && !TicOlderThan(RunOptions.orphan_age_hours)) {
      ReportFileNotHereYet();
      ++RunTally.kept;
      return;
    }
    // One that has waited its time goes to the bad folder, where the file,
    // should it come after all, finds it again.
    if (RunOptions.orphan_age_given && RunOptions.bad_given) {
      CountMove(MoveToBadFolder(
          name, ShortString(), TrimBlanks(TicRecord.Area.view()),
          "orphaned: its file did not come within " + RunOptions.orphan_age_text.str() +
              (RunOptions.orphan_age_text.view() == "1" ? " hour" : " hours")));
      return;
    }
    ReportOrphan(name);
    EraseFile(name);
    ++RunTally.orphaned;
    return;
  }
  AbortContext.subject = name.str() + ": " + TicRecord.FileName.str();
  // A file that the group in hand is to list is looked up in its listing
  // once the group's entries stand there, so that a second TIC for it in
  // the same run finds the first one's entry.
  if (GroupListsName(target.listing, TicRecord.FileName)) EndJobGroup();
  if (RunOptions.verify) {
    ProcessCheckedFile(name, target);
    return;
  }
  MakeSizeText();
  ListedFile listed;
  if (TakeAsResent(name, target, &listed)) return;
  ShowJobEntry(name, target);
  // A file that the listing names stays until its copy replaces it, so
  // that its entry never names a file that is gone.
  EndJobWith(StartJobCopy(target, CopyRules{false, listed.listed}), name, target, listed);
}

namespace {

void StartRunConsole() {
  ConsoleStart();
  StartRunLog();
  SetExitProcedure(EndRun);
  ShowBanner();
}

// The report: the run's checks of its arguments, the areas file and the
// bad folder, each fault of which is the one thing that waits; then the
// look, with the inbound held as a run holds it, so that no run's job is
// met half done and no read of the report's keeps a run's copy from
// opening its file; and the lines, once the inbound is let go, so that a
// reader of standard output that is slow to take them keeps no run
// waiting.
[[noreturn]] void RunReport() {
  if (RunOptions.routed) LoadRoutes();
  CheckBadFolder();
  ShortString pattern = ParamStr(RunOptions.pattern_argument);
  CheckSearchArguments(pattern);
  GuardInbound();
  std::vector<ReportSection> sections = LookForWaiting(pattern);
  ReleaseInbound();
  PrintReport(sections);
  Terminate(0);
}

}  // namespace

void RunDriver() {
  CommandLineRequest request = ParseOptions();
  // Neither draws the banner: both are read off standard output.
  if (request == CommandLineRequest::kVersion) {
    PrintVersion();
    Terminate(0);
  }
  if (request == CommandLineRequest::kHelp) {
    PrintHelp();
    Terminate(0);
  }
  // Nor does a report, whose lines go to standard output alone; a fault
  // of its command line is shown as a run's.
  if (request == CommandLineRequest::kRun && RunOptions.report) RunReport();
  StartRunConsole();
  if (request == CommandLineRequest::kUsage) {
    ShowUsage();
    Terminate(1);
  }
  if (RunOptions.routed) LoadRoutes();
  CheckBadFolder();
  GuardInbound();
  if (RunOptions.release) {
    ConsoleHoldBreak(true);
    int code = ReleaseFromBadFolder(RunOptions.release_argument);
    ConsoleHoldBreak(false);
    ConsoleCheckBreak();
    Terminate(code);
  }
  RunSearchLoop();
  Terminate(0);
}
