#include "app/driver.h"

#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/runtime/command_line.h"
#include "platform/screen/console.h"
#include "testing/test_support.h"

namespace {

using testing_support::ListFolder;
using testing_support::MakeFolder;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Runs the search loop in `inbound` with a break already noted.
void RunLoopWithBreakNoted(const std::string& inbound, const std::string& area,
                           const std::string& listing) {
  // 99 tells a failed change of folder apart from the 255 of a break.
  if (chdir(inbound.c_str()) != 0) _exit(99);
  static std::string args[4];
  args[0] = "vektic";
  args[1] = "*.TIC";
  args[2] = area;
  args[3] = listing;
  static char* argv[5] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  CommandLineStart(4, argv);
  ConsoleStartForTesting(80, 25, 0x07);
  ConsoleNoteBreakForTesting();
  RunSearchLoop();
  // Reached only if the loop returns; the 0 then fails the test, which expects 255.
  _exit(0);
}

// A break noted before a job begins ends the run before the job reads its
// TIC or opens the listing: nothing of the job is touched.
TEST(RunSearchLoopDeathTest, BreakNotedBetweenJobsEndsTheRunBeforeTheNextJob) {
  TempFolder root;
  MakeFolder(root / "inbound");
  MakeFolder(root / "files");
  // The announced file is present, so an untouched inbound cannot come from a job that had nothing
  // to copy.
  WriteFile(root / "inbound/A.TIC", "Area TEST\r\nFile A.ZIP\r\nDesc A file\r\n");
  WriteFile(root / "inbound/A.ZIP", "bytes");
  EXPECT_EXIT(RunLoopWithBreakNoted(root / "inbound", root / "files", root / "files/FILES.DIR"),
              ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(ListFolder(root / "inbound"), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  // The empty list also shows that FILES.DIR, the listing, was not created.
  EXPECT_EQ(ListFolder(root / "files"), std::vector<std::string>{});
}

}  // namespace
