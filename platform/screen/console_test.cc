#include "platform/screen/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

// The characters of screen row `row`, columns `first`-`last`.
std::string RowText(int row, int first = 1, int last = 80) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(ScreenCellAt(column, row).character);
  }
  return text;
}

std::string Padded(std::string text, size_t width = 80) {
  text.resize(width, ' ');
  return text;
}

bool OnScreen(uint8_t character) {
  for (int row = 1; row <= ScreenRows(); ++row) {
    for (int column = 1; column <= ScreenColumns(); ++column) {
      if (ScreenCellAt(column, row).character == character) return true;
    }
  }
  return false;
}

// Where the next glyph lands, as (column, row) of the screen: writes a
// character that the screen does not hold yet and looks for it.
std::pair<int, int> NextGlyphAt() {
  uint8_t marker = 0xE0;
  while (OnScreen(marker)) ++marker;
  ConsoleWrite(std::string(1, static_cast<char>(marker)));
  for (int row = 1; row <= ScreenRows(); ++row) {
    for (int column = 1; column <= ScreenColumns(); ++column) {
      if (ScreenCellAt(column, row).character == marker) return {column, row};
    }
  }
  return {0, 0};
}

// Fills the screen straight into text memory: row r shows the letter
// 'a' + r - 1 in attribute r, so a cell that moved to the wrong place shows.
void FillScreenWithRowLetters() {
  std::string bytes;
  for (int row = 1; row <= ScreenRows(); ++row) {
    for (int column = 1; column <= ScreenColumns(); ++column) {
      bytes += static_cast<char>('a' + row - 1);
      bytes += static_cast<char>(row);
    }
  }
  ConsoleCopyToScreen(0, reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<int>(bytes.size()));
}

std::string ScreenDump() {
  std::string dump;
  for (int row = 1; row <= ScreenRows(); ++row) {
    for (int column = 1; column <= ScreenColumns(); ++column) {
      dump += static_cast<char>(ScreenCellAt(column, row).character);
      dump += static_cast<char>(ScreenCellAt(column, row).attribute);
    }
  }
  return dump;
}

TEST(ConsoleWriterTest, ControlBytesActOrShowAsGlyphs) {
  struct Case {
    const char* name;
    std::string text;
    std::string row1;
    std::string row2;
    std::pair<int, int> next;
  } cases[] = {
      {"wrap at the right edge",
       std::string(85, 'x'),
       std::string(80, 'x'),
       Padded(std::string(5, 'x')),
       {6, 2}},
      {"carriage return", "abcdef\rXY", Padded("XYcdef"), Padded(""), {3, 1}},
      {"backspace stops at the left edge", "\b\bA\bB\b", Padded("B"), Padded(""), {1, 1}},
      {"backspace then overwrite", "AB\bC", Padded("AC"), Padded(""), {3, 1}},
      {"bell shows nothing", "a\ab", Padded("ab"), Padded(""), {3, 1}},
      {"line feed keeps the column", "ab\ncd", Padded("ab"), Padded("  cd"), {5, 2}},
      {"other control bytes are glyphs",
       std::string("\0\x1b[2J\x1e\x01\x7f\t\f", 10),
       Padded(std::string("\0\x1b[2J\x1e\x01\x7f\t\f", 10)),
       Padded(""),
       {11, 1}},
  };
  for (const Case& c : cases) {
    ConsoleStartForTesting(80, 25, 0x07);
    ConsoleWrite(c.text);
    EXPECT_EQ(RowText(1), c.row1) << c.name;
    EXPECT_EQ(RowText(2), c.row2) << c.name;
    EXPECT_EQ(NextGlyphAt(), c.next) << c.name;
  }
}

TEST(ConsoleWriterTest, WritesInTheSelectedColours) {
  ConsoleStartForTesting(80, 25, 0x17);
  ConsoleSelectForeground(14);
  ConsoleWrite("a");
  ConsoleSelectBackground(0);
  ConsoleWrite("b");
  ConsoleSelectForeground(2);
  ConsoleWriteRight("c", 3);
  EXPECT_EQ(ScreenCellAt(1, 1).attribute, 0x1E);
  EXPECT_EQ(ScreenCellAt(2, 1).attribute, 0x0E);
  EXPECT_EQ(RowText(1, 1, 6), "ab  c ");
  EXPECT_EQ(ScreenCellAt(3, 1).attribute, 0x02);  // the padding too
  EXPECT_EQ(ScreenCellAt(6, 1).attribute, 0x17);  // never written
  EXPECT_EQ(ConsoleCurrentAttribute(), 0x02);
}

// The writer takes a stretch of glyphs at once; what it shows, where the
// cursor ends and what the transcript gets must be what writing the same
// bytes one call each gives.  Every case starts at the window's third
// column on its bottom row.
TEST(ConsoleWriterTest, OneWriteShowsWhatWritingByteByByteShows) {
  std::string letters;
  for (int i = 0; i < 130; ++i) letters += static_cast<char>('A' + i % 26);
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    std::string text;
  } cases[] = {
      {"over the screen's right edge", 1, 1, 80, 25, letters},
      {"exactly to the edge, then a line end", 1, 1, 80, 25, letters.substr(0, 78) + "\r\nnext"},
      {"over a narrow window's edge, scrolling it", 11, 3, 20, 5, letters + "\r\n" + letters},
      {"acted-on bytes at the edge", 1, 20, 80, 25,
       letters.substr(0, 77) + "\bXY\rZ\a" + letters.substr(0, 85) + "\b\b\b\nC\r\n"},
      {"a line feed keeps the column over rows", 5, 2, 16, 4,
       "abc\ndef\nghi\njkl\nmno\r\n" + letters.substr(0, 30) + "\n\n\n"},
      {"other control bytes stay glyphs", 1, 1, 40, 25,
       std::string("\0\x1b[2J\t\f\x7f\xb3", 9) + letters.substr(0, 40) + "\r\n"},
  };
  for (const Case& c : cases) {
    std::string shown[2], transcript[2];
    std::pair<int, int> next[2];
    for (int one_call = 0; one_call < 2; ++one_call) {
      ConsoleStartForTesting(80, 25, 0x07);
      FillScreenWithRowLetters();
      ASSERT_TRUE(ConsoleSetWindow(c.x1, c.y1, c.x2, c.y2));
      ConsoleMoveCursor(3, c.y2 - c.y1 + 1);
      ConsoleSelectForeground(kYellow);
      if (one_call) {
        ConsoleWrite(c.text);
      } else {
        for (char byte : c.text) ConsoleWrite(std::string(1, byte));
      }
      shown[one_call] = ScreenDump();
      next[one_call] = NextGlyphAt();
      ConsoleStop();
      transcript[one_call] = ConsoleTranscriptForTesting();
    }
    EXPECT_EQ(shown[1], shown[0]) << c.name;
    EXPECT_EQ(next[1], next[0]) << c.name;
    EXPECT_EQ(transcript[1], transcript[0]) << c.name;
  }
}

TEST(ConsoleWriterTest, RightJustifiedTextIsPaddedNeverCut) {
  struct Case {
    std::string text;
    int width;
    std::string shown;
  } cases[] = {
      {" ", 20, std::string(20, ' ')},
      {"42", 7, "     42"},
      {"12345678", 7, "12345678"},
      {"", 3, "   "},
  };
  for (const Case& c : cases) {
    ConsoleStartForTesting(80, 25, 0x07);
    ConsoleWrite("[");
    ConsoleWriteRight(c.text, c.width);
    ConsoleWrite("]");
    EXPECT_EQ(RowText(1), Padded("[" + c.shown + "]")) << c.text << " in " << c.width;
  }
}

TEST(ConsoleWindowTest, ScrollsOnlyTheWindowWithBlankRowsInTheCurrentColour) {
  ConsoleStartForTesting(80, 25, 0x1E);
  ASSERT_TRUE(ConsoleSetWindow(11, 3, 20, 5));
  EXPECT_EQ(NextGlyphAt(), std::make_pair(11, 3));
  ConsoleStartForTesting(80, 25, 0x1E);
  ConsoleWrite(std::string(80, '='));
  ConsoleWrite(std::string(80, '='));
  ConsoleWrite(std::string(80, '='));
  ConsoleWrite(std::string(80, '='));
  ASSERT_TRUE(ConsoleSetWindow(11, 2, 20, 3));
  ConsoleSelectBackground(0);
  ConsoleSelectForeground(7);
  for (const char* line : {"one", "two", "three"}) {
    ConsoleWrite(line);
    ConsoleWriteLine();
  }
  EXPECT_EQ(RowText(1), std::string(80, '='));
  EXPECT_EQ(RowText(2), std::string(10, '=') + "three     " + std::string(60, '='));
  EXPECT_EQ(RowText(3), std::string(10, '=') + std::string(10, ' ') + std::string(60, '='));
  EXPECT_EQ(RowText(4), std::string(80, '='));
  EXPECT_EQ(ScreenCellAt(20, 3).attribute, 0x07);  // came in blank in the current colour
  EXPECT_EQ(ScreenCellAt(10, 3).attribute, 0x1E);  // outside the window: untouched
  EXPECT_EQ(ConsoleCursorRow(), 2);
  EXPECT_EQ(NextGlyphAt(), std::make_pair(11, 3));
}

// A window of whole rows moves in one piece, a narrower one row by row;
// either way only the window's cells move, up by one row, and its bottom
// row comes in blank in the current colour.
TEST(ConsoleWindowTest, ScrollingMovesOnlyTheWindowsCellsUpOneRow) {
  struct Case {
    int x1, x2;
  } cases[] = {{1, 80}, {11, 20}, {1, 79}, {2, 80}};
  for (const Case& c : cases) {
    ConsoleStartForTesting(80, 25, 0x07);
    FillScreenWithRowLetters();
    ASSERT_TRUE(ConsoleSetWindow(c.x1, 13, c.x2, 24));
    ConsoleMoveCursor(1, 12);
    ConsoleSelectBackground(kBlue);
    ConsoleWrite("\n");
    std::string expected;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        bool inside = column >= c.x1 && column <= c.x2 && row >= 13 && row <= 24;
        int from = inside ? row + 1 : row;
        if (inside && row == 24) {
          expected += " \x17";
        } else {
          expected += static_cast<char>('a' + from - 1);
          expected += static_cast<char>(from);
        }
      }
    }
    EXPECT_EQ(ScreenDump(), expected) << "columns " << c.x1 << "-" << c.x2;
  }
}

TEST(ConsoleWindowTest, AWindowThatDoesNotFitIsRefused) {
  struct Case {
    int x1, y1, x2, y2;
  } refused[] = {
      {0, 13, 80, 25}, {1, 13, 81, 25}, {1, 13, 80, 26},
      {1, 0, 80, 25},  {5, 13, 4, 25},  {1, 13, 80, 12},
  };
  for (const Case& c : refused) {
    ConsoleStartForTesting(80, 25, 0x07);
    ConsoleWrite("ab");
    EXPECT_FALSE(ConsoleSetWindow(c.x1, c.y1, c.x2, c.y2))
        << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    EXPECT_EQ(NextGlyphAt(), std::make_pair(3, 1));
    ConsoleWrite(std::string(77, '.'));
    EXPECT_EQ(NextGlyphAt(), std::make_pair(1, 2));  // the window is still 80 wide
  }
  ConsoleStartForTesting(40, 25, 0x07);
  EXPECT_FALSE(ConsoleSetWindow(1, 13, 80, 25));
  EXPECT_TRUE(ConsoleSetWindow(1, 13, 40, 25));
}

TEST(ConsoleWindowTest, MovesAndClearsInsideTheWindow) {
  ConsoleStartForTesting(80, 25, 0x07);
  ConsoleWrite(std::string(80 * 4, '='));
  ASSERT_TRUE(ConsoleSetWindow(3, 2, 6, 3));
  ConsoleSelectForeground(4);
  ConsoleClearWindow();
  EXPECT_EQ(RowText(2, 1, 8), "==    ==");
  EXPECT_EQ(ScreenCellAt(3, 2).attribute, 0x04);
  ConsoleMoveCursor(3, 2);
  EXPECT_EQ(ConsoleCursorRow(), 2);
  ConsoleMoveCursor(5, 1);  // outside: ignored
  ConsoleMoveCursor(1, 3);
  EXPECT_EQ(NextGlyphAt(), std::make_pair(5, 3));
}

TEST(ConsoleWindowTest, CopyToScreenWritesCellsWithoutTheWriter) {
  ConsoleStartForTesting(80, 2, 0x07);
  ConsoleWrite("ab");
  const uint8_t bytes[] = {'X', 0x1F, 'Y', 0x2E, 0x07, 0x30};
  ConsoleCopyToScreen(158, bytes, 6);  // the last cell of row 1 and past it
  EXPECT_EQ(ScreenCellAt(80, 1).character, 'X');
  EXPECT_EQ(ScreenCellAt(80, 1).attribute, 0x1F);
  EXPECT_EQ(ScreenCellAt(1, 2).character, 'Y');
  EXPECT_EQ(ScreenCellAt(2, 2).character, 0x07);  // a glyph, not a bell
  EXPECT_EQ(ScreenCellAt(2, 2).attribute, 0x30);
  ConsoleCopyToScreen(318, bytes, 6);  // only the last cell fits
  EXPECT_EQ(ScreenCellAt(80, 2).character, 'X');
  EXPECT_EQ(NextGlyphAt(), std::make_pair(3, 1));
  EXPECT_EQ(ConsoleTranscriptForTesting(), "");
}

TEST(ConsoleTranscriptTest, CompletedLinesInUtf8WithoutBlanks) {
  ConsoleStartForTesting(80, 25, 0x07);
  ConsoleWrite("first   ");
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteRight(" ", 20);
  ConsoleWriteLine();
  ConsoleWrite(std::string("\x1e\xb3\xc0\xc4\x01\x7f\x1b[31m\x07\0x", 14));
  ConsoleWriteLine();
  ConsoleWrite(std::string(79, 'w') + "ab");
  ConsoleWriteLine();
  ConsoleWrite("overwritten\rO");
  ConsoleWriteLine();
  ConsoleWrite("dropped");
  ConsoleMoveCursor(1, 10);
  ConsoleWrite("in hand  ");
  EXPECT_EQ(ConsoleTranscriptForTesting(),
            "first\n"
            "▲│└─☺⌂←[31m x\n" +
                std::string(79, 'w') +
                "ab\n"
                "Overwritten\n");
  ConsoleStop();
  ConsoleStop();
  EXPECT_THAT(std::string(ConsoleTranscriptForTesting()),
              ::testing::EndsWith("Overwritten\nin hand\n"));
}

// The screen wraps at the window's right edge; the transcript holds the
// line whole, with what a carriage return or a backspace overwrote on the
// row the cursor was on.
TEST(ConsoleTranscriptTest, WrappedLinesStayWhole) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
  struct Case {
    const char* name;
    int window_width;
    std::string text;
    std::string transcript;
  } cases[] = {
      {"over two rows", 80, std::string(85, 'x') + "\r\n", std::string(85, 'x') + "\n"},
      {"exactly a row", 80, std::string(80, 'x') + "\r\n", std::string(80, 'x') + "\n"},
      {"over many rows of a narrow window", 10, std::string(205, 'n') + "\r\n",
       std::string(205, 'n') + "\n"},
      {"a carriage return goes back on the last row", 80, hundred + "\rAB\r\n",
       hundred.substr(0, 80) + "AB" + hundred.substr(82) + "\n"},
      {"a backspace stops at the last row's edge", 80, hundred.substr(0, 81) + "\b\b\bC\r\n",
       hundred.substr(0, 80) + "C\n"},
  };
  for (const Case& c : cases) {
    ConsoleStartForTesting(80, 25, 0x07);
    ASSERT_TRUE(ConsoleSetWindow(1, 13, c.window_width, 25));
    ConsoleWrite(c.text);
    EXPECT_EQ(ConsoleTranscriptForTesting(), c.transcript) << c.name;
  }
}

TEST(ConsoleTranscriptTest, ScrollingKeepsEveryLine) {
  ConsoleStartForTesting(80, 25, 0x07);
  ASSERT_TRUE(ConsoleSetWindow(1, 13, 80, 25));
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    ConsoleWrite("line " + std::to_string(i));
    ConsoleWriteLine();
    expected += "line " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(ConsoleTranscriptForTesting(), expected);
  EXPECT_EQ(RowText(24), Padded("line 39"));
}

TEST(ConsoleBreakTest, AJobRunsToItsEndAndTheNextOutputActs) {
  ConsoleStartForTesting(80, 25, 0x07);
  EXPECT_FALSE(ConsoleBreakPending());
  EXPECT_FALSE(ConsoleBreakActsNow());
  ConsoleNoteBreakForTesting();
  EXPECT_TRUE(ConsoleBreakActsNow());  // outside a job: at once

  ConsoleStartForTesting(80, 25, 0x07);
  ConsoleHoldBreak(true);
  ConsoleNoteBreakForTesting();
  EXPECT_TRUE(ConsoleBreakPending());
  EXPECT_FALSE(ConsoleBreakActsNow());  // the job in hand goes on
  ConsoleWrite("rest of the job");
  ConsoleWriteLine();
  ConsoleHoldBreak(false);
  EXPECT_TRUE(ConsoleBreakActsNow());  // between jobs
  ConsoleHoldBreak(true);
  EXPECT_TRUE(ConsoleBreakActsNow());  // the next job's first output
  ConsoleHoldBreak(false);
  EXPECT_EQ(ConsoleTranscriptForTesting(), "rest of the job\n");
}

// In a child process: no terminal, and standard output no terminal
// either, so the console writes its transcript to standard error.
void LeaveTheTerminal() {
  setsid();
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
}

// The break through a real signal ends the run: run in a child process, so
// the console writes its transcript to the child's standard error.
void BreakDuringJobs() {
  LeaveTheTerminal();
  ConsoleStart();
  ConsoleHoldBreak(true);
  ConsoleWrite("job one");
  raise(SIGINT);
  ConsoleWrite(" goes on");
  ConsoleWriteLine();
  ConsoleHoldBreak(false);
  ConsoleHoldBreak(true);
  ConsoleWrite("job two");
  _exit(0);
}

void BreakWithoutOutput() {
  LeaveTheTerminal();
  ConsoleStart();
  ConsoleWrite("before");
  raise(SIGTERM);
  raise(SIGHUP);
  _exit(7);
}

TEST(ConsoleBreakDeathTest, ShowsCaretCAndEndsWith255) {
  EXPECT_EXIT(BreakDuringJobs(), ::testing::ExitedWithCode(255),
              ::testing::Eq("job one goes on\n^C\n"));
  EXPECT_EXIT(BreakWithoutOutput(), ::testing::ExitedWithCode(7), ::testing::Eq(""));
}

}  // namespace
