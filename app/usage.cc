// The usage screen and the help and version texts.  --help and --version
// are asked for by someone reading a shell, or by a script: they go to
// standard output as plain text, not to the console, so they can be piped
// and leave the screen alone.
#include "app/usage.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/option_table.h"
#include "app/plain_output.h"
#include "app/version.h"
#include "platform/screen/console.h"

namespace {

// The usage screen: six lines of 74 characters in code page 437.
// clang-format off
constexpr std::string_view kUsageLines[6] = {
    "Syntax: VekTic <TICfile> <copypath> <PCBDir>                              ",
    "                   \x1e         \x1e        \x1e                                   ",
    "                   \xb3         \xb3        \xb3                                   ",
    "                   \xb3         \xb3        \xc0\xc4\xc4\xc4 OutPut File of validated files.",
    "                   \xb3         \xc0\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4 Directory to move file(s) to.  ",
    "                   \xc0\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4 TIC files to process.          ",
};
// clang-format on

// What --help adds under the usage screen: the routed form, the release
// and the report, and then the options from their table, one line each.
constexpr std::string_view kHelpLines[] = {
    "",
    "        VekTic [options] <TICfile> <copypath> <PCBDir>",
    "        VekTic [options] --areas <AREASfile> <TICfile>",
    "        VekTic --bad <FOLDER> --release <NAME>...",
    "        VekTic --areas <AREASfile> --release <NAME>...",
    "        VekTic --report [options] <TICfile> <copypath> <PCBDir>",
    "        VekTic --report [options] --areas <AREASfile> <TICfile>",
    "",
    "Options, before <TICfile>:",
};

// An option's line of --help: its form, indented, in a column as wide as
// the widest form, then a gap and its help.
constexpr size_t kHelpIndent = 2;
constexpr size_t kHelpGap = 2;

// The length of the longest form of an option.  Cannot fail.
size_t WidestOptionForm() {
  size_t widest = 0;
  for (const OptionRecord& option : kOptionTable)
    widest = std::max(widest, OptionForm(option).size());
  return widest;
}

// The option's line of --help, its form padded to `form_width`.  Cannot
// fail.
std::string OptionHelpLine(const OptionRecord& option, size_t form_width) {
  std::string line(kHelpIndent, ' ');
  line += OptionForm(option);
  line.resize(kHelpIndent + form_width + kHelpGap, ' ');
  line += option.help;
  return line;
}

}  // namespace

void ShowUsage() {
  for (int line = 0; line < 6; ++line) {
    ConsoleSelectForeground(line == 0 ? kLightGreen : kGreen);
    ConsoleWrite(kUsageLines[line]);
    ConsoleWriteLine();
  }
}

void PrintHelp() {
  for (std::string_view line : kUsageLines) PrintPlainLine(line);
  for (std::string_view line : kHelpLines) PrintPlainLine(line);
  size_t form_width = WidestOptionForm();
  for (const OptionRecord& option : kOptionTable)
    PrintPlainLine(OptionHelpLine(option, form_width));
}

void PrintVersion() { PrintPlainLine("VekTic " VEKTIC_VERSION); }
