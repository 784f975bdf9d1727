// The colours of the lines of a file kept by the check and of a TIC that
// waits for its file; what the lines say and do is tested end to end.
#include "tic/file_check.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/screen/console.h"
#include "tic/orphan_age.h"
#include "tic/tic_record.h"

namespace {

// The text of console row `row` up to `count` columns, and the colour
// digit of each of its columns.
std::string TextOfRow(int row, int count) {
  std::string text;
  for (int column = 1; column <= count; ++column) {
    text += static_cast<char>(ScreenCellAt(column, row).character);
  }
  return text;
}

std::string ColoursOfRow(int row, int count) {
  std::string colours;
  for (int column = 1; column <= count; ++column) {
    colours += "0123456789ABCDEF"[ScreenCellAt(column, row).attribute & 0x0F];
  }
  return colours;
}

TEST(FileCheckTest, AKeptFileIsShownInLightRedAWaitingTicInYellow) {
  ConsoleStartForTesting(80, 25, 0x07);
  TicFileName = "F.TIC";
  TicRecord.FileName = "F.ZIP";
  TicChecks = TicCheckLines();
  TicChecks.has_size = true;
  TicChecks.size = "12";
  EXPECT_FALSE(CopiedBytesMatchTic(9, 0));
  ReportFileNotHereYet();
  const std::string kept = "F.TIC: Size 9 of 12 bytes, kept: F.ZIP";
  const std::string waiting = "F.TIC: File F.ZIP not here yet: TIC kept";
  EXPECT_EQ(TextOfRow(1, static_cast<int>(kept.size())), kept);
  EXPECT_EQ(ColoursOfRow(1, static_cast<int>(kept.size())), std::string(kept.size(), 'C'));
  EXPECT_EQ(TextOfRow(2, static_cast<int>(waiting.size())), waiting);
  EXPECT_EQ(ColoursOfRow(2, static_cast<int>(waiting.size())), std::string(waiting.size(), 'E'));
  ConsoleStop();
}

}  // namespace
