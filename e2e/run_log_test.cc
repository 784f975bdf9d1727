// A run's record in a log, on the real binary: without a terminal the
// transcript starts with the run's date, version, folder and arguments and
// ends with its jobs counted and its exit code, at every end of the run;
// on a terminal neither line shows.  And the guard against a pattern that
// the shell expanded: a copy path or listing that is one of the TICs ends
// the run before anything is touched.
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"
#include "testing/power_cut.h"
#include "testing/whole_run.h"

namespace e2e {

namespace {

using testing_support::FolderState;
using testing_support::Snapshot;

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

  // Writes to `folder` the TICs of a run with one of each kind of job that
  // counts: listed and copied, orphaned, a file not here yet, a file that
  // fails --verify.
  static void AnnounceEveryKind(const std::string& folder) {
    WriteFile(folder + "/A.TIC", "File A.ZIP\r\nArea FILES\r\nDesc Listed\r\nSize 6\r\n");
    WriteFile(folder + "/A.ZIP", "listed");
    WriteFile(folder + "/B.TIC", "File GONE.ZIP\r\nArea FILES\r\nDesc Orphan\r\n");
    WriteFile(folder + "/C.TIC", "File LATER.ZIP\r\nArea FILES\r\nDesc Later\r\n");
    WriteFile(folder + "/D.TIC", "File D.ZIP\r\nArea FILES\r\nDesc Damaged\r\nSize 99\r\n");
    WriteFile(folder + "/D.ZIP", "short");
  }
};

// The orphan is a TIC that came into the inbound in 1970 by its
// status-change time, which no call of the system sets: the inbound is on
// a file system of the test's own, where debugfs writes the time into the
// inode while it is not mounted.
TEST_F(RunLogTest, TheTranscriptStartsWithTheRunAndEndsWithItsJobsCounted) {
  MakeFolder(root_ / "disk");
  testing_support::Ext4Image disk(root_ / "disk", 16);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string inbound = disk.root() + "/inbound";
  MakeFolder(inbound);
  AnnounceEveryKind(inbound);
  if (!disk.SetStatusChangeTime({inbound + "/B.TIC"}, 0)) GTEST_SKIP() << disk.why();
  RunResult run = testing_support::RunVektic(
      inbound, {"--verify", "--orphan-age", "24", "*.TIC", area(), listing()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectLine(run.log_start, " starts in " + inbound +
                                ", arguments: --verify --orphan-age 24 '*.TIC' " + area() + " " +
                                listing());
  ExpectEnd(run, "listed and copied 1, re-sent 0, orphaned 1, kept 2, failed copies 0");
  EXPECT_TRUE(run.err.starts_with("A.ZIP ")) << run.err;
  EXPECT_EQ(ListFolder(inbound), (Names{"C.TIC", "D.TIC", "D.ZIP"}));
}

TEST_F(RunLogTest, AFailedCopyAndAnUnroutedAreaAreCounted) {
  Announce({{"A.TIC", "A.ZIP", "first", "First"}, {"B.TIC", "B.ZIP", "second", "Second"}});
  // Every copy of the run takes the one name, so the second fails.
  RunResult run = Run({"*.TIC", Area("ONE.ZIP"), listing()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectEnd(run, "listed and copied 1, re-sent 0, orphaned 0, kept 0, failed copies 1");

  LayFreshFolders();
  Announce({{"A.TIC", "A.ZIP", "unrouted", "No route", "ELSEWHERE"}});
  WriteFile(root_ / "AREAS", "FILES " + area() + " " + listing() + "\n");
  run = Run({"--areas", root_ / "AREAS", "*.TIC"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectEnd(run, "listed and copied 0, re-sent 0, orphaned 0, kept 1, failed copies 0");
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
    ExpectEnd(run, "listed and copied 0, re-sent 0, orphaned 0, kept 0, failed copies 0");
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
  ExpectEnd(run, "listed and copied 1, re-sent 0, orphaned 0, kept 0, failed copies 0");
}

// A break: "^C", then the closing line with 255.
TEST_F(RunLogTest, ABreakEndsTheLogWith255) {
  Announce({{"A.TIC", "A.ZIP", "waits", "Waits for the listing"}});
  WriteFile(listing(), "");
  HeldListing held(listing());
  Child child = StartVektic(inbound(), Args());
  ASSERT_TRUE(ReadUntil(&child, kListingWait));
  kill(child.pid, SIGTERM);
  ASSERT_EQ(Finish(&child), 255);
  EXPECT_TRUE(child.transcript.ends_with("^C\n")) << child.transcript;
  EXPECT_TRUE(
      child.log_end.ends_with(" ends: listed and copied 0, re-sent 0, orphaned 0, kept 0, failed "
                              "copies 0, exit code 255\n"))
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
// and third would be the copy path and the listing.  A copy path or listing
// that is one of the TICs the pattern finds is refused before the first
// job, whatever path names it: the file itself is compared, not the text.
// In a routed run the areas file names the targets, and its line is given.
// Nothing is touched: no entry, no copy, no erase.
TEST_F(RunLogTest, ATicAsTargetIsRefusedWhateverNamesIt) {
  const std::string quote = " is one of the TICs the pattern finds: quote the pattern";
  const std::string found = " is one of the TICs the pattern finds";
  const struct {
    const char* what;
    std::vector<std::string> args;  // --areas AREAS stands before them when `areas` is given
    std::string areas;              // the areas file
    std::string line;
  } cases[] = {
      {"the shell's expansion",
       {"A.TIC", "B.TIC", "C.TIC", "/srv/bbs/files", "FILES.DIR"},
       "",
       "the copy path B.TIC" + quote},
      {"in lower case", {"A.TIC", "b.tic", "c.tic"}, "", "the copy path b.tic" + quote},
      {"the listing, with the pattern quoted",
       {"*.tic", "FILES", "c.tic"},
       "",
       "the listing c.tic" + quote},
      {"the copy path through the working folder",
       {"*.TIC", "./B.TIC", "../FILES.DIR"},
       "",
       "the copy path ./B.TIC" + quote},
      {"the listing through the working folder",
       {"*.TIC", "../files", "./C.TIC"},
       "",
       "the listing ./C.TIC" + quote},
      {"through the inbound's own name",
       {"*.TIC", "../inbound/B.TIC", "../FILES.DIR"},
       "",
       "the copy path ../inbound/B.TIC" + quote},
      {"through the inbound's name in another case, DOS separators",
       {"*.TIC", "..\\INBOUND\\B.TIC", "../FILES.DIR"},
       "",
       "the copy path ..\\INBOUND\\B.TIC" + quote},
      {"an absolute copy path, a relative pattern",
       {"*.TIC", In("B.TIC"), "../FILES.DIR"},
       "",
       "the copy path " + In("B.TIC") + quote},
      {"an absolute pattern, a bare listing",
       {In("*.TIC"), "../files", "C.TIC"},
       "",
       "the listing C.TIC" + quote},
      {"a pattern without a wildcard, an absolute listing",
       {"A.TIC", "../files", In("C.TIC")},
       "",
       "the listing " + In("C.TIC") + quote},
      {"a listing that is a hard link of a TIC",
       {"*.TIC", "../files", "../lists/LINKED.DIR"},
       "",
       "the listing ../lists/LINKED.DIR" + quote},
      {"a route's listing",
       {"*.TIC"},
       "FILES ../files ../inbound/C.TIC\n",
       "AREAS:1: listing ../inbound/C.TIC" + found},
      {"the listing of the route for every other area, on its line",
       {"*.TIC"},
       "NODELIST ../files ../lists/NODELIST.DIR\n* ../files ./c.tic\n",
       "AREAS:2: listing ./c.tic" + found},
      {"a route's listing that is a hard link of a TIC",
       {"*.TIC"},
       "FILES ../files ../lists/LINKED.DIR\n",
       "AREAS:1: listing ../lists/LINKED.DIR" + found},
      {"a route's folder, which must be a folder",
       {"*.TIC"},
       "FILES ../inbound/B.TIC ../lists/FILES.DIR\n",
       "AREAS:1: folder ../inbound/B.TIC is no folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    Announce({{"A.TIC", "FA.ZIP", "one", "First"},
              {"B.TIC", "FB.ZIP", "two", "Second"},
              {"C.TIC", "FC.ZIP", "three", "Third"}});
    ASSERT_EQ(link(In("A.TIC").c_str(), (lists() + "/LINKED.DIR").c_str()), 0);
    std::vector<std::string> args = c.args;
    if (!c.areas.empty()) {
      WriteFile(root_ / "AREAS", c.areas);
      args.insert(args.begin(), {"--areas", "../AREAS"});
    }
    const FolderState before = Snapshot(root_.path(), true);
    RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, (c.areas.empty() ? "" : "../") + c.line + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Snapshot(root_.path(), true) == before);
  }
}

// A copy path or listing that the pattern does not find is as before: a
// file of the inbound that the pattern does not match, one named like a
// TIC in another folder, one the search passes over as hidden.
TEST_F(RunLogTest, ATargetThePatternDoesNotFindIsTaken) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string areas;
    std::string listing;  // under the root, made before the run
  } cases[] = {
      {"a listing in the inbound", {"*.TIC", "../files", "FILES.DIR"}, "", "inbound/FILES.DIR"},
      {"a listing named like a TIC elsewhere",
       {"*.TIC", "../files", "../files/X.TIC"},
       "",
       "files/X.TIC"},
      {"a hidden listing named like a TIC", {"*.TIC", "../files", ".X.TIC"}, "", "inbound/.X.TIC"},
      {"a route's listing named like a TIC elsewhere",
       {"*.TIC"},
       "FILES ../files ../lists/X.TIC\n",
       "lists/X.TIC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    Announce({{"A.TIC", "FA.ZIP", "one", "Listed"}});
    WriteFile(root_ / c.listing, "");
    std::vector<std::string> args = c.args;
    if (!c.areas.empty()) {
      WriteFile(root_ / "AREAS", c.areas);
      args.insert(args.begin(), {"--areas", "../AREAS"});
    }
    RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(ReadFile(root_ / c.listing).find("Listed"), std::string::npos);
    EXPECT_TRUE(PathExists(Area("FA.ZIP")));
    EXPECT_FALSE(PathExists(In("A.TIC")));
  }
}

}  // namespace

}  // namespace e2e
