// The report on the real binary: nothing at all when nothing waits; each
// kind of TIC that waits in the inbound, with why and what the next run
// does with it; the TICs of the bad folder, from its log and what stands
// there; the stranded files; the faults that end every run; the faults of
// its own command line; a run in the inbound; and a terminal left alone.
// Every report leaves the tree as it found it, to the status-change time,
// and writes nothing on standard error.  Ages are set back with utimensat,
// or written into the bad folder's log, so that no case waits for a time.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"
#include "testing/power_cut.h"

namespace e2e {

namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

// Every entry under `folder` by its path, with what a report may not
// change: its kind, bytes, permissions and times, the status-change time
// among them, which any write, rename or change of times or attributes
// moves.
std::map<std::string, std::string> TreeState(const std::string& folder,
                                             const std::string& prefix = "") {
  std::map<std::string, std::string> state;
  for (const std::string& name : ListFolder(folder)) {
    std::string path = folder + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) continue;
    std::string entry =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
        std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
    if (S_ISREG(info.st_mode)) entry += " " + ReadFile(path);
    state[prefix + name] = entry;
    if (S_ISDIR(info.st_mode)) state.merge(TreeState(path, prefix + name + "/"));
  }
  return state;
}

// The local time `seconds` back, as the bad folder's log stamps a line.
std::string StampBack(int64_t seconds) {
  time_t when = time(nullptr) - static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&when, &local);
  char text[40];
  size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text, length);
}

// A TIC of the area `area` that announces `file`, with `more` lines.
std::string Tic(const std::string& area, const std::string& file, const std::string& more = "") {
  return "Area " + area + "\r\nOrigin 2:5020/1\r\nFile " + file + "\r\nDesc A file\r\n" + more;
}

// A file of the test's tree: its path under the root, its bytes, and how
// far back its modification time is set.
struct FileSpec {
  std::string path;
  std::string bytes;
  int64_t age = 3 * kHour;
  bool read_only = false;
};

class ReportTest : public testing_support::InboundTest {
 protected:
  ReportTest() { MakeFolder(bad()); }

  std::string bad() const { return root_ / "bad"; }
  std::string areas() const { return root_ / "AREAS"; }

  // Lays the folders afresh with `files`, and the areas file with the
  // option lines `options` and the route of the area FILES to the file
  // area.
  void Lay(const std::string& options, const std::vector<FileSpec>& files) {
    LayFreshFolders();
    std::filesystem::remove_all(bad());
    MakeFolder(bad());
    WriteFile(areas(), options + "FILES " + area() + " " + listing() + "\n");
    for (const FileSpec& file : files) {
      std::string path = root_ / file.path;
      WriteFile(path, file.bytes);
      DateBack(path, file.age);
      if (file.read_only) MakeReadOnly(path);
    }
  }

  // Runs --report in the inbound with `args` (the areas file's form when
  // empty); checks that it changed nothing and wrote nothing on standard
  // error.
  RunResult Report(std::vector<std::string> args = {}) {
    if (args.empty()) args = {"--areas", areas(), "*.TIC"};
    args.insert(args.begin(), "--report");
    const auto before = TreeState(root_.path());
    RunResult run = Run(args);
    EXPECT_EQ(TreeState(root_.path()), before);
    EXPECT_EQ(run.err, "");
    return run;
  }

  std::string TicsHeading() const { return "The inbound " + inbound() + " holds these TICs:\n"; }
  std::string StrandedHeading() const {
    return "The inbound " + inbound() + " holds these files that no TIC announces:\n";
  }
  std::string BadHeading() const { return "The bad folder " + bad() + " holds:\n"; }
};

// Nothing waits: no line at all, exit code 0, in either form.  A file no
// TIC announces that is younger than the orphan age (24 hours without
// one), a hidden file, the mailer's partial files, the listing and the
// areas file in the inbound, and a bad folder whose TICs went back or are
// gone wait for nothing.
TEST_F(ReportTest, NothingWaitsNothingIsPrinted) {
  const std::string moved = " moved A.TIC with A.ZIP (area FILES) as A.TIC, A.ZIP: failed\n";
  const struct {
    const char* name;
    std::string options;
    std::vector<FileSpec> files;
    std::vector<std::string> args;
  } cases[] = {
      {"an empty inbound", "", {}, {}},
      {"the plain form", "", {}, {"*.TIC", area(), listing()}},
      {"a file younger than a day", "", {{"inbound/README.TXT", "read me", 23 * kHour}}, {}},
      {"younger than the orphan age",
       "--orphan-age 48\n",
       {{"inbound/README.TXT", "read me", 47 * kHour}},
       {}},
      {"a hidden file", "", {{"inbound/.binkd.lock", "", 3 * kDay}}, {}},
      {"the mailer's partial files",
       "",
       {{"inbound/0123abcd.dt", "part", 3 * kDay}, {"inbound/0123ABCD.HR", "state", 3 * kDay}},
       {}},
      {"the listing in the inbound",
       "",
       {{"inbound/FILES.DIR", "A.ZIP 5 01-01-27 A file\r\n", 3 * kDay}},
       {"*.TIC", area(), "FILES.DIR"}},
      {"the areas file in the inbound",
       "",
       {{"inbound/AREAS", "FILES " + area() + " " + listing() + "\n", 3 * kDay}},
       {"--areas", "AREAS", "*.TIC"}},
      {"a bad folder whose TICs went back or are gone",
       "--bad " + bad() + "\n",
       {{"bad/vektic-bad.log", StampBack(kDay) + moved + StampBack(kHour) +
                                   " released A.TIC with A.ZIP\n" + StampBack(kHour) +
                                   " moved B.TIC with no file (area FILES) as B.TIC: orphaned\n"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lay(c.options, c.files);
    RunResult run = Report(c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
  }
}

// Each kind of TIC that the inbound keeps, one case each, the cases
// differing only in their data: its name, its area, its age (by its
// modification time, as the orphan age counts it), then why it waits and
// what the next run does with it.  Nothing of a TIC but those shows: the
// TICs' password lines do not.
TEST_F(ReportTest, EachTicOfTheInboundSaysWhyItWaits) {
  const std::string crc = [] {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", Crc32("bytes"));
    return std::string(text);
  }();
  const std::string pw = "Pw SECRET\r\n";
  const std::string bad_line = "--bad " + bad() + "\n";
  const FileSpec a_zip = {"inbound/A.ZIP", "bytes"};
  const struct {
    const char* name;
    std::string options;  // the option lines of the areas file
    std::vector<FileSpec> files;
    std::vector<std::string> args;  // the areas file's form when empty
    std::string items;              // each after "  ", each ending in a line end
  } cases[] = {
      {"not here yet",
       "--orphan-age 24\n",
       {{"inbound/A.TIC", Tic("FILES", "GONE.ZIP", pw), 20 * kHour + 30 * 60}},
       {},
       // The window counts from the TIC's coming into the inbound, its
       // status-change time, however far back the sender dated it.
       "A.TIC, area FILES, 20 hours old: its file GONE.ZIP is not here yet; it counts as "
       "orphaned within 24 hours, then is erased"},
      {"not here yet, with a bad folder",
       "--orphan-age 24\n" + bad_line,
       {{"inbound/A.TIC", Tic("FILES", "GONE.ZIP"), 90 * 60}},
       {},
       "A.TIC, area FILES, 90 minutes old: its file GONE.ZIP is not here yet; it counts as "
       "orphaned within 24 hours, then goes to the bad folder"},
      {"not here, without an orphan age",
       "",
       {{"inbound/A.TIC", Tic("FILES", "GONE.ZIP")}},
       {},
       "A.TIC, area FILES, 3 hours old: its file GONE.ZIP is not here: the next run erases it "
       "as orphaned"},
      // A TIC that came before the report is older than an age of 0.
      {"past its orphan age, with a bad folder",
       "--orphan-age 0\n" + bad_line,
       {{"inbound/A.TIC", Tic("FILES", "GONE.ZIP"), 2 * kDay + kHour}},
       {},
       "A.TIC, area FILES, 2 days old: its file GONE.ZIP did not come within 0 hours: the "
       "next run moves it to the bad folder"},
      {"an area no line names",
       "",
       {{"inbound/A.TIC", Tic("AMIGAUTL", "AMI.LHA", pw)}, {"inbound/AMI.LHA", "amiga"}},
       {},
       "A.TIC, area AMIGAUTL, 3 hours old: area AMIGAUTL is in no line of the areas file: kept "
       "with AMI.LHA until a line names it"},
      {"an area no line names, with a bad folder",
       bad_line,
       {{"inbound/A.TIC", Tic("AMIGAUTL", "AMI.LHA")}, {"inbound/AMI.LHA", "amiga"}},
       {},
       "A.TIC, area AMIGAUTL, 3 hours old: area AMIGAUTL is in no line of the areas file: the "
       "next run moves it to the bad folder with AMI.LHA"},
      {"a name the bad folder's log cannot hold",
       bad_line,
       {{"inbound/A.TIC", Tic("AMIGAUTL", "AMI UTIL.LHA")}, {"inbound/AMI UTIL.LHA", "amiga"}},
       {},
       "A.TIC, area AMIGAUTL, 3 hours old: area AMIGAUTL is in no line of the areas file: "
       "cannot go to the bad folder (a blank or control character in a name): kept"},
      {"a file that fails its check",
       "--verify\n",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP", "Crc 12345678\r\n" + pw)}, a_zip},
       {},
       "A.TIC, area FILES, 3 hours old: its file A.ZIP failed its check: CRC 12345678, the "
       "file's CRC " +
           crc + "; kept until it matches"},
      // The file was dated back, which set its status-change time to now:
      // it has changed within ten minutes.
      {"a file that fails its check, written lately, with a bad folder",
       "--verify\n" + bad_line,
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP", "Size 1500\r\n")}, a_zip},
       {},
       "A.TIC, area FILES, 3 hours old: its file A.ZIP failed its check: Size 1500, the file's "
       "size 5; both go to the bad folder once the file has not changed for 10 minutes"},
      {"a size that is no number",
       "--verify\n",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP", "Size 15OO\r\n")}, a_zip},
       {},
       "A.TIC, area FILES, 3 hours old: its file A.ZIP failed its check: Size \"15OO\" is no "
       "number; kept until it matches"},
      {"a file for the next run",
       "",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP", pw)}, a_zip},
       {},
       "A.TIC, area FILES, 3 hours old: its file A.ZIP waits for the next run"},
      {"a checked file that matches",
       "--verify\n",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP", "Size 5\r\nCrc " + crc + "\r\n")}, a_zip},
       {},
       "A.TIC, area FILES, 3 hours old: its file A.ZIP waits for the next run"},
      {"a file area's folder that is not there",
       "",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP")}, a_zip},
       {"*.TIC", root_ / "nofiles/", listing()},
       "A.TIC, area FILES, 3 hours old: its file A.ZIP waits for the next run, whose copy of it "
       "fails (FileCopy Error!): the folder " +
           (root_ / "nofiles/") + " does not exist"},
      {"a read-only file under the copy's name",
       "",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP")}, a_zip, {"files/A.ZIP", "old", kDay, true}},
       {},
       "A.TIC, area FILES, 3 hours old: its file A.ZIP waits for the next run, whose copy of it "
       "fails (FileCopy Error!): the file A.ZIP in " +
           area() + " is read-only"},
      {"a read-only file stops every run",
       "",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP")},
        {"inbound/A.ZIP", "bytes", 3 * kHour, true},
        {"inbound/B.TIC", Tic("FILES", "GONE.ZIP"), 5 * kHour}},
       {},
       "A.TIC, area FILES, 3 hours old: every run stops here: A.ZIP cannot be opened for "
       "reading and writing (access denied)\n  B.TIC, 5 hours old: waits behind A.TIC, where "
       "every run stops"},
      {"a listing whose folder is not there",
       "",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP")}, a_zip},
       {"*.TIC", area(), root_ / "nolists/FILES.DIR"},
       "A.TIC, area FILES, 3 hours old: every run stops here: the listing " +
           (root_ / "nolists/FILES.DIR") + " cannot be opened for writing (path not found)"},
      {"a read-only listing",
       "",
       {{"inbound/A.TIC", Tic("FILES", "A.ZIP")}, a_zip, {"lists/FILES.DIR", "", kDay, true}},
       {},
       "A.TIC, area FILES, 3 hours old: every run stops here: the listing " + listing() +
           " cannot be opened for writing (access denied)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lay(c.options, c.files);
    RunResult run = Report(c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, TicsHeading() + "  " + c.items + "\n");
    EXPECT_EQ(run.out.find("SECRET"), std::string::npos);
  }
}

// A file that fails its check and has not changed for ten minutes goes
// with the next run, and the run agrees.  No call of the system sets a
// file's status-change time, so the inbound is on a file system of the
// test's own, where debugfs writes the time into the inode.
TEST_F(ReportTest, AFailedFileThatStoodTenMinutesGoesWithTheNextRun) {
  MakeFolder(root_ / "disk");
  testing_support::Ext4Image disk(root_ / "disk", 32);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string in = disk.root() + "/inbound";
  MakeFolder(in);
  WriteFile(in + "/A.TIC", Tic("FILES", "A.ZIP", "Size 1500\r\n"));
  WriteFile(in + "/A.ZIP", "bytes");
  DateBack(in + "/A.TIC", 3 * kHour);
  DateBack(in + "/A.ZIP", 3 * kHour);
  if (!disk.SetStatusChangeTime({in + "/A.ZIP"}, std::time(nullptr) - kHour))
    GTEST_SKIP() << disk.why();
  const std::vector<std::string> args = {"--verify", "--bad", bad(), "*.TIC", area(), listing()};
  std::vector<std::string> report = args;
  report.insert(report.begin(), "--report");
  RunResult run = RunVektic(in, report);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "The inbound " + in +
                         " holds these TICs:\n  A.TIC, area FILES, 3 hours old: its file A.ZIP "
                         "failed its check: Size 1500, the file's size 5; the next run moves both "
                         "to the bad folder\n");
  EXPECT_EQ(RunVektic(in, args).exit_code, 0);
  EXPECT_EQ(ListFolder(bad()), (Names{"A.TIC", "A.ZIP", "vektic-bad.log"}));
}

// A folder under the copy's name fails the copy as well.
TEST_F(ReportTest, AFolderUnderTheCopysNameFailsItsCopy) {
  Lay("", {{"inbound/A.TIC", Tic("FILES", "A.ZIP")}, {"inbound/A.ZIP", "bytes"}});
  MakeFolder(Area("A.ZIP"));
  RunResult run = Report();
  EXPECT_EQ(run.out, TicsHeading() +
                         "  A.TIC, area FILES, 3 hours old: its file A.ZIP waits for the next run, "
                         "whose copy of it fails (FileCopy Error!): a folder stands under its "
                         "name A.ZIP in " +
                         area() + "\n");
  // The run agrees.
  RunResult taken = Run({"--areas", areas(), "*.TIC"});
  EXPECT_NE(taken.err.find(kCopyFailed), std::string::npos) << taken.err;
}

// The bad folder's TICs, by its log and what stands there: each with its
// file, its area, how long it has been there (from its log line's stamp)
// and why; one whose file is gone from there, one whose file has come
// into the inbound (that file is no stranded one); a TIC that went back
// or is gone is not shown; a name that no line names, and the note of a
// move, are.
TEST_F(ReportTest, TheBadFoldersTicsWithWhyAndHowLong) {
  const std::string log =
      StampBack(3 * kDay + kHour) +
      " moved A.TIC with A.ZIP (area NODEDIFF) as A.TIC, A.ZIP: failed its check: CRC 12345678, "
      "the file's CRC 1C291CA3\n" +
      StampBack(5 * kHour + 60) +
      " moved B.TIC with no file (area NODEDIFF) as B.TIC: orphaned: its file did not come "
      "within 24 hours\n" +
      StampBack(2 * kDay) +
      " moved C.TIC with AMI.LHA (area AMIGA UTILS) as C.TIC.1, AMI.LHA.1: area AMIGA UTILS is "
      "in no line of the areas file\n" +
      StampBack(30 * kHour) +
      " moved D.TIC with no file (area NODEDIFF) as D.TIC: orphaned: its file did not come "
      "within 24 hours\n" +
      StampBack(kDay) + " moved E.TIC with no file (area NODEDIFF) as E.TIC: orphaned\n" +
      StampBack(kHour) + " released E.TIC with no file\n" + StampBack(kHour) +
      " moved F.TIC with no file (area NODEDIFF) as F.TIC: orphaned\n";
  Lay("--bad " + bad() + "\n", {{"bad/vektic-bad.log", log},
                                {"bad/A.TIC", Tic("NODEDIFF", "A.ZIP")},
                                {"bad/A.ZIP", "damaged"},
                                {"bad/B.TIC", Tic("NODEDIFF", "GONE.ZIP")},
                                {"bad/C.TIC.1", Tic("AMIGA UTILS", "AMI.LHA")},
                                {"bad/D.TIC", Tic("NODEDIFF", "LATE.ZIP")},
                                {"bad/E.TIC", Tic("NODEDIFF", "E.ZIP")},
                                {"bad/STRAY.ZIP", "left by hand"},
                                {"bad/.vektic-move", "vektic move\n"},
                                {"inbound/LATE.ZIP", "late", 3 * kDay}});
  RunResult run = Report();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            BadHeading() +
                "  A.TIC with A.ZIP, area NODEDIFF, there for 3 days: failed its check: CRC "
                "12345678, the file's CRC 1C291CA3\n"
                "  B.TIC with no file, area NODEDIFF, there for 5 hours: orphaned: its file did "
                "not come within 24 hours\n"
                "  C.TIC.1 with AMI.LHA.1, area AMIGA UTILS, there for 2 days: area AMIGA UTILS "
                "is in no line of the areas file; its file AMI.LHA.1 is no longer there\n"
                "  D.TIC with no file, area NODEDIFF, there for 30 hours: orphaned: its file did "
                "not come within 24 hours; its file LATE.ZIP has come: the next run takes both\n"
                "  E.TIC: no line of the log names it, so no run and no release takes it\n"
                "  STRAY.ZIP: no line of the log names it, so no run and no release takes it\n"
                "  .vektic-move: a move into or out of the folder stands noted, a killed run's "
                "or one under way: the next run that uses the folder finishes it\n");
}

// A TIC that a run moved there is read back from the line the run wrote.
TEST_F(ReportTest, WhatARunMovedIsInTheReport) {
  // A TIC that came before the run is older than an age of 0.
  Lay("--orphan-age 0\n--bad " + bad() + "\n",
      {{"inbound/A.TIC", Tic("FILES", "GONE.ZIP"), 2 * kDay}});
  ASSERT_EQ(Run({"--areas", areas(), "*.TIC"}).exit_code, 0);
  ASSERT_TRUE(PathExists(bad() + "/A.TIC"));
  RunResult run = Report();
  EXPECT_TRUE(std::regex_match(
      run.out, std::regex(BadHeading() + "  A\\.TIC with no file, area FILES, there for [^:]+: "
                                         "orphaned: its file did not come within 0 hours\n")))
      << run.out;
}

// Stranded files: older than the orphan age, or than 24 hours without
// one, by the clock of the orphan age; the TICs themselves and the files
// they announce are not.
TEST_F(ReportTest, FilesNoTicAnnouncesOlderThanTheOrphanAge) {
  const struct {
    const char* name;
    std::string options;
    std::vector<FileSpec> files;
    std::string out;
  } cases[] = {
      {"a day and more",
       "",
       {{"inbound/OLD.ZIP", "old", 25 * kHour}, {"inbound/NEW.ZIP", "new", 23 * kHour}},
       "  OLD.ZIP, 25 hours old\n"},
      {"older than the orphan age",
       "--orphan-age 48\n",
       {{"inbound/OLD.ZIP", "old", 3 * kDay}, {"inbound/NEW.ZIP", "new", 30 * kHour}},
       "  OLD.ZIP, 3 days old\n"},
      {"every one, in the search's order",
       "--orphan-age 0.5\n",
       {{"inbound/B.PKT", "mail", kHour}, {"inbound/A.ZIP", "file", 2 * kHour}},
       "  A.ZIP, 2 hours old\n  B.PKT, 60 minutes old\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lay(c.options, c.files);
    RunResult run = Report();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, StrandedHeading() + c.out);
  }
  // A TIC and the file it announces are no stranded files, however old.
  Lay("", {{"inbound/A.TIC", Tic("FILES", "A.ZIP"), 3 * kDay},
           {"inbound/A.ZIP", "bytes", 3 * kDay},
           {"inbound/B.ZIP", "bytes", 3 * kDay}});
  EXPECT_EQ(Report().out, TicsHeading() +
                              "  A.TIC, area FILES, 3 days old: its file A.ZIP waits for the next "
                              "run\n" +
                              StrandedHeading() + "  B.ZIP, 3 days old\n");
}

// Where every run ends before its first TIC, that is the one thing that
// waits, the report's one line; the report itself went through: 0.
TEST_F(ReportTest, AFaultThatEndsEveryRunIsTheOneLine) {
  const std::string ends = "Every run ends here, before its first TIC, with exit code ";
  const std::string nowhere = root_ / "nowhere";
  const struct {
    const char* name;
    std::string areas;  // the areas file
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"a folder of the areas file that is a file",
       "FILES " + areas() + " " + listing() + "\n",
       {"--areas", areas(), "*.TIC"},
       ends + "1: " + areas() + ":1: folder " + areas() + " is no folder\n"},
      {"an option line that names no option",
       "--bogus\n",
       {"--areas", areas(), "*.TIC"},
       ends + "1: " + areas() + ":1: --bogus is no option\n"},
      {"a bad folder not there",
       "",
       {"--bad", nowhere, "*.TIC", area(), listing()},
       ends + "1: --bad " + nowhere + ": the folder does not exist\n"},
      {"an unquoted pattern",
       "",
       {"A.TIC", "B.TIC", "C.TIC"},
       ends + "1: the copy path B.TIC is one of the TICs the pattern finds: quote the pattern\n"},
      {"a pattern longer than DOS takes",
       "",
       {std::string(76, 'X') + ".TIC", area(), listing()},
       ends + "3: the pattern is longer than DOS takes (79 characters)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lay("", {{"inbound/A.TIC", Tic("FILES", "A.ZIP")},
             {"inbound/B.TIC", Tic("FILES", "B.ZIP")},
             {"inbound/C.TIC", Tic("FILES", "C.ZIP")}});
    WriteFile(areas(), c.areas);
    RunResult run = Report(c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.out);
  }
}

// A fault of the report's own command line is one as for a run: the
// usage screen, with the line that names it where there is one, exit
// code 1, nothing on standard output.
TEST_F(ReportTest, AFaultOfItsCommandLineShowsTheUsageScreen) {
  Lay("--orphan-age 24\n", {{"inbound/A.TIC", Tic("FILES", "A.ZIP")}});
  const std::string usage = Run({}).err;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--report", "--bad", bad(), "--release", "A.TIC"}, usage},
      {{"--report", "--report", "*.TIC", area(), listing()}, usage},
      {{"--report", "*.TIC", area()}, usage},
      {{"--report", "--areas", areas()}, usage},
      {{"--report", "--orphan-age", "12", "--areas", areas(), "*.TIC"},
       areas() + ":1: --orphan-age 24 differs from --orphan-age 12 on the command line\n" + usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// True once the process `pid` sleeps in the pause of a wait for a guard,
// the only pause the program makes, as /proc shows the system call it is
// blocked in; false once it has ended (a zombie) without one.  Only a
// broken run takes the minute that ends the look.
bool WaitUntilPausing(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int tries = 0; tries < 60000; ++tries) {
    std::string state = ReadFile(proc + "/stat");
    size_t paren = state.rfind(')');
    if (paren == std::string::npos || state.compare(paren + 2, 1, "Z") == 0) return false;
    std::string call = ReadFile(proc + "/syscall");
    long number = std::strtol(call.c_str(), nullptr, 10);
    if (call.find_first_of("0123456789") == 0 &&
        (number == SYS_clock_nanosleep || number == SYS_nanosleep))
      return true;
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// A report that meets a run in the inbound waits for it, as a run does,
// and looks at what the run left: here the run has erased a job's file
// and not yet its TIC, and erases the TIC before it lets go; the report
// finds nothing.  A report that did not wait would end while the run
// holds the inbound, and tell of the TIC.
TEST_F(ReportTest, AReportWaitsForARunInTheInbound) {
  Lay("", {{"inbound/A.TIC", Tic("FILES", "A.ZIP")}});
  HeldInbound run(inbound());
  Child report = StartVektic(inbound(), {"--report", "--areas", areas(), "*.TIC"});
  EXPECT_TRUE(WaitUntilPausing(report.pid));
  std::filesystem::remove(In("A.TIC"));
  run.Release();
  EXPECT_EQ(Finish(&report), 0);
  EXPECT_EQ(report.out, "");
  EXPECT_EQ(report.transcript, "");
}

// On a terminal the report draws nothing there: its lines go to standard
// output alone.
TEST_F(ReportTest, ATerminalIsLeftAlone) {
  Lay("", {{"inbound/A.TIC", Tic("FILES", "A.ZIP")}, {"inbound/A.ZIP", "bytes"}});
  Child child = StartVekticOnTerminal(inbound(), {"--report", "--areas", areas(), "*.TIC"}, "xterm",
                                      TerminalOutput::kPipe);
  EXPECT_EQ(Finish(&child), 0);
  EXPECT_EQ(child.terminal, "");
  EXPECT_EQ(child.out, TicsHeading() +
                           "  A.TIC, area FILES, 3 hours old: its file A.ZIP waits for the next "
                           "run\n");
}

}  // namespace

}  // namespace e2e
