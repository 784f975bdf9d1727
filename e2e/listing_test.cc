// The listing entry, the size and date fields and the runtime abort, on the
// real binary in temporary folders.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace {

using testing_support::ListFolder;
using testing_support::MakeFolder;
using testing_support::PathExists;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::RunVektic;
using testing_support::TempFolder;
using testing_support::WriteFile;

const std::string kIndent(31, ' ');

// Today as the listing shows it, MM-DD-YY.
std::string Today() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof text, "%m-%d-%y", &local);
  return text;
}

void MakeReadOnly(const std::string& path) {
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  ASSERT_EQ(chmod(path.c_str(), info.st_mode & ~mode_t{0222}), 0);
}

void ExpectAbortMessage(const RunResult& run, const std::string& digits) {
  EXPECT_TRUE(std::regex_match(
      run.out, std::regex("Runtime error " + digits + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << run.out;
}

class ListingRunTest : public ::testing::Test {
 protected:
  ListingRunTest() {
    MakeFolder(inbound());
    MakeFolder(area());
  }
  std::string inbound() const { return root_ / "inbound"; }
  std::string area() const { return root_ / "files"; }
  std::string listing() const { return area() + "/NODEDIFF.DIR"; }
  std::string In(const std::string& name) const { return inbound() + "/" + name; }

  // A TIC for `file` of `size` bytes, with the line end given.
  void Announce(const std::string& tic, const std::string& file, const std::string& description,
                size_t size, const std::string& end = "\r\n") {
    WriteFile(In(tic), "Area NODEDIFF" + end + "Origin 2:2/0" + end + "File " + file + end +
                           "Desc " + description + end + "CRC  12345678" + end);
    WriteFile(In(file), std::string(size, 'z'));
  }
  RunResult Run(const std::string& listing_path) {
    date_before_ = Today();
    RunResult run = RunVektic(inbound(), {"*.TIC", area(), listing_path});
    date_after_ = Today();
    return run;
  }
  // The listing's lines of an entry with a short description.
  std::string Entry(const std::string& name_column, const std::string& size_column,
                    const std::string& description) const {
    return name_column + size_column + "  " + date_before_ + "  " + description + "\r\n" +
           kIndent + "| @X02_/ AREA: NODEDIFF       RCVD: " + date_before_ + "\r\n";
  }
  std::string ConsoleEntry(const std::string& name_column, const std::string& size_column,
                           const std::string& description) const {
    return name_column + size_column + "  " + date_before_ + "  " + description + "\n" +
           kIndent + "| _/ AREA: NODEDIFF       RCVD: " + date_before_ + "\n";
  }
  bool SameDay() const { return date_before_ == date_after_; }

  TempFolder root_;
  std::string date_before_;
  std::string date_after_;
};

TEST_F(ListingRunTest, EntriesAreListedEchoedAndFilesCopied) {
  Announce("A.TIC", "NODELIST.ZIP", "Weekly nodelist", 123456);
  // Lines ended by a line feed alone, as Unix mailers write them.
  Announce("B.TIC", "TOOLS.ZIP", "Tools \xb3 f\x81r DOS", 0, "\n");
  WriteFile(listing(), "Old entry\r\n\x1a");
  RunResult run = Run(listing());
  ASSERT_TRUE(SameDay());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(listing()),
            "Old entry\r\n" + Entry("NODELIST.ZIP  ", " 123456", ".Weekly nodelist") +
                Entry("TOOLS.ZIP     ", "      0", ".Tools \xb3 f\x81r DOS"));
  EXPECT_EQ(run.err, ConsoleEntry("NODELIST.ZIP  ", " 123456", ".Weekly nodelist") +
                         ConsoleEntry("TOOLS.ZIP     ", "      0", ".Tools │ für DOS"));
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(area() + "/NODELIST.ZIP"), std::string(123456, 'z'));
  EXPECT_TRUE(PathExists(area() + "/TOOLS.ZIP"));
}

TEST_F(ListingRunTest, LongDescriptionGetsContinuationLines) {
  Announce("A.TIC", "NODELIST.ZIP",
           "Weekly nodelist for zone two with all changes since the last issue, a list of new "
           "systems and the phone numbers that changed",
           12345678);
  RunResult run = Run(listing());
  ASSERT_TRUE(SameDay());
  EXPECT_EQ(run.exit_code, 0);
  const std::string d = date_before_;
  EXPECT_EQ(ReadFile(listing()),
            "NODELIST.ZIP  12345678  " + d + "  .Weekly nodelist for zone two with all\r\n" +
                kIndent + "|  changes since the last issue, a list of new\r\n" +
                kIndent + "|  systems and the phone numbers that changed\r\n" +
                kIndent + "| @X02_/ AREA: NODEDIFF       RCVD: " + d + "\r\n");
  EXPECT_EQ(run.err,
            "NODELIST.ZIP  12345678  " + d + "  .Weekly nodelist for zone two with all\n" +
                kIndent + "|  changes since the last issue, a list of new\n" +
                kIndent + "|  systems and the phone numbers that changed\n" +
                kIndent + "| _/ AREA: NODEDIFF       RCVD: " + d + "\n");
}

TEST_F(ListingRunTest, ListingThatCannotBeOpenedEndsTheRunBeforeAnyEcho) {
  const struct {
    const char* what;
    std::string listing;
    std::string digits;
  } cases[] = {
      {"read-only listing", listing(), "005"},
      {"listing path is a folder", area(), "005"},
      {"listing in a missing folder", root_ / "nowhere/NODEDIFF.DIR", "003"},
  };
  WriteFile(listing(), "Old entry\r\n\x1a");
  MakeReadOnly(listing());
  for (const auto& c : cases) {
    Announce("A.TIC", "NODELIST.ZIP", "Weekly nodelist", 10);
    Announce("B.TIC", "OTHER.ZIP", "Never reached", 10);
    RunResult run = Run(c.listing);
    EXPECT_EQ(run.exit_code, std::stoi(c.digits)) << c.what;
    ExpectAbortMessage(run, c.digits);
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(ReadFile(listing()), "Old entry\r\n\x1a") << c.what;
    EXPECT_EQ(ListFolder(inbound()),
              (std::vector<std::string>{"A.TIC", "B.TIC", "NODELIST.ZIP", "OTHER.ZIP"}))
        << c.what;
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"NODEDIFF.DIR"}) << c.what;
  }
}

TEST_F(ListingRunTest, AnnouncedFileThatCannotBeOpenedForWritingEndsTheRun) {
  // A read-only file, and a folder that the TIC names.
  for (const bool folder : {false, true}) {
    std::string name = folder ? "SUBDIR.ZIP" : "NODELIST.ZIP";
    Announce("A.TIC", name, "Weekly nodelist", 10);
    if (folder) {
      std::remove(In(name).c_str());
      MakeFolder(In(name));
    } else {
      MakeReadOnly(In(name));
    }
    RunResult run = Run(listing());
    EXPECT_EQ(run.exit_code, 5) << name;
    ExpectAbortMessage(run, "005");
    EXPECT_EQ(run.err, "") << name;
    EXPECT_FALSE(PathExists(listing())) << name;
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{}) << name;
    EXPECT_TRUE(PathExists(In("A.TIC"))) << name;
    EXPECT_TRUE(PathExists(In(name))) << name;
    std::remove(In("A.TIC").c_str());
    chmod(In(name).c_str(), 0755);
    std::remove(In(name).c_str());
  }
}

}  // namespace
