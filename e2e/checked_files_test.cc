// Files checked against their TIC (--verify) and TICs that wait for their
// file (--orphan-age), on the real binary in temporary folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"
#include "testing/power_cut.h"

namespace e2e {

namespace {

// Nine bytes whose CRC-32 is the well-known CBF43926.
const std::string kNine = "123456789";

class CheckedFilesTest : public testing_support::InboundTest {
 protected:
  // A TIC of the lines `lines` (CR LF after each) that announces `file`.
  void WriteTicLines(const std::string& tic, const std::string& file, const std::string& lines) {
    WriteFile(In(tic), "Area NODEDIFF\r\nFile " + file + "\r\nDesc Weekly nodediff\r\n" + lines);
  }
  // Sets the modification time of `path` to `seconds` ago (ahead, for a
  // negative number).
  static void SetModified(const std::string& path, int64_t seconds) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - seconds, now.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  RunResult RunWith(const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    for (const std::string& arg : Args()) args.push_back(arg);
    return Run(args);
  }
};

// Each case is one run over one TIC and its file: a file that matches its
// TIC is listed, copied and erased with the TIC; one that does not stays
// with its TIC, unlisted, and the console names it and what differs.
TEST_F(CheckedFilesTest, VerifyComparesTheFileWithSizeAndCrc) {
  struct Case {
    const char* what;
    std::string content;
    std::string lines;
    std::string kept;  // the console's line after the TIC's name, empty when the file passes
    bool routed = false;
  };
  const std::vector<Case> cases = {
      {"both match", kNine, "Size 9\r\nCrc CBF43926\r\n", ""},
      {"size short", kNine, "Size 12\r\nCrc CBF43926\r\n", "Size 9 of 12 bytes, kept: F.ZIP"},
      {"size long", kNine, "Size 5\r\n", "Size 9 of 5 bytes, kept: F.ZIP"},
      {"a size beyond any file", kNine, "Size 99999999999999999999999\r\n",
       "Size 9 of 99999999999999999999999 bytes, kept: F.ZIP"},
      {"CRC wrong", kNine, "Size 9\r\nCrc 8F728C1B\r\n",
       "CRC CBF43926, TIC says 8F728C1B, kept: F.ZIP"},
      {"CRC of more than 32 bits", kNine, "Crc 1CBF43926\r\n",
       "CRC CBF43926, TIC says 1CBF43926, kept: F.ZIP"},
      {"keys in other cases, tabs and lower-case digits", kNine, "SIZE\t9\r\ncrc  \tcbf43926\r\n",
       ""},
      {"the form FIDOGATE writes", kNine, "CRC CBF43926\r\nSIZE 9\r\n", ""},
      {"the reader's own CRC key, wrong", kNine, "CRC  12345678\r\n",
       "CRC CBF43926, TIC says 12345678, kept: F.ZIP"},
      {"no Size", kNine, "Crc CBF43926\r\n", ""},
      {"no Crc", kNine, "Size 9\r\n", ""},
      {"neither line", kNine, "", ""},
      {"a size that is no number", kNine, "Size 9 bytes\r\nCrc CBF43926\r\n",
       "Size \"9 bytes\" is no number, kept: F.ZIP"},
      {"a CRC that is no number", kNine, "Size 9\r\nCrc CBF4-3926\r\n",
       "CRC \"CBF4-3926\" is no number, kept: F.ZIP"},
      {"a Crc line without a value", kNine, "Crc\r\n", "CRC \"\" is no number, kept: F.ZIP"},
      {"a zero-byte file", "", "Size 0\r\nCrc 00000000\r\n", ""},
      {"a zero-byte file, CRC of another", "", "Size 0\r\nCrc CBF43926\r\n",
       "CRC 00000000, TIC says CBF43926, kept: F.ZIP"},
      {"routed, both match", kNine, "Size 9\r\nCrc CBF43926\r\n", "", true},
      {"routed, CRC wrong", kNine, "Crc CBF43927\r\n",
       "CRC CBF43926, TIC says CBF43927, kept: F.ZIP", true},
  };
  for (const Case& c : cases) {
    LayFreshFolders();
    WriteFile(In("F.ZIP"), c.content);
    WriteTicLines("F.TIC", "F.ZIP", c.lines);
    WriteFile(root_ / "AREAS", "NODEDIFF " + area() + " " + listing() + "\n");
    RunResult run =
        c.routed ? Run({"--verify", "--areas", root_ / "AREAS", "*.TIC"}) : RunWith({"--verify"});
    EXPECT_EQ(run.exit_code, 0) << c.what;
    if (c.kept.empty()) {
      EXPECT_EQ(ListFolder(inbound()), Names{}) << c.what;
      EXPECT_EQ(ReadFile(Area("F.ZIP")), c.content) << c.what;
      EXPECT_TRUE(run.err.starts_with("F.ZIP ")) << c.what << ": " << run.err;
    } else {
      EXPECT_EQ(run.err, "F.TIC: " + c.kept + "\n") << c.what;
      EXPECT_EQ(ListFolder(inbound()), (Names{"F.TIC", "F.ZIP"})) << c.what;
      EXPECT_EQ(ListFolder(area()), Names{}) << c.what;
      EXPECT_FALSE(PathExists(listing())) << c.what;
    }
  }
}

// The run goes on after a file that is kept; a later run takes it once it
// is whole.  Without --verify the same file is taken as it stands.
TEST_F(CheckedFilesTest, AFileKeptForItsSizeIsTakenOnceWhole) {
  WriteFile(In("A.ZIP"), "12345");
  WriteTicLines("A.TIC", "A.ZIP", "Size 9\r\nCrc CBF43926\r\n");
  WriteFile(In("B.ZIP"), kNine);
  WriteTicLines("B.TIC", "B.ZIP", "Size 9\r\nCrc CBF43926\r\n");
  RunResult first = RunWith({"--verify"});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(first.err.starts_with("A.TIC: Size 5 of 9 bytes, kept: A.ZIP\nB.ZIP ")) << first.err;
  EXPECT_EQ(ListFolder(inbound()), (Names{"A.TIC", "A.ZIP"}));
  EXPECT_EQ(ListFolder(area()), Names{"B.ZIP"});

  WriteFile(In("A.ZIP"), kNine);
  RunResult second = RunWith({"--verify"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(second.err.starts_with("A.ZIP ")) << second.err;
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ReadFile(Area("A.ZIP")), kNine);

  WriteFile(In("C.ZIP"), "12345");
  WriteTicLines("C.TIC", "C.ZIP", "Size 9\r\nCrc CBF43926\r\n");
  RunResult plain = RunAll();
  EXPECT_TRUE(plain.err.starts_with("C.ZIP ")) << plain.err;
  EXPECT_EQ(ReadFile(Area("C.ZIP")), "12345");
}

const std::string kNotHereYet = "NODEDIFF.TIC: File NODEDIFF.A21 not here yet: TIC kept\n";

// A TIC without its file is orphaned once it came into the inbound more
// than the hours given ago, by its status-change time; until then it stays
// as it is, whatever its modification time says.  So in a routed run too,
// where a TIC of an area that the areas file does not name is passed over,
// however old.  No call of the system sets a status-change time, so the
// inbound is on a file system of the test's own, where debugfs writes the
// time into the inode while it is not mounted.
TEST_F(CheckedFilesTest, OrphanAgeKeepsAYoungTicAndErasesAnOldOne) {
  enum Outcome { kOrphaned, kWaiting, kUnrouted };
  struct Case {
    const char* what;
    std::string hours;
    int64_t arrived;   // seconds ago, the status-change time
    int64_t modified;  // seconds ago, the modification time
    bool routed;
    std::string area;
    Outcome outcome;
  };
  const int64_t year = int64_t{365} * 24 * 3600;
  const std::vector<Case> cases = {
      {"just come, modified years ago", "24", 0, 3 * year, false, "NODEDIFF", kWaiting},
      {"young", "1", 50 * 60, 50 * 60, false, "NODEDIFF", kWaiting},
      {"young, modified long before", "1", 50 * 60, 70 * 60, false, "NODEDIFF", kWaiting},
      {"old", "1", 70 * 60, 70 * 60, false, "NODEDIFF", kOrphaned},
      {"old, modified ahead of the clock", "1", 70 * 60, -2 * 3600, false, "NODEDIFF", kOrphaned},
      {"a fraction of an hour, young", "0.5", 20 * 60, 40 * 60, false, "NODEDIFF", kWaiting},
      {"a fraction of an hour, old", "0.5", 40 * 60, 20 * 60, false, "NODEDIFF", kOrphaned},
      {"come ahead of the clock", "1", -2 * 3600, 70 * 60, false, "NODEDIFF", kWaiting},
      {"routed, young", "1", 50 * 60, 70 * 60, true, "nodediff", kWaiting},
      {"routed, old", "1", 70 * 60, 50 * 60, true, "nodediff", kOrphaned},
      {"routed, an area not in the file, old", "1", 70 * 60, 70 * 60, true, "FOO", kUnrouted},
  };
  MakeFolder(root_ / "disk");
  testing_support::Ext4Image disk(root_ / "disk", 16);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string inbound = disk.root() + "/inbound";
  const std::string tic = inbound + "/NODEDIFF.TIC";
  for (const Case& c : cases) {
    LayFreshFolders();
    std::filesystem::remove_all(inbound);
    MakeFolder(inbound);
    WriteFile(tic, "Area " + c.area + "\r\nFile NODEDIFF.A21\r\nDesc Weekly nodediff\r\n");
    SetModified(tic, c.modified);
    if (!disk.SetStatusChangeTime({tic}, std::time(nullptr) - c.arrived))
      GTEST_SKIP() << disk.why();
    struct stat before;
    ASSERT_EQ(stat(tic.c_str(), &before), 0);
    std::vector<std::string> args = {"--orphan-age", c.hours, "*.TIC"};
    if (c.routed) {
      WriteFile(root_ / "AREAS", "NODEDIFF " + area() + " " + listing() + "\n");
      args.insert(args.end() - 1, {"--areas", root_ / "AREAS"});
    } else {
      args.insert(args.end(), {area(), listing()});
    }
    RunResult run = testing_support::RunVektic(inbound, args);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    if (c.outcome == kOrphaned) {
      EXPECT_EQ(run.err, OrphanLine("NODEDIFF.TIC")) << c.what;
      EXPECT_EQ(ListFolder(inbound), Names{}) << c.what;
    } else {
      EXPECT_EQ(run.err, c.outcome == kWaiting
                             ? kNotHereYet
                             : "NODEDIFF.TIC: Area FOO not in the areas file: kept\n")
          << c.what;
      struct stat after;
      ASSERT_EQ(stat(tic.c_str(), &after), 0) << c.what;
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
      EXPECT_EQ(ListFolder(inbound), Names{"NODEDIFF.TIC"}) << c.what;
    }
    EXPECT_FALSE(PathExists(listing())) << c.what;
  }
}

// A TIC that has just come waits for its file under any age, however far
// back or ahead the sender dated it: the mailer gives a file the sender's
// time, and a TIC that waited at the uplink must not be orphaned at once.
// This needs no file system of the test's own: the host gives a file made
// now the status-change time of now.
TEST_F(CheckedFilesTest, ATicJustComeWaitsHoweverOldItsModificationTime) {
  for (int64_t modified :
       {int64_t{30} * 3600, int64_t{20} * 365 * 24 * 3600, int64_t{-48} * 3600}) {
    LayFreshFolders();
    WriteFile(In("NODEDIFF.TIC"), "Area NODEDIFF\r\nFile NODEDIFF.A21\r\nDesc Weekly nodediff\r\n");
    SetModified(In("NODEDIFF.TIC"), modified);
    RunResult run = RunWith({"--orphan-age", "24"});
    EXPECT_EQ(run.exit_code, 0) << modified;
    EXPECT_EQ(run.err, kNotHereYet) << modified;
    EXPECT_EQ(ListFolder(inbound()), Names{"NODEDIFF.TIC"}) << modified;
  }
}

// The file that comes after its TIC, between two runs, is taken by the
// second, checked against the TIC.
TEST_F(CheckedFilesTest, AFileArrivingAfterItsTicIsTakenByTheNextRun) {
  WriteTicLines("NODEDIFF.TIC", "NODEDIFF.A21", "Size 9\r\nCrc CBF43926\r\n");
  RunResult first = RunWith({"--verify", "--orphan-age", "24"});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, kNotHereYet);
  EXPECT_EQ(ListFolder(inbound()), Names{"NODEDIFF.TIC"});

  WriteFile(In("NODEDIFF.A21"), kNine);
  RunResult second = RunWith({"--verify", "--orphan-age", "24"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(second.err.starts_with("NODEDIFF.A21 ")) << second.err;
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ReadFile(Area("NODEDIFF.A21")), kNine);
}

}  // namespace

}  // namespace e2e
