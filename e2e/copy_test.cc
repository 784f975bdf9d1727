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
#include "platform/dos/dos_files.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// How often `part` stands in `text`.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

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

// DOS takes a name of 254 characters at most.  A target that would be
// longer, the copy path joined with a long announced name, is never cut to
// fit: cut, two names that share their start would get one target, and the
// second copy would replace the first.  The copy fails and keeps the file
// and its TIC instead.
TEST_F(CopyRunTest, ATargetLongerThanDosTakesIsNeverCutToFit) {
  const size_t room = 254 - area().size() - 1;  // for the name in the area
  ASSERT_GT(room, 20u);
  auto name = [](char letter, size_t length) { return std::string(length - 4, letter) + ".zip"; };
  auto upper = [](std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    return text;
  };
  struct Case {
    const char* what;
    Names files;  // announced, each by a TIC of its own
    bool copied;
  };
  const std::string shared(240, 'n');
  const std::vector<Case> cases = {
      {"a target of 254 characters", {name('a', room)}, true},
      {"a target of 255 characters", {name('b', room + 1)}, false},
      {"two names of 250 that share their first 240",
       {shared + "-first.zip", shared + "-other.zip"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    Names tics;
    std::vector<std::string> bytes;
    for (size_t i = 0; i < c.files.size(); ++i) {
      tics.push_back(std::string(1, static_cast<char>('A' + i)) + ".TIC");
      bytes.push_back(Announce(tics.back(), c.files[i], 1000 + i));
    }
    RunResult run = Run(area());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    if (c.copied) {
      EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
      EXPECT_EQ(ListFolder(inbound()), Names{});
      EXPECT_EQ(ListFolder(area()), Names{upper(c.files[0])});
      EXPECT_TRUE(ReadFile(Area(upper(c.files[0]))) == bytes[0]);
      continue;
    }
    Names left = tics;
    left.insert(left.end(), c.files.begin(), c.files.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ListFolder(inbound()), left);
    for (size_t i = 0; i < c.files.size(); ++i) EXPECT_TRUE(ReadFile(In(c.files[i])) == bytes[i]);
    EXPECT_EQ(Count(run.err, kCopyFailed), c.files.size()) << run.err;
    EXPECT_EQ(ListFolder(area()), Names{});
  }
}

// A copy path that DOS cannot take whole ends the run before the first
// job, as a listing path does: cut to 255 characters, the path of a folder
// names no folder, and every copy of the run would land on that one cut
// name.  Nothing is read, listed, copied or erased.
TEST_F(CopyRunTest, ACopyPathLongerThanDosTakesEndsTheRunBeforeTheFirstJob) {
  // A folder in the area whose path has `length` characters.
  auto folder_of = [this](size_t length) {
    return area() + "/" + std::string(length - area().size() - 1, 'D');
  };
  struct Case {
    const char* what;
    Names folders;          // made before the run, in this order
    std::string copy_path;  // the argument
    int exit_code;
    bool copied;
  };
  // Cut to 255 characters, it names no folder but a file in the one above.
  const std::string deeper = folder_of(230) + "/" + std::string(48, 'E');
  ASSERT_EQ(deeper.size(), 279u);
  const std::vector<Case> cases = {
      {"254 characters naming a file", {}, folder_of(254), 0, true},
      {"254 characters naming a folder", {folder_of(254)}, folder_of(254), 0, false},
      {"255 characters naming a folder", {folder_of(255)}, folder_of(255), 3, false},
      {"279 characters naming a folder", {folder_of(230), deeper}, deeper, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    for (const std::string& folder : c.folders) MakeFolder(folder);
    const std::string bytes = Announce("A.TIC", "A.ZIP", 1000);
    const std::string tic = ReadFile(In("A.TIC"));
    RunResult run = Run(c.copy_path);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    if (c.copied) {
      EXPECT_EQ(ListFolder(inbound()), Names{});
      EXPECT_TRUE(ReadFile(c.copy_path) == bytes);
      continue;
    }
    EXPECT_EQ(ListFolder(inbound()), (Names{"A.TIC", "A.ZIP"}));
    EXPECT_TRUE(ReadFile(In("A.ZIP")) == bytes);
    EXPECT_EQ(ReadFile(In("A.TIC")), tic);
    EXPECT_EQ(ListFolder(area()), Names{c.folders[0].substr(area().size() + 1)});
    EXPECT_EQ(ListFolder(c.copy_path), Names{});
    if (c.exit_code == 0) {
      EXPECT_EQ(Count(run.err, kCopyFailed), 1u) << run.err;
    } else {
      EXPECT_TRUE(run.out.starts_with("Runtime error 003 at ")) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_FALSE(std::filesystem::exists(listing()));
    }
  }
}

// No copy of a run replaces a copy that the same run put there: a copy
// path that names no folder takes only the run's first copy, and of two
// inbound files that differ only in case, which both take the one
// upper-case name, only the first is copied.  The others fail and stay
// with their TICs; the next run may replace the copy, as a file target
// means.
TEST_F(CopyRunTest, NoCopyReplacesACopyOfTheSameRun) {
  struct Case {
    const char* what;
    std::vector<Announced> files;
    std::string copy_path;
    std::string target;  // the one name every copy takes
  };
  const std::vector<Case> cases = {
      {"a copy path that names no folder",
       {{"A.TIC", "A.ZIP", PatternBytes(1001), "first"},
        {"B.TIC", "B.ZIP", PatternBytes(1002), "second"},
        {"C.TIC", "C.ZIP", PatternBytes(1003), "third"}},
       area() + "/missing",
       "MISSING"},
      {"files that differ only in case",
       {{"A.TIC", "x.zip", PatternBytes(1001), "first"},
        {"B.TIC", "X.ZIP", PatternBytes(1002), "second"}},
       area(),
       "X.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    InboundTest::Announce(c.files);
    // Each run copies the first file left and keeps the others.
    for (size_t copied = 0; copied < c.files.size(); ++copied) {
      RunResult run = Run(c.copy_path);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(ListFolder(area()), Names{c.target});
      EXPECT_TRUE(ReadFile(Area(c.target)) == c.files[copied].content) << "run " << copied + 1;
      Names left;
      for (size_t i = copied + 1; i < c.files.size(); ++i) {
        left.push_back(c.files[i].tic);
        left.push_back(c.files[i].file);
        EXPECT_TRUE(ReadFile(In(c.files[i].file)) == c.files[i].content);
      }
      std::sort(left.begin(), left.end());
      EXPECT_EQ(ListFolder(inbound()), left) << "run " << copied + 1;
      EXPECT_EQ(Count(run.err, kCopyFailed), c.files.size() - copied - 1) << run.err;
    }
  }
}

TEST_F(CopyRunTest, AFailedCopyKeepsFileAndTicAndListsNothing) {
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
    // The job is shown as ever, but a file that is not in the area has
    // no entry in its listing.
    EXPECT_EQ(ReadFile(listing()), "") << destination;
    EXPECT_NE(run.err.find("KEEP.ZIP"), std::string::npos) << destination << ": " << run.err;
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
    std::string disk;  // the size of the area's tmpfs, "" for none
    size_t earlier_size;
    size_t filler_size;  // taken on the disk beside the earlier file
    size_t new_size;
    bool read_only;  // the earlier file is read-only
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
    // Listed only when the copy stands.
    EXPECT_EQ(ReadFile(listing()).starts_with("BIG1.ZIP"), c.copied) << ReadFile(listing());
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

}  // namespace e2e
