// The option parser.  Options come before the pattern, each a word of its
// own, and a value is the next word: DOS splits the command tail at blanks
// and knows no quotes, so "--areas=FILE" would be no easier to read there.
#include "app/options.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos/dos_names.h"
#include "platform/runtime/command_line.h"

RunOptionsRecord RunOptions;

namespace {

// Every option starts so; a pattern or a path never needs to.
constexpr std::string_view kOptionLead = "--";

bool IsOptionWord(const ShortString& word) { return word.view().starts_with(kOptionLead); }

// The value of the option at argument `at`: the next argument, when there
// is one and it is no option itself.
bool TakeValue(int at, ShortString* value) {
  if (at + 1 > ParamCount()) return false;
  *value = ParamStr(at + 1);
  return !IsOptionWord(*value);
}

}  // namespace

bool ParseHours(const ShortString& text, double* hours) {
  std::string_view digits = text.view();
  bool has_digit = false;
  int points = 0;
  for (char c : digits) {
    if (c >= '0' && c <= '9') {
      has_digit = true;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  if (!has_digit || points > 1) return false;
  // strtod, not std::from_chars: the C++ library's from_chars of a double
  // brings the C math library and its own locale code into every run, some
  // 300 KiB of resident memory for an option seldom given.  On the digits
  // and the point checked above, strtod reads what from_chars would in the
  // C locale, which the tool never leaves; 255 characters can neither
  // overflow nor underflow a double.
  std::string nul_ended(digits);
  char* end = nullptr;
  double value = std::strtod(nul_ended.c_str(), &end);
  if (end != nul_ended.c_str() + nul_ended.size()) return false;
  *hours = value;
  return true;
}

CommandLineRequest ParseOptions() {
  RunOptions = RunOptionsRecord();
  int at = 1;
  while (at <= ParamCount()) {
    ShortString word = ParamStr(at);
    if (!IsOptionWord(word)) break;
    std::string_view option = word.view();
    if (option == "--") {
      ++at;
      break;
    }
    if (option == "--version") return CommandLineRequest::kVersion;
    if (option == "--help") return CommandLineRequest::kHelp;
    if (option == "--verify") {
      if (RunOptions.verify) return CommandLineRequest::kUsage;
      RunOptions.verify = true;
      at += 1;
    } else if (option == "--areas") {
      if (RunOptions.routed || !TakeValue(at, &RunOptions.areas_file))
        return CommandLineRequest::kUsage;
      RunOptions.routed = true;
      RunOptions.areas_file_whole = ParamLength(at + 1) <= dos::kLongestDosName;
      at += 2;
    } else if (option == "--orphan-age") {
      ShortString value;
      if (RunOptions.orphan_age_given || !TakeValue(at, &value) ||
          !ParseHours(value, &RunOptions.orphan_age_hours))
        return CommandLineRequest::kUsage;
      RunOptions.orphan_age_given = true;
      at += 2;
    } else {
      return CommandLineRequest::kUsage;
    }
  }
  RunOptions.pattern_argument = at;
  int rest = ParamCount() - at + 1;
  bool fits = RunOptions.routed ? rest == 1 : rest >= 3;
  return fits ? CommandLineRequest::kRun : CommandLineRequest::kUsage;
}
