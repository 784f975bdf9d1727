// Power cuts during runs on a real ext4 file system.  Each round lays out an
// inbound of many TICs (several copy groups, two closed by a replace) beside
// file areas and listings that hold earlier files and entries (two of them
// of files that the run updates, whose entries it takes out), runs the
// built vektic traced, and at the entry of one of its system calls, drawn
// from the round's seed, cuts the file system off as a power cut would: only
// what it had committed survives the mount that follows.  What a sysop
// relies on is then checked: every announced file whole somewhere, no TIC
// gone without its file in the area and its entry in the listing, the
// earlier bytes of each listing as they were but for the entries taken
// out, every entry of a job's file naming that file in its area with its
// size, no file listed twice, and no NUL bytes in them but a tail that the
// next run cuts; and once more after a run to the end, which must leave
// every file in its area, every entry in its listing once and no NUL byte.
#include <stdint.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"
#include "testing/power_cut.h"
#include "testing/whole_run.h"

namespace e2e {

namespace {

using testing_support::Ext4Image;
using testing_support::TracedRun;

// --- The scenario ------------------------------------------------------------

// A run takes its area and listing from the command line, or routes every
// TIC by its Area through an areas file to one of two areas.
enum class Form { kPlain, kRouted };

const char* NameOf(Form form) { return form == Form::kPlain ? "plain" : "routed"; }

// One area: its tag, its file folder and its listing, by their paths, and
// the bytes the listing holds before the run; among them, the entries of
// earlier files that jobs of the run update, which the run takes out.
struct Area {
  std::string tag;
  std::string folder;
  std::string listing;
  std::string earlier;
  std::vector<std::string> replaced;
};

struct Job {
  Announced announced;
  size_t area = 0;  // in Scenario::areas
};

struct Scenario {
  Form form = Form::kPlain;
  std::string root;  // the root of the file system the run works on
  std::vector<Area> areas;
  std::vector<Job> jobs;  // in the order of their TICs' names, the run's order
  // Files of the areas from before, under names that jobs send again.
  std::vector<std::pair<std::string, std::string>> earlier_files;  // path, bytes
  std::vector<std::string> args;
  std::string inbound() const { return root + "/inbound"; }
};

// 150 small files and three of about 1 MiB: more than two groups of 64
// copies; two of them replace earlier files, each closing its group early.
constexpr int kJobs = 153;
constexpr int kLargeJobs[] = {17, 77, 137};
constexpr int kReplacingJobs[] = {40, 110};
// The scenario of each form is the same in every round: only the moment of
// the cut changes.
constexpr uint32_t kScenarioSeed = 20261224;

// `text` with blanks added at its end up to `width` characters.
std::string PaddedRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string PaddedLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The listing entry of a file of `size` bytes, as the run writes it: the
// name, size, date and description line, and the area line, each ended by
// CR LF.  The description fits on the first line.
std::string EntryText(const std::string& name, size_t size, const std::string& description,
                      const std::string& area, const std::string& date) {
  std::string size_text = std::to_string(size);
  std::string name_column = PaddedRight(name, 14);
  // A size of seven digits after a name of fourteen gets a blank between.
  if (size_text.size() >= 7 && name_column.back() != ' ') name_column += ' ';
  return name_column + PaddedLeft(size_text, 7) + "  " + PaddedLeft(date, 8) + "  " + description +
         "\r\n" + std::string(31, ' ') + "| @X02_/ AREA: " + PaddedRight(area, 14) +
         " RCVD: " + date + "\r\n";
}

// The entry of a job: its description as the TIC's reader keeps it, after
// a period.
std::string EntryOf(const Scenario& scenario, const Job& job, const std::string& date) {
  const Announced& a = job.announced;
  return EntryText(a.file, a.content.size(), "." + a.description, scenario.areas[job.area].tag,
                   date);
}

std::string AreaPath(const Scenario& scenario, const Job& job) {
  return scenario.areas[job.area].folder + "/" + job.announced.file;
}

// The scenario of `form` on the file system at `root`; a routed run reads
// its areas file from `areas_file`, which this writes.
Scenario MakeScenario(Form form, const std::string& root, const std::string& areas_file) {
  Scenario s;
  s.form = form;
  s.root = root;
  std::mt19937 random(kScenarioSeed + static_cast<uint32_t>(form));
  if (form == Form::kPlain) {
    s.areas.push_back({"FILES", root + "/files", root + "/lists/FILES.DIR", "", {}});
    s.args = {"*.TIC", s.areas[0].folder, s.areas[0].listing};
  } else {
    s.areas.push_back({"ALPHA", root + "/alpha", root + "/lists/ALPHA.DIR", "", {}});
    s.areas.push_back({"BETA", root + "/beta", root + "/lists/BETA.DIR", "", {}});
    std::string text = "# tag  file folder  listing\n";
    for (const Area& area : s.areas)
      text += area.tag + " " + area.folder + " " + area.listing + "\n";
    WriteFile(areas_file, text);
    s.args = {"--areas", areas_file, "*.TIC"};
  }
  for (int i = 0; i < kJobs; ++i) {
    char stem[8];
    std::snprintf(stem, sizeof stem, "P%03d", i);
    bool large = std::find(std::begin(kLargeJobs), std::end(kLargeJobs), i) != std::end(kLargeJobs);
    size_t size = large ? (1u << 20) - 4096 + random() % 8192 : random() % 24000;
    if (i % 50 == 0) size = 0;
    Job job;
    job.announced = {std::string(stem) + ".TIC", std::string(stem) + ".ZIP",
                     RandomBytes(&random, size), "Power cut test file " + std::to_string(i)};
    job.area = random() % s.areas.size();
    job.announced.area = s.areas[job.area].tag;
    s.jobs.push_back(job);
  }
  for (int i : kReplacingJobs) {
    const Job& job = s.jobs[static_cast<size_t>(i)];
    std::string earlier = "earlier bytes of " + job.announced.file;
    s.earlier_files.emplace_back(AreaPath(s, job), earlier);
    Area& area = s.areas[job.area];
    area.replaced.push_back(EntryText(job.announced.file, earlier.size(), "Listed before the test",
                                      area.tag, "11-30-26"));
  }
  // Each listing starts with entries of its own earlier files, and the
  // entries of the files that jobs update stand among them.
  for (Area& area : s.areas) {
    for (int i = 1; i <= 3; ++i) {
      area.earlier +=
          EntryText("EARLIER" + std::to_string(i) + ".ZIP", 1000 * static_cast<size_t>(i) + 17,
                    "Listed before the test", area.tag, "11-30-26");
      if (i == 2) {
        for (const std::string& entry : area.replaced) area.earlier += entry;
      }
    }
  }
  return s;
}

// The earlier bytes of `area` as a run may leave them: with any of the
// entries of the files it updates taken out.
std::vector<std::string> EarlierForms(const Area& area) {
  std::vector<std::string> forms;
  for (unsigned kept = 0; kept < (1u << area.replaced.size()); ++kept) {
    std::string text = area.earlier;
    for (size_t i = 0; i < area.replaced.size(); ++i) {
      if ((kept >> i & 1u) != 0) continue;
      size_t at = text.find(area.replaced[i]);
      text.erase(at, area.replaced[i].size());
    }
    forms.push_back(text);
  }
  return forms;
}

// The earlier bytes once the run took out every entry its updates replace.
std::string EarlierUpdated(const Area& area) { return EarlierForms(area).front(); }

// How many of the listing's first bytes are one of the forms of the
// area's earlier bytes; npos when none starts it.
size_t EarlierLength(const std::string& listing, const Area& area) {
  size_t longest = std::string::npos;
  for (const std::string& form : EarlierForms(area)) {
    if (listing.compare(0, form.size(), form) != 0) continue;
    if (longest == std::string::npos || form.size() > longest) longest = form.size();
  }
  return longest;
}

// Lays the scenario out anew on its file system and commits it there.
void LayOut(const Scenario& s, Ext4Image* image) {
  std::vector<std::string> folders = {s.inbound(), s.root + "/lists"};
  for (const Area& area : s.areas) folders.push_back(area.folder);
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    MakeFolder(folder);
  }
  std::vector<Announced> files;
  files.reserve(s.jobs.size());
  for (const Job& job : s.jobs) files.push_back(job.announced);
  testing_support::WriteInbound(s.inbound(), files);
  for (const auto& [path, bytes] : s.earlier_files) WriteFile(path, bytes);
  for (const Area& area : s.areas) WriteFile(area.listing, area.earlier);
  image->Sync();
}

// --- What a cut may leave ------------------------------------------------------

// What a round can find: the kinds of loss, each counted once a round, and
// one kind that is only noted.
enum class Fault {
  kLostFile,         // an announced file whole neither in the inbound nor in its area
  kTicWithoutCopy,   // a TIC erased, its file not whole in its area
  kLostEntry,        // a TIC erased, its entry not whole in its listing
  kEarlierBytes,     // the earlier bytes of a listing changed
  kNulAfterCut,      // NUL bytes in a listing after the cut, with text after them
  kNulTail,          // noted: NUL bytes that end a listing after the cut
  kNextRunFailed,    // the run after the cut did not end with 0
  kTicLeft,          // a TIC still there after that run
  kFileNotInArea,    // a file not whole in its area after that run
  kEntryMissing,     // an entry not whole in its listing after that run
  kNulAfterNextRun,  // NUL bytes in a listing after that run
  kTextOfNoEntry,    // text in a listing after that run that is no entry
  kWrongEntry,       // an entry of a job's file names no file of that size in its area
  kTwoEntries,       // a job's file named by two entries of its listing
};
constexpr int kFaultKinds = 14;

const char* LabelOf(Fault fault) {
  static const char* const kLabels[kFaultKinds] = {
      "lost file",
      "TIC erased without its copy",
      "lost entry",
      "earlier listing bytes changed",
      "NUL in a listing after the cut",
      "NUL tail after the cut (noted)",
      "next run failed",
      "TIC left after the next run",
      "file not in its area after the next run",
      "entry missing after the next run",
      "NUL in a listing after the next run",
      "text of no entry after the next run",
      "entry without its file",
      "file listed twice",
  };
  return kLabels[static_cast<int>(fault)];
}

// A cut can leave the last entries written since the listing was last
// committed as NUL bytes: the file system had committed the listing's
// length and not yet its data.  Such a tail is no loss as long as it ends
// the listing, since the next run cuts it before it appends; NUL bytes
// with text after them are.
bool IsNoted(Fault fault) { return fault == Fault::kNulTail; }

struct Finding {
  Fault fault;
  std::string what;
};

// The dates an entry of the round may carry: the day it started, and the
// next, should the round pass midnight.
using Dates = std::vector<std::string>;

bool HoldsEntry(const std::string& listing, const Scenario& s, const Job& job, const Dates& dates) {
  size_t after = EarlierLength(listing, s.areas[job.area]);
  if (after == std::string::npos) after = 0;
  for (const std::string& date : dates) {
    if (listing.find(EntryOf(s, job, date), after) != std::string::npos) return true;
  }
  return false;
}

// Where the NUL bytes of `text` lie, as "offsets A-B (N bytes)" for each
// run of them, at most three; "" when it holds none.
std::string NulRuns(const std::string& text) {
  std::string runs;
  int count = 0;
  for (size_t at = text.find('\0'); at != std::string::npos; ++count) {
    size_t end = text.find_first_not_of('\0', at);
    if (end == std::string::npos) end = text.size();
    if (count < 3) {
      runs += (runs.empty() ? "" : ", ") + std::string("offsets ") + std::to_string(at) + "-" +
              std::to_string(end - 1) + " (" + std::to_string(end - at) + " bytes)";
    }
    at = end < text.size() ? text.find('\0', end) : std::string::npos;
  }
  if (count > 3) runs += " and " + std::to_string(count - 3) + " more runs";
  if (!runs.empty()) runs += " of " + std::to_string(text.size()) + " bytes";
  return runs;
}

// The faults of each listing that both checks look for: earlier bytes
// changed, NUL bytes.  After the cut (`after_cut`) NUL bytes that end the
// listing are only noted.
void CheckListings(const Scenario& s, bool after_cut, std::vector<Finding>* found) {
  for (const Area& area : s.areas) {
    std::string text = ReadFile(area.listing);
    // After the run to the end every update has taken its entry out.
    std::string updated = EarlierUpdated(area);
    bool earlier_kept = after_cut ? EarlierLength(text, area) != std::string::npos
                                  : text.compare(0, updated.size(), updated) == 0;
    if (!earlier_kept) {
      size_t differ = 0;
      while (differ < text.size() && differ < area.earlier.size() &&
             text[differ] == area.earlier[differ])
        ++differ;
      found->push_back({Fault::kEarlierBytes, area.listing + " differs from its earlier bytes at " +
                                                  std::to_string(differ) + " (it holds " +
                                                  std::to_string(text.size()) + " bytes)"});
    }
    std::string nul = NulRuns(text);
    if (nul.empty()) continue;
    size_t first = text.find('\0');
    bool tail = text.find_first_not_of('\0', first) == std::string::npos;
    Fault fault = !after_cut ? Fault::kNulAfterNextRun
                  : tail     ? Fault::kNulTail
                             : Fault::kNulAfterCut;
    found->push_back({fault, area.listing + " holds NUL bytes at " + nul});
  }
}

// The entries of the form the run writes in `listing`: each first line
// followed by its area line, by the name and the size it gives.
std::vector<std::pair<std::string, size_t>> EntriesIn(const std::string& listing) {
  const std::string area_line = std::string(31, ' ') + "| @X02_/ AREA: ";
  std::vector<std::pair<std::string, size_t>> entries;
  std::string previous;
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    if (line.starts_with(area_line) && !previous.empty() && previous[0] != ' ') {
      std::istringstream words(previous);
      std::string name;
      size_t size = 0;
      if (words >> name >> size) entries.emplace_back(name, size);
    }
    previous = line;
    start = end + 1;
  }
  return entries;
}

// What a listing tells its callers of the jobs' files: every entry of one
// names a file that stands in the area with that size, and no file has
// two entries.
void CheckEntriesNameFiles(const Scenario& s, std::vector<Finding>* found) {
  for (size_t i = 0; i < s.areas.size(); ++i) {
    std::map<std::string, int> seen;
    for (const auto& [name, size] : EntriesIn(ReadFile(s.areas[i].listing))) {
      bool a_job = std::any_of(s.jobs.begin(), s.jobs.end(), [&](const Job& job) {
        return job.area == i && job.announced.file == name;
      });
      if (!a_job) continue;
      if (++seen[name] == 2)
        found->push_back({Fault::kTwoEntries, name + " has two entries in " + s.areas[i].listing});
      std::string path = s.areas[i].folder + "/" + name;
      if (!PathExists(path) || ReadFile(path).size() != size)
        found->push_back({Fault::kWrongEntry, s.areas[i].listing + " lists " + name + " with " +
                                                  std::to_string(size) +
                                                  " bytes, which is not what its area holds"});
    }
  }
}

// What the folders must hold after the cut.
std::vector<Finding> CheckAfterCut(const Scenario& s, const Dates& dates) {
  std::vector<Finding> found;
  std::vector<std::string> listings;
  listings.reserve(s.areas.size());
  for (const Area& area : s.areas) listings.push_back(ReadFile(area.listing));
  for (const Job& job : s.jobs) {
    const Announced& a = job.announced;
    const std::string in_inbound = s.inbound() + "/" + a.file;
    bool whole_in_inbound = PathExists(in_inbound) && ReadFile(in_inbound) == a.content;
    bool whole_in_area = PathExists(AreaPath(s, job)) && ReadFile(AreaPath(s, job)) == a.content;
    if (!whole_in_inbound && !whole_in_area)
      found.push_back({Fault::kLostFile, a.file + " is whole neither in the inbound nor in " +
                                             s.areas[job.area].folder});
    if (PathExists(s.inbound() + "/" + a.tic)) continue;
    if (!whole_in_area)
      found.push_back({Fault::kTicWithoutCopy, a.tic + " is erased, but " + a.file +
                                                   " is not whole in " + s.areas[job.area].folder});
    if (!HoldsEntry(listings[job.area], s, job, dates))
      found.push_back({Fault::kLostEntry, a.tic + " is erased, but the entry of " + a.file +
                                              " is not whole in " + s.areas[job.area].listing});
  }
  CheckListings(s, true, &found);
  CheckEntriesNameFiles(s, &found);
  return found;
}

// True when the listing after its earlier bytes is made of whole entries
// of `entries`, or of beginnings of them that a cut broke off, one after
// the other; else `*at` is where the text of no entry starts.
bool MadeOfEntries(const std::string& listing, size_t start,
                   const std::vector<std::string>& entries, size_t* at) {
  *at = start;
  while (*at < listing.size()) {
    size_t best = 0;
    for (const std::string& entry : entries) {
      size_t common = 0;
      while (common < entry.size() && *at + common < listing.size() &&
             entry[common] == listing[*at + common])
        ++common;
      best = std::max(best, common);
    }
    if (best == 0) return false;
    *at += best;
  }
  return true;
}

// What the folders must hold after the run to the end that follows the cut.
std::vector<Finding> CheckAfterNextRun(const Scenario& s, const Dates& dates) {
  std::vector<Finding> found;
  std::vector<std::string> listings;
  listings.reserve(s.areas.size());
  for (const Area& area : s.areas) listings.push_back(ReadFile(area.listing));
  std::vector<std::vector<std::string>> entries(s.areas.size());
  for (const Job& job : s.jobs) {
    const Announced& a = job.announced;
    if (PathExists(s.inbound() + "/" + a.tic))
      found.push_back({Fault::kTicLeft, a.tic + " is still in the inbound"});
    if (!PathExists(AreaPath(s, job)) || ReadFile(AreaPath(s, job)) != a.content)
      found.push_back(
          {Fault::kFileNotInArea, a.file + " is not whole in " + s.areas[job.area].folder});
    if (!HoldsEntry(listings[job.area], s, job, dates))
      found.push_back({Fault::kEntryMissing,
                       "the entry of " + a.file + " is not whole in " + s.areas[job.area].listing});
    for (const std::string& date : dates) entries[job.area].push_back(EntryOf(s, job, date));
  }
  CheckListings(s, false, &found);
  CheckEntriesNameFiles(s, &found);
  for (size_t i = 0; i < s.areas.size(); ++i) {
    size_t at = 0;
    if (listings[i].find('\0') == std::string::npos &&
        !MadeOfEntries(listings[i], EarlierUpdated(s.areas[i]).size(), entries[i], &at))
      found.push_back({Fault::kTextOfNoEntry, s.areas[i].listing + " holds text of no entry at " +
                                                  std::to_string(at) + ": " +
                                                  listings[i].substr(at, 60)});
  }
  return found;
}

// --- Rounds --------------------------------------------------------------------

// A form's scenario, the system calls of a whole run of it, and what the
// rounds found.
struct Series {
  Scenario scenario;
  int64_t calls = 0;  // system-call entries of a whole run
  int rounds = 0;
  int cut = 0;  // rounds whose run was cut before its end
  int rounds_with[kFaultKinds] = {};
  int64_t found_of[kFaultKinds] = {};
  double seconds = 0;  // the rounds' time
};

// Counts the system calls of a whole run of the series' scenario, and
// checks that the run did all its work as the checks expect it: every
// file copied and every entry listed, in order, after the earlier bytes.
void CountSystemCalls(Series* series, Ext4Image* image) {
  const Scenario& s = series->scenario;
  LayOut(s, image);
  std::string date = ListingDate();
  TracedRun run = testing_support::StartTracedRun(s.inbound(), s.args);
  testing_support::RunUntilSystemCall(&run, INT64_MAX);
  testing_support::EndTracedRun(&run);
  ASSERT_EQ(run.exit_code, 0) << NameOf(s.form) << " form: the whole run failed";
  series->calls = run.entries;
  std::vector<std::string> listings;
  listings.reserve(s.areas.size());
  for (const Area& area : s.areas) listings.push_back(EarlierUpdated(area));
  for (const Job& job : s.jobs) {
    listings[job.area] += EntryOf(s, job, date);
    EXPECT_TRUE(ReadFile(AreaPath(s, job)) == job.announced.content) << job.announced.file;
  }
  EXPECT_EQ(testing_support::ListFolder(s.inbound()), std::vector<std::string>{});
  for (size_t i = 0; i < s.areas.size(); ++i)
    EXPECT_EQ(ReadFile(s.areas[i].listing), listings[i]) << s.areas[i].listing;
}

// The moment of the cut of round `seed`: the entry of the k-th system
// call, k drawn uniformly from 1 to the calls of a whole run.  It is drawn
// as a share of the run, since two runs of one scenario differ by a few
// system calls (the folder index reads its inotify events as they come):
// a seed replayed cuts within those few calls of where it cut before.
// The form is drawn in too, so that one seed cuts the two forms at
// different moments.
int64_t MomentOf(uint32_t seed, Form form, int64_t calls) {
  std::seed_seq seeds = {seed, static_cast<uint32_t>(form)};
  std::mt19937 random(seeds);
  double share = std::generate_canonical<double, 53>(random);
  return std::min(calls, 1 + static_cast<int64_t>(share * static_cast<double>(calls)));
}

// The dates an entry written so far may carry: `dates` and today.
void AddToday(Dates* dates) {
  if (std::find(dates->begin(), dates->end(), ListingDate()) == dates->end())
    dates->push_back(ListingDate());
}

// One round: the scenario laid out, a run cut at the entry of its `k`-th
// system call (`*cut` false when it ended before), the file system mounted
// again and checked, a run to the end and checked.  What the checks found.
std::vector<Finding> PlayRound(const Scenario& s, Ext4Image* image, int64_t k, bool* cut) {
  LayOut(s, image);
  Dates dates = {ListingDate()};
  TracedRun run = testing_support::StartTracedRun(s.inbound(), s.args);
  *cut = testing_support::RunUntilSystemCall(&run, k);
  image->CutPower();
  testing_support::EndTracedRun(&run);
  if (!image->Remount()) return {};
  AddToday(&dates);
  std::vector<Finding> found = CheckAfterCut(s, dates);
  RunResult next = testing_support::RunVektic(s.inbound(), s.args, 120);
  AddToday(&dates);
  if (next.exit_code != 0)
    found.push_back({Fault::kNextRunFailed, "the run after the cut ended with " +
                                                std::to_string(next.exit_code) + ": " + next.out});
  std::vector<Finding> after = CheckAfterNextRun(s, dates);
  found.insert(found.end(), after.begin(), after.end());
  return found;
}

// Counts what round `seed` found into the series, and fails the test with
// the round's seed, moment and form and what it lost, at most three
// findings of each kind, when it lost anything.
void TallyRound(Series* series, uint32_t seed, int64_t k, bool cut,
                const std::vector<Finding>& found) {
  const Scenario& s = series->scenario;
  ++series->rounds;
  series->cut += cut ? 1 : 0;
  int of_kind[kFaultKinds] = {};
  bool failed = false;
  std::string report;
  const int shown = 3;
  for (const Finding& f : found) {
    int kind = static_cast<int>(f.fault);
    if (of_kind[kind]++ == 0) ++series->rounds_with[kind];
    ++series->found_of[kind];
    failed = failed || !IsNoted(f.fault);
    if (of_kind[kind] <= shown) report += "\n  " + std::string(LabelOf(f.fault)) + ": " + f.what;
  }
  for (int kind = 0; kind < kFaultKinds; ++kind) {
    if (of_kind[kind] > shown)
      report += "\n  and " + std::to_string(of_kind[kind] - shown) + " more of " +
                LabelOf(static_cast<Fault>(kind));
  }
  if (!failed) return;
  ADD_FAILURE() << NameOf(s.form) << " form, seed " << seed << ", "
                << (cut ? "cut at the entry of system call " : "ran to its end before system call ")
                << k << " of " << series->calls << " (VEKTIC_POWER_SEED=" << seed
                << " replays it):" << report;
}

// Plays round `seed` of the series and counts it.
void RunRound(Series* series, Ext4Image* image, uint32_t seed) {
  const int64_t k = MomentOf(seed, series->scenario.form, series->calls);
  auto start = std::chrono::steady_clock::now();
  bool cut = false;
  std::vector<Finding> found = PlayRound(series->scenario, image, k, &cut);
  if (!image->mounted()) return;
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  series->seconds += took.count();
  TallyRound(series, seed, k, cut, found);
}

// What the rounds of a series found, one line.
void PrintSeries(const Series& series) {
  std::string faults;
  for (int kind = 0; kind < kFaultKinds; ++kind) {
    if (series.rounds_with[kind] == 0) continue;
    faults += (faults.empty() ? "" : "; ") + std::string(LabelOf(static_cast<Fault>(kind))) +
              " in " + std::to_string(series.rounds_with[kind]) + " rounds (" +
              std::to_string(series.found_of[kind]) + " in all)";
  }
  std::printf(
      "power cuts, %s form: %d rounds, %d cut before their end, %lld system calls in a "
      "whole run, %.2f s a round; %s\n",
      NameOf(series.scenario.form), series.rounds, series.cut, static_cast<long long>(series.calls),
      series.rounds > 0 ? series.seconds / series.rounds : 0.0,
      faults.empty() ? "nothing lost" : faults.c_str());
}

// The place of the rounds: an ext4 image of its own, and the series of
// both forms on it.
struct PowerBench {
  TempFolder folder;
  Ext4Image image{folder.path(), 128};
  std::vector<Series> series;
};

// Sets the bench up: the image, and each form's scenario with its whole
// run counted.  Gives why the test must skip, "" when it can go on.
std::string SetUpBench(PowerBench* bench) {
  if (testing_support::kSanitizedBuild)
    return "the binary is built with AddressSanitizer, whose leak check cannot run traced";
  if (!bench->image.mounted()) return bench->image.why();
  for (Form form : {Form::kPlain, Form::kRouted}) {
    Series series;
    series.scenario = MakeScenario(form, bench->image.root(), bench->folder / "AREAS");
    CountSystemCalls(&series, &bench->image);
    bench->series.push_back(std::move(series));
  }
  return "";
}

// The rounds of `./dev test`: few, from a fixed first seed, or the one
// round that VEKTIC_POWER_SEED names, in both forms.
constexpr uint32_t kFirstSeed = 1;
constexpr int kRounds = 16;

TEST(PowerLoss, CutsAtMomentsOfTheRunLoseNothing) {
  PowerBench bench;
  std::string skip = SetUpBench(&bench);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(testing::Test::HasFailure());
  const char* given = std::getenv("VEKTIC_POWER_SEED");
  uint32_t first = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : kFirstSeed;
  int rounds = given ? 1 : kRounds;
  for (uint32_t seed = first; seed < first + static_cast<uint32_t>(rounds); ++seed) {
    for (Series& series : bench.series) RunRound(&series, &bench.image, seed);
    if (!bench.image.mounted()) break;
  }
  for (const Series& series : bench.series) PrintSeries(series);
}

// The long form, for fuzz/run: new seeds, both forms, until the
// VEKTIC_POWER_SECONDS have passed or each form has had VEKTIC_POWER_ROUNDS
// rounds.
TEST(PowerLoss, CutsForAWhile) {
  const char* seconds_text = std::getenv("VEKTIC_POWER_SECONDS");
  const char* rounds_text = std::getenv("VEKTIC_POWER_ROUNDS");
  if (seconds_text == nullptr && rounds_text == nullptr)
    GTEST_SKIP() << "neither VEKTIC_POWER_SECONDS nor VEKTIC_POWER_ROUNDS is set";
  PowerBench bench;
  std::string skip = SetUpBench(&bench);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(testing::Test::HasFailure());
  const double seconds = seconds_text ? std::strtod(seconds_text, nullptr) : 1e9;
  const long rounds = rounds_text ? std::strtol(rounds_text, nullptr, 10) : 1L << 30;
  const uint32_t first = static_cast<uint32_t>(time(nullptr));
  std::printf("power cuts from seed %u on\n", first);
  auto start = std::chrono::steady_clock::now();
  for (uint32_t seed = first; seed - first < static_cast<uint32_t>(rounds); ++seed) {
    std::chrono::duration<double> passed = std::chrono::steady_clock::now() - start;
    if (passed.count() >= seconds || !bench.image.mounted()) break;
    for (Series& series : bench.series) RunRound(&series, &bench.image, seed);
  }
  for (const Series& series : bench.series) PrintSeries(series);
}

}  // namespace

}  // namespace e2e
