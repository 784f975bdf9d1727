// Runs that share one listing, on the real binary: runs in several inbounds
// (a secure and an insecure one, each by its own cron job) write the same
// FILES.DIR.  Each entry goes in whole, its lines together, and none is
// lost.  The test holds the listing's lock itself to start the runs
// together, as another run would hold it.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

const std::string kOldEntries = "OLD.ZIP            10  01-01-95  .An entry of before\r\n";

// Waits until `pid` sleeps in a write to its standard error, the console's
// transcript, as a run whose transcript pipe is full does; false when it
// ends first.  The deadline only keeps a broken run from hanging the test.
bool WaitUntilStalledOnConsole(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string proc = "/proc/" + std::to_string(pid);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat(proc + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    size_t close_paren = line.rfind(')');
    char state = close_paren + 2 < line.size() ? line[close_paren + 2] : '?';
    if (state == 'Z' || state == 'X') return false;
    std::ifstream syscall(proc + "/syscall");
    long number = -1;
    std::string fd;
    if (state == 'S' && syscall >> number >> fd && number == SYS_write && fd == "0x2") return true;
    usleep(1000);
  }
  return false;
}

// `count` small files of inbound `tag`, each with a description long
// enough for three continuation lines.
std::vector<Announced> InboundFiles(const std::string& tag, int count) {
  std::vector<Announced> files;
  for (int i = 0; i < count; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "%s%03d", tag.c_str(), i);
    std::string description = "File " + std::string(stem) +
                              " of a long series, announced with a description that runs on "
                              "over three continuation lines of the listing, so that the lines "
                              "of one entry could be torn apart by another run";
    files.push_back({std::string(stem) + ".TIC", std::string(stem) + ".ZIP",
                     "data of " + std::string(stem), description, "SHARED"});
  }
  return files;
}

// The entries of a listing: an entry starts at every line that does not
// start with a blank.
std::vector<std::string> SplitEntries(const std::string& text) {
  std::vector<std::string> entries;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text[at] != ' ' || entries.empty()) entries.emplace_back();
    entries.back() += text.substr(at, end - at);
    at = end;
  }
  return entries;
}

// The entries of `listing` after the entries of before, which must stand.
std::vector<std::string> EntriesAfterTheOld(const std::string& listing) {
  if (!listing.starts_with(kOldEntries)) {
    ADD_FAILURE() << "the entries of before are gone:\n" << listing.substr(0, 200);
    return {};
  }
  return SplitEntries(listing.substr(kOldEntries.size()));
}

class SharedListingTest : public testing_support::InboundTest {
 protected:
  std::string InboundNamed(const std::string& tag) const { return root_ / ("in" + tag); }

  // What a run alone makes of `files`: each entry by its name.
  std::map<std::string, std::string> CleanEntries(const std::vector<Announced>& files) {
    TempFolder clean;
    MakeFolder(clean / "in");
    MakeFolder(clean / "out");
    WriteInbound(clean / "in", files);
    RunResult run = RunVektic(clean / "in", {"*.TIC", clean / "out", clean / "L.DIR"});
    EXPECT_EQ(run.exit_code, 0);
    std::map<std::string, std::string> entries;
    for (const std::string& entry : SplitEntries(ReadFile(clean / "L.DIR")))
      entries[entry.substr(0, entry.find(' '))] = entry;
    EXPECT_EQ(entries.size(), files.size());
    return entries;
  }
};

TEST_F(SharedListingTest, RunsInSeveralInboundsLoseAndTearNoEntry) {
  constexpr int kPerInbound = 150;
  const struct {
    const char* what;
    std::vector<std::string> inbounds;  // one run for each, in this order
  } cases[] = {
      {"two inbounds, three runs", {"A", "A", "B"}},
      {"three inbounds, three runs", {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    std::map<std::string, std::string> expected;
    std::vector<std::string> tags;
    for (const std::string& tag : c.inbounds) {
      if (std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
      tags.push_back(tag);
      std::vector<Announced> files = InboundFiles(tag, kPerInbound);
      std::filesystem::remove_all(InboundNamed(tag));
      MakeFolder(InboundNamed(tag));
      WriteInbound(InboundNamed(tag), files);
      expected.merge(CleanEntries(files));
    }
    // The first entry of every run waits for the test; a second run in
    // one inbound waits for the first there.
    WriteFile(listing(), kOldEntries + "\x1a");
    HeldListing held(listing());
    std::vector<Child> runs;
    std::vector<std::string> started;
    for (const std::string& tag : c.inbounds) {
      bool second = std::find(started.begin(), started.end(), tag) != started.end();
      started.push_back(tag);
      runs.push_back(StartVektic(InboundNamed(tag), Args()));
      ASSERT_TRUE(ReadUntil(&runs.back(), second ? kInboundWait : kListingWait))
          << runs.back().transcript;
    }
    held.Release();
    size_t waits = 0;
    for (Child& run : runs) {
      EXPECT_EQ(Finish(&run), 0) << run.transcript;
      for (size_t at = 0; (at = run.transcript.find(kListingWait, at)) != std::string::npos; ++at)
        ++waits;
    }

    std::vector<std::string> entries = EntriesAfterTheOld(ReadFile(listing()));
    std::map<std::string, int> whole;
    size_t torn = 0;
    for (const std::string& entry : entries) {
      std::string name = entry.substr(0, entry.find(' '));
      auto it = expected.find(name);
      if (it != expected.end() && it->second == entry) {
        ++whole[name];
      } else {
        ++torn;
        ADD_FAILURE() << "an entry not whole:\n" << entry;
      }
    }
    std::printf(
        "%s: %zu of %zu entries whole, %zu torn; the runs waited for the listing %zu times\n",
        c.what, whole.size(), expected.size(), torn, waits);
    EXPECT_EQ(entries.size(), expected.size());
    for (const auto& [name, entry] : expected) EXPECT_EQ(whole[name], 1) << name;
    for (const std::string& tag : tags) {
      EXPECT_EQ(ListFolder(InboundNamed(tag)), std::vector<std::string>{}) << tag;
    }
    EXPECT_EQ(ListFolder(area()).size(), expected.size());
    if (HasFailure()) break;
  }
}

TEST_F(SharedListingTest, ARunWaitsForTheListingAndABreakWhileWaitingEndsIt) {
  Announced file = {"A.TIC", "A.ZIP", "waited for", "Waits for the listing", "SHARED"};
  WriteFile(listing(), kOldEntries);
  for (int signal_number : {0, SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number == 0 ? "no break" : strsignal(signal_number));
    LayFreshFolders();
    WriteFile(listing(), kOldEntries);
    Announce({file});
    HeldListing held(listing());
    Child child = StartVektic(inbound(), Args());
    ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
    // Nothing of the job is done while it waits.
    EXPECT_EQ(child.transcript, kListingWait);
    EXPECT_EQ(ReadFile(listing()), kOldEntries);
    EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});
    if (signal_number == 0) {
      held.Release();
      EXPECT_EQ(Finish(&child), 0);
      EXPECT_TRUE(child.transcript.starts_with(kListingWait + "A.ZIP ")) << child.transcript;
      EXPECT_EQ(ReadFile(Area("A.ZIP")), "waited for");
      EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
      EXPECT_EQ(EntriesAfterTheOld(ReadFile(listing())).size(), 1u);
    } else {
      kill(child.pid, signal_number);
      EXPECT_EQ(Finish(&child), 255);
      EXPECT_EQ(child.transcript, kListingWait + "^C\n");
      EXPECT_EQ(ReadFile(listing()), kOldEntries);
      EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
      EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});
    }
  }
}

// A run whose console cannot go on (its transcript is a pipe that nobody
// reads, as a terminal paused with Ctrl-S stops a run) holds no listing
// meanwhile: another run that shares the listing lists without waiting.
// The stalled run's echo comes out in full, and in order, once it is read.
TEST_F(SharedListingTest, ARunStalledOnItsConsoleHoldsNoListing) {
  Announced stalled_file = {"A.TIC", "A.ZIP", "stalled",
                            "Listed by a run whose console is stalled, with a description "
                            "that takes two more lines of the listing",
                            "SHARED"};
  Announced other_file = {"B.TIC", "B.ZIP", "not kept waiting", "Listed meanwhile", "SHARED"};
  std::string stalled_entry = CleanEntries({stalled_file})["A.ZIP"];
  std::string other_entry = CleanEntries({other_file})["B.ZIP"];
  WriteFile(listing(), kOldEntries);
  MakeFolder(InboundNamed("A"));
  MakeFolder(InboundNamed("B"));
  WriteInbound(InboundNamed("A"), {stalled_file});
  WriteInbound(InboundNamed("B"), {other_file});

  Child stalled = StartVektic(InboundNamed("A"), Args(), Output::kHeld);
  ASSERT_TRUE(WaitUntilStalledOnConsole(stalled.pid));
  Child other = StartVektic(InboundNamed("B"), Args());
  // The event: the other run ends, or it says that it waits.
  bool waited = ReadUntil(&other, kListingWait);
  EXPECT_FALSE(waited) << "the stalled run holds the listing";
  int stalled_exit = -1;
  if (waited) stalled_exit = Finish(&stalled);  // lets it go, so that the other can end
  EXPECT_EQ(Finish(&other), 0) << other.transcript;
  EXPECT_EQ(other.transcript, EchoOfListing(other_entry));
  if (!waited) stalled_exit = Finish(&stalled);
  EXPECT_EQ(stalled_exit, 0);
  EXPECT_EQ(stalled.transcript, EchoOfListing(stalled_entry));
  EXPECT_EQ(stalled.out, "");
  // The stalled run's entry goes in once its job's copy stands, after
  // the console let it go on.
  EXPECT_EQ(ReadFile(listing()), kOldEntries + other_entry + stalled_entry);
  EXPECT_EQ(ListFolder(InboundNamed("A")), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(InboundNamed("B")), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(area()), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
}

}  // namespace

}  // namespace e2e
