// The end of the program: the one road out of the run.
//
// Both ways out, an orderly end (Terminate) and the runtime abort, go the
// same road: the exit procedure runs first (the console sets it when it
// starts, so that the terminal is left clean), then standard output is
// flushed, and the process ends with _exit.  Nothing else of the run is
// carried out on the way out: no destructors, no atexit handlers, and text
// still held in a text file's buffer is lost, as DOS loses it.
#ifndef VEKTIC_PLATFORM_RUNTIME_PROGRAM_EXIT_H_
#define VEKTIC_PLATFORM_RUNTIME_PROGRAM_EXIT_H_

#include <cstdint>
#include <source_location>
#include <string>

#include "platform/base/short_string.h"

// Runtime error numbers beyond the DOS ones.
constexpr int kRuntimeDiskFull = 101;  // a write stored fewer bytes than asked

// The file operation that a runtime error stopped, as the line that
// explains the error names it.
enum class FailedOperation : uint8_t {
  kUnnamed,  // no file operation: no line explains the error
  kOpenForReading,
  kOpenForWriting,
  kOpenForReadingAndWriting,
  kCreate,
  kRead,
  kFindEnd,  // the end of a file appended to
  kWrite,
  kClose,
};

// What the run has in hand, for the line that explains a runtime error.
// The run fills it: `subject` names, in words, what the next file
// operations act on ("NODE0001.TIC: NODEDIFF.A21"), `consequence` what their
// failure means for the runs to come.  An empty subject: nothing in hand,
// and no line.
struct AbortContextFields {
  std::string subject;
  std::string consequence;
};
extern AbortContextFields AbortContext;

// The procedure run once on the way out, before anything is written; a
// later call replaces an earlier one, nullptr clears it.  Cannot fail.
void SetExitProcedure(void (*procedure)());

// The exit code the program is ending with (0-255), for the exit procedure
// to report: set by Terminate and RuntimeAbort before it runs; 0 before
// either.  Cannot fail.
int ProgramExitCode();

// Ends the program with `code` (int 21h 4Ch, cut to 0-255).  Never returns.
[[noreturn]] void Terminate(int code);

// Ends the run on an error the tool does not handle: writes "Runtime error
// NNN at SSSS:OOOO." and CR LF to standard output and exits with `error`
// (cut to 0-255).  A DOS critical error (162) is reported as such.  The
// exit procedure runs before, and can take the line that explains the
// error (RuntimeAbortExplanation) for `operation`.
[[noreturn]] void RuntimeAbort(int error, FailedOperation operation = FailedOperation::kUnnamed,
                               std::source_location where = std::source_location::current());

// The line that explains the runtime abort under way, for the exit
// procedure to show: "SUBJECT cannot be opened for reading (access denied);
// CONSEQUENCE".  Empty when no abort is under way, when nothing is in hand
// (AbortContext) or when the operation is unnamed.  Cannot fail.
std::string RuntimeAbortExplanation();

// The plain words that the line explaining a runtime error gives for the
// error number `error`: "access denied", "path not found", "error 87" for
// one without words of its own.  Cannot fail.
std::string RuntimeErrorWords(int error);

// The "SSSS:OOOO" of the abort message for a call site: stable for one
// build, different for different sites.  Cannot fail.
ShortString RuntimeLocationText(const std::source_location& where);

#endif  // VEKTIC_PLATFORM_RUNTIME_PROGRAM_EXIT_H_
