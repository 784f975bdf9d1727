// The run from the command line to the end of every TIC job, on the real
// binary in temporary folders.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

const std::string kOrphanText = "Orphaned TIC file...";

// The listing lives in the file area, as most sysops keep it.
class DriverTest : public testing_support::InboundTest {
 protected:
  DriverTest() { listing_ = Area("FILES.DIR"); }
};

TEST_F(DriverTest, FewerThanThreeArgumentsShowTheUsageScreen) {
  WriteTic("A.TIC", "MISSING.ZIP");
  const std::string usage =
      "Syntax: VekTic <TICfile> <copypath> <PCBDir>\n"
      "                   ▲         ▲        ▲\n"
      "                   │         │        │\n"
      "                   │         │        └─── OutPut File of validated files.\n"
      "                   │         └──────────── Directory to move file(s) to.\n"
      "                   └────────────────────── TIC files to process.\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"*.TIC"}, {"*.TIC", area()}}) {
    RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, usage);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(PathExists(In("A.TIC")));  // nothing searched or erased
}

TEST_F(DriverTest, WordsAfterTheThirdAreIgnored) {
  WriteTic("A.TIC", "MISSING.ZIP");
  RunResult run = Run({"*.TIC", area(), listing(), "extra", "words"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, OrphanLine("A.TIC"));
}

TEST_F(DriverTest, NothingMatchingEndsQuietlyWithZero) {
  WriteTic("A.TIC", "MISSING.ZIP");
  for (const std::string pattern : {"*.XYZ", "NOWHERE\\*.TIC", "no/such/dir/*.TIC"}) {
    RunResult run = Run({pattern, area(), listing()});
    EXPECT_EQ(run.exit_code, 0) << pattern;
    EXPECT_EQ(run.err, "") << pattern;
  }
  EXPECT_TRUE(PathExists(In("A.TIC")));
}

TEST_F(DriverTest, OrphanedTicIsReportedAndErased) {
  WriteTic("NODEDIFF.TIC", "NODEDIFF.A21");
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0);
  // A 12-character name puts the message in column 33.
  EXPECT_EQ(run.err, OrphanLine("NODEDIFF.TIC"));
  EXPECT_EQ(run.err.find(kOrphanText), 32u);
  EXPECT_FALSE(PathExists(In("NODEDIFF.TIC")));
  EXPECT_FALSE(PathExists(listing()));  // the listing is not even opened
}

TEST_F(DriverTest, TicsAreTakenInByteOrderOfTheirNames) {
  for (const std::string name : {"C.TIC", "A.TIC", "b.tic", "B.TIC"}) WriteTic(name, "GONE");
  RunResult run = RunAll();
  EXPECT_EQ(run.err,
            OrphanLine("A.TIC") + OrphanLine("B.TIC") + OrphanLine("C.TIC") + OrphanLine("b.tic"));
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
}

TEST_F(DriverTest, HiddenFilesAndFoldersArePassedOver) {
  WriteTic("READONLY.TIC", "GONE");
  MakeReadOnly(In("READONLY.TIC"));
  WriteTic(".HIDDEN.TIC", "GONE");
  MakeFolder(In("FOLDER.TIC"));
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0);
  // The read-only TIC is read and reported, but DOS will not erase it.
  EXPECT_EQ(run.err, OrphanLine("READONLY.TIC"));
  EXPECT_EQ(ListFolder(inbound()),
            (std::vector<std::string>{".HIDDEN.TIC", "FOLDER.TIC", "READONLY.TIC"}));
}

TEST_F(DriverTest, EveryMatchIsTakenForATic) {
  WriteFile(In("NOTE.TIC"), "just some text\r\nwith no File line\r\n");
  RunResult run = RunAll();
  // Without a File line the announced name stays UNKNOWN, which is missing.
  EXPECT_EQ(run.err, OrphanLine("NOTE.TIC"));
  EXPECT_FALSE(PathExists(In("NOTE.TIC")));
}

TEST_F(DriverTest, AnnouncedNamesOutsideTheInboundCountAsMissing) {
  // Files a hostile TIC might aim at, one folder up from the inbound.
  WriteFile(root_ / "VICTIM.TXT", "precious");
  const std::vector<std::string> names = {"../VICTIM.TXT",
                                          "..\\VICTIM.TXT",
                                          root_ / "VICTIM.TXT",
                                          "C:" + root_.path() + "/VICTIM.TXT",
                                          "..",
                                          ".",
                                          ""};
  for (size_t i = 0; i < names.size(); ++i) WriteTic("T" + std::to_string(i) + ".TIC", names[i]);
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0);
  std::string expected;
  for (size_t i = 0; i < names.size(); ++i)
    expected += OrphanLine("T" + std::to_string(i) + ".TIC");
  EXPECT_EQ(run.err, expected);
  EXPECT_EQ(ReadFile(root_ / "VICTIM.TXT"), "precious");
  EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
}

TEST_F(DriverTest, PatternInAnotherFolderReadsTheNamesHere) {
  MakeFolder(In("OTHER"));
  WriteTic("OTHER/ELSE.TIC", "GONE");
  RunResult run = Run({"OTHER\\*.TIC", area(), listing()});
  // The found bare name is opened in the current folder, where it is not.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "ELSE.TIC cannot be opened for reading (file not found); every run stops here until "
            "it can\n");
  EXPECT_TRUE(run.out.starts_with("Runtime error 002 at ")) << run.out;
  EXPECT_TRUE(run.out.ends_with(".\r\n")) << run.out;
  EXPECT_EQ(run.out.size(), std::string("Runtime error 002 at 0000:0000.\r\n").size());
  EXPECT_TRUE(PathExists(In("OTHER/ELSE.TIC")));
}

// DOS takes 79 characters of the pattern.  One that is longer is refused
// before the search: cut, `./././...*.TIC` would end in `*` and take every
// file without an extension for a TIC, and erase it as orphaned.
TEST_F(DriverTest, PatternLongerThanDosTakesEndsTheRunBeforeTheSearch) {
  auto prefix = [](int pairs) {
    std::string text;
    for (int i = 0; i < pairs; ++i) text += "./";
    return text;
  };
  struct Case {
    std::string pattern;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {prefix(37) + "*.TIC", 0},  // 79 characters: taken whole
      {prefix(38) + "*.TIC", 3},  // 81: cut, it would end in `*.T`
      {prefix(39) + "*.TIC", 3},  // 83: cut, it would end in `*`
  };
  for (const Case& c : cases) {
    LayFreshFolders();
    WriteTic("A.TIC", "A.ZIP");
    WriteFile(In("A.ZIP"), "archive bytes");
    WriteFile(In("README"), "the sysop's notes");
    WriteFile(In("KEEP.T"), "another program's file");
    RunResult run = Run({c.pattern, area(), listing()});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.pattern.size();
    std::vector<std::string> left = {"KEEP.T", "README"};
    if (c.exit_code == 0) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(ReadFile(Area("A.ZIP")), "archive bytes");
    } else {
      EXPECT_TRUE(run.out.starts_with("Runtime error 003 at ")) << run.out;
      EXPECT_EQ(run.err, "") << c.pattern.size();
      EXPECT_FALSE(PathExists(listing()));
      left = {"A.TIC", "A.ZIP", "KEEP.T", "README"};
    }
    EXPECT_EQ(ListFolder(inbound()), left) << c.pattern.size();
  }
}

TEST_F(DriverTest, PresentFileIsListedCopiedAndBothErased) {
  WriteTic("GOOD.TIC", "GOOD.ZIP");
  WriteFile(In("GOOD.ZIP"), "archive bytes");
  WriteTic("LOST.TIC", "LOST.ZIP");
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile(area() + "/GOOD.ZIP"), "archive bytes");
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
  std::string entry = ReadFile(listing());
  EXPECT_TRUE(entry.starts_with("GOOD.ZIP           13  ")) << entry;
  // The listing echo, then the orphan, in the order of the names.
  EXPECT_TRUE(run.err.starts_with("GOOD.ZIP           13  ")) << run.err;
  EXPECT_TRUE(run.err.ends_with(OrphanLine("LOST.TIC"))) << run.err;
}

TEST_F(DriverTest, LowerCaseAnnouncementFindsUpperCaseFile) {
  WriteTic("CASE.TIC", "mixed.zip");
  WriteFile(In("MIXED.ZIP"), "x");
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(area()), (std::vector<std::string>{"FILES.DIR", "MIXED.ZIP"}));
}

}  // namespace

namespace {

// A run started with its standard files closed (as some schedulers and
// mailers start their hooks) gives none of their numbers to a file: the
// transcript and any runtime error go nowhere, and the listing, the copies
// and the inbound are exactly what a run with them open leaves.
TEST_F(DriverTest, ARunWithoutStandardFilesWritesNoneOfItsOutputIntoAFile) {
  std::vector<std::string> closed = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 0<&- 1>&- 2>&-",
                                     testing_support::VekticBinary()};
  for (const std::string& arg : Args()) closed.push_back(arg);
  std::string listings[2];
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "standard files closed" : "standard files open");
    LayFreshFolders();
    Announce({{"A.TIC", "A.ZIP", "first bytes", "First file"},
              {"B.TIC", "B.ZIP", "second bytes", "Second file"}});
    WriteTic("C.TIC", "MISSING.ZIP");
    RunResult run = round == 0 ? RunProgram(inbound(), closed) : RunAll();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    listings[round] = ReadFile(listing());
    EXPECT_EQ(ReadFile(Area("A.ZIP")), "first bytes");
    EXPECT_EQ(ReadFile(Area("B.ZIP")), "second bytes");
    EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
  }
  EXPECT_EQ(listings[0], listings[1]);
  EXPECT_EQ(std::count(listings[0].begin(), listings[0].end(), '\n'), 4) << listings[0];
}

}  // namespace

namespace {

// A log reader that went away (a pipe into a program that ended) takes the
// transcript with it, never the run: every job is done as with a reader.
// The transcript pipe is full from the start and its reader is closed
// before the run can write its first line, so that line meets the closed
// pipe whatever the speed of the machine.
TEST_F(DriverTest, ATranscriptReaderThatWentAwayDoesNotEndTheRun) {
  Announce({{"A.TIC", "A.ZIP", "first bytes", "First file"}});
  WriteTic("B.TIC", "MISSING.ZIP");
  testing_support::Child child =
      testing_support::StartVektic(inbound(), Args(), testing_support::Output::kHeld);
  close(child.err_fd);
  child.err_fd = -1;
  EXPECT_EQ(testing_support::Finish(&child), 0);
  EXPECT_EQ(ReadFile(Area("A.ZIP")), "first bytes");
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
}

}  // namespace

}  // namespace e2e
