// Programs the tests start: the built vektic, valgrind around it, tmux.
// Every child is started the same way, in a new session without a
// controlling terminal and with standard input from /dev/null, so that it
// behaves as under cron whatever terminal runs the tests; or, for the
// tests of the terminal itself, in a new session on a pseudo-terminal of
// its own.
#ifndef VEKTIC_TESTING_CHILD_PROCESS_H_
#define VEKTIC_TESTING_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// A started program.  Its output is gathered from the pipes while they are
// open; a child started without capture writes to /dev/null instead, so
// that a run that is never read from cannot block on a full pipe.
struct Child {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string out;         // standard output read so far
  std::string transcript;  // standard error read so far (the console's transcript)
  int terminal_fd = -1;    // the pseudo-terminal's master side, if it has one
  std::string terminal;    // what reached the pseudo-terminal so far
  size_t filler_left = 0;  // bytes of a held pipe's filler not yet read
  // The run's starting and closing lines of a transcript on standard error,
  // taken out of `transcript` by Finish (empty when there was none).
  std::string log_start;
  std::string log_end;
  bool log_start_looked_at = false;  // the first line has been looked at
  bool killed = false;               // Finish found it ended by a signal
};

// A transcript's starting and closing lines, each with its line end.
struct LogLines {
  std::string start;
  std::string end;
};
// Takes the first line of `transcript` when it is a run's starting line,
// and its last when it is a closing line, out of it; empty where it has
// none.  Cannot fail.
LogLines TakeLogLines(std::string* transcript);

// kHeld captures as kCapture does, but the transcript pipe is full when the
// program starts: its first transcript line waits until the test reads
// (ReadSome, ReadUntil, Finish), so the test knows a moment that the program
// cannot have passed.  The filler never shows in `transcript`.
enum class Output { kCapture, kDiscard, kHeld };

// Starts `argv` (argv[0] looked up in PATH when it has no slash) in `cwd`
// and returns once the program runs in the child.  A program that cannot
// be started ends with 127, a `cwd` that cannot be entered with 126; both
// show as such from Finish.
Child StartProgram(const std::string& cwd, const std::vector<std::string>& argv,
                   Output output = Output::kCapture);
// StartProgram for the built vektic with `args`.
Child StartVektic(const std::string& cwd, const std::vector<std::string>& args,
                  Output output = Output::kCapture);
// StartVektic with Output::kDiscard, traced by the calling thread
// (PTRACE_TRACEME before the exec): returns with the program stopped by
// the SIGTRAP of its exec, a stop that the caller is still to wait for,
// ahead of its first system call.  A program that cannot be started or
// traced ends with 127 instead.  Reaping it is the caller's: Finish does
// not know the stops of a traced child.
Child StartTracedVektic(const std::string& cwd, const std::vector<std::string>& args);
// Where standard output goes in a run on a terminal: to the terminal, as
// when the tool is typed at a prompt, or to a pipe, as in `vektic ... | cat`.
enum class TerminalOutput { kTerminal, kPipe };

// StartVektic on a pseudo-terminal of 80 x 25, which becomes the child's
// controlling terminal and its standard input, with TERM set to `term`
// (taken out of the environment when nullptr).  Standard output goes as
// `output` says; standard error, and standard output on a pipe, are
// captured as by StartProgram.  What reaches the terminal gathers in
// `terminal`, and bytes written to `terminal_fd` reach it as typed keys.
Child StartVekticOnTerminal(const std::string& cwd, const std::vector<std::string>& args,
                            const char* term, TerminalOutput output = TerminalOutput::kTerminal);

// Reads what the child wrote next, waiting at most 100 ms for it; false
// once its pipes and its terminal have closed.  The transcript's starting
// line, once whole, is moved to `log_start`, so that a test compares the
// rest of the transcript as it grows.
bool ReadSome(Child* child);
// Reads the transcript until it holds `text` or the pipes close; true when
// it holds it.  The deadline only keeps a broken run from hanging the test.
bool ReadUntil(Child* child, const std::string& text, int seconds = 60);
// ReadUntil for what reached the child's terminal.
bool ReadTerminalUntil(Child* child, const std::string& text, int seconds = 60);
// Reads the rest of the output and reaps the child: its exit code, or 128
// + the signal that ended it.  A child still running after `seconds` is
// killed and fails the test.  The transcript's first line, when it is the
// run's starting line, and its last, when it is the closing line, are moved
// to `log_start` and `log_end`, so that a test compares the rest as it is;
// a closing line whose exit code is not the child's, or a run that started
// its log and exited without closing it, fails the test.
int Finish(Child* child, int seconds = 120);

struct RunResult {
  int exit_code = -1;     // the exit status, or 128 + signal
  std::string out;        // standard output
  std::string err;        // standard error (the console transcript)
  std::string log_start;  // the run's starting line, out of `err` (Finish)
  std::string log_end;    // the run's closing line, out of `err` (Finish)
};

// Runs `argv` in `cwd` to its end and gives what it wrote.
RunResult RunProgram(const std::string& cwd, const std::vector<std::string>& argv,
                     int timeout_seconds = 60);
// Runs the built vektic in `cwd` with `args` to its end.
RunResult RunVektic(const std::string& cwd, const std::vector<std::string>& args,
                    int timeout_seconds = 60);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_CHILD_PROCESS_H_
