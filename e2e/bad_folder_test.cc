// The bad folder on the real binary: options set once on lines of the
// areas file, the three kinds of TIC that go to the bad folder with their
// files, a name taken there, a TIC whose file comes after it went, the
// release, and a kill at any system call of a move, after which the next
// run loses nothing and takes nothing twice.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"
#include "testing/power_cut.h"

namespace e2e {

namespace {

using testing_support::Ext4Image;
using testing_support::NameCall;
using testing_support::TracedRun;

// The route of the area NODEDIFF in the areas files of these tests.
constexpr const char* kRoutedArea = "NODEDIFF";

// `bytes`' CRC as the console and the log write it.
std::string CrcText(const std::string& bytes) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", Crc32(bytes));
  return text;
}

// Sets the modification time of `path` `seconds` into the past.
void Age(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The lines of a bad folder's log without their stamps.
std::string Unstamped(const std::string& log) {
  std::string lines;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? log.size() : end + 1;
    // "2027-01-03 11:50:02 +0000 " is 26 characters.
    lines += line.size() > 26 && line[4] == '-' && line[19] == ' ' ? line.substr(26) : line;
  }
  return lines;
}

class BadFolderTest : public testing_support::InboundTest {
 protected:
  BadFolderTest() { MakeFolder(bad()); }

  std::string bad() const { return root_ / "bad"; }
  std::string Bad(const std::string& name) const { return bad() + "/" + name; }
  std::string areas() const { return root_ / "AREAS"; }
  std::string log() const { return Bad("vektic-bad.log"); }

  // An inbound on a file system of the test's own that holds the TICs of
  // `tics`, without their files, come into it `seconds` ago by their
  // status-change time; nullopt where such a file system cannot be had
  // (why_not_ says why).
  std::optional<std::string> AgedInbound(const std::vector<Announced>& tics, int64_t seconds) {
    MakeFolder(root_ / "disk");
    Ext4Image& disk = disk_.emplace(root_ / "disk", 16);
    why_not_ = disk.why();
    if (!disk.mounted()) return std::nullopt;
    const std::string inbound = disk.root() + "/inbound";
    MakeFolder(inbound);
    for (const Announced& tic : tics) WriteFile(inbound + "/" + tic.tic, TicText(tic));
    if (!ComeAgo(inbound, tics, seconds)) return std::nullopt;
    return inbound;
  }
  // Gives the TICs of `tics` in `inbound`, of AgedInbound, the
  // status-change time of `seconds` ago; false where it cannot be set.
  bool ComeAgo(const std::string& inbound, const std::vector<Announced>& tics, int64_t seconds) {
    if (!disk_.has_value()) return false;
    std::vector<std::string> paths;
    paths.reserve(tics.size());
    for (const Announced& tic : tics) paths.push_back(inbound + "/" + tic.tic);
    bool set = disk_->SetStatusChangeTime(paths, std::time(nullptr) - seconds);
    why_not_ = disk_->why();
    return set;
  }

  std::optional<Ext4Image> disk_;
  std::string why_not_;

  // Writes the areas file: `options`, one a line, then the route of the
  // area NODEDIFF to the file area.
  void WriteAreas(const std::string& options) {
    WriteFile(areas(), options + kRoutedArea + " " + area() + " " + listing() + "\n");
  }
  RunResult RunRouted(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--areas", areas(), "*.TIC"});
    return Run(options);
  }
  RunResult Release(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"--bad", bad(), "--release"};
    args.insert(args.end(), names.begin(), names.end());
    return Run(args);
  }

  // The console's line of a move of `tic` to the bad folder.
  std::string MovedLine(const std::string& tic, const std::string& file,
                        const std::string& reason) const {
    return tic + std::string(20, ' ') + "Moved to the bad folder " + bad() +
           (file.empty() ? "" : " with " + file) + ": " + reason + "\n";
  }
  // The console's line of a release of `tic`.
  std::string ReleasedLine(const std::string& tic, const std::string& file) const {
    return tic + std::string(20, ' ') + "Released from the bad folder " + bad() +
           (file.empty() ? "" : " with " + file) + "\n";
  }
};

// The file of a TIC whose CRC line the file does not match.
const Announced kDamaged = {.tic = "C.TIC",
                            .file = "C.ZIP",
                            .content = "damaged bytes",
                            .description = "Damaged",
                            .area = kRoutedArea};
// The TIC without its file.
const Announced kOrphan = {.tic = "O.TIC",
                           .file = "GONE.ZIP",
                           .content = "",
                           .description = "Orphan",
                           .area = kRoutedArea};
// A TIC of an area that no line of the areas file names.
const Announced kUnrouted = {.tic = "U.TIC",
                             .file = "AMI.LHA",
                             .content = "amiga bytes",
                             .description = "Amiga",
                             .area = "AMIGAUTL"};

// What the options of a run come to, told by what it does with a TIC
// whose file fails its CRC (listed, or kept by --verify) and an orphan
// just come (erased; kept by an orphan age of 72 hours; moved with a bad
// folder and an age of 0, which a TIC come before the run has passed): an option line and the same
// option on the command line agree when their values do, and are a fault of the command line when
// they do not; a line the file may not hold is a fault of the file.
TEST_F(BadFolderTest, OptionLinesOfTheAreasFileSetTheOptionsOnce) {
  const std::string crc_kept =
      "C.TIC: CRC " + CrcText(kDamaged.content) + ", TIC says 12345678, kept: C.ZIP\n";
  const std::string not_yet = "O.TIC: File GONE.ZIP not here yet: TIC kept\n";
  const std::string reason = "orphaned: its file did not come within 0 hours";
  // The console names the folder as the command line does, where it
  // gives one.
  const std::string moved_given =
      "O.TIC" + std::string(20, ' ') + "Moved to the bad folder " + bad() + "/: " + reason + "\n";
  MakeFolder(root_ / "other");
  MakeFolder(root_ / "bad folder");
  const std::string usage = Run({}).err;
  const std::string listed = "(listed)";
  const std::string f = areas();
  const struct {
    const char* name;
    std::string lines;               // the option lines of the areas file
    std::vector<std::string> given;  // the options on the command line
    int exit_code;
    std::string err;  // the transcript; "(listed)" for C.ZIP's entry
  } cases[] = {
      {"--verify in the file", "--verify\n", {}, 0, crc_kept + OrphanLine("O.TIC")},
      {"in both",
       "  --verify   # check the files\n",
       {"--verify"},
       0,
       crc_kept + OrphanLine("O.TIC")},
      {"the same hours", "--orphan-age 72\n", {"--orphan-age", "72.0"}, 0, listed + not_yet},
      {"other hours",
       "\n--orphan-age 72\n",
       {"--orphan-age", "24"},
       1,
       f + ":2: --orphan-age 72 differs from --orphan-age 24 on the command line\n" + usage},
      {"the same folder",
       "--bad " + bad() + "\n--orphan-age 0\n",
       {"--bad", bad() + "/"},
       0,
       listed + moved_given},
      {"another folder",
       "--bad " + bad() + "\n",
       {"--bad", root_ / "other"},
       1,
       f + ":1: --bad " + bad() + " differs from --bad " + (root_ / "other") +
           " on the command line\n" + usage},
      {"a quoted folder",
       "--bad \"" + (root_ / "bad folder") + "\"\n--orphan-age 0\n",
       {},
       0,
       listed + "O.TIC" + std::string(20, ' ') + "Moved to the bad folder " +
           (root_ / "bad folder") + ": " + reason + "\n"},
      {"--areas",
       "--areas " + f + "\n",
       {},
       1,
       f + ":1: --areas cannot be set in the areas file\n"},
      {"--release", "--release *\n", {}, 1, f + ":1: --release cannot be set in the areas file\n"},
      {"no option", "--bogus\n", {}, 1, f + ":1: --bogus is no option\n"},
      {"a value too many", "--verify yes\n", {}, 1, f + ":1: --verify takes no value\n"},
      {"no value",
       "--orphan-age\n",
       {},
       1,
       f + ":1: --orphan-age takes one value (HOURS), not 0\n"},
      {"no number", "--orphan-age 2h\n", {}, 1, f + ":1: --orphan-age 2h: no number of hours\n"},
      {"twice", "--verify\n--verify\n", {}, 1, f + ":2: --verify given twice (first on line 1)\n"},
      {"a bad folder that is not there",
       "--bad " + (root_ / "nowhere") + "\n",
       {},
       1,
       f + ":1: --bad " + (root_ / "nowhere") + ": the folder does not exist\n"},
      {"given as not there",
       "",
       {"--bad", root_ / "nowhere"},
       1,
       "--bad " + (root_ / "nowhere") + ": the folder does not exist\n"},
      {"the inbound itself",
       "--bad " + inbound() + "\n",
       {},
       1,
       f + ":1: --bad " + inbound() + ": the folder is the inbound\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayFreshFolders();
    Announce({kDamaged});
    WriteTic(kOrphan);
    WriteAreas(c.lines);
    RunResult run = RunRouted(c.given);
    EXPECT_EQ(run.exit_code, c.exit_code);
    std::string err = c.err;
    if (err.starts_with(listed))
      err = EchoOfListing(ReadFile(listing())) + err.substr(listed.size());
    EXPECT_EQ(run.err, err);
    if (c.exit_code != 0) {
      EXPECT_EQ(ListFolder(inbound()), (Names{"C.TIC", "C.ZIP", "O.TIC"}));
      EXPECT_FALSE(PathExists(listing()));
    }
  }
}

// An area that no line names, with no "*" line: the TIC goes with its
// file, or alone when the file has not come; the log tells the names and
// the reason.
TEST_F(BadFolderTest, ATicOfAnAreaThatNoLineNamesGoesWithItsFile) {
  WriteAreas("--bad " + bad() + "\n");
  Announce({kUnrouted});
  WriteTic({.tic = "V.TIC",
            .file = "LATER.LHA",
            .content = "",
            .description = "Later",
            .area = "AMIGAUTL"});
  RunResult run = RunRouted();
  EXPECT_EQ(run.exit_code, 0);
  const std::string reason = "area AMIGAUTL is in no line of the areas file";
  EXPECT_EQ(run.err, MovedLine("U.TIC", "AMI.LHA", reason) + MovedLine("V.TIC", "", reason));
  EXPECT_TRUE(
      run.log_end.find("failed copies 0, moved to the bad folder 2, released 0, exit code 0") !=
      std::string::npos)
      << run.log_end;
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ListFolder(bad()), (Names{"AMI.LHA", "U.TIC", "V.TIC", "vektic-bad.log"}));
  EXPECT_EQ(ReadFile(Bad("AMI.LHA")), kUnrouted.content);
  EXPECT_EQ(ReadFile(Bad("U.TIC")), TicText(kUnrouted));
  EXPECT_EQ(Unstamped(ReadFile(log())),
            "moved U.TIC with AMI.LHA (area AMIGAUTL) as U.TIC, AMI.LHA: " + reason + "\n" +
                "moved V.TIC with no file (area AMIGAUTL) as V.TIC: " + reason + "\n");
}

// An orphan under --orphan-age goes to the bad folder instead of being
// erased; one that came lately waits.  The age is the time since the TIC
// came into the inbound, its status-change time, which no call of the
// system sets: the inbound is on a file system of the test's own, where
// debugfs writes the time into the inode while it is not mounted.
TEST_F(BadFolderTest, AnOrphanOldEnoughGoesInsteadOfBeingErased) {
  std::optional<std::string> inbound = AgedInbound({kOrphan}, 25 * 3600);
  if (!inbound) GTEST_SKIP() << why_not_;
  WriteFile(*inbound + "/Y.TIC", TicText({.tic = "Y.TIC",
                                          .file = "YOUNG.ZIP",
                                          .content = "",
                                          .description = "Young",
                                          .area = kRoutedArea}));
  // Dated by the sender long before, it came all the same just now.
  Age(*inbound + "/Y.TIC", 3 * 24 * 3600);
  const std::vector<std::string> args = {"--orphan-age", "24", "*.TIC", area(), listing()};
  std::vector<std::string> with_bad = {"--bad", bad()};
  with_bad.insert(with_bad.end(), args.begin(), args.end());
  RunResult run = RunVektic(*inbound, with_bad);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, MovedLine("O.TIC", "", "orphaned: its file did not come within 24 hours") +
                         "Y.TIC: File YOUNG.ZIP not here yet: TIC kept\n");
  EXPECT_EQ(ListFolder(*inbound), Names{"Y.TIC"});
  EXPECT_EQ(ListFolder(bad()), (Names{"O.TIC", "vektic-bad.log"}));
  EXPECT_EQ(Unstamped(ReadFile(log())),
            "moved O.TIC with no file (area NODEDIFF) as O.TIC: orphaned: its file did not come "
            "within 24 hours\n");
  // Without the bad folder an orphan is erased, as ever.
  WriteFile(*inbound + "/O.TIC", TicText(kOrphan));
  ASSERT_TRUE(ComeAgo(*inbound, {kOrphan}, 25 * 3600));
  run = RunVektic(*inbound, args);
  EXPECT_EQ(run.err, OrphanLine("O.TIC") + "Y.TIC: File YOUNG.ZIP not here yet: TIC kept\n");
}

// When the file of an orphan in the bad folder comes after all, the next
// run moves the TIC back and takes both.
TEST_F(BadFolderTest, AnOrphansFileThatComesLaterBringsItBack) {
  std::optional<std::string> inbound = AgedInbound({kOrphan}, 25 * 3600);
  if (!inbound) GTEST_SKIP() << why_not_;
  const std::vector<std::string> args = {"--orphan-age", "24",   "--bad",  bad(),
                                         "*.TIC",        area(), listing()};
  ASSERT_EQ(RunVektic(*inbound, args).exit_code, 0);
  ASSERT_EQ(ListFolder(bad()), (Names{"O.TIC", "vektic-bad.log"}));
  WriteFile(*inbound + "/GONE.ZIP", "came after all");
  RunResult run = RunVektic(*inbound, args);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "O.TIC" + std::string(20, ' ') + "Back from the bad folder " + bad() +
                         ": its file GONE.ZIP came\n" + EchoOfListing(ReadFile(listing())));
  EXPECT_NE(run.log_end.find("listed and copied 1,"), std::string::npos) << run.log_end;
  EXPECT_NE(run.log_end.find("released 1,"), std::string::npos) << run.log_end;
  EXPECT_EQ(ListFolder(*inbound), Names{});
  EXPECT_EQ(ReadFile(Area("GONE.ZIP")), "came after all");
  EXPECT_EQ(ListFolder(bad()), Names{"vektic-bad.log"});
  std::string lines = Unstamped(ReadFile(log()));
  EXPECT_TRUE(lines.ends_with("\nreleased O.TIC with no file: its file GONE.ZIP came\n")) << lines;
}

// A file that fails --verify while it may still be being written stays in
// the inbound, as without a bad folder: a fresh file, and one whose
// modification time a mailer set to the sender's, whose status-change
// time is fresh all the same.
TEST_F(BadFolderTest, AFileThatFailsItsCheckAndChangedLatelyStays) {
  Announce({kDamaged,
            {.tic = "D.TIC",
             .file = "D.ZIP",
             .content = "old",
             .description = "Old",
             .area = kRoutedArea}});
  Age(In("D.ZIP"), 2 * 24 * 3600);
  RunResult run = Run({"--verify", "--bad", bad(), "*.TIC", area(), listing()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "C.TIC: CRC " + CrcText(kDamaged.content) +
                         ", TIC says 12345678, kept: C.ZIP\n" + "D.TIC: CRC " + CrcText("old") +
                         ", TIC says 12345678, kept: D.ZIP\n");
  EXPECT_EQ(ListFolder(inbound()), (Names{"C.TIC", "C.ZIP", "D.TIC", "D.ZIP"}));
  EXPECT_EQ(ListFolder(bad()), Names{});
}

// A file that fails --verify and has not changed for ten minutes goes
// with its TIC.  No call of the system sets a file's status-change time,
// so the inbound is on a file system of the test's own, where debugfs
// writes the time into the inode while it is not mounted.
TEST_F(BadFolderTest, AFileThatFailsItsCheckAndStoodTenMinutesGoes) {
  MakeFolder(root_ / "disk");
  Ext4Image disk(root_ / "disk", 32);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string inbound = disk.root() + "/inbound";
  const std::string bad = disk.root() + "/bad";
  MakeFolder(inbound);
  MakeFolder(bad);
  WriteInbound(inbound, {kDamaged});
  WriteFile(inbound + "/S.TIC", "Area NODEDIFF\r\nFile S.ZIP\r\nDesc Short\r\nSize 1500\r\n");
  WriteFile(inbound + "/S.ZIP", std::string(1200, 's'));
  WriteFile(inbound + "/N.TIC", "Area NODEDIFF\r\nFile N.ZIP\r\nDesc No number\r\nSize 15OO\r\n");
  WriteFile(inbound + "/N.ZIP", "n");
  WriteInbound(
      inbound,
      {{.tic = "F.TIC", .file = "F.ZIP", .content = "fresh", .description = "Fresh", .area = "X"}});
  for (const char* file : {"C.ZIP", "S.ZIP", "N.ZIP"}) Age(inbound + "/" + file, 3600);
  if (!disk.SetStatusChangeTime({inbound + "/C.ZIP", inbound + "/S.ZIP", inbound + "/N.ZIP"},
                                std::time(nullptr) - 3600))
    GTEST_SKIP() << disk.why();
  RunResult run = RunVektic(inbound, {"--verify", "--bad", bad, "*.TIC", area(), listing()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  auto moved = [&](const std::string& tic, const std::string& file, const std::string& reason) {
    return tic + std::string(20, ' ') + "Moved to the bad folder " + bad + " with " + file +
           ": failed its check: " + reason + "\n";
  };
  const std::string c_reason = "CRC 12345678, the file's CRC " + CrcText(kDamaged.content);
  EXPECT_EQ(run.err, "C.TIC: CRC " + CrcText(kDamaged.content) +
                         ", TIC says 12345678, kept: C.ZIP\n" + moved("C.TIC", "C.ZIP", c_reason) +
                         "F.TIC: CRC " + CrcText("fresh") + ", TIC says 12345678, kept: F.ZIP\n" +
                         "N.TIC: Size \"15OO\" is no number, kept: N.ZIP\n" +
                         moved("N.TIC", "N.ZIP", "Size \"15OO\" is no number") +
                         "S.TIC: Size 1200 of 1500 bytes, kept: S.ZIP\n" +
                         moved("S.TIC", "S.ZIP", "Size 1500, the file's size 1200"));
  EXPECT_EQ(ListFolder(inbound), (Names{"F.TIC", "F.ZIP"}));
  EXPECT_EQ(ListFolder(bad),
            (Names{"C.TIC", "C.ZIP", "N.TIC", "N.ZIP", "S.TIC", "S.ZIP", "vektic-bad.log"}));
  EXPECT_EQ(ReadFile(bad + "/C.ZIP"), kDamaged.content);
  EXPECT_EQ(Unstamped(ReadFile(bad + "/vektic-bad.log")),
            "moved C.TIC with C.ZIP (area NODEDIFF) as C.TIC, C.ZIP: failed its check: " +
                c_reason + "\n" +
                "moved N.TIC with N.ZIP (area NODEDIFF) as N.TIC, N.ZIP: failed its check: "
                "Size \"15OO\" is no number\n"
                "moved S.TIC with S.ZIP (area NODEDIFF) as S.TIC, S.ZIP: failed its check: "
                "Size 1500, the file's size 1200\n");
}

// A name that the bad folder holds already, in any letter case, gets the
// first suffix free there; nothing there is replaced.  The release brings
// each back under its own names: one by its name in the folder, in any
// case, then the rest with "*"; a name not there, and one the inbound
// holds already, are refused with one line each and exit code 1.
TEST_F(BadFolderTest, ANameTakenGetsASuffixAndTheReleaseBringsItBack) {
  WriteAreas("--bad " + bad() + "\n");
  Announce({kUnrouted});
  ASSERT_EQ(RunRouted().exit_code, 0);
  WriteFile(Bad("u.tic.1"), "the sysop's");
  Announced again = kUnrouted;
  again.content = "amiga bytes sent again";
  Announce({again});
  RunResult run = RunRouted();
  EXPECT_EQ(run.exit_code, 0);
  const std::string reason = "area AMIGAUTL is in no line of the areas file";
  EXPECT_EQ(run.err, MovedLine("U.TIC", "AMI.LHA", reason));
  EXPECT_EQ(ListFolder(bad()),
            (Names{"AMI.LHA", "AMI.LHA.1", "U.TIC", "U.TIC.2", "u.tic.1", "vektic-bad.log"}));
  EXPECT_EQ(ReadFile(Bad("AMI.LHA")), kUnrouted.content);
  EXPECT_EQ(ReadFile(Bad("AMI.LHA.1")), again.content);
  EXPECT_EQ(ReadFile(Bad("u.tic.1")), "the sysop's");
  std::string log_text = Unstamped(ReadFile(log()));
  EXPECT_NE(log_text.find(
                "moved U.TIC with AMI.LHA (area AMIGAUTL) as U.TIC.2, AMI.LHA.1: " + reason + "\n"),
            std::string::npos)
      << log_text;

  run = Release({"U.tic.2"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, ReleasedLine("U.TIC.2", "AMI.LHA.1"));
  EXPECT_EQ(ListFolder(inbound()), (Names{"AMI.LHA", "U.TIC"}));
  EXPECT_EQ(ReadFile(In("AMI.LHA")), again.content);
  EXPECT_TRUE(
      Unstamped(ReadFile(log())).ends_with("released U.TIC.2 with AMI.LHA.1 as U.TIC, AMI.LHA\n"));

  run = Release({"U.TIC", "NOTHERE.TIC"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "NOTHERE.TIC is not in the bad folder " + bad() + "\n" +
                         "U.TIC: the inbound holds U.TIC already: left in the bad folder " + bad() +
                         "\n");
  EXPECT_EQ(ListFolder(bad()), (Names{"AMI.LHA", "U.TIC", "u.tic.1", "vektic-bad.log"}));
  // Released, a TIC is no more in the bad folder.
  EXPECT_EQ(Release({"U.TIC.2"}).exit_code, 1);

  std::remove(In("U.TIC").c_str());
  std::remove(In("AMI.LHA").c_str());
  run = Release({"*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, ReleasedLine("U.TIC", "AMI.LHA"));
  EXPECT_EQ(ListFolder(inbound()), (Names{"AMI.LHA", "U.TIC"}));
  EXPECT_EQ(ReadFile(In("AMI.LHA")), kUnrouted.content);
  EXPECT_EQ(ListFolder(bad()), (Names{"u.tic.1", "vektic-bad.log"}));
  run = Release({"*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "The bad folder " + bad() + " holds no TIC\n");

  // The next run takes them with the checks as set: an areas file that
  // now names the area.
  WriteAreas("--bad " + bad() + "\nAMIGAUTL " + area() + " " + listing() + "\n");
  run = RunRouted();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ReadFile(Area("AMI.LHA")), kUnrouted.content);
}

// --release needs a bad folder, and at least one name.
TEST_F(BadFolderTest, AReleaseWithoutAFolderOrANameIsAFaultOfTheCommandLine) {
  const std::string usage = Run({}).err;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--release", "U.TIC"}, {"--bad", bad(), "--release"}, {"--verify", "--release", "*"}}) {
    RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, usage);
  }
  WriteAreas("");
  RunResult run = Run({"--areas", areas(), "--release", "*"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, areas() + " sets no bad folder (--bad FOLDER) to release from\n");
}

// A run killed at any system call of a move into the bad folder, or of a
// release out of it, then the run after it: every TIC and file stands
// whole in the inbound or the bad folder, once; the routed TIC of the
// same run is listed and copied once; the unrouted one ends in the bad
// folder with its file and one log line, and its release brings both
// back.  With the bad folder on the inbound's file system (a rename) and
// on another (a copy, then the erase).
class BadFolderKillTest : public BadFolderTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool other_file_system() const { return GetParam(); }

  void LayOut() {
    LayFreshFolders();
    std::remove(log().c_str());
    for (const std::string& name : ListFolder(bad())) std::remove(Bad(name).c_str());
    WriteAreas("--bad " + bad() + "\n");
    Announce({kUnrouted,
              {.tic = "G.TIC",
               .file = "GOOD.ZIP",
               .content = "good",
               .description = "Good",
               .area = kRoutedArea}});
  }
  std::vector<std::string> Args() const { return {"--areas", areas(), "*.TIC"}; }
  std::vector<std::string> ReleaseArgs() const { return {"--areas", areas(), "--release", "*"}; }

  // Lays the folders out for the run that a kill is to cut: the move, or
  // with `release` the release after the move.
  void Prepare(bool release) {
    LayOut();
    if (release) {
      ASSERT_EQ(Run(Args()).exit_code, 0);
    }
  }
  // The system calls of the move (or the release) at whose entry a kill
  // leaves a state of the files of its own: from some way before its first
  // rename onto `path` to the erase of its note, each call that may change
  // them, and the one after the last.  A kill at any other call leaves
  // what a kill at the next of these leaves.
  std::vector<int64_t> KillPoints(bool release, const std::string& path) {
    const std::vector<std::string> args = release ? ReleaseArgs() : Args();
    Prepare(release);
    TracedRun run = testing_support::StartTracedRun(inbound(), args);
    EXPECT_TRUE(testing_support::RunUntilNameCall(&run, NameCall::kRenameOnto, path));
    // The move's first steps (the log's open, the note) come within this
    // many calls before its first rename.
    constexpr int64_t kMargin = 80;
    int64_t first = std::max<int64_t>(1, run.entries - kMargin);
    EXPECT_TRUE(testing_support::RunUntilNameCall(&run, NameCall::kErase, Bad(".vektic-move")));
    int64_t last = run.entries;
    testing_support::EndTracedRun(&run);
    Prepare(release);
    run = testing_support::StartTracedRun(inbound(), args);
    std::vector<int64_t> points;
    testing_support::RunUntilSystemCall(&run, first - 1);
    while (run.entries < last && testing_support::RunUntilSystemCall(&run, run.entries + 1)) {
      if (testing_support::ChangesFiles(run.call)) points.push_back(run.entries);
    }
    points.push_back(last + 1);
    testing_support::EndTracedRun(&run);
    return points;
  }

  // The bad folder holds the unrouted TIC and its file, once each, with
  // one line of their move; the inbound holds nothing; the routed file is
  // in the area once, listed once.
  void ExpectSettled(int64_t k) {
    SCOPED_TRACE("killed at system call " + std::to_string(k));
    EXPECT_EQ(ListFolder(inbound()), Names{});
    EXPECT_EQ(ListFolder(bad()), (Names{"AMI.LHA", "U.TIC", "vektic-bad.log"}));
    EXPECT_EQ(ReadFile(Bad("AMI.LHA")), kUnrouted.content);
    EXPECT_EQ(ReadFile(Bad("U.TIC")), TicText(kUnrouted));
    EXPECT_EQ(Unstamped(ReadFile(log())),
              "moved U.TIC with AMI.LHA (area AMIGAUTL) as U.TIC, AMI.LHA: area AMIGAUTL is in no "
              "line of the areas file\n");
    EXPECT_EQ(ListFolder(area()), Names{"GOOD.ZIP"});
    std::string listed = ReadFile(listing());
    EXPECT_EQ(listed.find("GOOD.ZIP"), 0u) << listed;
    EXPECT_EQ(listed.find("GOOD.ZIP", 1), std::string::npos) << listed;
  }
};

TEST_P(BadFolderKillTest, AKillAtAMoveLosesNothingAndTakesNothingTwice) {
  if (testing_support::kSanitizedBuild) GTEST_SKIP() << "a sanitized build is not traced";
  std::optional<SmallDisk> disk;
  if (other_file_system()) {
    disk.emplace(bad(), "1m");
    if (!disk->mounted()) GTEST_SKIP() << disk->why();
  }
  std::vector<int64_t> points = KillPoints(false, Bad("AMI.LHA"));
  std::printf("kills at %zu system calls of a move\n", points.size());
  // The log's open, the note's open and write, two renames or two copies,
  // the note's erase, the log line, at least.
  EXPECT_GE(points.size(), 8u);
  for (int64_t k : points) {
    Prepare(false);
    TracedRun run = testing_support::StartTracedRun(inbound(), Args());
    EXPECT_TRUE(testing_support::RunUntilSystemCall(&run, k)) << k;
    testing_support::EndTracedRun(&run);
    RunResult next = Run(Args());
    ASSERT_EQ(next.exit_code, 0) << next.err;
    ExpectSettled(k);
    if (HasFailure()) return;
  }

  // And the release: killed at any system call of its move, then released
  // again, both are back in the inbound once, with one released line.
  points = KillPoints(true, In("AMI.LHA"));
  std::printf("kills at %zu system calls of a release\n", points.size());
  EXPECT_GE(points.size(), 8u);
  for (int64_t k : points) {
    SCOPED_TRACE("the release killed at system call " + std::to_string(k));
    Prepare(true);
    TracedRun run = testing_support::StartTracedRun(inbound(), ReleaseArgs());
    EXPECT_TRUE(testing_support::RunUntilSystemCall(&run, k));
    testing_support::EndTracedRun(&run);
    RunResult next = Run(ReleaseArgs());
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(ListFolder(inbound()), (Names{"AMI.LHA", "U.TIC"}));
    EXPECT_EQ(ReadFile(In("AMI.LHA")), kUnrouted.content);
    EXPECT_EQ(ReadFile(In("U.TIC")), TicText(kUnrouted));
    EXPECT_EQ(ListFolder(bad()), Names{"vektic-bad.log"});
    std::string lines = Unstamped(ReadFile(log()));
    EXPECT_TRUE(lines.ends_with("\nreleased U.TIC with AMI.LHA\n")) << lines;
    EXPECT_EQ(lines.find("released"), lines.rfind("released")) << lines;
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, BadFolderKillTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& across) {
                           return across.param ? "AcrossFileSystems" : "OnOneFileSystem";
                         });

}  // namespace

}  // namespace e2e
