// The run's options: the words of the command line before the pattern.
#ifndef VEKTIC_APP_OPTIONS_H_
#define VEKTIC_APP_OPTIONS_H_

#include "platform/base/short_string.h"

// What the options ask of the run.  ParseOptions fills it once, before the
// console starts; nothing changes it afterwards.  Invariant after a parse
// that gave kRun: the pattern is argument `pattern_argument`; when `routed`
// it is the last argument and `areas_file` names the areas file, else the
// copy path and the listing follow it as the next two arguments; without
// any option `pattern_argument` is 1 and every other field its default, so
// the run is the plain one of three arguments.
struct RunOptionsRecord {
  int pattern_argument = 1;
  // --areas FILE: every TIC goes to the folder and listing of its area.
  bool routed = false;
  ShortString areas_file;
  // False when the areas file's name was longer than an argument holds and
  // `areas_file` is cut: it names no file DOS can take.
  bool areas_file_whole = true;
  // --verify: a job checks the file against the TIC's Size and Crc.
  bool verify = false;
  // --orphan-age HOURS: a TIC without its file is orphaned only once it is
  // older than `orphan_age_hours`; without the option, at once.
  bool orphan_age_given = false;
  double orphan_age_hours = 0;
};

extern RunOptionsRecord RunOptions;

// What the command line asks for.
enum class CommandLineRequest {
  kRun,      // a run of TIC jobs, as RunOptions says
  kUsage,    // a fault of the command line: the usage screen, exit code 1
  kVersion,  // --version
  kHelp,     // --help
};

// Reads the options from argument 1 up to the first argument that does not
// start with "--" (or past a "--"), fills RunOptions and checks the count
// of the arguments after them.  Gives kUsage for a word that starts with
// "--" and is no option, an option without its value, a value that is no
// number of hours, an option given twice, and a count that does not fit
// the form (three or more without --areas, exactly one with it); --version
// and --help are taken as they come, and the words after them are not
// looked at.  Cannot fail otherwise.
CommandLineRequest ParseOptions();

// Parses a number of hours: decimal digits with at most one decimal point
// and at least one digit.  False, `*hours` untouched, for anything else.
bool ParseHours(const ShortString& text, double* hours);

#endif  // VEKTIC_APP_OPTIONS_H_
