// The options before the pattern, on the real binary: the faults of the
// command line, and --version and --help.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// Compared whole with standard error in the fault cases and with the start of the `--help` output,
// so a change to one space, box character or the final newline here fails both tests.
const std::string kUsage =
    "Syntax: VekTic <TICfile> <copypath> <PCBDir>\n"
    "                   ▲         ▲        ▲\n"
    "                   │         │        │\n"
    "                   │         │        └─── OutPut File of validated files.\n"
    "                   │         └──────────── Directory to move file(s) to.\n"
    "                   └────────────────────── TIC files to process.\n";

// The version as project() of the build sets it.
std::string ProjectVersion() {
  // Read from the source tree while the test runs, so a binary built before a version change fails
  // until it is built again.
  std::ifstream file(std::string(VEKTIC_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << file.rdbuf();
  std::smatch match;
  std::string cmake = text.str();
  // `match` points into `cmake`, which must therefore be a named string that outlives it. A line
  // `project(vektic VERSION 1.2.3` gives "1.2.3"; with no match the expectation fails and the
  // result is an empty string.
  EXPECT_TRUE(std::regex_search(cmake, match, std::regex(R"(project\(vektic VERSION ([0-9.]+))")));
  return match[1];
}

class OptionsTest : public testing_support::InboundTest {
 protected:
  // An inbound of one announced file and one orphan, which any run that
  // got as far as the search would change.
  OptionsTest() {
    Announce({{.tic = "A.TIC", .file = "A.ZIP", .content = "bytes", .description = "A file"}});
    WriteTic("B.TIC", "MISSING.ZIP");
  }
  void ExpectInboundUntouched() {
    EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP", "B.TIC"}));
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});
    EXPECT_EQ(ListFolder(lists()), std::vector<std::string>{});
  }
};

TEST_F(OptionsTest, FaultsOfTheCommandLineShowTheUsageScreen) {
  const std::string areas = root_ / "AREAS";
  // Some cases turn on which word an option takes. In `--areas --verify *.TIC`, taking `--verify`
  // as the areas file would leave a lone pattern, a valid routed run; the usage screen shows that
  // it is not taken so.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "*.TIC", area(), listing()},
      {"--Verify", "*.TIC", area(), listing()},  // options are case-sensitive
      {"--verify"},
      {"--verify", "*.TIC", area()},
      {"--verify", "--verify", "*.TIC", area(), listing()},
      {"--", "*.TIC", area()},
      {"--areas"},
      {"--areas", areas},
      {"--areas", "--verify", "*.TIC"},
      {"--areas", areas, "*.TIC", area()},
      {"--areas", areas, "*.TIC", area(), listing()},
      {"--areas", areas, "--areas", areas, "*.TIC"},
      {"--orphan-age"},
      {"--orphan-age", "*.TIC", area(), listing()},
      {"--orphan-age", "-1", "*.TIC", area(), listing()},
      {"--orphan-age", "1.2.3", "*.TIC", area(), listing()},
      {"--orphan-age", "2h", "*.TIC", area(), listing()},
      {"--orphan-age", "1", "--orphan-age", "2", "*.TIC", area(), listing()},
  };
  for (const auto& args : cases) {
    std::string words;
    for (const std::string& word : args) words += word + " ";
    SCOPED_TRACE(words);
    RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, kUsage);
    EXPECT_EQ(run.out, "");
    // Checked inside the loop because the cases share one inbound: a case that changes it is
    // reported under its own command line.
    ExpectInboundUntouched();
  }
}

TEST_F(OptionsTest, VersionPrintsTheNameAndTheProjectsVersion) {
  // The last case has no pattern, a fault for `--verify` alone, so `--version` must win over the
  // check of the remaining words.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--version", "*.TIC", area(), listing()}, {"--verify", "--version"}}) {
    RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "VekTic " + ProjectVersion() + "\n");
    EXPECT_EQ(run.err, "");
  }
  ExpectInboundUntouched();
}

TEST_F(OptionsTest, HelpPrintsTheUsageAndEveryOptionOnALine) {
  RunResult run = Run({"--help", "*.TIC", area(), listing()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  // Must stop the test on a mismatch: with output shorter than the usage text, the `substr` below
  // would throw.
  ASSERT_EQ(run.out.substr(0, kUsage.size()), kUsage);
  std::istringstream rest(run.out.substr(kUsage.size()));
  std::vector<std::string> options;
  std::vector<std::string> helps;
  for (std::string line; std::getline(rest, line);) {
    if (!line.starts_with("  --")) continue;
    // The name ends at the first space after the indent: in "  --verify  Text" that is position
    // 10, so 8 characters from position 2 give "--verify".
    options.push_back(line.substr(2, line.find(' ', 2) - 2));
    // The help starts after the first run of two spaces, so a single space before an option's
    // argument does not end the search. An option line without such a gap makes `substr` throw.
    helps.push_back(line.substr(line.find_first_not_of(' ', line.find("  ", 2))));
  }
  std::vector<std::string> table_options;
  std::vector<std::string> table_helps;
  for (const OptionRecord& option : kOptionTable) {
    table_options.emplace_back(option.name);
    table_helps.emplace_back(option.help);
  }
  // Order counts too: the help must list the options in the table's order.
  EXPECT_EQ(options, table_options);
  EXPECT_EQ(helps, table_helps);
  ExpectInboundUntouched();
}

// From a terminal, too, neither draws anything: the text is on standard
// output alone.
TEST_F(OptionsTest, VersionAndHelpLeaveTheTerminalAlone) {
  for (const char* option : {"--version", "--help"}) {
    Child child =
        StartVekticOnTerminal(inbound(), {option}, "xterm", testing_support::TerminalOutput::kPipe);
    EXPECT_EQ(Finish(&child), 0) << option;
    EXPECT_EQ(child.terminal, "") << option;
    // Without this, a run that printed nothing anywhere would pass.
    EXPECT_NE(child.out, "") << option;
  }
}

TEST_F(OptionsTest, OptionsThatParseLeaveThePlainRunAsItIs) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--", "B.TIC", area(), listing()}, {"--verify", "--", "B.TIC", area(), listing()}}) {
    RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, OrphanLine("B.TIC"));
    // Lays the orphan again, so that the second command line meets the same inbound as the first.
    WriteTic("B.TIC", "MISSING.ZIP");
  }
}

}  // namespace

}  // namespace e2e
