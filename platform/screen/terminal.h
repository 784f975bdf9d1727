// The terminal renderer: draws the console's screen model with ECMA-48
// sequences on the terminal that standard output is.
//
// The console calls these after it has changed its model; the renderer only
// mirrors.  Every cell goes out as its code page 437 glyph in UTF-8, so no
// byte of the screen ever reaches the terminal as a control character.
// Scrolling the window uses the terminal's scrolling region, never a
// redraw.  All calls do nothing when no terminal is open, and a terminal
// that can no longer be written is closed quietly.
//
// A terminal that cannot take the sequences (TERM unset or "dumb", as on
// some serial consoles and under some cron set-ups) is a plain one: it gets
// nothing drawn, only lines of text (TerminalWriteLine).
#ifndef VEKTIC_PLATFORM_SCREEN_TERMINAL_H_
#define VEKTIC_PLATFORM_SCREEN_TERMINAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/screen_cell.h"

// Opens the terminal that standard output is, through a copy of the
// handle.  `*rows` and `*columns` receive its size.  False when standard
// output is no terminal (a pipe, a file), whatever terminal the process
// may have besides.
bool TerminalOpen(int* rows, int* columns);
// True while a terminal is open that is drawn on with the sequences.
bool TerminalActive();
// True while the terminal open is a plain one.
bool TerminalPlain();
// Writes one line of UTF-8 text and a line end to a plain terminal.
void TerminalWriteLine(std::string_view line);
// Draws `count` cells of one screen row from `column` (counted from 1).
void TerminalDrawCells(int column, int row, const ScreenCell* cells, int count);
// Scrolls whole rows `top`-`bottom` up by one; the row that comes in is
// blank in `attribute`.  The terminal's scrolling region moves whole rows,
// so this serves only windows that span the whole width of the drawing
// area; the console redraws the rows of a narrower window.  Rows outside
// the terminal are refused: nothing moves.
void TerminalScrollUp(int top, int bottom, uint8_t attribute);
// Erases the whole terminal, past column 80 too, to blanks in `attribute`.
void TerminalClearScreen(uint8_t attribute);
// Places the terminal's cursor where the console's cursor is.
void TerminalPlaceCursor(int column, int row);
// Writes out what is buffered.
void TerminalFlush();
// True once after the run was stopped (Ctrl-Z) and continued: what the
// shell wrote meanwhile is on the screen, so the console draws it anew.
bool TerminalTakeResume();
// Drops keys waiting in the terminal's input queue, plain or not.
void TerminalDiscardInput();
// Restores the terminal's normal colours, scrolling region and cursor, puts
// the cursor at the start of the line below `last_row`, and closes it.  A
// plain terminal is only closed.
void TerminalClose(int last_row);

// The UTF-8 form of a code page 437 byte, with the graphic forms of
// 01h-1Fh and 7Fh (00h is a blank).
std::string_view Cp437ToUtf8(uint8_t byte);
// Appends the UTF-8 form of 8-bit text.
void AppendCp437AsUtf8(std::string_view text, std::string* out);

// Sends what would go to the terminal into `sink` instead, for
// tests: a terminal of `rows` x `columns`, plain when `plain`.  nullptr
// closes it.
void TerminalOpenForTesting(std::string* sink, int rows, int columns, bool plain = false);

#endif  // VEKTIC_PLATFORM_SCREEN_TERMINAL_H_
