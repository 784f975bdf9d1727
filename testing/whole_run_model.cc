#include "testing/whole_run_model.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/screen/terminal.h"
#include "testing/test_support.h"
#include "testing/whole_run_listing.h"

namespace testing_support {

namespace {

// Whether `line` starts with `key` in any letter case, then a blank, a tab
// or its end.
bool HasCheckKey(const std::string& line, const std::string& key) {
  if (line.size() < key.size() || !SameIgnoringCase(line.substr(0, key.size()), key)) return false;
  return line.size() == key.size() || line[key.size()] == ' ' || line[key.size()] == '\t';
}

// `line` from `from` on without its leading and trailing blanks and tabs;
// "" when nothing else is left.
std::string TrimmedValue(const std::string& line, size_t from) {
  const size_t first = line.find_first_not_of(" \t", from);
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

}  // namespace

TicFields ReadTic(const std::string& bytes) {
  TicFields tic;
  const std::string text = bytes.substr(0, bytes.find('\x1a'));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, std::min<size_t>(end - at, 255));
    at = end;
    if (at < text.size()) at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    std::string key = line.substr(0, 5);
    std::string value = line.size() > 5 ? line.substr(5) : "";
    if (key == "Area ")
      tic.area = value;
    else if (key == "File ")
      tic.file = value;
    else if (key == "Desc ")
      tic.description = "." + value;
    if (HasCheckKey(line, "SIZE"))
      tic.size = TrimmedValue(line, 4);
    else if (HasCheckKey(line, "CRC"))
      tic.crc = TrimmedValue(line, 3);
  }
  while (!tic.file.empty() && (tic.file.back() == ' ' || tic.file.back() == '\t'))
    tic.file.pop_back();
  return tic;
}

namespace {

bool IsBare(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// The entry a name finds: the exact one, else the first in byte order that
// differs only in the case of a-z; "" for none.
std::string Resolve(const FolderState& folder, const std::string& name) {
  if (folder.count(name)) return name;
  for (const auto& [entry, state] : folder) {
    if (SameIgnoringCase(entry, name)) return entry;
  }
  return "";
}

bool ReadOnly(const Entry& e, bool xattrs) {
  return (e.mode & 0200) == 0 || (xattrs && (AttributeWord(e.dosattrib) & 0x01));
}

bool Hidden(const std::string& name, const Entry& e, bool xattrs) {
  return name[0] == '.' || (xattrs && (AttributeWord(e.dosattrib) & 0x02));
}

// A console line as the transcript holds it: glyphs in UTF-8, trailing
// blanks gone, nothing for a blank line.
std::string TranscriptLine(const std::string& line) {
  std::string text;
  AppendCp437AsUtf8(line, &text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "" : text + "\n";
}

// `digits` without the zeros in front; "0" for nothing but zeros.
std::string WithoutLeadingZeros(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Whether `text` holds one or more characters, each among `digits`.
bool AllDigits(const std::string& text, const char* digits) {
  return !text.empty() && text.find_first_not_of(digits) == std::string::npos;
}

// What --verify makes of the Size and Crc lines of `tic` before anything
// is read: "" when they are numbers, else the console's line.
std::string NumbersFailure(const TicFields& tic) {
  const std::string kept = ", kept: " + tic.file;
  if (tic.size && !AllDigits(*tic.size, "0123456789"))
    return "Size \"" + *tic.size + "\" is no number" + kept;
  if (tic.crc && !AllDigits(*tic.crc, "0123456789abcdefABCDEF"))
    return "CRC \"" + *tic.crc + "\" is no number" + kept;
  return "";
}

// What --verify makes of a file of `bytes` announced by `tic`, whose Size
// and Crc lines are numbers: "" when it matches, else the console's line.
std::string MismatchFailure(const TicFields& tic, const std::string& bytes) {
  const std::string kept = ", kept: " + tic.file;
  if (tic.size && WithoutLeadingZeros(*tic.size) != std::to_string(bytes.size()))
    return "Size " + std::to_string(bytes.size()) + " of " + *tic.size + " bytes" + kept;
  const std::string crc = Hex(Crc32(bytes));
  if (tic.crc && Upper(WithoutLeadingZeros(*tic.crc)) != WithoutLeadingZeros(crc))
    return "CRC " + crc + ", TIC says " + *tic.crc + kept;
  return "";
}

// Both, in their order.
std::string CheckFailure(const TicFields& tic, const std::string& bytes) {
  const std::string numbers = NumbersFailure(tic);
  return numbers.empty() ? MismatchFailure(tic, bytes) : numbers;
}

// `text` without its leading and trailing blanks and tabs.
std::string TrimBlanks(const std::string& text) { return TrimmedValue(text, 0); }

// Where a job puts its copy and its entry: the file area and the listing
// of the command line ("" for both), or its area's route.
struct Target {
  std::string folder;
  std::string listing;
  std::string folder_path;
  std::string listing_path;
};

// The listing `listing` of a routed run as its jobs name it: as the first
// line that names it spells it, the "*" line taken last.
std::string ListingSpelled(const RunFacts& facts, const std::string& listing) {
  for (const Route& route : facts.routes) {
    if (route.tag != "*" && route.listing == listing) return route.listing_path;
  }
  for (const Route& route : facts.routes) {
    if (route.listing == listing) return route.listing_path;
  }
  return "";
}

// The target of a TIC of `area`; false for an area no route takes.
bool FindTarget(const RunFacts& facts, const std::string& area, Target* target) {
  if (!facts.routed) {
    *target = {"", "", facts.area_path, facts.listing_path};
    return true;
  }
  const Route* found = RouteOf(facts.routes, area);
  if (found == nullptr) return false;
  *target = {found->folder, found->listing, found->folder_path,
             ListingSpelled(facts, found->listing)};
  return true;
}

// Whether --orphan-age keeps the TIC `tic` waiting for its file.
bool YoungTic(const RunFacts& facts, const Entry& tic) {
  if (facts.orphan_age < 0) return false;
  const double age = static_cast<double>(facts.now_ns - tic.mtime_ns) / 1e9;
  return !(age > facts.orphan_age * 3600);
}

// The file area of a plain run ("") or the routed file folder `folder`,
// made empty when the state holds none yet.
FolderState& AreaOf(RunState* st, const std::string& folder) {
  return folder.empty() ? st->area : st->areas[folder];
}

// The listing of a plain run ("") or the routed listing `listing`; nullopt
// while it is not there.
std::optional<Entry>& ListingOf(RunState* st, const std::string& listing) {
  return listing.empty() ? st->listing : st->listings[listing];
}

// Whether the earlier entry `entry` names the file `file` in the folder
// `folder`: the same name but for letter case, and in a routed run an
// area whose route has that folder.
bool EntryNames(const RunFacts& facts, const ListedEntry& entry, const std::string& file,
                const std::string& folder) {
  if (!SameIgnoringCase(entry.file, file)) return false;
  Target target;
  return FindTarget(facts, entry.area, &target) && target.folder == folder;
}

// The room that a file of `size` bytes takes on a small disk, a disk of
// the host's memory pages.
int64_t Pages(size_t size) {
  static const int64_t page = sysconf(_SC_PAGESIZE);
  return (static_cast<int64_t>(size) + page - 1) / page * page;
}

// The room that an entry of a file area takes on a small disk: a file's
// pages, a link's page where its target does not fit in its node.
int64_t RoomOf(const Entry& e) {
  if (e.kind == Entry::kFile) return Pages(e.bytes.size());
  if (e.kind == Entry::kLink) return e.target.size() + 1 > 128 ? Pages(1) : 0;
  return 0;
}

// Whether the listing `listing` lies on the small disk of the lists
// folder.
bool OnListsDisk(const RunFacts& facts, const RunState& st, const std::string& listing) {
  return st.lists_room >= 0 && facts.listings_in_lists.count(listing) > 0;
}

// Whether the listing `listing`, of `was` bytes, can be cut or grown in
// place to `now` bytes: a disk of pages takes what its last page does not
// hold.  The room is taken or given back when it can.
bool ListingResized(const RunFacts& facts, RunState* st, const std::string& listing, size_t was,
                    size_t now) {
  if (!OnListsDisk(facts, *st, listing)) return true;
  const int64_t need = Pages(now) - Pages(was);
  if (need > st->lists_room) return false;
  st->lists_room -= need;
  return true;
}

// Whether the listing `listing`, of `was` bytes, can be written anew
// beside itself with `now` bytes, both standing until the rename.
bool ListingRewritten(const RunFacts& facts, RunState* st, const std::string& listing, size_t was,
                      size_t now) {
  if (!OnListsDisk(facts, *st, listing)) return true;
  if (Pages(now) > st->lists_room) return false;
  st->lists_room += Pages(was) - Pages(now);
  return true;
}

// Whether the folder `folder` lies on the small disk of the state: the
// plain run's area or the routed "files".
bool OnSmallDisk(const RunState& st, const std::string& folder) {
  return st.area_room >= 0 && (folder.empty() || folder == "files");
}

}  // namespace

RunFacts FactsOf(const Scenario& scenario, const Layout& layout, bool xattrs) {
  RunFacts facts;
  const std::vector<std::string> args = RunArguments(scenario, layout);
  if (!scenario.routed) {
    facts.area_path = args[args.size() - 2];
    facts.listing_path = args[args.size() - 1];
  }
  facts.date = ListingDate();
  facts.xattrs = xattrs;
  facts.routed = scenario.routed;
  for (Route route : scenario.routes) {
    route.folder_path = AtRoot(route.folder_path, layout);
    // The run takes a folder as a folder: with a separator at its end.
    if (!route.folder_path.ends_with("/") && !route.folder_path.ends_with("\\"))
      route.folder_path += "\\";
    route.listing_path = AtRoot(route.listing_path, layout);
    facts.routes.push_back(route);
  }
  facts.verify = scenario.verify;
  facts.orphan_age = scenario.orphan_age;
  if (!scenario.routed && !scenario.listing_in_area && !scenario.listing_folder_missing)
    facts.listings_in_lists.insert("");
  for (const std::string& listing : scenario.listings) {
    if (listing.starts_with("lists/")) facts.listings_in_lists.insert(listing);
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  facts.now_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  return facts;
}

std::string ClosingLineEnd(const Outcome& outcome) {
  return "ends: listed and copied " + std::to_string(outcome.copies) + ", re-sent " +
         std::to_string(outcome.resent) + ", orphaned " + std::to_string(outcome.orphans) +
         ", kept " + std::to_string(outcome.kept) + ", failed copies " +
         std::to_string(outcome.failed_copies) + ", exit code " +
         std::to_string(outcome.exit_code) + "\n";
}

namespace {

// The copy group in hand, as the copier and the driver make it: each job
// whose copy started, with its copy's folder and name, what it erases,
// its entry, and the bytes of the group.  The bounds are the copier's.
constexpr size_t kGroupCopies = 64;
constexpr size_t kGroupBytes = 64 * 1024 * 1024;
struct GroupJob {
  std::string folder;
  std::string name;  // in the folder
  Entry copy;
  std::string found;    // the file in the inbound
  std::string tic;      // the TIC, "" when it stays (read-only)
  std::string listing;  // the listing its entry goes into
  std::string file;     // the name the entry gives, as the TIC's File line
  std::string entry;    // the entry's bytes
  bool update = false;  // earlier entries of the listing name its file
};

// A run of the model so far: the outcome it comes to, and what it keeps
// while it goes.
struct ModelRun {
  ModelRun(const RunState& before, const RunFacts& given) : facts(given) { out.after = before; }
  const RunFacts& facts;
  Outcome out;
  // The area names this run put a copy under, and the folders it swept of
  // the temporary files of killed runs, by folder.
  std::set<std::pair<std::string, std::string>> placed;
  std::set<std::string> swept;
  // The listings in the order the run first looked into them, the order
  // a group's end takes them in.
  std::vector<std::string> listings;
  std::vector<GroupJob> group;
  size_t group_bytes = 0;
  bool group_closed = false;
  bool ended = false;  // by a runtime error
};

// The state after a step of the run, for a kill to leave.
void Step(ModelRun* m) { m->out.steps.push_back(m->out.after); }

// The TICs of the inbound that a run takes, in its order: the plain files
// the pattern matches, but for hidden ones.
std::vector<std::string> TicsOf(const RunState& before, const RunFacts& facts) {
  std::vector<std::string> tics;
  for (const auto& [name, e] : before.inbound) {
    if (e.kind == Entry::kFile && !Hidden(name, e, facts.xattrs) && MatchesTicPattern(name))
      tics.push_back(name);
  }
  return tics;
}

// The listing `listing` opened and held: cut at its Ctrl-Z, a step where
// that changes it.
void CutListing(const RunFacts& facts, RunState* st, const std::string& listing,
                std::vector<RunState>* steps) {
  std::optional<Entry>& l = ListingOf(st, listing);
  if (!l) return;
  const std::string cut = CutAtCtrlZ(l->bytes);
  if (cut == l->bytes) return;
  ListingResized(facts, st, listing, l->bytes.size(), cut.size());
  l->bytes = cut;
  if (steps) steps->push_back(*st);
}

// Whether `listing` is among the listings that a group's end could not
// write.
bool Unwritten(const std::vector<std::string>& unwritten, const std::string& listing) {
  return std::find(unwritten.begin(), unwritten.end(), listing) != unwritten.end();
}

// The earlier entries of the listing `listing`, as it stands in `st`, that
// name a file the group lists there.
std::vector<ListedEntry> EntriesReplaced(const ModelRun& m, const std::string& listing,
                                         const RunState& st) {
  std::vector<ListedEntry> taken;
  const std::optional<Entry>& l = listing.empty() ? st.listing : st.listings.at(listing);
  if (!l) return taken;
  for (const ListedEntry& entry : EntriesOf(l->bytes)) {
    for (const GroupJob& job : m.group) {
      if (job.listing == listing && EntryNames(m.facts, entry, job.file, job.folder)) {
        taken.push_back(entry);
        break;
      }
    }
  }
  return taken;
}

// Whether the group lists anything in `listing`.
bool GroupWrites(const ModelRun& m, const std::string& listing) {
  for (const GroupJob& job : m.group) {
    if (job.listing == listing) return true;
  }
  return false;
}

// The first step of a group's end: each listing that the group lists in,
// opened again, is rewritten without the earlier entries of the files it
// lists, in one step; one that cannot be goes to `unwritten`.
void TakeOutEarlierEntries(const ModelRun& m, RunState* st, std::vector<RunState>* steps,
                           std::vector<std::string>* unwritten) {
  for (const std::string& listing : m.listings) {
    if (!GroupWrites(m, listing)) continue;
    CutListing(m.facts, st, listing, steps);
    const std::vector<ListedEntry> taken = EntriesReplaced(m, listing, *st);
    std::optional<Entry>& l = ListingOf(st, listing);
    if (taken.empty() || !l) continue;
    const std::string rest = WithoutEntries(l->bytes, taken);
    if (!ListingRewritten(m.facts, st, listing, l->bytes.size(), rest.size())) {
      unwritten->push_back(listing);
      continue;
    }
    l->bytes = rest;
    if (steps) steps->push_back(*st);
  }
}

// The group's copies placed in order, each over what stood under its
// name, whose room comes back; the copies of a listing that could not be
// rewritten are given up.
void PlaceCopies(const std::vector<GroupJob>& group, const std::vector<std::string>& unwritten,
                 RunState* st, std::vector<RunState>* steps) {
  for (const GroupJob& job : group) {
    if (Unwritten(unwritten, job.listing)) {
      if (OnSmallDisk(*st, job.folder)) st->area_room += RoomOf(job.copy);
      continue;
    }
    FolderState& area = AreaOf(st, job.folder);
    auto earlier = area.find(job.name);
    if (earlier != area.end() && OnSmallDisk(*st, job.folder))
      st->area_room += RoomOf(earlier->second);
    area[job.name] = job.copy;
    if (steps) steps->push_back(*st);
  }
}

// The group's entries written, each listing's in job order and in one
// write; a listing that cannot take them goes to `unwritten`, as it was.
void WriteEntries(const ModelRun& m, RunState* st, std::vector<RunState>* steps,
                  std::vector<std::string>* unwritten) {
  for (const std::string& listing : m.listings) {
    std::string entries;
    for (const GroupJob& job : m.group) {
      if (job.listing == listing) entries += job.entry;
    }
    std::optional<Entry>& l = ListingOf(st, listing);
    if (entries.empty() || !l || Unwritten(*unwritten, listing)) continue;
    CutListing(m.facts, st, listing, steps);
    if (!ListingResized(m.facts, st, listing, l->bytes.size(), l->bytes.size() + entries.size())) {
      unwritten->push_back(listing);
      continue;
    }
    l->bytes += entries;
    if (steps) steps->push_back(*st);
  }
}

// The group's files and TICs erased in job order, but for the jobs whose
// listing could not be written.
void EraseDoneJobs(const std::vector<GroupJob>& group, const std::vector<std::string>& unwritten,
                   RunState* st, std::vector<RunState>* steps) {
  for (const GroupJob& job : group) {
    if (Unwritten(unwritten, job.listing)) continue;
    st->inbound.erase(job.found);
    if (steps) steps->push_back(*st);
    if (!job.tic.empty() && st->inbound.erase(job.tic) > 0 && steps) steps->push_back(*st);
  }
}

// Ends the group in hand on `st`: the earlier entries of its files taken
// out, its copies placed, their entries written, then its files and TICs
// erased; each change is a step when `steps`.  Gives the listings that
// could not be written, in their order.
std::vector<std::string> EndGroup(const ModelRun& m, RunState* st, std::vector<RunState>* steps) {
  std::vector<std::string> unwritten;
  TakeOutEarlierEntries(m, st, steps, &unwritten);
  PlaceCopies(m.group, unwritten, st, steps);
  WriteEntries(m, st, steps, &unwritten);
  EraseDoneJobs(m.group, unwritten, st, steps);
  return unwritten;
}

// The listing `listing` as the run's jobs name it.
std::string ListingPath(const RunFacts& facts, const std::string& listing) {
  return (facts.routed ? ListingSpelled(facts, listing) : facts.listing_path).substr(0, 255);
}

// Ends the group in hand on the run's state, each change a step.  A
// listing that could not be written is shown, its jobs keep their files
// and TICs, and the run then ends with runtime error 101 (disk full),
// unless it is `ending` already.
void FinishGroup(ModelRun* m, bool ending = false) {
  Outcome& out = m->out;
  const std::vector<std::string> unwritten = EndGroup(*m, &out.after, &out.steps);
  out.unwritten += static_cast<int>(unwritten.size());
  for (const std::string& listing : unwritten) {
    out.transcript += TranscriptLine("Listing " + ListingPath(m->facts, listing) +
                                     " could not be written: its files kept");
  }
  for (const GroupJob& job : m->group) {
    if (!Unwritten(unwritten, job.listing)) continue;
    --out.copies;
    --out.listed;
    ++out.kept;
  }
  m->group.clear();
  m->group_bytes = 0;
  m->group_closed = false;
  if (unwritten.empty() || ending || m->ended) return;
  m->ended = true;
  out.exit_code = 101;
  out.runtime_error = true;
  out.transcript +=
      TranscriptLine("the listing " + ListingPath(m->facts, unwritten[0]) +
                     " cannot be written (disk full); every run stops here until it can");
}

bool GroupFull(const ModelRun& m) {
  return m.group.size() >= kGroupCopies || m.group_bytes >= kGroupBytes || m.group_closed;
}

// Whether the group is still to erase `name`, without letter case.
bool GroupErases(const ModelRun& m, const std::string& name) {
  for (const GroupJob& job : m.group) {
    if (Upper(job.found) == Upper(name) || (!job.tic.empty() && Upper(job.tic) == Upper(name)))
      return true;
  }
  return false;
}

// Whether the group is about to list `file` in `listing`, without letter
// case.
bool GroupLists(const ModelRun& m, const std::string& listing, const std::string& file) {
  for (const GroupJob& job : m.group) {
    if (job.listing == listing && SameIgnoringCase(job.file, file)) return true;
  }
  return false;
}

// Where the run stands at the end of a job, the group in hand ended.
void JobEnd(ModelRun* m) {
  RunState state = m->out.after;
  EndGroup(*m, &state, nullptr);
  m->out.job_ends.push_back({state, m->out.transcript.size()});
}

// A job that ends without a copy: the group ends when it is full.
void JobDone(ModelRun* m) {
  if (GroupFull(*m)) FinishGroup(m);
  JobEnd(m);
}

// A TIC whose file is not there: kept while it is young, else orphaned
// (and erased unless it is read-only).
void NoFile(ModelRun* m, const std::string& tic_name, const Entry& tic_entry, const TicFields& tic,
            bool tic_read_only) {
  Outcome& out = m->out;
  if (YoungTic(m->facts, tic_entry)) {
    out.transcript += TranscriptLine("File " + tic.file + " not here yet: TIC kept");
    ++out.kept;
    JobDone(m);
    return;
  }
  out.transcript += TranscriptLine(tic_name + std::string(20, ' ') + "Orphaned TIC file...");
  ++out.orphans;
  if (!tic_read_only) {
    out.after.inbound.erase(tic_name);
    Step(m);
  }
  JobDone(m);
}

// What ends the run when the job's listing is opened, 0 for nothing: a
// listing that is no plain file (a link, live or dangling, or a folder) or
// is read-only, a listing in a folder that is not there.
int ListingErrorOf(const ModelRun& m, const std::optional<Entry>& job_listing) {
  const bool listing_folder = m.facts.routed || m.out.after.listing_folder;
  if (!listing_folder) return 3;
  if (job_listing && (job_listing->kind != Entry::kFile || ReadOnly(*job_listing, m.facts.xattrs)))
    return 5;
  return 0;
}

// The run ended by runtime error `error` in the job of `tic_name`, on its
// file when `on_file`, else on its listing.
void StopRun(ModelRun* m, int error, bool on_file, const std::string& tic_name,
             const TicFields& tic, const Target& target) {
  Outcome& out = m->out;
  // The run's exit procedure ends the group first.
  FinishGroup(m, true);
  out.exit_code = error;
  out.runtime_error = true;
  // The console's last line explains it.
  const std::string reason = error == 3 ? "path not found" : "access denied";
  const std::string failed =
      on_file ? tic.file + " cannot be opened for reading and writing (" + reason + ")"
              : "for " + tic.file + ", the listing " + target.listing_path.substr(0, 255) +
                    " cannot be opened for writing (" + reason + ")";
  out.transcript +=
      TranscriptLine(tic_name + ": " + failed + "; every run stops here until it can");
}

// The job's listing opened and held to look into it: made, empty, where
// it is not there yet, and cut at its Ctrl-Z; nothing is written into it
// until the group's end.
void OpenListing(ModelRun* m, const Target& target) {
  if (std::find(m->listings.begin(), m->listings.end(), target.listing) == m->listings.end())
    m->listings.push_back(target.listing);
  std::optional<Entry>& listing = ListingOf(&m->out.after, target.listing);
  if (!listing) {
    listing = Entry{};
    listing->mode = 0644;
    Step(m);
  }
  CutListing(m->facts, &m->out.after, target.listing, &m->out.steps);
}

// The entries of the job's listing of vektic's form that name `file` for
// the job's folder, in their order.
std::vector<ListedEntry> EntriesNaming(ModelRun* m, const Target& target, const std::string& file) {
  std::vector<ListedEntry> naming;
  const std::optional<Entry>& listing = ListingOf(&m->out.after, target.listing);
  if (!listing) return naming;
  for (const ListedEntry& entry : EntriesOf(listing->bytes)) {
    if (EntryNames(m->facts, entry, file, target.folder)) naming.push_back(entry);
  }
  return naming;
}

// Whether the copy's target, the folder joined with the name, has more
// than 254 characters: it is never cut to fit.
bool TargetTooLong(const Target& target, const std::string& copy_name) {
  const std::string& folder = target.folder_path;
  const bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  return folder.size() + (ends_in_separator ? 0 : 1) + copy_name.size() > 254;
}

// Whether the job's file is one listed with these bytes already: the last
// entry that names it gives the size of the plain file that stands under
// the copy's name in the area, and that file holds the same bytes.
bool IsResent(ModelRun* m, const std::vector<ListedEntry>& naming, const Target& target,
              const std::string& copy_name, const Entry& source) {
  if (naming.empty() || TargetTooLong(target, copy_name)) return false;
  const FolderState& area = AreaOf(&m->out.after, target.folder);
  const std::string in_area = Resolve(area, copy_name);
  if (in_area.empty()) return false;
  const Entry& standing = area.at(in_area);
  return standing.kind == Entry::kFile && standing.bytes.size() == naming.back().size &&
         standing.bytes == source.bytes;
}

// A file listed with its bytes already: one line says so, and the file
// and the TIC (unless it is read-only) are erased.
void EraseResent(ModelRun* m, const std::string& tic_name, const TicFields& tic,
                 const std::string& found, bool tic_read_only) {
  Outcome& out = m->out;
  out.transcript += TranscriptLine(tic_name + std::string(20, ' ') + "Re-sent: " + tic.file +
                                   " is listed with these bytes already: erased");
  ++out.resent;
  out.after.inbound.erase(found);
  Step(m);
  if (!tic_read_only) {
    out.after.inbound.erase(tic_name);
    Step(m);
  }
  JobDone(m);
}

// The job's entry as the group's end writes it, shown on the console now.
std::string EchoEntry(ModelRun* m, const TicFields& tic, const Entry& source) {
  std::string entry;
  std::vector<std::string> console;
  EntryLines({tic.file, tic.area, tic.description, source.bytes.size(), m->facts.date}, &entry,
             &console);
  for (const std::string& line : console) m->out.transcript += TranscriptLine(line);
  return entry;
}

// Whether the copier refuses the target before it looks for room: a
// target too long; the source itself under the name, by a hard link or a
// symbolic one; a copy this run put there.
bool TargetRefused(const ModelRun& m, const Target& target, const FolderState& area,
                   const std::string& copy_name, const std::string& in_area, const Entry& source) {
  if (TargetTooLong(target, copy_name)) return true;
  if (in_area.empty()) return false;
  const Entry& earlier = area.at(in_area);
  if (earlier.kind == Entry::kFile && earlier.inode == source.inode) return true;
  if (earlier.kind == Entry::kLink && earlier.inode != 0 && earlier.inode == source.inode)
    return true;
  return m.placed.count({target.folder, in_area}) > 0;
}

// The first copy of the run into a folder sweeps it of the temporary
// files that killed runs left, which gives their room back.
void SweepTemporaries(ModelRun* m, const std::string& folder) {
  if (!m->swept.insert(folder).second) return;
  RunState& st = m->out.after;
  FolderState& area = AreaOf(&st, folder);
  for (auto it = area.begin(); it != area.end();) {
    if (!IsCopyTemporary(it->first)) {
      ++it;
      continue;
    }
    if (OnSmallDisk(st, folder)) st.area_room += RoomOf(it->second);
    it = area.erase(it);
  }
}

// Whether the disk of the job's folder has room for the copy, once an
// earlier plain file under its name is erased where only that makes room
// and `may_erase`.
bool MakeRoom(ModelRun* m, const Target& target, const std::string& in_area, const Entry& source,
              bool may_erase) {
  RunState& st = m->out.after;
  if (!OnSmallDisk(st, target.folder)) return true;
  const int64_t need = static_cast<int64_t>(source.bytes.size());
  if (st.area_room >= need) return true;
  FolderState& area = AreaOf(&st, target.folder);
  if (in_area.empty() || !may_erase || area.at(in_area).kind != Entry::kFile ||
      ReadOnly(area.at(in_area), m->facts.xattrs) ||
      st.area_room + RoomOf(area.at(in_area)) < need) {
    ++m->out.no_room;
    return false;
  }
  const Entry& earlier = area.at(in_area);
  st.area_room += RoomOf(earlier);
  area.erase(in_area);
  Step(m);
  return true;
}

// Whether what stands under the copy's name refuses the rename over it: a
// folder, a FIFO, a read-only file.
bool RefusesReplace(const ModelRun& m, const FolderState& area, const std::string& in_area) {
  auto earlier = area.find(in_area);
  if (earlier == area.end()) return false;
  const Entry& e = earlier->second;
  return e.kind == Entry::kFolder || e.kind == Entry::kFifo || e.kind == Entry::kOther ||
         (e.kind == Entry::kFile && ReadOnly(e, m.facts.xattrs));
}

// The job's copy, as far as it gets before the group's end.
struct Copy {
  bool started = false;
  std::string name;       // its name in the area
  bool replaces = false;  // an earlier entry stood under the name
};

// Starts the copy of `source` into the job's folder, in the copier's
// order: a copy to the name of one of the group's ends the group first;
// the target may be refused; the folder is swept, room is made (an
// earlier file erased for it only where `may_erase`), the earlier entry
// under the name is looked at; the temporary file then takes its room.
// A read-only source cannot be opened for the copy.
Copy StartCopy(ModelRun* m, const Target& target, const std::string& file, const Entry& source,
               bool may_erase) {
  Copy copy;
  if (ReadOnly(source, m->facts.xattrs)) return copy;
  const std::string copy_name = Upper(file);
  for (const GroupJob& pending : m->group) {
    if (pending.folder == target.folder && Upper(pending.name) == copy_name) {
      FinishGroup(m);
      break;
    }
  }
  const std::string in_area = Resolve(AreaOf(&m->out.after, target.folder), copy_name);
  if (TargetRefused(*m, target, AreaOf(&m->out.after, target.folder), copy_name, in_area, source))
    return copy;
  SweepTemporaries(m, target.folder);
  if (!MakeRoom(m, target, in_area, source, may_erase)) return copy;
  if (RefusesReplace(*m, AreaOf(&m->out.after, target.folder), in_area)) return copy;
  if (OnSmallDisk(m->out.after, target.folder)) m->out.after.area_room -= RoomOf(source);
  copy = {true, in_area.empty() ? copy_name : in_area, !in_area.empty()};
  return copy;
}

// A copy started that no job rides on: its temporary file goes, and its
// room comes back.
void WithdrawCopy(ModelRun* m, const Target& target, const Copy& copy, const Entry& source) {
  if (copy.started && OnSmallDisk(m->out.after, target.folder))
    m->out.after.area_room += RoomOf(source);
}

// The job, its entry shown, joins the group with its copy, or ends as a
// failed copy.
void JoinGroup(ModelRun* m, const Target& target, const Copy& copy, const Entry& source,
               GroupJob job) {
  if (!copy.started) {
    m->out.transcript += "FileCopy Error!\n";
    ++m->out.failed_copies;
    return;
  }
  job.folder = target.folder;
  job.name = copy.name;
  job.copy = source;
  job.copy.inode = 0;
  m->placed.insert({target.folder, job.name});
  ++m->out.copies;
  ++m->out.listed;
  m->out.updates += job.update ? 1 : 0;
  m->group.push_back(job);
  m->group_bytes += source.bytes.size();
  // A copy that replaces what stands under its name ends its group.
  if (copy.replaces) m->group_closed = true;
}

// A job in hand: its TIC, its target and its file in the inbound.
struct Job {
  std::string tic_name;
  TicFields tic;
  bool tic_read_only = false;
  Target target;
  std::string found;
  Entry source;
};

// The job looks into its listing: false when the run ends there; else
// whether the file was re-sent, which ends the job.
bool LookUpListing(ModelRun* m, const Job& j, bool* resent, bool* update) {
  const int error = ListingErrorOf(*m, ListingOf(&m->out.after, j.target.listing));
  if (error != 0) {
    StopRun(m, error, false, j.tic_name, j.tic, j.target);
    return false;
  }
  OpenListing(m, j.target);
  const std::vector<ListedEntry> naming = EntriesNaming(m, j.target, j.tic.file);
  *resent = IsResent(m, naming, j.target, Upper(j.tic.file), j.source);
  *update = !naming.empty();
  return true;
}

// A new group job of `j` with its entry shown.
GroupJob ShownJob(ModelRun* m, const Job& j, bool update) {
  GroupJob job;
  job.found = j.found;
  job.tic = j.tic_read_only ? "" : j.tic_name;
  job.listing = j.target.listing;
  job.file = j.tic.file;
  job.entry = EchoEntry(m, j.tic, j.source);
  job.update = update;
  return job;
}

// The job of a file in a run without --verify: the file opened to be
// measured, the listing looked into, the entry shown, the copy started.
// False when it ends the run.
bool PlainJob(ModelRun* m, const Job& j) {
  if (ReadOnly(j.source, m->facts.xattrs)) {
    StopRun(m, 5, true, j.tic_name, j.tic, j.target);
    return false;
  }
  bool resent = false;
  bool update = false;
  if (!LookUpListing(m, j, &resent, &update)) return false;
  if (resent) {
    EraseResent(m, j.tic_name, j.tic, j.found, j.tic_read_only);
    return true;
  }
  GroupJob job = ShownJob(m, j, update);
  // A file that the listing names stands until its copy replaces it.
  const Copy copy = StartCopy(m, j.target, j.tic.file, j.source, !update);
  if (m->ended) return false;
  JoinGroup(m, j.target, copy, j.source, std::move(job));
  JobDone(m);
  return true;
}

// The job of a file in a run with --verify: the copy comes first and its
// bytes are checked (a file whose copy could not start is checked by
// name), then the listing is looked into and the entry shown.  The copy
// may yet be given up, so it erases no earlier file for room.  False when
// it ends the run.
bool CheckedJob(ModelRun* m, const Job& j) {
  Outcome& out = m->out;
  const std::string numbers = NumbersFailure(j.tic);
  if (!numbers.empty()) {
    out.transcript += TranscriptLine(numbers);
    ++out.kept;
    JobDone(m);
    return true;
  }
  const std::string mismatch = MismatchFailure(j.tic, j.source.bytes);
  const Copy copy = StartCopy(m, j.target, j.tic.file, j.source, false);
  if (m->ended) return false;
  if (!mismatch.empty()) {
    WithdrawCopy(m, j.target, copy, j.source);
    out.transcript += TranscriptLine(mismatch);
    ++out.kept;
    JobDone(m);
    return true;
  }
  // A file whose copy could not start is measured by its own open, which
  // a read-only file refuses.
  if (ReadOnly(j.source, m->facts.xattrs)) {
    StopRun(m, 5, true, j.tic_name, j.tic, j.target);
    return false;
  }
  bool resent = false;
  bool update = false;
  if (!LookUpListing(m, j, &resent, &update)) {
    WithdrawCopy(m, j.target, copy, j.source);
    return false;
  }
  if (resent) {
    WithdrawCopy(m, j.target, copy, j.source);
    EraseResent(m, j.tic_name, j.tic, j.found, j.tic_read_only);
    return true;
  }
  GroupJob job = ShownJob(m, j, update);
  JoinGroup(m, j.target, copy, j.source, std::move(job));
  JobDone(m);
  return true;
}

// The job of the TIC `tic_name`; false when it ends the run.
bool RunJob(ModelRun* m, const std::string& tic_name) {
  const RunFacts& facts = m->facts;
  Outcome& out = m->out;
  RunState& s = out.after;
  if (GroupErases(*m, tic_name)) FinishGroup(m);
  if (m->ended) return false;
  auto tic_entry = s.inbound.find(tic_name);
  if (tic_entry == s.inbound.end()) return true;  // erased by an earlier job
  Job j;
  j.tic_name = tic_name;
  j.tic = ReadTic(tic_entry->second.bytes);
  j.tic_read_only = ReadOnly(tic_entry->second, facts.xattrs);
  if (!FindTarget(facts, j.tic.area, &j.target)) {
    out.transcript +=
        TranscriptLine("Area " + TrimBlanks(j.tic.area) + " not in the areas file: kept");
    ++out.kept;
    JobDone(m);
    return true;
  }
  if (GroupErases(*m, j.tic.file)) FinishGroup(m);
  if (m->ended) return false;
  j.found = IsBare(j.tic.file) ? Resolve(s.inbound, j.tic.file) : "";
  if (j.found.empty() || s.inbound[j.found].kind != Entry::kFile) {
    NoFile(m, tic_name, tic_entry->second, j.tic, j.tic_read_only);
    return true;
  }
  j.source = s.inbound[j.found];
  // A name the group is about to list ends the group first, so that its
  // entry is there to be found.
  if (GroupLists(*m, j.target.listing, j.tic.file)) FinishGroup(m);
  if (m->ended) return false;
  return facts.verify ? CheckedJob(m, j) : PlainJob(m, j);
}

// Whether a TIC that stays leaves a next run work: one with a plain file
// that its job would take, which a next run lists; one kept while its file
// was there, whose file a later job took, which a next run erases as
// orphaned.
bool TicsLeaveWork(RunState* s, const std::vector<std::string>& tics, const RunFacts& facts) {
  bool work_left = false;
  for (const std::string& tic_name : tics) {
    auto tic_entry = s->inbound.find(tic_name);
    if (tic_entry == s->inbound.end()) continue;
    const TicFields tic = ReadTic(tic_entry->second.bytes);
    Target target;
    if (!FindTarget(facts, tic.area, &target)) continue;
    std::string found = IsBare(tic.file) ? Resolve(s->inbound, tic.file) : "";
    if (found.empty() || s->inbound[found].kind != Entry::kFile) {
      if (!YoungTic(facts, tic_entry->second) && !ReadOnly(tic_entry->second, facts.xattrs))
        work_left = true;
      continue;
    }
    if (facts.verify && !CheckFailure(tic, s->inbound[found].bytes).empty()) continue;
    work_left = true;
  }
  return work_left;
}

}  // namespace

Outcome Predict(const RunState& before, const RunFacts& facts) {
  ModelRun m(before, facts);
  Step(&m);
  const std::vector<std::string> tics = TicsOf(before, facts);
  JobEnd(&m);
  for (const std::string& tic_name : tics) {
    if (!RunJob(&m, tic_name) || m.ended) break;
  }
  FinishGroup(&m);
  m.out.work_left = m.out.failed_copies > 0 || m.out.runtime_error;
  if (TicsLeaveWork(&m.out.after, tics, facts)) m.out.work_left = true;
  return m.out;
}

}  // namespace testing_support
