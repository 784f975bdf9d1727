// The break key's state: noted, held, actable, acted on.
//
// A break goes through three states.  Noted: the signal handler only sets
// a flag, since nothing else is safe inside it, and file work goes on (the
// handlers restart interrupted calls).  Held: while the run driver holds
// breaks for a job, a break noted during that job waits, so that it never
// cuts the job in hand short; the driver acts on it once the job has
// ended, and taking the next hold marks it actable should it still be
// waiting then.  Outside a hold a noted break is actable at once.  Acted
// on: the console, at its next output, drops the keys typed ahead, shows
// "^C" and a line end and ends the run with 255 (console.h); once it has
// begun to, no later output acts a second time.
//
// This module keeps the state and the signal handlers; what acting on a
// break shows is the console's.
#ifndef VEKTIC_PLATFORM_SCREEN_BREAK_KEY_H_
#define VEKTIC_PLATFORM_SCREEN_BREAK_KEY_H_

// Notes SIGINT, SIGTERM and SIGHUP from now on, except a signal that the
// process was started with ignored (a background run, nohup).  Never fails:
// a handler that cannot be installed leaves that signal as it was.
void InstallBreakHandlers();
// While held, a break is noted but not acted on; releasing does not act on
// it either, the next output does.
void HoldBreak(bool hold);
// True when a break has been noted and not yet acted on.
bool BreakPending();
// True when a break is noted and may be acted on now: outside a hold, or
// noted before the hold in hand began; false once acting has begun.
bool BreakActsNow();
// Marks the break as being acted on, so that the output that shows it does
// not act again.
void BeginActingOnBreak();
// Notes a break as the signal handlers do, for tests.
void NoteBreakForTesting();
// Forgets every break and hold, for tests that start a console anew.
void ResetBreakForTesting();

#endif  // VEKTIC_PLATFORM_SCREEN_BREAK_KEY_H_
