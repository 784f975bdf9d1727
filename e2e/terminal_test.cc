// The console on a real terminal: the built tool runs in a tmux pane of a
// private tmux server, and the pane is read back cell by cell with its
// colours.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"
#include "testing/test_support.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;

// One private tmux server with one pane running `command` under /bin/sh.
class TmuxPane {
 public:
  TmuxPane(int columns, int rows, const std::string& command) {
    static int count = 0;
    socket_ = "vektic-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
          std::to_string(rows), "/bin/sh", "-c", command});
  }
  ~TmuxPane() { Tmux({"kill-server"}); }

  std::string Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_});
    return RunProgram(".", args).out;
  }
  std::string Capture() { return Tmux({"capture-pane", "-p", "-e"}); }
  void Keys(const std::string& keys) { Tmux({"send-keys", keys}); }
  int ShellPid() { return std::atoi(Tmux({"display-message", "-p", "#{pane_pid}"}).c_str()); }

  // Polls the pane until it shows `text`; false after 30 seconds.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Tmux({"capture-pane", "-p"}).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  std::string socket_;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The pane's command: the tool, then its exit code where the prompt would
// come (no line end, so a full screen does not move).
std::string VekticThenExitCode(const std::string& arguments) {
  return Quoted(testing_support::VekticBinary()) + " " + arguments +
         "; printf 'EXIT=%s' $?; sleep 60";
}

struct Cell {
  std::string glyph = " ";
  int foreground = -1;  // SGR colour numbers; -1 the terminal's default
  int background = -1;
};

// The pane as cells, from capture-pane -e: SGR sequences set the colours
// of the glyphs after them, across line ends too.
class Screen {
 public:
  explicit Screen(const std::string& capture) {
    rows_.emplace_back();
    Cell pen;
    for (size_t i = 0; i < capture.size();) {
      unsigned char c = static_cast<unsigned char>(capture[i]);
      if (c == '\n') {
        rows_.emplace_back();
        ++i;
      } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
        size_t end = capture.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
        if (end == std::string::npos) break;
        if (capture[end] == 'm') ApplySgr(capture.substr(i + 2, end - i - 2), &pen);
        i = end + 1;
      } else {
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        Cell cell = pen;
        cell.glyph = capture.substr(i, length);
        rows_.back().push_back(cell);
        i += length;
      }
    }
  }

  Cell At(int column, int row) const {
    if (row < 1 || row > static_cast<int>(rows_.size())) return Cell();
    const auto& cells = rows_[static_cast<size_t>(row - 1)];
    if (column < 1 || column > static_cast<int>(cells.size())) return Cell();
    return cells[static_cast<size_t>(column - 1)];
  }

  // The glyphs of a row without its trailing blanks.
  std::string Text(int row) const {
    std::string text;
    if (row >= 1 && row <= static_cast<int>(rows_.size())) {
      for (const Cell& cell : rows_[static_cast<size_t>(row - 1)]) text += cell.glyph;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

 private:
  static void ApplySgr(const std::string& parameters, Cell* pen) {
    std::vector<int> numbers;
    std::stringstream in(parameters);
    std::string part;
    while (std::getline(in, part, ';')) numbers.push_back(part.empty() ? 0 : std::stoi(part));
    if (numbers.empty()) numbers.push_back(0);
    for (size_t k = 0; k < numbers.size(); ++k) {
      int n = numbers[k];
      if (n == 0)
        *pen = Cell();
      else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97))
        pen->foreground = n;
      else if (n == 39)
        pen->foreground = -1;
      else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107))
        pen->background = n;
      else if (n == 49)
        pen->background = -1;
      else if ((n == 38 || n == 48) && k + 1 < numbers.size())
        k += numbers[k + 1] == 5 ? 2 : 4;
    }
  }

  std::vector<std::vector<Cell>> rows_;
};

#define EXPECT_COLOURS(screen, column, row, fg, bg)                            \
  do {                                                                         \
    Cell cell_ = (screen).At(column, row);                                     \
    EXPECT_EQ(cell_.foreground, fg) << "(" << (column) << "," << (row) << ")"; \
    EXPECT_EQ(cell_.background, bg) << "(" << (column) << "," << (row) << ")"; \
  } while (0)

std::string Repeat(const std::string& glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

const std::vector<std::string> kUsage = {
    "Syntax: VekTic <TICfile> <copypath> <PCBDir>",
    "                   ▲         ▲        ▲",
    "                   │         │        │",
    "                   │         │        └─── OutPut File of validated files.",
    "                   │         └──────────── Directory to move file(s) to.",
    "                   └────────────────────── TIC files to process.",
};

void ExpectBanner(const Screen& screen) {
  EXPECT_EQ(screen.Text(1), "┌" + Repeat("─", 76) + "┐");
  EXPECT_EQ(screen.Text(2),
            "│                           « Vek Online Services »                          │");
  EXPECT_EQ(screen.Text(7),
            "│ │ │ │ Vek_Tic     v2.1.1      Copyright 1995, FidoNet TIC to PCBoard │ │ │ │");
  EXPECT_EQ(screen.Text(11), "└" + Repeat("─", 76) + "┘");
  EXPECT_EQ(screen.Text(12), "");
  EXPECT_COLOURS(screen, 1, 1, 90, 46);   // dark grey on cyan
  EXPECT_COLOURS(screen, 78, 1, 96, 46);  // light cyan on cyan
  EXPECT_COLOURS(screen, 29, 2, 93, 46);  // the title, yellow
  EXPECT_COLOURS(screen, 8, 6, 97, 40);   // the black text area
  for (int column : {9, 15, 21, 22, 26, 33, 43, 46}) EXPECT_COLOURS(screen, column, 7, 91, 40);
  EXPECT_COLOURS(screen, 72, 7, 97, 46);
}

void ExpectUsageFrom(const Screen& screen, int row, size_t first_line) {
  for (size_t line = first_line; line < kUsage.size(); ++line, ++row) {
    EXPECT_EQ(screen.Text(row), kUsage[line]) << "row " << row;
    EXPECT_COLOURS(screen, 20, row, line == 0 ? 92 : 32, 40);
  }
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private server, also when the tests run inside tmux.
    unsetenv("TMUX");
    if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalTest, BannerAndUsageScreenInTheWindow) {
  struct Case {
    int columns, rows;
  } cases[] = {{80, 25}, {100, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    TmuxPane pane(c.columns, c.rows, VekticThenExitCode("one two"));
    ASSERT_TRUE(pane.WaitFor("EXIT="));
    Screen screen(pane.Capture());
    ExpectBanner(screen);
    ExpectUsageFrom(screen, 13, 0);
    // The terminal is handed back in its own colours, below the output.
    EXPECT_EQ(screen.Text(19), "EXIT=1");
    EXPECT_COLOURS(screen, 1, 19, -1, -1);
    for (int row = 20; row <= c.rows; ++row) EXPECT_EQ(screen.Text(row), "") << row;
  }
}

TEST_F(TerminalTest, OnlyTheWindowScrolls) {
  TmuxPane pane(80, 16, VekticThenExitCode(""));
  ASSERT_TRUE(pane.WaitFor("EXIT="));
  Screen screen(pane.Capture());
  ExpectBanner(screen);
  ExpectUsageFrom(screen, 13, 3);  // rows 13-16: the last three lines and a blank
  EXPECT_EQ(screen.Text(16), "EXIT=1");
}

// Typed on a terminal with the output piped on: the transcript goes down
// the pipe and the terminal is left alone.
TEST_F(TerminalTest, OutputOnAPipeDrawsNothingAndKeepsTheTranscript) {
  testing_support::TempFolder folder;
  const std::string out = folder / "out";
  testing_support::RunResult without_terminal =
      RunProgram(folder.path(), {testing_support::VekticBinary(), "one", "two"});
  ASSERT_EQ(without_terminal.exit_code, 1);
  TmuxPane pane(80, 25,
                Quoted(testing_support::VekticBinary()) + " one two 2>&1 | cat >" + Quoted(out) +
                    "; printf 'EXIT=%s' $?; sleep 60");
  ASSERT_TRUE(pane.WaitFor("EXIT="));
  Screen screen(pane.Capture());
  EXPECT_EQ(screen.Text(1), "EXIT=0");
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(screen.Text(row), "") << row;
  // The piped run's log has its starting and closing lines, as the run
  // without a terminal has.
  std::string piped = testing_support::ReadFile(out);
  testing_support::LogLines lines = testing_support::TakeLogLines(&piped);
  EXPECT_NE(lines.start, "");
  EXPECT_TRUE(lines.end.ends_with(", exit code 1\n")) << lines.end;
  EXPECT_EQ(piped, without_terminal.err);
}

// A runtime error: the line that explains it is the console's last, in
// light red, wrapped in the window; the runtime error's own line comes
// below it, where the prompt would, as before.
TEST_F(TerminalTest, ARuntimeErrorIsExplainedInTheWindowAboveItsOwnLine) {
  testing_support::TempFolder folder;
  testing_support::MakeFolder(folder / "in");
  testing_support::MakeFolder(folder / "files");
  testing_support::WriteInbound(folder / "in",
                                {{"A.TIC", "NODELIST.ZIP", "nodelist", "Weekly nodelist"}});
  testing_support::MakeReadOnly(folder / "in/NODELIST.ZIP");
  const std::string line =
      "A.TIC: NODELIST.ZIP cannot be opened for reading and writing (access denied); every run "
      "stops here until it can";
  TmuxPane pane(80, 25,
                "cd " + Quoted(folder / "in") + " && " +
                    VekticThenExitCode("'*.TIC' ../files ../files/FILES.DIR"));
  ASSERT_TRUE(pane.WaitFor("EXIT="));
  Screen screen(pane.Capture());
  ExpectBanner(screen);
  EXPECT_EQ(screen.Text(13), line.substr(0, 80));
  EXPECT_EQ(screen.Text(14), line.substr(80));
  EXPECT_COLOURS(screen, 1, 13, 91, 40);
  EXPECT_COLOURS(screen, 1, 14, 91, 40);
  EXPECT_TRUE(std::regex_match(screen.Text(15),
                               std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.")))
      << screen.Text(15);
  EXPECT_COLOURS(screen, 1, 15, -1, -1);
  EXPECT_EQ(screen.Text(16), "EXIT=5");
}

// True when `pid` is inside a write(2), as far as /proc tells; where it
// cannot tell (no access to the file), the sleep alone counts.
bool InsideWrite(int pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(syscall >> number)) return true;
  return number == SYS_write || number == SYS_writev;
}

// The pid of the child of `parent` named `name` that sleeps in a write,
// blocked on the stopped terminal; or 0.
int ChildNamed(int parent, const std::string& name) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  int found = 0;
  while (dirent* entry = readdir(proc)) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close_paren = line.rfind(')');
    size_t open_paren = line.find('(');
    if (close_paren == std::string::npos || open_paren == std::string::npos) continue;
    std::string comm = line.substr(open_paren + 1, close_paren - open_paren - 1);
    std::istringstream rest(line.substr(close_paren + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && comm == name && state == 'S' && InsideWrite(pid)) found = pid;
  }
  closedir(proc);
  return found;
}

TEST_F(TerminalTest, BreakShowsCaretCAndEndsWith255) {
  // The terminal's output is stopped (Ctrl-S) before the tool starts, so
  // the tool waits on its first output; the break comes then.
  TmuxPane pane(80, 25, "trap true INT; read line; " + VekticThenExitCode("one two"));
  pane.Keys("C-s");
  pane.Keys("Enter");
  int shell = pane.ShellPid();
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ChildNamed(shell, "vektic") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(ChildNamed(shell, "vektic"), 0);
  pane.Keys("C-c");
  pane.Keys("C-q");
  ASSERT_TRUE(pane.WaitFor("EXIT="));
  Screen screen(pane.Capture());
  EXPECT_EQ(screen.Text(1), "^C");
  EXPECT_COLOURS(screen, 1, 1, 37, 40);
  EXPECT_EQ(screen.Text(2), "EXIT=255");
  EXPECT_COLOURS(screen, 1, 2, -1, -1);
}

}  // namespace

}  // namespace e2e
