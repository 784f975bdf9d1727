#include "tic/listing_index.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos/dos_files.h"
#include "testing/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

const std::string kIndent(31, ' ');

std::string Entry(const std::string& first_line, const std::string& area, int continuations = 0) {
  std::string text = first_line + "\r\n";
  for (int i = 0; i < continuations; ++i) text += kIndent + "|  more of it\r\n";
  return text + kIndent + "| @X02_/ AREA: " + area + "       RCVD: 01-03-27\r\n";
}

TEST(ListingIndexTest, FirstLinesOfTheWritersFormAreToldApart) {
  struct Case {
    std::string line;
    bool first;
    std::string name;
    int64_t size;
  } cases[] = {
      {"NODELIST.ZIP   123456  01-21-95  .Weekly nodelist", true, "NODELIST.ZIP", 123456},
      {"A.ZIP               7  01-03-27  ", true, "A.ZIP", 7},
      // A name that fills its column meets a size that fills its own.
      {"ABCDEFGHIJ.ZIP 1234567  01-03-27  .x", true, "ABCDEFGHIJ.ZIP", 1234567},
      {"a long name of a file.tar.gz     12  01-03-27  .x", true, "a long name of a file.tar.gz",
       12},
      // A description that looks like columns is part of the description.
      {"B.ZIP     3  01-03-27  .see 4  01-02-03  here", true, "B.ZIP", 3},
      {"HEADER of the sysop", false, "", 0},
      {"", false, "", 0},
      {" B.ZIP     3  01-03-27  .indented", false, "", 0},
      {"B.ZIP     3  1-03-27  .a bad date", false, "", 0},
      {"B.ZIP     3  01-03-27.no gap", false, "", 0},
      {"B.ZIP    x3  01-03-27  .no size", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string name;
    int64_t size = 0;
    ASSERT_EQ(ParseFirstLine(c.line, &name, &size), c.first) << c.line;
    if (!c.first) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(size, c.size) << c.line;
  }
}

// Indexes the listing at `path` as a run does and gives the entries it
// finds for `name`, read back.
std::vector<ListedEntry> Find(ListingIndex* index, const std::string& path,
                              const std::string& name) {
  dos::Handle handle = dos::kNoHandle;
  EXPECT_EQ(dos::Open(ShortString(path), dos::kRead, &handle), dos::kOk);
  dos::FileStamp stamp;
  EXPECT_EQ(dos::GetHandleStamp(handle, &stamp), dos::kOk);
  EXPECT_EQ(RefreshListingIndex(index, handle, stamp), dos::kOk);
  std::vector<ListedEntry> found;
  for (int64_t offset : EntriesWithHash(*index, EntryNameHash(name))) {
    ListedEntry entry;
    if (ReadEntryAt(handle, offset, &entry)) found.push_back(entry);
  }
  dos::Close(handle);
  return found;
}

// Only whole entries of the writer's form are found, by their name in
// any letter case, with their bytes from the first line to the area
// line's end; lines of the sysop's are never taken for one.
TEST(ListingIndexTest, WholeEntriesAreFoundByNameAndTheRestIsLeftAlone) {
  TempFolder folder;
  const std::string path = folder / "FILES.DIR";
  const std::string header = "@X0FThe sysop's header\r\n\r\nFOO.ZIP is no entry\r\n";
  const std::string hand = "FOO.ZIP        100  01-01-95  .Written by hand, no area line\r\n";
  const std::string first = Entry("foo.zip          9  01-03-27  .First", "FILES", 2);
  const std::string cut = "FOO.ZIP          9  01-03-27  .Cut short\r\n" + kIndent + "|  a\r\n";
  const std::string other = Entry("BAR.ZIP          4  01-03-27  .Bar", "FILES");
  WriteFile(path, header + hand + first + cut + other);
  ListingIndex index;
  std::vector<ListedEntry> found = Find(&index, path, "Foo.Zip");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, static_cast<int64_t>(header.size() + hand.size()));
  EXPECT_EQ(found[0].end, found[0].start + static_cast<int64_t>(first.size()));
  EXPECT_EQ(found[0].name, "foo.zip");
  EXPECT_EQ(found[0].size, 9);
  EXPECT_EQ(found[0].area, "FILES");
  EXPECT_TRUE(Find(&index, path, "NONE.ZIP").empty());
}

// What is added at the end is read on its own, also a line that was cut
// short when last looked at; a listing cut or put in place anew is read
// again from its start.
TEST(ListingIndexTest, OnlyWhatWasAddedIsReadAndAnotherFileIsReadAnew) {
  TempFolder folder;
  const std::string path = folder / "FILES.DIR";
  const std::string a = Entry("A.ZIP          1  01-03-27  .A", "FILES");
  const std::string b = Entry("B.ZIP          2  01-03-27  .B", "FILES", 1);
  WriteFile(path, a + b.substr(0, 20));
  ListingIndex index;
  EXPECT_EQ(Find(&index, path, "A.ZIP").size(), 1u);
  EXPECT_TRUE(Find(&index, path, "B.ZIP").empty());
  int64_t scanned = index.scanned;
  WriteFile(path, ReadFile(path) + b.substr(20));
  std::vector<ListedEntry> found = Find(&index, path, "B.ZIP");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, static_cast<int64_t>(a.size()));
  EXPECT_GT(index.scanned, scanned);
  // Rewritten under the name without A: A's entry is gone, B's moved.
  const std::string replacement = folder / "NEW.DIR";
  WriteFile(replacement, b);
  ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
  EXPECT_TRUE(Find(&index, path, "A.ZIP").empty());
  found = Find(&index, path, "B.ZIP");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 0);
}

// Many entries: the index grows, and every one is found where it stands.
TEST(ListingIndexTest, ThousandsOfEntriesAreEachFound) {
  TempFolder folder;
  const std::string path = folder / "FILES.DIR";
  std::string text;
  std::vector<int64_t> starts;
  for (int i = 0; i < 5000; ++i) {
    starts.push_back(static_cast<int64_t>(text.size()));
    text += Entry("F" + std::to_string(i) + ".ZIP      " + std::to_string(i) + "  01-03-27  .x",
                  "FILES");
  }
  WriteFile(path, text);
  ListingIndex index;
  for (int i = 0; i < 5000; i += 499) {
    std::vector<ListedEntry> found = Find(&index, path, "f" + std::to_string(i) + ".zip");
    ASSERT_EQ(found.size(), 1u) << i;
    EXPECT_EQ(found[0].start, starts[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(found[0].size, i) << i;
  }
  EXPECT_EQ(index.count, 5000u);
}

}  // namespace
