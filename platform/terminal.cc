// Placeholder until the terminal renderer lands.
#include "platform/terminal.h"

// Nothing here has an effect: opening reports failure, no terminal counts as active, drawing is
// dropped, appending leaves the string as it was, and a CP437 byte reads as one space.
bool TerminalOpen(int*, int*) { return false; }
bool TerminalActive() { return false; }
void TerminalDrawCells(int, int, const ScreenCell*, int) {}
void TerminalScrollUp(int, int, int, int, uint8_t) {}
void TerminalPlaceCursor(int, int) {}
void TerminalFlush() {}
void TerminalDiscardInput() {}
void TerminalClose(int) {}
std::string_view Cp437ToUtf8(uint8_t) { return " "; }
void AppendCp437AsUtf8(std::string_view, std::string*) {}
void TerminalOpenForTesting(std::string*, int, int) {}
