// Whole runs of the built vektic on inbounds that nobody chose: a scenario
// drawn from a seed (an inbound with TICs and files of every kind, a file
// area with earlier files, a listing, and a sentinel tree outside them), the
// state of the folders at one moment, and a model that says from such a
// state what a run must leave, by the README's rules.  A scenario runs
// plain (a file area and a listing on the command line), or with options:
// routed by an areas file, its files checked against their TICs, or with
// an orphan age, or with several of these.
#ifndef VEKTIC_TESTING_WHOLE_RUN_H_
#define VEKTIC_TESTING_WHOLE_RUN_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// --- The state of the folders --------------------------------------------

// One entry of a folder as lstat and the file's bytes show it.
struct Entry {
  enum Kind { kFile, kFolder, kLink, kFifo, kOther };
  Kind kind = kFile;
  std::string bytes;                     // a file's content
  std::string target;                    // a link's target
  unsigned mode = 0;                     // the permission bits
  int64_t mtime_ns = 0;                  // the modification time
  std::optional<std::string> dosattrib;  // user.DOSATTRIB, when it is set
  ino_t inode = 0;                       // to tell a file from its copy
  bool operator==(const Entry& o) const;
};

// A folder's entries by relative path; a recursive snapshot names the
// entries of its subfolders "SUB/NAME".
using FolderState = std::map<std::string, Entry>;

// The entries of `folder` (and of its subfolders when `recursive`); an
// empty state for a folder that is not there.
FolderState Snapshot(const std::string& folder, bool recursive = false);

// What a run can touch: the inbound, the file area and the listing; a
// routed run, the file folders and listings of its areas file instead.
struct RunState {
  FolderState inbound;
  FolderState area;              // without the listing when it lies there
  std::optional<Entry> listing;  // absent: no listing yet
  bool listing_folder = true;    // the listing's folder is there
  // A routed run's file folders, each without the listings in it, and its
  // listings (absent: none yet), each by its path under the root.
  std::map<std::string, FolderState> areas;
  std::map<std::string, std::optional<Entry>> listings;
};

// The state without its listings, plain or routed.
RunState WithoutListings(const RunState& state);
// The bytes of every listing of the state, by its path under the root ("" for
// a plain run's), nullopt for one that is not there.
std::map<std::string, std::optional<std::string>> ListingsOf(const RunState& state);
// The plain files of every file area of the state, by "FOLDER/NAME" ("" for
// a plain run's area).
std::vector<std::pair<std::string, const Entry*>> AreaFiles(const RunState& state);

// --- Scenarios -------------------------------------------------------------

// Where the folders of a scenario lie under its root.
struct Layout {
  std::string root;
  std::string inbound() const { return root + "/inbound"; }
  std::string area() const { return root + "/files"; }
  std::string outside() const { return root + "/outside"; }
  std::string lists() const { return root + "/lists"; }
};

// One thing a scenario puts on the disk, under a folder of the layout.
struct Put {
  enum Where { kInbound, kArea, kLists, kOutside, kRoot };
  Where where = kInbound;
  std::string name;  // may hold "/" for the outside tree and the root
  Entry::Kind kind = Entry::kFile;
  std::string bytes;      // a file's content
  std::string target;     // a link's target (a path as given)
  std::string hard_link;  // a file made as a hard link of this one, under the root
  unsigned mode = 0644;
  int64_t mtime_ns = 0;         // 0: leave the time as made
  bool mtime_from_now = false;  // mtime_ns is counted from the moment it is made
  std::optional<std::string> dosattrib;
  std::string note;  // what it is, for the scenario's list
};

// A line of an areas file as the run must take it.  Paths hold "@ROOT@"
// for the scenario's root.
struct Route {
  std::string tag;           // as compared: trimmed, a-z as A-Z; "*" for the rest
  std::string folder;        // the file folder's path under the root
  std::string folder_path;   // as the line gives it, without its quotes
  std::string listing;       // the listing's path under the root
  std::string listing_path;  // as the line gives it, without its quotes
};

struct Scenario {
  uint32_t seed = 0;
  std::vector<Put> puts;                // in the order they are made
  bool listing_in_area = false;         // else lists/FILES.DIR
  bool listing_folder_missing = false;  // the listing lies in a folder that is not there
  // The arguments' forms: the pattern's case, the area relative to the
  // inbound or not and with a slash at its end or not, the listing
  // relative or not.
  int pattern_case = 0;
  bool area_relative = false;
  bool area_slash = false;
  bool listing_relative = false;
  bool kill = false;       // the first run is killed
  int signal = 0;          // and with this signal (SIGKILL, or a break)
  uint32_t kill_draw = 0;  // draws the kill's moment
  // The options, as words before the pattern ("@ROOT@" for the root).
  std::vector<std::string> options;
  bool routed = false;                // --areas, with these routes
  std::vector<Route> routes;          // the "*" line among them
  std::vector<std::string> folders;   // a routed run's file folders under the root
  std::vector<std::string> listings;  // and its listings
  bool verify = false;
  double orphan_age = -1;  // the hours of --orphan-age, below 0 without it
};

// Options of the generator that follow the machine.
struct ScenarioOptions {
  bool xattrs = true;    // the folders take user.DOSATTRIB
  size_t area_path = 0;  // the length of the area's path, for names that
                         // make a target of just 254 or 255 characters
  bool plain = false;    // no options: the scenario as drawn before there were any
};

// The scenario of `seed`: the same for the same seed and options.
Scenario MakeScenario(uint32_t seed, const ScenarioOptions& options);
// Makes the folders of `layout` and puts the scenario's things there; fails
// the test on error.
void LayOut(const Scenario& scenario, const Layout& layout);
// The scenario as a short list, one line for each thing put.
std::string Describe(const Scenario& scenario);

// The run's arguments for `layout`.
std::vector<std::string> RunArguments(const Scenario& scenario, const Layout& layout);
// `text` with "@ROOT@" replaced by the root of `layout`.
std::string AtRoot(std::string text, const Layout& layout);
// The listing's path for `layout`.
std::string ListingPath(const Scenario& scenario, const Layout& layout);
// The state of the folders of `layout` now.
RunState StateOf(const Scenario& scenario, const Layout& layout);

// --- The model -------------------------------------------------------------

// What a run started on a state must do, step by step.
struct Outcome {
  RunState after;          // the state the run leaves
  std::string transcript;  // the console's transcript
  int exit_code = 0;
  bool runtime_error = false;  // "Runtime error NNN at ..." on stdout
  // The states of the inbound and the area after each step that changes
  // them in one stroke (a copy put in place, an erasure), the first being
  // the state before the run: a kill leaves one of them, but for the
  // hidden temporary files of a copy.
  std::vector<RunState> steps;
  // The states of the inbound and the area after each step that changes
  // them in one stroke hold the copies of a group placed one by one, and
  // only then the group's files and TICs erased in job order.
  //
  // Where the run stands at the end of each job, the first being the
  // start: a break leaves one of these, its transcript followed by "^C".
  // The group in hand is ended there first, so the files are those of
  // `files`, which the steps of a run without the break need not hold.
  struct JobEnd {
    size_t step = 0;        // in `steps`
    RunState files;         // the inbound and the area, the group ended
    size_t transcript = 0;  // the length of the transcript then
    std::map<std::string, std::optional<std::string>> listings;
  };
  std::vector<JobEnd> job_ends;
  // Each listing that gets an entry, after its Ctrl-Z cut, before the
  // entry.
  std::map<std::string, std::string> listing_cuts;
  // Whether a next run has work: a copy failed, a runtime error ended the
  // run, or a read-only TIC that stays names a plain file now (a case twin
  // of the one it took).
  bool work_left = false;
  int copies = 0;  // copies put in place
  int failed_copies = 0;
  int listed = 0;  // entries written
  int orphans = 0;
  int kept = 0;  // TICs passed over: not routed, not matching, not here yet
};

// The facts of a run that do not lie in the folders.
struct RunFacts {
  std::string area_path;     // the area as the run is given it
  std::string listing_path;  // the listing as the run is given it
  std::string date;          // today, MM-DD-YY
  bool xattrs = true;
  bool routed = false;
  std::vector<Route> routes;  // their paths at the root
  bool verify = false;
  double orphan_age = -1;  // hours; below 0: none
  int64_t now_ns = 0;      // the clock, for the age of a TIC
};

// The facts of a run of `scenario` in `layout`, today, now.
RunFacts FactsOf(const Scenario& scenario, const Layout& layout, bool xattrs);

Outcome Predict(const RunState& before, const RunFacts& facts);
// The end of the closing line a run to its end writes after its date and
// version: "ends: listed and copied N, orphaned N, kept N, failed copies N,
// exit code N".
std::string ClosingLineEnd(const Outcome& outcome);

// The first difference between two states, "" when they agree.
std::string FirstDifference(const RunState& expected, const RunState& actual,
                            bool ignore_temporaries);
// Whether the pattern *.TIC takes `name`, a name with one period.
bool MatchesTicPattern(const std::string& name);
// Whether `name` is the hidden temporary file of a copy.
bool IsCopyTemporary(const std::string& name);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_WHOLE_RUN_H_
