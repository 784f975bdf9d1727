// The option parser.  Options come before the pattern, each a word of its
// own, and a value is the next word: DOS splits the command tail at blanks
// and knows no quotes, so "--areas=FILE" would be no easier to read there.
#include "app/options.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/option_table.h"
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

// Notes in RunOptions what the option at argument `at` asks, with its
// value from the next argument when the table gives it one.  False, for a
// fault of the command line, when that value is missing or is no number of
// hours.
bool TakeOption(const OptionRecord& option, int at) {
  ShortString value;
  if (!option.value.empty() && !TakeValue(at, &value)) return false;
  switch (option.kind) {
    case OptionKind::kAreas:
      RunOptions.areas_file = value;
      RunOptions.routed = true;
      RunOptions.areas_file_whole = ParamLength(at + 1) <= dos::kLongestDosName;
      return true;
    case OptionKind::kVerify:
      RunOptions.verify = true;
      return true;
    case OptionKind::kOrphanAge:
      if (!ParseHours(value, &RunOptions.orphan_age_hours)) return false;
      RunOptions.orphan_age_given = true;
      return true;
    case OptionKind::kVersion:
    case OptionKind::kHelp:
    case OptionKind::kEndOfOptions:
      break;
  }
  return false;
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
  bool given[kOptionCount] = {};
  int at = 1;
  while (at <= ParamCount()) {
    ShortString word = ParamStr(at);
    if (!IsOptionWord(word)) break;
    const OptionRecord* option = FindOption(word.view());
    if (option == nullptr) return CommandLineRequest::kUsage;
    if (option->kind == OptionKind::kEndOfOptions) {
      ++at;
      break;
    }
    if (option->kind == OptionKind::kVersion) return CommandLineRequest::kVersion;
    if (option->kind == OptionKind::kHelp) return CommandLineRequest::kHelp;
    bool& seen = given[option - kOptionTable];
    if (seen || !TakeOption(*option, at)) return CommandLineRequest::kUsage;
    seen = true;
    at += option->value.empty() ? 1 : 2;
  }
  RunOptions.pattern_argument = at;
  int rest = ParamCount() - at + 1;
  bool fits = RunOptions.routed ? rest == 1 : rest >= 3;
  return fits ? CommandLineRequest::kRun : CommandLineRequest::kUsage;
}
