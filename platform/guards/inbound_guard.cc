#include "platform/guards/inbound_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <string_view>

#include "platform/screen/console.h"

namespace {

// How long a waiting run sleeps between two tries.  Short, so that a break
// is acted on at once and the second run starts soon after the first ends.
constexpr long kPollNanoseconds = 20 * 1000 * 1000;

// The open folder that carries the lock; it stays open for the whole run.
int held_folder = -1;

enum class LockResult { kHeld, kBusy, kUnsupported };

LockResult TryLock(int folder) {
  for (;;) {
    if (flock(folder, LOCK_EX | LOCK_NB) == 0) return LockResult::kHeld;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockResult::kBusy : LockResult::kUnsupported;
  }
}

void ShowWaiting(std::string_view text) {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite(text);
  ConsoleWriteLine();
}

// A break while a run waits is acted on at once, also where a job holds
// breaks: the waiting run has changed nothing yet.
void ActOnBreakWhileWaiting() {
  if (!ConsoleBreakPending()) return;
  ConsoleHoldBreak(false);
  ConsoleCheckBreak();
}

void Pause() {
  timespec pause{0, kPollNanoseconds};
  nanosleep(&pause, nullptr);
}

// One turn of a wait for another run: the waiting line the first time,
// then a break acted on, then a pause before the next try.
void WaitATurn(std::string_view text, bool* shown, bool break_ends_wait = true) {
  if (!*shown) {
    ShowWaiting(text);
    *shown = true;
  }
  if (break_ends_wait) ActOnBreakWhileWaiting();
  Pause();
}

}  // namespace

void GuardInbound() {
  if (held_folder >= 0) return;
  int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  bool shown = false;
  for (;;) {
    LockResult result = TryLock(folder);
    if (result == LockResult::kHeld) break;
    if (result == LockResult::kUnsupported) {
      close(folder);
      return;
    }
    WaitATurn("Waiting for another run in this inbound...", &shown);
  }
  held_folder = folder;
}

namespace {

// Holds the whole of the file open as `handle`, waiting with `text`.  DOS
// answers a held region at once; the wait is the caller's, as it is for
// every DOS program that shares a file.
void GuardWholeFile(dos::Handle handle, std::string_view text, bool break_ends_wait) {
  bool shown = false;
  while (dos::LockRegion(handle, kListingLockOffset, kListingLockLength) == dos::kLockViolation) {
    WaitATurn(text, &shown, break_ends_wait);
  }
}

}  // namespace

void GuardListing(dos::Handle handle, bool break_ends_wait) {
  GuardWholeFile(handle, "Waiting for another run on this listing...", break_ends_wait);
}

void GuardBadFolder(dos::Handle handle) {
  GuardWholeFile(handle, "Waiting for another run on the bad folder...", true);
}

void ReleaseInbound() {
  if (held_folder < 0) return;
  close(held_folder);
  held_folder = -1;
}
