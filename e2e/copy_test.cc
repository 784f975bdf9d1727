// The copy of each announced file to the file area, on the real binary in
// temporary folders: a good copy erases the file and its TIC, a failed one
// keeps both.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos_files.h"
#include "testing/inbound_fixture.h"

namespace {

using testing_support::Announced;
using testing_support::ListFolder;
using testing_support::MakeFolder;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::SmallDisk;
using testing_support::WriteFile;

using Names = std::vector<std::string>;

const std::string kCopyFailed = "FileCopy Error!\n";

class CopyRunTest : public testing_support::InboundTest {
 protected:
  // A TIC that announces `file`, and the file with `size` bytes.
  std::string Announce(const std::string& tic, const std::string& file, size_t size) {
    Announced a = {tic, file, PatternBytes(size), "A test file"};
    InboundTest::Announce({a});
    return a.content;
  }
  RunResult Run(const std::string& destination) {
    return InboundTest::Run({"*.TIC", destination, listing()});
  }
};

TEST_F(CopyRunTest, AGoodCopyCarriesTheFileAndErasesFileAndTic) {
  const std::string bytes = Announce("GOOD.TIC", "GOOD.ZIP", 200000);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, In("GOOD.ZIP").c_str(), times, 0), 0);
  const uint16_t attributes = dos::kHidden | dos::kArchive;
  ASSERT_EQ(dos::SetAttributes(ShortString(In("GOOD.ZIP")), attributes), dos::kOk);
  uint16_t stored = 0;
  ASSERT_EQ(dos::GetAttributes(ShortString(In("GOOD.ZIP")), &stored), dos::kOk);
  const bool has_attributes = stored == attributes;

  RunResult run = Run(area());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ListFolder(area()), Names{"GOOD.ZIP"});
  EXPECT_EQ(ReadFile(area() + "/GOOD.ZIP"), bytes);
  struct stat info;
  ASSERT_EQ(stat((area() + "/GOOD.ZIP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
  if (has_attributes) {
    uint16_t carried = 0;
    ASSERT_EQ(dos::GetAttributes(ShortString(area() + "/GOOD.ZIP"), &carried), dos::kOk);
    EXPECT_EQ(carried, attributes);
  }
  EXPECT_TRUE(ReadFile(listing()).starts_with("GOOD.ZIP")) << ReadFile(listing());
  EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
}

TEST_F(CopyRunTest, LongNamesThatShareTheirStartGetTargetsOfTheirOwn) {
  const std::string first = Announce("A.TIC", "nodelist-2026-241.zip", 3000);
  const std::string second = Announce("B.TIC", "nodelist-2026-242.zip", 4000);
  RunResult run = Run(area());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ListFolder(area()), (Names{"NODELIST-2026-241.ZIP", "NODELIST-2026-242.ZIP"}));
  EXPECT_EQ(ReadFile(area() + "/NODELIST-2026-241.ZIP"), first);
  EXPECT_EQ(ReadFile(area() + "/NODELIST-2026-242.ZIP"), second);
}

TEST_F(CopyRunTest, AFailedCopyKeepsFileTicAndListingEntry) {
  const std::string bytes = Announce("KEEP.TIC", "KEEP.ZIP", 1000);
  const std::string tic = ReadFile(In("KEEP.TIC"));
  // A folder that does not exist, and the inbound itself.
  for (const std::string& destination : {area() + "/nofolder/KEEP.ZIP", std::string(".")}) {
    std::remove(listing().c_str());
    RunResult run = Run(destination);
    EXPECT_EQ(run.exit_code, 0) << destination;
    EXPECT_EQ(ListFolder(inbound()), (Names{"KEEP.TIC", "KEEP.ZIP"})) << destination;
    EXPECT_EQ(ReadFile(In("KEEP.ZIP")), bytes) << destination;
    EXPECT_EQ(ReadFile(In("KEEP.TIC")), tic) << destination;
    EXPECT_TRUE(ReadFile(listing()).starts_with("KEEP.ZIP")) << destination;
    EXPECT_TRUE(run.err.ends_with(kCopyFailed)) << destination << ": " << run.err;
    EXPECT_EQ(ListFolder(area()), Names{}) << destination;
  }
}

// What a folder outside the area holds, down to the modes and times, so
// that a change anywhere in it shows.
std::string Snapshot(const std::string& folder) {
  std::string text;
  for (const std::string& name : ListFolder(folder)) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    lstat(path.c_str(), &info);
    text += name + " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) +
            "." + std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_size) + " [" +
            (S_ISREG(info.st_mode) ? ReadFile(path) : std::string()) + "]\n";
  }
  return text;
}

// A symbolic link under the target name, wherever it points, is replaced
// by the copy itself, a plain file; what it points to is never opened,
// created or changed.
TEST_F(CopyRunTest, ALinkUnderTheTargetNameIsReplacedAndNeverFollowed) {
  const std::string outside = root_ / "outside";
  struct Case {
    const char* what;
    std::string link;         // the link's name in the area
    std::string points_to;    // where it points
    bool target_is_copypath;  // the copy path names the link itself
  };
  const std::vector<Case> cases = {
      {"a dangling link", "BIG1.ZIP", outside + "/VICTIM.NEW", false},
      {"a link to a file", "BIG1.ZIP", outside + "/VICTIM", false},
      {"a link to a read-only file", "BIG1.ZIP", outside + "/READONLY", false},
      {"a link to a folder", "BIG1.ZIP", outside + "/FOLDER", false},
      {"a link in another case", "big1.zip", outside + "/VICTIM", false},
      {"a link to a link", "BIG1.ZIP", root_ / "files/NEXT", false},
      {"a link named as the copy path", "BIG1.ZIP", outside + "/VICTIM", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    std::filesystem::remove_all(outside);
    MakeFolder(outside);
    MakeFolder(outside + "/FOLDER");
    WriteFile(outside + "/FOLDER/INSIDE", "inside");
    WriteFile(outside + "/VICTIM", "victim");
    WriteFile(outside + "/READONLY", "read-only victim");
    ASSERT_EQ(chmod((outside + "/READONLY").c_str(), 0444), 0);
    const std::string before = Snapshot(outside) + Snapshot(outside + "/FOLDER");
    ASSERT_EQ(symlink((outside + "/VICTIM").c_str(), Area("NEXT").c_str()), 0);
    ASSERT_EQ(symlink(c.points_to.c_str(), Area(c.link).c_str()), 0);
    const std::string bytes = Announce("BIG1.TIC", "BIG1.ZIP", 300000);

    RunResult run = Run(c.target_is_copypath ? Area(c.link) : area());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
    EXPECT_EQ(ListFolder(inbound()), Names{});
    std::vector<std::string> expected = {c.link, "NEXT"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(area()), expected);
    struct stat info;
    ASSERT_EQ(lstat(Area(c.link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFile(Area(c.link)), bytes);
    ASSERT_EQ(lstat(Area("NEXT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Snapshot(outside) + Snapshot(outside + "/FOLDER"), before);
  }
}

// An earlier file of the target's name stands, unchanged, until the whole
// new copy replaces it, and stays when the copy cannot be made.  Only when
// the disk holds the new copy just without it is it erased first.  The
// disks are small tmpfs mounts.
TEST_F(CopyRunTest, AnEarlierFileStandsUntilTheNewCopyReplacesIt) {
  struct Case {
    const char* what;
    std::string disk;       // the size of the area's tmpfs, "" for none
    size_t earlier_size;
    size_t filler_size;     // taken on the disk beside the earlier file
    size_t new_size;
    bool read_only;         // the earlier file is read-only
    bool copied;
  };
  const std::vector<Case> cases = {
      {"room for both", "4m", 600 << 10, 0, 1200 << 10, false, true},
      {"room once the earlier file is gone", "2m", 1200 << 10, 0, 1500 << 10, false, true},
      {"too little room even then", "2m", 600 << 10, 1 << 20, 1200 << 10, false, false},
      {"a read-only earlier file", "", 600 << 10, 0, 1200 << 10, true, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    const std::string folder = Area("disk" + std::to_string(++number));
    MakeFolder(folder);
    std::optional<SmallDisk> disk;
    if (!c.disk.empty()) {
      disk.emplace(folder, c.disk);
      if (!disk->mounted()) {
        std::printf("cannot mount a tmpfs here (needs root): \"%s\" not run\n", c.what);
        continue;
      }
    }
    const std::string earlier(c.earlier_size, 'e');
    WriteFile(folder + "/BIG1.ZIP", earlier);
    if (c.read_only) {
      ASSERT_EQ(chmod((folder + "/BIG1.ZIP").c_str(), 0444), 0);
    }
    if (c.filler_size > 0) WriteFile(folder + "/FILLER", std::string(c.filler_size, 'f'));
    const std::string bytes = Announce("BIG1.TIC", "BIG1.ZIP", c.new_size);
    const std::string tic = ReadFile(In("BIG1.TIC"));

    RunResult run = Run(folder);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ReadFile(listing()).starts_with("BIG1.ZIP")) << ReadFile(listing());
    Names expected = {"BIG1.ZIP"};
    if (c.filler_size > 0) expected.push_back("FILLER");
    EXPECT_EQ(ListFolder(folder), expected);  // no hidden file is left
    if (c.copied) {
      EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
      EXPECT_TRUE(ReadFile(folder + "/BIG1.ZIP") == bytes);
      EXPECT_EQ(ListFolder(inbound()), Names{});
    } else {
      EXPECT_TRUE(run.err.ends_with(kCopyFailed)) << run.err;
      EXPECT_TRUE(ReadFile(folder + "/BIG1.ZIP") == earlier);
      EXPECT_EQ(ListFolder(inbound()), (Names{"BIG1.TIC", "BIG1.ZIP"}));
      EXPECT_TRUE(ReadFile(In("BIG1.ZIP")) == bytes);
      EXPECT_EQ(ReadFile(In("BIG1.TIC")), tic);
    }
    if (c.read_only) chmod((folder + "/BIG1.ZIP").c_str(), 0644);
  }
}

}  // namespace
