#include "testing/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace testing_support {

namespace {

// In the child: standard input from /dev/null, standard output and error
// to the pipes or to /dev/null, then the program.  `exec_fd` closes on the
// exec, which tells the parent that the program has taken over.
[[noreturn]] void ExecChild(const std::string& cwd, const std::vector<char*>& argv,
                            int out_fd, int err_fd, int exec_fd) {
  // A new session has no controlling terminal, so the console falls back
  // to the transcript on standard error.
  setsid();
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  dup2(err_fd >= 0 ? err_fd : null_fd, 2);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  execvp(argv[0], argv.data());
  (void)!write(exec_fd, "x", 1);
  _exit(127);
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

Child StartProgram(const std::string& cwd, const std::vector<std::string>& argv,
                   Output output) {
  Child child;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int exec_pipe[2] = {-1, -1};
  if ((output == Output::kCapture &&
       (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)) ||
      pipe2(exec_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return child;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  child.pid = fork();
  if (child.pid == 0) ExecChild(cwd, args, out_pipe[1], err_pipe[1], exec_pipe[1]);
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

Child StartVektic(const std::string& cwd, const std::vector<std::string>& args, Output output) {
  std::vector<std::string> argv = {VekticBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return StartProgram(cwd, argv, output);
}

bool ReadSome(Child* child) {
  pollfd fds[2] = {{child->out_fd, POLLIN, 0}, {child->err_fd, POLLIN, 0}};
  if (child->out_fd < 0 && child->err_fd < 0) return false;
  if (poll(fds, 2, 100) <= 0) return true;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    std::string& text = i == 0 ? child->out : child->transcript;
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else {
      CloseFd(i == 0 ? &child->out_fd : &child->err_fd);
    }
  }
  return child->out_fd >= 0 || child->err_fd >= 0;
}

bool ReadUntil(Child* child, const std::string& text, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (child->transcript.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || !ReadSome(child)) return false;
  }
  return true;
}

int Finish(Child* child, int seconds) {
  if (child->pid <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline && ReadSome(child)) {
  }
  int status = 0;
  if (child->out_fd >= 0 || child->err_fd >= 0) {
    ADD_FAILURE() << "the child did not end within " << seconds << " s";
    kill(child->pid, SIGKILL);
    CloseFd(&child->out_fd);
    CloseFd(&child->err_fd);
  }
  waitpid(child->pid, &status, 0);
  child->pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult RunProgram(const std::string& cwd, const std::vector<std::string>& argv,
                     int timeout_seconds) {
  Child child = StartProgram(cwd, argv);
  RunResult result;
  result.exit_code = Finish(&child, timeout_seconds);
  result.out = child.out;
  result.err = child.transcript;
  return result;
}

RunResult RunVektic(const std::string& cwd, const std::vector<std::string>& args,
                    int timeout_seconds) {
  std::vector<std::string> argv = {VekticBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(cwd, argv, timeout_seconds);
}

}  // namespace testing_support
