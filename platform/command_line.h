// The command line.
//
// Arguments are the process's own, as the shell split them (so a quoted
// path may hold blanks), each cut at 255 characters.
#ifndef VEKTIC_PLATFORM_COMMAND_LINE_H_
#define VEKTIC_PLATFORM_COMMAND_LINE_H_

#include "platform/short_string.h"

// Keeps the process's arguments; call once from main.
void CommandLineStart(int argc, char** argv);
// The number of arguments after the program name.
int ParamCount();
// Argument `n`, counted from 1; empty when there is no such argument.
ShortString ParamStr(int n);

#endif  // VEKTIC_PLATFORM_COMMAND_LINE_H_
