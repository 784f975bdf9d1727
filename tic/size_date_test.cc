/*
 * Checks the size and date texts that are left in the global TicRecord, using sparse files in a
 * temporary folder for the one and a date set by the test for the other.
 */
#include "tic/size_date.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/runtime/clock.h"
#include "testing/test_support.h"
#include "tic/tic_record.h"

namespace {

using testing_support::TempFolder;

// A file of `size` bytes that costs no disk space: a hole throughout.
void MakeSparseFile(const std::string& path, off_t size) {
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

TEST(SizeTextTest, IsTheSizeInDecimalDigits) {
  TempFolder folder;
  // The record holds a bare file name, so the folder must be entered before MakeSizeText can open
  // the file.
  folder.Enter();
  const struct {
    off_t size;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1234567, "1234567"},
      {10000000, "10000000"},
      // Past the 32-bit count: 3 GiB.
      {off_t{3} << 30, "3221225472"},
  };
  for (const auto& c : cases) {
    MakeSparseFile(folder / "FILE.ZIP", c.size);
    TicRecord.FileName = "FILE.ZIP";
    // Clears the text of the case before, which could otherwise hide a call that stores nothing.
    TicRecord.SizeText = "0";
    MakeSizeText();
    EXPECT_EQ(TicRecord.SizeText, c.text);
    EXPECT_EQ(TicRecord.FileName, "FILE.ZIP");
  }
}

TEST(DateTextTest, IsMonthDayAndYearInTwoDigits) {
  const struct {
    DosDate date;
    const char* text;
  } cases[] = {
      {{1995, 3, 5}, "03-05-95"}, {{1999, 12, 31}, "12-31-99"}, {{2000, 1, 1}, "01-01-00"},
      {{2009, 9, 9}, "09-09-09"}, {{2026, 11, 22}, "11-22-26"},
  };
  for (const auto& c : cases) {
    SetDateForTesting(c.date);
    MakeDateText();
    EXPECT_EQ(TicRecord.DateText, c.text);
  }
  // The date set in the loop outlasts this test, so it is replaced before others run.
  SetDateForTesting(DosDate{});
}

}  // namespace
