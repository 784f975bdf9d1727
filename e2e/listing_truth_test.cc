// What the listing tells of the file area, on the real binary in temporary
// folders: an entry is written only for a copy that stands, a file sent
// again with the bytes it is listed with is erased without a second entry
// or copy, an update takes the old entry out and leaves every other byte of
// the listing as it was, and after a kill the next run leaves one entry for
// one file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos/dos_files.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"
#include "testing/power_cut.h"

namespace e2e {

namespace {

using testing_support::NameCall;
using testing_support::TracedRun;

const std::string kOldEntries = "OLD.ZIP            10  01-01-95  .An entry of before\r\n";

// The console's line for a TIC whose file is listed with its bytes
// already, `file` as the TIC names it.
std::string ResendLine(const std::string& tic, const std::string& file) {
  return tic + std::string(20, ' ') + "Re-sent: " + file +
         " is listed with these bytes already: erased\n";
}

// The counts of a run's closing line and its exit code, as "listed and
// copied 1, ..., exit code 0".
std::string Counts(const RunResult& run) {
  const std::string label = " ends: ";
  size_t at = run.log_end.find(label);
  if (at == std::string::npos) return "no closing line: " + run.log_end;
  std::string counts = run.log_end.substr(at + label.size());
  if (!counts.empty() && counts.back() == '\n') counts.pop_back();
  return counts;
}

// The identity and modification time of a file, which a copy made anew
// changes.
struct Stamp {
  ino_t inode = 0;
  timespec modified{};
};
Stamp StampOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim};
}

// The listing that a run alone makes of `files`, in fresh folders.
std::string CleanListing(const std::vector<Announced>& files) {
  TempFolder clean;
  MakeFolder(clean / "in");
  MakeFolder(clean / "out");
  WriteInbound(clean / "in", files);
  RunResult run = RunVektic(clean / "in", {"*.TIC", clean / "out", clean / "L.DIR"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return ReadFile(clean / "L.DIR");
}

// A run takes its area and listing from the command line, or routes its
// TICs through an areas file: FILES to the area and the listing of the
// command line, OTHER to another folder with the same listing.
enum class Form { kPlain, kRouted };

const char* NameOf(Form form) { return form == Form::kPlain ? "plain" : "routed"; }

class ListingTruthTest : public testing_support::InboundTest {
 protected:
  ListingTruthTest() {
    MakeFolder(other());
    // MORE goes to the folder and the listing of FILES, spelled otherwise.
    const std::string listing_again = lists() + "/." + listing().substr(lists().size());
    WriteFile(areas(), "FILES " + area() + " " + listing() + "\nOTHER " + other() + " " +
                           listing() + "\nMORE " + area() + "/./ " + listing_again + "\n");
  }
  std::string other() const { return root_ / "other"; }
  std::string areas() const { return root_ / "AREAS"; }

  std::vector<std::string> Args(Form form) const {
    if (form == Form::kRouted) return {"--areas", areas(), "*.TIC"};
    return InboundTest::Args();
  }
  RunResult RunIn(Form form) { return Run(Args(form)); }
};

// A copy that fails for want of room in the area lists nothing, run after
// run, and keeps its file and TIC; once there is room, the next run lists
// the file once and erases both.
TEST_F(ListingTruthTest, ACopyThatFindsNoRoomIsListedOnlyOnceItIsMade) {
  for (Form form : {Form::kPlain, Form::kRouted}) {
    SCOPED_TRACE(NameOf(form));
    LayFreshFolders();
    SmallDisk disk(area(), "1m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    WriteFile(Area("FILLER"), std::string(900 << 10, 'f'));
    WriteFile(listing(), kOldEntries);
    Announced a = {"FOO.TIC", "FOO.ZIP", PatternBytes(200 << 10), "Waits for room in the area"};
    Announce({a});
    const std::string entry = CleanListing({a});

    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE("run " + std::to_string(attempt) + " on the full disk");
      RunResult run = RunIn(form);
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_EQ(run.err, EchoOfListing(entry) + kCopyFailed);
      EXPECT_EQ(Counts(run),
                "listed and copied 0, re-sent 0, orphaned 0, kept 0, failed copies 1, exit code 0");
      EXPECT_EQ(ReadFile(listing()), kOldEntries);
      EXPECT_EQ(ListFolder(inbound()), (Names{"FOO.TIC", "FOO.ZIP"}));
      EXPECT_TRUE(ReadFile(In("FOO.ZIP")) == a.content);
      EXPECT_EQ(ReadFile(In("FOO.TIC")), TicText(a));
      EXPECT_EQ(ListFolder(area()), Names{"FILLER"});
    }

    ASSERT_EQ(unlink(Area("FILLER").c_str()), 0);
    RunResult run = RunIn(form);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.err, EchoOfListing(entry));
    EXPECT_EQ(ReadFile(listing()), kOldEntries + entry);
    EXPECT_EQ(ListFolder(inbound()), Names{});
    EXPECT_EQ(ListFolder(area()), Names{"FOO.ZIP"});
    EXPECT_TRUE(ReadFile(Area("FOO.ZIP")) == a.content);
  }
}

// An update on a disk that holds the new file only once the old one is
// gone: the old file is listed, so it is never erased to make room, and
// the copy fails instead; the old file and its entry stand, and the new
// file and its TIC wait.  With --verify a file that fails its Size check
// cannot have cost an earlier file either, listed or not.
TEST_F(ListingTruthTest, AListedFileIsNeverErasedToMakeRoomForItsUpdate) {
  struct Case {
    const char* what;
    bool listed;
    std::vector<std::string> options;
    std::string size_line;  // a wrong Size line for the checked case
  } cases[] = {
      {"an update of a listed file", true, {}, ""},
      {"a checked file of the wrong size", false, {"--verify"}, "Size 12\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    SmallDisk disk(area(), "1m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    Announced old_file = {"OLD.TIC", "FOO.ZIP", PatternBytes(600 << 10), "The old one"};
    const std::string old_entry = CleanListing({old_file});
    WriteFile(Area("FOO.ZIP"), old_file.content);
    WriteFile(listing(), c.listed ? old_entry : kOldEntries);
    Announced update = {"NEW.TIC", "FOO.ZIP", PatternBytes((600 << 10) + 1), "The new one"};
    Announce({update});
    if (!c.size_line.empty()) WriteFile(In("NEW.TIC"), TicText(update) + c.size_line);
    const std::string tic = ReadFile(In("NEW.TIC"));
    std::vector<std::string> args = c.options;
    for (const std::string& arg : InboundTest::Args()) args.push_back(arg);
    RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(ReadFile(Area("FOO.ZIP")) == old_file.content);
    EXPECT_EQ(ReadFile(listing()), c.listed ? old_entry : kOldEntries);
    EXPECT_EQ(ListFolder(inbound()), (Names{"FOO.ZIP", "NEW.TIC"}));
    EXPECT_EQ(ReadFile(In("NEW.TIC")), tic);
  }
}

// A run that waits for the listing while another replaces it with its
// rewrite (an update's): once the lock on the old file goes, the waiting
// run finds that file without a name, opens the name again, and its
// entry goes into the listing that stands; the old file gains nothing.
TEST_F(ListingTruthTest, ARunThatWaitedWhileTheListingWasRewrittenWritesIntoTheNewOne) {
  WriteFile(listing(), kOldEntries);
  Announced a = {"A.TIC", "A.ZIP", "some bytes", "Waits for the rewrite"};
  Announce({a});
  const std::string old_name = root_ / "OLD.DIR";
  ASSERT_EQ(link(listing().c_str(), old_name.c_str()), 0);
  const std::string rewritten = "HEADER\r\n";
  {
    HeldListing hold(listing());
    Child child = StartVektic(inbound(), Args(Form::kPlain));
    ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
    // The rewrite, as an update makes it: a new file renamed over the
    // name while the old one is held.  The old one keeps a name here
    // (OLD.DIR), so the waiting run must tell it by more than its names.
    const std::string next = lists() + "/.next";
    WriteFile(next, rewritten);
    ASSERT_EQ(std::rename(next.c_str(), listing().c_str()), 0);
    hold.Release();
    EXPECT_EQ(Finish(&child), 0) << child.transcript;
  }
  EXPECT_EQ(ReadFile(listing()), rewritten + CleanListing({a}));
  EXPECT_EQ(ReadFile(old_name), kOldEntries);
  EXPECT_EQ(ListFolder(inbound()), Names{});
}

// A file placed and listed, then sent again with a new TIC (another
// description, the name perhaps in another case): the second run neither
// lists nor copies it, erases the file and the TIC, and says so in one
// line.
TEST_F(ListingTruthTest, TheSameBytesSentAgainAreErasedWithoutAnEntryOrACopy) {
  const struct {
    const char* what;
    Form form;
    std::string resent_as;  // the name of the second TIC's File line
    std::string area;       // and its area
  } cases[] = {
      {"plain, the same name", Form::kPlain, "FOO.ZIP", "FILES"},
      {"routed, the name in another case", Form::kRouted, "foo.zip", "FILES"},
      {"routed, the folder and the listing spelled otherwise", Form::kRouted, "FOO.ZIP", "MORE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    WriteFile(listing(), kOldEntries);
    Announced first = {"FOO.TIC", "FOO.ZIP", PatternBytes(3000), "Sent twice"};
    Announce({first});
    ASSERT_EQ(RunIn(c.form).exit_code, 0);
    ASSERT_EQ(ListFolder(inbound()), Names{});
    const std::string listed = ReadFile(listing());
    ASSERT_EQ(listed, kOldEntries + CleanListing({first}));
    const Stamp placed = StampOf(Area("FOO.ZIP"));

    Announced again = {"AGAIN.TIC", c.resent_as, first.content, "Sent again, by another TIC"};
    again.area = c.area;
    Announce({again});
    // Another time than the copy's: a copy made anew would carry it.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, In(c.resent_as).c_str(), times, 0), 0);
    RunResult run = RunIn(c.form);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.err, ResendLine("AGAIN.TIC", c.resent_as));
    EXPECT_EQ(Counts(run),
              "listed and copied 0, re-sent 1, orphaned 0, kept 0, failed copies 0, exit code 0");
    EXPECT_EQ(ReadFile(listing()), listed);
    EXPECT_EQ(ListFolder(inbound()), Names{});
    EXPECT_EQ(ListFolder(area()), Names{"FOO.ZIP"});
    EXPECT_TRUE(ReadFile(Area("FOO.ZIP")) == first.content);
    const Stamp now = StampOf(Area("FOO.ZIP"));
    EXPECT_EQ(now.inode, placed.inode) << "copied again";
    EXPECT_EQ(now.modified.tv_sec, placed.modified.tv_sec);
    EXPECT_EQ(now.modified.tv_nsec, placed.modified.tv_nsec);
  }
}

// A listing of a sysop's: a header with PCBoard colour codes and a blank
// line, an entry written by hand (a continuation line, no area line), an
// entry of FOO.ZIP for another area in another folder, the entry of the
// FOO.ZIP in the area, and more lines.  New bytes for foo.zip replace the
// file, and the listing loses the old entry of FOO.ZIP, all its lines, and
// gains the new one at its end; every other byte stays, and so do its
// mode, its group and its DOS attributes.  The entry for the other area
// names the file in the area too where the run is not routed, and goes as
// well.  The run waits, as any run, for another that holds the listing.
TEST_F(ListingTruthTest, AnUpdateTakesOutTheOldEntryAndKeepsEveryOtherByte) {
  const std::string header =
      "@X0F                  The files of a test system\r\n"
      "@X07===============================================\r\n"
      "\r\n";
  const std::string by_hand =
      "SYSOP.ZIP        4711  03-04-95  The sysop's own upload, listed by hand\r\n" +
      std::string(31, ' ') + "| with a line of its own after it\r\n";
  const std::string trailer = "@X0E  -- more files to come --\r\n";
  const struct {
    const char* what;
    Form form;
    std::string old_bytes;
    std::string new_bytes;
  } cases[] = {
      {"plain, another size", Form::kPlain, PatternBytes(1000), std::string(1500, 'n')},
      {"routed, the same size", Form::kRouted, PatternBytes(1000), std::string(1000, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    Announced old_file = {"X.TIC", "FOO.ZIP", c.old_bytes,
                          "The first issue of the file, with a description long enough for a "
                          "continuation line of its own"};
    Announced other_area = {"X.TIC", "FOO.ZIP", "of another area", "Another area's FOO", "OTHER"};
    Announced after = {"X.TIC", "BAR.ZIP", "bar", "An entry after it"};
    const std::string old_entry = CleanListing({old_file});
    ASSERT_NE(old_entry.find("\r\n" + std::string(31, ' ') + "| "), std::string::npos);
    const std::string other_entry = CleanListing({other_area});
    const std::string after_entry = CleanListing({after});
    const std::string before = header + by_hand + other_entry + old_entry + after_entry + trailer;
    WriteFile(listing(), before);
    WriteFile(Area("FOO.ZIP"), c.old_bytes);
    WriteFile(Area("BAR.ZIP"), "bar");
    WriteFile(other() + "/FOO.ZIP", other_area.content);
    Announced update = {"NEW.TIC", "foo.zip", c.new_bytes, "The second issue"};
    Announce({update});
    const std::string new_entry = CleanListing({update});

    ASSERT_EQ(chmod(listing().c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown(listing().c_str(), static_cast<uid_t>(-1), 4242), 0);
    }
    const bool has_attributes = HasUserXattrs(lists());
    uint16_t attributes = 0;
    if (has_attributes) {
      SetDosAttrib(listing(), SambaDosAttrib(dos::kSystem | dos::kArchive));
      ASSERT_EQ(dos::GetAttributes(ShortString(listing()), &attributes), dos::kOk);
    }

    Child child;
    {
      HeldListing held(listing());
      child = StartVektic(inbound(), Args(c.form));
      ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
      EXPECT_EQ(ReadFile(listing()), before);
      EXPECT_TRUE(ReadFile(Area("FOO.ZIP")) == c.old_bytes);
      EXPECT_EQ(ListFolder(inbound()), (Names{"NEW.TIC", "foo.zip"}));
    }
    EXPECT_EQ(Finish(&child), 0) << child.out;
    EXPECT_EQ(child.transcript, kListingWait + EchoOfListing(new_entry));

    const std::string other_left = c.form == Form::kRouted ? other_entry : "";
    EXPECT_EQ(ReadFile(listing()),
              header + by_hand + other_left + after_entry + trailer + new_entry);
    EXPECT_EQ(ListFolder(lists()), Names{"FILES.DIR"});
    EXPECT_EQ(ListFolder(area()), (Names{"BAR.ZIP", "FOO.ZIP"}));
    EXPECT_TRUE(ReadFile(Area("FOO.ZIP")) == c.new_bytes);
    EXPECT_EQ(ReadFile(other() + "/FOO.ZIP"), other_area.content);
    EXPECT_EQ(ListFolder(inbound()), Names{});
    struct stat info {};
    ASSERT_EQ(stat(listing().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    if (root) {
      EXPECT_EQ(info.st_gid, 4242u);
    }
    if (has_attributes) {
      uint16_t kept = 0;
      ASSERT_EQ(dos::GetAttributes(ShortString(listing()), &kept), dos::kOk);
      EXPECT_EQ(kept, attributes);
    }
  }
}

// A run killed (SIGKILL) at a chosen system call of its group's end:
// after its entry was written, before the erase of its file; or after its
// copy was put in place, before its entry.  The next run leaves the file
// listed once: it finds the entry and erases file and TIC as sent again,
// or it finds none and lists and copies the file anew.
TEST_F(ListingTruthTest, AfterAKillTheNextRunLeavesOneEntryForTheFile) {
  const struct {
    const char* what;
    NameCall call;      // the run is stopped at the entry of this call
    bool in_inbound;    // on the file in the inbound, else in the area
    bool after_it;      // and killed once that call is made
    bool entry_stands;  // the kill leaves the entry
  } cases[] = {
      {"killed after its entry, before its erases", NameCall::kErase, true, false, true},
      {"killed after its copy was placed, before its entry", NameCall::kRenameOnto, false, true,
       false},
  };
  Announced a = {"FOO.TIC", "FOO.ZIP", PatternBytes(5000), "Killed on its way"};
  const std::string entry = CleanListing({a});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    WriteFile(listing(), kOldEntries);
    Announce({a});
    TracedRun traced = testing_support::StartTracedRun(inbound(), Args(Form::kPlain));
    bool stopped = testing_support::RunUntilNameCall(&traced, c.call,
                                                     c.in_inbound ? In(a.file) : Area(a.file));
    if (stopped && c.after_it)
      stopped = testing_support::RunUntilSystemCall(&traced, traced.entries + 1);
    EXPECT_EQ(testing_support::EndTracedRun(&traced), 128 + SIGKILL);
    ASSERT_TRUE(stopped) << "the run never came to the call";
    EXPECT_EQ(ReadFile(listing()), kOldEntries + (c.entry_stands ? entry : ""));
    EXPECT_TRUE(ReadFile(Area(a.file)) == a.content);
    EXPECT_EQ(ListFolder(inbound()), (Names{"FOO.TIC", "FOO.ZIP"}));

    RunResult run = RunIn(Form::kPlain);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.err, c.entry_stands ? ResendLine("FOO.TIC", "FOO.ZIP") : EchoOfListing(entry));
    EXPECT_EQ(ReadFile(listing()), kOldEntries + entry);
    EXPECT_EQ(ListFolder(inbound()), Names{});
    EXPECT_EQ(ListFolder(area()), Names{"FOO.ZIP"});
    EXPECT_TRUE(ReadFile(Area(a.file)) == a.content);
  }
}

// Two files of one run whose names differ in case only take one name in
// the area: the second copy fails and lists nothing.  The next run takes
// it as an update: the file in the area replaced, the first twin's entry
// taken out, one entry that names README.TXT with its size.
TEST_F(ListingTruthTest, ACaseTwinOfTheSameRunIsListedByTheNextRunInTheFirstsPlace) {
  Announced lower = {"A.TIC", "readme.txt", PatternBytes(700), "The first twin"};
  Announced upper = {"B.TIC", "README.TXT", std::string(900, 'u'), "The second twin"};
  const std::string lower_entry = CleanListing({lower});
  const std::string upper_entry = CleanListing({upper});
  WriteFile(listing(), kOldEntries);
  Announce({lower, upper});

  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.err, EchoOfListing(lower_entry) + EchoOfListing(upper_entry) + kCopyFailed);
  EXPECT_EQ(ReadFile(listing()), kOldEntries + lower_entry);
  EXPECT_EQ(ListFolder(area()), Names{"README.TXT"});
  EXPECT_TRUE(ReadFile(Area("README.TXT")) == lower.content);
  EXPECT_EQ(ListFolder(inbound()), (Names{"B.TIC", "README.TXT"}));

  run = RunAll();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.err, EchoOfListing(upper_entry));
  EXPECT_EQ(ReadFile(listing()), kOldEntries + upper_entry);
  EXPECT_TRUE(upper_entry.starts_with("README.TXT        900  ")) << upper_entry;
  EXPECT_EQ(ListFolder(area()), Names{"README.TXT"});
  EXPECT_TRUE(ReadFile(Area("README.TXT")) == upper.content);
  EXPECT_EQ(ListFolder(inbound()), Names{});
}

}  // namespace

}  // namespace e2e
