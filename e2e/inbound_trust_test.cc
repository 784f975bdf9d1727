// What takes part in a run, on the real binary in temporary folders: only
// plain files that are entries of the inbound.  Links, folders, FIFOs,
// sockets and devices under an announced name count as missing; a TIC that
// is a link is never read; blanks after an announced name are no part of it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// True when `path` is there as an entry, whatever it is or points to.
bool EntryExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string LinkTarget(const std::string& path) {
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// The inbound, file area and listing folder, with a folder beside them
// that stands for the rest of the system.
class InboundTrustTest : public testing_support::InboundTest {
 protected:
  InboundTrustTest() { MakeFolder(outside()); }
  std::string outside() const { return root_ / "outside"; }

  static std::string TicText(const std::string& announced) {
    return "Area TRUST\r\nFile " + announced + "\r\nDesc Announced file\r\n";
  }
  void Tic(const std::string& name, const std::string& announced) {
    WriteFile(In(name), TicText(announced));
  }
  // A TIC named last of all whose file is plain: it shows that the run went
  // on past every case before it.
  void AddLastGoodTic() {
    Tic("ZZLAST.TIC", "LAST.ZIP");
    WriteFile(In("LAST.ZIP"), "last data");
  }
  void ExpectOnlyLastCopied() {
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"LAST.ZIP"});
    EXPECT_EQ(ReadFile(Area("LAST.ZIP")), "last data");
    std::string listed = ReadFile(listing());
    EXPECT_TRUE(listed.starts_with("LAST.ZIP ")) << listed;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;
  }
};

TEST_F(InboundTrustTest, AnnouncedLinksCountAsMissingAndStay) {
  WriteFile(outside() + "/SECRET", "secret bytes");
  ASSERT_EQ(chmod((outside() + "/SECRET").c_str(), 0600), 0);
  WriteFile(In("REAL.DAT"), "inbound bytes");
  MakeFolder(outside() + "/DIR");
  const struct {
    const char* what;
    std::string link;
    std::string target;
  } cases[] = {
      {"a link out of the inbound", "SHADOW.ZIP", outside() + "/SECRET"},
      {"a relative link out of the inbound", "UP.ZIP", "../outside/SECRET"},
      {"a link to a file of the inbound", "ALIAS.ZIP", "REAL.DAT"},
      {"a dangling link", "DANGLING.ZIP", outside() + "/NEVER"},
      {"a link to a folder", "FOLDER.ZIP", outside() + "/DIR"},
      {"a link in lower case, announced in upper case", "lower.zip", outside() + "/SECRET"},
  };
  std::string expected;
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(symlink(c.target.c_str(), In(c.link).c_str()), 0) << c.what;
    std::string tic = "L" + std::to_string(n++) + ".TIC";
    std::string announced = c.link;
    if (announced == "lower.zip") announced = "LOWER.ZIP";
    Tic(tic, announced);
    expected += OrphanLine(tic);
  }
  AddLastGoodTic();
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with(expected)) << run.err;
  ExpectOnlyLastCopied();
  for (const auto& c : cases) {
    EXPECT_EQ(LinkTarget(In(c.link)), c.target) << c.what << ": the link stays";
  }
  EXPECT_EQ(ReadFile(outside() + "/SECRET"), "secret bytes");
  EXPECT_EQ(ReadFile(In("REAL.DAT")), "inbound bytes");
  EXPECT_FALSE(PathExists(outside() + "/NEVER"));
  EXPECT_EQ(ListFolder(outside()), (std::vector<std::string>{"DIR", "SECRET"}));
  EXPECT_EQ(ListFolder(inbound()),
            (std::vector<std::string>{"ALIAS.ZIP", "DANGLING.ZIP", "FOLDER.ZIP", "REAL.DAT",
                                      "SHADOW.ZIP", "UP.ZIP", "lower.zip"}));
}

TEST_F(InboundTrustTest, TicsThatAreLinksAreNeverReadNorErased) {
  // Each link would announce a plain file of the inbound, were it read.
  WriteFile(In("INSIDE.ZIP"), "inside data");
  WriteFile(outside() + "/OUT.TIC", TicText("INSIDE.ZIP"));
  WriteFile(In("NOTATIC.TXT"), TicText("INSIDE.ZIP"));
  const struct {
    const char* what;
    std::string link;
    std::string target;
  } cases[] = {
      {"a link to a TIC elsewhere", "OUT.TIC", outside() + "/OUT.TIC"},
      {"a link to a file of the inbound", "IN.TIC", "NOTATIC.TXT"},
      {"a dangling link", "GONE.TIC", outside() + "/GONE.TIC"},
      {"a link to a device", "ZERO.TIC", "/dev/zero"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(symlink(c.target.c_str(), In(c.link).c_str()), 0) << c.what;
  }
  AddLastGoodTic();
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, "");
  ExpectOnlyLastCopied();
  EXPECT_EQ(run.err.find("INSIDE.ZIP"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Orphaned"), std::string::npos) << run.err;
  for (const auto& c : cases) {
    EXPECT_EQ(LinkTarget(In(c.link)), c.target) << c.what << ": the link stays";
  }
  EXPECT_EQ(ReadFile(outside() + "/OUT.TIC"), TicText("INSIDE.ZIP"));
  EXPECT_EQ(ReadFile(In("NOTATIC.TXT")), TicText("INSIDE.ZIP"));
  EXPECT_EQ(ReadFile(In("INSIDE.ZIP")), "inside data");
}

// Makes a socket entry at `path` (relative to the working folder, where
// the short form fits the address).
bool MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

TEST_F(InboundTrustTest, AnnouncedNamesThatAreNoPlainFileTakeTheOrphanRoad) {
  const bool root = geteuid() == 0;
  if (!root) std::printf("not root: the device case is left out (mknod needs root)\n");
  const struct {
    const char* what;
    std::string name;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"a folder", "SUBDIR", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
      {"a folder with an extension", "FOLDER.ZIP",
       [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
      {"a FIFO", "FIFO.ZIP", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
      {"a socket", "SOCKET.ZIP",
       [this](const std::string&) {
         root_.Enter();
         return MakeSocket("inbound/SOCKET.ZIP");
       }},
      {"a device", "DEVICE.ZIP",
       [root](const std::string& p) {
         return !root || mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
       }},
  };
  std::string expected;
  std::vector<std::string> left;
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(c.make(In(c.name))) << c.what << ": " << std::strerror(errno);
    std::string tic = "N" + std::to_string(n++) + ".TIC";
    Tic(tic, c.name);
    expected += OrphanLine(tic);
    if (EntryExists(In(c.name))) left.push_back(c.name);
  }
  AddLastGoodTic();
  // A second run meets nothing of it again: the queue moves.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("run " + std::to_string(round + 1));
    RunResult run = RunAll();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out, "");
    if (round == 0) {
      EXPECT_TRUE(run.err.starts_with(expected)) << run.err;
      EXPECT_EQ(run.err.find(OrphanLine("ZZLAST.TIC")), std::string::npos);
    } else {
      EXPECT_EQ(run.err, "");
    }
    ExpectOnlyLastCopied();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ListFolder(inbound()), left) << "every TIC erased, every entry kept";
  }
}

TEST_F(InboundTrustTest, BlanksAfterTheAnnouncedNameAreNoPartOfIt) {
  const struct {
    std::string tic;
    std::string file_line;  // the File value as the TIC holds it
    std::string name;       // the file in the inbound
  } cases[] = {
      {"A.TIC", "D.ZIP ", "D.ZIP"},
      {"B.TIC", "E.ZIP\t", "E.ZIP"},
      {"C.TIC", "F.ZIP \t \t", "F.ZIP"},
      {"D.TIC", "g.zip  ", "G.ZIP"},
  };
  for (const auto& c : cases) {
    WriteFile(In(c.tic), "Area TRUST\r\nFile " + c.file_line + "\r\nDesc Padded name\r\n");
    WriteFile(In(c.name), "data of " + c.name);
  }
  RunResult run = RunAll();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.err.find("Orphaned"), std::string::npos) << run.err;
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
  std::string listing_text = "\n" + ReadFile(listing());
  for (const auto& c : cases) {
    EXPECT_EQ(ReadFile(Area(c.name)), "data of " + c.name) << c.file_line;
    // Listed under the name without its blanks, in the announced case.
    std::string shown = c.name == "G.ZIP" ? "g.zip" : c.name;
    std::string size = std::to_string(("data of " + c.name).size());
    std::string columns = shown + std::string(14 - shown.size() + 7 - size.size(), ' ') + size;
    EXPECT_NE(listing_text.find("\n" + columns + "  "), std::string::npos) << c.file_line << " in\n"
                                                                           << listing_text;
  }
}

}  // namespace

// Whoever may write the listing's folder must not be able to aim the
// listing at another file: a link under the listing's name, live or
// dangling, ends the run as a folder there does, before anything is
// written, and what it points to is neither made nor changed.
TEST_F(InboundTrustTest, AListingThatIsALinkIsNeverWrittenThrough) {
  const std::string victim = outside() + "/VICTIM";
  const struct {
    const char* what;
    bool target_exists;
  } cases[] = {{"a dangling link", false}, {"a link to a file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayFreshFolders();
    std::remove(victim.c_str());
    if (c.target_exists) WriteFile(victim, "victim bytes");
    ASSERT_EQ(symlink(victim.c_str(), listing().c_str()), 0);
    Tic("A.TIC", "A.ZIP");
    WriteFile(In("A.ZIP"), "announced bytes");
    RunResult run = RunAll();
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_TRUE(std::regex_match(run.out,
                                 std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << run.out;
    EXPECT_EQ(LinkTarget(listing()), victim);
    EXPECT_EQ(PathExists(victim), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(ReadFile(victim), "victim bytes");
    }
    EXPECT_EQ(ReadFile(In("A.ZIP")), "announced bytes");
    EXPECT_EQ(ReadFile(In("A.TIC")), TicText("A.ZIP"));
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});
    std::remove(listing().c_str());
  }
}

}  // namespace e2e
