// Plain text on standard output, as --help, --version and --report write
// it: no console, no banner, no escape sequence, so that it can be piped,
// mailed by cron or read by a script, and leaves a terminal alone.
#ifndef VEKTIC_APP_PLAIN_OUTPUT_H_
#define VEKTIC_APP_PLAIN_OUTPUT_H_

#include <string>
#include <string_view>

// One line of code page 437 text as UTF-8, without its trailing blanks,
// ended by a line feed: each byte as its glyph, as the transcript writes
// the console's lines, so that no byte of a TIC reaches a terminal as a
// control character.  Cannot fail.
std::string PlainLine(std::string_view cp437);

// Writes `text`, host text as it is, to standard output.  Cannot fail;
// what standard output does not take is dropped.
void WriteStandardOutput(std::string_view text);

// Writes PlainLine(`cp437`) to standard output, as WriteStandardOutput
// writes.  Cannot fail.
void PrintPlainLine(std::string_view cp437);

#endif  // VEKTIC_APP_PLAIN_OUTPUT_H_
