// Whole runs of the built binary on inbounds drawn from seeds, against the
// model of testing/whole_run.h: each scenario is run, in a share of them
// given a signal at a moment drawn from the run's own events and run
// again; in a share, files come later and are run in the same way; then
// it is run once more to show there is no work left.  On every run the
// model's files, listing, transcript and exit code must come out, and the
// properties a sysop relies on must hold whatever the model says, on
// every run that was killed too: nothing lost, and every entry that
// vektic wrote naming a file of its area with its size.
//
// The fixed seeds run in shards, one test each, so that CTest spreads them
// over the cores.  e2e/whole_run_seeds lists further seeds, each a failure
// that a longer search found (fuzz/whole-runs), kept as cases of the suite.
#include "testing/whole_run.h"

#include <errno.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/child_process.h"
#include "testing/e2e_names.h"
#include "testing/folder_events.h"
#include "testing/test_support.h"

namespace e2e {

namespace {

using testing_support::AreaFiles;
using testing_support::CheckListedFiles;
using testing_support::ClosingLineEnd;
using testing_support::Describe;
using testing_support::Entry;
using testing_support::FactsOf;
using testing_support::FirstDifference;
using testing_support::FolderEvents;
using testing_support::FolderState;
using testing_support::IsCopyTemporary;
using testing_support::LayOut;
using testing_support::Layout;
using testing_support::LayOutLater;
using testing_support::ListingsOf;
using testing_support::MakeScenario;
using testing_support::MatchesTicPattern;
using testing_support::Outcome;
using testing_support::Predict;
using testing_support::RunArguments;
using testing_support::RunFacts;
using testing_support::RunState;
using testing_support::Scenario;
using testing_support::Snapshot;
using testing_support::StateOf;
using testing_support::WithoutListings;

// What the scenarios of one test came to.
struct Tally {
  int scenarios = 0;
  int routed = 0;       // scenarios with --areas
  int verified = 0;     // with --verify
  int aged = 0;         // with --orphan-age
  int small_disks = 0;  // with the file area on a small disk
  int small_lists = 0;  // with the lists folder on one
  int deliveries = 0;   // with files that come once the first run is over
  int runs = 0;
  int kills = 0;    // runs killed while they were still going
  int breaks = 0;   // runs broken off (SIGINT, SIGTERM, SIGHUP) that ended with 255
  int through = 0;  // runs that ended before their kill came
  int copies = 0;
  int updates = 0;  // copies whose earlier entries went
  int resent = 0;
  int orphans = 0;
  int failed_copies = 0;
  int no_room = 0;    // copies that found no room on a small disk
  int unwritten = 0;  // listings that a group's end could not write
  int kept = 0;
  int runtime_errors = 0;
  int skipped = 0;  // scenarios that passed midnight
};

// Adds what a run to its end came to.
void Count(const Outcome& want, Tally* tally) {
  tally->copies += want.copies;
  tally->updates += want.updates;
  tally->resent += want.resent;
  tally->orphans += want.orphans;
  tally->failed_copies += want.failed_copies;
  tally->no_room += want.no_room;
  tally->unwritten += want.unwritten;
  tally->kept += want.kept;
  tally->runtime_errors += want.runtime_error ? 1 : 0;
}

// The checks of one ended run against the model's outcome; "" when all
// hold.
std::string CheckRun(const Outcome& want, int exit_code, const std::string& out,
                     const std::string& transcript, const RunState& after) {
  if (exit_code != want.exit_code)
    return "exit code " + std::to_string(exit_code) + ", expected " +
           std::to_string(want.exit_code) + "; transcript:\n" + transcript + "stdout: " + out;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", want.exit_code);
  const std::regex runtime_error(std::string("Runtime error ") + digits +
                                 " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  if (want.runtime_error ? !std::regex_match(out, runtime_error) : !out.empty())
    return "standard output \"" + out + "\"";
  if (transcript != want.transcript) {
    size_t at = 0;
    while (at < transcript.size() && at < want.transcript.size() &&
           transcript[at] == want.transcript[at])
      ++at;
    size_t line = at == 0 ? 0 : want.transcript.rfind('\n', at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    auto line_at = [line](const std::string& text) {
      return text.substr(line, text.find('\n', line) - line);
    };
    return "the transcript differs in the line at byte " + std::to_string(line) +
           ":\nexpected: \"" + line_at(want.transcript) + "\"\nfound:    \"" + line_at(transcript) +
           "\"";
  }
  std::string difference = FirstDifference(want.after, after, false);
  if (!difference.empty()) return difference;
  return "";
}

// Whether a plain file of the areas of `state` holds `bytes`.
bool InAnArea(const RunState& state, const std::string& bytes) {
  for (const auto& [area_name, file] : AreaFiles(state)) {
    if (file->kind == Entry::kFile && file->bytes == bytes &&
        !IsCopyTemporary(area_name.substr(area_name.rfind('/') + 1)))
      return true;
  }
  return false;
}

// No byte of a plain file is lost: each plain file of `before`'s inbound
// that the search does not take for a TIC is in `after`'s inbound
// unchanged, or its bytes stand whole in the area, or stood there before
// the run (a file sent again, which an update of the run may replace).
std::string CheckNothingLost(const RunState& before, const RunState& after) {
  for (const auto& [name, e] : before.inbound) {
    if (e.kind != Entry::kFile || MatchesTicPattern(name)) continue;
    auto still = after.inbound.find(name);
    if (still != after.inbound.end() && still->second.kind == Entry::kFile &&
        still->second.bytes == e.bytes)
      continue;
    if (!InAnArea(after, e.bytes) && !InAnArea(before, e.bytes))
      return "inbound/" + name + " is lost: neither in the inbound nor in the area";
  }
  return "";
}

// A temporary file of a copy in the area that `before` did not hold.
std::string CheckNoNewTemporary(const RunState& before, const RunState& after) {
  std::set<std::string> earlier;
  for (const auto& [name, e] : AreaFiles(before)) earlier.insert(name);
  for (const auto& [name, e] : AreaFiles(after)) {
    if (IsCopyTemporary(name.substr(name.rfind('/') + 1)) && !earlier.count(name))
      return "files/" + name + ": a temporary file is left by a run that ended";
  }
  return "";
}

// Whether each listing of `after` is as the model's step `step` leaves it,
// or part way through the entry that the step writes: a beginning of it
// that holds the listing as the step before left it.
bool ListingsOnStep(const Outcome& want, size_t step, const RunState& after) {
  const auto got = ListingsOf(after);
  const auto then = ListingsOf(want.steps[step]);
  const auto before = ListingsOf(want.steps[step == 0 ? 0 : step - 1]);
  for (const auto& [name, listing] : then) {
    auto found = got.find(name);
    const std::optional<std::string> text =
        found == got.end() ? std::nullopt : std::optional<std::string>(found->second);
    if (text == listing) continue;
    auto earlier = before.find(name);
    if (!text.has_value() || !listing.has_value() || earlier == before.end()) return false;
    const std::optional<std::string>& earlier_text = earlier->second;
    if (!earlier_text.has_value()) return false;
    const std::string& from = earlier_text.value();
    if (!listing->starts_with(from) || !text->starts_with(from) || !listing->starts_with(*text))
      return false;
  }
  return true;
}

// Whether a killed run left the state of one of the model's steps, but
// for a copy's temporary files and an entry cut short.
bool OnAStep(const Outcome& want, const RunState& after) {
  const RunState files = WithoutListings(after);
  for (size_t step = 0; step < want.steps.size(); ++step) {
    if (FirstDifference(WithoutListings(want.steps[step]), files, true).empty() &&
        ListingsOnStep(want, step, after))
      return true;
  }
  return false;
}

// Stops the run `pid` and waits until it stands still, then forgets the
// events it made so far; false when it ended first.
bool StopAndDrain(pid_t pid, FolderEvents* events) {
  kill(pid, SIGSTOP);
  siginfo_t info{};
  // WNOWAIT leaves an ended run to be reaped by Finish.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  if (info.si_code != CLD_STOPPED) return false;
  events->Drain();
  return true;
}

// A scenario's runs so far: where its folders lie and stand, what the
// model says of the next run, and what the runs came to.
struct Runs {
  const Scenario& scenario;
  const Layout& layout;
  const RunFacts& facts;
  std::vector<std::string> args;
  RunState first_state;  // as laid out, before the first run
  RunState state;        // before the next run
  Outcome want;          // of the next run
  Tally* tally;
  bool work_left = true;  // by the last run, as the model says
};

// Takes the state the last run left as the next run's start.
void GoOn(Runs* r, const RunState& after) {
  r->state = after;
  r->want = Predict(r->state, r->facts);
}

// What the sysop relies on, whatever the model says: every entry vektic
// wrote names a file of its area with its size, no file is named by two,
// and the listings' other lines stay.
std::string CheckListings(const Runs& r, const RunState& after) {
  return CheckListedFiles(r.first_state, after, r.facts.routes, r.facts.routed);
}

// A run broken off after event `moment` that ended with 255: the job in
// hand ran to its end, so the files and the listings are as the model
// leaves them at the end of a job, the transcript is the model's up to
// there, then "^C".
std::string CheckBreak(const Runs& r, const Child& child, const RunState& after, size_t moment) {
  const RunState files = WithoutListings(after);
  const auto listings = ListingsOf(after);
  for (const Outcome::JobEnd& end : r.want.job_ends) {
    if (FirstDifference(WithoutListings(end.state), files, false).empty() &&
        listings == ListingsOf(end.state) &&
        child.transcript == r.want.transcript.substr(0, end.transcript) + "^C\n")
      return child.out.empty() ? "" : "broken off, standard output \"" + child.out + "\"";
  }
  return std::string("broken off with ") + strsignal(r.scenario.signal) + " after event " +
         std::to_string(moment) + ", the run did not stop at the end of a job; transcript:\n" +
         child.transcript +
         "against the end: " + FirstDifference(WithoutListings(r.want.after), files, false);
}

// A run killed with SIGKILL after event `moment`: the files and the
// listings are as one of the model's steps leaves them, but for a copy's
// temporary file and an entry cut short; the transcript is a beginning of
// the model's.
std::string CheckKill(const Runs& r, const Child& child, const RunState& after, size_t moment) {
  const std::string when = "killed after event " + std::to_string(moment) + ", ";
  if (!OnAStep(r.want, after))
    return when + "the run left a state that no step of the model leaves; against the end: " +
           FirstDifference(r.want.after, after, true) +
           "; against the start: " + FirstDifference(r.state, after, true);
  if (!r.want.transcript.starts_with(child.transcript))
    return when + "the transcript is no beginning of the model's:\n" + child.transcript;
  if (!child.out.empty() && !(r.want.runtime_error && child.out.starts_with("Runtime error ")))
    return when + "standard output \"" + child.out + "\"";
  return CheckNothingLost(r.state, after);
}

// The next run, given `signal` after an event of its own drawn by `draw`
// (SIGKILL, or a break); "" when it and the model agree.
std::string SignalledRun(Runs* r, int signal, uint32_t draw) {
  std::vector<std::string> watched = {r->layout.inbound(), r->layout.area(), r->layout.lists()};
  for (const std::string& folder : r->scenario.folders) {
    if (folder != "files") watched.push_back(r->layout.root + "/" + folder);
  }
  FolderEvents events(watched, IN_OPEN | IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_TO |
                                   IN_ATTRIB | IN_CLOSE_WRITE);
  // About as many events as the run makes: some for the start, the
  // search and each TIC, more for each entry and copy.
  const Outcome& want = r->want;
  const size_t estimate = 4 + 4 * (want.orphans + want.failed_copies + want.resent) +
                          12 * want.listed + 4 * want.updates;
  const size_t moment = 1 + draw % estimate;
  Child child = StartVektic(r->layout.inbound(), r->args);
  bool worked_after_the_break = false;
  if (events.WaitFor(child.pid, moment)) {
    if (signal == SIGKILL) {
      kill(child.pid, SIGKILL);
    } else if (StopAndDrain(child.pid, &events)) {
      // The break comes while the run stands still, after every event it
      // made so far: an event after it is work done after the break was
      // noted.
      kill(child.pid, signal);
      kill(child.pid, SIGCONT);
      worked_after_the_break = true;
    }
  }
  int code = Finish(&child);
  ++r->tally->runs;
  if (worked_after_the_break) worked_after_the_break = !events.Take().empty();
  RunState after = StateOf(r->scenario, r->layout);
  std::string fault;
  if (signal != SIGKILL && code == 0 && worked_after_the_break) {
    fault = std::string("broken off with ") + strsignal(signal) + " after event " +
            std::to_string(moment) + ", the run went on working and ended with 0; transcript:\n" +
            child.transcript;
  } else if (signal != SIGKILL && code == 255) {
    ++r->tally->breaks;
    fault = CheckBreak(*r, child, after, moment);
  } else if (code == 128 + SIGKILL) {
    ++r->tally->kills;
    fault = CheckKill(*r, child, after, moment);
  } else {
    ++r->tally->through;
    fault = CheckRun(want, code, child.out, child.transcript, after);
    if (!fault.empty()) fault = "the run (its signal came after its end): " + fault;
  }
  if (fault.empty()) fault = CheckListings(*r, after);
  r->work_left = true;
  GoOn(r, after);
  return fault;
}

// The next run, to its end; "" when it and the model agree and every
// property holds.  `idle` when it must find no work.
std::string RunToTheEnd(Runs* r, bool idle) {
  RunResult run = RunVektic(r->layout.inbound(), r->args);
  ++r->tally->runs;
  RunState after = StateOf(r->scenario, r->layout);
  const Outcome& want = r->want;
  std::string difference = CheckRun(want, run.exit_code, run.out, run.err, after);
  // The closing line counts the jobs as the model does.
  if (difference.empty() && !run.log_end.ends_with(" " + ClosingLineEnd(want)))
    difference = "the closing line \"" + run.log_end + "\", not one that " + ClosingLineEnd(want);
  if (difference.empty()) difference = CheckNothingLost(r->state, after);
  if (difference.empty()) difference = CheckNoNewTemporary(r->state, after);
  if (difference.empty()) difference = CheckListings(*r, after);
  if (difference.empty() && idle) {
    // Nothing to do: the folders stay as the run before left them.
    difference = FirstDifference(WithoutListings(r->state), WithoutListings(after), false);
    if (difference.empty() && want.listed > 0) difference = "the run listed a file";
  }
  if (difference.empty()) Count(want, r->tally);
  r->work_left = want.work_left;
  GoOn(r, after);
  return difference;
}

// The runs of a scenario in turn: its first run (given a signal where the
// scenario says so), a run to the end, what the mailer brings later with
// a run (given a signal too) and a run to the end after it, then one more
// run that must find no work; the first fault, after the run that made
// it, "" for none.
std::string RunInTurn(Runs* runs) {
  const Scenario& sc = runs->scenario;
  if (sc.kill) {
    std::string fault = SignalledRun(runs, sc.signal, sc.kill_draw);
    if (!fault.empty()) return "the first run, given a signal: " + fault;
  }
  std::string fault = RunToTheEnd(runs, false);
  if (!fault.empty()) return (sc.kill ? "the run after the signal: " : "the run: ") + fault;
  if (!sc.later.empty()) {
    LayOutLater(sc, runs->layout);
    GoOn(runs, StateOf(sc, runs->layout));
    if (sc.later_kill) {
      fault = SignalledRun(runs, sc.later_signal, sc.later_kill_draw);
      if (!fault.empty()) return "the run after the later files, given a signal: " + fault;
    }
    fault = RunToTheEnd(runs, false);
    if (!fault.empty()) return "the run to the end after the later files: " + fault;
  }
  fault = RunToTheEnd(runs, !runs->work_left);
  if (!fault.empty()) return "the last run: " + fault;
  return "";
}

// A seed, and how its scenario is drawn: as the fixed seeds are, without
// options (as before there were any), or with an areas file that spells a
// folder or a listing in more than one way.
struct KeptSeed {
  uint32_t seed = 0;
  bool plain = false;
  bool mixed_spellings = false;
};

// One scenario laid out and run in turn; "" when the runs and the model
// agree and every property holds, else the first difference.
// A small disk of `size` bytes mounted on `folder`, or none where the
// scenario draws none, where it cannot be mounted, or where it lacks the
// attributes that the scenario was drawn for.
std::unique_ptr<SmallDisk> SmallDiskFor(const std::string& folder, uint64_t size, bool xattrs) {
  if (size == 0) return nullptr;
  auto disk = std::make_unique<SmallDisk>(folder, std::to_string(size));
  if (!disk->mounted() || (xattrs && !HasUserXattrs(folder))) return nullptr;
  return disk;
}

std::string RunScenario(const KeptSeed& kept, Tally* tally) {
  const uint32_t seed = kept.seed;
  TempFolder root;
  const Layout layout{root.path()};
  const bool xattrs = HasUserXattrs(root.path());
  const Scenario scenario =
      MakeScenario(seed, {xattrs, layout.area().size(), kept.plain, kept.mixed_spellings});
  // The small disk goes before the area's things; one without the
  // attributes the scenario was drawn for is not used.
  const std::unique_ptr<SmallDisk> disk = SmallDiskFor(layout.area(), scenario.area_disk, xattrs);
  const std::unique_ptr<SmallDisk> lists_disk =
      SmallDiskFor(layout.lists(), scenario.lists_disk, xattrs);
  const testing::TestResult* result =
      testing::UnitTest::GetInstance()->current_test_info()->result();
  const int parts = result->total_part_count();
  LayOut(scenario, layout);
  const FolderState outside_before = Snapshot(layout.outside(), true);
  const RunFacts facts = FactsOf(scenario, layout, xattrs);
  auto fail = [&](const std::string& what) {
    return "seed " + std::to_string(seed) + ": " + what + "\n" + Describe(scenario);
  };
  ++tally->scenarios;
  tally->routed += scenario.routed ? 1 : 0;
  tally->verified += scenario.verify ? 1 : 0;
  tally->aged += scenario.orphan_age >= 0 ? 1 : 0;
  tally->small_disks += disk ? 1 : 0;
  tally->small_lists += lists_disk ? 1 : 0;
  tally->deliveries += scenario.later.empty() ? 0 : 1;
  if (result->total_part_count() != parts) return fail("the scenario could not be laid out");

  // Every folder of the sentinel tree, watched for any access at all.
  std::vector<std::string> sentinel_folders = {layout.outside()};
  for (const auto& [name, e] : outside_before) {
    if (e.kind == Entry::kFolder) sentinel_folders.push_back(layout.outside() + "/" + name);
  }
  FolderEvents sentinel(sentinel_folders, IN_ALL_EVENTS);
  // And the root that holds the folders, for anything made or removed
  // beside them.
  FolderEvents beside({layout.root},
                      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB);

  const RunState first_state = StateOf(scenario, layout);
  Runs runs{scenario,
            layout,
            facts,
            RunArguments(scenario, layout),
            first_state,
            first_state,
            Predict(first_state, facts),
            tally};
  const std::string fault = RunInTurn(&runs);
  if (!fault.empty()) {
    if (ListingDate() != facts.date) {
      ++tally->skipped;  // the date changed during the scenario
      return "";
    }
    return fail(fault);
  }
  // Nothing outside the inbound, the area and the listing's folder.
  std::vector<std::string> touched = sentinel.Take();
  if (!touched.empty()) return fail("the sentinel tree was touched: " + touched[0]);
  std::vector<std::string> made = beside.Take();
  if (!made.empty()) return fail("something changed beside the folders: " + made[0]);
  const FolderState outside_after = Snapshot(layout.outside(), true);
  if (outside_after != outside_before) return fail("the sentinel tree changed");
  return "";
}

void Print(const char* what, const Tally& t, double seconds) {
  std::printf(
      "%s: %d scenarios (%d routed, %d verified, %d with an orphan age, %d on a small disk, %d "
      "with the listings on one, %d with later files), %d runs, %d killed, %d broken off (%d runs "
      "ended before their "
      "signal), %d copies (%d updates), %d re-sent, %d orphans, %d kept, %d failed copies, %d "
      "copies without room, %d listings not written, %d runtime errors, %d skipped; %.1f s\n",
      what, t.scenarios, t.routed, t.verified, t.aged, t.small_disks, t.small_lists, t.deliveries,
      t.runs, t.kills, t.breaks, t.through, t.copies, t.updates, t.resent, t.orphans, t.kept,
      t.failed_copies, t.no_room, t.unwritten, t.runtime_errors, t.skipped, seconds);
}

// The seeds kept in e2e/whole_run_seeds: a seed at the start of each line,
// the rest of the line says what it found.  Lines that start with
// "known" hold seeds of faults not mended yet; "plain" before a seed draws
// its scenario without options, as before there were any; "mixed" draws
// an areas file that spells a folder or a listing in more than one way.
std::vector<KeptSeed> KeptSeeds(bool known) {
  std::ifstream in(SourceDir() + "/e2e/whole_run_seeds");
  std::vector<KeptSeed> seeds;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    bool is_known = line.starts_with("known ");
    if (is_known != known) continue;
    std::istringstream words(line.substr(is_known ? 6 : 0));
    KeptSeed kept;
    std::string word;
    while (words >> word) {
      if (word == "plain") {
        kept.plain = true;
      } else if (word == "mixed") {
        kept.mixed_spellings = true;
      } else {
        kept.seed = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10));
        break;
      }
    }
    seeds.push_back(kept);
  }
  return seeds;
}

constexpr int kShards = 8;
constexpr uint32_t kFixedSeeds = 480;

class WholeRunShard : public ::testing::TestWithParam<int> {};

TEST_P(WholeRunShard, FixedSeedsAgreeWithTheModel) {
  Tally tally;
  auto start = std::chrono::steady_clock::now();
  for (uint32_t seed = 1 + static_cast<uint32_t>(GetParam()); seed <= kFixedSeeds;
       seed += kShards) {
    std::string failure = RunScenario({seed}, &tally);
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  Print("shard", tally, took.count());
}

INSTANTIATE_TEST_SUITE_P(Seeds, WholeRunShard, ::testing::Range(0, kShards));

TEST(WholeRun, KeptSeedsAgreeWithTheModel) {
  Tally tally;
  for (const KeptSeed& kept : KeptSeeds(false)) {
    std::string failure = RunScenario(kept, &tally);
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  Print("kept seeds", tally, 0);
}

// Seeds of faults that are known and not mended yet: run them by hand with
// --gtest_also_run_disabled_tests.
TEST(WholeRun, DISABLED_KnownFaultSeeds) {
  Tally tally;
  for (const KeptSeed& kept : KeptSeeds(true)) {
    std::string failure = RunScenario(kept, &tally);
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  Print("known faults", tally, 0);
}

// The seed VEKTIC_WHOLE_RUN_SEED alone, to replay a failure, drawn plain
// when VEKTIC_WHOLE_RUN_PLAIN is set, with mixed spellings when
// VEKTIC_WHOLE_RUN_MIXED is; skipped in the suite.  With
// VEKTIC_WHOLE_RUN_LAY_OUT=FOLDER, a folder not there yet, the scenario is
// only laid out there (what comes later under FOLDER/later, without the
// small disk), to be run by hand.
TEST(WholeRun, OneSeed) {
  const char* seed = std::getenv("VEKTIC_WHOLE_RUN_SEED");
  if (seed == nullptr) GTEST_SKIP() << "VEKTIC_WHOLE_RUN_SEED is not set";
  KeptSeed kept;
  kept.seed = static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
  kept.plain = std::getenv("VEKTIC_WHOLE_RUN_PLAIN") != nullptr;
  kept.mixed_spellings = std::getenv("VEKTIC_WHOLE_RUN_MIXED") != nullptr;
  TempFolder root;
  const char* folder = std::getenv("VEKTIC_WHOLE_RUN_LAY_OUT");
  const Layout layout{folder != nullptr ? std::string(folder) : root.path()};
  const Scenario scenario = MakeScenario(
      kept.seed,
      {HasUserXattrs(root.path()), layout.area().size(), kept.plain, kept.mixed_spellings});
  if (folder != nullptr) {
    LayOut(scenario, layout);
    const Layout later{layout.root + "/later"};
    MakeFolder(later.inbound());
    LayOutLater(scenario, later);
    std::printf("%s", Describe(scenario).c_str());
    return;
  }
  Tally tally;
  std::string failure = RunScenario(kept, &tally);
  if (!failure.empty()) ADD_FAILURE() << failure;
  Print("one seed", tally, 0);
  if (failure.empty()) std::printf("%s", Describe(scenario).c_str());
}

// New seeds for VEKTIC_WHOLE_RUN_SECONDS seconds, for fuzz/whole-runs; each
// failing seed is appended to the file VEKTIC_WHOLE_RUN_FINDINGS.  Skipped
// in the suite.
TEST(WholeRun, NewSeedsForAWhile) {
  const char* seconds_text = std::getenv("VEKTIC_WHOLE_RUN_SECONDS");
  if (seconds_text == nullptr) GTEST_SKIP() << "VEKTIC_WHOLE_RUN_SECONDS is not set";
  const char* findings = std::getenv("VEKTIC_WHOLE_RUN_FINDINGS");
  const double seconds = std::strtod(seconds_text, nullptr);
  std::random_device device;
  std::mt19937 seeds(device());
  Tally tally;
  auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> took{};
  while (took.count() < seconds) {
    uint32_t seed = static_cast<uint32_t>(seeds());
    if (seed <= kFixedSeeds) continue;
    std::string failure = RunScenario({seed}, &tally);
    if (!failure.empty()) {
      ADD_FAILURE() << failure;
      if (findings != nullptr) {
        std::ofstream out(findings, std::ios::app);
        out << seed << " " << failure.substr(0, failure.find('\n')) << "\n";
      }
    }
    took = std::chrono::steady_clock::now() - start;
  }
  Print("new seeds", tally, took.count());
}

}  // namespace

}  // namespace e2e
