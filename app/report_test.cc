// The report's own rules in one process: the names of the mailer's
// partial files that are no stranded files, and the lines as they go out,
// headings as the host names folders and items with each byte as its
// glyph.  What each kind of thing that waits shows is tested end to end.
#include "app/report.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "gtest/gtest.h"
#include "platform/runtime/command_line.h"
#include "testing/test_support.h"

namespace {

using testing_support::DateBack;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Parses `words` as the arguments after the program name.
void Parse(std::vector<std::string> words) {
  static std::vector<std::string> arguments;
  static std::vector<char*> argv;
  arguments = std::move(words);
  arguments.insert(arguments.begin(), "vektic");
  argv.clear();
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  CommandLineStart(static_cast<int>(arguments.size()), argv.data());
  ASSERT_EQ(ParseOptions(), CommandLineRequest::kRun);
}

// binkd's names of a file it is still receiving, eight hexadecimal
// digits with .dt (or .hr for its state), in any letter case; a name that
// only looks like one is a stranded file as any other.
TEST(LookForWaitingTest, TheMailersPartialFilesAreNoStrandedOnes) {
  TempFolder folder;
  folder.Enter();
  const struct {
    const char* name;
    bool stranded;
  } cases[] = {
      {"0123abcd.dt", false}, {"0123ABCD.DT", false}, {"fedcba98.hr", false},
      {"0123abcd.Hr", false}, {"0123abcg.dt", true},  {"123abcd.dt", true},
      {"0123abcde.dt", true}, {"0123abcd.dtx", true}, {"0123abcd.pk", true},
  };
  for (const auto& c : cases) {
    WriteFile(folder / c.name, "part");
    DateBack(folder / c.name, 3 * 86400);
  }
  Parse({"--report", "*.TIC", "files", "FILES.DIR"});
  std::vector<ReportSection> sections = LookForWaiting("*.TIC");
  ASSERT_EQ(sections.size(), 1u);
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    if (c.stranded) expected.push_back(std::string(c.name) + ", 3 days old");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sections[0].items, expected);
}

// A heading goes out as the host names its folder; an item's bytes each
// as their glyph, so that a TIC's escape sequence reaches no terminal.
TEST(PrintReportTest, HeadingsAsTheHostNamesThemItemsAsGlyphs) {
  testing::internal::CaptureStdout();
  PrintReport({{"The inbound /srv/fido/\xc3\xafnbound holds these TICs:",
                {"A\x1b[2J.TIC, 3 hours old: waits", "B.TIC, 1 minute old: waits"}},
               {"The inbound /srv/fido/\xc3\xafnbound holds these files that no TIC announces:",
                {"\x8e.ZIP, 2 days old"}}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The inbound /srv/fido/\xc3\xafnbound holds these TICs:\n"
            "  A\xe2\x86\x90[2J.TIC, 3 hours old: waits\n"
            "  B.TIC, 1 minute old: waits\n"
            "The inbound /srv/fido/\xc3\xafnbound holds these files that no TIC announces:\n"
            "  \xc3\x84.ZIP, 2 days old\n");
}

}  // namespace
