#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos/dos_attrib.h"
#include "testing/test_support.h"

namespace dos {
namespace {

using testing_support::DosPath;
using testing_support::HasUserXattrs;
using testing_support::HostMode;
using testing_support::ListFolder;
using testing_support::LowestFreeDescriptor;
using testing_support::MakeFolder;
using testing_support::MakeReadOnly;
using testing_support::OpenFileLimit;
using testing_support::PathExists;
using testing_support::ReadFile;
using testing_support::SambaDosAttrib;
using testing_support::SetDosAttrib;
using testing_support::SmallDisk;
using testing_support::StoredDosAttrib;
using testing_support::TempFolder;
using testing_support::WriteFile;

std::string RealPath(const std::string& host) {
  char* real = realpath(host.c_str(), nullptr);
  std::string text = real ? real : "";
  free(real);
  return text;
}

int64_t HostFreeSpace(const std::string& folder) {
  struct statvfs space {};
  statvfs(folder.c_str(), &space);
  return static_cast<int64_t>(space.f_bavail * space.f_frsize);
}

// FreeSpace of `name` and the host's figure for `folder`, taken while that
// figure stands still.  Where the folder is on a shared file system (the
// test could not mount one of its own), other programs may be writing to
// it meanwhile.
std::pair<int64_t, int64_t> FreeSpaceBesideHost(const std::string& folder,
                                                const std::string& name) {
  int64_t free_bytes = -1;
  int64_t before = -2;
  // Parallel tests may stream hundreds of MB for a while: try for up to
  // about two seconds, with a pause between tries.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    before = HostFreeSpace(folder);
    free_bytes = FreeSpace(ShortString(name));
    int64_t after = HostFreeSpace(folder);
    if (after == before) break;
    // A figure between the readings before and after it is the host's
    // figure of a moment in between.
    if (free_bytes >= std::min(before, after) && free_bytes <= std::max(before, after))
      return {free_bytes, free_bytes};
    usleep(1000);
  }
  return {free_bytes, before};
}

TEST(DosFilesTest, ByNameServicesReportDosErrors) {
  TempFolder temp;
  WriteFile(temp / "FILE.TXT", "x");
  MakeFolder(temp / "Folder");
  temp.Enter();
  uint16_t attributes;
  Handle handle;
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"file.txt", kOk},
      {"C:" + temp.path() + "/FILE.TXT", kOk},
      {"missing.txt", kFileNotFound},
      {"nosuch\\file.txt", kPathNotFound},
      {"file.txt\\x", kPathNotFound},
      {"D:\\file.txt", kInvalidDrive},
      {"folder\\..\\FILE.TXT", kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetAttributes(ShortString(c.name), &attributes), c.error) << c.name;
    EXPECT_EQ(Open(ShortString(c.name), kRead, &handle), c.error) << c.name;
    EXPECT_EQ(c.error == kOk ? Close(handle) : int{handle},
              c.error == kOk ? int{kOk} : int{kNoHandle});
  }
  EXPECT_EQ(GetAttributes("folder", &attributes), kOk);
  EXPECT_EQ(attributes, kDirectory);
  EXPECT_EQ(Open("file.txt", 0x03, &handle), kInvalidAccess);
  EXPECT_EQ(Open("file.txt", 0x50, &handle), kInvalidAccess);
  EXPECT_EQ(Create("nosuch\\new.txt", 0, &handle), kPathNotFound);
  EXPECT_EQ(Create("E:new.txt", 0, &handle), kInvalidDrive);
  EXPECT_EQ(Delete("missing.txt"), kFileNotFound);
  EXPECT_EQ(Delete("nosuch\\x"), kPathNotFound);
}

TEST(DosFilesTest, HandleServicesReadWriteSeekAndTruncate) {
  TempFolder temp;
  temp.Enter();
  Handle handle;
  ASSERT_EQ(Create("Data.Bin", 0, &handle), kOk);
  EXPECT_GE(handle, 5);
  uint16_t done = 0;
  EXPECT_EQ(Write(handle, "hello world", 11, &done), kOk);
  EXPECT_EQ(done, 11);
  EXPECT_EQ(Write(handle, "x", 0, &done), kOk);
  EXPECT_EQ(done, 0);
  int64_t position = 0;
  EXPECT_EQ(Seek(handle, kFromStart, 6, &position), kOk);
  EXPECT_EQ(position, 6);
  char buffer[32] = {};
  EXPECT_EQ(Read(handle, buffer, sizeof buffer, &done), kOk);
  EXPECT_EQ(std::string(buffer, done), "world");
  EXPECT_EQ(Read(handle, buffer, sizeof buffer, &done), kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Seek(handle, kFromEnd, -5, &position), kOk);
  EXPECT_EQ(position, 6);
  EXPECT_EQ(Seek(handle, kFromCurrent, 2, &position), kOk);
  EXPECT_EQ(position, 8);
  // The size comes without moving the pointer.
  int64_t size = 0;
  EXPECT_EQ(GetFileSize(handle, &size), kOk);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(Seek(handle, kFromCurrent, 0, &position), kOk);
  EXPECT_EQ(position, 8);
  EXPECT_EQ(GetFileSize(200, &size), kInvalidHandle);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(Seek(handle, 3, 0, &position), kInvalidFunction);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(Truncate(handle, 5), kOk);
  EXPECT_EQ(Seek(handle, kFromCurrent, 0, &position), kOk);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(Seek(handle, kFromStart, int64_t{1} << 32, &position), kOk);
  EXPECT_EQ(position, int64_t{1} << 32);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(ReadFile(temp / "Data.Bin"), "hello");
  EXPECT_EQ(Close(handle), kInvalidHandle);
  EXPECT_EQ(Read(handle, buffer, 1, &done), kInvalidHandle);
  EXPECT_EQ(Write(200, buffer, 1, &done), kInvalidHandle);
  EXPECT_EQ(Seek(-1, kFromStart, 0, &position), kInvalidHandle);

  ASSERT_EQ(Open("DATA.BIN", kRead, &handle), kOk);
  EXPECT_EQ(Write(handle, "x", 1, &done), kAccessDenied);
  EXPECT_EQ(Truncate(handle, 0), kAccessDenied);
  EXPECT_EQ(Close(handle), kOk);
  ASSERT_EQ(Open("data.bin", kWrite, &handle), kOk);
  EXPECT_EQ(Read(handle, buffer, 1, &done), kAccessDenied);
  EXPECT_EQ(Write(handle, "J", 1, &done), kOk);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(ReadFile(temp / "Data.Bin"), "Jello");
}

TEST(DosFilesTest, CreateTakesTheExistingEntryInAnyCase) {
  TempFolder temp;
  WriteFile(temp / "Data.TXT", "old");
  temp.Enter();
  Handle handle;
  ASSERT_EQ(Create("DATA.txt", 0, &handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  ASSERT_EQ(Create("New.Txt", kReadOnly, &handle), kOk);
  uint16_t done = 0;
  EXPECT_EQ(Write(handle, "abc", 3, &done), kOk);  // the handle stays writable
  EXPECT_EQ(done, 3);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(testing_support::ListFolder(temp.path()),
            (std::vector<std::string>{"Data.TXT", "New.Txt"}));
  EXPECT_EQ(ReadFile(temp / "Data.TXT"), "");
  EXPECT_EQ(ReadFile(temp / "New.Txt"), "abc");
  EXPECT_EQ(HostMode(temp / "New.Txt") & 0222, 0u);
}

TEST(DosFilesTest, RefusesWhatDosRefusesAlsoToTheSuperuser) {
  TempFolder temp;
  // Read-only by the mode, and as Samba marks it: 01h in its record, the
  // mode left writable.
  std::vector<std::string> read_only = {"READONLY.TXT"};
  WriteFile(temp / "READONLY.TXT", "keep");
  MakeReadOnly(temp / "READONLY.TXT");
  if (HasUserXattrs(temp.path())) {
    read_only.push_back("SAMBA.TXT");
    WriteFile(temp / "SAMBA.TXT", "keep");
    SetDosAttrib(temp / "SAMBA.TXT", SambaDosAttrib(kReadOnly | kArchive));
  }
  MakeFolder(temp / "FOLDER");
  ASSERT_EQ(mkfifo((temp / "PIPE.TIC").c_str(), 0666), 0);
  temp.Enter();
  Handle handle;
  uint16_t attributes;
  for (const std::string& stored : read_only) {
    std::string name = stored;  // asked for in lower case
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    EXPECT_EQ(Open(ShortString(name), kWrite, &handle), kAccessDenied) << stored;
    EXPECT_EQ(Open(ShortString(name), OpenMode(kReadWrite, kDenyReadWrite), &handle), kAccessDenied)
        << stored;
    EXPECT_EQ(Create(ShortString(name), 0, &handle), kAccessDenied) << stored;
    EXPECT_EQ(Delete(ShortString(name)), kAccessDenied) << stored;
    EXPECT_EQ(ReadFile(temp / stored), "keep") << stored;
    ASSERT_EQ(Open(ShortString(name), kRead, &handle), kOk) << stored;
    EXPECT_EQ(Close(handle), kOk);
  }

  EXPECT_EQ(Open("folder", kRead, &handle), kAccessDenied);
  EXPECT_EQ(Create("folder", 0, &handle), kAccessDenied);
  EXPECT_EQ(Delete("folder"), kAccessDenied);
  EXPECT_TRUE(PathExists(temp / "FOLDER"));

  // A FIFO is invisible by name and never blocks an open.
  EXPECT_EQ(GetAttributes("pipe.tic", &attributes), kFileNotFound);
  EXPECT_EQ(Open("pipe.tic", kRead, &handle), kFileNotFound);
  EXPECT_EQ(Delete("pipe.tic"), kFileNotFound);
  EXPECT_EQ(Create("PIPE.TIC", 0, &handle), kAccessDenied);
  EXPECT_TRUE(PathExists(temp / "PIPE.TIC"));
}

// What can stand under the name that a rename or a create is aimed at.
enum class Entry {
  kNothing,
  kFile,
  kOtherCase,
  kReadOnly,
  kFolder,
  kFifo,
  kDanglingLink,
  kLiveLink
};

// Lays `entry` under temp/TARGET.DAT; links point into temp/outside.
void LayEntry(const TempFolder& temp, Entry entry) {
  const std::string target = temp / "TARGET.DAT";
  const std::string victim = temp / "outside/VICTIM";
  switch (entry) {
    case Entry::kNothing:
      break;
    case Entry::kFile:
      WriteFile(target, std::string(9000, 'o'));
      break;
    case Entry::kOtherCase:
      WriteFile(temp / "Target.dat", "other case");
      break;
    case Entry::kReadOnly:
      WriteFile(target, "read-only");
      ASSERT_EQ(chmod(target.c_str(), 0444), 0);
      break;
    case Entry::kFolder:
      MakeFolder(target);
      break;
    case Entry::kFifo:
      ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
      break;
    case Entry::kDanglingLink:
      ASSERT_EQ(symlink((victim + ".NEW").c_str(), target.c_str()), 0);
      break;
    case Entry::kLiveLink:
      ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
      break;
  }
}

// The place of a copy takes the entry that its name resolved to, and the
// rename into it replaces what stands there in one step: a link itself,
// never what it leads to.
TEST(DosFilesTest, RenameIntoPlaceReplacesWhatStandsUnderTheNameInOneStep) {
  struct Case {
    Entry entry;
    int error;
    std::string stored;  // the name the file stands under afterwards
    bool gives_back;     // the place counts the earlier file's room
  };
  const Case cases[] = {
      {Entry::kNothing, kOk, "TARGET.DAT", false},
      {Entry::kFile, kOk, "TARGET.DAT", true},
      {Entry::kOtherCase, kOk, "Target.dat", true},
      {Entry::kDanglingLink, kOk, "TARGET.DAT", false},
      {Entry::kLiveLink, kOk, "TARGET.DAT", false},
      {Entry::kReadOnly, kAccessDenied, "", false},
      {Entry::kFolder, kAccessDenied, "", false},
      {Entry::kFifo, kAccessDenied, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.entry));
    TempFolder temp;
    MakeFolder(temp / "outside");
    WriteFile(temp / "outside/VICTIM", "victim");
    WriteFile(temp / "FROM.DAT", "new");
    LayEntry(temp, c.entry);
    temp.Enter();
    Placement place;
    int64_t given_back = -1;
    FileIdentity leads_to;
    EXPECT_EQ(ResolvePlacement("TARGET.DAT", &place, &given_back, &leads_to), c.error);
    EXPECT_EQ(given_back > 0, c.gives_back) << given_back;
    EXPECT_EQ(RenameIntoPlace("FROM.DAT", place), c.error);
    EXPECT_EQ(CommitPlacement(place), kOk);
    EXPECT_EQ(ListFolder(temp / "outside"), std::vector<std::string>{"VICTIM"});
    EXPECT_EQ(ReadFile(temp / "outside/VICTIM"), "victim");
    if (c.error != kOk) {
      EXPECT_EQ(ReadFile(temp / "FROM.DAT"), "new");
      continue;
    }
    EXPECT_FALSE(PathExists(temp / "FROM.DAT"));
    struct stat info;
    ASSERT_EQ(lstat((temp / c.stored).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFile(temp / c.stored), "new");
  }
}

// A name that gives no place is refused with its DOS error, and only a
// plain file is put in place; nothing of the folder changes.
TEST(DosFilesTest, PlacementsMoveOnlyPlainFilesAndReportDosErrors) {
  TempFolder temp;
  WriteFile(temp / "FILE.DAT", "file");
  ASSERT_EQ(symlink((temp / "FILE.DAT").c_str(), (temp / "LINK.DAT").c_str()), 0);
  MakeFolder(temp / "FOLDER");
  temp.Enter();
  Placement place;
  int64_t given_back = 0;
  FileIdentity leads_to;
  const std::pair<std::string, int> targets[] = {
      {"nosuch\\NEW.DAT", kPathNotFound},
      {"FOLDER\\", kAccessDenied},
      {"D:NEW.DAT", kInvalidDrive},
  };
  for (const auto& [name, error] : targets)
    EXPECT_EQ(ResolvePlacement(ShortString(name), &place, &given_back, &leads_to), error) << name;
  ASSERT_EQ(ResolvePlacement("NEW.DAT", &place, &given_back, &leads_to), kOk);
  for (const char* from : {"MISSING.DAT", "LINK.DAT", "FOLDER"})
    EXPECT_EQ(RenameIntoPlace(from, place), kFileNotFound) << from;
  EXPECT_EQ(ListFolder(temp.path()), (std::vector<std::string>{"FILE.DAT", "FOLDER", "LINK.DAT"}));
}

// An earlier file goes to make room only where its room comes back at
// once; every refusal leaves it as it was.  A place whose folder is no
// longer the one held reaches nothing.
TEST(DosFilesTest, EraseForRoomErasesOnlyWhereTheRoomSurelyComesBack) {
  TempFolder temp;
  MakeFolder(temp / "area");
  SmallDisk disk(temp / "area", "1m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  MakeFolder(temp / "other");
  temp.Enter();
  struct Case {
    const char* what;
    int error;
  };
  const Case cases[] = {
      {"a plain file", kOk},
      {"a file with a second name", kAccessDenied},
      {"a read-only file", kAccessDenied},
      {"a file open elsewhere", kSharingViolation},
      {"a folder", kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string earlier = temp / "area/EARLIER.ZIP";
    std::string what = c.what;
    if (what == "a folder") {
      MakeFolder(earlier);
    } else {
      WriteFile(earlier, std::string(100000, 'e'));
    }
    if (what == "a file with a second name") {
      ASSERT_EQ(link(earlier.c_str(), (temp / "area/SECOND").c_str()), 0);
    }
    if (what == "a read-only file") MakeReadOnly(earlier);
    int reader = what == "a file open elsewhere" ? open(earlier.c_str(), O_RDONLY) : -1;
    Placement place;
    int64_t given_back = 0;
    FileIdentity leads_to;
    ResolvePlacement("area\\EARLIER.ZIP", &place, &given_back, &leads_to);
    EXPECT_EQ(EraseForRoom(place), c.error);
    EXPECT_EQ(PathExists(earlier), c.error != kOk);
    if (reader >= 0) close(reader);
    std::remove((temp / "area/SECOND").c_str());
    chmod(earlier.c_str(), 0644);
    std::remove(earlier.c_str());
  }
  WriteFile(temp / "area/EARLIER.ZIP", "stays");
  Placement place;
  int64_t given_back = 0;
  FileIdentity leads_to;
  ASSERT_EQ(ResolvePlacement("area\\EARLIER.ZIP", &place, &given_back, &leads_to), kOk);
  // Once as many other folders are held, the place's folder is not.
  for (int i = 0; i < kHeldPlacementFolders; ++i) {
    std::string other = "other" + std::to_string(i);
    MakeFolder(temp / other);
    Placement elsewhere;
    ASSERT_EQ(
        ResolvePlacement(ShortString(other + "\\NEW.ZIP"), &elsewhere, &given_back, &leads_to),
        kOk);
  }
  EXPECT_EQ(EraseForRoom(place), kPathNotFound);
  EXPECT_EQ(RenameIntoPlace("NEW.ZIP", place), kPathNotFound);
  EXPECT_EQ(CommitPlacement(place), kPathNotFound);
  EXPECT_EQ(ReadFile(temp / "area/EARLIER.ZIP"), "stays");
}

// Makes a temporary file as a copy to `file` does, in the folder of its
// place, whose DOS name is `folder`, and lets the place's pin go: the file
// stays open until `*handle` is closed.
void MakeTemporary(const std::string& file, const std::string& folder, Handle* handle,
                   ShortString* name) {
  Placement place;
  int64_t given_back = 0;
  FileIdentity leads_to;
  ASSERT_EQ(ResolvePlacement(ShortString(file), &place, &given_back, &leads_to), kOk) << file;
  ASSERT_EQ(CreateTemporaryInPlace(place, ShortString(folder), handle, name), kOk) << folder;
  ReleasePlacement(place);
}

TEST(DosFilesTest, TemporaryFilesAreNewHiddenAndHeldUntilClosed) {
  TempFolder temp;
  MakeFolder(temp / "area");
  temp.Enter();
  std::vector<std::string> names;
  // Each folder's DOS name beside a file name in it, as a copy gives them.
  const std::pair<std::string, std::string> folders[] = {
      {"area\\", "area\\F.ZIP"},
      {"AREA", "AREA\\F.ZIP"},
      {"", "F.ZIP"},
      {"C:", "C:F.ZIP"},
      {DosPath(temp / "area") + "\\", DosPath(temp / "area") + "\\F.ZIP"}};
  for (const auto& [folder, file] : folders) {
    Handle handle = kNoHandle;
    ShortString name;
    ASSERT_NO_FATAL_FAILURE(MakeTemporary(file, folder, &handle, &name));
    std::string leaf = name.str().substr(name.str().find_last_of("\\:") + 1);
    EXPECT_EQ(
        name.str(),
        folder.empty()
            ? leaf
            : (folder.ends_with("\\") || folder.ends_with(":") ? folder : folder + "\\") + leaf);
    EXPECT_EQ(leaf[0], '.') << leaf;
    uint16_t attributes = 0;
    ASSERT_EQ(GetAttributes(name, &attributes), kOk);
    EXPECT_EQ(attributes & kHidden, kHidden);
    uint16_t done = 0;
    EXPECT_EQ(Write(handle, "abc", 3, &done), kOk);
    EXPECT_EQ(done, 3);
    Handle other;
    EXPECT_EQ(Open(name, OpenMode(kRead, kDenyNone), &other), kSharingViolation);
    EXPECT_EQ(Close(handle), kOk);
    ASSERT_EQ(Open(name, kRead, &other), kOk);
    EXPECT_EQ(Close(other), kOk);
    names.push_back(leaf);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  // A place that holds no folder gets none.
  Handle handle;
  ShortString name;
  EXPECT_EQ(CreateTemporaryInPlace(Placement(), "area\\", &handle, &name), kPathNotFound);
  EXPECT_EQ(handle, kNoHandle);
}

TEST(DosFilesTest, SweepRemovesOnlyTemporariesThatNoOpenHolds) {
  TempFolder temp;
  MakeFolder(temp / "area");
  temp.Enter();
  // Closed at once: as a killed run leaves it.
  Handle handle = kNoHandle;
  ShortString abandoned;
  ASSERT_NO_FATAL_FAILURE(MakeTemporary("area\\F.ZIP", "area\\", &handle, &abandoned));
  EXPECT_EQ(Close(handle), kOk);
  // Still open: a run copying into the same folder right now.
  Handle held = kNoHandle;
  ShortString in_use;
  ASSERT_NO_FATAL_FAILURE(MakeTemporary("area\\F.ZIP", "area\\", &held, &in_use));
  // Names that only look alike, and a link of the temporary form, stay.
  const std::vector<std::string> others = {".vektic-0123abcd.TMP", ".vektic-0123abc.tmp",
                                           "vektic-0123abcd.tmp", ".hidden", "FILE.ZIP"};
  for (const std::string& other : others) WriteFile(temp / ("area/" + other), "not mine");
  ASSERT_EQ(symlink((temp / "area/FILE.ZIP").c_str(), (temp / "area/.vektic-0000beef.tmp").c_str()),
            0);
  SweepTemporaries("AREA\\");
  std::vector<std::string> expected = others;
  expected.push_back(".vektic-0000beef.tmp");
  expected.push_back(in_use.str().substr(5));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing_support::ListFolder(temp / "area"), expected);
  EXPECT_EQ(ReadFile(temp / "area/FILE.ZIP"), "not mine");
  EXPECT_EQ(Close(held), kOk);
  // A folder is swept once in a run.
  SweepTemporaries("area");
  EXPECT_EQ(testing_support::ListFolder(temp / "area"), expected);
}

// Only an entry that is itself a plain file: what a link points to is
// never looked at, and FIFOs, sockets and devices are no files.
TEST(DosFilesTest, PlainFileServicesTakeTheEntryItself) {
  TempFolder temp;
  WriteFile(temp / "PLAIN.ZIP", "plain");
  WriteFile(temp / "RO.ZIP", "read-only");
  chmod((temp / "RO.ZIP").c_str(), 0444);
  MakeFolder(temp / "DIR.ZIP");
  ASSERT_EQ(mkfifo((temp / "FIFO.ZIP").c_str(), 0644), 0);
  ASSERT_EQ(symlink("PLAIN.ZIP", (temp / "LINK.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("GONE.ZIP", (temp / "DANGLING.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("DIR.ZIP", (temp / "DIRLINK.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (temp / "NULL.ZIP").c_str()), 0);
  temp.Enter();
  const struct {
    const char* name;
    int error;     // of the plain file services
    int followed;  // of GetAttributes, which follows links
  } cases[] = {
      {"PLAIN.ZIP", kOk, kOk},
      {"plain.zip", kOk, kOk},
      {"RO.ZIP", kOk, kOk},
      {"DIR.ZIP", kAccessDenied, kOk},
      {"FIFO.ZIP", kFileNotFound, kFileNotFound},
      {"LINK.ZIP", kFileNotFound, kOk},
      {"link.zip", kFileNotFound, kOk},
      {"DANGLING.ZIP", kFileNotFound, kFileNotFound},
      {"DIRLINK.ZIP", kFileNotFound, kOk},
      {"NULL.ZIP", kFileNotFound, kFileNotFound},
      {"GONE.ZIP", kFileNotFound, kFileNotFound},
      {"NOSUCH\\A.ZIP", kPathNotFound, kPathNotFound},
      {"D:PLAIN.ZIP", kInvalidDrive, kInvalidDrive},
  };
  for (const auto& c : cases) {
    uint16_t attributes = 0xFFFF;
    EXPECT_EQ(GetPlainFileAttributes(c.name, &attributes), c.error) << c.name;
    EXPECT_EQ(attributes, c.error == kOk && std::string(c.name) == "RO.ZIP" ? kReadOnly : 0)
        << c.name;
    EXPECT_EQ(GetAttributes(c.name, &attributes), c.followed) << c.name;
    PlainFileEntry entry;
    EXPECT_EQ(GetPlainFileEntry(c.name, &entry), c.error) << c.name;
    EXPECT_EQ(entry.names, c.error == kOk ? 1u : 0u) << c.name;
    Handle handle = 0;
    EXPECT_EQ(OpenPlainFile(c.name, kRead, &handle), c.error) << c.name;
    if (c.error == kOk) {
      char buffer[16];
      uint16_t done = 0;
      EXPECT_EQ(Read(handle, buffer, sizeof buffer, &done), kOk);
      EXPECT_GT(done, 0) << c.name;
      EXPECT_EQ(Close(handle), kOk);
    } else {
      EXPECT_EQ(handle, kNoHandle) << c.name;
    }
  }
  // The DOS refusals of Open hold as well.
  Handle handle;
  EXPECT_EQ(OpenPlainFile("RO.ZIP", kReadWrite, &handle), kAccessDenied);
  EXPECT_EQ(OpenPlainFile("PLAIN.ZIP", 0x07, &handle), kInvalidAccess);
  ASSERT_EQ(OpenPlainFile("PLAIN.ZIP", OpenMode(kReadWrite, kDenyReadWrite), &handle), kOk);
  Handle second;
  EXPECT_EQ(OpenPlainFile("PLAIN.ZIP", kRead, &second), kSharingViolation);
  EXPECT_EQ(Close(handle), kOk);
}

// A plain file's entry tells the file, the folder that holds the entry
// and the file's count of names, by any path that reaches it.
TEST(DosFilesTest, PlainFileEntryTellsTheFileItsFolderAndItsNames) {
  TempFolder temp;
  MakeFolder(temp / "In");
  MakeFolder(temp / "Other");
  WriteFile(temp / "In/A.TIC", "announced");
  WriteFile(temp / "In/B.TIC", "announced");
  ASSERT_EQ(link((temp / "In/B.TIC").c_str(), (temp / "Other/B.LST").c_str()), 0);
  ASSERT_EQ(symlink("In", (temp / "InLink").c_str()), 0);
  temp.Enter();
  FileIdentity in;
  FileIdentity other;
  ASSERT_EQ(GetNameIdentity("IN", &in), kOk);
  ASSERT_EQ(GetNameIdentity("other\\", &other), kOk);
  PlainFileEntry a;
  ASSERT_EQ(GetPlainFileEntry("in\\a.tic", &a), kOk);
  EXPECT_EQ(a.folder, in);
  EXPECT_EQ(a.names, 1u);
  for (const char* name : {"IN\\A.TIC", "InLink/a.tic", "Other/../In/./A.TIC"}) {
    PlainFileEntry same;
    ASSERT_EQ(GetPlainFileEntry(name, &same), kOk) << name;
    EXPECT_EQ(same.file, a.file) << name;
    EXPECT_EQ(same.folder, in) << name;
  }
  PlainFileEntry b;
  PlainFileEntry linked;
  ASSERT_EQ(GetPlainFileEntry("In/B.TIC", &b), kOk);
  ASSERT_EQ(GetPlainFileEntry("OTHER\\B.LST", &linked), kOk);
  EXPECT_EQ(linked.file, b.file);
  EXPECT_NE(linked.file, a.file);
  EXPECT_EQ(linked.folder, other);
  EXPECT_EQ(b.names, 2u);
  EXPECT_EQ(linked.names, 2u);
}

// An erase takes the entry itself, as the plain file services do: a link
// under the name, by its name as given or in another case, is no file and
// stays, and what it leads to is never opened (inotify sees every open of
// the FIFO and the file, and none of a look at a link).
TEST(DosFilesTest, DeleteLeavesALinkAndNeverOpensWhatItLeadsTo) {
  TempFolder temp;
  MakeFolder(temp / "outside");
  ASSERT_EQ(mkfifo((temp / "outside/FIFO").c_str(), 0644), 0);
  WriteFile(temp / "outside/FILE", "kept");
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, (temp / "outside/FIFO").c_str(), IN_OPEN), 0);
  ASSERT_GE(inotify_add_watch(watch, (temp / "outside/FILE").c_str(), IN_OPEN), 0);
  const struct {
    const char* name;   // the link's name in the folder
    const char* asked;  // the name Delete is given
    const char* target;
  } cases[] = {
      {"FIFO.TIC", "FIFO.TIC", "outside/FIFO"}, {"PIPE.TIC", "pipe.tic", "outside/FIFO"},
      {"FILE.TIC", "FILE.TIC", "outside/FILE"}, {"PLAIN.TIC", "plain.tic", "outside/FILE"},
      {"DIR.TIC", "DIR.TIC", "outside"},        {"GONE.TIC", "gone.tic", "outside/GONE"},
  };
  for (const auto& c : cases) ASSERT_EQ(symlink(c.target, (temp / c.name).c_str()), 0);
  WriteFile(temp / "REAL.TIC", "erased");
  temp.Enter();
  for (const auto& c : cases) {
    EXPECT_EQ(Delete(c.asked), kFileNotFound) << c.asked;
    char points_to[256];
    ssize_t n = readlink((temp / c.name).c_str(), points_to, sizeof points_to);
    EXPECT_EQ(std::string(points_to, n < 0 ? 0 : static_cast<size_t>(n)), c.target) << c.asked;
  }
  alignas(struct inotify_event) char events[4096];
  EXPECT_LE(read(watch, events, sizeof events), 0) << "what a link leads to was opened";
  close(watch);
  EXPECT_EQ(ReadFile(temp / "outside/FILE"), "kept");
  EXPECT_EQ(Delete("real.tic"), kOk);
  EXPECT_FALSE(PathExists(temp / "REAL.TIC"));
}

// The stamp of the file `host`, as a copy's open of it finds it.
FileStamp StampOf(const std::string& host) {
  Handle handle = kNoHandle;
  FileStamp stamp;
  EXPECT_EQ(Open(ShortString(host), OpenMode(kRead), &handle), kOk) << host;
  EXPECT_EQ(GetHandleStamp(handle, &stamp), kOk) << host;
  Close(handle);
  return stamp;
}

TEST(DosFilesTest, DeleteUnlessChangedKeepsAFilePutUnderTheNameOrWrittenTo) {
  TempFolder temp;
  for (const char* name :
       {"SAME.ZIP", "NEW.ZIP", "twin.zip", "ANY.ZIP", "WRITTEN.ZIP", "TOUCHED.ZIP"})
    WriteFile(temp / name, "copied");
  WriteFile(temp / "ELSEWHERE", "another");
  FileStamp same = StampOf(temp / "SAME.ZIP");
  FileStamp twin = StampOf(temp / "twin.zip");
  // NEW.ZIP stands for a mailer's new copy under the name of the file copied.
  FileStamp gone = StampOf(temp / "ELSEWHERE");
  // WRITTEN.ZIP is written in place, same length, and its time set back, as
  // `cp` over it with `--preserve` would leave it; only the status-change
  // time tells.  TOUCHED.ZIP keeps its bytes but not its time.
  FileStamp written = StampOf(temp / "WRITTEN.ZIP");
  FileStamp touched = StampOf(temp / "TOUCHED.ZIP");
  {
    int fd = open((temp / "WRITTEN.ZIP").c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "COPIED", 6, 0), 6);
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {written.modified.seconds, written.modified.nanoseconds}};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
    struct timespec later[2] = {{0, UTIME_OMIT}, {touched.modified.seconds + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (temp / "TOUCHED.ZIP").c_str(), later, 0), 0);
  }
  const struct {
    const char* asked;
    const char* host;
    FileStamp stamp;
    bool changed;
  } cases[] = {
      {"SAME.ZIP", "SAME.ZIP", same, false},         {"NEW.ZIP", "NEW.ZIP", gone, true},
      {"TWIN.ZIP", "twin.zip", twin, false},  // resolved in another case
      {"ANY.ZIP", "ANY.ZIP", FileStamp(), false},    {"WRITTEN.ZIP", "WRITTEN.ZIP", written, true},
      {"TOUCHED.ZIP", "TOUCHED.ZIP", touched, true},
  };
  temp.Enter();
  for (const auto& c : cases) {
    bool changed = !c.changed;
    EXPECT_EQ(DeleteUnlessChanged(c.asked, c.stamp, &changed), kOk) << c.asked;
    EXPECT_EQ(changed, c.changed) << c.asked;
    EXPECT_EQ(PathExists(temp / c.host), c.changed) << c.asked;
  }
  bool changed = true;
  EXPECT_EQ(DeleteUnlessChanged("MISSING.ZIP", same, &changed), kFileNotFound);
  EXPECT_FALSE(changed);
}

// DOS's rename: into another folder of the file system, in one step, onto
// no name that is taken, in any letter case, by a link either; a link
// under the old name is no file; another file system is another device.
TEST(DosFilesTest, RenameFileMovesToAFreeNameAndReplacesNothing) {
  TempFolder temp;
  MakeFolder(temp / "to");
  for (const char* name : {"A.TIC", "B.TIC", "C.TIC", "D.TIC"}) WriteFile(temp / name, name);
  WriteFile(temp / "to/b.tic", "there before");
  ASSERT_EQ(symlink("nowhere", (temp / "to/C.TIC").c_str()), 0);
  ASSERT_EQ(symlink("A.TIC", (temp / "LINK.TIC").c_str()), 0);
  temp.Enter();
  const struct {
    const char* from;
    const char* to;
    int error;
  } cases[] = {
      {"a.tic", "to\\A.TIC", kOk},
      {"B.TIC", "to/B.TIC", kAccessDenied},
      {"C.TIC", "TO/C.TIC", kAccessDenied},  // a dangling link there
      {"LINK.TIC", "to/LINK.TIC", kFileNotFound},
      {"MISSING.TIC", "to/MISSING.TIC", kFileNotFound},
      {"D.TIC", "nowhere/D.TIC", kPathNotFound},
      {"D.TIC", "to/", kAccessDenied},  // a folder
  };
  for (const auto& c : cases) EXPECT_EQ(RenameFile(c.from, c.to), c.error) << c.from;
  EXPECT_EQ(ListFolder(temp / "to"), (std::vector<std::string>{"A.TIC", "C.TIC", "b.tic"}));
  EXPECT_EQ(ReadFile(temp / "to/A.TIC"), "A.TIC");
  EXPECT_EQ(ReadFile(temp / "to/b.tic"), "there before");
  EXPECT_EQ(ListFolder(temp.path()),
            (std::vector<std::string>{"B.TIC", "C.TIC", "D.TIC", "LINK.TIC", "to"}));

  SmallDisk disk(temp / "other", "64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  EXPECT_EQ(RenameFile("D.TIC", "other/D.TIC"), kNotSameDevice);
  EXPECT_TRUE(PathExists(temp / "D.TIC"));
  EXPECT_FALSE(PathExists(temp / "other/D.TIC"));
}

TEST(DosFilesTest, SharingModesConflictAcrossOpens) {
  TempFolder temp;
  WriteFile(temp / "SHARED.DAT", "data");
  temp.Enter();
  struct Case {
    uint8_t first;
    uint8_t second;
    int error;
  };
  const Case cases[] = {
      {OpenMode(kReadWrite, kDenyReadWrite), kRead, kSharingViolation},
      {OpenMode(kReadWrite, kDenyReadWrite), OpenMode(kRead, kDenyNone), kSharingViolation},
      {OpenMode(kReadWrite, kDenyReadWrite), OpenMode(kReadWrite, kDenyReadWrite),
       kSharingViolation},
      {OpenMode(kReadWrite, kDenyWrite), OpenMode(kRead, kDenyNone), kOk},
      {OpenMode(kReadWrite, kDenyWrite), OpenMode(kWrite, kDenyNone), kSharingViolation},
      {OpenMode(kReadWrite, kDenyRead), kWrite, kOk},
      {OpenMode(kReadWrite, kDenyRead), kRead, kSharingViolation},
      {kRead, OpenMode(kReadWrite, kDenyReadWrite), kSharingViolation},
      {kWrite, OpenMode(kReadWrite, kDenyWrite), kSharingViolation},
      {kRead, OpenMode(kReadWrite, kDenyWrite), kOk},
      {kReadWrite, kReadWrite, kOk},
      {OpenMode(kRead, kDenyNone), OpenMode(kWrite, kDenyNone), kOk},
  };
  for (const Case& c : cases) {
    Handle first, second;
    ASSERT_EQ(Open("shared.dat", c.first, &first), kOk);
    EXPECT_EQ(Open("shared.dat", c.second, &second), c.error)
        << int{c.first} << " then " << int{c.second};
    EXPECT_EQ(c.error == kOk ? Close(second) : int{second},
              c.error == kOk ? int{kOk} : int{kNoHandle});
    EXPECT_EQ(Close(first), kOk);
  }
  // The lock goes with the handle.
  Handle handle;
  ASSERT_EQ(Open("shared.dat", OpenMode(kReadWrite, kDenyReadWrite), &handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  ASSERT_EQ(Open("shared.dat", OpenMode(kReadWrite, kDenyReadWrite), &handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
}

// Region locks hold between two opens as between two runs, and go with
// the handle.
TEST(DosFilesTest, RegionLocksKeepOtherOpensOut) {
  TempFolder temp;
  WriteFile(temp / "LIST.DIR", "entries");
  temp.Enter();
  Handle first, second, reader;
  ASSERT_EQ(Open("LIST.DIR", kReadWrite, &first), kOk);
  ASSERT_EQ(Open("list.dir", kReadWrite, &second), kOk);
  ASSERT_EQ(Open("LIST.DIR", kRead, &reader), kOk);
  EXPECT_EQ(LockRegion(first, 0, 0xFFFFFFFF), kOk);
  EXPECT_EQ(LockRegion(first, 0, 0xFFFFFFFF), kOk);  // its own lock again
  EXPECT_EQ(LockRegion(second, 0, 0xFFFFFFFF), kLockViolation);
  EXPECT_EQ(LockRegion(second, 100, 1), kLockViolation);  // in part
  EXPECT_EQ(LockRegion(reader, 0, 1), kLockViolation);
  EXPECT_EQ(LockRegion(second, 0x100000000, 10), kOk);  // past the region
  // The sharing bytes are no part of a region lock: opens still pass.
  Handle third;
  ASSERT_EQ(Open("LIST.DIR", kReadWrite, &third), kOk);
  EXPECT_EQ(Close(third), kOk);
  EXPECT_EQ(UnlockRegion(first, 0, 0xFFFFFFFF), kOk);
  EXPECT_EQ(LockRegion(reader, 0, 10), kOk);  // a shared lock
  EXPECT_EQ(LockRegion(second, 0, 10), kLockViolation);
  EXPECT_EQ(Close(reader), kOk);
  EXPECT_EQ(LockRegion(second, 0, 0xFFFFFFFF), kOk);
  EXPECT_EQ(LockRegion(first, 5, 5), kLockViolation);
  EXPECT_EQ(Close(second), kOk);  // the close releases it
  EXPECT_EQ(LockRegion(first, 5, 5), kOk);
  EXPECT_EQ(LockRegion(first, -1, 5), kInvalidFunction);
  EXPECT_EQ(LockRegion(first, 0, 0), kInvalidFunction);
  EXPECT_EQ(Close(first), kOk);
  EXPECT_EQ(LockRegion(first, 0, 1), kInvalidHandle);
  EXPECT_EQ(UnlockRegion(first, 0, 1), kInvalidHandle);
}

TEST(DosFilesTest, OpenOrCreateNeverEmptiesAFile) {
  TempFolder temp;
  WriteFile(temp / "OLD.DIR", "old entries");
  WriteFile(temp / "RO.DIR", "kept");
  chmod((temp / "RO.DIR").c_str(), 0444);
  MakeFolder(temp / "SUB");
  ASSERT_EQ(mkfifo((temp / "FIFO.DIR").c_str(), 0644), 0);
  temp.Enter();
  Handle handle;
  ASSERT_EQ(OpenOrCreate("old.dir", kReadWrite, &handle), kOk);
  int64_t position = -1;
  EXPECT_EQ(Seek(handle, kFromCurrent, 0, &position), kOk);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(ReadFile(temp / "OLD.DIR"), "old entries");
  EXPECT_EQ(ListFolder(temp.path()).size(), 4u);  // no second file in another case

  ASSERT_EQ(OpenOrCreate("NEW.DIR", OpenMode(kReadWrite, kDenyWrite), &handle), kOk);
  uint16_t done = 0;
  EXPECT_EQ(Write(handle, "abc", 3, &done), kOk);
  Handle other;
  EXPECT_EQ(Open("NEW.DIR", kWrite, &other), kSharingViolation);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(ReadFile(temp / "NEW.DIR"), "abc");

  const struct {
    std::string name;
    uint8_t mode;
    int error;
  } refusals[] = {
      {"RO.DIR", kReadWrite, kAccessDenied},
      {"SUB", kReadWrite, kAccessDenied},
      {"SUB\\", kReadWrite, kAccessDenied},
      {"FIFO.DIR", kReadWrite, kAccessDenied},
      {"NOSUCH\\A.DIR", kReadWrite, kPathNotFound},
      {"D:A.DIR", kReadWrite, kInvalidDrive},
      {"A.DIR", kRead, kInvalidAccess},
      {"A.DIR", kWrite, kInvalidAccess},
      {std::string(255, 'N'), kReadWrite, kPathNotFound},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(OpenOrCreate(ShortString(r.name), r.mode, &handle), r.error) << r.name;
    EXPECT_EQ(handle, kNoHandle) << r.name;
  }
  EXPECT_EQ(ReadFile(temp / "RO.DIR"), "kept");
  EXPECT_FALSE(PathExists(temp / "A.DIR"));
  EXPECT_FALSE(PathExists(temp / std::string(255, 'N')));
}

// A name that fills all 255 characters has no room for the terminator; the
// same name ended by a zero byte, as the file primitives hand it, is taken.
TEST(DosFilesTest, CreateRefusesANameWithoutRoomForTheTerminator) {
  TempFolder temp;
  temp.Enter();
  const std::string full(255, 'F');
  WriteFile(temp / full, "kept");
  Handle handle;
  EXPECT_EQ(Create(ShortString(full), 0, &handle), kPathNotFound);
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_EQ(ReadFile(temp / full), "kept");
  const std::string ended = std::string(254, 'E') + '\0';
  ASSERT_EQ(Create(ShortString(ended), 0, &handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_TRUE(PathExists(temp / std::string(254, 'E')));
}

TEST(DosFilesTest, AnotherProcessHoldingDenyReadWriteKeepsOthersOut) {
  TempFolder temp;
  WriteFile(temp / "HELD.DAT", "data");
  temp.Enter();
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Handle held;
    char byte = Open("held.dat", OpenMode(kReadWrite, kDenyReadWrite), &held) == kOk ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) _exit(2);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  Handle handle;
  EXPECT_EQ(Open("held.dat", OpenMode(kReadWrite, kDenyReadWrite), &handle), kSharingViolation);
  EXPECT_EQ(Open("held.dat", kRead, &handle), kSharingViolation);
  EXPECT_EQ(Create("HELD.DAT", 0, &handle), kSharingViolation);
  EXPECT_EQ(Delete("held.dat"), kSharingViolation);
  EXPECT_EQ(ReadFile(temp / "HELD.DAT"), "data");
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(Open("held.dat", OpenMode(kReadWrite, kDenyReadWrite), &handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(Delete("held.dat"), kOk);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST(DosFilesTest, HandleTableHoldsFivesThroughTwoFiftyFive) {
  TempFolder temp;
  WriteFile(temp / "F", "");
  temp.Enter();
  std::vector<Handle> handles;
  Handle handle;
  int error;
  while ((error = Open("f", kRead, &handle)) == kOk) handles.push_back(handle);
  EXPECT_EQ(error, kTooManyOpenFiles);
  ASSERT_FALSE(handles.empty());
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 255);
  for (Handle h : handles) EXPECT_EQ(Close(h), kOk);
}

// The numbers below `limit` that no descriptor of this process holds,
// asked one by one.
int UnheldNumbersBelow(int limit) {
  int unheld = 0;
  for (int fd = 0; fd < limit; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) ++unheld;
  }
  return unheld;
}

// The count goes by the numbers below the soft limit that no open holds,
// whatever is open above it, as the host's opens do; each open takes one.
TEST(DosFilesTest, CountFreeHandlesCountsWhatAnOpenCanStillGet) {
  TempFolder temp;
  WriteFile(temp / "F", "");
  temp.Enter();
  // A descriptor above every limit below, as a parent may hand one down.
  int parked = fcntl(0, F_DUPFD, 300);
  const int lowest = LowestFreeDescriptor();
  const struct {
    int limit;
    int error;
  } cases[] = {
      {lowest, kTooManyOpenFiles},  // nothing left, not even for the look
      {lowest + 1, kOk},
      {lowest + 4, kOk},
      {200, kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    OpenFileLimit limit(c.limit);
    ASSERT_TRUE(limit.set());
    int free = -1;
    EXPECT_EQ(CountFreeHandles(&free), c.error);
    EXPECT_EQ(free, c.error == kOk ? UnheldNumbersBelow(c.limit) : 0);
    if (free < 1) continue;
    // The name as it stands: a look at the folder for another case would
    // take a handle of its own.
    Handle handle;
    ASSERT_EQ(Open("F", kRead, &handle), kOk);
    int after = -1;
    EXPECT_EQ(CountFreeHandles(&after), free > 1 ? kOk : kTooManyOpenFiles);
    EXPECT_EQ(after, free - 1);
    EXPECT_EQ(Close(handle), kOk);
  }
  if (parked >= 0) close(parked);
}

// Where the host would give more, the DOS handle table is the bound.
TEST(DosFilesTest, CountFreeHandlesGivesNoMoreThanTheHandleTableHolds) {
  OpenFileLimit limit(1024);
  if (!limit.set()) GTEST_SKIP() << "the hard limit on open files is below 1024";
  TempFolder temp;
  WriteFile(temp / "F", "");
  temp.Enter();
  std::vector<Handle> handles;
  Handle handle;
  while (Open("F", kRead, &handle) == kOk) handles.push_back(handle);
  int free = -1;
  EXPECT_EQ(CountFreeHandles(&free), kOk);
  EXPECT_EQ(free, 0);
  ASSERT_FALSE(handles.empty());
  EXPECT_EQ(Close(handles.back()), kOk);
  handles.pop_back();
  EXPECT_EQ(CountFreeHandles(&free), kOk);
  EXPECT_EQ(free, 1);
  for (Handle h : handles) EXPECT_EQ(Close(h), kOk);
}

// The folders that no copy pins go, and their handles with them; a pinned
// one stays held, and its copy still reaches it.
TEST(DosFilesTest, ReleaseIdlePlacementFoldersKeepsThePinnedOnes) {
  TempFolder temp;
  MakeFolder(temp / "IDLE");
  MakeFolder(temp / "PINNED");
  temp.Enter();
  ReleaseIdlePlacementFolders();  // what earlier tests left held
  // Low enough that the host's figure, not the handle table's, is the
  // count.
  OpenFileLimit limit(LowestFreeDescriptor() + 16);
  ASSERT_TRUE(limit.set());
  Placement idle;
  Placement pinned;
  int64_t given_back = 0;
  FileIdentity leads_to;
  ASSERT_EQ(ResolvePlacement("IDLE\\NEW.DAT", &idle, &given_back, &leads_to), kOk);
  ASSERT_EQ(ResolvePlacement("PINNED\\NEW.DAT", &pinned, &given_back, &leads_to), kOk);
  Handle handle;
  ShortString temporary;
  ASSERT_EQ(CreateTemporaryInPlace(pinned, "PINNED\\", &handle, &temporary), kOk);
  int before = 0;
  ASSERT_EQ(CountFreeHandles(&before), kOk);
  ReleaseIdlePlacementFolders();
  int after = 0;
  ASSERT_EQ(CountFreeHandles(&after), kOk);
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(CommitPlacement(idle), kPathNotFound);
  EXPECT_EQ(RenameIntoPlace(temporary, pinned), kOk);
  EXPECT_EQ(CommitPlacement(pinned), kOk);
  EXPECT_EQ(Close(handle), kOk);
  ReleasePlacement(pinned);
  EXPECT_EQ(ListFolder(temp / "PINNED"), std::vector<std::string>{"NEW.DAT"});
}

// The probe answers as the change would, folder by folder, and leaves
// the current directory where it was.
TEST(DosFilesTest, ProbeDirectoryAnswersAsChangeDirectoryWould) {
  TempFolder temp;
  MakeFolder(temp / "Sub");
  MakeFolder(temp / "Sub/Inner");
  WriteFile(temp / "Sub/FILE", "");
  MakeFolder(temp / "Shut");
  MakeFolder(temp / "Shut/Inner");
  temp.Enter();
  ASSERT_EQ(chmod((temp / "Shut").c_str(), 0600), 0);  // no search permission
  const std::string here = RealPath(".");
  const std::vector<std::string> paths = {"",
                                          ".",
                                          "..",
                                          "\\",
                                          "C:\\",
                                          "SUB",
                                          "sub\\",
                                          "sub\\inner",
                                          "Sub\\Inner\\",
                                          "nosuch",
                                          "sub\\file",
                                          "sub\\file\\",
                                          "sub\\nosuch\\inner",
                                          "D:\\",
                                          "SHUT",
                                          "shut\\inner",
                                          "C:" + temp.path() + "\\sub\\INNER"};
  for (const std::string& path : paths) {
    int probed = ProbeDirectory(ShortString(path));
    EXPECT_EQ(RealPath("."), here) << path;
    EXPECT_EQ(probed, ChangeDirectory(ShortString(path))) << path;
    ASSERT_EQ(chdir(here.c_str()), 0);
  }
  chmod((temp / "Shut").c_str(), 0700);
}

// The in-file-system copy goes from both positions on and moves both; it
// stops short at the end of the source and leaves the data to Read and
// Write while a fault seam is armed.
TEST(DosFilesTest, CopyRangeCopiesFromBothPositions) {
  TempFolder temp;
  WriteFile(temp / "IN", "0123456789");
  temp.Enter();
  Handle in, out;
  ASSERT_EQ(Open("in", kRead, &in), kOk);
  ASSERT_EQ(Create("out", 0, &out), kOk);
  int64_t position = 0;
  ASSERT_EQ(Seek(in, kFromStart, 2, &position), kOk);
  uint16_t done = 0;
  ASSERT_EQ(Write(out, "ab", 2, &done), kOk);
  int64_t copied = -1;
  int error = CopyRange(in, out, 5, &copied);
  if (error == kInvalidFunction) GTEST_SKIP() << "no in-file-system copy here";
  ASSERT_EQ(error, kOk);
  EXPECT_EQ(copied, 5);
  EXPECT_EQ(Seek(in, kFromCurrent, 0, &position), kOk);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(CopyRange(in, out, 100, &copied), kOk);
  EXPECT_EQ(copied, 3);  // the end of the source
  EXPECT_EQ(CopyRange(in, out, 100, &copied), kOk);
  EXPECT_EQ(copied, 0);
  ASSERT_EQ(Seek(in, kFromStart, 0, &position), kOk);
  InjectReadFaultForTesting(1);
  EXPECT_EQ(CopyRange(in, out, 100, &copied), kInvalidFunction);
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(Read(in, &done, 1, &done), kGeneralFailure);
  InjectShortWriteForTesting(1, 0);
  EXPECT_EQ(CopyRange(in, out, 100, &copied), kInvalidFunction);
  InjectShortWriteForTesting(0, 0);
  EXPECT_EQ(CopyRange(out, in, 1, &copied), kAccessDenied);  // `in` is read-only
  EXPECT_EQ(Close(in), kOk);
  EXPECT_EQ(Close(out), kOk);
  EXPECT_EQ(CopyRange(in, out, 1, &copied), kInvalidHandle);
  EXPECT_EQ(ReadFile(temp / "out"), "ab23456789");
}

TEST(DosFilesTest, FaultSeamsFailTheNthTransfer) {
  TempFolder temp;
  WriteFile(temp / "IN", "abcdef");
  temp.Enter();
  Handle in, out;
  ASSERT_EQ(Open("in", kRead, &in), kOk);
  ASSERT_EQ(Create("out", 0, &out), kOk);
  char buffer[4];
  uint16_t done = 0;
  InjectReadFaultForTesting(2);
  EXPECT_EQ(Read(in, buffer, 3, &done), kOk);
  EXPECT_EQ(Read(in, buffer, 3, &done), kGeneralFailure);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Read(in, buffer, 3, &done), kOk);  // one fault only
  EXPECT_EQ(done, 3);
  InjectShortWriteForTesting(1, 2);
  EXPECT_EQ(Write(out, "xyz", 3, &done), kOk);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(Write(out, "xyz", 3, &done), kOk);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(Close(in), kOk);
  EXPECT_EQ(Close(out), kOk);
  EXPECT_EQ(ReadFile(temp / "out"), "xyxyz");
}

TEST(DosFilesTest, FoldersDrivesAndFreeSpace) {
  TempFolder temp;
  // On a file system of its own, where no other test writes, the host's
  // figure for free space stands still while it is compared.
  SmallDisk quiet(temp.path(), "1m");
  MakeFolder(temp / "Sub");
  WriteFile(temp / "Sub/FILE", "");
  temp.Enter();
  std::string real = RealPath(temp.path());
  ShortString path;
  ASSERT_EQ(GetCurrentDirectory(0, &path), kOk);
  std::string want = DosPath(real).substr(3);
  EXPECT_EQ(path, want);
  EXPECT_EQ(GetCurrentDirectory(3, &path), kOk);
  EXPECT_EQ(GetCurrentDirectory(1, &path), kInvalidDrive);
  EXPECT_EQ(GetCurrentDrive(), 2);
  EXPECT_EQ(SelectDrive(3), 1);
  EXPECT_EQ(ChangeDirectory("SUB"), kOk);
  ASSERT_EQ(GetCurrentDirectory(0, &path), kOk);
  EXPECT_EQ(path, want + "\\Sub");
  EXPECT_EQ(ChangeDirectory(".."), kOk);
  EXPECT_EQ(ChangeDirectory("nosuch"), kPathNotFound);
  EXPECT_EQ(ChangeDirectory("sub\\file"), kPathNotFound);
  EXPECT_EQ(ChangeDirectory("D:\\"), kInvalidDrive);
  ASSERT_EQ(GetCurrentDirectory(0, &path), kOk);
  EXPECT_EQ(path, want);

  for (const std::string& name :
       {std::string(), std::string("sub\\file"), std::string("sub\\nosuch"), std::string("SUB\\"),
        "C:" + temp.path() + "\\Sub"}) {
    auto [free_bytes, host] = FreeSpaceBesideHost(temp.path(), name);
    EXPECT_EQ(free_bytes, host) << name;
  }
  EXPECT_EQ(FreeSpace("D:\\"), -1);
  EXPECT_EQ(FreeSpace("nosuch\\x"), -1);
}

TEST(DosFilesTest, TrueNameResolvesCaseLinksAndDots) {
  TempFolder temp;
  MakeFolder(temp / "Real");
  WriteFile(temp / "Real/File.Txt", "");
  ASSERT_EQ(symlink("Real", (temp / "link").c_str()), 0);
  ASSERT_EQ(symlink("File.Txt", (temp / "Real/alias").c_str()), 0);
  temp.Enter();
  std::string root = DosPath(RealPath(temp.path()));
  struct Case {
    std::string name;
    std::string resolved;
  };
  const Case cases[] = {
      {"link\\FILE.TXT", root + "\\Real\\File.Txt"},
      {"real\\alias", root + "\\Real\\File.Txt"},
      {".", root},
      {".\\REAL\\..\\Real\\.\\new.txt", root + "\\Real\\new.txt"},
      {"LINK\\New.TXT", root + "\\Real\\New.TXT"},
      {"C:\\", "C:\\"},
  };
  for (const Case& c : cases) {
    ShortString resolved;
    EXPECT_EQ(TrueName(ShortString(c.name), &resolved), kOk) << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.name;
  }
  ShortString resolved;
  EXPECT_EQ(TrueName("nosuch\\x", &resolved), kPathNotFound);
  EXPECT_EQ(TrueName("D:x", &resolved), kInvalidDrive);

  FileIdentity by_link, by_name, by_handle;
  ASSERT_EQ(GetNameIdentity("link\\file.txt", &by_link), kOk);
  ASSERT_EQ(GetNameIdentity("REAL\\ALIAS", &by_name), kOk);
  Handle handle;
  ASSERT_EQ(Open("real\\file.txt", kRead, &handle), kOk);
  ASSERT_EQ(GetHandleIdentity(handle, &by_handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(by_link, by_name);
  EXPECT_EQ(by_link, by_handle);
  EXPECT_NE(by_link.inode, 0u);
  EXPECT_EQ(GetNameIdentity("real\\missing", &by_name), kFileNotFound);
}

// A host folder whose name holds a backslash has no DOS text: "a\b" would
// read as the folder b in the folder a.  The current directory and true
// names refuse it rather than name another folder, with or without such a
// look-alike beside it.
TEST(DosFilesTest, HostFoldersThatNoDosTextNames) {
  for (bool look_alike : {false, true}) {
    SCOPED_TRACE(look_alike ? "with a look-alike a/b" : "alone");
    TempFolder temp;
    const std::string odd = temp / "a\\b";
    MakeFolder(odd);
    WriteFile(odd + "/F.ZIP", "inbound");
    MakeFolder(odd + "/SUB");
    if (look_alike) {
      MakeFolder(temp / "a");
      MakeFolder(temp / "a/b");
      WriteFile(temp / "a/b/F.ZIP", "look-alike");
    }
    temp.Enter();
    ASSERT_EQ(chdir(odd.c_str()), 0);
    const std::string here = RealPath(".");
    ShortString text("unchanged");
    EXPECT_EQ(GetCurrentDirectory(0, &text), kPathNotFound);
    EXPECT_EQ(text, "");
    for (const char* name : {"F.ZIP", "f.zip", ".", "SUB", "SUB\\NEW.TXT", "NEW.TXT"}) {
      ShortString resolved("unchanged");
      EXPECT_EQ(TrueName(ShortString(name), &resolved), kPathNotFound) << name;
      EXPECT_EQ(resolved, "") << name;
    }
    // Names that do not pass through the odd folder keep their true names.
    ShortString resolved;
    EXPECT_EQ(TrueName("..", &resolved), kOk);
    EXPECT_EQ(resolved, DosPath(RealPath(temp.path())));
    EXPECT_EQ(RealPath("."), here);
  }
}

// A working directory longer than a text holds is refused whole rather
// than cut, since the cut text would name another folder.
TEST(DosFilesTest, ACurrentDirectoryTooLongForItsTextIsRefused) {
  TempFolder temp;
  std::string deep = RealPath(temp.path());
  while (deep.size() <= ShortString::kMaxLength + 1) {
    deep += "/" + std::string(40, 'D');
    MakeFolder(deep);
  }
  temp.Enter();
  ASSERT_EQ(chdir(deep.c_str()), 0);
  ShortString text;
  EXPECT_EQ(GetCurrentDirectory(0, &text), kPathNotFound);
  EXPECT_EQ(text, "");
  // One component less fits, and its text names it.
  ASSERT_EQ(chdir(".."), 0);
  std::string shorter = deep.substr(0, deep.rfind('/'));
  if (shorter.size() - 1 <= ShortString::kMaxLength) {
    ASSERT_EQ(GetCurrentDirectory(0, &text), kOk);
    EXPECT_EQ(text, DosPath(shorter).substr(3));
  }
}

TEST(DosFilesTest, FileTimeRoundTripsAtFullPrecision) {
  TempFolder temp;
  temp.Enter();
  Handle handle;
  ASSERT_EQ(Create("TIMED", 0, &handle), kOk);
  const FileTime when{1234567890, 123456789};
  EXPECT_EQ(SetFileTime(handle, when), kOk);
  FileTime got;
  EXPECT_EQ(GetFileTime(handle, &got), kOk);
  EXPECT_EQ(Commit(handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(got.seconds, when.seconds);
  EXPECT_EQ(got.nanoseconds, when.nanoseconds);
  struct stat info {};
  ASSERT_EQ(stat((temp / "TIMED").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, when.seconds);
  EXPECT_EQ(info.st_mtim.tv_nsec, when.nanoseconds);
  EXPECT_EQ(GetFileTime(handle, &got), kInvalidHandle);
  EXPECT_EQ(Commit(handle), kInvalidHandle);
}

TEST(DosFilesTest, WriteBackLeavesTheDataAsWritten) {
  TempFolder temp;
  temp.Enter();
  Handle handle;
  ASSERT_EQ(Create("DATA", 0, &handle), kOk);
  const std::string bytes(100000, 'x');
  uint16_t done = 0;
  ASSERT_EQ(Write(handle, bytes.data(), 50000, &done), kOk);
  ASSERT_EQ(Write(handle, bytes.data() + 50000, 50000, &done), kOk);
  EXPECT_EQ(StartWriteBack(handle, 0, 50000), kOk);
  EXPECT_EQ(StartWriteBack(handle, 50000, 50000), kOk);
  EXPECT_EQ(StartWriteBack(handle, 0, 0), kOk);
  EXPECT_EQ(Commit(handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  EXPECT_EQ(ReadFile(temp / "DATA"), bytes);
  EXPECT_EQ(StartWriteBack(handle, 0, 50000), kInvalidHandle);
}

}  // namespace
}  // namespace dos
