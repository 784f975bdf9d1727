// The command line.
//
// Arguments are the process's own, as the shell split them (so a quoted
// path may hold blanks), each cut at 255 characters.
#ifndef VEKTIC_PLATFORM_RUNTIME_COMMAND_LINE_H_
#define VEKTIC_PLATFORM_RUNTIME_COMMAND_LINE_H_

#include <cstddef>

#include "platform/base/short_string.h"

// Keeps the process's arguments; call once from main.
void CommandLineStart(int argc, char** argv);
// The number of arguments after the program name.
int ParamCount();
// Argument `n`, counted from 1, cut at 255 characters; empty when there is
// no such argument.
ShortString ParamStr(int n);
// The length of argument `n` as the process got it, before ParamStr cuts
// it, so that a caller can tell a cut argument from a whole one; 0 when
// there is no such argument.
size_t ParamLength(int n);

#endif  // VEKTIC_PLATFORM_RUNTIME_COMMAND_LINE_H_
