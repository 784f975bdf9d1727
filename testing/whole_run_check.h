// The checker of the whole runs: where the state a run left differs from
// the state the model says, in a line a reader can act on.
#ifndef VEKTIC_TESTING_WHOLE_RUN_CHECK_H_
#define VEKTIC_TESTING_WHOLE_RUN_CHECK_H_

#include <string>
#include <vector>

#include "testing/whole_run_scenario.h"
#include "testing/whole_run_state.h"

namespace testing_support {

// The first difference between two states, "" when they agree; the hidden
// temporary files of a copy in the file areas are passed over when
// `ignore_temporaries`.  Cannot fail.
std::string FirstDifference(const RunState& expected, const RunState& actual,
                            bool ignore_temporaries);

// Where the listings of `after` break what a sysop relies on: each must
// be as `laid` (the listings as the scenario laid them) had it, cut at its
// Ctrl-Z or not, with some of its entries of vektic's form taken out, and
// then only what vektic appended; of that, each entry of vektic's form
// must name a file of its area with its size (the name compared as DOS
// does, without letter case), and no other entry of the listing may name
// that file too; so must each earlier entry that did so as laid out.  A
// routed run's entry names a file of the folder its
// area's route gives; a folder that two listings share is passed over, as
// each knows only its own entries.  "" when all holds.  Cannot fail.
std::string CheckListedFiles(const RunState& laid, const RunState& after,
                             const std::vector<Route>& routes, bool routed);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_WHOLE_RUN_CHECK_H_
