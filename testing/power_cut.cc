#include "testing/power_cut.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "testing/child_process.h"
#include "testing/test_support.h"

namespace testing_support {

namespace {

// The shutdown of ext4 (and XFS, F2FS): the file system stops at once, and
// with this flag the journal is not even flushed, so that the disk keeps
// what was committed and nothing else, as after a power cut.
constexpr unsigned long kShutdownRequest = _IOR('X', 125, uint32_t);
constexpr uint32_t kShutdownWithoutLogFlush = 2;

// The image is made the same each time: the inode tables and the journal
// written out whole, so that no thread of the kernel writes them during
// the test, and a fixed identity and seed of the folders' hash, so that
// the names of a folder come in the same order on every image and a run
// makes the same system calls.
const char kUuid[] = "3c1f7e52-5d0a-4b8e-9a61-0d2c4f6b8e17";
const char kExtendedOptions[] =
    "lazy_itable_init=0,lazy_journal_init=0,hash_seed=9b2d4e61-7a3c-4f05-8e1d-2c6b5a4f3e09";

// The folders where mkfs.ext4 lies when PATH does not name them, as for a
// user other than root.
const char* const kProgramFolders[] = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};

// The path of the program `name` of e2fsprogs, "" when it is not
// installed.
std::string FindProgram(const std::string& name) {
  std::string folders = kProgramFolders[0];
  for (const char* folder : kProgramFolders) folders += std::string(":") + folder;
  if (const char* path = std::getenv("PATH")) folders = std::string(path) + ":" + folders;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The last line of what a program said, for a reason to skip.
std::string LastWords(const RunResult& run) {
  std::string text = run.err.empty() ? run.out : run.err;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t cut = text.rfind('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// The exit code of a wait status: the status, or 128 + the signal.
int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Holds the calling thread, and so the children it starts next, to the
// processor it runs on, and keeps the processors it may run on in `run`.
// Each stop of a traced run wakes the tracer, and on two processors each
// wake costs a signal between them, some 50 microseconds in a virtual
// machine: on one, a run traced call by call takes a third of the time.
void PinToThisProcessor(TracedRun* run) {
  int here = sched_getcpu();
  if (here < 0 || sched_getaffinity(0, sizeof run->processors, &run->processors) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(here, &one);
  run->pinned = sched_setaffinity(0, sizeof one, &one) == 0;
}

void Unpin(TracedRun* run) {
  if (run->pinned) sched_setaffinity(0, sizeof run->processors, &run->processors);
  run->pinned = false;
}

// `path` with the links of its folder resolved, its last component kept
// as it is: the same text for every path of one name in one folder.
std::string WeakPath(const std::string& path) {
  std::filesystem::path whole(path);
  std::error_code error;
  std::filesystem::path folder = std::filesystem::weakly_canonical(whole.parent_path(), error);
  return (folder / whole.filename()).string();
}

}  // namespace

Ext4Image::Ext4Image(const std::string& folder, int mebibytes)
    : image_(folder + "/ext4.img"), root_(folder + "/mnt") {
  if (geteuid() != 0) {
    why_ = "a loop mount needs root";
    return;
  }
  std::string mkfs = FindProgram("mkfs.ext4");
  if (mkfs.empty()) {
    why_ = "mkfs.ext4 is not installed (Debian: e2fsprogs)";
    return;
  }
  int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool sized = fd >= 0 && ftruncate(fd, off_t{mebibytes} << 20) == 0;
  if (fd >= 0) close(fd);
  if (!sized) {
    why_ = "cannot make the image file " + image_ + ": " + std::strerror(errno);
    return;
  }
  RunResult made = RunProgram(
      folder, {mkfs, "-q", "-F", "-b", "4096", "-U", kUuid, "-E", kExtendedOptions, image_});
  if (made.exit_code != 0) {
    why_ = "mkfs.ext4 failed: " + LastWords(made);
    return;
  }
  MakeFolder(root_);
  mounted_ = Mount();
}

Ext4Image::~Ext4Image() {
  if (mounted_) Unmount(true);
}

bool Ext4Image::Mount() {
  RunResult mount = RunProgram("/", {"mount", "-o", "loop", image_, root_});
  if (mount.exit_code != 0) {
    why_ = "the loop mount was refused: " + LastWords(mount);
    return false;
  }
  root_fd_ = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ < 0) {
    why_ = "cannot open " + root_ + ": " + std::strerror(errno);
    umount2(root_.c_str(), MNT_DETACH);
    return false;
  }
  return true;
}

// The loop device goes with the mount: mount -o loop sets it up to be
// let go at the last unmount.  A lazy unmount, for the destructor, lets
// it go once nothing holds the file system any more.
void Ext4Image::Unmount(bool lazy) {
  if (root_fd_ >= 0) close(root_fd_);
  root_fd_ = -1;
  if (umount2(root_.c_str(), lazy ? MNT_DETACH : 0) != 0)
    ADD_FAILURE() << "cannot unmount " << root_ << ": " << std::strerror(errno);
  mounted_ = false;
}

void Ext4Image::Sync() {
  if (syncfs(root_fd_) != 0) ADD_FAILURE() << "syncfs of " << root_ << ": " << std::strerror(errno);
}

void Ext4Image::CutPower() {
  uint32_t flags = kShutdownWithoutLogFlush;
  if (ioctl(root_fd_, kShutdownRequest, &flags) != 0)
    ADD_FAILURE() << "the shutdown of " << root_ << " failed: " << std::strerror(errno);
}

bool Ext4Image::Remount() {
  Unmount(false);
  mounted_ = Mount();
  if (!mounted_) ADD_FAILURE() << "cannot mount " << image_ << " again: " << why_;
  return mounted_;
}

bool Ext4Image::SetStatusChangeTime(const std::vector<std::string>& paths, int64_t seconds) {
  std::string debugfs = FindProgram("debugfs");
  if (debugfs.empty()) {
    why_ = "debugfs is not installed (Debian: e2fsprogs)";
    return false;
  }
  Unmount(false);
  bool set = true;
  for (const std::string& path : paths) {
    std::string inside = path.substr(root_.size());
    RunResult run = RunProgram(
        "/", {debugfs, "-w", "-R", "sif " + inside + " ctime @" + std::to_string(seconds), image_});
    // debugfs tells of a failed request on its standard error, and ends
    // with 0 all the same.
    if (run.exit_code != 0 || run.err.find(inside) != std::string::npos) {
      ADD_FAILURE() << "debugfs could not set the time of " << inside << ": " << LastWords(run);
      set = false;
    }
  }
  mounted_ = Mount();
  if (!mounted_) ADD_FAILURE() << "cannot mount " << image_ << " again: " << why_;
  return set && mounted_;
}

TracedRun StartTracedRun(const std::string& cwd, const std::vector<std::string>& args) {
  TracedRun run;
  PinToThisProcessor(&run);
  run.pid = StartTracedVektic(cwd, args).pid;
  if (run.pid <= 0) {
    run.ended = true;
    Unpin(&run);
    return run;
  }
  int status = 0;
  if (waitpid(run.pid, &status, 0) != run.pid || !WIFSTOPPED(status) ||
      WSTOPSIG(status) != SIGTRAP) {
    ADD_FAILURE() << "vektic did not stop at its exec under the tracer";
    EndTracedRun(&run);
    run.ended = true;
    return run;
  }
  // The run dies with the test, should the test die first; and its stops
  // at system calls are told apart from those for signals.
  if (ptrace(PTRACE_SETOPTIONS, run.pid, nullptr, PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD) != 0) {
    ADD_FAILURE() << "cannot set the tracing options: " << std::strerror(errno);
    EndTracedRun(&run);
  }
  return run;
}

namespace {

// Lets the run go on to the entry of its next system call, which goes to
// `call`, and counts it; false once the run has ended (or the trace
// failed, with the test failed and the run killed).
bool NextSystemCall(TracedRun* run, __ptrace_syscall_info* call) {
  int pass_signal = 0;
  while (!run->ended) {
    if (ptrace(PTRACE_SYSCALL, run->pid, nullptr, pass_signal) != 0) {
      ADD_FAILURE() << "cannot let the traced run go on: " << std::strerror(errno);
      EndTracedRun(run);
      return false;
    }
    pass_signal = 0;
    int status = 0;
    if (waitpid(run->pid, &status, 0) != run->pid) {
      ADD_FAILURE() << "cannot wait for the traced run: " << std::strerror(errno);
      EndTracedRun(run);
      return false;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      run->ended = true;
      run->exit_code = ExitCodeOf(status);
      return false;
    }
    if (!WIFSTOPPED(status)) continue;
    // A stop for a signal hands the signal on; a stop at a system call is
    // its entry or its exit, which the kernel tells.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);
      continue;
    }
    if (ptrace(PTRACE_GET_SYSCALL_INFO, run->pid, sizeof *call, call) <= 0) {
      ADD_FAILURE() << "cannot read the traced system call: " << std::strerror(errno);
      EndTracedRun(run);
      return false;
    }
    if (call->op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    ++run->entries;
    run->call = call->entry.nr;
    return true;
  }
  return false;
}

std::string TextOf(const TracedRun& run, uint64_t address) {
  return TextInMemory(run.pid, address);
}

// The path that the run's name `name`, taken from its descriptor `fd` (or
// its working directory for AT_FDCWD), stands for now: its folder without
// links, and its last component as named.
std::string PathOfName(const TracedRun& run, int64_t fd, const std::string& name) {
  std::filesystem::path path(name);
  if (path.is_relative()) {
    std::string link = "/proc/" + std::to_string(run.pid) +
                       (fd == AT_FDCWD ? std::string("/cwd") : "/fd/" + std::to_string(fd));
    std::error_code error;
    path = std::filesystem::read_symlink(link, error) / path;
  }
  return WeakPath(path.string());
}

// The path that the entry of `call` erases or renames onto, as `kind`
// asks; "" for any other call.
std::string NamedPath(const TracedRun& run, const __ptrace_syscall_info& call, NameCall kind) {
  const auto& args = call.entry.args;
  auto fd = [](uint64_t arg) { return static_cast<int64_t>(static_cast<int>(arg)); };
  const uint64_t nr = call.entry.nr;
  if (kind == NameCall::kErase) {
#ifdef SYS_unlink
    if (nr == SYS_unlink) return PathOfName(run, AT_FDCWD, TextOf(run, args[0]));
#endif
    if (nr == SYS_unlinkat) return PathOfName(run, fd(args[0]), TextOf(run, args[1]));
    return "";
  }
#ifdef SYS_rename
  if (nr == SYS_rename) return PathOfName(run, AT_FDCWD, TextOf(run, args[1]));
#endif
  if (nr == SYS_renameat || nr == SYS_renameat2)
    return PathOfName(run, fd(args[2]), TextOf(run, args[3]));
  return "";
}

}  // namespace

bool RunUntilSystemCall(TracedRun* run, int64_t k) {
  __ptrace_syscall_info call{};
  while (NextSystemCall(run, &call)) {
    if (run->entries == k) return true;
  }
  return false;
}

bool RunUntilNameCall(TracedRun* run, NameCall kind, const std::string& path) {
  const std::string wanted = WeakPath(path);
  __ptrace_syscall_info call{};
  while (NextSystemCall(run, &call)) {
    if (NamedPath(*run, call, kind) == wanted) return true;
  }
  return false;
}

std::string TextInMemory(pid_t pid, uint64_t address) {
  int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  char c = 0;
  while (text.size() < 4096 &&
         pread(memory, &c, 1, static_cast<off_t>(address + text.size())) == 1 && c != '\0')
    text += c;
  if (memory >= 0) close(memory);
  return text;
}

bool ChangesFiles(uint64_t call) {
  static const long kCalls[] = {
      SYS_openat,    SYS_write,     SYS_pwrite64,    SYS_writev,          SYS_renameat,
      SYS_renameat2, SYS_unlinkat,  SYS_linkat,      SYS_symlinkat,       SYS_mkdirat,
      SYS_truncate,  SYS_ftruncate, SYS_fallocate,   SYS_copy_file_range, SYS_setxattr,
      SYS_lsetxattr, SYS_fsetxattr, SYS_removexattr, SYS_fremovexattr,    SYS_utimensat,
      SYS_fchmod,    SYS_fchmodat,  SYS_fchown,      SYS_fchownat,
#ifdef SYS_open
      SYS_open,      SYS_creat,     SYS_rename,      SYS_unlink,          SYS_link,
      SYS_symlink,   SYS_mkdir,     SYS_rmdir,       SYS_chmod,
#endif
  };
  for (long number : kCalls) {
    if (call == static_cast<uint64_t>(number)) return true;
  }
  return false;
}

int EndTracedRun(TracedRun* run) {
  Unpin(run);
  if (run->ended) return run->exit_code;
  kill(run->pid, SIGKILL);
  int status = 0;
  for (;;) {
    if (waitpid(run->pid, &status, 0) != run->pid) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "cannot reap the traced run: " << std::strerror(errno);
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
  }
  run->ended = true;
  run->exit_code = ExitCodeOf(status);
  return run->exit_code;
}

}  // namespace testing_support
