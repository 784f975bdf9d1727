// The file copier on the real file system, in temporary folders: naming of
// the target, the failures, and what a copy carries.
#include "fileops/copier.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fileops/placed_copies.h"
#include "gtest/gtest.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/heap.h"
#include "testing/inbound_fixture.h"

namespace {

using testing_support::DosPath;
using testing_support::HasUserXattrs;
using testing_support::ListFolder;
using testing_support::MakeFolder;
using testing_support::MakeReadOnly;
using testing_support::PathExists;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::SambaDosAttrib;
using testing_support::SetDosAttrib;
using testing_support::SmallDisk;
using testing_support::TempFolder;
using testing_support::WriteFile;

using Names = std::vector<std::string>;

// The full text that a refused self-copy must leave. The tests compare it whole, so a different
// refusal, such as a failed create, does not pass as this one.
const std::string kOntoItself = "File cannot be copied onto itself!";

// Shifts only the ASCII letters, 'a' (0x61) to 'A' (0x41) for example; digits, punctuation and
// bytes above 0x7F stay. The tests use it to work out the name under which the copier stores a
// target.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

// Both names pass through ShortString, the type CopyFile takes. The result says only whether the
// copy was made; the reason for a failure is read through ErrorText().
bool Copy(const std::string& source, const std::string& destination) {
  return CopyFile(ShortString(source), ShortString(destination));
}

// The text is global and belongs to the latest copy, so a test has to read it before it calls Copy
// again.
std::string ErrorText() { return CopyErrorText.str(); }

int PlacedCount(const std::vector<GroupJob>& jobs) {
  return static_cast<int>(
      std::count_if(jobs.begin(), jobs.end(), [](const GroupJob& job) { return job.placed; }));
}

// An inbound that is the working directory and a file area beside it.
class CopierTest : public testing_support::InboundTest {
 protected:
  // The working directory ends up in the inbound, which is why the tests can name sources without
  // a folder and reach the file area as "..\\files".
  CopierTest() {
    // Each test is a run of its own: a file of an earlier test's run may
    // have left its identity to one made here.
    ForgetPlacedCopiesForTesting();
    root_.Enter();
    EnterFolder(inbound());
  }
  // The heap limit and the armed faults outlive a test object. Clearing them here rather than at
  // the end of each test also covers a test that an ASSERT ended early, whose unused fault would
  // otherwise strike the next one. Zero switches each of them off.
  ~CopierTest() override {
    SetHeapLimitForTesting(0);
    dos::InjectReadFaultForTesting(0);
    dos::InjectShortWriteForTesting(0, 0);
  }
  // ASSERT_EQ needs a function that returns void. When it fails it leaves only this helper, so the
  // caller runs on with the failure recorded.
  static void EnterFolder(const std::string& folder) { ASSERT_EQ(chdir(folder.c_str()), 0); }

  // Puts `name` in the inbound with `size` bytes of content.
  std::string Offer(const std::string& name, size_t size = 1000) {
    // The pattern depends on the size alone, so a test can compare a copy with the bytes returned
    // here or build them again from the same size.
    std::string bytes = PatternBytes(size);
    WriteFile(In(name), bytes);
    return bytes;
  }
  // Comparing the whole listing also catches a temporary file left under a name the test does not
  // know, and a failure prints that name.
  void ExpectAreaEmpty() { EXPECT_EQ(ListFolder(area()), Names{}); }
};

// Host paths, DOS paths, relative paths, a trailing separator and a small drive letter must all
// lead to the same folder, where the copy gets the source's name in capitals.
TEST_F(CopierTest, FolderDestinationsTakeTheSourcesName) {
  const std::string bytes = Offer("NAME.EXT");
  const std::vector<std::string> destinations = {
      area(),
      area() + "/",
      DosPath(area()),
      DosPath(area()) + "\\",
      "c" + DosPath(area()).substr(1),
      "..\\files",
      "../files/",
  };
  for (const std::string& destination : destinations) {
    EXPECT_TRUE(Copy("name.ext", destination)) << destination << ": " << ErrorText();
    EXPECT_EQ(ErrorText(), "");
    EXPECT_EQ(ListFolder(area()), Names{"NAME.EXT"}) << destination;
    EXPECT_EQ(ReadFile(Area("NAME.EXT")), bytes) << destination;
    EXPECT_EQ(ReadFile(In("NAME.EXT")), bytes);
    // The copy must go before the next round, since a target that this run placed is refused and
    // not replaced.
    unlink(Area("NAME.EXT").c_str());
  }
}

// The last part of the destination becomes the file name when no folder of that name exists.
// OLD.BIN may be replaced because it was there before this run copied anything.
TEST_F(CopierTest, ADestinationThatIsNoFolderIsTheTargetItself) {
  const std::string bytes = Offer("NAME.EXT");
  WriteFile(Area("OLD.BIN"), "an earlier file of that name");
  // "other" has no extension and is in small letters: it is still taken as a file name and is
  // stored as OTHER.
  for (const std::string& target : Names{"NEW.BIN", "OLD.BIN", "other"}) {
    ASSERT_TRUE(Copy("NAME.EXT", DosPath(area()) + "\\" + target)) << ErrorText();
    EXPECT_EQ(ReadFile(Area(Upper(target))), bytes) << target;
  }
  EXPECT_EQ(ListFolder(area()), (Names{"NEW.BIN", "OLD.BIN", "OTHER"}));
}

// A target that DOS cannot take whole, and one that leads to a copy this
// run placed, fail as a create that fails does, with nothing touched.
TEST_F(CopierTest, TargetsThatCannotBeUsedFailWithTheirReason) {
  const std::string folder = DosPath(area());
  // The longest target path accepted is 254 characters, separator included. With a folder path of
  // 30 characters the room is 223: `fits` has 219 + 4 = 223 and makes a path of 254, while
  // `longer` has 224 and makes 255.
  const size_t room = 254 - folder.size() - 1;
  const std::string fits = std::string(room - 4, 'f') + ".ZIP";
  const std::string longer = std::string(room - 3, 'l') + ".ZIP";
  Offer(fits);
  Offer(longer);
  ASSERT_TRUE(Copy(fits, folder)) << ErrorText();
  // The name is too long both when the copier adds it to a folder and when the caller spells out
  // the whole target, so both ways must fail with the same text.
  EXPECT_FALSE(Copy(longer, folder));
  // The 26 characters of the message and a path of 255 make 281, more than the error text holds,
  // so the expected text is cut to 255. The name appears as given, without capitals.
  EXPECT_EQ(ErrorText(), ("Can't create target file: " + folder + "\\" + longer).substr(0, 255));
  EXPECT_FALSE(Copy(longer, folder + "\\" + longer));
  EXPECT_EQ(ErrorText(), ("Can't create target file: " + folder + "\\" + longer).substr(0, 255));
  const std::string placed = Upper(fits);
  EXPECT_EQ(ListFolder(area()), Names{placed});

  // Under its own name, another case of it, or a hard link to it.
  ASSERT_EQ(link(Area(placed).c_str(), Area("LINK").c_str()), 0);
  const std::string bytes = ReadFile(Area(placed));
  // The refusal goes by the file a name leads to and not by the name: LINK was never a target of
  // this run, yet it is the same file as the placed copy.
  for (const std::string& target : Names{placed, fits, "LINK"}) {
    EXPECT_FALSE(Copy(longer, folder + "\\" + target)) << target;
    EXPECT_EQ(
        ErrorText(),
        ("Can't replace a copy made in this run: " + folder + "\\" + Upper(target)).substr(0, 255));
  }
  EXPECT_EQ(ListFolder(area()), (Names{placed, "LINK"}));
  EXPECT_EQ(ReadFile(Area(placed)), bytes);
  // The next run may replace it.
  ForgetPlacedCopiesForTesting();
  // Only the target path was too long before. The same source is accepted once the target has the
  // shorter name.
  EXPECT_TRUE(Copy(longer, folder + "\\" + placed)) << ErrorText();
  EXPECT_EQ(ReadFile(Area(placed)), ReadFile(In(longer)));
}

TEST_F(CopierTest, FoldersKeepTheCaseTheyWereGivenIn) {
  // Beside the file area stands a folder whose name differs only in case;
  // only the name part of the target is upper-cased, so the copy lands in
  // the folder named.
  const std::string bytes = Offer("name.ext");
  // This needs a host file system that tells "files" from "FILES". A copier that put the whole
  // path in capitals would land here.
  MakeFolder(root_ / "FILES");
  ASSERT_TRUE(Copy("name.ext", area())) << ErrorText();
  EXPECT_EQ(ListFolder(area()), Names{"NAME.EXT"});
  EXPECT_EQ(ListFolder(root_ / "FILES"), Names{});
  // The second copy takes another name because NAME.EXT in the area is now a copy of this run and
  // could not be replaced.
  ASSERT_TRUE(Copy("name.ext", area() + "/renamed.bin")) << ErrorText();
  EXPECT_EQ(ReadFile(Area("RENAMED.BIN")), bytes);
  EXPECT_EQ(ListFolder(root_ / "FILES"), Names{});
}

// LONGNAME1.ZIP and LONGNAME2.ZIP would both become LONGNAME.ZIP if names were cut to eight and
// three characters, and the second copy would then clash with the first. The listing at the end
// shows that both are there.
TEST_F(CopierTest, LongNamesAreKeptWholeAndEightThreeNamesAsDosBuildsThem) {
  const std::vector<std::string> sources = {
      "nodelist-2026-241.zip",
      "ARCHIVE.TAR.GZ",
      "LONGNAME1.ZIP",
      "LONGNAME2.ZIP",
      "Mixed.Ext",
      "NOEXTENS",
      "LONGERNAME",
      "SHORT.TOOLONG",
  };
  for (const std::string& source : sources) {
    // The size follows the length of the name, so most copies differ in content:
    // "nodelist-2026-241.zip" has 21 characters and gets 121 bytes.
    Offer(source, 100 + source.size());
    ASSERT_TRUE(Copy(source, area())) << source << ": " << ErrorText();
    EXPECT_EQ(ReadFile(Area(Upper(source))), PatternBytes(100 + source.size())) << source;
  }
  EXPECT_EQ(ListFolder(area()),
            (Names{"ARCHIVE.TAR.GZ", "LONGERNAME", "LONGNAME1.ZIP", "LONGNAME2.ZIP", "MIXED.EXT",
                   "NODELIST-2026-241.ZIP", "NOEXTENS", "SHORT.TOOLONG"}));
}

TEST_F(CopierTest, DriveAloneAndEmptyDestinationMeanTheCurrentFolder) {
  const std::string bytes = Offer("NAME.EXT");
  // With the area as the current folder the source needs its full path, and the three destinations
  // must lead to the area and not to the source's folder.
  EnterFolder(area());
  for (const std::string& destination : Names{"C:", "c:", ""}) {
    ASSERT_TRUE(Copy(DosPath(In("NAME.EXT")), destination)) << destination << ": " << ErrorText();
    EXPECT_EQ(ListFolder(area()), Names{"NAME.EXT"});
    EXPECT_EQ(ReadFile(Area("NAME.EXT")), bytes);
    unlink(Area("NAME.EXT").c_str());
  }
}

TEST_F(CopierTest, NoBufferBelow512Bytes) {
  // With a buffer of 512 bytes this file takes two full blocks and one of 476, so the smallest
  // buffer is tested on more than a single read.
  const std::string bytes = Offer("NAME.EXT", 1500);
  SetHeapLimitForTesting(511);
  EXPECT_FALSE(Copy("NAME.EXT", area()));
  EXPECT_EQ(ErrorText(), "Can't Allocate Memory for Copy Buffer!");
  ExpectAreaEmpty();

  // The limit itself is enough: 511 fails before a target appears, 512 copies the whole file.
  SetHeapLimitForTesting(512);
  EXPECT_TRUE(Copy("NAME.EXT", area())) << ErrorText();
  EXPECT_EQ(ReadFile(Area("NAME.EXT")), bytes);
}

TEST_F(CopierTest, ASourceThatCannotBeOpenedLeavesTheAreaUntouched) {
  Offer("LOCKED.ZIP");
  MakeReadOnly(In("LOCKED.ZIP"));
  Offer("HELD.ZIP");
  // The handle has to stay open until the loop is over, because holding it is what keeps Held.zip
  // from being opened. The source list spells the name in another case, so the lookup by name is
  // tested as well.
  DosHandle holder = DosOpen("HELD.ZIP", 0x12);
  ASSERT_NE(holder, -1);
  // A link is no file of the inbound: what it points to is never read.
  WriteFile(root_ / "SECRET", "secret");
  ASSERT_EQ(symlink((root_ / "SECRET").c_str(), In("LINK.ZIP").c_str()), 0);
  Names sources = {"missing.zip", "LOCKED.ZIP", "Held.zip", "nosuch\\X.ZIP", "LINK.ZIP"};
  // The DOS attributes are kept in an extended attribute here, so this case can only run where the
  // file system takes them.
  if (HasUserXattrs(inbound())) {
    // Read-only as a Samba client marks it: the mode stays writable.
    Offer("SAMBA.ZIP");
    SetDosAttrib(In("SAMBA.ZIP"), SambaDosAttrib(dos::kReadOnly | dos::kArchive));
    sources.push_back("SAMBA.ZIP");
  }
  for (const std::string& source : sources) {
    EXPECT_FALSE(Copy(source, area())) << source;
    // The message repeats the source as the caller wrote it, neither resolved nor put in capitals.
    EXPECT_EQ(ErrorText(), "Can't Open Input File: " + source);
  }
  DosClose(holder);
  ExpectAreaEmpty();
}

TEST_F(CopierTest, EveryFormOfTheSourceItselfIsRefusedBeforeAnythingIsErased) {
  const std::string bytes = Offer("NAME.EXT");
  MakeFolder(root_ / "real");
  ASSERT_EQ(symlink(inbound().c_str(), (root_ / "linked").c_str()), 0);
  // A symbolic link and a hard link in another folder both lead to the source's own data. Opening
  // either as a target would empty the source, so comparing paths is not enough to tell.
  ASSERT_EQ(symlink(In("NAME.EXT").c_str(), Area("SYMLINK.EXT").c_str()), 0);
  ASSERT_EQ(link(In("NAME.EXT").c_str(), Area("HARDLINK.EXT").c_str()), 0);
  // The forms fall into three groups: those that name the current folder or the file relative to
  // it, full paths in host or DOS form and in other case, and ways through links.
  const std::vector<std::string> destinations = {
      "",
      ".",
      ".\\",
      "NAME.EXT",
      "name.ext",
      ".\\NAME.EXT",
      "C:",
      "C:NAME.EXT",
      inbound(),
      In("NAME.EXT"),
      DosPath(inbound()),
      Upper(DosPath(inbound())) + "\\",
      "..\\inbound",
      "../INBOUND/name.ext",
      root_ / "linked",
      DosPath(root_ / "linked") + "\\NAME.EXT",
      Area("SYMLINK.EXT"),
      Area("HARDLINK.EXT"),
      DosPath(area()) + "\\hardlink.ext",
  };
  for (const std::string& destination : destinations) {
    EXPECT_FALSE(Copy("NAME.EXT", destination)) << destination;
    EXPECT_EQ(ErrorText(), kOntoItself) << destination;
    // This stops the test at once, since a damaged source would make every later round fail for
    // the wrong reason.
    ASSERT_EQ(ReadFile(In("NAME.EXT")), bytes) << destination;
  }
  // Here the source changes its form while the destination stays ".", so the check must not depend
  // on how the source is spelled.
  for (const std::string& source :
       {In("NAME.EXT"), DosPath(In("NAME.EXT")), std::string("name.ext")}) {
    EXPECT_FALSE(Copy(source, ".")) << source;
    EXPECT_EQ(ErrorText(), kOntoItself) << source;
  }
  // The refused copies must leave no temporary file behind, and both links must still stand.
  EXPECT_EQ(ListFolder(inbound()), Names{"NAME.EXT"});
  EXPECT_EQ(ListFolder(area()), (Names{"HARDLINK.EXT", "SYMLINK.EXT"}));
  EXPECT_EQ(ReadFile(Area("HARDLINK.EXT")), bytes);
}

// In an inbound whose host name holds a backslash ("a\\b") the source is
// still known in every form, while a look-alike folder a/b, whose DOS path
// reads the same as the inbound's, is another folder that takes the copy.
TEST_F(CopierTest, ALookAlikeOfAnInboundWithABackslashIsAnotherFolder) {
  // On the host this is one folder, named a\b, inside x. In a DOS path the backslash is a
  // separator, so the same text reads as folder b inside a.
  const std::string odd = root_ / "x/a\\b";
  const std::string look_alike = root_ / "x/a/b";
  MakeFolder(root_ / "x");
  MakeFolder(odd);
  MakeFolder(root_ / "x/a");
  MakeFolder(look_alike);
  const std::string bytes = "inbound data";
  WriteFile(odd + "/NAME.EXT", bytes);
  ASSERT_EQ(symlink(odd.c_str(), (root_ / "linked").c_str()), 0);
  EnterFolder(odd);
  // The full DOS path of the odd folder would lead to the look-alike, so the last form reaches it
  // through the link "linked", whose name holds no backslash.
  for (const std::string& destination :
       Names{"", ".", "NAME.EXT", "C:NAME.EXT", DosPath(root_ / "linked") + "\\name.ext"}) {
    EXPECT_FALSE(Copy("NAME.EXT", destination)) << destination;
    EXPECT_EQ(ErrorText(), kOntoItself) << destination;
  }
  EXPECT_TRUE(Copy("NAME.EXT", DosPath(look_alike))) << ErrorText();
  EXPECT_EQ(ReadFile(look_alike + "/NAME.EXT"), bytes);
  EXPECT_EQ(ListFolder(odd), Names{"NAME.EXT"});
  EXPECT_EQ(ReadFile(odd + "/NAME.EXT"), bytes);
}

// The empty source needs no bytes at all and is still refused, so the answer cannot come from
// comparing sizes alone. The drive letter in the message is a capital even for "d:\\files".
TEST_F(CopierTest, ADriveThatDoesNotExistHasNoRoom) {
  Offer("NAME.EXT");
  Offer("EMPTY.EXT", 0);
  for (const std::string& destination : Names{"D:", "D:\\", "D:\\FILES", "d:\\files"}) {
    for (const std::string& source : Names{"NAME.EXT", "EMPTY.EXT"}) {
      EXPECT_FALSE(Copy(source, destination)) << destination;
      EXPECT_EQ(ErrorText(), "Not enough room on target drive D:") << destination;
    }
  }
  EXPECT_EQ(ListFolder(inbound()), (Names{"EMPTY.EXT", "NAME.EXT"}));
}

TEST_F(CopierTest, TooLittleRoomNamesTheDriveAndKeepsTheEarlierTarget) {
  SmallDisk disk(root_ / "small", "64k");
  // Mounting a disk may not be possible where the tests run, and without its size limit the rest
  // would prove nothing.
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  // 100 KiB cannot fit on a disk of 64 KiB, even if the few bytes of the earlier file are counted
  // as free. The refusal must come before that file is touched.
  Offer("NAME.EXT", 100 * 1024);
  const std::string earlier = "an earlier file of the target's name";
  WriteFile(root_ / "small/NAME.EXT", earlier);
  EXPECT_FALSE(Copy("NAME.EXT", root_ / "small"));
  EXPECT_EQ(ErrorText(), "Not enough room on target drive C:");
  EXPECT_EQ(ListFolder(root_ / "small"), Names{"NAME.EXT"});
  EXPECT_EQ(ReadFile(root_ / "small/NAME.EXT"), earlier);
  EXPECT_FALSE(Copy("name.ext", "c" + DosPath(root_ / "small/TARGET.BIN").substr(1)));
  EXPECT_EQ(ErrorText(), "Not enough room on target drive C:");
  EXPECT_EQ(ListFolder(root_ / "small"), Names{"NAME.EXT"});
  // A link's room is not the room of what it points to: a link to a file
  // larger than the copy gives nothing back, and stays.
  const std::string large = root_ / "LARGE";
  // Counting these 200 KiB as room given back would make the 100 KiB copy seem to fit.
  WriteFile(large, std::string(200 * 1024, 'l'));
  ASSERT_EQ(symlink(large.c_str(), (root_ / "small/LINK.EXT").c_str()), 0);
  EXPECT_FALSE(Copy("NAME.EXT", root_ / "small/LINK.EXT"));
  EXPECT_EQ(ErrorText(), "Not enough room on target drive C:");
  EXPECT_EQ(ListFolder(root_ / "small"), (Names{"LINK.EXT", "NAME.EXT"}));
  EXPECT_EQ(ReadFile(large), std::string(200 * 1024, 'l'));
}

// Of 256 KiB the earlier file takes 200, which leaves at most 56 for a copy of 150. It fits only
// when the room of the file it replaces is counted too.
TEST_F(CopierTest, TheRoomOfAnEarlierTargetCounts) {
  SmallDisk disk(root_ / "small", "256k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string bytes = Offer("NAME.EXT", 150 * 1024);
  WriteFile(root_ / "small/NAME.EXT", std::string(200 * 1024, 'o'));
  EXPECT_TRUE(Copy("NAME.EXT", root_ / "small")) << ErrorText();
  EXPECT_EQ(ReadFile(root_ / "small/NAME.EXT"), bytes);
}

// The sizes are those of the test before, but a second hard link keeps the 200 KiB in use. At most
// 56 KiB are free, so the copy of 150 must be refused.
TEST_F(CopierTest, AnEarlierFileWithAnotherNameGivesNoRoomBack) {
  SmallDisk disk(root_ / "small", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  Offer("NAME.EXT", 150 * 1024);
  const std::string earlier(200 * 1024, 'o');
  WriteFile(root_ / "small/NAME.EXT", earlier);
  // Its blocks stay with the other name when this one goes.
  ASSERT_EQ(link((root_ / "small/NAME.EXT").c_str(), (root_ / "small/OTHER.EXT").c_str()), 0);
  EXPECT_FALSE(Copy("NAME.EXT", root_ / "small"));
  EXPECT_EQ(ErrorText(), "Not enough room on target drive C:");
  EXPECT_EQ(ListFolder(root_ / "small"), (Names{"NAME.EXT", "OTHER.EXT"}));
  EXPECT_EQ(ReadFile(root_ / "small/NAME.EXT"), earlier);
}

TEST_F(CopierTest, AFailurePartWayKeepsTheEarlierFile) {
  const std::string earlier = "an earlier file of the target's name";
  struct Case {
    const char* what;
    int read_fault;   // the nth read fails
    int short_write;  // the nth write stores less
  };
  // Each case arms one fault and passes 0 for the other. The second block is hit, so part of the
  // copy has already been made when it fails.
  const Case cases[] = {
      {"a read error", 2, 0},
      {"a short write", 0, 2},
  };
  Offer("NAME.EXT", 3 * 65520 + 100);
  for (const Case& c : cases) {
    WriteFile(Area("NAME.EXT"), earlier);
    dos::InjectReadFaultForTesting(c.read_fault);
    dos::InjectShortWriteForTesting(c.short_write, 50);
    EXPECT_FALSE(Copy("NAME.EXT", area())) << c.what;
    EXPECT_EQ(ListFolder(area()), Names{"NAME.EXT"}) << c.what;
    EXPECT_EQ(ReadFile(Area("NAME.EXT")), earlier) << c.what;
  }
}

// Makes a temporary file in the area as a copy there makes it, and lets
// its place's pin go: the file stays open until `*handle` is closed.
void MakeTemporaryIn(const std::string& area, DosHandle* handle, ShortString* name) {
  // The order matters: the place is resolved first, the file is made in it, and only then is the
  // place released. `given_back` and `leads_to` are results the call asks for and are not used
  // here. The caller owns the open handle.
  dos::Placement place;
  int64_t given_back = 0;
  dos::FileIdentity leads_to;
  ASSERT_EQ(dos::ResolvePlacement(ShortString(area + "/NAME.EXT"), &place, &given_back, &leads_to),
            dos::kOk);
  // The folder with its slash is passed as the start of the name, so `*name` comes back as a full
  // path.
  ASSERT_EQ(dos::CreateTemporaryInPlace(place, ShortString(area + "/"), handle, name), dos::kOk);
  dos::ReleasePlacement(place);
}

TEST_F(CopierTest, ACopyRemovesWhatAKilledRunLeftInItsFolder) {
  // As a killed run leaves it: made, then no longer held.
  DosHandle handle = dos::kNoHandle;
  ShortString abandoned;
  ASSERT_NO_FATAL_FAILURE(MakeTemporaryIn(area(), &handle, &abandoned));
  uint16_t written = 0;
  ASSERT_EQ(dos::Write(handle, "part", 4, &written), dos::kOk);
  // Closing the handle is what turns the file into a leftover; its four bytes stay on the disk
  // until the copy below clears them away.
  DosClose(handle);
  // Held: a run that copies into the same folder right now.
  DosHandle held = dos::kNoHandle;
  ShortString in_use;
  ASSERT_NO_FATAL_FAILURE(MakeTemporaryIn(area(), &held, &in_use));
  const std::string bytes = Offer("NAME.EXT");
  ASSERT_TRUE(Copy("NAME.EXT", area())) << ErrorText();
  // ListFolder gives bare names, so the folder is cut from the full path first.
  const std::string held_name = in_use.str().substr(in_use.str().find_last_of('/') + 1);
  EXPECT_EQ(ListFolder(area()), (Names{held_name, "NAME.EXT"}));
  EXPECT_EQ(ReadFile(Area("NAME.EXT")), bytes);
  // The handle is closed only after the listing was checked. Closed before the copy, this file
  // would count as abandoned too and be removed.
  DosClose(held);
}

// A group of copies ends while the next job still finds the handles it
// may need (four: its copy's source, a new folder's hold, and that
// folder's sweep with its look at a temporary file), however few the
// limit on open files leaves, into one folder or many: every copy starts
// and is placed.
TEST_F(CopierTest, AGroupEndsWhileTheNextJobStillFindsItsHandles) {
  constexpr int kFiles = 30;
  constexpr int kNextJob = 4;
  const struct {
    int above_lowest;  // the limit, above the lowest number free now
    int folders;
  } cases[] = {{6, 1}, {6, 5}, {10, 1}, {10, 5}, {40, 1}, {40, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.above_lowest) + " above, " + std::to_string(c.folders) +
                 " folders");
    LayFreshFolders();
    EnterFolder(inbound());
    ForgetPlacedCopiesForTesting();
    for (int f = 0; f < c.folders; ++f) MakeFolder(Area(std::to_string(f)));
    for (int i = 0; i < kFiles; ++i) Offer("F" + std::to_string(i) + ".ZIP", 100);
    testing_support::OpenFileLimit limit(testing_support::LowestFreeDescriptor() + c.above_lowest);
    ASSERT_TRUE(limit.set());
    size_t largest_group = 0;
    int placed = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string folder = Area(std::to_string(i % c.folders));
      if (CopyGroupSize() > 0) {
        int free = 0;
        ASSERT_EQ(dos::CountFreeHandles(&free), dos::kOk);
        EXPECT_GE(free, kNextJob) << "before copy " << i;
      }
      CopyStart start =
          StartGroupCopy(ShortString("F" + std::to_string(i) + ".ZIP"), ShortString(folder));
      std::vector<GroupJob> done;
      if (start == CopyStart::kEndGroupFirst) {
        FinishCopyGroup(&done);
        placed += PlacedCount(done);
        start = StartGroupCopy(ShortString("F" + std::to_string(i) + ".ZIP"), ShortString(folder));
      }
      ASSERT_EQ(start, CopyStart::kStarted) << "copy " << i << ": " << ErrorText();
      largest_group = std::max(largest_group, CopyGroupSize());
      if (!CopyGroupFull() && i + 1 < kFiles) continue;
      FinishCopyGroup(&done);
      placed += PlacedCount(done);
    }
    EXPECT_EQ(placed, kFiles);
    // A limit well above the lowest lets the groups grow.
    if (c.above_lowest >= 40) {
      EXPECT_GT(largest_group, size_t{20});
    }
  }
}

// The group owns the jobs that ride on its copies: it names the files they
// will erase, gives up a copy that no job joined, and hands each job back
// with its outcome, in the order the copies started.
TEST_F(CopierTest, AGroupHandsBackEachJobWithItsOutcome) {
  Offer("ONE.ZIP");
  Offer("TWO.ZIP");
  Offer("THREE.ZIP");
  ASSERT_EQ(StartGroupCopy(ShortString("one.zip"), ShortString(area())), CopyStart::kStarted);
  JoinJobToLastCopy(ShortString("ONE.TIC"), ShortString("FILES.DIR"));
  ASSERT_EQ(StartGroupCopy(ShortString("TWO.ZIP"), ShortString(area())), CopyStart::kStarted);
  JoinJobToLastCopy(ShortString("TWO.TIC"), ShortString("OTHER.DIR"));
  EXPECT_TRUE(CopyGroupHasJobs());
  for (const char* name : {"ONE.ZIP", "one.zip", "two.tic", "TWO.TIC"})
    EXPECT_TRUE(CopyGroupWillErase(ShortString(name))) << name;
  // The copy whose job has not joined yet erases nothing, and goes.
  ASSERT_EQ(StartGroupCopy(ShortString("THREE.ZIP"), ShortString(area())), CopyStart::kStarted);
  EXPECT_FALSE(CopyGroupWillErase(ShortString("THREE.ZIP")));
  WithdrawCopyWithoutJob();
  EXPECT_EQ(CopyGroupSize(), size_t{2});
  WithdrawCopyWithoutJob();  // every copy left has its job
  EXPECT_EQ(CopyGroupSize(), size_t{2});
  // A read-only file put under the second target meanwhile fails its
  // rename.
  WriteFile(Area("TWO.ZIP"), "put here by another program");
  MakeReadOnly(Area("TWO.ZIP"));
  std::vector<GroupJob> jobs;
  FinishCopyGroup(&jobs);
  ASSERT_EQ(jobs.size(), size_t{2});
  EXPECT_EQ(jobs[0].file, "one.zip");
  EXPECT_EQ(jobs[0].tic, "ONE.TIC");
  EXPECT_EQ(jobs[0].listing, "FILES.DIR");
  EXPECT_EQ(jobs[0].copied.size, 1000);
  EXPECT_TRUE(jobs[0].placed);
  EXPECT_EQ(jobs[1].tic, "TWO.TIC");
  EXPECT_EQ(jobs[1].listing, "OTHER.DIR");
  EXPECT_FALSE(jobs[1].placed);
  EXPECT_EQ(ListFolder(area()), (Names{"ONE.ZIP", "TWO.ZIP"}));
  EXPECT_EQ(ReadFile(Area("TWO.ZIP")), "put here by another program");
  EXPECT_FALSE(CopyGroupHasJobs());
  EXPECT_FALSE(CopyGroupWillErase(ShortString("ONE.ZIP")));
}

// An earlier target marked read-only must not be replaced, whether the mark is in the file mode or
// in the stored DOS attributes.
TEST_F(CopierTest, ATargetThatCannotBeCreatedFails) {
  Offer("NAME.EXT");
  WriteFile(Area("NAME.EXT"), "read-only earlier copy");
  MakeReadOnly(Area("NAME.EXT"));
  EXPECT_FALSE(Copy("NAME.EXT", DosPath(area())));
  EXPECT_EQ(ErrorText(), "Can't create target file: " + DosPath(area()) + "\\NAME.EXT");
  EXPECT_EQ(ReadFile(Area("NAME.EXT")), "read-only earlier copy");
  if (HasUserXattrs(area())) {
    Offer("SAMBA.EXT");
    WriteFile(Area("SAMBA.EXT"), "read-only earlier copy");
    SetDosAttrib(Area("SAMBA.EXT"), SambaDosAttrib(dos::kReadOnly));
    EXPECT_FALSE(Copy("SAMBA.EXT", DosPath(area())));
    EXPECT_EQ(ErrorText(), "Can't create target file: " + DosPath(area()) + "\\SAMBA.EXT");
    EXPECT_EQ(ReadFile(Area("SAMBA.EXT")), "read-only earlier copy");
  }

  // The folder does not exist, so the create fails. The message shows the target as it would have
  // been made: folder as given, name in capitals.
  const std::string missing = DosPath(root_ / "nofolder") + "\\Target.bin";
  EXPECT_FALSE(Copy("NAME.EXT", missing));
  EXPECT_EQ(ErrorText(),
            "Can't create target file: " + DosPath(root_ / "nofolder") + "\\TARGET.BIN");
}

TEST_F(CopierTest, AReadErrorRemovesTheIncompleteCopy) {
  // The size makes three full blocks of 65520 bytes and a last one of 100, so the faults below
  // strike the first block, a middle one and the short last one.
  const std::string bytes = Offer("NAME.EXT", 3 * 65520 + 100);
  for (int nth : {1, 2, 4}) {
    dos::InjectReadFaultForTesting(nth);
    EXPECT_FALSE(Copy("NAME.EXT", area())) << nth;
    EXPECT_EQ(ErrorText(), "Read error on input file: NAME.EXT");
    ExpectAreaEmpty();
  }
  EXPECT_EQ(ReadFile(In("NAME.EXT")), bytes);
}

TEST_F(CopierTest, AShortWriteRemovesTheIncompleteCopy) {
  Offer("NAME.EXT", 3 * 65520 + 100);
  // The message names the full target, not the temporary file the data was being written to.
  const std::string text = "Write error on target file: " + DosPath(area()) + "\\NAME.EXT";
  for (int nth : {1, 2, 4}) {
    dos::InjectShortWriteForTesting(nth, 50);
    EXPECT_FALSE(Copy("NAME.EXT", DosPath(area()))) << nth;
    EXPECT_EQ(ErrorText(), text);
    ExpectAreaEmpty();
  }
}

TEST_F(CopierTest, AFaultAfterTheDiskBeganWritingTheCopyStillRemovesIt) {
  // Blocks 129 and later come after the first eight megabytes.
  const std::string bytes = Offer("NAME.EXT", 17 * 1024 * 1024);
  // At 65520 bytes a block, 199 blocks or about 12.4 MiB come before this fault, and the file has
  // 273 blocks, so it strikes well inside the copy.
  dos::InjectReadFaultForTesting(200);
  EXPECT_FALSE(Copy("NAME.EXT", area()));
  EXPECT_EQ(ErrorText(), "Read error on input file: NAME.EXT");
  ExpectAreaEmpty();
  dos::InjectShortWriteForTesting(200, 50);
  EXPECT_FALSE(Copy("NAME.EXT", area()));
  // The folder was given with slashes and stays so in the text; only the separator the copier adds
  // is a backslash.
  EXPECT_EQ(ErrorText(), "Write error on target file: " + area() + "\\NAME.EXT");
  ExpectAreaEmpty();
  EXPECT_EQ(ReadFile(In("NAME.EXT")), bytes);
}

TEST_F(CopierTest, AFileSizeLimitMidCopyRemovesTheIncompleteCopy) {
  Offer("NAME.EXT", 200000);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so a process without special rights can
  // raise the soft one again.
  small.rlim_cur = 100000;
  // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit returns an
  // error that the copier can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool copied = Copy("NAME.EXT", area());
  // The limit holds for the whole process, so it and the signal handler are put back before any
  // result is checked.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(copied);
  EXPECT_EQ(ErrorText(), "Write error on target file: " + area() + "\\NAME.EXT");
  ExpectAreaEmpty();
}

TEST_F(CopierTest, SizesAroundTheBufferSizeCopyWhole) {
  struct Case {
    uint32_t heap;
    size_t size;
  };
  // A heap of 0 means no limit. The sizes lie just below, on and just above the buffer size, 4096
  // or 65520 bytes, or are whole multiples of it: 12288 is 3 * 4096 and 131040 is 2 * 65520. A
  // size that ends on a full block must not lose or repeat a block, and an empty file must still
  // give a target.
  const std::vector<Case> cases = {
      {4096, 0},    {4096, 511},     {4096, 512},          {4096, 4095},
      {4096, 4096}, {4096, 4097},    {4096, 12288},        {512, 512},
      {512, 1500},  {0, 65519},      {0, 65520},           {0, 65521},
      {0, 200000},  {70000, 131040}, {0, 8 * 1024 * 1024}, {0, 17 * 1024 * 1024 + 5},
  };
  for (const Case& c : cases) {
    ForgetPlacedCopiesForTesting();  // each case is a run of its own
    SetHeapLimitForTesting(c.heap);
    const std::string bytes = Offer("NAME.EXT", c.size);
    ASSERT_TRUE(Copy("NAME.EXT", area())) << c.size << ": " << ErrorText();
    EXPECT_EQ(ReadFile(Area("NAME.EXT")), bytes) << c.heap << " " << c.size;
  }
}

// Between two file systems the host cannot copy inside one, and the data
// goes through the buffer instead.
TEST_F(CopierTest, ACopyBetweenFileSystemsIsWhole) {
  // mkdtemp writes the final name over the X characters, so this must be an array that can be
  // changed.
  char other[] = "/dev/shm/vektic-copier.XXXXXX";
  if (mkdtemp(other) == nullptr) GTEST_SKIP() << "no /dev/shm here";
  struct stat here, there;
  ASSERT_EQ(stat(area().c_str(), &here), 0);
  ASSERT_EQ(stat(other, &there), 0);
  for (size_t size : {size_t{0}, size_t{65520}, size_t{200000}, size_t{8 * 1024 * 1024 + 5}}) {
    // Leaving the loop instead of skipping here lets the folder be removed first; the skip follows
    // after rmdir.
    if (here.st_dev == there.st_dev) break;
    ForgetPlacedCopiesForTesting();  // each size is a run of its own
    const std::string source = std::string(other) + "/NAME.EXT";
    const std::string bytes = PatternBytes(size);
    WriteFile(source, bytes);
    ASSERT_TRUE(Copy(DosPath(source), area())) << size << ": " << ErrorText();
    EXPECT_EQ(ReadFile(Area("NAME.EXT")), bytes) << size;
    // rmdir removes only an empty folder, so each source has to go.
    unlink(source.c_str());
  }
  rmdir(other);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
}

TEST_F(CopierTest, TheCopyCarriesTimeAndAttributes) {
  const std::vector<uint16_t> attribute_cases = {0, dos::kArchive, dos::kHidden | dos::kArchive,
                                                 dos::kHidden | dos::kSystem | dos::kArchive};
  for (uint16_t attributes : attribute_cases) {
    ForgetPlacedCopiesForTesting();  // each case is a run of its own
    Offer("NAME.EXT", 5000);
    // The access time is left alone. The nanoseconds matter: a DOS time stamp counts in steps of
    // two seconds, so a copy that carried the time in that form would lose them.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, In("NAME.EXT").c_str(), times, 0), 0);
    ASSERT_EQ(dos::SetAttributes("NAME.EXT", attributes), dos::kOk);
    uint16_t stored = 0;
    ASSERT_EQ(dos::GetAttributes("NAME.EXT", &stored), dos::kOk);
    // Reading the attributes back tells whether the file system can store them. If it cannot, a
    // mismatch on the copy would say nothing about the copier.
    if (stored != attributes) GTEST_SKIP() << "no extended attributes in the temporary folder";

    ASSERT_TRUE(Copy("NAME.EXT", area())) << ErrorText();
    struct stat info;
    ASSERT_EQ(stat(Area("NAME.EXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
    uint16_t carried = 0;
    ASSERT_EQ(dos::GetAttributes(ShortString(Area("NAME.EXT")), &carried), dos::kOk);
    EXPECT_EQ(carried, attributes);
    // Both files lose their attributes so that the next case can write them afresh and start from
    // plain files.
    ASSERT_EQ(dos::SetAttributes(ShortString(Area("NAME.EXT")), 0), dos::kOk);
    ASSERT_EQ(dos::SetAttributes("NAME.EXT", 0), dos::kOk);
  }
}

TEST_F(CopierTest, ASuccessAfterAFailureLeavesNoErrorText) {
  Offer("NAME.EXT");
  EXPECT_FALSE(Copy("MISSING.EXT", area()));
  // This makes sure there is a text to clear; without it the last check would pass even if a
  // success never reset anything.
  EXPECT_NE(ErrorText(), "");
  EXPECT_TRUE(Copy("NAME.EXT", area()));
  EXPECT_EQ(ErrorText(), "");
}

}  // namespace
