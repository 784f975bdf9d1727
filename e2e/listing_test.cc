// The listing entry, the size and date fields and the runtime abort, on the
// real binary in temporary folders.
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

const std::string kIndent(31, ' ');

// The line that explains a runtime error, as the transcript ends with it.
std::string Explanation(const std::string& what) {
  return what + "; every run stops here until it can\n";
}

void ExpectAbortMessage(const RunResult& run, const std::string& digits) {
  EXPECT_TRUE(std::regex_match(
      run.out, std::regex("Runtime error " + digits + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << run.out;
}

const std::string kLongDescription =
    "Weekly nodelist for zone two with all changes since the last issue, a list of new "
    "systems and the phone numbers that changed";

// A file of `size` bytes in the NODEDIFF area, its TIC with the line end
// given.
Announced Nodediff(const std::string& tic, const std::string& file, const std::string& description,
                   size_t size, const std::string& end = "\r\n") {
  return {tic, file, std::string(size, 'z'), description, "NODEDIFF", end};
}

// The listing lives in the file area.
class ListingRunTest : public testing_support::InboundTest {
 protected:
  ListingRunTest() { listing_ = Area("NODEDIFF.DIR"); }

  void Announce(const std::string& tic, const std::string& file, const std::string& description,
                size_t size) {
    InboundTest::Announce({Nodediff(tic, file, description, size)});
  }
  RunResult Run(const std::string& listing_path) {
    date_before_ = ListingDate();
    RunResult run = InboundTest::Run({"*.TIC", area(), listing_path});
    date_after_ = ListingDate();
    return run;
  }
  bool SameDay() const { return date_before_ == date_after_; }

  std::string date_before_;
  std::string date_after_;
};

// The lines of an entry in the listing (`end` "\r\n", with the colour
// code) or on the console ("\n", without it), the date standing for DATE.
std::string EntryLines(const std::vector<std::string>& lines, const std::string& area,
                       const std::string& end) {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text + kIndent + (end == "\r\n" ? "| @X02_/ AREA: " : "| _/ AREA: ") + area +
         "       RCVD: DATE" + end;
}

std::string WithDate(std::string text, const std::string& date) {
  for (size_t at; (at = text.find("DATE")) != std::string::npos;) text.replace(at, 4, date);
  return text;
}

TEST_F(ListingRunTest, EntriesAreListedEchoedAndFilesCopied) {
  const struct Case {
    const char* what;
    std::vector<Announced> files;
    std::string listing_before;
    // Each entry's lines as the console shows them, then as the listing
    // holds them where its bytes differ.
    std::vector<std::vector<std::string>> console_lines;
    std::vector<std::vector<std::string>> listing_lines;
  } cases[] = {
      {"short descriptions after an old entry",
       {Nodediff("A.TIC", "NODELIST.ZIP", "Weekly nodelist", 123456),
        // Lines ended by a line feed alone, as Unix mailers write them.
        Nodediff("B.TIC", "TOOLS.ZIP", "Tools \xb3 f\x81r DOS", 0, "\n")},
       "Old entry\r\n\x1a",
       {{"NODELIST.ZIP   123456  DATE  .Weekly nodelist"},
        {"TOOLS.ZIP           0  DATE  .Tools │ für DOS"}},
       {{"NODELIST.ZIP   123456  DATE  .Weekly nodelist"},
        {"TOOLS.ZIP           0  DATE  .Tools \xb3 f\x81r DOS"}}},
      {"a long description gets continuation lines",
       {Nodediff("A.TIC", "NODELIST.ZIP", kLongDescription, 12345678)},
       "",
       {{"NODELIST.ZIP  12345678  DATE  .Weekly nodelist for zone two with all",
         kIndent + "|  changes since the last issue, a list of new",
         kIndent + "|  systems and the phone numbers that changed"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run;
    // A run that went over midnight may date its entries either day: it is
    // made again, on the new day.
    for (int attempt = 0; attempt == 0 || !SameDay(); ++attempt) {
      ASSERT_LT(attempt, 3) << "the date keeps changing";
      LayFreshFolders();
      InboundTest::Announce(c.files);
      if (!c.listing_before.empty()) WriteFile(listing(), c.listing_before);
      run = Run(listing());
    }
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    std::string listed = c.listing_before.substr(0, c.listing_before.find('\x1a'));
    std::string echoed;
    for (size_t i = 0; i < c.console_lines.size(); ++i) {
      const auto& lines = c.listing_lines.empty() ? c.console_lines[i] : c.listing_lines[i];
      listed += EntryLines(lines, "NODEDIFF", "\r\n");
      echoed += EntryLines(c.console_lines[i], "NODEDIFF", "\n");
    }
    EXPECT_EQ(ReadFile(listing()), WithDate(listed, date_before_));
    EXPECT_EQ(run.err, WithDate(echoed, date_before_));
    EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
    for (const Announced& a : c.files) {
      EXPECT_TRUE(ReadFile(Area(a.file)) == a.content) << a.file;
    }
  }
}

// A power loss can leave the listing longer than what reached its blocks:
// the tail reads as NUL bytes, after half an entry.  The next run cuts
// both off before its entry, and says so first.
TEST_F(ListingRunTest, WhatAPowerLossLeftAtTheListingsEndIsCutBeforeTheEntry) {
  const std::string old = "OLD.ZIP            10  01-01-95  .An entry of before\r\n";
  RunResult run;
  for (int attempt = 0; attempt == 0 || !SameDay(); ++attempt) {
    ASSERT_LT(attempt, 3) << "the date keeps changing";
    LayFreshFolders();
    Announce("A.TIC", "NODELIST.ZIP", "Weekly nodelist", 12);
    WriteFile(listing(), old + "NEW.ZIP    " + std::string(4096, '\0'));
    run = Run(listing());
  }
  EXPECT_EQ(run.exit_code, 0);
  const std::vector<std::string> entry = {"NODELIST.ZIP       12  DATE  .Weekly nodelist"};
  EXPECT_EQ(ReadFile(listing()),
            old + WithDate(EntryLines(entry, "NODEDIFF", "\r\n"), date_before_));
  EXPECT_EQ(run.err, listing() + " ended in 4107 bytes that a power loss left (NUL bytes): cut\n" +
                         WithDate(EntryLines(entry, "NODEDIFF", "\n"), date_before_));
}

// An entry under a long name is wider than the screen, which wraps it; the
// transcript, a log, holds each of its lines whole, as the listing does.
TEST_F(ListingRunTest, AnEntryWiderThanTheScreenStandsWholeInTheTranscript) {
  Announce("A.TIC", "nodelist-2026-356-announced-under-a-long-name.zip",
           "Nodelist for day 356, announced by a Unix mailer with line feeds alone", 33);
  RunResult run = Run(listing());
  EXPECT_EQ(run.exit_code, 0);
  std::string listed = ReadFile(listing());
  size_t first_end = listed.find("\r\n");
  ASSERT_NE(first_end, std::string::npos) << listed;
  ASSERT_GT(first_end, 80u) << listed;
  EXPECT_EQ(run.err, testing_support::EchoOfListing(listed));
  EXPECT_EQ(run.err.substr(0, first_end + 1), listed.substr(0, first_end) + "\n");
}

TEST_F(ListingRunTest, ListingThatCannotBeOpenedEndsTheRunBeforeAnyEcho) {
  const struct {
    const char* what;
    std::string listing;
    std::string digits;
    std::string reason;
  } cases[] = {
      {"read-only listing", listing(), "005", "access denied"},
      {"listing path is a folder", area(), "005", "access denied"},
      {"listing in a missing folder", root_ / "nowhere/NODEDIFF.DIR", "003", "path not found"},
  };
  WriteFile(listing(), "Old entry\r\n\x1a");
  MakeReadOnly(listing());
  for (const auto& c : cases) {
    Announce("A.TIC", "NODELIST.ZIP", "Weekly nodelist", 10);
    Announce("B.TIC", "OTHER.ZIP", "Never reached", 10);
    RunResult run = Run(c.listing);
    EXPECT_EQ(run.exit_code, std::stoi(c.digits)) << c.what;
    ExpectAbortMessage(run, c.digits);
    EXPECT_EQ(run.err, Explanation("A.TIC: for NODELIST.ZIP, the listing " + c.listing +
                                   " cannot be opened for writing (" + c.reason + ")"))
        << c.what;
    EXPECT_EQ(ReadFile(listing()), "Old entry\r\n\x1a") << c.what;
    EXPECT_EQ(ListFolder(inbound()),
              (std::vector<std::string>{"A.TIC", "B.TIC", "NODELIST.ZIP", "OTHER.ZIP"}))
        << c.what;
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"NODEDIFF.DIR"}) << c.what;
  }
}

TEST_F(ListingRunTest, AnnouncedFileThatCannotBeOpenedForWritingEndsTheRun) {
  // A read-only file.  (A folder under the announced name is no file at
  // all and takes the orphan road.)
  const std::string name = "NODELIST.ZIP";
  Announce("A.TIC", name, "Weekly nodelist", 10);
  MakeReadOnly(In(name));
  RunResult run = Run(listing());
  EXPECT_EQ(run.exit_code, 5) << name;
  ExpectAbortMessage(run, "005");
  EXPECT_EQ(run.err, Explanation("A.TIC: NODELIST.ZIP cannot be opened for reading and writing "
                                 "(access denied)"));
  EXPECT_FALSE(PathExists(listing())) << name;
  EXPECT_EQ(ListFolder(area()), std::vector<std::string>{}) << name;
  EXPECT_TRUE(PathExists(In("A.TIC"))) << name;
  EXPECT_TRUE(PathExists(In(name))) << name;
}

// A name that fills the name column, or runs past it, before a size that
// fills its own: one blank parts the two, and every other entry keeps its
// columns byte for byte.
TEST_F(ListingRunTest, ABlankAlwaysPartsTheNameFromTheSize) {
  const struct {
    std::string tic;
    std::string file;
    size_t size;
    std::string columns;  // the first line up to the date
  } cases[] = {
      {"A.TIC", "NODELIST13.ZI", 1500000, "NODELIST13.ZI 1500000"},
      {"B.TIC", "NODELIST14.ZIP", 150000, "NODELIST14.ZIP 150000"},
      {"C.TIC", "NODEDIFF14.ARC", 1500000, "NODEDIFF14.ARC 1500000"},
      {"D.TIC", "nodelist-2026-241.zip", 1500000, "nodelist-2026-241.zip 1500000"},
      {"E.TIC", "SHORT.ZIP", 1500000, "SHORT.ZIP     1500000"},
  };
  std::string listed;
  for (const auto& c : cases) {
    InboundTest::Announce({Nodediff(c.tic, c.file, "Zone 2 nodelist", c.size)});
    listed += EntryLines({c.columns + "  DATE  .Zone 2 nodelist"}, "NODEDIFF", "\r\n");
  }
  RunResult run = Run(listing());
  ASSERT_TRUE(SameDay());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(listing()), WithDate(listed, date_before_));
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
}

// The DOS layer cannot take a name of 255 characters whole: it leaves no
// room for the terminator.  Such a listing path, whether given so or cut
// to it from a longer argument, ends the run before anything is created
// over the listing; one character less is a listing like any other.
TEST_F(ListingRunTest, AListingPathOfTwoHundredFiftyFiveCharactersIsNeverCreatedOver) {
  const std::string folder = root_ / "lists";
  const size_t stem = 255 - folder.size() - 1;
  ASSERT_GT(stem, 8u);
  const std::string longest = folder + "/" + std::string(stem - 4, 'L') + ".DIR";
  const std::string shorter = folder + "/" + std::string(stem - 5, 'S') + ".DIR";
  ASSERT_EQ(longest.size(), 255u);
  ASSERT_EQ(shorter.size(), 254u);
  const std::string old = "Old entry\r\n\x1a";
  const struct {
    const char* what;
    std::string argument;
    std::string listing;  // the file the argument names, or is cut to
    int exit_code;
  } cases[] = {
      {"255 characters", longest, longest, 3},
      {"a longer argument cut to 255 characters", longest + "/MORE.DIR", longest, 3},
      {"254 characters", shorter, shorter, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    WriteFile(c.listing, old);
    Announce("A.TIC", "NODELIST.ZIP", "Weekly nodelist", 10);
    RunResult run = Run(c.argument);
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (c.exit_code != 0) {
      ExpectAbortMessage(run, "003");
      EXPECT_EQ(run.err, Explanation("A.TIC: for NODELIST.ZIP, the listing " + c.listing +
                                     " cannot be opened for writing (path not found)"));
      EXPECT_EQ(ReadFile(c.listing), old);
      EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "NODELIST.ZIP"}));
      EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(ReadFile(c.listing).starts_with("Old entry\r\nNODELIST.ZIP "));
      EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
    }
    EXPECT_EQ(ListFolder(lists()).size(), 1u);
  }
}

}  // namespace

}  // namespace e2e
