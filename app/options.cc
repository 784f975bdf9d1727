// The option parser.  Options come before the pattern, each a word of its
// own, and a value is the next word: DOS splits the command tail at blanks
// and knows no quotes, so "--areas=FILE" would be no easier to read there.
#include "app/options.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/option_table.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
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

// Notes in RunOptions what `option` asks, with `value` where the table
// gives it one.  False when the value is no number of hours.
bool ApplyOption(const OptionRecord& option, const ShortString& value) {
  switch (option.kind) {
    case OptionKind::kAreas:
      RunOptions.areas_file = value;
      RunOptions.routed = true;
      return true;
    case OptionKind::kVerify:
      RunOptions.verify = true;
      return true;
    case OptionKind::kOrphanAge:
      if (!ParseHours(value, &RunOptions.orphan_age_hours)) return false;
      RunOptions.orphan_age_given = true;
      RunOptions.orphan_age_text = value;
      return true;
    case OptionKind::kBad:
      RunOptions.bad_folder = value;
      RunOptions.bad_given = true;
      return true;
    case OptionKind::kReport:
      RunOptions.report = true;
      return true;
    case OptionKind::kRelease:
    case OptionKind::kVersion:
    case OptionKind::kHelp:
    case OptionKind::kEndOfOptions:
      break;
  }
  return false;
}

// Notes in RunOptions what the option at argument `at` asks, with its
// value from the next argument when the table gives it one.  False, for a
// fault of the command line, when that value is missing or is no number of
// hours.
bool TakeOption(const OptionRecord& option, int at) {
  ShortString value;
  if (!option.value.empty() && !TakeValue(at, &value)) return false;
  if (!ApplyOption(option, value)) return false;
  if (option.kind == OptionKind::kAreas)
    RunOptions.areas_file_whole = ParamLength(at + 1) <= dos::kLongestDosName;
  return true;
}

// --release ends the options: every word after it is a name, one at least,
// and the bad folder comes from --bad or the areas file.  A report changes
// nothing, so it moves nothing back either.
CommandLineRequest TakeRelease(int at) {
  RunOptions.release = true;
  RunOptions.release_argument = at + 1;
  bool has_folder = RunOptions.bad_given || RunOptions.routed;
  return at < ParamCount() && has_folder && !RunOptions.report ? CommandLineRequest::kRun
                                                               : CommandLineRequest::kUsage;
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
    const OptionRecord* option = FindOption(word.view());
    if (option == nullptr) return CommandLineRequest::kUsage;
    if (option->kind == OptionKind::kEndOfOptions) {
      ++at;
      break;
    }
    if (option->kind == OptionKind::kVersion) return CommandLineRequest::kVersion;
    if (option->kind == OptionKind::kHelp) return CommandLineRequest::kHelp;
    if (option->kind == OptionKind::kRelease) return TakeRelease(at);
    bool& seen = RunOptions.on_command_line[option - kOptionTable];
    if (seen || !TakeOption(*option, at)) return CommandLineRequest::kUsage;
    seen = true;
    at += option->value.empty() ? 1 : 2;
  }
  RunOptions.pattern_argument = at;
  int rest = ParamCount() - at + 1;
  bool fits = RunOptions.routed ? rest == 1 : rest >= 3;
  return fits ? CommandLineRequest::kRun : CommandLineRequest::kUsage;
}

std::string OptionLineFault(const std::vector<std::string>& fields) {
  const std::string& name = fields.front();
  const OptionRecord* option = FindOption(name);
  if (option == nullptr) return name + " is no option";
  if (!option->in_areas_file) return name + " cannot be set in the areas file";
  size_t values = fields.size() - 1;
  if (option->value.empty() && values != 0) return name + " takes no value";
  if (!option->value.empty() && values != 1)
    return name + " takes one value (" + std::string(option->value) + "), not " +
           std::to_string(values);
  double hours = 0;
  if (option->kind == OptionKind::kOrphanAge && !ParseHours(ShortString(fields[1]), &hours))
    return name + " " + fields[1] + ": no number of hours";
  return "";
}

namespace {

// `folder` folded as DOS compares names, without separators at its end.
std::string FolderKey(const ShortString& folder) {
  std::string key = dos::FoldCase(folder.view());
  while (key.size() > 1 && dos::IsSeparator(key.back())) key.pop_back();
  return key;
}

// True when the command line's value of `option` and `value`, the areas
// file's, are the same value.
bool SameValue(const OptionRecord& option, const ShortString& value) {
  switch (option.kind) {
    case OptionKind::kOrphanAge: {
      double hours = 0;
      return ParseHours(value, &hours) && hours == RunOptions.orphan_age_hours;
    }
    case OptionKind::kBad: {
      if (FolderKey(value) == FolderKey(RunOptions.bad_folder)) return true;
      dos::FileIdentity file_folder;
      dos::FileIdentity command_folder;
      return dos::GetNameIdentity(value, &file_folder) == dos::kOk &&
             dos::GetNameIdentity(RunOptions.bad_folder, &command_folder) == dos::kOk &&
             file_folder == command_folder;
    }
    default:
      return true;  // an option without a value
  }
}

// The option's form with the command line's value, for a fault line.
std::string CommandLineForm(const OptionRecord& option) {
  std::string form(option.name);
  if (option.kind == OptionKind::kOrphanAge) form += " " + RunOptions.orphan_age_text.str();
  if (option.kind == OptionKind::kBad) form += " " + RunOptions.bad_folder.str();
  return form;
}

}  // namespace

OptionLinesResult TakeOptionLines(const std::vector<OptionLine>& lines, const std::string& file,
                                  std::string* fault) {
  int first_line[kOptionCount] = {};
  for (const OptionLine& line : lines) {
    const OptionRecord& option = *FindOption(line.fields.front());
    size_t row = &option - kOptionTable;
    std::string where = file + ":" + std::to_string(line.line) + ": ";
    if (first_line[row] != 0) {
      *fault = where + std::string(option.name) + " given twice (first on line " +
               std::to_string(first_line[row]) + ")";
      return OptionLinesResult::kFault;
    }
    first_line[row] = line.line;
    ShortString value(line.fields.size() > 1 ? line.fields[1] : std::string());
    if (RunOptions.on_command_line[row]) {
      if (SameValue(option, value)) continue;
      std::string form = line.fields[0];
      if (line.fields.size() > 1) form += " " + line.fields[1];
      *fault = where + form + " differs from " + CommandLineForm(option) + " on the command line";
      return OptionLinesResult::kConflict;
    }
    ApplyOption(option, value);
    if (option.kind == OptionKind::kBad) RunOptions.bad_line = line.line;
  }
  return OptionLinesResult::kTaken;
}
