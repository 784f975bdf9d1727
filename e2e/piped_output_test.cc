// A run started from a terminal whose output goes elsewhere, as in
// `vektic '*.TIC' ... 2>&1 | cat >out`: the built tool runs on a
// pseudo-terminal of its own, its controlling terminal, with standard
// output and error on pipes.  What decides is where the output goes: the
// transcript goes to standard error and nothing reaches the terminal.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// Terminals that take sequences and plain ones alike.
const struct {
  const char* name;
  const char* term;
} kTerminals[] = {{"TERM=xterm", "xterm"}, {"TERM=dumb", "dumb"}, {"no TERM", nullptr}};

class PipedOutputTest : public testing_support::InboundTest {
 protected:
  void AnnounceRun() {
    WriteTic("0LOST.TIC", "LOST.ZIP");
    Announce({{"SHORT.TIC", "PCBTOOLS.ZIP", std::string(35, 'p'), "Utilities"}});
  }
};

TEST_F(PipedOutputTest, TheTranscriptGoesToStandardErrorAndTheTerminalGetsNothing) {
  AnnounceRun();
  RunResult without_terminal = RunAll();
  ASSERT_EQ(without_terminal.exit_code, 0);
  ASSERT_NE(without_terminal.err, "");
  const std::string listing_without_terminal = ReadFile(listing());
  for (const auto& t : kTerminals) {
    SCOPED_TRACE(t.name);
    LayFreshFolders();
    AnnounceRun();
    Child child = StartVekticOnTerminal(inbound(), Args(), t.term, TerminalOutput::kPipe);
    EXPECT_EQ(Finish(&child), 0);
    EXPECT_EQ(child.terminal, "");
    EXPECT_EQ(child.transcript, without_terminal.err);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(ReadFile(listing()), listing_without_terminal);
    EXPECT_EQ(ListFolder(area()), std::vector<std::string>{"PCBTOOLS.ZIP"});
  }
}

TEST_F(PipedOutputTest, TheUsageScreenGoesToStandardErrorToo) {
  RunResult without_terminal = Run({"*.TIC"});
  ASSERT_EQ(without_terminal.exit_code, 1);
  for (const auto& t : kTerminals) {
    SCOPED_TRACE(t.name);
    Child child = StartVekticOnTerminal(inbound(), {"*.TIC"}, t.term, TerminalOutput::kPipe);
    EXPECT_EQ(Finish(&child), 1);
    EXPECT_EQ(child.terminal, "");
    EXPECT_EQ(child.transcript, without_terminal.err);
  }
}

}  // namespace

}  // namespace e2e
