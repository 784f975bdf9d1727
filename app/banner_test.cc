/*
 * Checks the banner in two stages: first the bytes of the constant image, then the screen that
 * ShowBanner leaves on a simulated console. The image helpers index the array directly, while
 * RowText reads screen cells, so the second stage can compare the two cell by cell. Each screen
 * test starts its own console with a chosen size and start attribute before calling ShowBanner.
 * What follows the banner is then probed by writing, moving the cursor and scrolling.
 */
#include "app/banner.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/screen/console.h"

namespace {

std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= ScreenColumns(); ++column) {
    text += static_cast<char>(ScreenCellAt(column, row).character);
  }
  return text;
}

// Columns and rows count from 1 and a cell takes two bytes, the attribute second: column 78 of row
// 1 is byte 77 * 2 + 1 = 155.
uint8_t ImageAttribute(int column, int row) {
  return BannerImage[((row - 1) * 80 + column - 1) * 2 + 1];
}

uint8_t ImageCharacter(int column, int row) {
  return BannerImage[((row - 1) * 80 + column - 1) * 2];
}

// The cells sit mostly where a character or colour changes. In row 7 the image turns from 0x0C to
// 0x0F between columns 24 and 25, although the version later covers both.
TEST(BannerImageTest, DrawsTheBoxesAndFramesInTheirColours) {
  struct Case {
    int column, row;
    uint8_t character, attribute;
  } cases[] = {
      {1, 1, 0xDA, 0x38},   {2, 1, 0xC4, 0x38},   {77, 1, 0xC4, 0x38},  {78, 1, 0xBF, 0x3B},
      {1, 2, 0xB3, 0x38},   {28, 2, ' ', 0x38},   {29, 2, 0xAE, 0x3E},  {51, 2, 0xAF, 0x3E},
      {77, 2, ' ', 0x3E},   {78, 2, 0xB3, 0x3B},  {1, 3, 0xC0, 0x38},   {2, 3, 0xC4, 0x3B},
      {78, 3, 0xD9, 0x3B},  {1, 4, 0xDA, 0x38},   {3, 5, 0xDA, 0x30},   {4, 5, 0xC4, 0x30},
      {5, 5, 0xBF, 0x3F},   {6, 5, ' ', 0x3F},    {71, 5, 0xC4, 0x30},  {72, 5, 0xBF, 0x3F},
      {76, 5, 0xBF, 0x3F},  {77, 5, ' ', 0x3F},   {2, 6, ' ', 0x38},    {4, 6, ' ', 0x30},
      {8, 6, ' ', 0x0F},    {71, 8, ' ', 0x0F},   {75, 8, ' ', 0x30},   {10, 7, ' ', 0x0F},
      {11, 7, ' ', 0x0C},   {21, 7, 'v', 0x0C},   {24, 7, ' ', 0x0C},   {25, 7, ' ', 0x0F},
      {32, 7, ' ', 0x0F},   {33, 7, 'C', 0x0C},   {71, 7, ' ', 0x0C},   {72, 7, 0xB3, 0x3F},
      {3, 9, 0xC0, 0x30},   {4, 9, 0xC4, 0x3F},   {5, 9, 0xD9, 0x3F},   {8, 9, 0xC4, 0x3F},
      {74, 9, 0xC0, 0x30},  {2, 10, ' ', 0x38},   {78, 10, 0xB3, 0x3B}, {1, 11, 0xC0, 0x38},
      {77, 11, 0xC4, 0x3B}, {78, 11, 0xD9, 0x3B},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageCharacter(c.column, c.row), c.character) << c.column << "," << c.row;
    EXPECT_EQ(ImageAttribute(c.column, c.row), c.attribute) << c.column << "," << c.row;
  }
  for (int row = 1; row <= 11; ++row) {
    for (int column : {79, 80}) {
      EXPECT_EQ(ImageCharacter(column, row), ' ');
      EXPECT_EQ(ImageAttribute(column, row), 0x0F);
    }
  }
  std::string title;
  for (int column = 29; column <= 51; ++column)
    title += static_cast<char>(ImageCharacter(column, 2));
  EXPECT_EQ(title, "\xae Vek Online Services \xaf");
}

TEST(ShowBannerTest, DrawsTheBannerAndTheWindowBelowIt) {
  struct Case {
    // ShowBanner finds the height by writing 60 line ends, which bring the cursor from row 1 to
    // row 61 at most; a screen of 70 rows therefore gets a window that ends at 61.
    int rows, window_bottom;
  } cases[] = {{25, 25}, {50, 50}, {70, 61}, {61, 61}, {43, 43}};
  for (const Case& c : cases) {
    ConsoleStartForTesting(80, c.rows, 0x07);
    ShowBanner();
    for (int row = 1; row <= 11; ++row) {
      for (int column = 1; column <= 80; ++column) {
        // These cells hold the name, version and year, written over the image in light red on
        // black, so they are left out of the comparison with it.
        bool field = row == 7 && ((column >= 9 && column <= 15) || (column >= 22 && column <= 26) ||
                                  (column >= 43 && column <= 46));
        ScreenCell cell = ScreenCellAt(column, row);
        EXPECT_EQ(cell.attribute, field ? 0x0C : ImageAttribute(column, row))
            << column << "," << row;
        if (!field) {
          EXPECT_EQ(cell.character, ImageCharacter(column, row)) << column << "," << row;
        }
      }
    }
    // Offset 8 is column 9, and 63 characters reach column 71, the end of the text area's wording.
    EXPECT_EQ(RowText(7).substr(8, 63),
              "Vek_Tic     v2.1.1      Copyright 1995, FidoNet TIC to PCBoard ");
    EXPECT_EQ(RowText(12), std::string(80, ' '));
    EXPECT_EQ(ConsoleCurrentAttribute(), 0x0C);
    // The cursor row is relative to the window: 1 here is screen row 13.
    EXPECT_EQ(ConsoleCursorRow(), 1);
    EXPECT_EQ(ConsoleTranscriptForTesting(), "");

    // The window: the first output at row 13, its last row at the bottom.
    ConsoleWrite("top");
    // A window from row 13 to the bottom has bottom - 12 rows, so this is its last one: 13 on a
    // screen of 25.
    ConsoleMoveCursor(1, c.window_bottom - 12);
    ConsoleWrite("bottom");
    ConsoleMoveCursor(1, c.window_bottom - 11);  // below the window: ignored
    ConsoleWrite("!");
    EXPECT_EQ(RowText(13).substr(0, 3), "top") << c.rows;
    EXPECT_EQ(RowText(c.window_bottom).substr(0, 7), "bottom!") << c.rows;
    // Runs for the screen of 70 rows alone, where rows 62 to 70 lie below the window.
    for (int row = c.window_bottom + 1; row <= c.rows; ++row) {
      EXPECT_EQ(RowText(row), std::string(80, ' ')) << row;
    }
    ConsoleWriteLine();
    EXPECT_EQ(RowText(c.window_bottom - 1).substr(0, 7), "bottom!") << c.rows;
    EXPECT_EQ(RowText(12), std::string(80, ' ')) << c.rows;  // only the window scrolled
    EXPECT_EQ(ScreenCellAt(1, 11).character, 0xC0);
  }
}

TEST(ShowBannerTest, ANarrowScreenKeepsTheWholeScreenAsWindow) {
  ConsoleStartForTesting(40, 25, 0x07);
  ShowBanner();
  EXPECT_EQ(ConsoleCursorRow(), 1);
  // The window of 80 columns is refused, so output starts at the top-left and the 41st character
  // wraps to row 2.
  ConsoleWrite(std::string(41, '#'));
  EXPECT_EQ(RowText(1), std::string(40, '#'));
  EXPECT_EQ(RowText(2)[0], '#');
}

// The screen is cleared before black is selected as background, so blank cells keep the start
// attribute 0x1E until something is written or scrolled in.
TEST(ShowBannerTest, AStartColourOnAnotherBackgroundStaysWhereNothingWrites) {
  ConsoleStartForTesting(80, 25, 0x1E);
  ShowBanner();
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(ScreenCellAt(column, 12).attribute, 0x1E) << column;
    EXPECT_EQ(ScreenCellAt(column, 20).attribute, 0x1E) << column;
  }
  ConsoleSelectForeground(7);
  ConsoleWrite("first");
  ConsoleWriteLine();
  EXPECT_EQ(ScreenCellAt(1, 13).attribute, 0x07);
  EXPECT_EQ(ScreenCellAt(6, 13).attribute, 0x1E);  // not written
  // The cursor is on window row 2 of 13: eleven line ends reach the bottom row and the last two
  // scroll.
  for (int line = 0; line < 13; ++line) ConsoleWriteLine();
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(ScreenCellAt(column, 12).attribute, 0x1E) << column;
    EXPECT_EQ(ScreenCellAt(column, 25).attribute, 0x07) << column;  // scrolled in
  }
}

}  // namespace
