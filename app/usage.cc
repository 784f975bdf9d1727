// The usage screen and the help and version texts.  --help and --version
// are asked for by someone reading a shell, or by a script: they go to
// standard output as plain text, not to the console, so they can be piped
// and leave the screen alone.
#include "app/usage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/option_table.h"
#include "app/version.h"
#include "platform/dos/dos_files.h"
#include "platform/screen/console.h"
#include "platform/screen/terminal.h"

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

// What --help adds under the usage screen: the routed form and the
// release, and then the options from their table, one line each.
constexpr std::string_view kHelpLines[] = {
    "",
    "        VekTic [options] <TICfile> <copypath> <PCBDir>",
    "        VekTic [options] --areas <AREASfile> <TICfile>",
    "        VekTic --bad <FOLDER> --release <NAME>...",
    "        VekTic --areas <AREASfile> --release <NAME>...",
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

// DOS hands every program standard output as handle 1.
constexpr dos::Handle kStandardOutput = 1;

void WriteStandardOutput(std::string_view text) {
  while (!text.empty()) {
    uint16_t count = static_cast<uint16_t>(std::min<size_t>(text.size(), 0x8000));
    uint16_t done = 0;
    if (dos::Write(kStandardOutput, text.data(), count, &done) != dos::kOk || done == 0) return;
    text.remove_prefix(done);
  }
}

// One line of code page 437 text as UTF-8, without its trailing blanks.
void PrintLine(std::string_view line) {
  size_t end = line.find_last_not_of(' ');
  std::string text;
  AppendCp437AsUtf8(line.substr(0, end == std::string_view::npos ? 0 : end + 1), &text);
  text += '\n';
  WriteStandardOutput(text);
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
  for (std::string_view line : kUsageLines) PrintLine(line);
  for (std::string_view line : kHelpLines) PrintLine(line);
  size_t form_width = WidestOptionForm();
  for (const OptionRecord& option : kOptionTable) PrintLine(OptionHelpLine(option, form_width));
}

void PrintVersion() { PrintLine("VekTic " VEKTIC_VERSION); }
