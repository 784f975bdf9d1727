// The checker of the whole runs: where the state a run left differs from
// the state the model says, in a line a reader can act on.
#ifndef VEKTIC_TESTING_WHOLE_RUN_CHECK_H_
#define VEKTIC_TESTING_WHOLE_RUN_CHECK_H_

#include <string>

#include "testing/whole_run_state.h"

namespace testing_support {

// The first difference between two states, "" when they agree; the hidden
// temporary files of a copy in the file areas are passed over when
// `ignore_temporaries`.  Cannot fail.
std::string FirstDifference(const RunState& expected, const RunState& actual,
                            bool ignore_temporaries);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_WHOLE_RUN_CHECK_H_
