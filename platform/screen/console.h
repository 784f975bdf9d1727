// The PC colour text console.
//
// An in-memory model of the PC colour text screen: 80 columns (40 in a
// narrow mode), cells of a code page 437 character and an attribute byte,
// a cursor, a current colour, a window and its scrolling.  The writer acts on
// bytes 7, 8, 10 and 13 as the PC does and shows every other byte as its
// glyph.  What the model shows goes out in one of three ways:
// - when standard output is a terminal, drawn on it (terminal.h);
// - when it is not (a pipe, a file), as a plain-text transcript on
//   standard error, whatever terminal the process has: one line for
//   each line that the writer ends with a line end, whole however many rows
//   it wrapped over on the screen, trailing blanks removed, blank lines left
//   out, every byte as its code page 437 glyph in UTF-8;
// - with a terminal that cannot be drawn on (a plain one, terminal.h), as
//   the transcript's lines, written to that terminal.
// A console that cannot be written (closed pipe, hung-up terminal) never
// stops the run: output to it is dropped.
//
// Break: SIGINT, SIGTERM and SIGHUP are noted at once.  At the next console
// output that is not held (ConsoleHoldBreak), the console shows "^C" and a
// line end and the run ends with exit code 255.
#ifndef VEKTIC_PLATFORM_SCREEN_CONSOLE_H_
#define VEKTIC_PLATFORM_SCREEN_CONSOLE_H_

#include <cstdint>
#include <string_view>

#include "platform/base/short_string.h"
#include "platform/screen/screen_cell.h"

// A PC text-mode colour number, 0 black to 15 white.
using ConsoleColour = uint8_t;

// The sixteen colours of the PC text modes.  All sixteen serve as the
// foreground; the background takes the first eight.
enum PcColour : ConsoleColour {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

// The attribute byte of `foreground` on `background` (0-7), no blink.
constexpr uint8_t ScreenAttribute(ConsoleColour foreground, ConsoleColour background) {
  return static_cast<uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F));
}

// Starts the console: the terminal when there is one that can be drawn on
// (its rows, 80 columns, narrow below 80), else the transcript on a 25-row
// screen.  The current colour is light grey on black, the window the whole
// screen.  Installs the break handlers.  Never fails: without any output
// the model still works.
void ConsoleStart();
// Starts a console that draws nowhere but keeps a transcript in memory, for
// tests: a screen of `columns` x `rows` with `attribute` as the colour found
// under the cursor.
void ConsoleStartForTesting(int columns, int rows, uint8_t attribute);
// The transcript kept since ConsoleStartForTesting, as UTF-8 lines ending in
// '\n'.
std::string_view ConsoleTranscriptForTesting();
// Ends the console: during a runtime abort, the line that explains it
// (RuntimeAbortExplanation) is written first; the terminal is left with its
// normal colours and the cursor on the line below the last output; the
// transcript gets the line in hand if it holds text.  Safe to call more
// than once.
void ConsoleStop();
// Gives a transcript on standard error `first_line` as its first line, byte
// for byte (host text, not code page 437): a log's record of the run.  It
// goes out in one write with the transcript's first line, or with the
// closing line, so that a run whose transcript cannot be written stalls at
// the same line as it would without it.  Nothing is drawn, and a terminal
// (plain or not) and the memory transcript get nothing.  Cannot fail.
void ConsoleStartLog(std::string_view first_line);
// ConsoleStop, then `last_line` as the last line of a transcript on standard
// error, as ConsoleStartLog writes its first.  Safe to call more than once.
void ConsoleStopWithLogLine(std::string_view last_line);

// Clears the window in the current colour; the cursor goes to its top-left.
void ConsoleClearWindow();
// Selects the foreground colour; the background stays.
void ConsoleSelectForeground(ConsoleColour colour);
// Selects the background colour (0-7); the foreground stays.
void ConsoleSelectBackground(ConsoleColour colour);
// Writes 8-bit text at the cursor in the current colour, wrapping at the
// window's right edge and scrolling the window at its bottom.
void ConsoleWrite(std::string_view text);
// Writes `text` right-justified in `width`: blanks in front up to `width`
// characters, a longer text whole.
void ConsoleWriteRight(std::string_view text, int width);
// Writes a line end (CR LF).
void ConsoleWriteLine();
// The cursor's row, counted from 1 at the window's top.
int ConsoleCursorRow();
// Moves the cursor to (`column`, `row`) of the window, counted from 1;
// a position outside the window is ignored.
void ConsoleMoveCursor(int column, int row);
// Sets the window to columns x1-x2 and rows y1-y2 of the screen and puts
// the cursor at its top-left.  A window that does not fit on the screen is
// refused and changes nothing; the result says which.
bool ConsoleSetWindow(int x1, int y1, int x2, int y2);
// Copies bytes straight into the colour text memory (character, attribute,
// character, ...) from byte `offset`: no cursor moves, nothing scrolls.
// Bytes past the end of the screen are dropped.
void ConsoleCopyToScreen(int offset, const uint8_t* bytes, int count);

// While held, a break is noted but not acted on; releasing does not act on
// it either, the next output does.
void ConsoleHoldBreak(bool hold);
// True when a break has been noted and not yet acted on.
bool ConsoleBreakPending();
// True when the next console output would act on a noted break.
bool ConsoleBreakActsNow();
// Acts on a noted break now, where the next output would: shows "^C" and
// a line end and ends the run with 255.  Does nothing otherwise.
void ConsoleCheckBreak();
// Notes a break as the signal handlers do, for tests.
void ConsoleNoteBreakForTesting();

// The screen as the model holds it.
int ScreenColumns();
int ScreenRows();
ScreenCell ScreenCellAt(int column, int row);  // counted from 1
uint8_t ConsoleCurrentAttribute();

#endif  // VEKTIC_PLATFORM_SCREEN_CONSOLE_H_
