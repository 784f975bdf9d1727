// The run's options: the words of the command line before the pattern,
// and the option lines of the areas file.
#ifndef VEKTIC_APP_OPTIONS_H_
#define VEKTIC_APP_OPTIONS_H_

#include <string>
#include <vector>

#include "app/option_table.h"
#include "platform/base/short_string.h"

// What the options ask of the run.  ParseOptions fills it once, before the
// console starts, and TakeOptionLines adds the areas file's before the
// inbound is looked at; nothing changes it afterwards.  Invariant after a
// parse that gave kRun: without `release`, the pattern is argument
// `pattern_argument`; when `routed` it is the last argument and
// `areas_file` names the areas file, else the copy path and the listing
// follow it as the next two arguments; with `release` the names to
// release are the arguments from `release_argument` to the last, one at
// least, and no pattern is given; without any option `pattern_argument`
// is 1 and every other field its default, so the run is the plain one of
// three arguments.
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
  // `orphan_age_text` is the value as it was written.
  bool orphan_age_given = false;
  double orphan_age_hours = 0;
  ShortString orphan_age_text;
  // --bad FOLDER: a TIC that no later run can take goes to `bad_folder`
  // with its file; `bad_line` is the areas file's line that gave it, 0 for
  // the command line.
  bool bad_given = false;
  ShortString bad_folder;
  int bad_line = 0;
  // --release NAME...: the run moves the TICs named from the bad folder
  // back into the inbound, and takes no TIC.
  bool release = false;
  int release_argument = 0;
  // --report: the run looks at what waits for the sysop, with the
  // arguments and options of a run, prints it and takes no TIC.
  bool report = false;
  // The options that the command line gave, by their row of kOptionTable.
  bool on_command_line[kOptionCount] = {};
};

extern RunOptionsRecord RunOptions;

// What the command line asks for.
enum class CommandLineRequest {
  kRun,      // a run of TIC jobs, or a release, as RunOptions says
  kUsage,    // a fault of the command line: the usage screen, exit code 1
  kVersion,  // --version
  kHelp,     // --help
};

// Reads the options from argument 1 up to the first argument that does not
// start with "--" (or past a "--", or to the end after --release), fills
// RunOptions and checks the count of the arguments after them.  Gives
// kUsage for a word that starts with "--" and is no option, an option
// without its value, a value that is no number of hours, an option given
// twice, --release without a name, without --bad or --areas or with
// --report, and a count
// that does not fit the form (three or more without --areas, exactly one
// with it, none after the names of --release); --version and --help are
// taken as they come, and the words after them are not looked at.  Cannot
// fail otherwise.
CommandLineRequest ParseOptions();

// Parses a number of hours: decimal digits with at most one decimal point
// and at least one digit.  False, `*hours` untouched, for anything else.
bool ParseHours(const ShortString& text, double* hours);

// An option line of the areas file: its fields, split and unquoted as the
// file's other lines are, the option's name first; and its line number.
struct OptionLine {
  std::vector<std::string> fields;
  int line = 0;
};

// Why the option line `fields` cannot stand in an areas file, or "" when
// it can: no option of that name, one that the file may not set (--areas
// among them), a value missing or one too many, a value that is no number
// of hours.  Looks at the text alone.  Cannot fail.
std::string OptionLineFault(const std::vector<std::string>& fields);

// How the option lines of an areas file were taken.
enum class OptionLinesResult {
  kTaken,     // each one is in RunOptions
  kFault,     // an option set twice in the file: a fault of the file
  kConflict,  // an option the command line gives with another value
};
// Takes the option lines of the areas file `file`, each of whose fields
// OptionLineFault let pass, into RunOptions.  An option that the command
// line gives too agrees when both give the same value: the same number of
// hours, the same folder (the same text without regard to letter case and
// a separator at the end, or the same folder on the host).  Other than
// kTaken, `*fault` is one line that names the file, the line and why.
// Cannot fail otherwise.
OptionLinesResult TakeOptionLines(const std::vector<OptionLine>& lines, const std::string& file,
                                  std::string* fault);

#endif  // VEKTIC_APP_OPTIONS_H_
