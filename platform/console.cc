// Placeholder until the console model lands.
#include "platform/console.h"

void ConsoleStart() {}
void ConsoleStartForTesting(int, int, uint8_t) {}
// The view is empty whatever was written before.
std::string_view ConsoleTranscriptForTesting() { return {}; }
void ConsoleStop() {}
void ConsoleClearWindow() {}
void ConsoleSelectForeground(ConsoleColour) {}
void ConsoleSelectBackground(ConsoleColour) {}
void ConsoleWrite(std::string_view) {}
void ConsoleWriteRight(std::string_view, int) {}
void ConsoleWriteLine() {}
// The row stays 1 after any write or move.
int ConsoleCursorRow() { return 1; }
void ConsoleMoveCursor(int, int) {}
// Reports success for any bounds, none of which are kept.
bool ConsoleSetWindow(int, int, int, int) { return true; }
void ConsoleCopyToScreen(int, const uint8_t*, int) {}
void ConsoleHoldBreak(bool) {}
// Stays false even after ConsoleNoteBreakForTesting.
bool ConsoleBreakPending() { return false; }
void ConsoleNoteBreakForTesting() {}
int ScreenColumns() { return 80; }
int ScreenRows() { return 25; }
// Any position, even one off the screen, gives a value-initialized cell.
ScreenCell ScreenCellAt(int, int) { return {}; }
uint8_t ConsoleCurrentAttribute() { return 7; }
