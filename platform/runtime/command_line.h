// The command line.
//
// Arguments are the process's own, as the shell split them (so a quoted
// path may hold blanks), each cut at 255 characters.
#ifndef VEKTIC_PLATFORM_RUNTIME_COMMAND_LINE_H_
#define VEKTIC_PLATFORM_RUNTIME_COMMAND_LINE_H_

#include <cstddef>
#include <string>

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

// The arguments after the program name, whole, for a log line: separated
// by blanks, each one that a shell would not read back as itself quoted as
// a shell quotes it ('*.TIC'), and one that holds a control byte written
// $'...' with the byte escaped, so that the line stays one line.  Cannot
// fail.
std::string CommandLineText();
// The working folder as the host names it, quoted as an argument is, for a
// log line; "?" when the host cannot tell.  Cannot fail.
std::string WorkingFolderText();

#endif  // VEKTIC_PLATFORM_RUNTIME_COMMAND_LINE_H_
