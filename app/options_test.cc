/*
 * Checks how command-line words and the option lines of an areas file become the settings of a
 * run. Parse installs a word list as the program's arguments and hands back what ParseOptions
 * makes of it; the tests then read the outcome from the global RunOptions. As that record is
 * shared, a check speaks for the latest Parse, and TakeOptionLines is called after a Parse whose
 * settings it adds to. ParseHours and OptionLineFault are tested by their arguments and results
 * alone.
 */
#include "app/options.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/runtime/command_line.h"

namespace {

// Parses `words` as the arguments after the program name.
CommandLineRequest Parse(std::vector<std::string> words) {
  // Static, so that the words and the pointers to them outlive this call; the next call replaces
  // both.
  static std::vector<std::string> arguments;
  static std::vector<char*> argv;
  arguments = std::move(words);
  // The program name takes index 0, so the first of `words` is argument 1. It goes in before any
  // pointer is taken, as an insertion moves the strings and would leave earlier pointers dangling.
  arguments.insert(arguments.begin(), "vektic");
  argv.clear();
  for (std::string& a : arguments) argv.push_back(a.data());
  // The list ends in a null pointer, as main's argv does; the count passed below leaves it out.
  argv.push_back(nullptr);
  CommandLineStart(static_cast<int>(arguments.size()), argv.data());
  return ParseOptions();
}

TEST(ParseOptionsTest, OptionsBeforeThePatternFillTheRecord) {
  ASSERT_EQ(Parse({"*.TIC", "files", "FILES.DIR"}), CommandLineRequest::kRun);
  EXPECT_EQ(RunOptions.pattern_argument, 1);
  EXPECT_FALSE(RunOptions.routed || RunOptions.verify || RunOptions.orphan_age_given);

  ASSERT_EQ(Parse({"--verify", "--orphan-age", "1.5", "--areas", "AREAS", "*.TIC"}),
            CommandLineRequest::kRun);
  // The words of option values count too: --verify is 1, --orphan-age and 1.5 are 2 and 3, --areas
  // and AREAS are 4 and 5, so the pattern is 6. With --areas no two arguments need follow it.
  EXPECT_EQ(RunOptions.pattern_argument, 6);
  EXPECT_TRUE(RunOptions.verify);
  EXPECT_TRUE(RunOptions.routed);
  EXPECT_EQ(RunOptions.areas_file.view(), "AREAS");
  EXPECT_TRUE(RunOptions.orphan_age_given);
  EXPECT_EQ(RunOptions.orphan_age_hours, 1.5);

  // After "--" a word that starts so is the pattern.
  ASSERT_EQ(Parse({"--verify", "--", "--odd.TIC", "files", "FILES.DIR"}), CommandLineRequest::kRun);
  // The "--" has an index of its own: --verify 1, "--" 2, the pattern 3.
  EXPECT_EQ(RunOptions.pattern_argument, 3);
  // The words after the pattern are no options.
  ASSERT_EQ(Parse({"*.TIC", "files", "FILES.DIR", "--bogus"}), CommandLineRequest::kRun);
  // The parse before this one set verify, so false here shows that a parse starts from a cleared
  // record.
  EXPECT_FALSE(RunOptions.verify);
}

// Words are judged from left to right, and the first that settles the outcome ends the parse:
// --help before --bogus gives help, --bogus before --help gives usage. After "--" the word --help
// is a mere pattern, so that line is a run.
TEST(ParseOptionsTest, VersionAndHelpAreTakenAsTheyCome) {
  EXPECT_EQ(Parse({"--version"}), CommandLineRequest::kVersion);
  EXPECT_EQ(Parse({"--help", "--bogus"}), CommandLineRequest::kHelp);
  EXPECT_EQ(Parse({"--verify", "--version", "*.TIC"}), CommandLineRequest::kVersion);
  EXPECT_EQ(Parse({"--bogus", "--help"}), CommandLineRequest::kUsage);
  EXPECT_EQ(Parse({"--", "--help", "files", "FILES.DIR"}), CommandLineRequest::kRun);
}

TEST(ParseHoursTest, WholeAndDecimalNumbersOnly) {
  const struct {
    const char* text;
    bool good;
    double hours;
  } cases[] = {
      {"0", true, 0},    {"12", true, 12}, {"1.5", true, 1.5}, {".5", true, 0.5},
      {"5.", true, 5},   {"007", true, 7}, {"", false, 0},     {".", false, 0},
      {"-1", false, 0},  {"+1", false, 0}, {"1e3", false, 0},  {"1.2.3", false, 0},
      {"1,5", false, 0}, {" 1", false, 0}, {"inf", false, 0},  {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    // No good case yields -1, so finding it afterwards shows that a refused text leaves the
    // caller's value alone.
    double hours = -1;
    EXPECT_EQ(ParseHours(ShortString(c.text), &hours), c.good) << c.text;
    EXPECT_EQ(hours, c.good ? c.hours : -1) << c.text;
  }
}

TEST(ParseOptionsTest, TheBadFolderAndTheRelease) {
  ASSERT_EQ(Parse({"--bad", "BAD", "*.TIC", "files", "FILES.DIR"}), CommandLineRequest::kRun);
  EXPECT_TRUE(RunOptions.bad_given);
  EXPECT_EQ(RunOptions.bad_folder.view(), "BAD");
  // 0 stands for a folder given on the command line; one from the areas file has its line number
  // here.
  EXPECT_EQ(RunOptions.bad_line, 0);
  EXPECT_FALSE(RunOptions.release);

  // --release ends the options: every word after it is a name.
  ASSERT_EQ(Parse({"--bad", "BAD", "--release", "A.TIC", "--verify"}), CommandLineRequest::kRun);
  EXPECT_TRUE(RunOptions.release);
  // --bad 1, BAD 2, --release 3, so the first name is argument 4.
  EXPECT_EQ(RunOptions.release_argument, 4);
  EXPECT_FALSE(RunOptions.verify);
  ASSERT_EQ(Parse({"--areas", "AREAS", "--release", "*"}), CommandLineRequest::kRun);
  EXPECT_TRUE(RunOptions.routed);
  // A release without --bad is accepted beside --areas, since an option line of the areas file may
  // set the folder.
  EXPECT_FALSE(RunOptions.bad_given);

  // In the second case --verify is not taken as the folder's name, or the three words left would
  // make a valid run. The third shows that repeating an option is refused even with the same
  // value.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--bad"},
           {"--bad", "--verify", "*.TIC", "files", "FILES.DIR"},
           {"--bad", "A", "--bad", "A", "*.TIC", "files", "FILES.DIR"},
           {"--bad", "BAD", "--release"},
           {"--release", "A.TIC"},
           {"--verify", "--release", "A.TIC"},
       }) {
    EXPECT_EQ(Parse(words), CommandLineRequest::kUsage) << words.front();
  }
}

// --report takes the arguments of a run, in either form, and moves
// nothing: it goes with no --release.
TEST(ParseOptionsTest, TheReportTakesTheArgumentsOfARun) {
  ASSERT_EQ(Parse({"--report", "*.TIC", "files", "FILES.DIR"}), CommandLineRequest::kRun);
  EXPECT_TRUE(RunOptions.report);
  EXPECT_EQ(RunOptions.pattern_argument, 2);
  EXPECT_FALSE(RunOptions.routed);
  ASSERT_EQ(Parse({"--verify", "--areas", "AREAS", "--report", "*.TIC"}), CommandLineRequest::kRun);
  EXPECT_TRUE(RunOptions.report && RunOptions.routed && RunOptions.verify);
  // --report takes no value and may stand among the other options: --areas and AREAS are 2 and 3,
  // --report 4, the pattern 5.
  EXPECT_EQ(RunOptions.pattern_argument, 5);
  ASSERT_EQ(Parse({"*.TIC", "files", "FILES.DIR"}), CommandLineRequest::kRun);
  EXPECT_FALSE(RunOptions.report);

  // The number of arguments must fit the form: three without --areas, so "*.TIC", "files" is too
  // few, and one with it, so the same two are too many.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--report"},
           {"--report", "*.TIC", "files"},
           {"--report", "--areas", "AREAS"},
           {"--report", "--areas", "AREAS", "*.TIC", "files"},
           {"--report", "--report", "*.TIC", "files", "FILES.DIR"},
           {"--report", "--bad", "BAD", "--release", "A.TIC"},
           {"--areas", "AREAS", "--report", "--release", "*"},
       }) {
    EXPECT_EQ(Parse(words), CommandLineRequest::kUsage) << words.back();
  }
}

// What an option line may hold: an option that the file may set, with its
// value where it takes one.
TEST(OptionLineFaultTest, OnlyTheOptionsOfTheFileWithTheirValues) {
  // The first field is the option's name and is not counted as a value: "--bad", "A", "B" has 2.
  // Names are matched with their case, so --Verify is unknown, while --areas is known but barred
  // from the file.
  const struct {
    std::vector<std::string> fields;
    const char* fault;
  } cases[] = {
      {{"--verify"}, ""},
      {{"--orphan-age", "1.5"}, ""},
      {{"--bad", "/srv/fido/bad folder"}, ""},
      {{"--verify", "yes"}, "--verify takes no value"},
      {{"--orphan-age"}, "--orphan-age takes one value (HOURS), not 0"},
      {{"--bad", "A", "B"}, "--bad takes one value (FOLDER), not 2"},
      {{"--orphan-age", "-1"}, "--orphan-age -1: no number of hours"},
      {{"--areas", "AREAS"}, "--areas cannot be set in the areas file"},
      {{"--help"}, "--help cannot be set in the areas file"},
      {{"--report"}, "--report cannot be set in the areas file"},
      {{"--"}, "-- cannot be set in the areas file"},
      {{"--Verify"}, "--Verify is no option"},
  };
  for (const auto& c : cases) EXPECT_EQ(OptionLineFault(c.fields), c.fault) << c.fields.front();
}

// The option lines join the command line's options; one given in both
// places agrees only with the same value.
TEST(TakeOptionLinesTest, AnOptionInBothPlacesMustAgree) {
  // Values are compared by meaning: 24.0 agrees with 24, and "bad\" with BAD, despite case and the
  // separator at the end. A difference from the command line is a conflict, a repeat within the
  // file a fault.
  const struct {
    std::vector<std::string> words;  // the command line
    std::vector<OptionLine> lines;
    OptionLinesResult result;
    const char* fault;
  } cases[] = {
      {{"--areas", "AREAS", "*.TIC"},
       {{{"--verify"}, 1}, {{"--orphan-age", "24"}, 2}, {{"--bad", "BAD"}, 5}},
       OptionLinesResult::kTaken,
       ""},
      {{"--verify", "--orphan-age", "24.0", "--bad", "bad\\", "--areas", "AREAS", "*.TIC"},
       {{{"--verify"}, 1}, {{"--orphan-age", "24"}, 2}, {{"--bad", "BAD"}, 3}},
       OptionLinesResult::kTaken,
       ""},
      {{"--orphan-age", "12", "--areas", "AREAS", "*.TIC"},
       {{{"--orphan-age", "24"}, 4}},
       OptionLinesResult::kConflict,
       "AREAS:4: --orphan-age 24 differs from --orphan-age 12 on the command line"},
      {{"--bad", "OTHER", "--areas", "AREAS", "*.TIC"},
       {{{"--bad", "BAD"}, 2}},
       OptionLinesResult::kConflict,
       "AREAS:2: --bad BAD differs from --bad OTHER on the command line"},
      {{"--areas", "AREAS", "*.TIC"},
       {{{"--verify"}, 1}, {{"--verify"}, 3}},
       OptionLinesResult::kFault,
       "AREAS:3: --verify given twice (first on line 1)"},
  };
  for (const auto& c : cases) {
    // Refills RunOptions for this case, so that no option line taken in an earlier one remains.
    ASSERT_EQ(Parse(c.words), CommandLineRequest::kRun);
    std::string fault;
    EXPECT_EQ(TakeOptionLines(c.lines, "AREAS", &fault), c.result) << c.fault;
    EXPECT_EQ(fault, c.fault);
    if (c.result != OptionLinesResult::kTaken) continue;
    EXPECT_TRUE(RunOptions.verify);
    EXPECT_EQ(RunOptions.orphan_age_hours, 24);
    EXPECT_TRUE(RunOptions.bad_given);
    // The flags of on_command_line run parallel to kOptionTable, so the entry's distance from the
    // table's start is its index.
    bool bad_given_first = RunOptions.on_command_line[FindOption("--bad") - kOptionTable];
    EXPECT_EQ(RunOptions.bad_line, bad_given_first ? 0 : 5);
  }
}

}  // namespace
