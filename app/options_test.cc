/*
 * Feeds word lists to ParseOptions through the command line it reads, then checks the request it
 * gives and the fields of the global RunOptions. Each parse overwrites that record, so its fields
 * must be checked before the next Parse call. ParseHours is tested apart, straight on its text.
 */
#include "app/options.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/runtime/command_line.h"

namespace {

// Parses `words` as the arguments after the program name.
CommandLineRequest Parse(std::vector<std::string> words) {
  // Static, so that the pointers in argv stay valid after the return; the next call replaces them.
  static std::vector<std::string> arguments;
  static std::vector<char*> argv;
  arguments = std::move(words);
  arguments.insert(arguments.begin(), "vektic");
  argv.clear();
  // The pointers are taken after the insert, which moves the strings and would leave earlier
  // pointers dangling.
  for (std::string& a : arguments) argv.push_back(a.data());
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
  // --verify is argument 1, --orphan-age and its value 2 and 3, --areas and its file 4 and 5, so
  // the pattern is 6.
  EXPECT_EQ(RunOptions.pattern_argument, 6);
  EXPECT_TRUE(RunOptions.verify);
  EXPECT_TRUE(RunOptions.routed);
  EXPECT_EQ(RunOptions.areas_file.view(), "AREAS");
  EXPECT_TRUE(RunOptions.orphan_age_given);
  EXPECT_EQ(RunOptions.orphan_age_hours, 1.5);

  // After "--" a word that starts so is the pattern.
  ASSERT_EQ(Parse({"--verify", "--", "--odd.TIC", "files", "FILES.DIR"}), CommandLineRequest::kRun);
  EXPECT_EQ(RunOptions.pattern_argument, 3);
  // The words after the pattern are no options.
  ASSERT_EQ(Parse({"*.TIC", "files", "FILES.DIR", "--bogus"}), CommandLineRequest::kRun);
  // The parse before this one set verify; false here shows that each parse starts from a fresh
  // record.
  EXPECT_FALSE(RunOptions.verify);
}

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
    // No accepted text gives -1, since a sign is refused, so finding it afterwards proves that a
    // failed parse left the value alone.
    double hours = -1;
    EXPECT_EQ(ParseHours(ShortString(c.text), &hours), c.good) << c.text;
    EXPECT_EQ(hours, c.good ? c.hours : -1) << c.text;
  }
}

}  // namespace
