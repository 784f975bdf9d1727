/*
 * Checks the entry that a TIC record adds to a text listing, byte for byte in the file and as text
 * and colours on the console. The fixture fills the global TicRecord, starts the command line and
 * an 80 by 25 console, and names a listing in a temporary folder. A test changes fields of the
 * record, has EntryFor write the entry and compares the whole file with the bytes it expects. The
 * last test needs none of this and cuts random texts.
 */
#include "tic/listing.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/runtime/command_line.h"
#include "platform/screen/console.h"
#include "testing/test_support.h"
#include "tic/tic_record.h"

namespace {

using testing_support::PathExists;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

const std::string kIndent(31, ' ');
const std::string kAreaLine = kIndent + "| @X02_/ AREA: NODEDIFF       RCVD: 01-21-95\r\n";
const std::string kConsoleAreaLine = kIndent + "| _/ AREA: NODEDIFF       RCVD: 01-21-95\n";
// Thirty-three columns: the name in 14, the size right-aligned in 7, two blanks, the date in 8,
// two blanks. A description thus starts in column 34, and 45 characters of it end in column 78.
const std::string kColumns = "NODELIST.ZIP   123456  01-21-95  ";
// The numbers in this name and the next count the period that the cases put in front: the texts
// alone have 124 and 205 characters.
const std::string kText125 =
    "Weekly nodelist for zone two with all changes since the last issue, a list of new "
    "systems and the phone numbers that changed";
const std::string kText206 =
    kText125 + ", plus the rules for new nodes and the fees for the hub in the east of the region";

// The colours of a console line: one hex digit per column, for `count`
// columns from the first.
std::string ColoursOfRow(int row, int count) {
  std::string colours;
  for (int column = 1; column <= count; ++column) {
    // The low four bits of an attribute are the foreground colour; the background is left out of
    // the comparison.
    colours += "0123456789ABCDEF"[ScreenCellAt(column, row).attribute & 0x0F];
  }
  return colours;
}

// Runs of one colour, as ColoursOfRow shows them.
std::string Paint(const std::vector<std::pair<int, char>>& runs) {
  std::string colours;
  for (const auto& [count, colour] : runs)
    colours += std::string(static_cast<size_t>(count), colour);
  return colours;
}

class ListingTest : public ::testing::Test {
 protected:
  ListingTest() : listing_(folder_ / "FILES.DIR") {
    arguments_ = {"vektic", "*.TIC", folder_.path(), listing_};
    argv_.clear();
    // The pointers lead into the strings of arguments_, so that vector must not change once they
    // are taken.
    for (std::string& a : arguments_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    CommandLineStart(4, argv_.data());
    ConsoleStartForTesting(80, 25, 0x07);
    // TicRecord is global and outlives a test, so values left by an earlier one are replaced here.
    TicRecord.FileName = "NODELIST.ZIP";
    TicRecord.SizeText = "123456";
    TicRecord.DateText = "01-21-95";
    TicRecord.Area = "NODEDIFF";
    TicRecord.Description = ".Weekly nodelist";
  }
  ~ListingTest() override { ConsoleStop(); }

  // Writes the entry for a description and gives the listing's content.
  std::string EntryFor(const std::string& description) {
    TicRecord.Description = std::string_view(description);
    WriteListingEntryForTesting(ShortString(listing_));
    // This is the whole file, not the new entry alone: a test that makes several entries reads the
    // listing first and expects the new one after it.
    return ReadFile(listing_);
  }
  std::string Transcript() { return std::string(ConsoleTranscriptForTesting()); }

  // Must stay before listing_: members are built in the order of their declaration, and listing_
  // is made from the folder's path.
  TempFolder folder_;
  std::string listing_;
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

// The console's lines of a listing's entries: each line without its line
// end, the PCBoard colour code and its trailing blanks; blank lines left out.
std::string ConsoleLinesOf(const std::string& listing) {
  std::string lines;
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find("\r\n", start);
    std::string line = listing.substr(start, end - start);
    // Steps over CR and LF, so every line of the listing must end in both.
    start = end + 2;
    if (size_t code = line.find("@X02"); code != std::string::npos) line.erase(code, 4);
    // For a line of blanks alone the search gives npos, and npos + 1 is 0: the whole line is
    // erased and then left out.
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines += line + "\n";
  }
  return lines;
}

// A description goes beside the columns, cut into continuation lines where
// it is longer than the first line takes, and the area line follows; the
// console shows the same lines in the colours of their parts.
TEST_F(ListingTest, DescriptionsAreCutIntoLines) {
  // The bar and one blank are the margin. The second blank is the one at which the description was
  // cut; it opens the next piece and counts among its 45 characters.
  const std::string more = kIndent + "|  ";
  struct Case {
    std::string description;
    std::string listed;                                // what the entry holds before its area line
    // The length of a string tells how far a row is checked: the first case has 14 + 9 + 10 cells
    // for the columns and 16 for the description.
    std::vector<std::pair<int, std::string>> colours;  // console rows, from 1
  } cases[] = {
      {".Weekly nodelist",
       kColumns + ".Weekly nodelist\r\n",
       {{1, Paint({{14, 'F'}, {9, 'E'}, {10, '2'}, {16, '9'}})}, {2, Paint({{71, '7'}})}}},
      {".Weekly nodelist for zone two with all changes",
       kColumns + ".Weekly nodelist for zone two with all\r\n" + more + "changes\r\n",
       {{1, Paint({{14, 'F'}, {9, 'E'}, {10, '2'}, {38, '9'}})},
        {2, Paint({{41, '3'}})},
        {3, Paint({{71, '7'}})}}},
      // Forty-six characters that end in a blank leave a lone blank.
      {".Weekly nodelist for zone two with all change ",
       kColumns + ".Weekly nodelist for zone two with all change\r\n" + more + "\r\n",
       {{2, Paint({{34, '3'}})}}},
      {"." + kText125,
       kColumns + ".Weekly nodelist for zone two with all\r\n" + more +
           "changes since the last issue, a list of new\r\n" + more +
           "systems and the phone numbers that changed\r\n",
       {{2, Paint({{77, '3'}})}, {3, Paint({{76, '3'}})}, {4, Paint({{71, '7'}})}}},
      {"." + kText206,
       kColumns + ".Weekly nodelist for zone two with all\r\n" + more +
           "changes since the last issue, a list of new\r\n" + more +
           "systems and the phone numbers that changed,\r\n" + more +
           "plus the rules for new nodes and the fees\r\n" + more +
           "for the hub in the east of the region\r\n",
       {}},
  };
  // The second case has 46 characters, one too many, and breaks before "changes" after 38. In the
  // third the 46th is the blank itself: its row still has 34 coloured cells, though the transcript
  // shows only the bar.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Without a new listing and a new screen the entry would follow that of the case before, and
    // the row numbers, counted from the top, would not hold.
    std::remove(listing_.c_str());
    ConsoleStop();
    ConsoleStartForTesting(80, 25, 0x07);
    EXPECT_EQ(EntryFor(c.description), c.listed + kAreaLine);
    EXPECT_EQ(Transcript(), ConsoleLinesOf(c.listed + kAreaLine));
    for (const auto& [row, colours] : c.colours)
      EXPECT_EQ(ColoursOfRow(row, static_cast<int>(colours.size())), colours) << "row " << row;
    // The console must be back in the colour it was started with, or later output would be tinted.
    EXPECT_EQ(ConsoleCurrentAttribute() & 0x0F, 7);
    EXPECT_EQ(TicRecord.FileName, "NODELIST.ZIP");
  }
}

// A value wider than its field is not cut but pushes the rest to the right. Eight digits move the
// date from column 24 to 25, a name of 16 characters moves it to 26.
TEST_F(ListingTest, WideFieldsMoveTheRestOfTheLine) {
  TicRecord.SizeText = "12345678";
  EXPECT_EQ(EntryFor(".Weekly nodelist"),
            "NODELIST.ZIP  12345678  01-21-95  .Weekly nodelist\r\n" + kAreaLine);

  std::string before = ReadFile(listing_);
  TicRecord.SizeText = "123456";
  TicRecord.FileName = "NODELIST2026.ZIP";
  TicRecord.Area = "FIDONET_NODEDIFF";
  EXPECT_EQ(EntryFor(".Weekly nodelist"),
            before + "NODELIST2026.ZIP 123456  01-21-95  .Weekly nodelist\r\n" + kIndent +
                "| @X02_/ AREA: FIDONET_NODEDIFF RCVD: 01-21-95\r\n");
  EXPECT_EQ(TicRecord.FileName, "NODELIST2026.ZIP");
}

// The blank usually comes from the padding of the 14 and 7 columns. A name of 14 with a size of 7
// digits leaves none, so one is added and the two take 22 columns; for "123" the padding gives
// four and none is added.
TEST_F(ListingTest, ABlankAlwaysStandsBetweenNameAndSize) {
  const struct {
    const char* name;
    const char* size;
    const char* columns;
  } cases[] = {
      {"NODELIST13.ZI", "1500000", "NODELIST13.ZI 1500000"},
      {"NODELIST14.ZIP", "150000", "NODELIST14.ZIP 150000"},
      {"NODELIST14.ZIP", "1500000", "NODELIST14.ZIP 1500000"},
      {"nodelist-2026-241.zip", "1500000", "nodelist-2026-241.zip 1500000"},
      {"NODELIST2026.ZIP", "12345678", "NODELIST2026.ZIP 12345678"},
      {"NODELIST2026.ZIP", "123", "NODELIST2026.ZIP    123"},
  };
  for (const auto& c : cases) {
    std::string before = ReadFile(listing_);
    TicRecord.FileName = c.name;
    TicRecord.SizeText = c.size;
    TicRecord.Area = "NODEDIFF";
    std::string first = std::string(c.columns) + "  01-21-95  .Weekly nodelist";
    EXPECT_EQ(EntryFor(".Weekly nodelist"), before + first + "\r\n" + kAreaLine) << c.name;
    // The console runs on through the cases, so only the end of the transcript belongs to this
    // one.
    EXPECT_TRUE(Transcript().ends_with(first + "\n" + kConsoleAreaLine)) << c.name;
    EXPECT_EQ(TicRecord.FileName, c.name);
  }
}

// Descriptions and the entries they make in a listing that is not there
// yet: the listing is created, and the description cut into lines of at
// most 45 characters.
TEST_F(ListingTest, DescriptionsAreCutIntoLinesOfAFreshListing) {
  // A word of 25 + 70 = 95 characters. After ".Get" come the blank with 44 of them, then 45, then
  // the last 6 with " now": 4 + 45 + 45 + 10 are the 104 characters of the description.
  const std::string url = "http://files.example.net/" + std::string(70, 'u');
  const std::string text45 = ".Weekly nodelist for zone two with all change";
  ASSERT_EQ(text45.size(), 45u);
  const struct {
    const char* what;
    std::string description;
    std::string lines;  // the entry's lines before the area line
  } cases[] = {
      {"a short description", ".Weekly nodelist", kColumns + ".Weekly nodelist\r\n"},
      {"45 characters fit on the first line", text45, kColumns + text45 + "\r\n"},
      {"the default description goes whole", "<Description Unavailable>",
       kColumns + "<Description Unavailable>\r\n"},
      {"words longer than a line are cut hard", ".Get " + url + " now",
       kColumns + ".Get\r\n" + kIndent + "| " + " " + url.substr(0, 44) + "\r\n" + kIndent + "| " +
           url.substr(44, 45) + "\r\n" + kIndent + "| " + url.substr(89) + " now\r\n"},
  };
  for (const auto& c : cases) {
    std::remove(listing_.c_str());
    ASSERT_FALSE(PathExists(listing_));
    TicRecord.Area = "NODEDIFF";
    EXPECT_EQ(EntryFor(c.description), c.lines + kAreaLine) << c.what;
  }
}

TEST_F(ListingTest, BytesGoThroughUnconverted) {
  // B3h is the eighth character and 81h the eleventh; with the description starting in column 34
  // they stand in columns 41 and 44.
  const std::string text = ".Tools \xb3 f\x81r DOS \x01";
  EXPECT_EQ(EntryFor(text), kColumns + text + "\r\n" + kAreaLine);
  EXPECT_EQ(ScreenCellAt(41, 1).character, 0xB3);
  EXPECT_EQ(ScreenCellAt(44, 1).character, 0x81);
}

TEST_F(ListingTest, OpensUnderTheEndOfFileRule) {
  // A Ctrl-Z counts as the end of the file only within the last 128 bytes, and there the first one
  // does: the third case loses both marks and the "mid" between them. The mark 200 bytes before
  // the end stays, with all that follows it.
  const std::string entry = kColumns + ".Weekly nodelist\r\n" + kAreaLine;
  const std::string k200(200, 'b');
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"plain", "OLD\r\n", "OLD\r\n" + entry},
      {"ending in Ctrl-Z", "OLD\r\n\x1a", "OLD\r\n" + entry},
      {"two Ctrl-Z in the last 128 bytes",
       k200 + "\x1a"
              "mid\x1a",
       k200 + entry},
      {"Ctrl-Z 200 bytes before the end", "OLD\x1a" + k200, "OLD\x1a" + k200 + entry},
  };
  for (const auto& c : cases) {
    WriteFile(listing_, c.before);
    TicRecord.Area = "NODEDIFF";
    EXPECT_EQ(EntryFor(".Weekly nodelist"), c.after) << c.what;
  }
}

// Every text is cut into pieces that give it back whole, each piece at most
// 45 characters, each cut making the text shorter.
TEST(CutDescriptionPieceTest, LosesAndRepeatsNothing) {
  std::mt19937 random(1995);
  for (int round = 0; round < 2000; ++round) {
    // From 46, the shortest text that needs a cut, to 255.
    size_t length = 46 + random() % 210;
    // Between 0 and 39 blanks in a hundred; the low chances give words longer than a line, which
    // must be cut inside.
    int blank_chance = static_cast<int>(random() % 40);
    std::string text;
    for (size_t i = 0; i < length; ++i) {
      text += static_cast<int>(random() % 100) < blank_chance
                  ? ' '
                  : static_cast<char>('a' + random() % 26);
    }
    ShortString rest(text);
    ShortString piece;
    std::string joined;
    while (rest.size() >= 46) {
      size_t before = rest.size();
      CutDescriptionPiece(&rest, &piece);
      ASSERT_LE(piece.size(), 45u) << text;
      // A cut that took nothing would keep this loop running for ever.
      ASSERT_LT(rest.size(), before) << text;
      joined += piece.str();
    }
    EXPECT_EQ(joined + rest.str(), text);
  }
}

}  // namespace
