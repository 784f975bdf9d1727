#include "fileops/file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos/dos_files.h"
#include "testing/test_support.h"

namespace {

using testing_support::ListFolder;
using testing_support::MakeFolder;
using testing_support::PathExists;
using testing_support::ReadFile;
using testing_support::SmallDisk;
using testing_support::TempFolder;
using testing_support::WriteFile;

dos::FileStamp StampOf(const std::string& name) {
  dos::FileStamp stamp;
  EXPECT_TRUE(PlainFileStamp(ShortString(name), &stamp)) << name;
  return stamp;
}

// Within one file system: the file goes under the free name and nothing
// else moves; a name taken in any letter case or by a link, and a file
// that is not the one of the stamp, stay as they are.
TEST(FileMoveTest, AMoveTakesOnlyAFreeNameAndOnlyTheFileOfItsStamp) {
  TempFolder temp;
  MakeFolder(temp / "bad");
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"}) WriteFile(temp / name, name);
  WriteFile(temp / "bad/b.zip", "taken");
  ASSERT_EQ(symlink("nowhere", (temp / "bad/C.ZIP").c_str()), 0);
  temp.Enter();
  dos::FileStamp d = StampOf("D.ZIP");
  WriteFile(temp / "D.ZIP", "written since");
  EXPECT_EQ(MoveFileNoReplace("A.ZIP", "bad/A.ZIP", StampOf("A.ZIP")), MoveOutcome::kMoved);
  EXPECT_EQ(MoveFileNoReplace("B.ZIP", "bad/B.ZIP", StampOf("B.ZIP")), MoveOutcome::kTaken);
  EXPECT_EQ(MoveFileNoReplace("C.ZIP", "bad/C.ZIP", StampOf("C.ZIP")), MoveOutcome::kTaken);
  EXPECT_EQ(MoveFileNoReplace("D.ZIP", "bad/D.ZIP", d), MoveOutcome::kChanged);
  EXPECT_EQ(MoveFileNoReplace("E.ZIP", "bad/E.ZIP", d), MoveOutcome::kFailed);
  EXPECT_EQ(ListFolder(temp.path()), (std::vector<std::string>{"B.ZIP", "C.ZIP", "D.ZIP", "bad"}));
  EXPECT_EQ(ListFolder(temp / "bad"), (std::vector<std::string>{"A.ZIP", "C.ZIP", "b.zip"}));
  EXPECT_EQ(ReadFile(temp / "bad/A.ZIP"), "A.ZIP");
  EXPECT_EQ(ReadFile(temp / "bad/b.zip"), "taken");
  EXPECT_TRUE(NameTaken(ShortString("bad/B.ZIP")));
  EXPECT_TRUE(NameTaken(ShortString("bad/C.ZIP")));
  EXPECT_FALSE(NameTaken(ShortString("bad/D.ZIP")));
  EXPECT_FALSE(NameTaken(ShortString("nowhere/D.ZIP")));
}

// Across two file systems: a copy with the file's time, under the name
// only once whole, then the file erased; a taken name is not copied to,
// and no temporary file stays.
TEST(FileMoveTest, AMoveToAnotherFileSystemCopiesThenErases) {
  TempFolder temp;
  MakeFolder(temp / "bad");
  SmallDisk disk(temp / "bad", "1m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string bytes(100000, 'x');
  WriteFile(temp / "A.ZIP", bytes);
  WriteFile(temp / "B.ZIP", "b");
  WriteFile(temp / "bad/B.ZIP", "taken");
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, (temp / "A.ZIP").c_str(), old, 0), 0);
  temp.Enter();
  EXPECT_EQ(MoveFileNoReplace("A.ZIP", "bad/A.ZIP", StampOf("A.ZIP")), MoveOutcome::kMoved);
  EXPECT_EQ(MoveFileNoReplace("B.ZIP", "bad/B.ZIP", StampOf("B.ZIP")), MoveOutcome::kTaken);
  EXPECT_FALSE(PathExists(temp / "A.ZIP"));
  EXPECT_EQ(ReadFile(temp / "bad/A.ZIP"), bytes);
  struct stat moved {};
  ASSERT_EQ(stat((temp / "bad/A.ZIP").c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(moved.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(ReadFile(temp / "B.ZIP"), "b");
  EXPECT_EQ(ListFolder(temp / "bad"), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
}

}  // namespace
