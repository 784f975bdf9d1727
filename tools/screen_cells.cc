// screen-cells: turns what a terminal of 80 x 25 shows back into the PC
// text screen that vektic drew on it, as the PC's text memory holds it.
//
//   screen-cells < capture > cells
//
// The capture is tmux's capture-pane -p -e of the pane: one line of UTF-8
// glyphs per row, with SGR sequences wherever the colours change.  The
// cells are 80 x 25 pairs of bytes, row after row: the code page 437
// character, then the attribute byte (foreground in bits 0-3, background in
// bits 4-6), which is the binary screen format that PC renderers such as
// ansilove (-t bin -c 80) read.
//
// This inverts the terminal renderer exactly: glyphs go back through the
// renderer's own code page 437 table and colours through its ANSI order,
// so anything the renderer would not have sent (another glyph, another
// SGR, a row wider than the screen) is refused rather than guessed.  The
// one thing a capture leaves out is the cells at a row's end that hold
// nothing but what the terminal erased; they come back as blanks in light
// grey on black, the screen's own blank.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screen/screen_cell.h"
#include "platform/screen/terminal.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr uint8_t kBlankAttribute = 0x07;

// ANSI colour n is PC colour kPcOfAnsi[n]: the renderer's map from PC to
// ANSI order swaps blue with red and cyan with yellow, so it is its own
// inverse.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Pen {
  int foreground = 7;  // PC colour numbers; the terminal's defaults are the
  int background = 0;  // screen's light grey on black
};

[[noreturn]] void Refuse(int row, const std::string& what) {
  std::cerr << "screen-cells: row " << row << ": " << what << "\n";
  std::exit(1);
}

// The code page 437 byte of each glyph the renderer sends.  00h and 20h
// are both a blank; the blank comes back as 20h.
std::map<std::string, uint8_t> GlyphBytes() {
  std::map<std::string, uint8_t> bytes;
  for (int byte = 255; byte >= 0; --byte) {
    bytes[std::string(Cp437ToUtf8(static_cast<uint8_t>(byte)))] = static_cast<uint8_t>(byte);
  }
  bytes[" "] = ' ';
  return bytes;
}

void ApplySgr(const std::string& parameters, int row, Pen* pen) {
  std::vector<int> numbers;
  std::stringstream in(parameters);
  std::string part;
  while (std::getline(in, part, ';')) {
    if (part.find_first_not_of("0123456789") != std::string::npos) {
      Refuse(row, "SGR " + parameters + " is not one the renderer sends");
    }
    numbers.push_back(part.empty() ? 0 : std::stoi(part));
  }
  if (numbers.empty()) numbers.push_back(0);
  for (int n : numbers) {
    if (n == 0)
      *pen = Pen();
    else if (n >= 30 && n <= 37)
      pen->foreground = kPcOfAnsi[n - 30];
    else if (n >= 90 && n <= 97)
      pen->foreground = 8 + kPcOfAnsi[n - 90];
    else if (n == 39)
      pen->foreground = Pen().foreground;
    else if (n >= 40 && n <= 47)
      pen->background = kPcOfAnsi[n - 40];
    else if (n == 49)
      pen->background = Pen().background;
    else
      Refuse(row, "SGR " + std::to_string(n) + " is not one the renderer sends");
  }
}

// The length of the UTF-8 sequence that starts with `lead`.
size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

int main() {
  std::string capture((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const std::map<std::string, uint8_t> glyph_bytes = GlyphBytes();
  std::array<ScreenCell, kColumns * kRows> cells;
  cells.fill(ScreenCell{' ', kBlankAttribute});

  // SGR sequences carry over line ends: the pen is the terminal's.
  Pen pen;
  int row = 1;
  int column = 1;
  for (size_t i = 0; i < capture.size();) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      ++row;
      column = 1;
      ++i;
      // The capture ends every row with a line end, the last one too.
      if (row > kRows && i < capture.size()) Refuse(row, "more rows than the screen's 25");
      continue;
    }
    if (c == 0x1B) {
      size_t end = capture.find('m', i);
      if (i + 1 >= capture.size() || capture[i + 1] != '[' || end == std::string::npos) {
        Refuse(row, "an escape sequence that is not an SGR");
      }
      ApplySgr(capture.substr(i + 2, end - i - 2), row, &pen);
      i = end + 1;
      continue;
    }
    std::string glyph = capture.substr(i, Utf8Length(c));
    auto found = glyph_bytes.find(glyph);
    if (found == glyph_bytes.end()) Refuse(row, "\"" + glyph + "\" is no code page 437 glyph");
    if (column > kColumns) Refuse(row, "wider than the screen's 80 columns");
    cells[static_cast<size_t>((row - 1) * kColumns + column - 1)] =
        ScreenCell{found->second, static_cast<uint8_t>(pen.background << 4 | pen.foreground)};
    ++column;
    i += glyph.size();
  }

  std::string out;
  for (const ScreenCell& cell : cells) {
    out += static_cast<char>(cell.character);
    out += static_cast<char>(cell.attribute);
  }
  std::cout << out;
  return std::cout.good() ? 0 : 1;
}
