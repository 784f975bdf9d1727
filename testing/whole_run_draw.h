// The draws of the scenario generator, shared by its two files: the
// scenario itself (whole_run_scenario.cc) and the options of a run drawn
// apart from it (whole_run_options.cc).  For those files only.
#ifndef VEKTIC_TESTING_WHOLE_RUN_DRAW_H_
#define VEKTIC_TESTING_WHOLE_RUN_DRAW_H_

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/whole_run_scenario.h"

namespace testing_support {

// The draws of one scenario.
struct Draw {
  std::mt19937 random;
  explicit Draw(uint32_t seed) : random(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(random() % n); }
  bool Chance(int percent) { return Below(100) < static_cast<uint32_t>(percent); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(static_cast<uint32_t>(items.size()))];
  }
  std::string Letters(size_t n, const std::string& alphabet) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += alphabet[Below(static_cast<uint32_t>(alphabet.size()))];
    return text;
  }
};

// `name` with the case of each letter drawn anew.  Cannot fail.
std::string AnotherCase(Draw* d, const std::string& name);

// The things a scenario has put so far, by folder and name: one thing under
// a name, a second one there is left out.
using Taken = std::set<std::pair<int, std::string>>;

// The put of `name` under `where`; nullptr when the scenario makes none.
Put* FindPut(Scenario* sc, Put::Where where, const std::string& name);

// The options of a scenario: a plain run in a share of them, else
// routed, checked, with an orphan age, or several of these, in any order.
// `announcements` holds each TIC of the inbound and its plain file ("" for
// none).  Cannot fail.
void DrawRunOptions(Scenario* sc, Taken* taken,
                    const std::vector<std::pair<std::string, std::string>>& announcements,
                    const ScenarioOptions& options);

// What earlier runs and the sysop left, and what comes later: earlier
// entries in the listings for announced files, with their files in the
// area (the same bytes, for a file sent again; other bytes, for an
// update) or without; a sysop's lines among them; the file area on a small
// disk; and TICs with files that a mailer brings once the first run is
// over, again, updated or in another letter case.  `announcements` as for
// DrawRunOptions.  Cannot fail.
void DrawHistory(Scenario* sc, Taken* taken,
                 const std::vector<std::pair<std::string, std::string>>& announcements,
                 const ScenarioOptions& options);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_WHOLE_RUN_DRAW_H_
