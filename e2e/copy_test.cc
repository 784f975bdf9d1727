// The copy of each announced file to the file area, on the real binary in
// temporary folders: a good copy erases the file and its TIC, a failed one
// keeps both.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos_files.h"
#include "testing/inbound_fixture.h"

namespace {

using testing_support::Announced;
using testing_support::ListFolder;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::RunResult;

using Names = std::vector<std::string>;

const std::string kCopyFailed = "FileCopy Error!\n";

class CopyRunTest : public testing_support::InboundTest {
 protected:
  // A TIC that announces `file`, and the file with `size` bytes.
  std::string Announce(const std::string& tic, const std::string& file, size_t size) {
    Announced a = {tic, file, PatternBytes(size), "A test file"};
    InboundTest::Announce({a});
    return a.content;
  }
  RunResult Run(const std::string& destination) {
    return InboundTest::Run({"*.TIC", destination, listing()});
  }
};

TEST_F(CopyRunTest, AGoodCopyCarriesTheFileAndErasesFileAndTic) {
  const std::string bytes = Announce("GOOD.TIC", "GOOD.ZIP", 200000);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, In("GOOD.ZIP").c_str(), times, 0), 0);
  const uint16_t attributes = dos::kHidden | dos::kArchive;
  ASSERT_EQ(dos::SetAttributes(ShortString(In("GOOD.ZIP")), attributes), dos::kOk);
  uint16_t stored = 0;
  ASSERT_EQ(dos::GetAttributes(ShortString(In("GOOD.ZIP")), &stored), dos::kOk);
  const bool has_attributes = stored == attributes;

  RunResult run = Run(area());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ListFolder(area()), Names{"GOOD.ZIP"});
  EXPECT_EQ(ReadFile(area() + "/GOOD.ZIP"), bytes);
  struct stat info;
  ASSERT_EQ(stat((area() + "/GOOD.ZIP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
  if (has_attributes) {
    uint16_t carried = 0;
    ASSERT_EQ(dos::GetAttributes(ShortString(area() + "/GOOD.ZIP"), &carried), dos::kOk);
    EXPECT_EQ(carried, attributes);
  }
  EXPECT_TRUE(ReadFile(listing()).starts_with("GOOD.ZIP")) << ReadFile(listing());
  EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
}

TEST_F(CopyRunTest, LongNamesThatShareTheirStartGetTargetsOfTheirOwn) {
  const std::string first = Announce("A.TIC", "nodelist-2026-241.zip", 3000);
  const std::string second = Announce("B.TIC", "nodelist-2026-242.zip", 4000);
  RunResult run = Run(area());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ListFolder(area()), (Names{"NODELIST-2026-241.ZIP", "NODELIST-2026-242.ZIP"}));
  EXPECT_EQ(ReadFile(area() + "/NODELIST-2026-241.ZIP"), first);
  EXPECT_EQ(ReadFile(area() + "/NODELIST-2026-242.ZIP"), second);
}

TEST_F(CopyRunTest, AFailedCopyKeepsFileTicAndListingEntry) {
  const std::string bytes = Announce("KEEP.TIC", "KEEP.ZIP", 1000);
  const std::string tic = ReadFile(In("KEEP.TIC"));
  // A folder that does not exist, and the inbound itself.
  for (const std::string& destination : {area() + "/nofolder/KEEP.ZIP", std::string(".")}) {
    std::remove(listing().c_str());
    RunResult run = Run(destination);
    EXPECT_EQ(run.exit_code, 0) << destination;
    EXPECT_EQ(ListFolder(inbound()), (Names{"KEEP.TIC", "KEEP.ZIP"})) << destination;
    EXPECT_EQ(ReadFile(In("KEEP.ZIP")), bytes) << destination;
    EXPECT_EQ(ReadFile(In("KEEP.TIC")), tic) << destination;
    EXPECT_TRUE(ReadFile(listing()).starts_with("KEEP.ZIP")) << destination;
    EXPECT_TRUE(run.err.ends_with(kCopyFailed)) << destination << ": " << run.err;
    EXPECT_EQ(ListFolder(area()), Names{}) << destination;
  }
}

}  // namespace
