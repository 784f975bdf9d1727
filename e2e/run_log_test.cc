// A run's record in a log, on the real binary: without a terminal the
// transcript starts with the run's date, version, folder and arguments and
// ends with its jobs counted and its exit code, at every end of the run;
// on a terminal neither line shows.  And the guard against a pattern that
// the shell expanded: a copy path or listing that is one of the TICs ends
// the run before anything is touched.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/inbound_fixture.h"

namespace {

using testing_support::Child;
using testing_support::Finish;
using testing_support::HeldListing;
using testing_support::ListFolder;
using testing_support::MakeReadOnly;
using testing_support::PathExists;
using testing_support::ReadFile;
using testing_support::ReadUntil;
using testing_support::RunResult;
using testing_support::StartVektic;
using testing_support::StartVekticOnTerminal;
using testing_support::WriteFile;

using Names = std::vector<std::string>;

const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} )");

class RunLogTest : public testing_support::InboundTest {
 protected:
  // "vektic 2.1.1", as --version gives it.
  std::string Program() {
    std::string out = Run({"--version"}).out;
    std::string version = out.substr(out.find(' ') + 1);
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
      version.pop_back();
    return "vektic " + version;
  }

  // Checks that `line` is the stamp and then `rest`.
  void ExpectLine(const std::string& line, const std::string& rest) {
    std::smatch stamp;
    ASSERT_TRUE(std::regex_search(line, stamp, kStamp, std::regex_constants::match_continuous))
        << line;
    EXPECT_EQ(line.substr(stamp.length()), Program() + rest + "\n");
  }

  void ExpectEnd(const RunResult& run, const std::string& counts) {
    ExpectLine(run.log_end, " ends: " + counts + ", exit code " + std::to_string(run.exit_code));
  }

  // The TICs of a run with one of each kind of job that counts: listed and
  // copied, orphaned, a file not here yet, a file that fails --verify.
  void AnnounceEveryKind() {
    WriteFile(In("A.TIC"), "File A.ZIP\r\nArea FILES\r\nDesc Listed\r\nSize 6\r\n");
    WriteFile(In("A.ZIP"), "listed");
    WriteTic("B.TIC", "GONE.ZIP");
    struct timespec old[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, In("B.TIC").c_str(), old, 0), 0);
    WriteTic("C.TIC", "LATER.ZIP");
    WriteFile(In("D.TIC"), "File D.ZIP\r\nArea FILES\r\nDesc Damaged\r\nSize 99\r\n");
    WriteFile(In("D.ZIP"), "short");
  }
};

TEST_F(RunLogTest, TheTranscriptStartsWithTheRunAndEndsWithItsJobsCounted) {
  AnnounceEveryKind();
  RunResult run = Run({"--verify", "--orphan-age", "24", "*.TIC", area(), listing()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectLine(run.log_start, " starts in " + inbound() +
                                ", arguments: --verify --orphan-age 24 '*.TIC' " + area() + " " +
                                listing());
  ExpectEnd(run, "listed and copied 1, orphaned 1, kept 2, failed copies 0");
  EXPECT_TRUE(run.err.starts_with("A.ZIP ")) << run.err;
  EXPECT_EQ(ListFolder(inbound()), (Names{"C.TIC", "D.TIC", "D.ZIP"}));
}

TEST_F(RunLogTest, AFailedCopyAndAnUnroutedAreaAreCounted) {
  Announce({{"A.TIC", "A.ZIP", "first", "First"}, {"B.TIC", "B.ZIP", "second", "Second"}});
  // Every copy of the run takes the one name, so the second fails.
  RunResult run = Run({"*.TIC", Area("ONE.ZIP"), listing()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectEnd(run, "listed and copied 1, orphaned 0, kept 0, failed copies 1");

  LayFreshFolders();
  Announce({{"A.TIC", "A.ZIP", "unrouted", "No route", "ELSEWHERE"}});
  WriteFile(root_ / "AREAS", "FILES " + area() + " " + listing() + "\n");
  run = Run({"--areas", root_ / "AREAS", "*.TIC"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectEnd(run, "listed and copied 0, orphaned 0, kept 1, failed copies 0");
}

// A fault of the command line, of the areas file, or a TIC for a target:
// the fault is framed by the two lines, with exit code 1.
TEST_F(RunLogTest, ARunRefusedWithOneHasBothLines) {
  WriteTic("A.TIC", "MISSING.ZIP");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string arguments;
  } cases[] = {
      {"no arguments", {}, "(none)"},
      {"a blank, a quote and a line end in an argument",
       {"it's", "a\nb c"},
       "'it'\\''s' $'a\\x0ab c'"},
      {"an unknown option", {"--quick", "*.TIC"}, "--quick '*.TIC'"},
      {"a missing areas file", {"--areas", "NOAREAS", "*.TIC"}, "--areas NOAREAS '*.TIC'"},
      {"a TIC for the copy path", {"*.TIC", "a.tic", listing()}, "'*.TIC' a.tic " + listing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_code, 1);
    ExpectLine(run.log_start, " starts in " + inbound() + ", arguments: " + c.arguments);
    ExpectEnd(run, "listed and copied 0, orphaned 0, kept 0, failed copies 0");
    EXPECT_NE(run.err, "");
  }
  EXPECT_EQ(ListFolder(inbound()), Names{"A.TIC"});
}

// A runtime error: the closing line comes after the line that explains it,
// with the error's number; standard output holds the runtime error alone.
TEST_F(RunLogTest, ARuntimeErrorEndsTheLogWithItsNumber) {
  Announce({{"A.TIC", "A.ZIP", "listed", "Listed and copied"},
            {"B.TIC", "B.ZIP", "read-only", "Cannot be erased"}});
  MakeReadOnly(In("B.ZIP"));
  RunResult run = RunAll();
  ASSERT_EQ(run.exit_code, 5);
  EXPECT_TRUE(std::regex_match(run.out,
                               std::regex(R"(Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)")))
      << run.out;
  EXPECT_TRUE(run.err.ends_with("(access denied); every run stops here until it can\n")) << run.err;
  ExpectEnd(run, "listed and copied 1, orphaned 0, kept 0, failed copies 0");
}

// A break: "^C", then the closing line with 255.
TEST_F(RunLogTest, ABreakEndsTheLogWith255) {
  Announce({{"A.TIC", "A.ZIP", "waits", "Waits for the listing"}});
  WriteFile(listing(), "");
  HeldListing held(listing());
  Child child = StartVektic(inbound(), Args());
  ASSERT_TRUE(ReadUntil(&child, "Waiting for another run on this listing...\n"));
  kill(child.pid, SIGTERM);
  ASSERT_EQ(Finish(&child), 255);
  EXPECT_TRUE(child.transcript.ends_with("^C\n")) << child.transcript;
  EXPECT_TRUE(child.log_end.ends_with(
      " ends: listed and copied 0, orphaned 0, kept 0, failed copies 0, exit code 255\n"))
      << child.log_end;
}

// --version and --help start no console, and write neither line.
TEST_F(RunLogTest, VersionAndHelpWriteNoLogLines) {
  for (const std::string option : {"--version", "--help"}) {
    RunResult run = Run({option});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.log_start, "");
    EXPECT_EQ(run.log_end, "");
  }
}

// On a terminal, drawn or plain, the screen is as before: neither line.
TEST_F(RunLogTest, ATerminalShowsNeitherLine) {
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(term);
    LayFreshFolders();
    Announce({{"A.TIC", "A.ZIP", "listed", "Listed on a terminal"}});
    Child child = StartVekticOnTerminal(inbound(), Args(), term);
    EXPECT_EQ(Finish(&child), 0);
    EXPECT_NE(child.terminal.find("Listed on a terminal"), std::string::npos) << child.terminal;
    EXPECT_EQ(child.terminal.find(" starts in "), std::string::npos) << child.terminal;
    EXPECT_EQ(child.terminal.find(" ends: "), std::string::npos) << child.terminal;
    EXPECT_EQ(child.transcript, "");
    EXPECT_EQ(child.log_start, "");
    EXPECT_EQ(child.log_end, "");
  }
}

// `vektic *.TIC ...` unquoted: the shell hands on the TICs, and the second
// and third would be the copy path and the listing.  Refused before the
// first job, in any letter case, with nothing touched.
TEST_F(RunLogTest, AnUnquotedPatternThatNamesATicAsTargetTouchesNothing) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"the shell's expansion",
       {"T0000001.TIC", "T0000002.TIC", "T0000003.TIC", "/srv/bbs/files", "FILES.DIR"},
       "the copy path T0000002.TIC is one of the TICs the pattern finds: quote the pattern"},
      {"in lower case",
       {"T0000001.TIC", "t0000002.tic", "t0000003.tic"},
       "the copy path t0000002.tic is one of the TICs the pattern finds: quote the pattern"},
      {"the listing, with the pattern quoted",
       {"*.tic", "FILES", "t0000003.tic"},
       "the listing t0000003.tic is one of the TICs the pattern finds: quote the pattern"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    Announce({{"T0000001.TIC", "F1.ZIP", "one", "First"},
              {"T0000002.TIC", "F2.ZIP", "two", "Second"},
              {"T0000003.TIC", "F3.ZIP", "three", "Third"}});
    const std::string second = ReadFile(In("T0000002.TIC"));
    const std::string third = ReadFile(In("T0000003.TIC"));
    RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.line + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ListFolder(inbound()), (Names{"F1.ZIP", "F2.ZIP", "F3.ZIP", "T0000001.TIC",
                                            "T0000002.TIC", "T0000003.TIC"}));
    EXPECT_EQ(ReadFile(In("T0000002.TIC")), second);
    EXPECT_EQ(ReadFile(In("T0000003.TIC")), third);
    EXPECT_EQ(ListFolder(area()), Names{});
  }
}

// A copy path or listing that the pattern does not find is as before.
TEST_F(RunLogTest, ATargetThePatternDoesNotFindIsTaken) {
  Announce({{"A.TIC", "A.ZIP", "listed", "Listed into the inbound"}});
  RunResult run = Run({"*.TIC", area(), "FILES.DIR"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(PathExists(In("FILES.DIR")));
  EXPECT_TRUE(PathExists(Area("A.ZIP")));
}

}  // namespace
