// Runs in folders whose host names hold a backslash.  No DOS path spells
// such a folder ("a\b" reads as the folder b in the folder a), so the run
// reaches it only as its working directory or through "." and "..".  It
// must stay in the folders it was given: a look-alike a/b beside them,
// holding a file and a TIC of the same names, is never read, listed,
// copied to or erased.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;

const Announced kFirst = {"A.TIC", "F.ZIP", "inbound data F", "First of the inbound"};
const Announced kSecond = {"B.TIC", "G.ZIP", "inbound data G", "Second of the inbound"};

// Every file below `folder` with its content, by its path from `folder`.
std::map<std::string, std::string> TreeOf(const std::string& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    tree[name] = entry.is_directory() ? "<folder>" : ReadFile(entry.path().string());
  }
  return tree;
}

// Where the inbound, the file area and the listing stand, as paths below
// the test's folder, and how the command line names the two: through "."
// and "..", from the inbound.  `look_alike` is the inbound's look-alike,
// the folder that the DOS text of the inbound's host path names.
struct Layout {
  std::string name;
  std::string inbound;
  std::string area_argument;
  std::string area;
  std::string listing_argument;
  std::string listing;
  std::string look_alike;
};

const std::vector<Layout> kLayouts = {
    {"the inbound's own name holds it", "x/a\\b", "../files", "x/files", "../lists/FILES.DIR",
     "x/lists/FILES.DIR", "x/a/b"},
    {"inbound, area and listing folder in a folder whose name holds it", "x/a\\b/in", "../files",
     "x/a\\b/files", "../lists/FILES.DIR", "x/a\\b/lists/FILES.DIR", "x/a/b/in"},
    {"the area's and the listing folder's own name holds it", "x/a\\b/in", "..", "x/a\\b",
     "../FILES.DIR", "x/a\\b/FILES.DIR", "x/a/b/in"},
    {"area and listing inside an inbound whose name holds it", "x/a\\b", "FILES", "x/a\\b/FILES",
     "FILES/FILES.DIR", "x/a\\b/FILES/FILES.DIR", "x/a/b"},
};

// The echo that a clean run in plain folders writes for the inbound's two
// files, and the listing it makes.
RunResult CleanRun() {
  TempFolder clean;
  MakeFolder(clean / "in");
  MakeFolder(clean / "out");
  WriteInbound(clean / "in", {kFirst, kSecond});
  RunResult run = RunVektic(clean / "in", {"*.TIC", "../out", "../out/FILES.DIR"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  run.out = ReadFile(clean / "out/FILES.DIR");
  return run;
}

// Lays out the look-alike as the run would find it after a wrong turn: the
// inbound's file and TIC under the same names, with other content, and the
// area and listing folders beside it as the command line names them.
void LayLookAlike(const TempFolder& root, const Layout& layout) {
  const std::string look_alike = root / layout.look_alike;
  fs::create_directories(look_alike);
  WriteFile(look_alike + "/F.ZIP", "look-alike data");
  WriteFile(look_alike + "/A.TIC", "Area ELSEWHERE\r\nFile F.ZIP\r\nDesc Not to be touched\r\n");
  fs::create_directories(fs::path(look_alike) / fs::path(layout.area_argument));
  fs::create_directories((fs::path(look_alike) / fs::path(layout.listing_argument)).parent_path());
}

TEST(HostFoldersTest, ARunStaysInFoldersWhoseNamesHoldABackslash) {
  const RunResult clean = CleanRun();
  for (const Layout& layout : kLayouts) {
    for (bool look_alike : {false, true}) {
      SCOPED_TRACE(layout.name + (look_alike ? ", beside a look-alike" : ""));
      TempFolder root;
      const std::string inbound = root / layout.inbound;
      fs::create_directories(inbound);
      fs::create_directories(fs::path(root / layout.area));
      fs::create_directories(fs::path(root / layout.listing).parent_path());
      WriteInbound(inbound, {kFirst, kSecond});
      if (look_alike) LayLookAlike(root, layout);
      const auto look_alike_tree = TreeOf(root / "x/a");

      RunResult run = RunVektic(inbound, {"*.TIC", layout.area_argument, layout.listing_argument});
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, clean.err);
      EXPECT_EQ(ReadFile(root / layout.listing), clean.out);
      for (const Announced& a : {kFirst, kSecond}) {
        EXPECT_EQ(ReadFile(root / layout.area + "/" + a.file), a.content) << a.file;
        EXPECT_FALSE(PathExists(inbound + "/" + a.file)) << a.file;
        EXPECT_FALSE(PathExists(inbound + "/" + a.tic)) << a.tic;
      }
      EXPECT_EQ(TreeOf(root / "x/a"), look_alike_tree);
    }
  }
}

// A file area given by the DOS path that reads as the inbound's host path
// names the look-alike, another folder: the copies go there, and the
// inbound is not taken for the area ("copied onto itself").
TEST(HostFoldersTest, AnAreaSpelledLikeTheInboundsHostPathIsTheLookAlike) {
  TempFolder root;
  const std::string inbound = root / "x/a\\b";
  const std::string look_alike = root / "x/a/b";
  fs::create_directories(inbound);
  fs::create_directories(look_alike);
  WriteInbound(inbound, {kFirst, kSecond});
  WriteFile(look_alike + "/A.TIC", "Area ELSEWHERE\r\nFile F.ZIP\r\n");

  RunResult run = RunVektic(inbound, {"*.TIC", DosPath(look_alike), "../FILES.DIR"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
  EXPECT_EQ(ListFolder(inbound), Names{});
  EXPECT_EQ(ListFolder(look_alike), (Names{"A.TIC", "F.ZIP", "G.ZIP"}));
  EXPECT_EQ(ReadFile(look_alike + "/F.ZIP"), kFirst.content);
  EXPECT_EQ(ReadFile(look_alike + "/G.ZIP"), kSecond.content);
  EXPECT_EQ(ReadFile(look_alike + "/A.TIC"), "Area ELSEWHERE\r\nFile F.ZIP\r\n");
}

}  // namespace

}  // namespace e2e
