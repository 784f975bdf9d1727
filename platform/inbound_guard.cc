#include "platform/inbound_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "platform/console.h"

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

void ShowWaiting() {
  ConsoleSelectForeground(kYellow);
  ConsoleWrite("Waiting for another run in this inbound...");
  ConsoleWriteLine();
}

void Pause() {
  timespec pause{0, kPollNanoseconds};
  nanosleep(&pause, nullptr);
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
    if (!shown) {
      ShowWaiting();
      shown = true;
    }
    ConsoleCheckBreak();
    Pause();
  }
  held_folder = folder;
}

void ReleaseInboundForTesting() {
  if (held_folder < 0) return;
  close(held_folder);
  held_folder = -1;
}
