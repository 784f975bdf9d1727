// Whole runs of the built vektic on inbounds that nobody chose: a scenario
// drawn from a seed (an inbound with TICs and files of every kind, a file
// area with earlier files, a listing, and a sentinel tree outside them), the
// state of the folders at one moment, and a model that says from such a
// state what a run must leave, by the README's rules.  A scenario runs
// plain (a file area and a listing on the command line), or with options:
// routed by an areas file, its files checked against their TICs, or with
// an orphan age, or with several of these.
//
// The parts, each in its own header: the state of the folders
// (whole_run_state.h), the scenarios (whole_run_scenario.h), the model
// (whole_run_model.h) and the checker (whole_run_check.h).
#ifndef VEKTIC_TESTING_WHOLE_RUN_H_
#define VEKTIC_TESTING_WHOLE_RUN_H_

#include "testing/whole_run_check.h"
#include "testing/whole_run_model.h"
#include "testing/whole_run_scenario.h"
#include "testing/whole_run_state.h"

#endif  // VEKTIC_TESTING_WHOLE_RUN_H_
