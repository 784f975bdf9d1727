// Power cuts for the end-to-end tests: an ext4 file system of a test's own
// on a loop device, cut off from its disk as a power cut cuts it off, then
// mounted again, which replays its journal as the first mount after a cut
// does; and runs of the built vektic traced system call by system call, so
// that a cut, or a kill, comes at a moment of the run's own, the same on a
// slow machine as on a fast one.
#ifndef VEKTIC_TESTING_POWER_CUT_H_
#define VEKTIC_TESTING_POWER_CUT_H_

#include <sched.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// An ext4 image file of `mebibytes` MiB made with mkfs.ext4 in `folder`
// and loop-mounted (mount -o loop) on `folder`/mnt while the object lives;
// unmounted on every road out.  Where it cannot be had (not root, no
// mkfs.ext4, a loop mount refused) mounted() is false and why() says why.
class Ext4Image {
 public:
  Ext4Image(const std::string& folder, int mebibytes);
  ~Ext4Image();
  Ext4Image(const Ext4Image&) = delete;
  Ext4Image& operator=(const Ext4Image&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // The mount point, the root of the file system.
  const std::string& root() const { return root_; }

  // Commits all that was written to the file system so far (syncfs), so
  // that a cut after it keeps it; fails the test on error.
  void Sync();
  // Cuts the file system off from its disk as a power cut would:
  // FS_IOC_SHUTDOWN without a flush of the journal, so that nothing it
  // has not committed reaches the disk, and every later access fails.
  // Fails the test on error.
  void CutPower();
  // Unmounts the file system and mounts the image again, which replays
  // its journal.  False, with the test failed, when either step fails.
  bool Remount();
  // Gives each file of `paths` (paths under root()) the status-change time
  // `seconds` since 1970, which no call of the system can set: the file
  // system is unmounted, debugfs writes the time into each inode, and it is
  // mounted again.  False where debugfs is not installed (why() says so),
  // and, with the test failed, when a step fails.
  bool SetStatusChangeTime(const std::vector<std::string>& paths, int64_t seconds);

 private:
  bool Mount();
  void Unmount(bool lazy);

  std::string image_;
  std::string root_;
  bool mounted_ = false;
  std::string why_;
  int root_fd_ = -1;  // open on the root while mounted, for syncfs and the cut
};

// A run of the built vektic traced by the calling thread: it stops at the
// entry of each of its system calls, and its entries after its exec are
// counted.
struct TracedRun {
  pid_t pid = -1;
  int64_t entries = 0;  // system-call entries so far
  uint64_t call = 0;    // the number of the system call of the last entry
  bool ended = false;
  int exit_code = -1;   // once ended: the exit status, or 128 + the signal
  bool pinned = false;  // the tracer's processors are kept in `processors`
  cpu_set_t processors{};
};

// Starts vektic in `cwd` with `args`, its output to /dev/null, traced and
// held before its first system call.  The calling thread and the run are
// held to one processor until EndTracedRun, which every run must meet.  A
// run that cannot be started or traced fails the test and comes back
// ended.
TracedRun StartTracedRun(const std::string& cwd, const std::vector<std::string>& args);
// Lets the run go on until the entry of its `k`-th system call, where it
// stays stopped with that call not made; false when it ended before.
bool RunUntilSystemCall(TracedRun* run, int64_t k);
// The calls on a name that RunUntilNameCall stops at: an erase (unlink,
// unlinkat) of the name, or a rename (rename, renameat, renameat2) onto it.
enum class NameCall { kErase, kRenameOnto };
// Lets the run go on until the entry of its first call of `kind` on the
// file `path` (named by any path that leads to it through the same
// folder), where it stays stopped with that call not made; false when it
// ended before.
bool RunUntilNameCall(TracedRun* run, NameCall kind, const std::string& path);
// True when the system call of number `call` may change what a file
// system holds (a write, an open that may create, a rename, an erase, an
// attribute or a time set): the calls at whose entry a kill leaves a state
// of the disk that a kill at no other call leaves.  Cannot fail.
bool ChangesFiles(uint64_t call);
// The text at `address` in the memory of the stopped traced process
// `pid`, up to its NUL, at most 4096 bytes: the name a system call was
// given.  "" where the memory cannot be read.
std::string TextInMemory(pid_t pid, uint64_t address);
// Kills a run that has not ended (SIGKILL) and reaps it, and gives the
// calling thread its processors back; the run's exit code.
int EndTracedRun(TracedRun* run);

}  // namespace testing_support

#endif  // VEKTIC_TESTING_POWER_CUT_H_
