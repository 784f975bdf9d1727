// The DOS file primitives on the real file system, in temporary folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fileops/fileops.h"
#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace {

using testing_support::DosPath;
using testing_support::MakeFolder;
using testing_support::MakeReadOnly;
using testing_support::PathExists;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// These are DOS open modes. The low bits give the access (0 read, 2 read and write) and the bits
// from 0x10 up the sharing, so the 0x12 used further down is read and write with every other open
// denied.
constexpr uint8_t kReadOnlyMode = 0x00;
constexpr uint8_t kReadWriteMode = 0x02;

// `name` in the working directory, reached through `pairs` times ".\".
std::string Padded(const std::string& name, size_t pairs) {
  // The result is name.size() + 2 * pairs characters long and still names the same entry, so a
  // test can reach the length limit without deep folders. Two characters a step means the name's
  // own length decides whether the total is odd or even.
  std::string text;
  for (size_t i = 0; i < pairs; ++i) text += ".\\";
  return text + name;
}

// Enters `temp` and lays one entry of each kind that the existence tests
// tell apart: a folder, a plain, a hidden and a read-only file, a link to
// the plain file and a FIFO.
void LayEntriesOfEveryKind(TempFolder& temp) {
  temp.Enter();
  MakeFolder(temp / "SUB");
  WriteFile(temp / "PLAIN.TXT", "x");
  WriteFile(temp / ".HIDDEN", "x");
  WriteFile(temp / "LOCKED.TXT", "x");
  // The attribute goes on after the content, since a read-only file might not take the write.
  MakeReadOnly(temp / "LOCKED.TXT");
  // The link text is relative, so it resolves from the link's own folder. A failed ASSERT here
  // leaves only this helper; the calling test runs on with entries missing.
  ASSERT_EQ(symlink("PLAIN.TXT", (temp / "LINK.TXT").c_str()), 0);
  ASSERT_EQ(mkfifo((temp / "FIFO.TXT").c_str(), 0644), 0);
}

TEST(FileExistsTest, TrueForAnyEntryDosCanReadTheAttributesOf) {
  TempFolder temp;
  LayEntriesOfEveryKind(temp);
  struct Case {
    std::string name;
    bool exists;
  };
  const std::vector<Case> cases = {
      {"PLAIN.TXT", true},
      {"plain.txt", true},
      {".HIDDEN", true},
      {"LOCKED.TXT", true},
      {"SUB", true},
      {DosPath(temp / "SUB"), true},
      {DosPath(temp / "PLAIN.TXT"), true},
      {"MISSING.TXT", false},
      {"NOSUCH\\PLAIN.TXT", false},
      {"", false},
      {"D:\\PLAIN.TXT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(ShortString(c.name)), c.exists) << c.name;
}

TEST(PlainFileExistsTest, TrueOnlyForAPlainFileEntry) {
  TempFolder temp;
  LayEntriesOfEveryKind(temp);
  // The last two rows stand on either side of the length limit: 10 + 2 * 122 = 254 characters
  // still work, 9 + 2 * 123 = 255 do not, although both files exist.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"PLAIN.TXT", true},
      {"plain.txt", true},
      {".HIDDEN", true},
      {"LOCKED.TXT", true},
      {DosPath(temp / "PLAIN.TXT"), true},
      {"SUB", false},
      {"LINK.TXT", false},
      {"FIFO.TXT", false},
      {"MISSING.TXT", false},
      {"", false},
      {Padded("LOCKED.TXT", 122), true},
      {Padded("PLAIN.TXT", 123), false},
  };
  for (const auto& [name, exists] : cases) {
    EXPECT_EQ(PlainFileExists(ShortString(name)), exists) << name.size() << " " << name;
    // The check and the open must agree on every row. Mode 0 asks for reading only, so LOCKED.TXT
    // opens too. For FIFO.TXT the open has to come back with -1, where an ordinary blocking open
    // for reading would wait for a writer.
    DosHandle handle = DosOpenPlainFile(ShortString(name), 0);
    EXPECT_EQ(handle != -1, exists) << name.size() << " " << name;
    if (handle != -1) DosClose(handle);
  }
}

TEST(NameTakingPrimitivesTest, NamesWithoutRoomForTheTerminatorAreRefused) {
  TempFolder temp;
  temp.Enter();
  // Both files really exist, so a refusal below can come only from the length of the name. One
  // name has an even and one an odd number of letters, to land on 254 and 255 exactly.
  WriteFile(temp / "FF", "kept");
  WriteFile(temp / "F", "kept");
  const std::string longest = Padded("FF", 126);
  const std::string too_long = Padded("F", 127);
  ASSERT_EQ(longest.size(), 254u);
  ASSERT_EQ(too_long.size(), 255u);

  EXPECT_TRUE(FileExists(ShortString(longest)));
  DosHandle handle = DosOpen(ShortString(longest), kReadOnlyMode);
  EXPECT_NE(handle, -1);
  DosClose(handle);

  EXPECT_FALSE(FileExists(ShortString(too_long)));
  EXPECT_EQ(DosOpen(ShortString(too_long), kReadOnlyMode), -1);
  EXPECT_EQ(DosCreate(ShortString(too_long)), -1);
  // EraseFile reports nothing, so the file itself is the evidence: "kept" shows that the create
  // did not empty it and the erase did not remove it.
  EraseFile(ShortString(too_long));
  EXPECT_EQ(ReadFile(temp / "F"), "kept");
}

TEST(UpperCaseTextTest, OnlyLettersAToZChange) {
  struct Case {
    std::string text;
    std::string upper;
  };
  // The characters ` { @ [ sit directly outside a-z and A-Z, so a range that is off by one shows
  // up. Bytes above 0x7F must stay as they are. The last row passes its length of 3, because a
  // plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"", ""},
      {"name.ext", "NAME.EXT"},
      {"MiXeD 09 az AZ `{@[", "MIXED 09 AZ AZ `{@["},
      {"\x81\x84\xe1 \xa4z", "\x81\x84\xe1 \xa4Z"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    ShortString text(c.text);
    UpperCaseText(text);
    EXPECT_EQ(text.str(), c.upper);
  }
}

TEST(DosCreateTest, EmptiesAnExistingFileAndRefusesAReadOnlyOne) {
  TempFolder temp;
  temp.Enter();
  WriteFile(temp / "OLD.DAT", "old content");
  WriteFile(temp / "LOCKED.DAT", "locked");
  MakeReadOnly(temp / "LOCKED.DAT");

  // The lower-case name must find OLD.DAT rather than make a second file. The three new bytes are
  // fewer than the eleven old ones, so a file that was not emptied would keep a tail of the old
  // content.
  DosHandle handle = DosCreate("old.dat");
  ASSERT_NE(handle, -1);
  EXPECT_EQ(DosWrite(handle, "new", 3), 3);
  DosClose(handle);
  EXPECT_EQ(ReadFile(temp / "OLD.DAT"), "new");

  EXPECT_EQ(DosCreate("LOCKED.DAT"), -1);
  // A refused create must fail before it empties anything.
  EXPECT_EQ(ReadFile(temp / "LOCKED.DAT"), "locked");
  EXPECT_EQ(DosCreate("NOSUCH\\NEW.DAT"), -1);
  EXPECT_EQ(DosCreate("D:\\NEW.DAT"), -1);
}

TEST(DosOpenTest, FailsForMissingFilesAndWriteAccessToReadOnlyOnes) {
  TempFolder temp;
  temp.Enter();
  WriteFile(temp / "LOCKED.DAT", "locked");
  MakeReadOnly(temp / "LOCKED.DAT");
  MakeFolder(temp / "SUB");
  EXPECT_EQ(DosOpen("MISSING.DAT", kReadOnlyMode), -1);
  EXPECT_EQ(DosOpen("SUB", kReadOnlyMode), -1);
  EXPECT_EQ(DosOpen("LOCKED.DAT", kReadWriteMode), -1);
  // The sharing bits do not change the outcome: 0x12 still asks for write access, which a
  // read-only file refuses.
  EXPECT_EQ(DosOpen("LOCKED.DAT", 0x12), -1);
  // Reading the same file works, in other letter case too, which pins the two failures above on
  // write access and not on the name.
  DosHandle handle = DosOpen("locked.dat", kReadOnlyMode);
  EXPECT_NE(handle, -1);
  DosClose(handle);
}

TEST(DosOpenTest, DenyReadWriteKeepsOtherOpensOut) {
  TempFolder temp;
  temp.Enter();
  WriteFile(temp / "HELD.DAT", "held");
  DosHandle holder = DosOpen("HELD.DAT", 0x12);
  ASSERT_NE(holder, -1);
  // The refusal holds within one process and even for an open that only reads.
  EXPECT_EQ(DosOpen("HELD.DAT", kReadOnlyMode), -1);
  EXPECT_EQ(DosOpen("HELD.DAT", 0x12), -1);
  DosClose(holder);
  // The denial must end with the holder's handle; a lock left behind by DosClose would make this
  // open fail.
  DosHandle after = DosOpen("HELD.DAT", 0x12);
  EXPECT_NE(after, -1);
  DosClose(after);
}

TEST(HandleIoTest, ReadsWritesAndPositions) {
  TempFolder temp;
  temp.Enter();
  // The size is above 65535, so positions near the end do not fit in 16 bits.
  std::string content(70010, '\0');
  // The bytes step by 7 and repeat only after 256, so a read that starts a few bytes off gives
  // different data.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteFile(temp / "DATA.BIN", content);

  DosHandle handle = DosOpen("DATA.BIN", kReadWriteMode);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(DosTell(handle), 0);
  char buffer[16];
  EXPECT_EQ(DosRead(handle, buffer, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), content.substr(0, 10));
  EXPECT_EQ(DosFileSize(handle), 70010);
  // Asking for the size must not move the pointer: it still stands after the ten bytes read.
  EXPECT_EQ(DosTell(handle), 10);

  // A position above 65535 takes both halves.
  DosSeek(handle, 0, 65536 + 3);
  EXPECT_EQ(DosTell(handle), 65539);
  // Method 1 counts from the current position: 65539 + 5 = 65544.
  DosSeek(handle, 1, 5);
  EXPECT_EQ(DosTell(handle), 65544);
  // Method 2 counts from the end, so a negative offset goes back into the file: 70010 - 4 = 70006.
  DosSeek(handle, 2, -4);
  EXPECT_EQ(DosTell(handle), 70006);
  // Sixteen bytes are asked for but four are left, so the count is short; the next read, at the
  // end, gives 0.
  EXPECT_EQ(DosRead(handle, buffer, 16), 4);
  EXPECT_EQ(std::string(buffer, 4), content.substr(70006));
  EXPECT_EQ(DosRead(handle, buffer, 16), 0);

  DosSeek(handle, 0, 0);
  EXPECT_EQ(DosWrite(handle, "ABC", 3), 3);
  EXPECT_EQ(DosTell(handle), 3);
  DosClose(handle);
  // Writing at the start replaces three bytes in place and keeps the rest of the file.
  EXPECT_EQ(ReadFile(temp / "DATA.BIN"), "ABC" + content.substr(3));
}

TEST(HandleIoTest, EmptyFileHasSizeZero) {
  TempFolder temp;
  temp.Enter();
  WriteFile(temp / "EMPTY.BIN", "");
  DosHandle handle = DosOpen("EMPTY.BIN", kReadOnlyMode);
  ASSERT_NE(handle, -1);
  // Zero is a real size here, distinct from the -1 of a failure.
  EXPECT_EQ(DosFileSize(handle), 0);
  EXPECT_EQ(DosTell(handle), 0);
  char byte;
  EXPECT_EQ(DosRead(handle, &byte, 1), 0);
  DosClose(handle);
}

TEST(HandleIoTest, SizesAndPositionsPast2GiBAreWhole) {
  TempFolder temp;
  temp.Enter();
  // This is 3221225489, beyond the signed 32-bit maximum of 2147483647. The int64_t operand
  // matters, since 3 << 30 does not fit in a 32-bit int.
  const int64_t size = (int64_t{3} << 30) + 17;
  int fd = open((temp / "SPARSE.BIN").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate extends the file without writing data. The result is kept in a variable so that the
  // descriptor is closed before the test may skip.
  bool made = ftruncate(fd, size) == 0;
  close(fd);
  if (!made) GTEST_SKIP() << "the temporary folder cannot hold a sparse file of 3 GiB";
  DosHandle handle = DosOpen("SPARSE.BIN", kReadOnlyMode);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(DosFileSize(handle), size);
  DosSeek(handle, 0, size - 1);
  EXPECT_EQ(DosTell(handle), size - 1);
  DosClose(handle);
}

TEST(HandleIoTest, BadHandlesGiveSentinelsAndChangeNothing) {
  char buffer[4] = {};
  // One value is the failure sentinel itself, the other a number this test never got from an open.
  for (DosHandle handle : {DosHandle{-1}, DosHandle{200}}) {
    EXPECT_EQ(DosRead(handle, buffer, 4), 0);
    EXPECT_EQ(DosWrite(handle, buffer, 4), 0);
    EXPECT_EQ(DosTell(handle), -1);
    EXPECT_EQ(DosFileSize(handle), -1);
    // Neither call returns anything; the test asks only that they come back.
    DosSeek(handle, 0, 10);
    DosClose(handle);
  }
}

TEST(EraseFileTest, ErasesFilesAndLeavesWhatDosRefuses) {
  TempFolder temp;
  temp.Enter();
  WriteFile(temp / "GONE.TXT", "x");
  WriteFile(temp / "LOCKED.TXT", "x");
  MakeReadOnly(temp / "LOCKED.TXT");
  MakeFolder(temp / "SUB");
  // Only this call may delete something, and it must match GONE.TXT without regard to case. The
  // calls after it must leave the disk as it is and return quietly.
  EraseFile("gone.txt");
  EraseFile("LOCKED.TXT");
  EraseFile("SUB");
  EraseFile("MISSING.TXT");
  EraseFile("");
  EXPECT_FALSE(PathExists(temp / "GONE.TXT"));
  EXPECT_TRUE(PathExists(temp / "LOCKED.TXT"));
  EXPECT_TRUE(PathExists(temp / "SUB"));
}

TEST(IsDirectoryTest, TellsFoldersAndLeavesTheCurrentDirectory) {
  TempFolder temp;
  MakeFolder(temp / "SUB");
  MakeFolder(temp / "SUB/DEEP");
  WriteFile(temp / "FILE.TXT", "x");
  temp.Enter();
  // Taken after Enter, as the reference that each case is compared with.
  const std::string here = std::filesystem::current_path().string();
  const std::string sub = DosPath(temp / "SUB");
  struct Case {
    std::string path;
    bool folder;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"\\", true},
      {"C:", true},
      {"c:", true},
      {"C:\\", true},
      {"SUB", true},
      {"sub\\", true},
      {"SUB\\DEEP", true},
      {".", true},
      {"..", true},
      {sub, true},
      {sub + "\\", true},
      {sub + "\\\\", true},
      {temp / "SUB", true},
      {"C:SUB", true},
      {"FILE.TXT", false},
      {sub + "\\FILE.TXT", false},
      {"MISSING", false},
      {"MISSING\\", false},
      {"D:", false},
      {"d:\\", false},
      {"D:\\SUB", false},
      {Padded("SUB", 126), false},  // 255 characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDirectory(ShortString(c.path)), c.folder) << c.path;
    // Checked after every row, so a row that moves the working directory is named itself instead
    // of upsetting later relative paths.
    EXPECT_EQ(std::filesystem::current_path().string(), here) << c.path;
  }
  // "SUB" has three letters, so padded lengths are odd: 3 + 2 * 125 = 253 and 3 + 2 * 126 = 255
  // are the closest on each side of 254.
  EXPECT_TRUE(IsDirectory(ShortString(Padded("SUB", 125))));  // 253 characters
}

TEST(IsDirectoryTest, WorksInACurrentDirectoryTooLongToSave) {
  TempFolder temp;
  std::string deep = temp.path();
  // Each round adds 61 characters, until the path is longer than the 255 a ShortString can hold.
  // Every level is made before the next one is added, as each folder needs its parent.
  while (deep.size() < 300) {
    deep += "/" + std::string(60, 'D');
    MakeFolder(deep);
  }
  MakeFolder(deep + "/SUB");
  WriteFile(deep + "/FILE.TXT", "x");
  temp.Enter();  // keeps the working directory to come back to
  ASSERT_EQ(chdir(deep.c_str()), 0);
  const std::string here = std::filesystem::current_path().string();
  // The names asked about are short; only the directory they are resolved from is long. An answer
  // that relied on saving that directory as a DOS name would fail here.
  for (const auto& [path, folder] : std::vector<std::pair<std::string, bool>>{{"", true},
                                                                              {"SUB", true},
                                                                              {"sub\\", true},
                                                                              {"C:", true},
                                                                              {"FILE.TXT", false},
                                                                              {"MISSING", false},
                                                                              {"D:", false}}) {
    EXPECT_EQ(IsDirectory(ShortString(path)), folder) << path;
    EXPECT_EQ(std::filesystem::current_path().string(), here) << path;
  }
}

// A current directory whose host name holds a backslash ("a\b") is come
// back to exactly, also where a look-alike folder a/b stands beside it;
// the answers are the current directory's, never the look-alike's.
TEST(IsDirectoryTest, ReturnsToACurrentDirectoryWhoseHostNameHoldsABackslash) {
  for (bool look_alike : {false, true}) {
    SCOPED_TRACE(look_alike ? "with a look-alike a/b" : "alone");
    TempFolder temp;
    // To the host this is a single folder with a three-character name, while read as a DOS path it
    // would be b inside a.
    const std::string odd = temp / "a\\b";
    MakeFolder(odd);
    MakeFolder(odd + "/SUB");
    WriteFile(odd + "/FILE.TXT", "x");
    if (look_alike) {
      MakeFolder(temp / "a");
      MakeFolder(temp / "a/b");
      // The look-alike is built to give opposite answers: ONLY_THERE exists only in it, and
      // FILE.TXT is a folder there but a file in the real directory. Resolving in the wrong place
      // turns both expected false answers into true.
      MakeFolder(temp / "a/b/ONLY_THERE");
      MakeFolder(temp / "a/b/FILE.TXT");
    }
    temp.Enter();
    ASSERT_EQ(chdir(odd.c_str()), 0);
    const std::string here = std::filesystem::current_path().string();
    for (const auto& [path, folder] :
         std::vector<std::pair<std::string, bool>>{{"SUB", true},
                                                   {"sub\\", true},
                                                   {"..", true},
                                                   {"", true},
                                                   {"C:", true},
                                                   {DosPath(temp.path()), true},
                                                   {"FILE.TXT", false},
                                                   {"ONLY_THERE", false},
                                                   {"MISSING", false},
                                                   {"D:", false}}) {
      EXPECT_EQ(IsDirectory(ShortString(path)), folder) << path;
      EXPECT_EQ(std::filesystem::current_path().string(), here) << path;
    }
  }
}

}  // namespace
