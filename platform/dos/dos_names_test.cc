#include "platform/dos/dos_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/folder_index.h"
#include "testing/test_support.h"

namespace dos {
namespace {

using testing_support::DosPath;
using testing_support::ListFolder;
using testing_support::MakeFolder;
using testing_support::TempFolder;
using testing_support::WriteFile;

TEST(DosNamesTest, ResolvesExactlyFirstThenCaseInsensitively) {
  TempFolder temp;
  // The high-bit name starts with 84h, written in octal: an octal escape
  // ends after three digits, where a hexadecimal one would take the b.
  for (const char* name : {"Alpha.TIC", "beta.tic", "BETA.TIC", "Beta.Tic", "\204b.txt"})
    WriteFile(temp / name, "x");
  MakeFolder(temp / "Sub");
  WriteFile(temp / "Sub/Inner.txt", "x");
  temp.Enter();
  std::string root = DosPath(temp.path());
  struct Case {
    std::string name;
    int error;
    bool exists;
    std::string host;  // expected host path of the entry
  };
  const Case cases[] = {
      {"Alpha.TIC", kOk, true, "Alpha.TIC"},
      {"ALPHA.tic", kOk, true, "Alpha.TIC"},
      {"beta.tic", kOk, true, "beta.tic"},  // the exact entry wins
      {"bEtA.TiC", kOk, true, "BETA.TIC"},  // else the first in byte order
      {"sub\\inner.TXT", kOk, true, "Sub/Inner.txt"},
      {"SUB/INNER.txt", kOk, true, "Sub/Inner.txt"},
      {".\\sub\\..\\alpha.tic", kOk, true, "./Sub/../Alpha.TIC"},
      {"\204B.TXT", kOk, true, "\204b.txt"},
      {"\216b.txt", kOk, false, "\216b.txt"},  // no folding above 7Fh
      {"Missing.TIC", kOk, false, "Missing.TIC"},
      {"sub\\missing", kOk, false, "Sub/missing"},
      {"nosuch\\x.tic", kPathNotFound, false, ""},
      {"alpha.tic\\x", kPathNotFound, false, ""},  // a file on the way
      {"*.TIC\\x", kPathNotFound, false, ""},
      {root + "\\ALPHA.TIC", kOk, true, temp.path() + "/Alpha.TIC"},
      {"c:" + temp.path() + "/sub/inner.txt", kOk, true, temp.path() + "/Sub/Inner.txt"},
      {"C:alpha.tic", kOk, true, "Alpha.TIC"},  // drive-relative
      {"C:", kOk, true, "."},
      {"", kOk, true, "."},
      {"sub\\", kOk, true, "Sub"},
      {"C:\\", kOk, true, "/"},
      {"\\", kOk, true, "/"},
      {"D:\\x", kInvalidDrive, false, ""},
      {"a:alpha.tic", kInvalidDrive, false, ""},
      {std::string("alpha.tic\0junk", 14), kOk, true, "Alpha.TIC"},
  };
  for (const Case& c : cases) {
    ResolvedName resolved;
    EXPECT_EQ(ResolveName(c.name, &resolved), c.error) << c.name;
    if (c.error != kOk) continue;
    EXPECT_EQ(resolved.exists, c.exists) << c.name;
    EXPECT_EQ(resolved.host, c.host) << c.name;
  }
}

// What a fresh scan of `folder` says FindCaseInsensitive must answer.
bool ExpectedMatch(const std::string& folder, const std::string& name, std::string* stored) {
  bool found = false;
  for (const std::string& entry : ListFolder(folder)) {
    if (FoldCase(entry) != FoldCase(name)) continue;
    if (entry == name) {
      *stored = entry;
      return true;
    }
    if (!found) *stored = entry;  // ListFolder is in byte order
    found = true;
  }
  return found;
}

// Random creates, erasures and renames among names that differ only in
// case, in more folders than the cache holds; after each change a lookup
// and the resolution of the name must answer what a fresh scan of the
// folder says.
void RunRandomChanges(bool with_inotify) {
  SetInotifyUnavailableForTesting(!with_inotify);
  TempFolder temp;
  std::vector<std::string> folders;
  for (int i = 0; i < 6; ++i) {
    folders.push_back(temp / ("d" + std::to_string(i)));
    MakeFolder(folders.back());
  }
  const std::vector<std::string> names = {"file.tic",  "FILE.TIC",  "File.Tic", "fILE.tic",
                                          "other.zip", "OTHER.ZIP", "x",        "X"};
  std::mt19937 random(12345);
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  for (int step = 0; step < 1500; ++step) {
    const std::string& folder = folders[pick(folders.size())];
    std::string path = folder + "/" + names[pick(names.size())];
    switch (pick(3)) {
      case 0:
        WriteFile(path, "");
        break;
      case 1:
        unlink(path.c_str());
        break;
      case 2:
        rename(path.c_str(), (folder + "/" + names[pick(names.size())]).c_str());
        break;
    }
    const std::string& probe_folder = folders[pick(folders.size())];
    std::string probe = names[pick(names.size())];
    std::string want, got;
    bool expected = ExpectedMatch(probe_folder, probe, &want);
    ASSERT_EQ(FindCaseInsensitive(probe_folder, probe, &got), expected)
        << "step " << step << " " << probe_folder << " " << probe;
    if (expected) {
      ASSERT_EQ(got, want) << "step " << step;
    }
    // A name is resolved as the lookup says, also when it is asked again
    // after it was missing the time before.
    for (int again = 0; again < 2; ++again) {
      ResolvedName resolved;
      ASSERT_EQ(ResolveName(probe_folder + "/" + probe, &resolved), kOk) << "step " << step;
      ASSERT_EQ(resolved.exists, expected) << "step " << step << " " << probe;
      ASSERT_EQ(resolved.leaf, expected ? want : probe) << "step " << step;
      ASSERT_FALSE(resolved.link) << "step " << step;
    }
  }
  SetInotifyUnavailableForTesting(false);
}

TEST(DosNamesTest, OnlyANameShortOfTheWholeTextHasRoomForItsTerminator) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {std::string(254, 'n'), true},
      {std::string(255, 'n'), false},
      {std::string(254, 'n') + '\0', true},
      {"NAME" + std::string(1, '\0') + std::string(250, 'x'), true},
  };
  for (const auto& [name, room] : cases) EXPECT_EQ(HasRoomForTerminator(name), room) << name.size();
}

TEST(DosNamesTest, TheHostPathAsGivenIsWhereANameOfAnEntryResolves) {
  TempFolder temp;
  MakeFolder(temp / "Sub");
  WriteFile(temp / "Sub/File.Txt", "x");
  temp.Enter();
  const std::string absolute = DosPath(temp / "Sub/File.Txt");
  for (const std::string& name : std::vector<std::string>{
           "Sub\\File.Txt", "C:Sub/File.Txt", absolute, "c" + absolute.substr(1), "Sub\\\\File.Txt",
           "Sub\\..\\Sub\\.\\File.Txt", "Sub\\File.Txt" + std::string(1, '\0') + "tail"}) {
    SCOPED_TRACE(name);
    std::string host;
    ASSERT_TRUE(HostPathAsGiven(name, &host));
    ResolvedName resolved;
    ASSERT_EQ(ResolveName(name, &resolved), kOk);
    EXPECT_TRUE(resolved.exists);
    EXPECT_EQ(host, resolved.host);
  }
  // No file to take as given: another drive, or a name of a folder.
  for (const char* name : {"D:Sub\\File.Txt", "Sub\\", "Sub\\..", "Sub\\.", "", "C:", "C:\\"}) {
    std::string host;
    EXPECT_FALSE(HostPathAsGiven(name, &host)) << name;
  }
}

TEST(DosNamesTest, IndexFollowsChangesToItsFolders) { RunRandomChanges(true); }

TEST(DosNamesTest, WithoutInotifyEveryLookupReadsTheFolder) { RunRandomChanges(false); }

TEST(DosNamesTest, IndexStaysRightWhileMostOfALargeFolderIsErased) {
  TempFolder temp;
  auto name_of = [](int i) { return std::string(120, 'n') + std::to_string(i) + ".TIC"; };
  for (int i = 0; i < 1200; ++i) WriteFile(temp / name_of(i), "");
  std::string stored;
  ASSERT_TRUE(FindCaseInsensitive(temp.path(), "N" + name_of(0).substr(1), &stored));
  for (int i = 0; i < 1200; ++i) {
    if (i % 5 != 0) unlink((temp / name_of(i)).c_str());
  }
  for (int i = 0; i < 1200; i += 3) {
    std::string lower = name_of(i);
    lower.replace(lower.size() - 3, 3, "tic");
    EXPECT_EQ(FindCaseInsensitive(temp.path(), lower, &stored), i % 5 == 0) << i;
    if (i % 5 == 0) {
      EXPECT_EQ(stored, name_of(i));
    }
  }
}

TEST(DosNamesTest, IndexForgetsAFolderThatIsReplaced) {
  TempFolder temp;
  MakeFolder(temp / "in");
  WriteFile(temp / "in/OLD.TIC", "");
  std::string stored;
  ASSERT_TRUE(FindCaseInsensitive(temp / "in", "old.tic", &stored));
  ASSERT_EQ(rename((temp / "in").c_str(), (temp / "gone").c_str()), 0);
  MakeFolder(temp / "in");
  WriteFile(temp / "in/NEW.TIC", "");
  EXPECT_FALSE(FindCaseInsensitive(temp / "in", "old.tic", &stored));
  ASSERT_TRUE(FindCaseInsensitive(temp / "in", "new.tic", &stored));
  EXPECT_EQ(stored, "NEW.TIC");
}

// The resolution tells a link from what it points to, for a dangling one
// too, and asked again after a miss answers the same.
TEST(DosNamesTest, ResolutionTellsLinksFromWhatTheyPointTo) {
  TempFolder temp;
  WriteFile(temp / "FILE", "x");
  ASSERT_EQ(symlink("nowhere", (temp / "Dangling").c_str()), 0);
  ASSERT_EQ(symlink("FILE", (temp / "Link").c_str()), 0);
  ASSERT_EQ(mkfifo((temp / "Pipe").c_str(), 0644), 0);
  temp.Enter();
  struct Case {
    std::string name;
    bool exists;
    bool link;
    bool regular;
  };
  const Case cases[] = {{"dangling", false, true, false}, {"DANGLING", false, true, false},
                        {"link", true, true, true},       {"file", true, false, true},
                        {"pipe", true, false, false},     {"none.zip", false, false, false}};
  for (int again = 0; again < 2; ++again) {
    for (const Case& c : cases) {
      ResolvedName resolved;
      ASSERT_EQ(ResolveName(c.name, &resolved), kOk) << c.name;
      EXPECT_EQ(resolved.exists, c.exists) << c.name;
      EXPECT_EQ(resolved.link, c.link) << c.name;
      if (c.exists) {
        EXPECT_EQ(S_ISREG(resolved.info.st_mode), c.regular) << c.name;
      }
    }
  }
}

// A child made by fork makes an index of its own: reading the parent's
// events would leave the parent's index short of a change.
TEST(DosNamesTest, AForkedChildLeavesTheParentsIndexWhole) {
  TempFolder temp;
  MakeFolder(temp / "in");
  WriteFile(temp / "in/OLD.TIC", "");
  std::string stored;
  ASSERT_TRUE(FindCaseInsensitive(temp / "in", "old.tic", &stored));
  WriteFile(temp / "in/NEW.TIC", "");  // an event waits in the parent's queue
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string found;
    bool right = FindCaseInsensitive(temp / "in", "new.tic", &found) && found == "NEW.TIC";
    _exit(right ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(FindCaseInsensitive(temp / "in", "new.tic", &stored));
  EXPECT_EQ(stored, "NEW.TIC");
}

// A folder that the resolution knows is taken from what was known, until
// the watch reports a change to it: another program's rename, removal or
// mode change is seen from the next lookup of a missing name on, and a
// change of the working directory at once.
TEST(DosNamesTest, AKnownFolderChangedMeanwhileIsSeen) {
  enum Change { kReplaced, kRemoved, kModeChanged, kOtherWorkingFolder };
  for (Change change : {kReplaced, kRemoved, kModeChanged, kOtherWorkingFolder}) {
    SCOPED_TRACE(static_cast<int>(change));
    ResetNameCacheForTesting();
    TempFolder temp;
    MakeFolder(temp / "work/in");
    MakeFolder(temp / "other");
    WriteFile(temp / "work/in/OLD.TIC", "");
    temp.Enter();
    ASSERT_EQ(ChangeDirectory("work"), kOk);
    // Two misses and a look at the folder: its index is made, and it is
    // known from then on.
    ResolvedName resolved;
    for (const char* name : {"in\\none.tic", "in\\none.tic", "in"})
      ASSERT_EQ(ResolveName(name, &resolved), kOk) << name;
    ASSERT_TRUE(resolved.exists);
    switch (change) {
      case kReplaced:
        ASSERT_EQ(rename("in", "gone"), 0);
        MakeFolder(temp / "work/in");
        WriteFile(temp / "work/in/NEW.TIC", "");
        break;
      case kRemoved:
        ASSERT_EQ(rename("in", "gone"), 0);
        break;
      case kModeChanged:
        ASSERT_EQ(chmod("in", 0700), 0);
        break;
      case kOtherWorkingFolder:
        ASSERT_EQ(ChangeDirectory("..\\other"), kOk);
        break;
    }
    bool there = change != kRemoved && change != kOtherWorkingFolder;
    EXPECT_EQ(ResolveName("in\\new.tic", &resolved), there ? kOk : kPathNotFound);
    EXPECT_EQ(resolved.exists, change == kReplaced);
    if (change == kReplaced) {
      EXPECT_EQ(resolved.leaf, "NEW.TIC");
    }
    ASSERT_EQ(ResolveName("in", &resolved), kOk);
    ASSERT_EQ(resolved.exists, there);
    if (!there) continue;
    struct stat now;
    ASSERT_EQ(stat("in", &now), 0);
    EXPECT_EQ(resolved.info.st_ino, now.st_ino);
    EXPECT_EQ(resolved.info.st_mode, now.st_mode);
    EXPECT_EQ(ResolveName("in\\old.tic", &resolved), kOk);
    EXPECT_EQ(resolved.exists, change != kReplaced);
  }
}

}  // namespace
}  // namespace dos
