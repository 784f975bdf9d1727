/*
 * Tests the inbound guard against real folder locks, with a second open or a forked child standing
 * in for the other run. A flock belongs to the open that took it, so a probe from the same process
 * still meets the guard's hold.
 */
#include "platform/inbound_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "platform/console.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempFolder;

// True when another open of `folder` could take the lock now.
bool FolderIsFree(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Closing also drops the lock the probe may just have taken.
  close(fd);
  return free;
}

// A child process that holds `folder` until it is killed.
pid_t HoldInChild(const std::string& folder) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that exits before its byte gives the read an end
  // of file instead of a hang.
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
  ReleaseInboundForTesting();
  EXPECT_TRUE(FolderIsFree(folder.path()));
}

TEST(InboundGuardTest, ABreakWhileWaitingEndsTheRunWith255) {
  TempFolder folder;
  pid_t holder = HoldInChild(folder.path());
  ASSERT_GT(holder, 0);
  // The block runs in a process of its own, so its exit and change of folder leave the test's
  // process alone.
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
  // Reaping the child first makes sure its lock is gone before the probe.
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(FolderIsFree(folder.path()));  // the kernel dropped the hold
}

}  // namespace
