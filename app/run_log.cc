// The run's starting and closing lines.  The closing line is written by the
// run's exit procedure, the one road every end of the run takes, as it stops
// the console: after the line explaining a runtime error and the "^C" of a
// break.
#include "app/run_log.h"

#include <string>

#include "app/options.h"
#include "app/version.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/program_exit.h"
#include "platform/screen/console.h"

RunTallyFields RunTally;

namespace {

std::string Stamp() { return LocalTimeText() + " vektic " VEKTIC_VERSION; }

}  // namespace

std::string RunClosingLine() {
  std::string line = Stamp() + " ends: listed and copied " +
                     std::to_string(RunTally.listed_and_copied) + ", re-sent " +
                     std::to_string(RunTally.resent) + ", orphaned " +
                     std::to_string(RunTally.orphaned) + ", kept " + std::to_string(RunTally.kept) +
                     ", failed copies " + std::to_string(RunTally.failed_copies);
  // Only a run that may move anything says so: every other run's line is
  // the one it always was.
  if (RunOptions.bad_given) {
    line += ", moved to the bad folder " + std::to_string(RunTally.moved_to_bad) + ", released " +
            std::to_string(RunTally.released);
  }
  return line + ", exit code " + std::to_string(ProgramExitCode());
}

void StartRunLog() {
  std::string arguments = CommandLineText();
  if (arguments.empty()) arguments = "(none)";
  ConsoleStartLog(Stamp() + " starts in " + WorkingFolderText() + ", arguments: " + arguments);
}
