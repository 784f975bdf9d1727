// Entries that another program swaps or holds while a run works on them, on
// the real binary: a TIC replaced by a symbolic link before its erase, and
// files held with a lease (as NFS read delegations and Samba's kernel
// oplocks hold them) that the holder lets go as soon as it is asked.  The
// test pauses a run at a known point by holding the listing's lock, as
// another run would hold it.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

const std::string kOldEntries = "OLD.ZIP            10  01-01-95  .An entry of before\r\n";

// Another process that holds a lease of `type` (F_RDLCK or F_WRLCK) on a
// file and lets it go as soon as the kernel asks, by the lease-break
// signal, as an NFS server or Samba does once its client has answered.
// It says "b" on its pipe when it was asked, before it lets go, so that
// once an open that met the lease has gone on, the pipe holds it.
class LeaseHolder {
 public:
  LeaseHolder(const std::string& path, int type) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) Hold(path, type, report[1]);
    close(report[1]);
    fd_ = report[0];
    char held = 0;
    held_ = pid_ > 0 && read(fd_, &held, 1) == 1 && held == 'h';
  }
  ~LeaseHolder() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool held() const { return held_; }
  // True when the holder was asked to let go (and so let go).
  bool asked() {
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    char said = 0;
    return read(fd_, &said, 1) == 1 && said == 'b';
  }

 private:
  // The holder's side, in the child: only calls that are safe after fork.
  [[noreturn]] static void Hold(const std::string& path, int type, int report) {
    // What the test holds (the listing's lock among it) is not the
    // holder's to keep.
    close_range(3, static_cast<unsigned>(report) - 1, 0);
    close_range(static_cast<unsigned>(report) + 1, ~0u, 0);
    sigset_t asked;
    sigemptyset(&asked);
    sigaddset(&asked, SIGIO);
    sigprocmask(SIG_BLOCK, &asked, nullptr);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fcntl(fd, F_SETLEASE, type) != 0) {
      (void)!write(report, "x", 1);
      _exit(1);
    }
    (void)!write(report, "h", 1);
    siginfo_t info;
    while (sigwaitinfo(&asked, &info) < 0) {
    }
    (void)!write(report, "b", 1);
    fcntl(fd, F_SETLEASE, F_UNLCK);
    _exit(0);
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool held_ = false;
};

// The open events on `path` from the moment of the call: a FIFO, a device
// or a file opened by anyone shows here, and a look at its status or a
// look at a link to it does not.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << std::strerror(errno);
  }
  ~OpenWatch() { close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  // True when the watched file was opened since the watch began.  The
  // event is queued inside the open itself, so every open of a process
  // that has ended shows.
  bool Opened() {
    alignas(struct inotify_event) char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

class HeldEntriesTest : public testing_support::InboundTest {
 protected:
  HeldEntriesTest() { MakeFolder(outside()); }
  std::string outside() const { return root_ / "outside"; }

  // The one job of these tests, and the listing it is written to.
  void LayJob() {
    LayFreshFolders();
    WriteFile(listing(), kOldEntries);
    Announce({{"A.TIC", "A.ZIP", "announced bytes", "Held or swapped", "HELD"}});
  }
  // The job done whole: listed, copied, both files gone from the inbound.
  void ExpectJobDone(const std::vector<std::string>& left_in_inbound = {}) {
    EXPECT_EQ(ReadFile(Area("A.ZIP")), "announced bytes");
    std::string listed = ReadFile(listing());
    EXPECT_TRUE(listed.starts_with(kOldEntries + "A.ZIP ")) << listed;
    EXPECT_EQ(ListFolder(inbound()), left_in_inbound);
  }
};

// A TIC replaced by a link while its job waits for the listing: the erase
// that ends the job never opens what the link leads to (a FIFO would stall
// or wake whoever waits on it, a device would notice, a file could sit on
// a stalled mount), and the link is left as it is.
TEST_F(HeldEntriesTest, AnEraseNeverOpensWhatALinkPutInTheTicsPlaceLeadsTo) {
  const bool root = geteuid() == 0;
  if (!root) std::printf("not root: the device case is left out (mknod needs root)\n");
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
      {"a plain file",
       [](const std::string& p) {
         WriteFile(p, "Area HELD\r\nFile A.ZIP\r\nDesc Another TIC\r\n");
         return true;
       }},
      {"a device",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!root && std::string(c.what) == "a device") continue;
    LayJob();
    const std::string target = outside() + "/TARGET";
    std::remove(target.c_str());
    ASSERT_TRUE(c.make(target)) << std::strerror(errno);
    OpenWatch watch(target);
    HeldListing held(listing());
    Child child = StartVektic(inbound(), Args());
    ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
    // The TIC was read; now a link takes its place, in one step.
    ASSERT_EQ(symlink(target.c_str(), In(".swap").c_str()), 0);
    ASSERT_EQ(rename(In(".swap").c_str(), In("A.TIC").c_str()), 0);
    held.Release();
    EXPECT_EQ(Finish(&child), 0) << child.transcript;
    EXPECT_FALSE(watch.Opened()) << "what the link leads to was opened";
    ExpectJobDone({"A.TIC"});
    char points_to[4096];
    ssize_t n = readlink(In("A.TIC").c_str(), points_to, sizeof points_to);
    EXPECT_EQ(std::string(points_to, n < 0 ? 0 : static_cast<size_t>(n)), target)
        << "the link stays";
    struct stat info;
    EXPECT_EQ(lstat(target.c_str(), &info), 0) << "what it leads to stays";
  }
}

// A file held with a lease by a process that lets go when asked: each open
// of the run that meets it waits for the holder, as the shell's `>>` would,
// and goes on.  The read lease on the listing meets the listing's open for
// writing; on the announced file, its size probe, or (taken while the run
// waits for the listing) the copy's open of its source; a write lease on
// the TIC meets the TIC's read.
TEST_F(HeldEntriesTest, AnOpenThatMeetsALeaseWaitsForTheHolderToLetGo) {
  const struct {
    const char* what;
    std::string file;  // the file leased, in the inbound or the listing
    int type;
    bool while_waiting;  // the lease is taken while the run waits for the listing
  } cases[] = {
      {"a read lease on the listing", "", F_RDLCK, false},
      {"a read lease on the announced file", "A.ZIP", F_RDLCK, false},
      {"a read lease on the source, taken after its size probe", "A.ZIP", F_RDLCK, true},
      {"a write lease on the TIC", "A.TIC", F_WRLCK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayJob();
    std::string leased = c.file.empty() ? listing() : In(c.file);
    Child child;
    if (c.while_waiting) {
      HeldListing held(listing());
      child = StartVektic(inbound(), Args());
      ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
      LeaseHolder holder(leased, c.type);
      ASSERT_TRUE(holder.held()) << "no lease could be taken";
      held.Release();
      EXPECT_EQ(Finish(&child), 0) << child.out << child.transcript;
      EXPECT_TRUE(holder.asked()) << "the run never met the lease";
    } else {
      LeaseHolder holder(leased, c.type);
      ASSERT_TRUE(holder.held()) << "no lease could be taken";
      child = StartVektic(inbound(), Args());
      EXPECT_EQ(Finish(&child), 0) << child.out << child.transcript;
      EXPECT_TRUE(holder.asked()) << "the run never met the lease";
    }
    ExpectJobDone();
  }
}

}  // namespace

}  // namespace e2e
