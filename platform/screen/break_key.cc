#include "platform/screen/break_key.h"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace {

volatile sig_atomic_t break_noted = 0;
bool break_held = false;
bool break_actable = false;
bool acting_on_break = false;

void NoteBreak(int) { break_noted = 1; }

}  // namespace

void InstallBreakHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  // File input and output go on through a break; the next console output
  // acts on it.
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored from the start stays ignored: the shell does that for
    // background runs, and nohup for SIGHUP.
    struct sigaction before {};
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

void HoldBreak(bool hold) {
  break_held = hold;
  if (hold) break_actable = break_noted != 0;
}

bool BreakPending() { return break_noted != 0; }

// A break noted while a job is held is acted on only at the first output
// after the next hold began; one noted outside a job, at the next output.
bool BreakActsNow() {
  return !acting_on_break && break_noted != 0 && (!break_held || break_actable);
}

void BeginActingOnBreak() { acting_on_break = true; }

void NoteBreakForTesting() { break_noted = 1; }

void ResetBreakForTesting() {
  break_noted = 0;
  break_held = false;
  break_actable = false;
  acting_on_break = false;
}
