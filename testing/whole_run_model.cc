#include "testing/whole_run_model.h"

#include <time.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/screen/terminal.h"
#include "testing/test_support.h"

namespace testing_support {

namespace {

struct Tic {
  std::string area = "UNKNOWN";
  std::string file = "UNKNOWN";
  std::string description = "<Description Unavailable>";
  // The Size and Crc lines that --verify compares, the last of each.
  std::optional<std::string> size;
  std::optional<std::string> crc;
};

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

// A TIC as the reader takes it: lines end at CR, LF or CR LF, at most 255
// characters of a line count, the text ends at the first Ctrl-Z, keys are
// case-sensitive, and blanks and tabs after the announced name go.
Tic ReadTic(const std::string& bytes) {
  Tic tic;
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

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightJustified(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The pieces of a description of 46 characters or more: each the longest
// beginning of at most 45 characters followed by a blank (looked for at
// positions 2 to 46), else its first 45 characters.
std::vector<std::string> Pieces(std::string text) {
  std::vector<std::string> pieces;
  while (text.size() > 45) {
    size_t cut = 45;
    for (size_t i = 45; i >= 1; --i) {
      if (text[i] == ' ') {
        cut = i;
        break;
      }
    }
    pieces.push_back(text.substr(0, cut));
    text = text.substr(cut);
  }
  pieces.push_back(text);
  return pieces;
}

// The listing's lines of an entry, ended by CR LF, and the console's.
void EntryLines(const Tic& tic, size_t size, const std::string& date, std::string* listing,
                std::vector<std::string>* console) {
  const std::string indent(31, ' ');
  const std::string size_text = std::to_string(size);
  std::string first = Padded(tic.file, 14);
  if (tic.file.size() >= 14 && size_text.size() >= 7) first += ' ';
  first += RightJustified(size_text, 7) + "  " + RightJustified(date, 8) + "  ";
  std::vector<std::string> lines;
  std::vector<std::string> pieces = Pieces(tic.description);
  lines.push_back(first + pieces[0]);
  for (size_t i = 1; i < pieces.size(); ++i) lines.push_back(indent + "| " + pieces[i]);
  for (const std::string& line : lines) {
    *listing += line + "\r\n";
    console->push_back(line);
  }
  const std::string area = Padded(tic.area, 14);
  *listing += indent + "| @X02_/ AREA: " + area + " RCVD: " + date + "\r\n";
  console->push_back(indent + "| _/ AREA: " + area + " RCVD: " + date);
}

// A console line as the transcript holds it: glyphs in UTF-8, trailing
// blanks gone, nothing for a blank line.
std::string TranscriptLine(const std::string& line) {
  std::string text;
  AppendCp437AsUtf8(line, &text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "" : text + "\n";
}

// The listing after the Ctrl-Z rule: cut at the first Ctrl-Z of its last
// 128 bytes.
std::string CutAtCtrlZ(const std::string& listing) {
  size_t from = listing.size() > 128 ? listing.size() - 128 : 0;
  size_t mark = listing.find('\x1a', from);
  return mark == std::string::npos ? listing : listing.substr(0, mark);
}

RunState WithoutListing(const RunState& state) { return WithoutListings(state); }

// `digits` without the zeros in front; "0" for nothing but zeros.
std::string WithoutLeadingZeros(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Whether `text` holds one or more characters, each among `digits`.
bool AllDigits(const std::string& text, const char* digits) {
  return !text.empty() && text.find_first_not_of(digits) == std::string::npos;
}

// What --verify makes of a file of `bytes` announced by `tic`: "" when it
// matches, else the console's line.
std::string CheckFailure(const Tic& tic, const std::string& bytes) {
  const std::string kept = ", kept: " + tic.file;
  if (tic.size && !AllDigits(*tic.size, "0123456789"))
    return "Size \"" + *tic.size + "\" is no number" + kept;
  if (tic.crc && !AllDigits(*tic.crc, "0123456789abcdefABCDEF"))
    return "CRC \"" + *tic.crc + "\" is no number" + kept;
  if (tic.size && WithoutLeadingZeros(*tic.size) != std::to_string(bytes.size()))
    return "Size " + std::to_string(bytes.size()) + " of " + *tic.size + " bytes" + kept;
  const std::string crc = Hex(Crc32(bytes));
  if (tic.crc && Upper(WithoutLeadingZeros(*tic.crc)) != WithoutLeadingZeros(crc))
    return "CRC " + crc + ", TIC says " + *tic.crc + kept;
  return "";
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

// The target of a TIC of `area`; false for an area no route takes.
bool FindTarget(const RunFacts& facts, const std::string& area, Target* target) {
  if (!facts.routed) {
    *target = {"", "", facts.area_path, facts.listing_path};
    return true;
  }
  const std::string tag = Upper(TrimBlanks(area));
  const Route* found = nullptr;
  for (const Route& route : facts.routes) {
    if (route.tag != "*" && route.tag == tag) found = &route;
  }
  for (const Route& route : facts.routes) {
    if (found == nullptr && route.tag == "*") found = &route;
  }
  if (found == nullptr) return false;
  *target = {found->folder, found->listing, found->folder_path, found->listing_path};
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
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  facts.now_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  return facts;
}

std::string ClosingLineEnd(const Outcome& outcome) {
  return "ends: listed and copied " + std::to_string(outcome.copies) + ", orphaned " +
         std::to_string(outcome.orphans) + ", kept " + std::to_string(outcome.kept) +
         ", failed copies " + std::to_string(outcome.failed_copies) + ", exit code " +
         std::to_string(outcome.exit_code) + "\n";
}

namespace {

// The copy group in hand, as the copier and the driver make it: each job
// whose copy started, with its copy's folder and name, what it erases,
// and the bytes of the group.  The bounds are the copier's.
constexpr size_t kGroupCopies = 64;
constexpr size_t kGroupBytes = 64 * 1024 * 1024;
struct GroupJob {
  std::string folder;
  std::string name;  // in the folder
  Entry copy;
  std::string found;  // the file in the inbound
  std::string tic;    // the TIC, "" when it stays (read-only)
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
  std::vector<GroupJob> group;
  size_t group_bytes = 0;
  bool group_closed = false;
};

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

// Ends `group` on `st`: the copies placed in order, then each job's file
// and TIC erased in order; each change is a step when `steps`.
void EndGroup(const std::vector<GroupJob>& group, RunState* st, std::vector<RunState>* steps) {
  for (const GroupJob& job : group) {
    AreaOf(st, job.folder)[job.name] = job.copy;
    if (steps) steps->push_back(WithoutListing(*st));
  }
  for (const GroupJob& job : group) {
    st->inbound.erase(job.found);
    if (steps) steps->push_back(WithoutListing(*st));
    if (!job.tic.empty() && st->inbound.erase(job.tic) > 0 && steps)
      steps->push_back(WithoutListing(*st));
  }
}

// Ends the group in hand on the run's state, each change a step.
void FinishGroup(ModelRun* m) {
  EndGroup(m->group, &m->out.after, &m->out.steps);
  m->group.clear();
  m->group_bytes = 0;
  m->group_closed = false;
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

// Where the run stands at the end of a job, the group in hand ended.
void JobEnd(ModelRun* m) {
  const RunState& s = m->out.after;
  RunState files = s;
  EndGroup(m->group, &files, nullptr);
  m->out.job_ends.push_back(
      {m->out.steps.size() - 1, WithoutListing(files), m->out.transcript.size(), ListingsOf(s)});
}

// A job that ends without a copy: the group ends when it is full.
void JobDone(ModelRun* m) {
  if (GroupFull(*m)) FinishGroup(m);
  JobEnd(m);
}

// A TIC whose file is not there: kept while it is young, else orphaned
// (and erased unless it is read-only).
void NoFile(ModelRun* m, const std::string& tic_name, const Entry& tic_entry, const Tic& tic,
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
    out.steps.push_back(WithoutListing(out.after));
  }
  JobDone(m);
}

// What ends the run before the entry is written, 0 for nothing: a
// read-only file, a listing that is no plain file (a link, live or
// dangling, or a folder) or is read-only, a listing in a folder that is
// not there.
int RuntimeErrorOf(const ModelRun& m, const Entry& source,
                   const std::optional<Entry>& job_listing) {
  const bool listing_folder = m.facts.routed || m.out.after.listing_folder;
  int error = 0;
  if (ReadOnly(source, m.facts.xattrs))
    error = 5;
  else if (!listing_folder)
    error = 3;
  else if (job_listing &&
           (job_listing->kind != Entry::kFile || ReadOnly(*job_listing, m.facts.xattrs)))
    error = 5;
  return error;
}

// The run ended by runtime error `error` in the job of `tic_name`.
void StopRun(ModelRun* m, int error, const std::string& tic_name, const Tic& tic,
             const Target& target, const Entry& source) {
  Outcome& out = m->out;
  // The run's exit procedure ends the group first.
  FinishGroup(m);
  out.exit_code = error;
  out.runtime_error = true;
  // The console's last line explains it.
  const std::string reason = error == 3 ? "path not found" : "access denied";
  const std::string failed =
      ReadOnly(source, m->facts.xattrs)
          ? tic.file + " cannot be opened for reading and writing (" + reason + ")"
          : "for " + tic.file + ", the listing " + target.listing_path.substr(0, 255) +
                " cannot be opened for writing (" + reason + ")";
  out.transcript +=
      TranscriptLine(tic_name + ": " + failed + "; every run stops here until it can");
}

// The job's entry, in its listing and on the console.
void WriteEntry(ModelRun* m, const Tic& tic, const Target& target, const Entry& source,
                std::optional<Entry>* job_listing) {
  Outcome& out = m->out;
  std::string listing = *job_listing ? CutAtCtrlZ((*job_listing)->bytes) : "";
  out.listing_cuts.insert({target.listing, listing});
  std::vector<std::string> console;
  EntryLines(tic, source.bytes.size(), m->facts.date, &listing, &console);
  if (!*job_listing) {
    *job_listing = Entry{};
    (*job_listing)->mode = 0644;
  }
  (*job_listing)->bytes = listing;
  for (const std::string& line : console) out.transcript += TranscriptLine(line);
  ++out.listed;
}

// Whether the copy of `source` to `copy_name` in `area` fails: a target of
// more than 254 characters, the folder joined with the name, which is
// never cut to fit, or an earlier `in_area` that cannot be replaced.
bool CopyFails(const ModelRun& m, const Target& target, const FolderState& area,
               const std::string& copy_name, const std::string& in_area, const Entry& source) {
  const std::string& folder = target.folder_path;
  const bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  bool ok = folder.size() + (ends_in_separator ? 0 : 1) + copy_name.size() <= 254;
  if (ok && !in_area.empty()) {
    const Entry& earlier = area.at(in_area);
    if (earlier.kind == Entry::kFolder || earlier.kind == Entry::kFifo ||
        earlier.kind == Entry::kOther)
      ok = false;
    else if (earlier.kind == Entry::kFile && ReadOnly(earlier, m.facts.xattrs))
      ok = false;
    else if (earlier.kind == Entry::kFile && earlier.inode == source.inode)
      ok = false;  // the source under another name: a hard link
    else if (earlier.kind == Entry::kLink && earlier.inode != 0 && earlier.inode == source.inode)
      ok = false;  // the source under another name
    else if (m.placed.count({target.folder, in_area}))
      ok = false;  // a copy this run put there
  }
  return !ok;
}

// The job's copy joins the group, the folder swept first when it is the
// run's first copy there.
void PlaceCopy(ModelRun* m, const Target& target, FolderState* area, const std::string& copy_name,
               const std::string& in_area, const Entry& source, const std::string& found,
               const std::string& tic) {
  if (m->swept.insert(target.folder).second) {
    for (auto it = area->begin(); it != area->end();) {
      it = IsCopyTemporary(it->first) ? area->erase(it) : std::next(it);
    }
  }
  std::string name = in_area.empty() ? copy_name : in_area;
  Entry copy = source;
  copy.inode = 0;
  m->placed.insert({target.folder, name});
  ++m->out.copies;
  m->group.push_back({target.folder, name, copy, found, tic});
  m->group_bytes += source.bytes.size();
  // A copy that replaces what stands under its name ends its group.
  if (!in_area.empty()) m->group_closed = true;
}

// The job of the TIC `tic_name`; false when it ends the run.
bool RunJob(ModelRun* m, const std::string& tic_name) {
  const RunFacts& facts = m->facts;
  Outcome& out = m->out;
  RunState& s = out.after;
  if (GroupErases(*m, tic_name)) FinishGroup(m);
  auto tic_entry = s.inbound.find(tic_name);
  if (tic_entry == s.inbound.end()) return true;  // erased by an earlier job
  const Tic tic = ReadTic(tic_entry->second.bytes);
  const bool tic_read_only = ReadOnly(tic_entry->second, facts.xattrs);
  Target target;
  if (!FindTarget(facts, tic.area, &target)) {
    out.transcript +=
        TranscriptLine("Area " + TrimBlanks(tic.area) + " not in the areas file: kept");
    ++out.kept;
    JobDone(m);
    return true;
  }
  if (GroupErases(*m, tic.file)) FinishGroup(m);
  std::string found = IsBare(tic.file) ? Resolve(s.inbound, tic.file) : "";
  if (found.empty() || s.inbound[found].kind != Entry::kFile) {
    NoFile(m, tic_name, tic_entry->second, tic, tic_read_only);
    return true;
  }
  const Entry source = s.inbound[found];
  if (facts.verify) {
    const std::string failure = CheckFailure(tic, source.bytes);
    if (!failure.empty()) {
      out.transcript += TranscriptLine(failure);
      ++out.kept;
      JobDone(m);
      return true;
    }
  }
  std::optional<Entry>& job_listing = ListingOf(&s, target.listing);
  const int error = RuntimeErrorOf(*m, source, job_listing);
  if (error != 0) {
    StopRun(m, error, tic_name, tic, target, source);
    return false;
  }
  WriteEntry(m, tic, target, source, &job_listing);
  // The copy.
  const std::string copy_name = Upper(tic.file);
  // A copy to the name of one of the group's ends the group first.
  for (const GroupJob& job : m->group) {
    if (job.folder == target.folder && Upper(job.name) == copy_name) {
      FinishGroup(m);
      break;
    }
  }
  FolderState& area = AreaOf(&s, target.folder);
  std::string in_area = Resolve(area, copy_name);
  if (CopyFails(*m, target, area, copy_name, in_area, source)) {
    out.transcript += "FileCopy Error!\n";
    ++out.failed_copies;
    JobDone(m);
    return true;
  }
  PlaceCopy(m, target, &area, copy_name, in_area, source, found, tic_read_only ? "" : tic_name);
  JobDone(m);
  return true;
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
    const Tic tic = ReadTic(tic_entry->second.bytes);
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
  m.out.steps.push_back(WithoutListing(m.out.after));
  const std::vector<std::string> tics = TicsOf(before, facts);
  JobEnd(&m);
  for (const std::string& tic_name : tics) {
    if (!RunJob(&m, tic_name)) break;
  }
  FinishGroup(&m);
  m.out.work_left = m.out.failed_copies > 0 || m.out.runtime_error;
  if (TicsLeaveWork(&m.out.after, tics, facts)) m.out.work_left = true;
  return m.out;
}

}  // namespace testing_support
