// The pictures of the screen under doc/ against what vektic draws today:
// the cells they are rendered from are captured anew from the built tool
// in tmux, the way tools/make-screenshots captured them, and must match.
#include <cctype>
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "platform/screen/terminal.h"
#include "testing/e2e_names.h"
#include "testing/test_support.h"

namespace e2e {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr size_t kScreenBytes = kColumns * kRows * 2;

// The cells with every date (MM-DD-YY, the day's and the files') made
// ##-##-##: they change from one day to the next, the screen does not.
std::string WithoutDates(std::string cells) {
  auto character = [&](size_t cell) -> char& { return cells[cell * 2]; };
  const std::string shape = "99-99-99";
  for (size_t start = 0; start + shape.size() <= cells.size() / 2; ++start) {
    bool date = true;
    for (size_t k = 0; k < shape.size() && date; ++k) {
      char c = character(start + k);
      date = shape[k] == '-' ? c == '-' : std::isdigit(static_cast<unsigned char>(c)) != 0;
    }
    if (!date) continue;
    for (size_t k = 0; k < shape.size(); ++k) {
      if (shape[k] != '-') character(start + k) = '#';
    }
  }
  return cells;
}

// One row as its glyphs, then its attribute bytes in hex.
std::string Row(const std::string& cells, int row) {
  std::string glyphs, attributes;
  for (int column = 0; column < kColumns; ++column) {
    size_t at = static_cast<size_t>(row * kColumns + column) * 2;
    glyphs += Cp437ToUtf8(static_cast<uint8_t>(cells[at]));
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(cells[at + 1]));
    attributes += hex;
  }
  return glyphs + "\n" + attributes;
}

TEST(ScreenshotsTest, TheCellsUnderDocAreWhatVekticDrawsToday) {
  unsetenv("TMUX");
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempFolder out;
  auto run = RunProgram(".", {SourceDir() + "/tools/capture-screen",
                              testing_support::VekticBinary(), VEKTIC_SCREEN_CELLS, out.path()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const std::string name : {"screen", "usage"}) {
    SCOPED_TRACE(name);
    std::string committed = ReadFile(SourceDir() + "/doc/" + name + ".bin");
    std::string today = ReadFile(out / (name + ".bin"));
    ASSERT_EQ(committed.size(), kScreenBytes);
    ASSERT_EQ(today.size(), kScreenBytes);
    committed = WithoutDates(committed);
    today = WithoutDates(today);
    for (int row = 0; row < kRows; ++row) {
      EXPECT_EQ(Row(committed, row), Row(today, row))
          << "row " << row + 1 << " of doc/" << name << ".bin is not what vektic draws now;"
          << " tools/make-screenshots makes the pictures again";
    }
  }
}

}  // namespace

}  // namespace e2e
