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

using testing_support::MakeFolder;
using testing_support::PathExists;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

constexpr uint8_t kReadOnlyMode = 0x00;
constexpr uint8_t kReadWriteMode = 0x02;

// A host path as DOS names it: "C:" and the path with backslashes.
std::string DosPath(const std::string& host) {
  std::string text = "C:" + host;
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

void MakeReadOnly(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }

// `name` in the working directory, reached through `pairs` times ".\".
std::string Padded(const std::string& name, size_t pairs) {
  std::string text;
  for (size_t i = 0; i < pairs; ++i) text += ".\\";
  return text + name;
}

TEST(FileExistsTest, TrueForAnyEntryDosCanReadTheAttributesOf) {
  TempFolder temp;
  temp.Enter();
  MakeFolder(temp / "SUB");
  WriteFile(temp / "PLAIN.TXT", "x");
  WriteFile(temp / ".HIDDEN", "x");
  WriteFile(temp / "LOCKED.TXT", "x");
  MakeReadOnly(temp / "LOCKED.TXT");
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
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

TEST(NameTakingPrimitivesTest, NamesWithoutRoomForTheTerminatorAreRefused) {
  TempFolder temp;
  temp.Enter();
  WriteFile(temp / "FF", "kept");
  WriteFile(temp / "F", "kept");
  const std::string longest = Padded("FF", 126);
  const std::string too_long = Padded("F", 127);
  ASSERT_EQ(longest.size(), 254u);
  ASSERT_EQ(too_long.size(), 255u);

  EXPECT_TRUE(FileExists(longest));
  DosHandle handle = DosOpen(longest, kReadOnlyMode);
  EXPECT_NE(handle, -1);
  DosClose(handle);

  EXPECT_FALSE(FileExists(too_long));
  EXPECT_EQ(DosOpen(too_long, kReadOnlyMode), -1);
  EXPECT_EQ(DosCreate(too_long), -1);
  EraseFile(too_long);
  EXPECT_EQ(ReadFile(temp / "F"), "kept");
}

TEST(UpperCaseTextTest, OnlyLettersAToZChange) {
  struct Case {
    std::string text;
    std::string upper;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"name.ext", "NAME.EXT"},
      {"MiXeD 09 az AZ `{@[", "MIXED 09 AZ AZ `{@["},
      {"\x81\x84\xe1 \xa4z", "\x81\x84\xe1 \xa4Z"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    ShortString text = c.text;
    UpperCaseText(text);
    EXPECT_EQ(text.str(), c.upper);
  }
}
}  // namespace
