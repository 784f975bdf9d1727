/*
 * Runs the renderer into a string sink and checks the bytes it would have sent. The fixture pairs
 * an 80 by 25 console with a sink terminal of the same size; tests then write through the console
 * or call the drawing functions directly. Bytes reach the sink only when the renderer's buffer is
 * written out, so tests that draw directly flush before they look. VisibleText strips the
 * sequences the renderer may send and decodes the rest, failing on a stray control code.
 */
#include "platform/screen/terminal.h"

#include <cctype>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "platform/screen/console.h"

namespace {

// Decodes one UTF-8 sequence at `*at`; -1 when it is malformed.
long DecodeUtf8(std::string_view text, size_t* at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(*at);
  // Three bytes are the longest form the glyph table needs, so longer leads and stray continuation
  // bytes are refused. E2h, for one, gives two extra bytes.
  int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : -1;
  if (extra < 0) return -1;
  long code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : (lead & 0x0F);
  for (int i = 1; i <= extra; ++i) {
    if (*at + static_cast<size_t>(i) >= text.size()) return -1;
    unsigned char next = byte(*at + static_cast<size_t>(i));
    if ((next & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: E2 96 B2 goes 2h, 96h, 25B2h, which is ▲.
    code = (code << 6) | (next & 0x3F);
  }
  *at += static_cast<size_t>(extra) + 1;
  return code;
}

// Checks that every control byte in `out` belongs to a sequence of the
// renderer's own making: CSI with digits, ';' and '?' and a final letter
// out of those it uses, or a CR or LF.  Returns the text without them.
std::string VisibleText(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size();) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B) {
      size_t j = i + 1;
      EXPECT_TRUE(j < out.size() && out[j] == '[') << "at " << i;
      ++j;
      while (j < out.size() &&
             (isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';' || out[j] == '?')) {
        ++j;
      }
      // A bare final letter passes too, as in the ESC [ H of a screen clear; the '?' accepted
      // above is for ESC [ ? 25 h at closing.
      EXPECT_TRUE(j < out.size() && std::string_view("HmrJKh").find(out[j]) != std::string::npos)
          << "sequence at " << i << ": " << out.substr(i, j - i + 1);
      i = j + 1;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    size_t at = i;
    long code = DecodeUtf8(out, &at);
    EXPECT_GE(code, 0x20) << "raw control at " << i;
    // Some terminals obey code points 80h-9Fh as controls, 9Bh being a one-character CSI. A0h is
    // let through because it is the glyph of FFh.
    EXPECT_FALSE(code >= 0x7F && code < 0xA0) << "C1 or DEL at " << i;
    text.append(out, i, at - i);
    i = at;
  }
  return text;
}

TEST(Cp437Test, EveryByteIsOnePrintableCodePoint) {
  std::set<std::string> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    std::string glyph(Cp437ToUtf8(static_cast<uint8_t>(byte)));
    size_t at = 0;
    long code = DecodeUtf8(glyph, &at);
    // A malformed glyph leaves `at` at 0 and one of two characters stops short of the end, so both
    // fail here.
    EXPECT_EQ(at, glyph.size()) << byte;
    EXPECT_GE(code, 0x20) << byte;
    EXPECT_FALSE(code >= 0x7F && code < 0xA0) << byte;
    if (byte != 0) glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 255u);  // 00h and 20h alone share the blank
  struct Case {
    uint8_t byte;
    const char* glyph;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x1B, "←"},      {0x1E, "▲"},
      {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9B, "¢"},      {0xAE, "«"},
      {0xAF, "»"}, {0xB3, "│"}, {0xBF, "┐"}, {0xC0, "└"}, {0xC4, "─"},      {0xD9, "┘"},
      {0xDA, "┌"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUtf8(c.byte), c.glyph) << int{c.byte};
  std::string out = "x";
  // The explicit length keeps the NUL in the text. None of the three bytes is its own glyph, so
  // each takes the table path, and the "x" shows that the call appends.
  AppendCp437AsUtf8(std::string("\x1e\0\xb3", 3), &out);
  EXPECT_EQ(out, "x▲ │");
}

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() {
    ConsoleStartForTesting(80, 25, 0x07);
    TerminalOpenForTesting(&sink_, 25, 80);
  }
  // The renderer's state is static and holds a pointer to `sink_`; closing drops it before the
  // string is destroyed.
  ~TerminalTest() override { TerminalOpenForTesting(nullptr, 0, 0); }
  std::string sink_;
};

TEST_F(TerminalTest, TextFromATicNeverControlsTheTerminal) {
  // The literal is split after some hex escapes because an escape takes in every hex digit that
  // follows: "\x9b2" would be read as one character.
  std::string hostile =
      "\x1b[2J\x1b]0;owned\x07\x1b[31m\x9b"
      "2J\x1b"
      "c\x05\x0e\x0f\x7f\x90\x9d\r\n"
      "\x1bP+q\x1b\\\x08\x08\x08\x0c\x0b";
  // A NUL and a Ctrl-Z, which a literal would end at the NUL.
  hostile += std::string("\x00\x1a", 2);
  hostile.push_back('\0');
  // Thirty lines overrun the 25 rows, so the text is checked through scrolling as well as drawing.
  for (int i = 0; i < 30; ++i) {
    ConsoleWrite(hostile);
    ConsoleWriteLine();
  }
  ConsoleStop();
  std::string text = VisibleText(sink_);
  // ESC comes out as ← and 9Bh as ¢, leaving "[2J" as harmless text. The 07h after "owned" is
  // expected to leave no glyph.
  EXPECT_NE(text.find("←[2J←]0;owned←[31m¢2J←c♣♫☼⌂É¥"), std::string::npos);
}

TEST_F(TerminalTest, ColoursFollowTheAttributeWithoutBlink) {
  // 1Eh has foreground 14, so 90 + kAnsiOrder[6] = 93, and background 1, so 40 + kAnsiOrder[1] =
  // 44. 8Ch and F9h have the blink bit set; 8Ch must give the same colours as 0Ch. Neighbouring
  // cases need different attributes, since the renderer sends no colours when they are unchanged.
  struct Case {
    uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "37;40m"}, {0x1E, "93;44m"}, {0x0C, "91;40m"}, {0x38, "90;46m"},
      {0x42, "32;41m"}, {0x5D, "95;45m"}, {0x66, "33;43m"}, {0x8C, "91;40m"},
      {0xF9, "94;47m"}, {0x00, "30;40m"}, {0x2B, "96;42m"}, {0x0F, "97;40m"},
  };
  for (const Case& c : cases) {
    sink_.clear();
    ScreenCell cell{'A', c.attribute};
    TerminalDrawCells(5, 3, &cell, 1);
    TerminalFlush();
    size_t glyph = sink_.find('A');
    ASSERT_NE(glyph, std::string::npos);
    size_t start = sink_.rfind("\x1b[", glyph);
    std::string sgr = sink_.substr(start, glyph - start);
    // The leading "0;" appears while the terminal's colours are unknown, as on the first draw
    // after opening.
    EXPECT_TRUE(sgr == std::string("\x1b[") + c.sgr || sgr == std::string("\x1b[0;") + c.sgr)
        << int{c.attribute} << ": " << sink_;
  }
}

TEST_F(TerminalTest, ScrollingTheWindowIsOneLineFeedNotARedraw) {
  ASSERT_TRUE(ConsoleSetWindow(1, 13, 80, 25));
  // Twelve line ends go from row 13 to row 25 and the thirteenth scrolls, which sets the region.
  // It stays set, so the scroll measured below need not send it again.
  for (int i = 1; i <= 13; ++i) {
    ConsoleWrite("window line " + std::to_string(i));
    ConsoleWriteLine();
  }
  EXPECT_NE(sink_.find("\x1b[13;25r"), std::string::npos);
  sink_.clear();
  ConsoleSelectForeground(14);
  ConsoleWrite("newest");
  ConsoleWriteLine();
  EXPECT_EQ(sink_.find("window line"), std::string::npos);
  EXPECT_NE(sink_.find("newest"), std::string::npos);
  // No colour sequence may stand before the line feed: drawing "newest" has already selected the
  // attribute that the scroll uses.
  EXPECT_NE(sink_.find("\x1b[25;1H\n\x1b[2K"), std::string::npos);
  // Redrawing even one full row would take 80 bytes of glyphs alone.
  EXPECT_LT(sink_.size(), 80u);
}

TEST_F(TerminalTest, ClosingLeavesTheCursorBelowTheLastOutput) {
  struct Case {
    const char* text;
    bool line_end;
    const char* ending;
  } cases[] = {
      {"usage", true, "\x1b[0m\x1b[r\x1b[15;1H\x1b[?25h"},
      {"usage", false, "\x1b[0m\x1b[r\x1b[15;1H\x1b[?25h"},
      {"", false, "\x1b[0m\x1b[r\x1b[14;1H\x1b[?25h"},
  };
  // The sink is not cleared between cases, so only its tail is compared. The first two cases end
  // alike because the closing row follows the last row with output, 14, and not the cursor.
  for (const Case& c : cases) {
    ConsoleStartForTesting(80, 25, 0x07);
    TerminalOpenForTesting(&sink_, 25, 80);
    ASSERT_TRUE(ConsoleSetWindow(1, 13, 80, 25));
    ConsoleWrite("first");
    ConsoleWriteLine();
    ConsoleWrite(c.text);
    if (c.line_end) ConsoleWriteLine();
    ConsoleStop();
    EXPECT_TRUE(sink_.ends_with(c.ending)) << c.text << c.line_end << ": " << sink_;
    EXPECT_FALSE(TerminalActive());
  }
  // Output that ends on the bottom row moves the screen up for the prompt.
  ConsoleStartForTesting(80, 25, 0x07);
  TerminalOpenForTesting(&sink_, 25, 80);
  ConsoleMoveCursor(1, 25);
  ConsoleWrite("bottom");
  ConsoleStop();
  // Row 26 does not exist, so the line feed is sent from row 25. The region is released first, so
  // that the whole screen moves.
  EXPECT_TRUE(sink_.ends_with("\x1b[0m\x1b[r\x1b[25;1H\r\n\x1b[?25h"));
}

TEST_F(TerminalTest, ANarrowTerminalShowsWhatFits) {
  TerminalOpenForTesting(&sink_, 25, 30);
  ScreenCell cells[40];
  for (int i = 0; i < 40; ++i) cells[i] = ScreenCell{static_cast<uint8_t>('a' + i % 26), 0x07};
  sink_.clear();
  TerminalDrawCells(1, 1, cells, 40);
  TerminalDrawCells(1, 26, cells, 40);  // below the terminal: nothing
  TerminalFlush();
  // The count is cut to 30 - 1 + 1 = 30 cells: the 26 letters, then "abcd".
  EXPECT_EQ(VisibleText(sink_), "abcdefghijklmnopqrstuvwxyzabcd");
}

// A plain terminal takes lines of text and nothing else: every drawing
// call leaves it alone.
TEST_F(TerminalTest, APlainTerminalGetsOnlyLines) {
  TerminalOpenForTesting(&sink_, 25, 80, true);
  EXPECT_FALSE(TerminalActive());
  EXPECT_TRUE(TerminalPlain());
  ScreenCell cell{'A', 0x1E};
  TerminalClearScreen(0x07);
  TerminalDrawCells(1, 1, &cell, 1);
  TerminalScrollUp(13, 25, 0x07);
  TerminalPlaceCursor(1, 13);
  TerminalFlush();
  TerminalWriteLine("Vek_Tic ▲ line");
  TerminalDiscardInput();
  TerminalClose(13);
  // The exact match also shows that closing a plain terminal sends no restoring sequences, and
  // that the line, already UTF-8, passes unconverted.
  EXPECT_EQ(sink_, "Vek_Tic ▲ line\n");
  EXPECT_FALSE(TerminalPlain());
}

}  // namespace
