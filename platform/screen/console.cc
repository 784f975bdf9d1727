// The PC colour text console: the screen model, the writer, the window and
// its scrolling, the transcript, and what acting on a break shows.
//
// The model is the truth; the terminal renderer only mirrors the cells that
// change.  The transcript is built from the line in hand: the characters
// that the writer has put on the line since its last line end, over all
// the rows that the line wrapped onto, so that a log holds each line whole
// however wide it is.  It goes out at the line end.  Cells written
// straight into text memory, and text whose row the cursor leaves by being
// placed elsewhere (the banner's fields), never reach it.
//
// The break's states are kept in break_key.cc; every output asks there
// whether a noted break acts now, and if so shows it here and ends the run
// with 255 through Terminate, whose exit procedure stops the console.
#include "platform/screen/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/program_exit.h"
#include "platform/screen/break_key.h"
#include "platform/screen/terminal.h"

namespace {

// Without a terminal the screen is the classic colour text mode.
constexpr int kPlainRows = 25;
constexpr int kWideColumns = 80;
constexpr int kNarrowColumns = 40;
// A terminal taller than this is drawn in its top rows only.
constexpr int kMaxRows = 255;
constexpr uint8_t kStartAttribute = ScreenAttribute(kLightGrey, kBlack);

enum class TranscriptSink { kNone, kStandardError, kPlainTerminal, kMemory };

struct Console {
  int columns = kWideColumns;
  int rows = kPlainRows;
  std::vector<ScreenCell> cells;
  // Screen positions, counted from 1; the cursor is always inside the
  // window.
  int cursor_column = 1;
  int cursor_row = 1;
  int left = 1, top = 1, right = kWideColumns, bottom = kPlainRows;  // the window
  uint8_t attribute = kStartAttribute;
  // When every cell of the window is a blank in this attribute, scrolling
  // it changes nothing that shows; -1 when not known.
  int blank_window_attribute = -1;

  // The line in hand, one byte per column of the line: a wrap does not end
  // it, its next row goes on at the column past the window's width.
  std::string line;
  int line_wraps = 0;  // the rows that the line in hand has wrapped off

  TranscriptSink sink = TranscriptSink::kNone;
  bool error_output_failed = false;
  std::string memory_transcript;
  std::string transcript_line;  // the line going out, kept for its storage
  std::string log_first_line;   // the log's first line, until it goes out

  // Cells changed since the renderer last saw them: one run on one row.
  int dirty_row = 0;
  int dirty_first = 0;
  int dirty_last = 0;
};

Console console;

ScreenCell& Cell(int column, int row) {
  return console.cells[static_cast<size_t>((row - 1) * console.columns + column - 1)];
}

int WindowWidth() { return console.right - console.left + 1; }

void ClearLineInHand() {
  console.line.clear();
  console.line_wraps = 0;
}

// --- The transcript -----------------------------------------------------

void WriteToStandardError(const std::string& text) {
  size_t done = 0;
  while (!console.error_output_failed && done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A closed pipe or a lost terminal: the run goes on without output.
    if (n <= 0)
      console.error_output_failed = true;
    else
      done += static_cast<size_t>(n);
  }
}

// Sends the line in hand to the transcript, without its trailing blanks;
// a line of blanks is left out.
void EmitLineInHand() {
  if (console.sink == TranscriptSink::kNone) return;
  size_t end = console.line.find_last_not_of(std::string_view(" \0", 2));
  if (end == std::string::npos) return;
  std::string& text = console.transcript_line;
  text.clear();
  AppendCp437AsUtf8(std::string_view(console.line).substr(0, end + 1), &text);
  if (console.sink == TranscriptSink::kPlainTerminal) {
    TerminalWriteLine(text);
    return;
  }
  text += '\n';
  if (console.sink == TranscriptSink::kMemory) {
    console.memory_transcript += text;
  } else if (!console.log_first_line.empty()) {
    console.log_first_line += text;
    WriteToStandardError(console.log_first_line);
    console.log_first_line.clear();
  } else {
    WriteToStandardError(text);
  }
}

// --- Mirroring on the terminal ------------------------------------------

void DrawDirty() {
  if (console.dirty_row == 0) return;
  if (TerminalActive()) {
    TerminalDrawCells(console.dirty_first, console.dirty_row,
                      &Cell(console.dirty_first, console.dirty_row),
                      console.dirty_last - console.dirty_first + 1);
  }
  console.dirty_row = 0;
}

// Notes columns `first`-`last` of `row` as changed.  A run that touches
// or overlaps the one noted joins it; any other draws that one first.
void MarkDirty(int first, int last, int row) {
  if (console.dirty_row == row && first >= console.dirty_first - 1 &&
      first <= console.dirty_last + 1) {
    if (first < console.dirty_first) console.dirty_first = first;
    if (last > console.dirty_last) console.dirty_last = last;
    return;
  }
  DrawDirty();
  console.dirty_row = row;
  console.dirty_first = first;
  console.dirty_last = last;
}

void DrawRows(int first_row, int last_row) {
  DrawDirty();
  if (!TerminalActive()) return;
  for (int row = first_row; row <= last_row; ++row) {
    TerminalDrawCells(1, row, &Cell(1, row), console.columns);
  }
}

// Brings the terminal up to date with the model, cursor included.
void Show(bool flush) {
  DrawDirty();
  if (!TerminalActive()) return;
  if (TerminalTakeResume()) {
    TerminalClearScreen(kStartAttribute);
    DrawRows(1, console.rows);
    flush = true;
  }
  TerminalPlaceCursor(console.cursor_column, console.cursor_row);
  if (flush) TerminalFlush();
}

// --- The writer -----------------------------------------------------------

void ScrollWindow() {
  DrawDirty();
  int width = WindowWidth();
  if (width == console.columns) {
    // The window's rows lie one after another in the cells: one move.
    ScreenCell* top = &Cell(1, console.top);
    std::copy(top + console.columns, top + (console.bottom - console.top + 1) * console.columns,
              top);
  } else {
    for (int row = console.top; row < console.bottom; ++row) {
      ScreenCell* below = &Cell(console.left, row + 1);
      std::copy(below, below + width, &Cell(console.left, row));
    }
  }
  std::fill_n(&Cell(console.left, console.bottom), width, ScreenCell{' ', console.attribute});
  bool unchanged = console.blank_window_attribute == console.attribute;
  if (!unchanged) console.blank_window_attribute = -1;
  if (unchanged || !TerminalActive()) return;
  if (console.left == 1 && console.right == console.columns) {
    TerminalScrollUp(console.top, console.bottom, console.attribute);
  } else {
    DrawRows(console.top, console.bottom);
  }
}

// The cursor goes down a row, scrolling the window on its bottom row.
void NextRow() {
  if (console.cursor_row < console.bottom) {
    ++console.cursor_row;
  } else {
    ScrollWindow();
  }
  Show(true);
}

void LineFeed() {
  EmitLineInHand();
  ClearLineInHand();
  NextRow();
}

// Shows `glyphs`, which hold no byte that the writer acts on, from the
// cursor on, wrapping at the window's right edge.  Each stretch that fits
// on the cursor's row goes onto the cells and into the line in hand in one
// step; the result is the same as putting the glyphs one by one.
void PutGlyphs(std::string_view glyphs) {
  while (!glyphs.empty()) {
    int room = console.right - console.cursor_column + 1;
    size_t count = std::min(glyphs.size(), static_cast<size_t>(room));
    int first = console.cursor_column;
    int last = first + static_cast<int>(count) - 1;
    // Noted before the cells change: a run noted earlier that this one does
    // not join is drawn as it stands, as one glyph at a time would draw it.
    MarkDirty(first, last, console.cursor_row);
    ScreenCell* cell = &Cell(first, console.cursor_row);
    for (size_t i = 0; i < count; ++i) {
      cell[i] = ScreenCell{static_cast<uint8_t>(glyphs[i]), console.attribute};
    }
    console.blank_window_attribute = -1;
    size_t at = static_cast<size_t>(console.line_wraps * WindowWidth() + first - console.left);
    if (console.line.size() < at + count) console.line.resize(at + count, ' ');
    std::memcpy(console.line.data() + at, glyphs.data(), count);
    glyphs.remove_prefix(count);
    console.cursor_column = last + 1;
    if (console.cursor_column > console.right) {
      // The screen wraps; the line in hand goes on.
      console.cursor_column = console.left;
      ++console.line_wraps;
      NextRow();
    }
  }
}

// True for the bytes that the writer acts on rather than shows.
constexpr bool IsActedOn(uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 10 || byte == 13;
}

void ActOnByte(uint8_t byte) {
  switch (byte) {
    case 7:  // the bell: the PC beeps, a batch run keeps quiet
      break;
    case 8:
      if (console.cursor_column > console.left) --console.cursor_column;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      console.cursor_column = console.left;
      break;
  }
}

// Writes `text` as the runs of glyphs between the bytes acted on.
void WriteBytes(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && !IsActedOn(static_cast<uint8_t>(text[end]))) ++end;
    PutGlyphs(text.substr(start, end - start));
    if (end == text.size()) break;
    ActOnByte(static_cast<uint8_t>(text[end]));
    start = end + 1;
  }
}

void ActOnBreak() {
  BeginActingOnBreak();
  TerminalDiscardInput();
  WriteBytes("^C\r\n");
  Terminate(255);
}

void CheckBreak() {
  if (BreakActsNow()) ActOnBreak();
}

void StartModel(int columns, int rows, uint8_t attribute, TranscriptSink sink) {
  console = Console();
  console.columns = columns;
  console.rows = rows;
  console.cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows),
                       ScreenCell{' ', attribute});
  console.left = 1;
  console.top = 1;
  console.right = columns;
  console.bottom = rows;
  console.attribute = static_cast<uint8_t>(attribute & 0x7F);
  console.blank_window_attribute = attribute;
  console.sink = sink;
  ClearLineInHand();
}

// Output before the console has started goes to a model that shows
// nowhere, rather than to memory that is not there.
void EnsureModel() {
  if (console.cells.empty()) {
    StartModel(kWideColumns, kPlainRows, kStartAttribute, TranscriptSink::kNone);
  }
}

// A runtime abort under way is explained on a line of its own, in light
// red, before the runtime error's own line goes to standard output.
void ShowAbortExplanation() {
  std::string line = RuntimeAbortExplanation();
  if (line.empty()) return;
  EnsureModel();
  if (!console.line.empty() || console.cursor_column > console.left) WriteBytes("\r\n");
  console.attribute =
      ScreenAttribute(kLightRed, static_cast<ConsoleColour>(console.attribute >> 4));
  WriteBytes(line);
  WriteBytes("\r\n");
}

}  // namespace

void ConsoleStart() {
  // Every way out of the run leaves the terminal clean.
  SetExitProcedure(ConsoleStop);
  // Before the first output: a break while the terminal holds it up (a
  // stopped terminal, say) must find the handlers in place.
  InstallBreakHandlers();
  // A reader that went away must not kill the run; the write fails instead.
  signal(SIGPIPE, SIG_IGN);
  int rows = 0;
  int columns = 0;
  bool open = TerminalOpen(&rows, &columns);
  if (open && TerminalPlain()) {
    // A terminal that cannot be drawn on is given the transcript's lines.
    StartModel(kWideColumns, kPlainRows, kStartAttribute, TranscriptSink::kPlainTerminal);
  } else if (open) {
    if (rows > kMaxRows) rows = kMaxRows;
    StartModel(columns < kWideColumns ? kNarrowColumns : kWideColumns, rows, kStartAttribute,
               TranscriptSink::kNone);
    // The terminal starts out as the model does: blank in light grey on black.
    TerminalClearScreen(kStartAttribute);
    Show(true);
  } else {
    StartModel(kWideColumns, kPlainRows, kStartAttribute, TranscriptSink::kStandardError);
  }
}

void ConsoleStartForTesting(int columns, int rows, uint8_t attribute) {
  SetExitProcedure(ConsoleStop);
  TerminalOpenForTesting(nullptr, 0, 0);
  StartModel(columns, rows, attribute, TranscriptSink::kMemory);
  ResetBreakForTesting();
}

std::string_view ConsoleTranscriptForTesting() { return console.memory_transcript; }

void ConsoleStop() { ConsoleStopWithLogLine({}); }

void ConsoleStartLog(std::string_view first_line) {
  if (console.sink != TranscriptSink::kStandardError) return;
  console.log_first_line = first_line;
  console.log_first_line += '\n';
}

void ConsoleStopWithLogLine(std::string_view last_line) {
  ShowAbortExplanation();
  bool row_started = !console.line.empty() || console.cursor_column > console.left;
  EmitLineInHand();
  ClearLineInHand();
  if (console.sink == TranscriptSink::kStandardError && !last_line.empty()) {
    std::string text = console.log_first_line;
    console.log_first_line.clear();
    text += last_line;
    text += '\n';
    WriteToStandardError(text);
  }
  if (console.sink != TranscriptSink::kMemory) console.sink = TranscriptSink::kNone;
  if (TerminalActive()) {
    Show(false);
    // The prompt goes on the row after the last one written.
    TerminalClose(row_started ? console.cursor_row : console.cursor_row - 1);
  } else {
    TerminalClose(0);  // a plain terminal, if one is open
  }
}

void ConsoleClearWindow() {
  EnsureModel();
  for (int row = console.top; row <= console.bottom; ++row) {
    for (int column = console.left; column <= console.right; ++column) {
      Cell(column, row) = ScreenCell{' ', console.attribute};
    }
  }
  console.blank_window_attribute = console.attribute;
  console.cursor_column = console.left;
  console.cursor_row = console.top;
  ClearLineInHand();
  if (TerminalActive()) {
    if (console.left == 1 && console.top == 1 && console.right == console.columns &&
        console.bottom == console.rows) {
      DrawDirty();
      TerminalClearScreen(console.attribute);
    } else {
      DrawRows(console.top, console.bottom);
    }
  }
  Show(true);
}

void ConsoleSelectForeground(ConsoleColour colour) {
  console.attribute = ScreenAttribute(colour, static_cast<ConsoleColour>(console.attribute >> 4));
}

void ConsoleSelectBackground(ConsoleColour colour) {
  console.attribute = ScreenAttribute(static_cast<ConsoleColour>(console.attribute & 0x0F), colour);
}

void ConsoleWrite(std::string_view text) {
  EnsureModel();
  CheckBreak();
  WriteBytes(text);
  Show(false);
}

void ConsoleWriteRight(std::string_view text, int width) {
  EnsureModel();
  CheckBreak();
  constexpr std::string_view kBlanks = "                ";
  constexpr int kBlankRun = static_cast<int>(kBlanks.size());
  for (int pad = width - static_cast<int>(text.size()); pad > 0; pad -= kBlankRun) {
    PutGlyphs(kBlanks.substr(0, static_cast<size_t>(std::min(pad, kBlankRun))));
  }
  WriteBytes(text);
  Show(false);
}

void ConsoleWriteLine() {
  EnsureModel();
  CheckBreak();
  WriteBytes("\r\n");
  Show(true);
}

int ConsoleCursorRow() { return console.cursor_row - console.top + 1; }

void ConsoleMoveCursor(int column, int row) {
  EnsureModel();
  if (column < 1 || row < 1 || column > WindowWidth() || row > console.bottom - console.top + 1) {
    return;
  }
  int new_row = console.top + row - 1;
  // Text left behind on another row is not a completed line.
  if (new_row != console.cursor_row) ClearLineInHand();
  console.cursor_column = console.left + column - 1;
  console.cursor_row = new_row;
  Show(false);
}

bool ConsoleSetWindow(int x1, int y1, int x2, int y2) {
  EnsureModel();
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > console.columns || y2 > console.rows) {
    return false;
  }
  console.left = x1;
  console.top = y1;
  console.right = x2;
  console.bottom = y2;
  console.blank_window_attribute = -1;
  console.cursor_column = x1;
  console.cursor_row = y1;
  ClearLineInHand();
  Show(false);
  return true;
}

void ConsoleCopyToScreen(int offset, const uint8_t* bytes, int count) {
  EnsureModel();
  int size = console.columns * console.rows * 2;
  if (offset < 0) return;
  int first_row = 0;
  int last_row = 0;
  for (int i = 0; i < count && offset + i < size; ++i) {
    int position = offset + i;
    ScreenCell& cell = console.cells[static_cast<size_t>(position / 2)];
    if (position % 2 == 0)
      cell.character = bytes[i];
    else
      cell.attribute = bytes[i];
    int row = position / 2 / console.columns + 1;
    if (first_row == 0) first_row = row;
    last_row = row;
  }
  if (first_row == 0) return;
  console.blank_window_attribute = -1;
  DrawRows(first_row, last_row);
  Show(false);
}

void ConsoleHoldBreak(bool hold) { HoldBreak(hold); }

bool ConsoleBreakPending() { return BreakPending(); }

bool ConsoleBreakActsNow() { return BreakActsNow(); }

void ConsoleCheckBreak() { CheckBreak(); }

void ConsoleNoteBreakForTesting() { NoteBreakForTesting(); }

int ScreenColumns() { return console.columns; }
int ScreenRows() { return console.rows; }

ScreenCell ScreenCellAt(int column, int row) {
  EnsureModel();
  if (column < 1 || row < 1 || column > console.columns || row > console.rows) return {};
  return Cell(column, row);
}

uint8_t ConsoleCurrentAttribute() { return console.attribute; }
