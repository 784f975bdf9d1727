// The start-up banner: a fixed image in the top 11 rows of the colour text
// screen, the program's name, version and year written over it, and the
// scrolling window below it that takes all later output.
#include "app/banner.h"

#include <array>
#include <string_view>

#include "app/version.h"
#include "platform/screen/console.h"

namespace {

constexpr int kImageRows = 11;
constexpr int kColumns = 80;
constexpr int kImageSize = kImageRows * kColumns * 2;
// The window begins below the banner and a blank row.
constexpr int kWindowTop = 13;
// Line ends written to find the screen's height: the cursor stops on the
// bottom row of any screen of up to 61 rows.
constexpr int kHeightProbeLines = 60;

// Code page 437 characters of the frames.
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kVertical = 0xB3;
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kTopLeft = 0xDA;
constexpr uint8_t kTopRight = 0xBF;
constexpr uint8_t kBottomLeft = 0xC0;
constexpr uint8_t kBottomRight = 0xD9;

// The attributes of the frames and their text.
constexpr uint8_t kGreyOnCyan = ScreenAttribute(kDarkGrey, kCyan);
constexpr uint8_t kCyanOnCyan = ScreenAttribute(kLightCyan, kCyan);
constexpr uint8_t kYellowOnCyan = ScreenAttribute(kYellow, kCyan);
constexpr uint8_t kBlackOnCyan = ScreenAttribute(kBlack, kCyan);
constexpr uint8_t kWhiteOnCyan = ScreenAttribute(kWhite, kCyan);
constexpr uint8_t kWhiteOnBlack = ScreenAttribute(kWhite, kBlack);
constexpr uint8_t kRedOnBlack = ScreenAttribute(kLightRed, kBlack);
static_assert(kGreyOnCyan == 0x38 && kRedOnBlack == 0x0C);

using Image = std::array<uint8_t, kImageSize>;

// Columns 33-71 of the text row; the year fills the gap in 43-46 and reads
// "Copyright 1995, FidoNet TIC to PCBoard".
constexpr std::string_view kStaticText = "Copyright     , FidoNet TIC to PCBoard ";
static_assert(kStaticText.size() == 71 - 33 + 1);
static_assert(kStaticText.find("     ,") == 43 - 33 - 1);

// Sets columns `first`-`last` of `row` (both counted from 1).
constexpr void Fill(Image& image, int row, int first, int last, uint8_t character,
                    uint8_t attribute) {
  for (int column = first; column <= last; ++column) {
    int at = ((row - 1) * kColumns + column - 1) * 2;
    image[static_cast<size_t>(at)] = character;
    image[static_cast<size_t>(at) + 1] = attribute;
  }
}

constexpr void Put(Image& image, int row, int column, uint8_t character, uint8_t attribute) {
  Fill(image, row, column, column, character, attribute);
}

constexpr void Text(Image& image, int row, int first, std::string_view text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    Put(image, row, first + static_cast<int>(i), static_cast<uint8_t>(text[i]), attribute);
  }
}

// A box's top and bottom rows: the top and left edges lie in shadow (dark
// grey), the bottom and right ones in light (light cyan).
constexpr void BoxTop(Image& image, int row) {
  Put(image, row, 1, kTopLeft, kGreyOnCyan);
  Fill(image, row, 2, 77, kHorizontal, kGreyOnCyan);
  Put(image, row, 78, kTopRight, kCyanOnCyan);
}

constexpr void BoxBottom(Image& image, int row) {
  Put(image, row, 1, kBottomLeft, kGreyOnCyan);
  Fill(image, row, 2, 77, kHorizontal, kCyanOnCyan);
  Put(image, row, 78, kBottomRight, kCyanOnCyan);
}

constexpr void BoxSides(Image& image, int row) {
  Put(image, row, 1, kVertical, kGreyOnCyan);
  Put(image, row, 78, kVertical, kCyanOnCyan);
}

// The three frames inside the panel box: black top and left, white bottom
// and right.  Each is drawn over columns first-last, with a blank after.
constexpr void FramesTop(Image& image, int row) {
  constexpr int kFrames[3][2] = {{3, 5}, {7, 72}, {74, 76}};
  for (const auto& frame : kFrames) {
    Put(image, row, frame[0], kTopLeft, kBlackOnCyan);
    Fill(image, row, frame[0] + 1, frame[1] - 1, kHorizontal, kBlackOnCyan);
    Put(image, row, frame[1], kTopRight, kWhiteOnCyan);
    Put(image, row, frame[1] + 1, kBlank, kWhiteOnCyan);
  }
}

constexpr void FramesBottom(Image& image, int row) {
  constexpr int kFrames[3][2] = {{3, 5}, {7, 72}, {74, 76}};
  for (const auto& frame : kFrames) {
    Put(image, row, frame[0], kBottomLeft, kBlackOnCyan);
    Fill(image, row, frame[0] + 1, frame[1] - 1, kHorizontal, kWhiteOnCyan);
    Put(image, row, frame[1], kBottomRight, kWhiteOnCyan);
    Put(image, row, frame[1] + 1, kBlank, kWhiteOnCyan);
  }
}

// A row through the frames' sides; the middle frame holds a black text area.
constexpr void FramesSides(Image& image, int row) {
  constexpr int kFrames[3][2] = {{3, 5}, {7, 72}, {74, 76}};
  for (const auto& frame : kFrames) {
    Put(image, row, frame[0], kVertical, kBlackOnCyan);
    Fill(image, row, frame[0] + 1, frame[1] - 1, kBlank, kBlackOnCyan);
    Put(image, row, frame[1], kVertical, kWhiteOnCyan);
    Put(image, row, frame[1] + 1, kBlank, kWhiteOnCyan);
  }
  Fill(image, row, 8, 71, kBlank, kWhiteOnBlack);
}

constexpr Image MakeBannerImage() {
  Image image{};
  BoxTop(image, 1);
  BoxSides(image, 2);
  Fill(image, 2, 2, 28, kBlank, kGreyOnCyan);
  Text(image, 2, 29, "\xAE Vek Online Services \xAF", kYellowOnCyan);
  Fill(image, 2, 52, 77, kBlank, kYellowOnCyan);
  BoxBottom(image, 3);

  BoxTop(image, 4);
  for (int row = 5; row <= 10; ++row) {
    BoxSides(image, row);
    Fill(image, row, 2, 77, kBlank, kGreyOnCyan);
  }
  FramesTop(image, 5);
  for (int row = 6; row <= 8; ++row) FramesSides(image, row);
  FramesBottom(image, 9);
  BoxBottom(image, 11);

  // The text row: the name goes in 9-15, the version after the v in 22-26
  // and the year in 43-46; those cells are written when the banner is shown.
  Fill(image, 7, 11, 24, kBlank, kRedOnBlack);
  Put(image, 7, 21, 'v', kRedOnBlack);
  Text(image, 7, 33, kStaticText, kRedOnBlack);

  for (int row = 1; row <= kImageRows; ++row) Fill(image, row, 79, 80, kBlank, kWhiteOnBlack);
  return image;
}

constexpr Image kImage = MakeBannerImage();

// The version is written into the five cells 22-26 after the v.
constexpr std::string_view kVersion = VEKTIC_VERSION;
static_assert(kVersion.size() == 26 - 22 + 1,
              "the banner has room for a version of five characters");

void WriteField(int column, int row, std::string_view text) {
  ConsoleMoveCursor(column, row);
  ConsoleWrite(text);
}

}  // namespace

// The image is worked out above; these lines spell out its bytes for the
// plain array that the rest of the program sees, one screen row a line.
#define VEKTIC_BYTES_10(i)                                                         \
  kImage[(i)], kImage[(i) + 1], kImage[(i) + 2], kImage[(i) + 3], kImage[(i) + 4], \
      kImage[(i) + 5], kImage[(i) + 6], kImage[(i) + 7], kImage[(i) + 8], kImage[(i) + 9]
#define VEKTIC_BYTES_80(i)                                                             \
  VEKTIC_BYTES_10(i), VEKTIC_BYTES_10((i) + 10), VEKTIC_BYTES_10((i) + 20),            \
      VEKTIC_BYTES_10((i) + 30), VEKTIC_BYTES_10((i) + 40), VEKTIC_BYTES_10((i) + 50), \
      VEKTIC_BYTES_10((i) + 60), VEKTIC_BYTES_10((i) + 70)
#define VEKTIC_ROW(row) VEKTIC_BYTES_80((row)*160), VEKTIC_BYTES_80((row)*160 + 80)

const uint8_t BannerImage[1760] = {
    VEKTIC_ROW(0), VEKTIC_ROW(1), VEKTIC_ROW(2), VEKTIC_ROW(3), VEKTIC_ROW(4),  VEKTIC_ROW(5),
    VEKTIC_ROW(6), VEKTIC_ROW(7), VEKTIC_ROW(8), VEKTIC_ROW(9), VEKTIC_ROW(10),
};

#undef VEKTIC_ROW
#undef VEKTIC_BYTES_80
#undef VEKTIC_BYTES_10

static_assert(sizeof(BannerImage) == kImageSize);

void ShowBanner() {
  ConsoleClearWindow();
  for (int i = 0; i < kHeightProbeLines; ++i) ConsoleWriteLine();
  int height = ConsoleCursorRow();
  ConsoleSelectBackground(kBlack);
  ConsoleCopyToScreen(0, BannerImage, kImageSize);
  ConsoleSelectForeground(kLightRed);
  WriteField(9, 7, "Vek_Tic");
  WriteField(22, 7, kVersion);
  WriteField(43, 7, "1995");
  // A narrow screen has no room for the window: output then goes over the
  // banner from the top-left.
  if (!ConsoleSetWindow(1, kWindowTop, kColumns, height)) ConsoleMoveCursor(1, 1);
}
