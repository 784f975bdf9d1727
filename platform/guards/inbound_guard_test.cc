#include "platform/guards/inbound_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "platform/screen/console.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempFolder;

// True when another open of `folder` could take the lock now.
bool FolderIsFree(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Takes the inbound's hold on `folder` as another run would: true when
// taken.
bool HoldFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  return fd >= 0 && flock(fd, LOCK_EX) == 0;
}

// Takes the listing's region of the file `path` as another run would: true
// when taken.
bool HoldListing(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR);
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = kListingLockOffset;
  region.l_len = kListingLockLength;
  return fd >= 0 && fcntl(fd, F_OFD_SETLK, &region) == 0;
}

// A child process that takes a hold on `path` with `take` and keeps it
// until it is killed; -1 when it could not take it.
pid_t HoldInChild(const std::string& path, bool (*take)(const std::string&)) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (!take(path)) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte;
  if (read(ready[0], &byte, 1) != 1) pid = -1;
  close(ready[0]);
  return pid;
}

TEST(InboundGuardTest, HoldsTheCurrentFolderUntilReleased) {
  TempFolder folder;
  folder.Enter();
  ConsoleStartForTesting(80, 25, 0x07);
  ASSERT_TRUE(FolderIsFree(folder.path()));
  GuardInbound();
  EXPECT_FALSE(FolderIsFree(folder.path()));
  GuardInbound();  // a second call keeps the one hold
  EXPECT_EQ(ConsoleTranscriptForTesting(), "");
  ReleaseInbound();
  EXPECT_TRUE(FolderIsFree(folder.path()));
}

TEST(InboundGuardTest, ABreakWhileWaitingEndsTheRunWith255) {
  TempFolder folder;
  pid_t holder = HoldInChild(folder.path(), HoldFolder);
  ASSERT_GT(holder, 0);
  EXPECT_EXIT(
      {
        folder.Enter();
        ConsoleStartForTesting(80, 25, 0x07);
        ConsoleNoteBreakForTesting();
        GuardInbound();
        _exit(0);
      },
      testing::ExitedWithCode(255), "");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(FolderIsFree(folder.path()));  // the kernel dropped the hold
}

TEST(ListingGuardTest, HoldsTheListingUntilItsHandleCloses) {
  TempFolder folder;
  folder.Enter();
  testing_support::WriteFile(folder / "FILES.DIR", "");
  ConsoleStartForTesting(80, 25, 0x07);
  dos::Handle handle, other;
  ASSERT_EQ(dos::Open("FILES.DIR", dos::kReadWrite, &handle), dos::kOk);
  ASSERT_EQ(dos::Open("FILES.DIR", dos::kReadWrite, &other), dos::kOk);
  GuardListing(handle);
  EXPECT_EQ(dos::LockRegion(other, 0, 1), dos::kLockViolation);
  EXPECT_EQ(ConsoleTranscriptForTesting(), "");
  EXPECT_EQ(dos::Close(handle), dos::kOk);
  GuardListing(other);  // free again: no wait
  EXPECT_EQ(ConsoleTranscriptForTesting(), "");
  EXPECT_EQ(dos::Close(other), dos::kOk);
}

// Within a job breaks are held; one while the run waits for the listing
// ends it all the same.
TEST(ListingGuardTest, ABreakWhileWaitingEndsTheRunWith255EvenWithinAJob) {
  TempFolder folder;
  testing_support::WriteFile(folder / "FILES.DIR", "");
  pid_t holder = HoldInChild(folder / "FILES.DIR", HoldListing);
  ASSERT_GT(holder, 0);
  EXPECT_EXIT(
      {
        folder.Enter();
        ConsoleStartForTesting(80, 25, 0x07);
        ConsoleHoldBreak(true);
        ConsoleNoteBreakForTesting();
        dos::Handle handle;
        if (dos::Open("FILES.DIR", dos::kReadWrite, &handle) != dos::kOk) _exit(1);
        GuardListing(handle);
        _exit(0);
      },
      testing::ExitedWithCode(255), "");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

}  // namespace
