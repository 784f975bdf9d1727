#include "testing/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace testing_support {

namespace {

// The formats of the run's starting and closing lines, as the README gives
// them; a run with a bad folder counts its moves too.
const std::regex kLogStart(
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} vektic [0-9.]+ starts in .+, arguments: .+\n)");
const std::regex kLogEnd(
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} vektic [0-9.]+ ends: listed and copied \d+, re-sent \d+, )"
    R"(orphaned \d+, kept \d+, failed copies \d+, )"
    R"((?:moved to the bad folder \d+, released \d+, )?exit code (\d+)\n)");

// How a child meets a terminal: none, or the pseudo-terminal of this
// slave side with this environment.
struct TerminalSide {
  const char* slave = nullptr;
  char** environment = nullptr;
  bool output_on_terminal = false;  // standard output goes to it, not to the pipe
};

// Whether the child asks to be traced by the thread that starts it.
enum class Tracing { kNone, kTraced };

// In the child: standard input from /dev/null, standard output and error
// to the pipes or to /dev/null, then the program.  `exec_fd` closes on the
// exec, which tells the parent that the program has taken over.
[[noreturn]] void ExecChild(const std::string& cwd, const std::vector<char*>& argv, int out_fd,
                            int err_fd, int exec_fd, TerminalSide terminal, Tracing tracing) {
  // A new session has no controlling terminal, so the console falls back
  // to the transcript on standard error.
  setsid();
  // A test program started in the background of a shell script has SIGINT
  // and SIGQUIT ignored, and a program keeps what it finds ignored: every
  // child starts with the signals a program is normally given.
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(signal_number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int null_fd = open("/dev/null", O_RDWR);
  // The first terminal that a session leader opens becomes its controlling
  // terminal.
  int input_fd = terminal.slave != nullptr ? open(terminal.slave, O_RDWR) : null_fd;
  if (input_fd < 0) _exit(126);
  dup2(input_fd, 0);
  int output_fd = out_fd >= 0 ? out_fd : null_fd;
  dup2(terminal.output_on_terminal ? input_fd : output_fd, 1);
  if (input_fd != null_fd) close(input_fd);
  dup2(err_fd >= 0 ? err_fd : null_fd, 2);
  // The program gets its three standard files and nothing else, as under
  // cron: what the test runner was started with would count against a
  // limit on open files that a test sets, and differ from one runner to
  // the next.  Marked to close on the exec rather than closed, so that a
  // failed exec can still tell the parent through `exec_fd`.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  if (terminal.environment != nullptr) environ = terminal.environment;
  // Traced, the program stops with SIGTRAP as soon as the exec has made
  // it, before its first instruction: the tracer sees every system call
  // of the program and none of this set-up.
  if (tracing == Tracing::kTraced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    (void)!write(exec_fd, "x", 1);
    _exit(127);
  }
  execvp(argv[0], argv.data());
  (void)!write(exec_fd, "x", 1);
  _exit(127);
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Fills the pipe that `fd` writes to until not one more byte fits, so that
// the next write to it waits for a reader; the number of bytes it took.
size_t FillPipe(int fd) {
  // The smallest pipe the system gives: less to fill, less to drain.
  fcntl(fd, F_SETPIPE_SZ, 4096);
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, '.');
  size_t total = 0;
  // Whole blocks first, then single bytes for the room that is left.
  for (size_t size : {block.size(), size_t{1}}) {
    for (;;) {
      ssize_t n = write(fd, block.data(), size);
      if (n > 0)
        total += static_cast<size_t>(n);
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break;
    }
  }
  // The child shares the pipe's status flags: it must find its writes
  // blocking.
  fcntl(fd, F_SETFL, flags);
  return total;
}

// This process's environment with TERM set to `term`, or without TERM.
std::vector<std::string> EnvironmentWithTerm(const char* term) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "TERM=", 5) != 0) result.emplace_back(*entry);
  }
  if (term != nullptr) result.push_back(std::string("TERM=") + term);
  return result;
}

Child Start(const std::string& cwd, const std::vector<std::string>& argv, Output output,
            TerminalSide terminal, Tracing tracing = Tracing::kNone) {
  Child child;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int exec_pipe[2] = {-1, -1};
  if ((output != Output::kDiscard &&
       (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)) ||
      pipe2(exec_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return child;
  }
  if (output == Output::kHeld) child.filler_left = FillPipe(err_pipe[1]);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  child.pid = fork();
  if (child.pid == 0)
    ExecChild(cwd, args, out_pipe[1], err_pipe[1], exec_pipe[1], terminal, tracing);
  if (child.pid < 0) ADD_FAILURE() << "fork failed";
  CloseFd(&out_pipe[1]);
  CloseFd(&err_pipe[1]);
  CloseFd(&exec_pipe[1]);
  // The pipe closes on the exec, or is written to when there is none: from
  // here on, what the caller does to the child meets the program itself.
  char failed = 0;
  while (read(exec_pipe[0], &failed, 1) < 0 && errno == EINTR) {
  }
  CloseFd(&exec_pipe[0]);
  child.out_fd = out_pipe[0];
  child.err_fd = err_pipe[0];
  return child;
}

// Reads until the child's `text` holds `wanted`, as ReadUntil.
bool ReadUntilIn(Child* child, std::string Child::*text, const std::string& wanted, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while ((child->*text).find(wanted) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || !ReadSome(child)) return false;
  }
  return true;
}

std::vector<std::string> VekticArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VekticBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Moves the starting line out of `child`'s transcript once it is whole, so
// that a test compares the rest of the transcript as it goes.
void TakeLogStart(Child* child) {
  if (child->log_start_looked_at || child->transcript.find('\n') == std::string::npos) return;
  child->log_start_looked_at = true;
  std::string rest = child->transcript;
  child->log_start = TakeLogLines(&rest).start;
  if (!child->log_start.empty()) child->transcript.erase(0, child->log_start.size());
}

// The closing line out of the transcript, and its exit code checked
// (Finish).
void TakeLogEnd(Child* child, int exit_code) {
  TakeLogStart(child);
  std::string& text = child->transcript;
  LogLines lines = TakeLogLines(&text);
  if (!lines.start.empty()) ADD_FAILURE() << "a second starting line: " << lines.start;
  child->log_end = lines.end;
  std::smatch match;
  // A signal may end the process after its closing line.
  if (child->killed) return;
  if (!lines.end.empty() && std::regex_match(lines.end, match, kLogEnd)) {
    if (std::stoi(match[1].str()) != exit_code)
      ADD_FAILURE() << "the closing line says another exit code than " << exit_code << ": "
                    << lines.end;
  } else if (!child->log_start.empty()) {
    ADD_FAILURE() << "a run that wrote its starting line ended without its closing line";
  }
}

}  // namespace

LogLines TakeLogLines(std::string* transcript) {
  LogLines lines;
  std::string& text = *transcript;
  size_t first_end = text.find('\n');
  if (first_end != std::string::npos &&
      std::regex_match(text.begin(), text.begin() + static_cast<long>(first_end) + 1, kLogStart)) {
    lines.start = text.substr(0, first_end + 1);
    text.erase(0, first_end + 1);
  }
  if (text.empty() || text.back() != '\n') return lines;
  size_t last_start = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
  last_start = last_start == std::string::npos ? 0 : last_start + 1;
  std::string last = text.substr(last_start);
  if (std::regex_match(last, kLogEnd)) {
    lines.end = last;
    text.erase(last_start);
  }
  return lines;
}

Child StartProgram(const std::string& cwd, const std::vector<std::string>& argv, Output output) {
  return Start(cwd, argv, output, TerminalSide{});
}

Child StartVektic(const std::string& cwd, const std::vector<std::string>& args, Output output) {
  return StartProgram(cwd, VekticArgv(args), output);
}

Child StartTracedVektic(const std::string& cwd, const std::vector<std::string>& args) {
  return Start(cwd, VekticArgv(args), Output::kDiscard, TerminalSide{}, Tracing::kTraced);
}

Child StartVekticOnTerminal(const std::string& cwd, const std::vector<std::string>& args,
                            const char* term, TerminalOutput output) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slave[128];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slave, sizeof slave) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    if (master >= 0) close(master);
    return Child{};
  }
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  // Made before the fork: the child only hands it to exec.
  std::vector<std::string> environment = EnvironmentWithTerm(term);
  std::vector<char*> pointers;
  pointers.reserve(environment.size() + 1);
  for (auto& entry : environment) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  Child child = Start(cwd, VekticArgv(args), Output::kCapture,
                      TerminalSide{slave, pointers.data(), output == TerminalOutput::kTerminal});
  child.terminal_fd = master;
  return child;
}

bool ReadSome(Child* child) {
  int* fds[3] = {&child->out_fd, &child->err_fd, &child->terminal_fd};
  std::string* texts[3] = {&child->out, &child->transcript, &child->terminal};
  pollfd polled[3];
  for (int i = 0; i < 3; ++i) polled[i] = {*fds[i], POLLIN, 0};
  if (child->out_fd < 0 && child->err_fd < 0 && child->terminal_fd < 0) return false;
  if (poll(polled, 3, 100) <= 0) return true;
  char buffer[65536];
  for (int i = 0; i < 3; ++i) {
    if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // A terminal's master side reads EIO once the program and all it
    // started have let go of the terminal.
    ssize_t n = read(polled[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      size_t skip = 0;
      if (fds[i] == &child->err_fd) {
        skip = std::min(child->filler_left, static_cast<size_t>(n));
        child->filler_left -= skip;
      }
      texts[i]->append(buffer + skip, static_cast<size_t>(n) - skip);
      if (fds[i] == &child->err_fd) TakeLogStart(child);
    } else if (!(n < 0 && errno == EINTR)) {
      CloseFd(fds[i]);
    }
  }
  return child->out_fd >= 0 || child->err_fd >= 0 || child->terminal_fd >= 0;
}

bool ReadUntil(Child* child, const std::string& text, int seconds) {
  return ReadUntilIn(child, &Child::transcript, text, seconds);
}

bool ReadTerminalUntil(Child* child, const std::string& text, int seconds) {
  return ReadUntilIn(child, &Child::terminal, text, seconds);
}

int Finish(Child* child, int seconds) {
  if (child->pid <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline && ReadSome(child)) {
  }
  int status = 0;
  if (child->out_fd >= 0 || child->err_fd >= 0 || child->terminal_fd >= 0) {
    ADD_FAILURE() << "the child did not end within " << seconds << " s";
    kill(child->pid, SIGKILL);
    CloseFd(&child->out_fd);
    CloseFd(&child->err_fd);
    CloseFd(&child->terminal_fd);
  }
  waitpid(child->pid, &status, 0);
  child->pid = -1;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  child->killed = !WIFEXITED(status);
  TakeLogEnd(child, code);
  return code;
}

RunResult RunProgram(const std::string& cwd, const std::vector<std::string>& argv,
                     int timeout_seconds) {
  Child child = StartProgram(cwd, argv);
  RunResult result;
  result.exit_code = Finish(&child, timeout_seconds);
  result.out = child.out;
  result.err = child.transcript;
  result.log_start = child.log_start;
  result.log_end = child.log_end;
  return result;
}

RunResult RunVektic(const std::string& cwd, const std::vector<std::string>& args,
                    int timeout_seconds) {
  return RunProgram(cwd, VekticArgv(args), timeout_seconds);
}

}  // namespace testing_support
