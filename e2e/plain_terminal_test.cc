// The console on a terminal that cannot take control sequences (TERM
// "dumb", empty or unset, as on some serial consoles and under some cron
// set-ups): the built tool runs on a pseudo-terminal of its own, and every
// byte that reaches the terminal is read back.
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

const struct {
  const char* name;
  const char* term;
} kPlainTerminals[] = {{"TERM=dumb", "dumb"}, {"TERM empty", ""}, {"no TERM", nullptr}};

// The terminal's output as lines: no control byte in it but the line end,
// which the terminal's output processing makes CR LF.
std::string PlainLines(const std::string& terminal) {
  std::string lines;
  for (size_t i = 0; i < terminal.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(terminal[i]);
    if (byte == '\r' && i + 1 < terminal.size() && terminal[i + 1] == '\n') continue;
    EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F)
        << "control byte " << int{byte} << " at " << i << " of " << terminal;
    lines += terminal[i];
  }
  return lines;
}

class PlainTerminalTest : public testing_support::InboundTest {
 protected:
  // An orphaned TIC, an entry wider than the screen, and a short one.
  void AnnounceRun() {
    WriteTic("0LOST.TIC", "LOST.ZIP");
    Announce(
        {{"LONG.TIC", "nodelist-2026-356-announced-under-a-long-name.zip", std::string(33, 'n'),
          "Nodelist for day 356, announced by a Unix mailer with line feeds alone"},
         {"SHORT.TIC", "PCBTOOLS.ZIP", std::string(35, 'p'), "Utilities"}});
  }
};

TEST_F(PlainTerminalTest, GetsTheConsoleAsPlainLinesAndTheRunIsTheSame) {
  const std::string orphan = "0LOST.TIC" + std::string(20, ' ') + "Orphaned TIC file...\n";
  for (const auto& t : kPlainTerminals) {
    SCOPED_TRACE(t.name);
    LayFreshFolders();
    AnnounceRun();
    Child child = StartVekticOnTerminal(inbound(), Args(), t.term);
    EXPECT_EQ(Finish(&child), 0);
    EXPECT_EQ(child.terminal.find('\x1b'), std::string::npos) << child.terminal;
    // No banner; the lines of the transcript, the wide entry's first line
    // whole.
    EXPECT_EQ(PlainLines(child.terminal), orphan + EchoOfListing(ReadFile(listing())));
    EXPECT_NE(child.terminal.find("nodelist-2026-356-announced-under-a-long-name.zip     33"),
              std::string::npos);
    EXPECT_EQ(child.transcript, "");  // the terminal has it, not standard error
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
    EXPECT_EQ(ListFolder(area()),
              (std::vector<std::string>{"NODELIST-2026-356-ANNOUNCED-UNDER-A-LONG-NAME.ZIP",
                                        "PCBTOOLS.ZIP"}));
  }
}

TEST_F(PlainTerminalTest, TheUsageScreenIsPlainLinesToo) {
  RunResult without_terminal = Run({"*.TIC"});
  ASSERT_EQ(without_terminal.exit_code, 1);
  ASSERT_NE(without_terminal.err, "");
  for (const auto& t : kPlainTerminals) {
    SCOPED_TRACE(t.name);
    Child child = StartVekticOnTerminal(inbound(), {"*.TIC"}, t.term);
    EXPECT_EQ(Finish(&child), 1);
    EXPECT_EQ(child.terminal.find('\x1b'), std::string::npos) << child.terminal;
    EXPECT_EQ(PlainLines(child.terminal), without_terminal.err);
  }
}

// The line that explains a runtime error comes on the terminal as the
// console's last line, the runtime error's own line after it, as standard
// output writes it.
TEST_F(PlainTerminalTest, ARuntimeErrorIsExplainedBeforeItsOwnLine) {
  const std::regex expected(
      "A\\.TIC: NODELIST\\.ZIP cannot be opened for reading and writing \\(access denied\\); "
      "every run stops here until it can\r\n"
      "Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\r\n");
  for (const auto& t : kPlainTerminals) {
    SCOPED_TRACE(t.name);
    LayFreshFolders();
    Announce({{"A.TIC", "NODELIST.ZIP", "nodelist", "Weekly nodelist"}});
    testing_support::MakeReadOnly(In("NODELIST.ZIP"));
    Child child = StartVekticOnTerminal(inbound(), Args(), t.term);
    EXPECT_EQ(Finish(&child), 5);
    EXPECT_TRUE(std::regex_match(child.terminal, expected)) << child.terminal;
    EXPECT_EQ(child.transcript, "");
    EXPECT_EQ(ListFolder(inbound()), (std::vector<std::string>{"A.TIC", "NODELIST.ZIP"}));
  }
}

TEST_F(PlainTerminalTest, CtrlCOnTheTerminalEndsTheRunWith255) {
  const std::string waiting = "Waiting for another run in this inbound...";
  AnnounceRun();
  HeldInbound other(inbound());
  for (const auto& t : kPlainTerminals) {
    SCOPED_TRACE(t.name);
    Child child = StartVekticOnTerminal(inbound(), Args(), t.term);
    ASSERT_TRUE(ReadTerminalUntil(&child, waiting + "\r\n")) << child.terminal;
    // The terminal's line discipline makes the key a SIGINT.
    ASSERT_EQ(write(child.terminal_fd, "\x03", 1), 1);
    EXPECT_EQ(Finish(&child), 255);
    EXPECT_EQ(child.terminal.find('\x1b'), std::string::npos) << child.terminal;
    // The terminal echoes the key itself before the console's own "^C".
    std::string lines = PlainLines(child.terminal);
    EXPECT_TRUE(lines == waiting + "\n^C\n" || lines == waiting + "\n^C^C\n") << lines;
  }
  EXPECT_EQ(ListFolder(inbound()).size(), 5u);
}

}  // namespace

}  // namespace e2e
