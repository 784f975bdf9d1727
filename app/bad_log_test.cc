/*
 * Checks the bad folder's log text both ways, in memory and without touching a folder. Entries go
 * through MovedLine and ReleasedLine and are compared with literal lines; then the lines, each
 * given a stamp and a line end by Log, go through ReadBadIndex and must give the same entries
 * back. StoredTics cuts an index down to its stored names, so that one comparison checks both what
 * is held and in what order.
 */
#include "app/bad_log.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The blank at the end matters: the reader takes three words, each with the blank after it, before
// it looks for the verb.
constexpr const char* kStamp = "2027-01-03 11:50:02 +0000 ";

// The lines as the log holds them, each after its stamp.
std::string Log(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += kStamp + line + "\n";
  return text;
}

std::vector<std::string> StoredTics(const std::vector<BadEntry>& index) {
  std::vector<std::string> tics;
  tics.reserve(index.size());
  for (const BadEntry& entry : index) tics.push_back(entry.stored_tic);
  return tics;
}

TEST(BadLogTest, LinesSayWhatMovedWhereAndWhy) {
  BadEntry entry{"NODE0001.TIC", "NODEDIFF.A21", "NODEDIFF", "NODE0001.TIC", "NODEDIFF.A21"};
  EXPECT_EQ(MovedLine(entry, "failed its check: CRC 8F728C1B, the file's CRC 1C291CA3"),
            "moved NODE0001.TIC with NODEDIFF.A21 (area NODEDIFF) as NODE0001.TIC, NODEDIFF.A21: "
            "failed its check: CRC 8F728C1B, the file's CRC 1C291CA3");
  EXPECT_EQ(ReleasedLine(entry, ""), "released NODE0001.TIC with NODEDIFF.A21");
  BadEntry orphan{"NODE0002.TIC", "", "NODEDIFF", "NODE0002.TIC.1", ""};
  EXPECT_EQ(MovedLine(orphan, "orphaned: its file did not come within 24 hours"),
            "moved NODE0002.TIC with no file (area NODEDIFF) as NODE0002.TIC.1: orphaned: its "
            "file did not come within 24 hours");
  EXPECT_EQ(ReleasedLine(orphan, "its file NODEDIFF.A22 came"),
            "released NODE0002.TIC.1 with no file as NODE0002.TIC: its file NODEDIFF.A22 came");
  // The two suffixes are independent, since each name is stored under its own free one.
  BadEntry suffixed{"A.TIC", "A.ZIP", "X", "A.TIC.2", "A.ZIP.1"};
  EXPECT_EQ(ReleasedLine(suffixed, ""), "released A.TIC.2 with A.ZIP.1 as A.TIC, A.ZIP");
}

TEST(BadLogTest, ASuffixKeepsTheNameWholeInFront) {
  EXPECT_EQ(SuffixedName("NODEDIFF.A21", 0), "NODEDIFF.A21");
  EXPECT_EQ(SuffixedName("NODEDIFF.A21", 1), "NODEDIFF.A21.1");
  EXPECT_EQ(SuffixedName("README", 12), "README.12");
  for (const char* name : {"", "A B.ZIP", "A\tB", "A\nB", "A\x7f"})
    EXPECT_FALSE(IsLoggableName(name)) << name;
  // The byte 0x8E is negative where char is signed, so it passes only because the check compares
  // it as unsigned.
  for (const char* name : {"NODEDIFF.A21", "nodelist-2026-356.zip", "\x8e.ZIP", "A,B:C"})
    EXPECT_TRUE(IsLoggableName(name)) << name;
}

// Each moved line read back whole, whatever its area holds, with when and
// why the TIC went (which the report shows), and the index
// of what the folder holds: moved less released, a name moved there again
// standing once, letter case aside; lines of any other form passed over.
TEST(BadLogTest, TheIndexIsWhatWasMovedLessWhatWentBack) {
  // C.TIC's area holds a false ending: the first ") as " is followed by C.TIX, not C.TIC, so the
  // search goes on to the next. D.TIC's file "no" must not be read as "no file", and E.1 already
  // ends like a suffix, so E.1.1 is the name and one suffix.
  const std::vector<BadEntry> entries = {
      {"A.TIC", "A.ZIP", "NODEDIFF", "A.TIC", "A.ZIP"},
      {"B.TIC", "", "AMIGA UTILS", "B.TIC.1", ""},
      {"C.TIC", "C.1", "odd) as C.TIX, C.1: (area x)", "C.TIC", "C.1.1"},
      {"D.TIC", "no", "", "D.TIC.3", "no.2"},
      {"E.1", "F.ZIP", "X", "E.1.1", "F.ZIP"},
  };
  std::vector<std::string> lines;
  lines.reserve(entries.size() + 4);
  for (const BadEntry& entry : entries) lines.push_back(MovedLine(entry, "why: because"));
  std::vector<BadEntry> index = ReadBadIndex(Log(lines));
  // Stops the test here on a mismatch, as the loop indexes both vectors by the same count.
  ASSERT_EQ(index.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(index[i].tic, entries[i].tic);
    EXPECT_EQ(index[i].file, entries[i].file);
    EXPECT_EQ(index[i].area, entries[i].area);
    EXPECT_EQ(index[i].stored_tic, entries[i].stored_tic);
    EXPECT_EQ(index[i].stored_file, entries[i].stored_file);
    EXPECT_EQ(index[i].moved_at, "2027-01-03 11:50:02 +0000");
    EXPECT_EQ(index[i].reason, "why: because");
  }
  lines.push_back(ReleasedLine(entries[1], "its file came"));
  lines.push_back("released a.tic with A.ZIP");  // DOS compares names without case
  lines.push_back(MovedLine({"A.TIC", "", "Z", "A.TIC", ""}, "again"));
  lines.push_back("a line the sysop wrote");
  // The last line has no line end and breaks off before the blank that must follow "with", so it
  // adds no entry.
  std::string text = Log(lines) + "no stamp at all\n\n" + kStamp + "moved X.TIC with";
  EXPECT_EQ(StoredTics(ReadBadIndex(text)),
            (std::vector<std::string>{"C.TIC", "D.TIC.3", "E.1.1", "A.TIC"}));
  // The empty file shows that this is the later A.TIC, not the first one, which came with A.ZIP.
  EXPECT_EQ(ReadBadIndex(text).back().file, "");
  EXPECT_TRUE(ReadBadIndex("").empty());
}

}  // namespace
