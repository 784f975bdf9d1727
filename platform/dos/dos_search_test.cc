/*
 * Runs the directory search against real temporary folders, and the wildcard matcher against a
 * table of cases. Each search test fills its folder and then enters it, so that a bare pattern
 * such as "*.TIC" searches there. FindFirst and FindNext are called directly where the record, or
 * a change between two calls, is checked.
 */
#include "platform/dos/dos_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos/dos_files.h"
#include "testing/test_support.h"

namespace dos {
namespace {

using testing_support::DosPath;
using testing_support::FindAll;
using testing_support::HasUserXattrs;
using testing_support::MakeFolder;
using testing_support::MakeReadOnly;
using testing_support::SetDosAttrib;
using testing_support::TempFolder;
using testing_support::WriteFile;

TEST(DosSearchTest, FindPassesOverLinks) {
  TempFolder temp;
  WriteFile(temp / "A.TIC", "");
  WriteFile(temp / "REAL.TXT", "");
  MakeFolder(temp / "DIR");
  // The links lead to a plain file, to nothing and to a folder; FindNext uses lstat, so it sees
  // the link in each case.
  ASSERT_EQ(symlink("REAL.TXT", (temp / "B.TIC").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", (temp / "C.TIC").c_str()), 0);
  ASSERT_EQ(symlink("DIR", (temp / "D.TIC").c_str()), 0);
  temp.Enter();
  // Hidden, system and directory entries are asked for too, so the attribute filter cannot be what
  // drops the links.
  EXPECT_EQ(FindAll("*.TIC", kReadOnly | kSystem | kArchive | kHidden | kDirectory),
            (std::vector<std::string>{"A.TIC"}));
}

TEST(DosSearchTest, FindHandsOutMatchesInByteOrderThroughTheAttributeFilter) {
  TempFolder temp;
  bool xattrs = HasUserXattrs(temp.path());
  for (const char* name :
       {"a.tic", "B.TIC", "A.TIC", "C.TIC", ".D.TIC", "E.TIC", "H.TIC", "NOTE.TXT", "NOEXT"})
    WriteFile(temp / name, "x");
  MakeReadOnly(temp / "B.TIC");
  if (xattrs) {
    SetDosAttrib(temp / "C.TIC", "0x4");
    SetDosAttrib(temp / "E.TIC", "0x2");
    SetDosAttrib(temp / "H.TIC", "0x20");
  }
  MakeFolder(temp / "F.TIC");
  ASSERT_EQ(mkfifo((temp / "G.TIC").c_str(), 0666), 0);
  temp.Enter();
  constexpr uint16_t kRunAttributes = kReadOnly | kSystem | kArchive;
  std::vector<std::string> want = {"A.TIC", "B.TIC", "C.TIC", "H.TIC", "a.tic"};
  // Without extended attributes E.TIC cannot be marked hidden and is found; .D.TIC stays out
  // either way.
  if (!xattrs) want = {"A.TIC", "B.TIC", "C.TIC", "E.TIC", "H.TIC", "a.tic"};
  EXPECT_EQ(FindAll("*.TIC", kRunAttributes), want);
  // Eight are the seven plain files ending in .tic in either case, and the folder F.TIC; the FIFO
  // G.TIC is never handed out.
  EXPECT_EQ(FindAll("*.tic", kHidden | kSystem | kDirectory).size(), 8u);
  EXPECT_EQ(FindAll("*.*", kRunAttributes).back(), "a.tic");
  // A pattern without a period has an empty extension field, so NOTE.TXT fails although its base
  // fits.
  EXPECT_EQ(FindAll("NO*", 0), (std::vector<std::string>{"NOEXT"}));
  // B.TIC is read-only yet found with search attribute 0: only the hidden, system and directory
  // bits filter.
  EXPECT_EQ(FindAll(DosPath(temp.path()) + "\\b.*", 0), (std::vector<std::string>{"B.TIC"}));

  SearchRecord record;
  ASSERT_EQ(FindFirst("b.tic", kReadOnly, &record), kOk);
  EXPECT_EQ(record.name, "B.TIC");
  EXPECT_EQ(record.attributes, kReadOnly);
  EXPECT_EQ(record.size, 1);
  FileIdentity identity;
  ASSERT_EQ(GetNameIdentity("B.TIC", &identity), kOk);
  EXPECT_EQ(record.identity, identity);
  if (xattrs) {
    ASSERT_EQ(FindFirst("H.TIC", kRunAttributes, &record), kOk);
    EXPECT_EQ(record.attributes, kArchive);
  }

  int error = kOk;
  EXPECT_TRUE(FindAll("*.ZIP", kRunAttributes, &error).empty());
  EXPECT_EQ(error, kNoMoreFiles);
  FindAll("nosuch\\*.TIC", kRunAttributes, &error);
  EXPECT_EQ(error, kPathNotFound);
  FindAll("D:*.TIC", kRunAttributes, &error);
  EXPECT_EQ(error, kInvalidDrive);
}

TEST(DosSearchTest, FindPassesOverNamesThatReadAsPaths) {
  TempFolder temp;
  // A backslash is an ordinary character in a host name, so each of these is a single entry of the
  // folder. Two letters before a colon make no drive, which keeps AB:E.TIC findable.
  for (const char* name : {"A.TIC", "SUB\\..\\..\\B.TIC", "C:\\etc\\C.TIC", "D:D.TIC", "AB:E.TIC"})
    WriteFile(temp / name, "");
  temp.Enter();
  EXPECT_EQ(FindAll("*.TIC", kReadOnly | kSystem | kArchive),
            (std::vector<std::string>{"A.TIC", "AB:E.TIC"}));
}

TEST(DosSearchTest, FindPassesOverEntriesErasedSinceItBegan) {
  TempFolder temp;
  for (const char* name : {"1.TIC", "2.TIC", "3.TIC", "4.TIC"}) WriteFile(temp / name, "");
  temp.Enter();
  SearchRecord record;
  // The snapshot holds all four names and 1.TIC is already handed out; after the erasures lstat
  // fails for 2.TIC and 3.TIC, so the next match is 4.TIC.
  ASSERT_EQ(FindFirst("*.TIC", 0, &record), kOk);
  EXPECT_EQ(record.name, "1.TIC");
  EXPECT_EQ(Delete("1.TIC"), kOk);
  EXPECT_EQ(Delete("2.tic"), kOk);
  unlink((temp / "3.TIC").c_str());
  WriteFile(temp / "5.TIC", "");  // made after the search began: not seen
  ASSERT_EQ(FindNext(&record), kOk);
  EXPECT_EQ(record.name, "4.TIC");
  EXPECT_EQ(FindNext(&record), kNoMoreFiles);
  // A finished search can be asked again: its snapshot is emptied, and `next`, at 4, is not below
  // a size of 0.
  EXPECT_EQ(FindNext(&record), kNoMoreFiles);
}

TEST(DosSearchTest, WildcardsMatchFieldByField) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // In FILE?.TIC against FILE.TIC the ? at index 4 lies past the base and is skipped, and 4
  // characters fit in 5; FILE12 has 6 and fails.
  const Case cases[] = {
      {"*.TIC", "FILE.TIC", true},
      {"*.tic", "File.Tic", true},
      {"*.TIC", "FILE.TXT", false},
      {"A*B.TIC", "AXYZ.TIC", true},  // * fills the rest of its field
      {"A*B.TIC", "BXY.TIC", false},
      {"FILE?.TIC", "FILE.TIC", true},  // ? matches the padding
      {"FILE?.TIC", "FILE1.TIC", true},
      {"FILE?.TIC", "FILE12.TIC", false},
      {"A?B", "A", false},
      {"*.T?C", "X.TC", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "README", true},
      {"*", "FILE.TIC", false},  // an empty extension field
      {"*.", "README", true},
      {"*.", "A.B", false},
      {"FILE.TIC", "file.tic", true},
      {"FILE.TIC", "FILE.TICX", false},
      {"????????.???", "12345678.123", true},
      {"????????.???", "123456789.1", false},
      {"nodelist*.zip", "nodelist-2026-241.zip", true},  // long names whole
      {"NODELIST.*", "nodelist-2026.zip", false},
      {"NODELIST-2026.Z*", "nodelist-2026.zip", true},
      {"*.GZ", "ARCHIVE.TAR.GZ", true},  // fields split at the last period
      {"*.TAR", "ARCHIVE.TAR.GZ", false},
      {"ARCHIVE.TAR.*", "archive.tar.gz", true},
      {"\x84*.*", "\x8e.X", false},  // no folding above 7Fh
      {"\x84*.*", "\x84.X", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace dos
