// The scenarios of the whole runs: what a seed puts on the disk (an inbound
// with TICs and files of every kind, a file area with earlier files, a
// listing, a sentinel tree outside them, and for a routed run an areas file
// with its folders and listings), where it lies, and the run's arguments.
#ifndef VEKTIC_TESTING_WHOLE_RUN_SCENARIO_H_
#define VEKTIC_TESTING_WHOLE_RUN_SCENARIO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/whole_run_state.h"

namespace testing_support {

// The listing's name, in the file area or in lists/.
inline constexpr char kListingName[] = "FILES.DIR";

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

// The route of a TIC of `area`: the line of its tag (trimmed, in any letter
// case), else the "*" line; nullptr where neither is.
const Route* RouteOf(const std::vector<Route>& routes, const std::string& area);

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
  std::vector<Route> routes;          // in the order of their lines, the "*" line among them
  std::vector<std::string> folders;   // a routed run's file folders under the root
  std::vector<std::string> listings;  // and its listings
  bool verify = false;
  double orphan_age = -1;  // the hours of --orphan-age, below 0 without it
  // The file area ("files") on a small disk of this many bytes, 0 for
  // none: a copy that does not fit fails there.
  uint64_t area_disk = 0;
  // The lists folder on a small disk of this many bytes, 0 for none: an
  // entry that does not fit is not written.
  uint64_t lists_disk = 0;
  // What a mailer brings once the first run is over, put into the inbound
  // before the next one; and whether that next run is killed too, as the
  // first one is.
  std::vector<Put> later;
  bool later_kill = false;
  int later_signal = 0;
  uint32_t later_kill_draw = 0;
};

// Options of the generator that follow the machine.
struct ScenarioOptions {
  bool xattrs = true;    // the folders take user.DOSATTRIB
  size_t area_path = 0;  // the length of the area's path, for names that
                         // make a target of just 254 or 255 characters
  bool plain = false;    // no options: the scenario as drawn before there were any
  // An areas file that spells a folder or a listing in more than one way
  // (relative and whole, with a separator at its end or without), which
  // half of them do.
  bool mixed_spellings = false;
};

// The scenario of `seed`: the same for the same seed and options.
Scenario MakeScenario(uint32_t seed, const ScenarioOptions& options);
// Makes the folders of `layout` and puts the scenario's things there; fails
// the test on error.  The file area's small disk, where there is one, is
// to be mounted first.
void LayOut(const Scenario& scenario, const Layout& layout);
// Puts what the mailer brings later into the inbound; fails the test on
// error.
void LayOutLater(const Scenario& scenario, const Layout& layout);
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

}  // namespace testing_support

#endif  // VEKTIC_TESTING_WHOLE_RUN_SCENARIO_H_
