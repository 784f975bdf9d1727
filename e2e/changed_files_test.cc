// Files that another program writes while a run has them in hand, on the
// real binary: what a checked copy places is what was checked, a file
// changed after its copy is never erased, and the closing line counts each
// job as it ended.  The test pauses a run at a known point by holding a
// listing's lock, as another run would hold it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// Nine bytes whose CRC-32 is the well-known CBF43926.
const std::string kNine = "123456789";
const std::string kChangedLine = "File F0.ZIP changed after its copy: kept with its TIC\n";

// How another program changes F0.ZIP while the run waits.
enum class Change {
  kWrittenInPlace,  // a few bytes overwritten, the length and the time kept
  kCopiedOver,      // `cp new F0.ZIP`: cut to nothing and written again
  kRenamedOver,     // a mailer's new copy renamed over the name
};

void ChangeFile(const std::string& path, Change change) {
  const std::string newer = "987654321";
  if (change == Change::kRenamedOver) {
    WriteFile(path + ".new", newer);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    return;
  }
  int flags = change == Change::kCopiedOver ? O_WRONLY | O_TRUNC : O_WRONLY;
  int fd = open(path.c_str(), flags);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, newer.data(), newer.size()), static_cast<ssize_t>(newer.size()));
  close(fd);
}

class ChangedFilesTest : public testing_support::InboundTest {
 protected:
  void WriteJob(const std::string& tic, const std::string& file, const std::string& area) {
    WriteFile(In(file), kNine);
    WriteFile(In(tic), "Area " + area + "\r\nFile " + file +
                           "\r\nDesc A file\r\nSize 9\r\nCrc CBF43926\r\n");
  }
};

// F0's job comes first and its copy is made; the run then waits for a
// listing, and meanwhile F0.ZIP is changed.  A checked run's copy comes
// before its own entry, so in the plain form the wait is that of F0's
// entry; in the routed form it is that of the next job's, for another
// area.  The area keeps the copy of the bytes as they were (the bytes the
// TIC announced); the newer ones stay in the inbound with their TIC.
TEST_F(ChangedFilesTest, AFileChangedAfterItsCopyIsKeptWithItsTic) {
  struct Case {
    const char* what;
    bool routed;
    bool verify;
    Change change;
    const char* counts;
  };
  const std::vector<Case> cases = {
      {"checked, written in place while its entry waits", false, true, Change::kWrittenInPlace,
       "listed and copied 0, re-sent 0, orphaned 0, kept 1, failed copies 0"},
      {"checked, copied over while its entry waits", false, true, Change::kCopiedOver,
       "listed and copied 0, re-sent 0, orphaned 0, kept 1, failed copies 0"},
      {"routed, written in place while the next job waits", true, false, Change::kWrittenInPlace,
       "listed and copied 1, re-sent 0, orphaned 0, kept 1, failed copies 0"},
      {"routed, copied over", true, false, Change::kCopiedOver,
       "listed and copied 1, re-sent 0, orphaned 0, kept 1, failed copies 0"},
      {"routed, renamed over", true, false, Change::kRenamedOver,
       "listed and copied 1, re-sent 0, orphaned 0, kept 1, failed copies 0"},
      {"routed and checked, written in place", true, true, Change::kWrittenInPlace,
       "listed and copied 1, re-sent 0, orphaned 0, kept 1, failed copies 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    const std::string held = c.routed ? lists() + "/BB.DIR" : listing();
    WriteFile(held, "");
    std::vector<std::string> args;
    if (c.verify) args.push_back("--verify");
    WriteJob("A0.TIC", "F0.ZIP", "AA");
    if (c.routed) {
      WriteJob("B1.TIC", "F1.ZIP", "BB");
      WriteFile(root_ / "AREAS",
                "AA " + area() + " " + lists() + "/AA.DIR\nBB " + area() + " " + held + "\n");
      args.insert(args.end(), {"--areas", root_ / "AREAS", "*.TIC"});
    } else {
      for (const std::string& arg : Args()) args.push_back(arg);
    }
    HeldListing hold(held);
    Child child = StartVektic(inbound(), args);
    ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
    ChangeFile(In("F0.ZIP"), c.change);
    hold.Release();
    EXPECT_EQ(Finish(&child), 0) << child.transcript;
    EXPECT_EQ(ReadFile(Area("F0.ZIP")), kNine);
    EXPECT_EQ(ReadFile(In("F0.ZIP")), "987654321");
    EXPECT_EQ(ListFolder(inbound()), (Names{"A0.TIC", "F0.ZIP"}));
    EXPECT_NE(child.transcript.find(kChangedLine), std::string::npos) << child.transcript;
    EXPECT_TRUE(child.log_end.ends_with(std::string(c.counts) + ", exit code 0\n"))
        << child.log_end;
  }
}

// The sysop rotates a listing while a group waits to be placed: the first
// job looked into the file now called AA.OLD.  The group's entries go in
// at its end, into the file that then stands under AA.DIR, where a commit
// by that name reaches them, and the old file gains nothing.
TEST_F(ChangedFilesTest, AListingRotatedWhileItsGroupWaitsGetsItsEntriesUnderItsName) {
  const std::string held = lists() + "/BB.DIR";
  WriteFile(held, "");
  WriteJob("A0.TIC", "F0.ZIP", "AA");
  WriteJob("B1.TIC", "F1.ZIP", "BB");
  WriteJob("C2.TIC", "F2.ZIP", "AA");
  WriteFile(root_ / "AREAS",
            "AA " + area() + " " + lists() + "/AA.DIR\nBB " + area() + " " + held + "\n");
  HeldListing hold(held);
  Child child = StartVektic(inbound(), {"--areas", root_ / "AREAS", "*.TIC"});
  ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
  ASSERT_EQ(std::rename((lists() + "/AA.DIR").c_str(), (lists() + "/AA.OLD").c_str()), 0);
  hold.Release();
  EXPECT_EQ(Finish(&child), 0) << child.transcript;
  EXPECT_EQ(ReadFile(lists() + "/AA.OLD"), "");
  const std::string listed = ReadFile(lists() + "/AA.DIR");
  EXPECT_TRUE(listed.starts_with("F0.ZIP") && listed.find("\nF2.ZIP") != std::string::npos)
      << listed;
  EXPECT_TRUE(ReadFile(held).starts_with("F1.ZIP"));
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_TRUE(child.log_end.ends_with(
      "listed and copied 3, re-sent 0, orphaned 0, kept 0, failed copies 0, exit code 0\n"))
      << child.log_end;
}

}  // namespace

}  // namespace e2e
