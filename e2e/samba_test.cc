// Files that a client marked through a Samba share, with the marks as
// Samba 4.17 stores them (its record in user.DOSATTRIB, the mode left
// writable), on the real binary in temporary folders: they count exactly
// as the same bits set by the DOS layer do.
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// Windows attribute bits as a Samba client sets them.
constexpr uint32_t kReadOnly = 0x01;
constexpr uint32_t kHidden = 0x02;
constexpr uint32_t kSystem = 0x04;
constexpr uint32_t kArchive = 0x20;

class SambaMarksTest : public testing_support::InboundTest {
 protected:
  void SetUp() override {
    if (!HasUserXattrs(root_.path())) GTEST_SKIP() << "no user extended attributes here";
  }
};

TEST_F(SambaMarksTest, HiddenTicsArePassedOverAndReadOnlyOnesStay) {
  for (const std::string name : {"HIDDEN.TIC", "READONLY.TIC", "SYSTEM.TIC"})
    WriteTic(name, "GONE");
  SetDosAttrib(In("HIDDEN.TIC"), SambaDosAttrib(kHidden | kArchive));
  SetDosAttrib(In("READONLY.TIC"), SambaDosAttrib(kReadOnly | kArchive));
  SetDosAttrib(In("SYSTEM.TIC"), SambaDosAttrib(kSystem | kArchive));
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0);
  // The read-only TIC is read and reported, but not erased; a system TIC
  // is taken like any other.
  EXPECT_EQ(run.err, OrphanLine("READONLY.TIC") + OrphanLine("SYSTEM.TIC"));
  EXPECT_EQ(ListFolder(inbound()), (Names{"HIDDEN.TIC", "READONLY.TIC"}));
}

TEST_F(SambaMarksTest, AReadOnlyAnnouncedFileOrListingEndsTheRunWithError5) {
  for (const bool marked_listing : {false, true}) {
    std::string marked = marked_listing ? listing() : In("NODELIST.ZIP");
    WriteTic("A.TIC", "NODELIST.ZIP");
    WriteFile(In("NODELIST.ZIP"), "archive bytes");
    WriteFile(listing(), "Old entry\r\n");
    SetDosAttrib(marked, SambaDosAttrib(kReadOnly | kArchive));
    RunResult run = RunAll();
    EXPECT_EQ(run.exit_code, 5) << marked;
    EXPECT_TRUE(std::regex_match(run.out,
                                 std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << run.out;
    EXPECT_EQ(ListFolder(inbound()), (Names{"A.TIC", "NODELIST.ZIP"})) << marked;
    EXPECT_EQ(ReadFile(In("NODELIST.ZIP")), "archive bytes") << marked;
    EXPECT_EQ(ReadFile(listing()), "Old entry\r\n") << marked;
    EXPECT_EQ(ListFolder(area()), Names{}) << marked;
    SetDosAttrib(marked, SambaDosAttrib(kArchive));
  }
}

TEST_F(SambaMarksTest, TheCopyCarriesSambasRecordWithItsCreationTime) {
  const struct {
    const char* name;
    uint32_t word;
  } files[] = {
      {"HSA.ZIP", kHidden | kSystem | kArchive},
      {"S.ZIP", kSystem},
      {"A.ZIP", kArchive},
  };
  for (const auto& f : files) {
    std::string name = f.name;
    WriteTic(name.substr(0, name.find('.')) + ".TIC", name);
    WriteFile(In(name), "bytes of " + name);
    SetDosAttrib(In(name), SambaDosAttrib(f.word));
  }
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ListFolder(area()), (Names{"A.ZIP", "HSA.ZIP", "S.ZIP"}));
  for (const auto& f : files) {
    std::string copy = Area(f.name);
    EXPECT_EQ(ReadFile(copy), "bytes of " + std::string(f.name));
    EXPECT_EQ(StoredDosAttrib(copy), SambaDosAttrib(f.word)) << f.name;
  }
}

}  // namespace

}  // namespace e2e
