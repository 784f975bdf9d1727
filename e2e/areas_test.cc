// Routing by area (--areas FILE) on the real binary: the areas file's
// faults, and routed inbounds.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// The file `file` of the area `area`, announced by `tic`.TIC.
Announced FileOf(const std::string& tic, const std::string& file, const std::string& content,
                 const std::string& area) {
  // The description is derived from the bare name, so "A" gives the TIC A.TIC and the text "File
  // A", which tells the entries of a listing apart.
  return {.tic = tic + ".TIC",
          .file = file,
          .content = content,
          .description = "File " + tic,
          .area = area};
}

// The line of the TIC `tic` of the area `area`, which no line names.
std::string UnroutedLine(const std::string& tic, const std::string& area) {
  return tic + ": Area " + area + " not in the areas file: kept\n";
}

class AreasTest : public testing_support::InboundTest {
 protected:
  std::string areas() const { return root_ / "AREAS"; }
  std::string Folder(const std::string& name) const { return root_ / name; }
  std::string Listing(const std::string& name) const { return lists() + "/" + name; }
  // No copy path and no listing are passed: in these runs both come from the line of the areas
  // file that a TIC's area matches.
  RunResult RunRouted() { return Run({"--areas", areas(), "*.TIC"}); }
};

TEST_F(AreasTest, AFaultOfTheAreasFileEndsTheRunBeforeTheFirstJob) {
  const std::string area = this->area();
  const std::string l = Listing("FILES.DIR");
  MakeFolder(Folder("areas.d"));
  WriteFile(Folder("plain"), "a file");
  const struct {
    const char* name;
    std::string text;  // the areas file; none for the missing one
    std::string line;  // the fault line after the file's name
  } cases[] = {
      {"missing file", "", ": cannot be read (file not found)"},
      {"two fields", "NODEDIFF " + area + "\n", ":1: 2 fields, not 3 (tag, file folder, listing)"},
      {"four fields after a comment and a blank line",
       "# tag folder listing\r\n\r\nA " + area + " " + l + " more\r\n",
       ":3: 4 fields, not 3 (tag, file folder, listing)"},
      {"a quote left open", "A \"" + area + " " + l + "\n", ":1: a quote that is not closed"},
      {"# inside quotes is no comment",
       "\"A#1\" \"" + area + "\" " + l + " # a comment\n\"B # 2\"\n",
       ":2: 1 field, not 3 (tag, file folder, listing)"},
      {"a tag twice, in another case",
       "A " + area + " " + l + "\nB " + area + " " + l + "\n  a  " + area + " " + l + "\n",
       ":3: tag a given twice (first on line 1)"},
      {"* twice", "* " + area + " " + l + "\n* " + area + " " + l + "\n",
       ":2: tag * given twice (first on line 1)"},
      {"a folder that is a file", "A " + Folder("plain") + " " + l + "\n",
       ":1: folder " + Folder("plain") + " is no folder"},
      {"another drive", "A D:\\FILES " + l + "\n",
       ":1: folder D:\\FILES names a drive other than C"},
      {"a path longer than DOS takes", "A " + area + " /" + std::string(260, 'x') + "\n",
       ":1: listing /" + std::string(260, 'x') + " is longer than DOS takes (254 characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayFreshFolders();
    Announce({FileOf("A", "A.ZIP", "bytes", "A")});
    WriteTic("B.TIC", "MISSING.ZIP");
    if (c.text.empty()) {
      std::remove(areas().c_str());
    } else {
      WriteFile(areas(), c.text);
    }
    RunResult run = RunRouted();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, areas() + c.line + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP", "B.TIC"}));
    EXPECT_EQ(ListFolder(area), std::vector<std::string>{});
    EXPECT_EQ(ListFolder(lists()), std::vector<std::string>{});
  }
  // A folder for the areas file, and names DOS cannot take.
  const struct {
    std::string name;
    std::string fault;
  } names[] = {
      {Folder("areas.d"), ": cannot be read (access denied)"},
      {"D:\\AREAS", ": cannot be read (invalid drive)"},
      {"/" + std::string(300, 'x'), ": the name is longer than DOS takes"},
  };
  for (const auto& n : names) {
    RunResult run = Run({"--areas", n.name, "*.TIC"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, n.name.substr(0, 255) + n.fault + "\n");
  }
  EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP", "B.TIC"}));
}

// A line whose folder, or whose listing's folder, is not there serves
// none of its TICs: each stays with its file, with a yellow line that
// names it and the line, in every run until the folder is made; every
// other area is served, and a fault of the file's form elsewhere still
// ends the run before the first job.
TEST_F(AreasTest, AMissingFolderStopsOnlyItsArea) {
  MakeFolder(Folder("amiga"));
  std::string text = "NODEDIFF " + area() + " " + Listing("NL.DIR") + "\n";
  text += "# made later\n";
  text += "AMIGA \"" + Folder("not yet") + "\" " + Listing("AMIGA.DIR") + "\n";
  text += "DOOM " + Folder("amiga") + " \"" + Folder("no lists") + "/DOOM.DIR\"\n";
  WriteFile(areas(), text);
  Announce({
      FileOf("A", "A.ZIP", "a", "NODEDIFF"),
      FileOf("B", "B.LHA", "b", "amiga"),
      FileOf("C", "C.ZIP", "c", "DOOM"),
  });
  WriteTic(FileOf("D", "GONE.LHA", "", "AMIGA"));
  const std::string kept = "B.TIC: " + areas() + ":3: folder " + Folder("not yet") +
                           " does not exist: kept\n" + "C.TIC: " + areas() +
                           ":4: the folder of listing " + Folder("no lists") +
                           "/DOOM.DIR does not exist: kept\n" + "D.TIC: " + areas() +
                           ":3: folder " + Folder("not yet") + " does not exist: kept\n";
  RunResult run = Run({"--orphan-age", "0", "--areas", areas(), "*.TIC"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, EchoOfListing(ReadFile(Listing("NL.DIR"))) + kept);
  EXPECT_NE(run.log_end.find("listed and copied 1, re-sent 0, orphaned 0, kept 3,"),
            std::string::npos)
      << run.log_end;
  EXPECT_EQ(ReadFile(Area("A.ZIP")), "a");
  EXPECT_EQ(ListFolder(inbound()),
            (std::vector<std::string>{"B.LHA", "B.TIC", "C.TIC", "C.ZIP", "D.TIC"}));
  EXPECT_EQ(ListFolder(Folder("amiga")), std::vector<std::string>{});
  // The next run says so again, and the report tells why each waits;
  // once the folders are made, a run serves them.
  run = Run({"--areas", areas(), "*.TIC"});
  EXPECT_EQ(run.err, kept);
  run = Run({"--report", "--areas", areas(), "*.TIC"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string why =
      ": " + areas() + ":3: folder " + Folder("not yet") + " does not exist: kept until it is made";
  // B.TIC's line: its name and area, its age, then why it waits.
  const size_t b_line = run.out.find("\n  B.TIC, area amiga, ");
  ASSERT_NE(b_line, std::string::npos) << run.out;
  const size_t b_end = run.out.find('\n', b_line + 1);
  EXPECT_TRUE(run.out.substr(b_line, b_end - b_line).ends_with(why)) << run.out;
  MakeFolder(Folder("not yet"));
  MakeFolder(Folder("no lists"));
  run = RunRouted();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, EchoOfListing(ReadFile(Listing("AMIGA.DIR"))) +
                         EchoOfListing(ReadFile(Folder("no lists") + "/DOOM.DIR")) +
                         OrphanLine("D.TIC"));
  EXPECT_EQ(ReadFile(Folder("not yet") + "/B.LHA"), "b");
  EXPECT_EQ(ReadFile(Folder("amiga") + "/C.ZIP"), "c");
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
  // A fault of the form on a later line still ends the run first.
  Announce({FileOf("E", "E.ZIP", "e", "NODEDIFF")});
  WriteFile(areas(), "NODEDIFF " + Folder("gone") + " " + Listing("NL.DIR") + "\nX Y\n");
  run = RunRouted();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, areas() + ":2: 2 fields, not 3 (tag, file folder, listing)\n");
  EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"E.TIC", "E.ZIP"}));
}

// One inbound of several echoes: two share a listing, one folder holds a
// blank, a TIC writes its tag in another case with blanks around it; an
// area the file does not name is kept, its orphan too, until a "*" line
// takes every other area.
TEST_F(AreasTest, EveryTicGoesToTheFolderAndListingOfItsArea) {
  for (const char* folder : {"nodelist", "fsx", "amiga utils"}) MakeFolder(Folder(folder));
  std::string text = "# tag         file folder          listing\r\n";
  text += "NODEDIFF      " + Folder("nodelist") + "  " + Listing("NL.DIR") + "\r\n";
  text += "FSX_INFO\t" + Folder("fsx") + "/\t" + Listing("NL.DIR") + "   # shares it\r\n";
  text += "\r\n";
  text += "\"AMIGA UTILS\" \"" + Folder("amiga utils") + "\" " + Listing("AMIGA.DIR") + "\r\n";
  WriteFile(areas(), text);
  Announce({
      FileOf("A", "A.ZIP", "a", "NODEDIFF"),
      FileOf("B", "B.ZIP", "bb", "  fsx_Info "),
      FileOf("C", "C.LHA", "c", "amiga utils"),
      FileOf("D", "D.ZIP", "d", "FOO_BAR"),
      FileOf("G", "G.ZIP", "g", "none"),
  });
  WriteFile(In("G.TIC"), "File G.ZIP\nDesc No area\n");  // no Area line: UNKNOWN
  WriteTic(FileOf("E", "E.ZIP", "", "FOO_BAR"));
  WriteTic(FileOf("F", "F.ZIP", "", "NODEDIFF"));

  RunResult run = RunRouted();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, EchoOfListing(ReadFile(Listing("NL.DIR"))) +
                         EchoOfListing(ReadFile(Listing("AMIGA.DIR"))) +
                         UnroutedLine("D.TIC", "FOO_BAR") + UnroutedLine("E.TIC", "FOO_BAR") +
                         OrphanLine("F.TIC") + UnroutedLine("G.TIC", "UNKNOWN"));
  std::string shared = ReadFile(Listing("NL.DIR"));
  EXPECT_EQ(shared.find("A.ZIP "), 0u);
  EXPECT_NE(shared.find("\r\nB.ZIP "), std::string::npos);
  EXPECT_EQ(ReadFile(Listing("AMIGA.DIR")).find("C.LHA "), 0u);
  EXPECT_EQ(ReadFile(Folder("nodelist") + "/A.ZIP"), "a");
  EXPECT_EQ(ReadFile(Folder("fsx") + "/B.ZIP"), "bb");
  EXPECT_EQ(ReadFile(Folder("amiga utils") + "/C.LHA"), "c");
  EXPECT_EQ(ListFolder(inbound()),
            (std::vector<std::string>{"D.TIC", "D.ZIP", "E.TIC", "G.TIC", "G.ZIP"}));
  EXPECT_EQ(ListFolder(area()), std::vector<std::string>{});

  WriteFile(areas(), ReadFile(areas()) + "*  " + area() + "  " + Listing("OTHER.DIR") + "\n");
  run = RunRouted();
  EXPECT_EQ(run.exit_code, 0);
  std::string other = ReadFile(Listing("OTHER.DIR"));
  EXPECT_EQ(run.err, EchoOfListing(other.substr(0, other.find("G.ZIP"))) + OrphanLine("E.TIC") +
                         EchoOfListing(other.substr(other.find("G.ZIP"))));
  EXPECT_NE(other.find("AREA: UNKNOWN"), std::string::npos);
  EXPECT_EQ(ListFolder(area()), (std::vector<std::string>{"D.ZIP", "G.ZIP"}));
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
}

// A routed job is the job of the plain run with its area's folder and
// listing: it waits for a run that holds that listing, and a runtime error
// leaves its file and TIC.
TEST_F(AreasTest, ARoutedJobKeepsTheRulesOfAJob) {
  WriteFile(areas(), "NODEDIFF " + area() + " " + Listing("NL.DIR") + "\n");
  WriteFile(Listing("NL.DIR"), "");
  Announce({FileOf("A", "A.ZIP", "a", "NODEDIFF")});
  {
    HeldListing held(Listing("NL.DIR"));
    Child child = StartVektic(inbound(), {"--areas", areas(), "*.TIC"});
    ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
    EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
    held.Release();
    EXPECT_EQ(Finish(&child), 0) << child.transcript;
  }
  EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});

  Announce({FileOf("B", "B.ZIP", "b", "NODEDIFF")});
  MakeReadOnly(In("B.ZIP"));
  RunResult run = RunRouted();
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_TRUE(run.out.starts_with("Runtime error 005 at ")) << run.out;
  EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"B.TIC", "B.ZIP"}));
}

// The folder was checked when the file was read; one that is gone by the
// time of the copy fails the copy, and its name never becomes the file's.
TEST_F(AreasTest, ARoutedCopyNeverLandsOnTheNameOfItsFolder) {
  MakeFolder(Folder("nodelist"));
  WriteFile(areas(), "NODEDIFF " + Folder("nodelist") + " " + Listing("NL.DIR") + "\n");
  WriteFile(Listing("NL.DIR"), "");
  Announce({FileOf("A", "A.ZIP", "a", "NODEDIFF")});
  HeldListing held(Listing("NL.DIR"));
  Child child = StartVektic(inbound(), {"--areas", areas(), "*.TIC"});
  ASSERT_TRUE(ReadUntil(&child, kListingWait)) << child.transcript;
  ASSERT_EQ(rmdir(Folder("nodelist").c_str()), 0);
  held.Release();
  EXPECT_EQ(Finish(&child), 0);
  EXPECT_NE(child.transcript.find("FileCopy Error!\n"), std::string::npos) << child.transcript;
  EXPECT_FALSE(PathExists(Folder("nodelist")));
  EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
}

}  // namespace

}  // namespace e2e
