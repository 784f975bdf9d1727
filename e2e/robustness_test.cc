// Faults on the real binary: full disks, kills at random moments, breaks
// during a long copy, runs that start together in one inbound, and hostile
// names.  Each test checks what a sysop relies on afterwards: nothing lost,
// nothing copied twice, and no file touched outside the inbound.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/folder_events.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// --- Inbounds --------------------------------------------------------------

// `count` files of mixed sizes: every fifth some MB, so that a kill or a
// break can land in the middle of its copy, the others up to 20 KB; some
// descriptions long enough for continuation lines.
std::vector<Announced> MixedFiles(std::mt19937* random, int count) {
  std::vector<Announced> files;
  for (int i = 0; i < count; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "F%03d", i);
    size_t size = i % 5 == 0 ? 1000000 + (*random)() % 3000000 : (*random)() % 20000;
    std::string description = "File number " + std::to_string(i);
    if (i % 3 == 0) description += " with a description long enough to be cut into pieces";
    files.push_back({std::string(stem) + ".TIC", std::string(stem) + ".ZIP",
                     RandomBytes(random, size), description});
  }
  return files;
}

// The listing split into entries: an entry starts at every line that does
// not start with a blank.  Keyed by the file name the entry starts with.
std::map<std::string, std::string> EntriesOf(const std::string& listing) {
  std::map<std::string, std::string> entries;
  std::string name;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    end = end == std::string::npos ? listing.size() : end + 1;
    std::string line = listing.substr(start, end - start);
    if (line[0] != ' ') name = line.substr(0, line.find(' '));
    entries[name] += line;
    start = end;
  }
  return entries;
}

// Checks that `listing` is made of the entries in `entries`, each piece a
// whole entry or the start of one that a kill broke off, and that every
// entry stands in it whole at least once.
void ExpectEntriesWholeOrBrokenOff(const std::string& listing,
                                   const std::map<std::string, std::string>& entries) {
  std::map<std::string, int> whole;
  size_t at = 0;
  while (at < listing.size()) {
    size_t best = 0;
    std::string best_name;
    for (const auto& [name, entry] : entries) {
      size_t common = 0;
      while (common < entry.size() && at + common < listing.size() &&
             entry[common] == listing[at + common])
        ++common;
      if (common > best) {
        best = common;
        best_name = name;
      }
    }
    ASSERT_GT(best, 0u) << "the listing holds text of no entry at byte " << at << ": "
                        << listing.substr(at, 80);
    if (best == entries.at(best_name).size()) ++whole[best_name];
    at += best;
  }
  for (const auto& [name, entry] : entries) {
    EXPECT_GE(whole[name], 1) << "no whole listing entry for " << name;
  }
}

// --- Full disks --------------------------------------------------------------

int64_t FreeBytes(const std::string& folder) {
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

// Takes all the room but `keep` bytes left on the file system of `folder`
// with the open file `fd`.
void FillUp(int fd, const std::string& folder, int64_t keep = 0) {
  int64_t room = FreeBytes(folder) - keep;
  if (room > 0) {
    ASSERT_EQ(posix_fallocate(fd, 0, room), 0);
  }
  if (keep > 0) return;
  // What fallocate leaves over, a page here and there, goes block by block.
  std::string block(4096, 'x');
  lseek(fd, 0, SEEK_END);
  while (write(fd, block.data(), block.size()) > 0) {
  }
}

void FillUp(const std::string& folder) {
  int fd = open((folder + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  FillUp(fd, folder);
  close(fd);
}

class RobustnessTest : public testing_support::InboundTest {
 protected:
  // What a clean run makes of `files`: its listing entries by name, and
  // its transcript.
  struct CleanRun {
    std::map<std::string, std::string> entries;
    std::string echo;
    double seconds = 0;  // what the run took on this machine
  };
  CleanRun RunClean(const std::vector<Announced>& files) {
    TempFolder clean;
    MakeFolder(clean / "in");
    MakeFolder(clean / "out");
    WriteInbound(clean / "in", files);
    auto start = std::chrono::steady_clock::now();
    RunResult run = RunVektic(clean / "in", {"*.TIC", clean / "out", clean / "L.DIR"});
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exit_code, 0);
    return {EntriesOf(ReadFile(clean / "L.DIR")), run.err, took.count()};
  }

  // The inbound is empty, and the area holds every file once, whole.
  void ExpectAllDelivered(const std::vector<Announced>& files) {
    EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& a : files) names.push_back(a.file);
    EXPECT_EQ(ListFolder(area()), names);
    for (const auto& a : files) {
      EXPECT_TRUE(ReadFile(area() + "/" + a.file) == a.content) << a.file << " differs";
    }
  }
};

TEST_F(RobustnessTest, TooLittleRoomKeepsFileAndTicAndListsNothing) {
  SmallDisk small(area(), "1m");
  if (!small.mounted()) GTEST_SKIP() << small.why();
  std::mt19937 random(1);
  Announced big = {"A.TIC", "BIG.ZIP", RandomBytes(&random, 2000000), "Too big"};
  Announce({big});
  RunResult run = RunVektic(inbound(), Args());
  EXPECT_EQ(run.exit_code, 0);
  CleanRun clean = RunClean({big});
  EXPECT_EQ(run.err, clean.echo + "FileCopy Error!\n");
  EXPECT_EQ(ReadFile(listing()), "");
  EXPECT_TRUE(ReadFile(In("BIG.ZIP")) == big.content);
  EXPECT_EQ(ReadFile(In("A.TIC")), TicText(big));
  EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});
}

// Holds every process that opens a file on the file system mounted at
// `place`, or a file in the folder `place`, inside its open (or that reads
// the file `place`, inside the read) until the test lets it go: the kernel
// waits for the answer to a permission event.  Where the system gives no
// such events (they need CAP_SYS_ADMIN), why() says why.
enum class Watch { kMount, kFolder, kReads };

class HeldOpens {
 public:
  HeldOpens(const std::string& place, Watch watch)
      : fd_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY)) {
    unsigned flags = FAN_MARK_ADD | (watch == Watch::kMount ? FAN_MARK_MOUNT : 0u);
    uint64_t mask = watch == Watch::kReads ? FAN_ACCESS_PERM : FAN_OPEN_PERM;
    if (watch == Watch::kFolder) mask |= FAN_EVENT_ON_CHILD;
    if (fd_ < 0) {
      why_ = std::string("cannot watch opens (fanotify): ") + std::strerror(errno);
    } else if (fanotify_mark(fd_, flags, mask, AT_FDCWD, place.c_str()) != 0) {
      why_ = std::string("cannot watch opens in ") + place + " (fanotify): " + std::strerror(errno);
    }
  }
  ~HeldOpens() { Stop(); }
  const std::string& why() const { return why_; }

  // Lets every open (or read) through until `pid` opens (or reads) `path`;
  // returns with that process held inside the call, or false when none
  // came in `seconds`.
  bool WaitForOpen(pid_t pid, const std::string& path, int seconds = 60) {
    return WaitFor(pid, path, false, seconds);
  }
  // As WaitForOpen, for a hidden file in `folder`: one whose name starts
  // with a period, as the hidden file that a copy is written into.
  bool WaitForHiddenOpen(pid_t pid, const std::string& folder, int seconds = 60) {
    return WaitFor(pid, folder + "/.", true, seconds);
  }
  // Lets the held call go on; later ones are held again until answered.
  void Release() {
    if (held_ >= 0) Answer(held_);
    held_ = -1;
  }
  // Lets the held call go on, and every call after it.
  void Stop() {
    Release();
    if (fd_ >= 0) close(fd_);  // closing the group lets every open through
    fd_ = -1;
  }

 private:
  // Waits for `path`, or with `hidden` for a name in its folder that starts
  // with its last part.
  bool WaitFor(pid_t pid, const std::string& path, bool hidden, int seconds) {
    // The kernel names the opened file by its path with no link in it.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string wanted =
        hidden ? std::filesystem::weakly_canonical(folder).string() + path.substr(path.rfind('/'))
               : std::filesystem::weakly_canonical(path).string();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t length = read(fd_, buffer, sizeof buffer);
      bool found = false;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
        if (event->fd < 0) continue;
        std::string opened = PathOf(event->fd);
        bool match = hidden ? opened.starts_with(wanted) &&
                                  opened.find('/', wanted.size()) == std::string::npos
                            : opened == wanted;
        if (event->pid == pid && match && held_ < 0) {
          held_ = event->fd;
          found = true;
        } else {
          Answer(event->fd);
        }
      }
      if (found) return true;
    }
    return false;
  }
  static std::string PathOf(int fd) {
    char path[4096];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  }
  void Answer(int event_fd) {
    fanotify_response response = {event_fd, FAN_ALLOW};
    if (write(fd_, &response, sizeof response) != sizeof response) ADD_FAILURE() << "no answer";
    close(event_fd);
  }

  int fd_;
  int held_ = -1;
  std::string why_;
};

TEST_F(RobustnessTest, ADiskThatFillsDuringTheCopyKeepsFileAndTic) {
  SmallDisk room(area(), "8m");
  if (!room.mounted()) GTEST_SKIP() << room.why();
  std::mt19937 random(2);
  Announced big = {"A.TIC", "BIG.ZIP", RandomBytes(&random, 4 << 20), "Fills the disk"};
  Announce({big});
  // The filler is opened before the opens are watched, so that filling it
  // meets no watch.
  int filler = open((area() + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(filler, 0);
  HeldOpens opens(area(), Watch::kMount);
  if (!opens.why().empty()) {
    close(filler);
    GTEST_SKIP() << opens.why();
  }
  // The run is held in the open of the hidden file it copies into, after
  // the free-space check passed; meanwhile another process takes all the
  // room but 1 MB, so that the copy breaks off after its first MB.
  Child child = StartVektic(inbound(), Args());
  ASSERT_TRUE(opens.WaitForHiddenOpen(child.pid, area())) << "the copy was never opened";
  FillUp(filler, area(), 1 << 20);
  close(filler);
  opens.Stop();
  EXPECT_EQ(Finish(&child), 0);
  EXPECT_NE(child.transcript.find("FileCopy Error!\n"), std::string::npos) << child.transcript;
  EXPECT_TRUE(ReadFile(In("BIG.ZIP")) == big.content);
  EXPECT_EQ(ReadFile(In("A.TIC")), TicText(big));
  EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"FILLER"});  // no partial copy
}

// The names in `folder` that start with a period: the hidden files a copy
// is written into.
std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : ListFolder(folder)) {
    if (name[0] == '.') hidden.push_back(name);
  }
  return hidden;
}

// A kill -9 in the middle of a copy, held at a chosen point of it: the
// target name holds the earlier file, or nothing, and never a part of the
// new copy; the hidden file that the copy was written into goes at the
// next run, which makes the copy whole.
TEST_F(RobustnessTest, AKillDuringACopyLeavesNoPartOfItUnderTheTargetName) {
  SmallDisk room(area(), "128m");
  if (!room.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  struct Case {
    const char* moment;
    Watch watch;
    int passed;    // held calls let through before the kill
    bool earlier;  // an earlier file of the name stands in the area
  };
  const Case cases[] = {
      {"in the open of the copy", Watch::kMount, 0, false},
      {"in the open of the copy", Watch::kMount, 0, true},
      {"after two steps of the data", Watch::kReads, 2, false},
      {"after two steps of the data", Watch::kReads, 2, true},
  };
  const std::string earlier = std::string(1 << 20, 'e');
  Announced big = {"A.TIC", "BIG.ZIP", PatternBytes(24 << 20), "Killed in its copy"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.moment) + (c.earlier ? ", over an earlier file" : ""));
    for (const std::string& name : ListFolder(area())) std::remove(Area(name).c_str());
    if (c.earlier) WriteFile(Area("BIG.ZIP"), earlier);
    Announce({big});
    HeldOpens held(c.watch == Watch::kMount ? area() : In("BIG.ZIP"), c.watch);
    if (!held.why().empty()) GTEST_SKIP() << held.why();
    Child child = StartVektic(inbound(), Args(), Output::kDiscard);
    for (int passed = 0; passed <= c.passed; ++passed) {
      held.Release();
      ASSERT_TRUE(c.watch == Watch::kMount ? held.WaitForHiddenOpen(child.pid, area())
                                           : held.WaitForOpen(child.pid, In("BIG.ZIP")))
          << "the copy never came so far";
    }
    kill(child.pid, SIGKILL);
    held.Stop();
    EXPECT_EQ(Finish(&child), 128 + SIGKILL);

    std::vector<std::string> hidden = HiddenNames(area());
    ASSERT_EQ(hidden.size(), 1u) << "the copy's hidden file";
    std::vector<std::string> expected = hidden;
    if (c.earlier) expected.push_back("BIG.ZIP");
    EXPECT_EQ(ListFolder(area()), expected);
    if (c.earlier) {
      EXPECT_TRUE(ReadFile(Area("BIG.ZIP")) == earlier);
    }
    if (c.passed > 0) {
      EXPECT_FALSE(ReadFile(Area(hidden[0])).empty()) << "killed before any data";
    }
    EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "BIG.ZIP"}));

    RunResult next = RunVektic(inbound(), Args());
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"BIG.ZIP"});
    EXPECT_TRUE(ReadFile(Area("BIG.ZIP")) == big.content);
    EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
  }
}

TEST_F(RobustnessTest, AListingOnAFullDiskEndsTheRunWith101) {
  SmallDisk full(lists(), "64k");
  if (!full.mounted()) GTEST_SKIP() << full.why();
  FillUp(lists());
  Announced file = {"A.TIC", "A.ZIP", "some data", "Listed on a full disk"};
  Announce({file});
  RunResult run = RunVektic(inbound(), Args());
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_TRUE(
      std::regex_match(run.out, std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << run.out;
  // The entry is echoed at its job; it is written once its copy stands,
  // at the group's end, where the listing's failure keeps the job's file
  // and TIC, says so, and then ends the run with the line that explains
  // the error.  The copy stands unlisted until a run can list it.
  EXPECT_EQ(run.err, RunClean({file}).echo + "Listing " + listing() +
                         " could not be written: its files kept\nthe listing " + listing() +
                         " cannot be written (disk full); every run stops here until it can\n");
  EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  EXPECT_EQ(ReadFile(In("A.TIC")), TicText(file));
  EXPECT_EQ(ReadFile(listing()), "");
  EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"A.ZIP"});
}

// --- Kills -------------------------------------------------------------------

void SleepSeconds(double seconds) {
  auto whole = static_cast<time_t>(seconds);
  timespec pause{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The identity of a file at one moment: a file made anew, or written to,
// differs from what it was.
struct FileState {
  ino_t inode = 0;
  off_t size = -1;
  timespec changed{};
  bool operator==(const FileState& o) const {
    return inode == o.inode && size == o.size && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileState StateOf(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_size, info.st_ctim};
}

// What a run over an inbound has left: the work still to do, and the
// hidden temporary files in the area that copies are written into.
struct Leftover {
  int tics = 0;
  size_t bytes = 0;
  // The sizes of the files still to be copied, in the order of their TICs'
  // names, which is the order the run takes them in.
  std::vector<size_t> copies;
  std::map<std::string, FileState> temporaries;  // by name
};

Leftover LeftoverOf(const std::string& inbound, const std::string& area,
                    const std::vector<Announced>& files) {
  Leftover left;
  std::map<std::string, size_t> by_tic;
  for (const auto& a : files) {
    if (!PathExists(inbound + "/" + a.tic)) continue;
    ++left.tics;
    if (!PathExists(inbound + "/" + a.file)) continue;
    left.bytes += a.content.size();
    by_tic[a.tic] = a.content.size();
  }
  for (const auto& [tic, size] : by_tic) left.copies.push_back(size);
  for (const std::string& name : ListFolder(area)) {
    if (name.starts_with(".")) left.temporaries[name] = StateOf(area + "/" + name);
  }
  return left;
}

// True when a temporary file was made or written to between `before` and
// `after`: the kill came while a copy was being written or committed.
bool KilledDuringACopy(const Leftover& before, const Leftover& after) {
  for (const auto& [name, state] : after.temporaries) {
    auto earlier = before.temporaries.find(name);
    if (earlier == before.temporaries.end() || !(earlier->second == state)) return true;
  }
  return false;
}

// Whether `event` is the creation of a hidden file, as the temporary file
// of a copy.
bool IsHiddenCreation(const inotify_event& event) { return event.len > 0 && event.name[0] == '.'; }

// Kills runs over a few dozen TICs, again and again, until 50 kills have
// landed: a kill lands when the run was still going when it came, as its
// wait status shows.  What a whole run and an empty one take is measured on
// this machine first; each shot draws its moment from the start-up and the
// share of the work the inbound still holds, and every other shot waits
// for the temporary file of a large file's copy to be made and draws its
// moment from what that copy takes.  The estimate shrinks whenever a run
// is through before its kill, so that on a fast machine as on a slow one
// nearly every shot lands inside a run, many inside a copy.  After each
// round the last run, not killed, must leave every file delivered once,
// whole, and every listing entry whole at least once.  The seed is
// printed; set VEKTIC_KILL_SEED to replay a failure.
TEST_F(RobustnessTest, KillsAtRandomMomentsLoseNothing) {
  const char* given = std::getenv("VEKTIC_KILL_SEED");
  unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                        : static_cast<unsigned>(time(nullptr));
  std::printf("kill seed %u (VEKTIC_KILL_SEED=%u replays it)\n", seed, seed);
  std::mt19937 random(seed);
  std::vector<Announced> files = MixedFiles(&random, 30);
  CleanRun clean = RunClean(files);
  ASSERT_EQ(clean.entries.size(), files.size());
  size_t total_bytes = 0;
  for (const auto& a : files) total_bytes += a.content.size();
  const int wanted = 50;
  // The bound only keeps a broken run from holding the suite: on any
  // machine the kills land long before it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  // What a run costs before and after its jobs, measured on an empty
  // inbound: each shot's window holds it, and the share of the work left.
  double start_up = clean.seconds;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunVektic(inbound(), Args()).exit_code, 0);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    start_up = std::min(start_up, took.count());
  }
  double whole_run = clean.seconds - start_up;
  int kills = 0, during_copy = 0, aimed = 0, through = 0, rounds = 0;
  while (kills < wanted && std::chrono::steady_clock::now() < deadline && !HasFailure()) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(rounds));
    ++rounds;
    LayFreshFolders();
    Announce(files);
    testing_support::FolderEvents creations({area()}, IN_CREATE);
    for (int shot = 0;; ++shot) {
      Leftover before = LeftoverOf(inbound(), area(), files);
      if (before.tics == 0 || kills >= wanted) break;
      // Every other shot is aimed at the copy of one of the large files
      // still to do: it waits for the copy's temporary file to be created,
      // then draws its moment from what the copy takes.  The others draw
      // theirs from the work still to do: half by TICs, half by bytes, as
      // each job costs about the same and each byte of a copy on top.
      std::vector<size_t> large;  // their places among the copies
      for (size_t i = 0; i < before.copies.size(); ++i) {
        if (before.copies[i] >= (1u << 20)) large.push_back(i);
      }
      const bool aim = shot % 2 == 1 && !large.empty();
      double share = 0.5 * before.tics / static_cast<double>(files.size()) +
                     0.5 * static_cast<double>(before.bytes) / static_cast<double>(total_bytes);
      double window = start_up + share * whole_run;
      creations.Drain();
      Child child = StartVektic(inbound(), Args(), Output::kDiscard);
      if (aim) {
        size_t place = large[random() % large.size()];
        // The temporary file of that copy is the run's (place + 1)th.
        window = creations.WaitFor(child.pid, place + 1, IsHiddenCreation)
                     ? 0.5 * static_cast<double>(before.copies[place]) /
                           static_cast<double>(total_bytes) * whole_run
                     : 0;  // the run ended before that copy
      }
      std::uniform_real_distribution<double> moment(0, window);
      SleepSeconds(moment(random));
      kill(child.pid, SIGKILL);
      int code = Finish(&child);
      if (code != 128 + SIGKILL) {
        ASSERT_EQ(code, 0);
        ++through;
        if (!aim) whole_run *= 0.7;  // this machine is faster now than measured
        break;
      }
      ++kills;
      aimed += aim ? 1 : 0;
      // A landed kill allows a little more time next; a run through before
      // its kill takes more back, so that nine shots in ten or more land.
      if (!aim) whole_run *= 1.02;
      if (KilledDuringACopy(before, LeftoverOf(inbound(), area(), files))) ++during_copy;
    }
    RunResult last = RunVektic(inbound(), Args());
    ASSERT_EQ(last.exit_code, 0) << last.err;
    ExpectAllDelivered(files);
    ExpectEntriesWholeOrBrokenOff(ReadFile(listing()), clean.entries);
  }
  std::printf(
      "clean run %.3f s; %d kills landed, %d of them during a copy (%d aimed at the "
      "copy of a large file); %d runs were through before their kill; %d rounds\n",
      clean.seconds, kills, during_copy, aimed, through, rounds);
  EXPECT_GE(kills, wanted);
}

// --- Breaks ------------------------------------------------------------------

// Writes `size` bytes to `path`: one seeded random MB, each MB marked
// with its number, so that no two MBs are alike.
void WritePattern(const std::string& path, size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string block = RandomBytes(&random, 1 << 20);
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  for (size_t done = 0, number = 0; done < size; done += block.size(), ++number) {
    std::snprintf(block.data(), 16, "%015zu", number);
    size_t count = std::min(block.size(), size - done);
    ASSERT_EQ(std::fwrite(block.data(), 1, count, out), count);
  }
  std::fclose(out);
}

// True when both files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b) {
  FILE* one = std::fopen(a.c_str(), "rb");
  FILE* two = std::fopen(b.c_str(), "rb");
  bool same = one != nullptr && two != nullptr;
  std::vector<char> x(1 << 20), y(1 << 20);
  while (same) {
    size_t got = std::fread(x.data(), 1, x.size(), one);
    same = std::fread(y.data(), 1, y.size(), two) == got &&
           std::equal(x.begin(), x.begin() + static_cast<long>(got), y.begin());
    if (got < x.size()) break;
  }
  if (one) std::fclose(one);
  if (two) std::fclose(two);
  return same;
}

// A break that comes while a large file is being copied: the copy, the
// erasures and the listing entry are finished, the run then ends with 255,
// and the next TIC is left as it was.
TEST_F(RobustnessTest, ABreakDuringALongCopyFinishesTheJobFirst) {
  const std::string master = root_ / "MASTER";
  const size_t size = 200u << 20;
  WritePattern(master, size, 3);
  Announced later = {"B.TIC", "LATER.ZIP", "later data", "Comes later"};
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    LayFreshFolders();
    // A hard link: the run erases the link, the master stays to compare.
    ASSERT_EQ(link(master.c_str(), In("BIG.ZIP").c_str()), 0);
    Announced big = {"A.TIC", "BIG.ZIP", "", "A long copy"};
    WriteFile(In("A.TIC"), TicText(big));
    Announce({later});
    // The break comes while the run is held in the open of the hidden
    // file it copies into: after the listing entry, before the data.  Where opens cannot be
    // held, it comes once the entry's last line is echoed, right before
    // the copy starts.
    HeldOpens opens(area(), Watch::kFolder);
    Child child = StartVektic(inbound(), Args());
    if (opens.why().empty()) {
      ASSERT_TRUE(opens.WaitForHiddenOpen(child.pid, area())) << "no copy";
      kill(child.pid, signal_number);
      opens.Stop();
    } else {
      ASSERT_TRUE(ReadUntil(&child, "RCVD:")) << child.transcript;
      kill(child.pid, signal_number);
    }
    EXPECT_EQ(Finish(&child), 255);
    EXPECT_TRUE(child.transcript.size() >= 3 &&
                child.transcript.compare(child.transcript.size() - 3, 3, "^C\n") == 0)
        << child.transcript;
    EXPECT_EQ(child.transcript.find("FileCopy Error!"), std::string::npos);
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"BIG.ZIP"});
    EXPECT_TRUE(SameContent(area() + "/BIG.ZIP", master));
    EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"B.TIC", "LATER.ZIP"}));
    EXPECT_EQ(ReadFile(In("B.TIC")), TicText(later));
    EXPECT_EQ(EntriesOf(ReadFile(listing())).count("BIG.ZIP"), 1u);
    EXPECT_EQ(EntriesOf(ReadFile(listing())).size(), 1u);
  }
}

// Watches `folder` for files being opened.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0) << folder;
  }
  ~OpenWatch() { close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Waits until the file `name` of the folder has been opened; true once
  // it has.  The deadline only keeps a broken run from hanging the test.
  bool WaitFor(const std::string& name) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      alignas(inotify_event) char buffer[4096];
      ssize_t got = read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

// A break during the last job, here the only one, is acted on when that
// job ends: the job runs to its end (its listing entry, its copy and its
// erasures, or its orphan line and the erasure of its TIC), then the run
// shows "^C" and ends with 255.  The run is held at its first transcript
// line, which the job writes before it erases anything, and the break
// comes once the job has opened its TIC: certainly during the job.
TEST_F(RobustnessTest, ABreakDuringTheLastJobEndsTheRunWhenTheJobEnds) {
  Announced last = {"A.TIC", "A.ZIP", "last data", "The last job"};
  CleanRun clean = RunClean({last});
  const std::string& echo = clean.echo;
  const std::string& entry = clean.entries["A.ZIP"];
  for (bool orphan : {false, true}) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(orphan ? "orphan, " : "copy, ") + strsignal(signal_number));
      LayFreshFolders();
      if (orphan)
        WriteTic(last);
      else
        Announce({last});
      OpenWatch watch(inbound());
      Child child = StartVektic(inbound(), Args(), Output::kHeld);
      EXPECT_TRUE(watch.WaitFor("A.TIC"));
      kill(child.pid, signal_number);
      EXPECT_EQ(Finish(&child), 255);
      EXPECT_EQ(child.out, "");
      EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
      if (orphan) {
        EXPECT_EQ(child.transcript, "A.TIC                    Orphaned TIC file...\n^C\n");
        EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});
        EXPECT_FALSE(PathExists(listing()));
      } else {
        EXPECT_EQ(child.transcript, echo + "^C\n");
        EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"A.ZIP"});
        EXPECT_EQ(ReadFile(Area("A.ZIP")), last.content);
        EXPECT_EQ(ReadFile(listing()), entry);
      }
    }
  }
}

// --- Runs in one inbound at once -----------------------------------------------

// Two runs started together, many times over: every file is listed once
// and copied once, and none is lost.
TEST_F(RobustnessTest, TwoRunsAtOnceListAndCopyEveryFileOnce) {
  std::mt19937 random(4);
  std::vector<Announced> files;
  for (int i = 0; i < 12; ++i) {
    std::string stem = "C" + std::to_string(10 + i);
    files.push_back({stem + ".TIC", stem + ".ZIP", RandomBytes(&random, random() % 30000),
                     "Concurrent " + std::to_string(i)});
  }
  auto entries = RunClean(files).entries;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove_all(area());
    std::filesystem::remove_all(lists());
    MakeFolder(area());
    MakeFolder(lists());
    Announce(files);
    Child first = StartVektic(inbound(), Args());
    Child second = StartVektic(inbound(), Args());
    EXPECT_EQ(Finish(&first), 0) << first.transcript;
    EXPECT_EQ(Finish(&second), 0) << second.transcript;
    ExpectAllDelivered(files);
    std::string all;
    for (const auto& [name, entry] : entries) all += entry;
    std::string listing_text = ReadFile(listing());
    EXPECT_EQ(listing_text.size(), all.size()) << listing_text;
    auto listed = EntriesOf(listing_text);
    EXPECT_EQ(listed, entries);
    if (HasFailure()) break;
  }
}

TEST_F(RobustnessTest, ARunWaitsWhileAnotherHoldsTheInbound) {
  Announced file = {"A.TIC", "A.ZIP", "waited for", "Waits its turn"};
  std::string echo = RunClean({file}).echo;
  Announce({file});
  HeldInbound other(inbound());
  Child child = StartVektic(inbound(), Args());
  ASSERT_TRUE(ReadUntil(&child, kInboundWait)) << child.transcript;
  EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  other.Release();
  EXPECT_EQ(Finish(&child), 0);
  EXPECT_EQ(child.transcript, kInboundWait + echo);
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(area() + "/A.ZIP"), file.content);
}

TEST_F(RobustnessTest, TheUsageScreenDoesNotWaitForTheInbound) {
  HeldInbound other(inbound());
  RunResult run = RunVektic(inbound(), {"*.TIC", area()}, 30);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.find(kInboundWait), std::string::npos);
  EXPECT_NE(run.err.find("Syntax: VekTic"), std::string::npos);
}

TEST_F(RobustnessTest, ABreakWhileWaitingEndsTheRunWith255) {
  Announced file = {"A.TIC", "A.ZIP", "never reached", "Broken off"};
  Announce({file});
  HeldInbound other(inbound());
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    Child child = StartVektic(inbound(), Args());
    ASSERT_TRUE(ReadUntil(&child, kInboundWait)) << child.transcript;
    kill(child.pid, signal_number);
    EXPECT_EQ(Finish(&child), 255);
    EXPECT_EQ(child.transcript, kInboundWait + "^C\n");
  }
  EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  EXPECT_FALSE(PathExists(listing()));
}

// --- Hostile names ---------------------------------------------------------------

// Every byte of a transcript is text: no control byte but the line feed.
void ExpectNoControlBytes(const std::string& transcript) {
  for (size_t i = 0; i < transcript.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(transcript[i]);
    ASSERT_FALSE(byte < 0x20 && byte != '\n')
        << "control byte " << int{byte} << " at " << i << " in " << transcript;
  }
}

// Names with line ends, escape sequences, bytes that are not UTF-8, names
// of 255 bytes, FIFOs and devices, as TICs and as announced files: the run
// ends, the transcript holds no control byte, and outside the inbound
// nothing changes.
TEST_F(RobustnessTest, HostileNamesAreHandledAsText) {
  const std::string outside = root_ / "outside";
  MakeFolder(outside);
  WriteFile(outside + "/KEEP.ZIP", "outside data");
  WriteFile(outside + "/OUT.TIC", "Area X\r\nFile INSIDE.ZIP\r\nDesc outside tic\r\n");
  const std::string long_stem(251, 'L');
  struct Case {
    std::string tic;        // the TIC's name in the inbound
    std::string announced;  // the File line's name
    std::string copied;     // the name in the area after the run, "" for none
  };
  const std::vector<Case> cases = {
      {"ESC\x1b[2J.TIC", "ESC\x1b[2J.ZIP", "ESC\x1b[2J.ZIP"},
      {"OSC\x1b]0;owned\x07.TIC", "OSC\x1b]0;owned\x07.ZIP", "OSC\x1b]0;OWNED\x07.ZIP"},
      {"BAD\xff\xfe\xc3.TIC", "BAD\xff\xfe\xc3.ZIP", "BAD\xff\xfe\xc3.ZIP"},
      {"CSI\x9b"
       "2J.TIC",
       "CSI\x9b"
       "2J.ZIP",
       "CSI\x9b"
       "2J.ZIP"},
      {"NL\nA.TIC", "NLFILE.ZIP", "NLFILE.ZIP"},
      {"BS\b\b\r.TIC", "BS\b\x7f.ZIP", "BS\b\x7f.ZIP"},
      {long_stem + ".TIC", long_stem + ".ZIP", ""},
      {"LONGFILE.TIC", long_stem + ".ZIP", ""},
      {"FIFOFILE.TIC", "FIFO.ZIP", ""},
      {"NULL.TIC", "NULL.ZIP", ""},
      {"KEEP.TIC", "KEEP.ZIP", ""},
  };
  std::vector<std::string> expected_area;
  for (const auto& c : cases) {
    WriteFile(In(c.tic), "Area \x1b[31mX\r\nFile " + c.announced +
                             "\r\nDesc \x1b]0;title\x07\x1b[2J\x9b"
                             "2J\b\x07 text\r\n");
    if (!c.copied.empty()) expected_area.push_back(c.copied);
  }
  for (const auto& c : cases) {
    if (c.announced == "FIFO.ZIP" || c.announced == "NULL.ZIP" || c.announced == "KEEP.ZIP")
      continue;
    WriteFile(In(c.announced), "data of " + c.announced);
  }
  ASSERT_EQ(mkfifo(In("FIFO.ZIP").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(In("PIPE.TIC").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", In("NULL.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", In("ZERO.TIC").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/KEEP.ZIP").c_str(), In("KEEP.ZIP").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/OUT.TIC").c_str(), In("OUT.TIC").c_str()), 0);
  // Links are no entries of the inbound: the TIC that OUT.TIC points to
  // is never read, so the file it announces stays where it is.
  WriteFile(In("INSIDE.ZIP"), "inside data");
  // Names that read as paths: were they handed back as found, the run
  // would read and erase the TICs they point at outside the inbound.
  MakeFolder(In("SUB"));
  const std::string outside_tic = "Area X\r\nFile NOWHERE.ZIP\r\nDesc elsewhere\r\n";
  WriteFile(root_ / "UP.TIC", outside_tic);
  WriteFile(outside + "/DRIVE.TIC", outside_tic);
  WriteFile(In("SUB\\..\\..\\UP.TIC"), "Area X\r\nFile UP.ZIP\r\n");
  WriteFile(In(testing_support::DosPath(outside) + "\\DRIVE.TIC"), "Area X\r\nFile DRIVE.ZIP\r\n");
  std::sort(expected_area.begin(), expected_area.end());

  RunResult run = RunVektic(inbound(), Args(), 30);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, "");
  ExpectNoControlBytes(run.err);
  EXPECT_EQ(ListFolder(area()), expected_area);
  EXPECT_EQ(ReadFile(In("INSIDE.ZIP")), "inside data");
  EXPECT_EQ(ReadFile(In("KEEP.ZIP")), "outside data");  // the link stays
  EXPECT_EQ(ListFolder(outside), (std::vector<std::string>{"DRIVE.TIC", "KEEP.ZIP", "OUT.TIC"}));
  EXPECT_EQ(ReadFile(outside + "/DRIVE.TIC"), outside_tic);
  EXPECT_EQ(ReadFile(root_ / "UP.TIC"), outside_tic);
  EXPECT_EQ(ReadFile(outside + "/KEEP.ZIP"), "outside data");
  EXPECT_EQ(ReadFile(outside + "/OUT.TIC"), "Area X\r\nFile INSIDE.ZIP\r\nDesc outside tic\r\n");
  EXPECT_TRUE(PathExists("/dev/null") && PathExists("/dev/zero"));
}

// --- Memory checking -------------------------------------------------------------

// One whole run under valgrind's memcheck: copies, an orphan and a failed
// copy, so that every road of a job is walked.
TEST_F(RobustnessTest, AJobRunsCleanUnderValgrind) {
  if (testing_support::kSanitizedBuild) GTEST_SKIP() << "the binary is built with AddressSanitizer";
  const char* valgrind = "/usr/bin/valgrind";
  if (access(valgrind, X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
  std::mt19937 random(5);
  std::vector<Announced> files = MixedFiles(&random, 4);
  Announce(files);
  WriteFile(In("ORPHAN.TIC"), "Area X\r\nFile GONE.ZIP\r\nDesc gone\r\n");
  // A read-only file of its name in the area makes the last copy fail.
  WriteFile(In("STUCK.TIC"), "Area X\r\nFile STUCK.ZIP\r\nDesc stuck\r\n");
  WriteFile(In("STUCK.ZIP"), "stuck");
  WriteFile(area() + "/STUCK.ZIP", "in the way");
  MakeReadOnly(area() + "/STUCK.ZIP");
  std::vector<std::string> argv = {valgrind, "--quiet", "--error-exitcode=99", "--leak-check=no",
                                   testing_support::VekticBinary()};
  for (const auto& a : Args()) argv.push_back(a);
  Child child = StartProgram(inbound(), argv);
  EXPECT_EQ(Finish(&child, 300), 0) << child.transcript;
  EXPECT_EQ(child.transcript.find("=="), std::string::npos) << child.transcript;
  for (const auto& a : files) EXPECT_TRUE(ReadFile(area() + "/" + a.file) == a.content);
  EXPECT_FALSE(PathExists(In("ORPHAN.TIC")));
  EXPECT_NE(child.transcript.find("FileCopy Error!"), std::string::npos);
  EXPECT_TRUE(PathExists(In("STUCK.TIC")));
}

}  // namespace

}  // namespace e2e
