// The clocks of the report and of the orphan age on real files: a file
// dated back is at least that old, one dated ahead is younger than none,
// each has come into the inbound just now whatever its date, and a name
// with no plain file has no age.  Only the bound that the clock cannot cross
// is held: the test may take any time.
#include "tic/orphan_age.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/test_support.h"
#include "tic/tic_record.h"

namespace {

using testing_support::DateBack;
using testing_support::MakeFolder;
using testing_support::TempFolder;
using testing_support::WriteFile;

TEST(FileAgeSecondsTest, CountsFromTheModificationTime) {
  TempFolder folder;
  folder.Enter();
  WriteFile(folder / "OLD.TIC", "File A.ZIP\r\n");
  WriteFile(folder / "AHEAD.TIC", "File A.ZIP\r\n");
  MakeFolder(folder / "FOLDER.TIC");
  DateBack(folder / "OLD.TIC", 3 * 3600);
  DateBack(folder / "AHEAD.TIC", -3600);
  double age = -1;
  ASSERT_TRUE(FileAgeSeconds("OLD.TIC", &age));
  EXPECT_GE(age, 3 * 3600);
  ASSERT_TRUE(FileAgeSeconds("AHEAD.TIC", &age));
  EXPECT_LT(age, 0);
  age = 7;
  EXPECT_FALSE(FileAgeSeconds("MISSING.TIC", &age));
  EXPECT_FALSE(FileAgeSeconds("FOLDER.TIC", &age));
  EXPECT_EQ(age, 7);

  // The arrival: the status-change time, which the dates set just now
  // moved, however far back or ahead they lie.  So the TIC in hand, dated
  // back three hours, has come within two.
  ASSERT_TRUE(ArrivalAgeSeconds("OLD.TIC", &age));
  EXPECT_GE(age, 0);
  EXPECT_LT(age, 3600);
  ASSERT_TRUE(ArrivalAgeSeconds("AHEAD.TIC", &age));
  EXPECT_GE(age, 0);
  age = 7;
  EXPECT_FALSE(ArrivalAgeSeconds("MISSING.TIC", &age));
  EXPECT_FALSE(ArrivalAgeSeconds("FOLDER.TIC", &age));
  EXPECT_EQ(age, 7);
  TicFileName = "OLD.TIC";
  EXPECT_FALSE(TicOlderThan(2));
  TicFileName = "MISSING.TIC";
  EXPECT_FALSE(TicOlderThan(0));
}

}  // namespace
