// The model of a whole run: from the state of the folders before a run and
// the facts of the run that do not lie in the folders, what the run must
// leave, write and end with, step by step, by the README's rules.
#ifndef VEKTIC_TESTING_WHOLE_RUN_MODEL_H_
#define VEKTIC_TESTING_WHOLE_RUN_MODEL_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/whole_run_scenario.h"
#include "testing/whole_run_state.h"

namespace testing_support {

// What a run started on a state must do, step by step.
struct Outcome {
  RunState after;          // the state the run leaves
  std::string transcript;  // the console's transcript
  int exit_code = 0;
  bool runtime_error = false;  // "Runtime error NNN at ..." on stdout
  // The states after each step that changes the inbound, an area or a
  // listing in one stroke (a listing made, an entry taken out or written,
  // a copy put in place, an erasure), the first being the state before
  // the run: a kill leaves one of them, but for the hidden temporary files
  // of a copy and an entry that a kill cut short.  A group's end is: the
  // earlier entries of its updates taken out, each listing in one step;
  // its copies placed one by one; their entries written in job order; only
  // then its files and TICs erased in job order.
  std::vector<RunState> steps;
  // Where the run stands at the end of each job, the first being the
  // start: a break leaves one of these, its transcript followed by "^C".
  // The group in hand is ended there first, so the state is `state`,
  // which the steps of a run without the break need not hold.
  struct JobEnd {
    RunState state;         // the inbound, the areas and the listings, the group ended
    size_t transcript = 0;  // the length of the transcript then
  };
  std::vector<JobEnd> job_ends;
  // Whether a next run has work: a copy failed, a runtime error ended the
  // run, or a read-only TIC that stays names a plain file now (a case twin
  // of the one it took).
  bool work_left = false;
  int copies = 0;  // copies put in place
  int failed_copies = 0;
  int listed = 0;     // entries written
  int resent = 0;     // files listed with their bytes already, erased
  int updates = 0;    // copies whose earlier entries went
  int no_room = 0;    // copies that found no room on a small disk
  int unwritten = 0;  // listings that a group's end could not write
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
  // The listings in the lists folder, which may lie on a small disk.
  std::set<std::string> listings_in_lists;
};

// What a job reads from a TIC: lines end at CR, LF or CR LF, at most 255
// characters of a line count, the text ends at the first Ctrl-Z, keys are
// case-sensitive, and blanks and tabs after the announced name go.
struct TicFields {
  std::string area = "UNKNOWN";
  std::string file = "UNKNOWN";
  std::string description = "<Description Unavailable>";
  // The Size and Crc lines that --verify compares, the last of each.
  std::optional<std::string> size;
  std::optional<std::string> crc;
};
TicFields ReadTic(const std::string& bytes);

// The facts of a run of `scenario` in `layout`, today, now.
RunFacts FactsOf(const Scenario& scenario, const Layout& layout, bool xattrs);

Outcome Predict(const RunState& before, const RunFacts& facts);
// The end of the closing line a run to its end writes after its date and
// version: "ends: listed and copied N, re-sent N, orphaned N, kept N,
// failed copies N, exit code N".
std::string ClosingLineEnd(const Outcome& outcome);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_WHOLE_RUN_MODEL_H_
