// Where a copy is put, on the real binary: the entry that the target name
// resolved to is the one erased for room, replaced and committed, in the
// folder that the rename went into; and an earlier file is erased for room
// only where its room surely comes back.  The disks are small tmpfs mounts.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"
#include "testing/power_cut.h"

namespace e2e {

namespace {

class PlacementTest : public testing_support::InboundTest {};

// A file area that holds NODELIST.ZIP and a sysop's nodelist.zip: the new
// NODELIST.ZIP replaces its exact namesake, also where the disk holds it
// only once that file is erased first, and nodelist.zip stays as it was.
TEST_F(PlacementTest, ACopyReplacesTheEntryItsNameResolvedToBesideACaseTwin) {
  for (const char* disk_size : {"4m", "1m"}) {
    SCOPED_TRACE(std::string("a disk of ") + disk_size);
    LayFreshFolders();
    SmallDisk disk(area(), disk_size);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string exact(400 << 10, 'o');
    const std::string twin(300 << 10, 's');
    WriteFile(Area("NODELIST.ZIP"), exact);
    WriteFile(Area("nodelist.zip"), twin);
    Announced a = {"NODELIST.TIC", "NODELIST.ZIP", PatternBytes(600 << 10), "Nodelist"};
    Announce({a});

    RunResult run = RunAll();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
    EXPECT_EQ(ListFolder(area()), (Names{"NODELIST.ZIP", "nodelist.zip"}));
    EXPECT_TRUE(ReadFile(Area("NODELIST.ZIP")) == a.content);
    EXPECT_TRUE(ReadFile(Area("nodelist.zip")) == twin);
    EXPECT_EQ(ListFolder(inbound()), Names{});
  }
}

// A disk that holds the new copy only once the earlier file is gone, while
// another program reads that file (a download of it in progress): its room
// would not come back, so the copy fails before anything is touched, and
// the earlier file, the announced file and its TIC all stay.
TEST_F(PlacementTest, AnEarlierFileHeldOpenElsewhereIsNotErasedForRoom) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held open elsewhere" : "not held");
    LayFreshFolders();
    SmallDisk disk(area(), "1m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string earlier(600 << 10, 'e');
    WriteFile(Area("BIG.ZIP"), earlier);
    Announced a = {"BIG.TIC", "BIG.ZIP", PatternBytes(700 << 10), "Bigger"};
    Announce({a});
    int reader = held ? open(Area("BIG.ZIP").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (held) {
      ASSERT_GE(reader, 0);
    }

    RunResult run = RunAll();
    if (reader >= 0) close(reader);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ListFolder(area()), Names{"BIG.ZIP"});
    if (held) {
      EXPECT_TRUE(run.err.ends_with(kCopyFailed)) << run.err;
      EXPECT_TRUE(ReadFile(Area("BIG.ZIP")) == earlier);
      EXPECT_EQ(ListFolder(inbound()), (Names{"BIG.TIC", "BIG.ZIP"}));
      EXPECT_TRUE(ReadFile(In("BIG.ZIP")) == a.content);
      EXPECT_EQ(ReadFile(In("BIG.TIC")), TicText(a));
    } else {
      EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
      EXPECT_TRUE(ReadFile(Area("BIG.ZIP")) == a.content);
      EXPECT_EQ(ListFolder(inbound()), Names{});
    }
  }
}

// --- A run stepped from system call to system call -----------------------
//
// The test traces the run (ptrace): it stops the run at a chosen system
// call, changes the file system while the run stands still, and sees which
// folder each rename goes into and which folder each commit reaches.

// A traced run of the built vektic.
struct TracedRun {
  pid_t pid = -1;
  int signal = 0;  // a signal to hand on when the run goes on
  int exit_code = -1;
};

// Starts vektic with `args` in `cwd` under the test's trace, its transcript
// to `transcript`, stopped before its program starts; `pid` is -1 where
// the system lets no process be traced.
TracedRun StartTraced(const std::string& cwd, const std::vector<std::string>& args,
                      const std::string& transcript) {
  std::string binary = VekticBinary();
  std::vector<std::string> words = {binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  TracedRun run;
  run.pid = fork();
  if (run.pid < 0) return run;
  if (run.pid == 0) {
    setsid();
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || out_fd < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    // A leak check at the end of a sanitized build would trace the run
    // itself, which a traced process cannot be.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(run.pid, &status, 0);
  if (ptrace(PTRACE_SETOPTIONS, run.pid, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0) {
    // Not traced (the system forbids it): the run never starts.
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &status, 0);
    run.pid = -1;
  }
  return run;
}

// Lets the run go on to the entry of its next system call, which goes to
// `call`; false once the run has ended, with `exit_code` set.
bool NextCall(TracedRun* run, __ptrace_syscall_info* call) {
  for (;;) {
    ptrace(PTRACE_SYSCALL, run->pid, nullptr, run->signal);
    run->signal = 0;
    int status = 0;
    if (waitpid(run->pid, &status, 0) != run->pid) return false;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      run->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      if (ptrace(PTRACE_GET_SYSCALL_INFO, run->pid, sizeof *call, call) > 0 &&
          call->op == PTRACE_SYSCALL_INFO_ENTRY)
        return true;
      continue;
    }
    // The stop of the exec is no signal; any other stop is one to hand on.
    if (WSTOPSIG(status) != SIGTRAP) run->signal = WSTOPSIG(status);
  }
}

std::string TextOf(const TracedRun& run, uint64_t address) {
  return testing_support::TextInMemory(run.pid, address);
}

// The path of what the run's descriptor `fd` is open on, or of its working
// directory for AT_FDCWD.
std::string PathOfDescriptor(const TracedRun& run, int64_t fd) {
  std::string link = "/proc/" + std::to_string(run.pid) +
                     (fd == AT_FDCWD ? std::string("/cwd") : "/fd/" + std::to_string(fd));
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

// The folder that the path `path`, taken from the folder `from`, puts its
// last component in, as it stands now.
std::string FolderOfPath(const std::string& from, const std::string& path) {
  std::filesystem::path joined =
      path.starts_with("/") ? std::filesystem::path(path) : std::filesystem::path(from) / path;
  std::error_code error;
  return std::filesystem::weakly_canonical(joined.parent_path(), error).string();
}

// "into FOLDER" for a rename and "commit FOLDER" for a commit of a folder,
// from the entry of the call `call`; "" for any other call.
std::string PlacementStep(const TracedRun& run, const __ptrace_syscall_info& call) {
  const auto& args = call.entry.args;
  auto fd = [](uint64_t arg) { return static_cast<int64_t>(static_cast<int>(arg)); };
  switch (call.entry.nr) {
#ifdef SYS_rename
    case SYS_rename:
      return "into " + FolderOfPath(PathOfDescriptor(run, AT_FDCWD), TextOf(run, args[1]));
#endif
    case SYS_renameat:
    case SYS_renameat2:
      return "into " + FolderOfPath(PathOfDescriptor(run, fd(args[2])), TextOf(run, args[3]));
    case SYS_fsync:
    case SYS_fdatasync: {
      std::string path = PathOfDescriptor(run, fd(args[0]));
      std::error_code error;
      return std::filesystem::is_directory(path, error) ? "commit " + path : "";
    }
    default:
      return "";
  }
}

// True when the call `call` opens a name that ends in `leaf`.
bool Opens(const TracedRun& run, const __ptrace_syscall_info& call, const std::string& leaf) {
  uint64_t name = 0;
  if (call.entry.nr == SYS_openat) name = call.entry.args[1];
#ifdef SYS_open
  if (call.entry.nr == SYS_open) name = call.entry.args[0];
#endif
  if (name == 0) return false;
  std::string text = TextOf(run, name);
  return text == leaf || text.ends_with("/" + leaf);
}

// The sysop replaces the file area between two jobs of a group with a fresh
// folder of the same name (mv files files.old; mkdir files) that already
// holds the second job's target name.  Every copy is committed in the
// folder that its rename went into: the first in the folder now called
// files.old, the second in the new files.
TEST_F(PlacementTest, EachCopyIsCommittedInTheFolderItsRenameWentInto) {
  Announced first = {"A.TIC", "A.ZIP", "the first file", "First"};
  Announced second = {"B.TIC", "B.ZIP", "the second file", "Second"};
  Announce({first, second});
  const std::string old_area = area() + ".old";
  TracedRun run = StartTraced(inbound(), Args(), root_ / "transcript");
  if (run.pid < 0) GTEST_SKIP() << "the system lets no process be traced (ptrace)";
  std::vector<std::string> steps;
  bool replaced = false;
  __ptrace_syscall_info call{};
  while (NextCall(&run, &call)) {
    if (!replaced && Opens(run, call, "B.TIC")) {
      // The first job's copy waits, whole, for its group's commit: its
      // file and TIC stay until then.
      EXPECT_EQ(ListFolder(inbound()), (Names{"A.TIC", "A.ZIP", "B.TIC", "B.ZIP"}));
      std::filesystem::rename(area(), old_area);
      MakeFolder(area());
      WriteFile(Area("B.ZIP"), "an earlier second file");
      replaced = true;
      steps.push_back("replaced");
    }
    std::string step = PlacementStep(run, call);
    if (!step.empty()) steps.push_back(step);
  }
  EXPECT_EQ(run.exit_code, 0) << ReadFile(root_ / "transcript");
  EXPECT_TRUE(replaced);
  EXPECT_EQ(ReadFile(old_area + "/A.ZIP"), first.content);
  EXPECT_EQ(ReadFile(Area("B.ZIP")), second.content);
  EXPECT_EQ(ListFolder(inbound()), Names{});
  // The paths are those at the moment of each call: the group's two
  // renames and the commit of each folder once, the first folder by then
  // called files.old, then the listing's folder, committed with the
  // listing at the group's first end in the run, once its entries are in.
  const std::string area_path = std::filesystem::canonical(area()).string();
  const std::string old_path = std::filesystem::canonical(old_area).string();
  const std::string lists_path = std::filesystem::canonical(lists()).string();
  const Names expected = {"replaced",           "into " + old_path,    "into " + area_path,
                          "commit " + old_path, "commit " + area_path, "commit " + lists_path};
  EXPECT_EQ(steps, expected);
}

// The steps of a group as the trace shows them: a file's commit, a rename
// into a folder, a folder's commit, an erase in the inbound.
std::string GroupStep(const TracedRun& run, const __ptrace_syscall_info& call) {
  const auto& args = call.entry.args;
  switch (call.entry.nr) {
#ifdef SYS_unlink
    case SYS_unlink:
      return "erase " + std::filesystem::path(TextOf(run, args[0])).filename().string();
#endif
    case SYS_unlinkat:
      return "erase " + std::filesystem::path(TextOf(run, args[1])).filename().string();
    case SYS_fsync:
    case SYS_fdatasync: {
      std::string step = PlacementStep(run, call);
      return step.empty() ? "commit a file" : "commit the folder";
    }
    default:
      return PlacementStep(run, call).empty() ? "" : "rename";
  }
}

// The listing is committed first (and its folder, the first time in a
// run), so that no commit of a copy falls between its entries and its own
// commit; then the copies of the group are each committed, renamed into
// place, and their folder is committed once; only then are the files and
// the TICs erased, in job order.
TEST_F(PlacementTest, AGroupIsCommittedAndPlacedBeforeAnySourceIsErased) {
  Announce({{"A.TIC", "A.ZIP", "the first file", "First"},
            {"B.TIC", "B.ZIP", "the second file", "Second"},
            {"C.TIC", "C.ZIP", "the third file", "Third"}});
  TracedRun run = StartTraced(inbound(), Args(), root_ / "transcript");
  if (run.pid < 0) GTEST_SKIP() << "the system lets no process be traced (ptrace)";
  Names steps;
  __ptrace_syscall_info call{};
  while (NextCall(&run, &call)) {
    std::string step = GroupStep(run, call);
    // The erases of the listing's lock and of other files are not the
    // group's.
    if (step.starts_with("erase ") && !step.ends_with(".ZIP") && !step.ends_with(".TIC")) continue;
    if (!step.empty()) steps.push_back(step);
  }
  EXPECT_EQ(run.exit_code, 0) << ReadFile(root_ / "transcript");
  const Names expected = {"commit a file",
                          "commit a file",
                          "commit a file",
                          "rename",
                          "rename",
                          "rename",
                          "commit the folder",
                          "commit a file",
                          "commit the folder",
                          "erase A.ZIP",
                          "erase A.TIC",
                          "erase B.ZIP",
                          "erase B.TIC",
                          "erase C.ZIP",
                          "erase C.TIC"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(ListFolder(inbound()), Names{});
}

// A mailer puts a new file under the name of a job whose copy waits for
// its group's commit: the file copied is gone from the inbound, and the
// one that came is not erased at the group's end, nor its TIC; the next
// run takes it.
TEST_F(PlacementTest, AFileReplacedWhileItsGroupWaitsStays) {
  Announce({{"A.TIC", "A.ZIP", "the first file", "First"},
            {"B.TIC", "B.ZIP", "the second file", "Second"}});
  TracedRun run = StartTraced(inbound(), Args(), root_ / "transcript");
  if (run.pid < 0) GTEST_SKIP() << "the system lets no process be traced (ptrace)";
  bool replaced = false;
  __ptrace_syscall_info call{};
  while (NextCall(&run, &call)) {
    if (!replaced && Opens(run, call, "B.TIC")) {
      WriteFile(root_ / "new.ZIP", "a new first file");
      std::filesystem::rename(root_ / "new.ZIP", inbound() + "/A.ZIP");
      replaced = true;
    }
  }
  EXPECT_EQ(run.exit_code, 0) << ReadFile(root_ / "transcript");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(ReadFile(Area("A.ZIP")), "the first file");
  EXPECT_EQ(ReadFile(Area("B.ZIP")), "the second file");
  EXPECT_EQ(ListFolder(inbound()), (Names{"A.TIC", "A.ZIP"}));
  EXPECT_EQ(ReadFile(inbound() + "/A.ZIP"), "a new first file");
}

// Two jobs of one group whose copies take one target name (the copy path
// names a file), with a third after: the first copy stands, the second
// fails as a copy onto this run's own copy does and keeps its file and
// TIC, as does the third.  Two names that differ in case only: the
// second copy of the name fails, the job between goes on.  Each failure
// is told at once, in its job's place.
TEST_F(PlacementTest, TwoJobsOfAGroupForOneTargetName) {
  Announce({{"A1.TIC", "A.ZIP", "the first", "First"},
            {"A2.TIC", "B.ZIP", "the second", "Second"},
            {"A3.TIC", "C.ZIP", "the third", "Third"}});
  RunResult run = Run({"A?.TIC", area() + "/ONE.ZIP", listing()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The failure is told in its job's place, before the next job's entry.
  EXPECT_LT(run.err.find("FileCopy Error!"), run.err.find("C.ZIP")) << run.err;
  EXPECT_EQ(ListFolder(area()), (Names{"ONE.ZIP"}));
  EXPECT_EQ(ReadFile(Area("ONE.ZIP")), "the first");
  EXPECT_EQ(ListFolder(inbound()), (Names{"A2.TIC", "A3.TIC", "B.ZIP", "C.ZIP"}));

  LayFreshFolders();
  Announce({{"A1.TIC", "a.zip", "the first", "First"},
            {"A2.TIC", "B.ZIP", "the second", "Second"},
            {"A3.TIC", "A.ZIP", "the third", "Third"}});
  run = RunAll();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ListFolder(area()), (Names{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(ReadFile(Area("A.ZIP")), "the first");
  EXPECT_EQ(ListFolder(inbound()), (Names{"A.ZIP", "A3.TIC"}));
}

// Another run that copies into the same file area while a group waits
// sweeps the temporary files of killed runs there, and leaves the group's
// own: each is held open deny-read-write until the group has placed it.
TEST_F(PlacementTest, AnotherRunsSweepLeavesAWaitingGroupsCopies) {
  Announce({{"A.TIC", "A.ZIP", "the first file", "First"},
            {"B.TIC", "B.ZIP", "the second file", "Second"}});
  const std::string other = root_ / "other";
  MakeFolder(other);
  WriteInbound(other, {{"C.TIC", "C.ZIP", "the third file", "Third"}});
  TracedRun run = StartTraced(inbound(), Args(), root_ / "transcript");
  if (run.pid < 0) GTEST_SKIP() << "the system lets no process be traced (ptrace)";
  bool swept = false;
  __ptrace_syscall_info call{};
  while (NextCall(&run, &call)) {
    if (!swept && Opens(run, call, "B.TIC")) {
      // A's copy waits under its temporary name; the other run sweeps.
      RunResult second = RunVektic(other, {"*.TIC", area(), lists() + "/OTHER.DIR"});
      EXPECT_EQ(second.exit_code, 0) << second.err;
      swept = true;
    }
  }
  EXPECT_EQ(run.exit_code, 0) << ReadFile(root_ / "transcript");
  ASSERT_TRUE(swept);
  EXPECT_EQ(ReadFile(Area("A.ZIP")), "the first file");
  EXPECT_EQ(ReadFile(Area("B.ZIP")), "the second file");
  EXPECT_EQ(ReadFile(Area("C.ZIP")), "the third file");
  EXPECT_EQ(ListFolder(inbound()), Names{});
  EXPECT_EQ(ListFolder(other), Names{});
}

}  // namespace

}  // namespace e2e
