// Placeholder until the text-file runtime lands.
#include "platform/text_file.h"

#include <cstdlib>

// Opening a file ends the process through RuntimeAbort, with the error number as exit status: 2
// for both resets, 3 for rewrite and append. The remaining calls touch no file, so reading looks
// like an empty file at its end and writes vanish.
void RuntimeAbort(int error, std::source_location) { std::exit(error); }
ShortString RuntimeLocationText(const std::source_location&) { return "0000:0000"; }
void TextReset(TextFile*, const ShortString&, std::source_location w) { RuntimeAbort(2, w); }
void TextRewrite(TextFile*, const ShortString&, std::source_location w) { RuntimeAbort(3, w); }
void TextAppend(TextFile*, const ShortString&, std::source_location w) { RuntimeAbort(3, w); }
bool TextEof(TextFile*, std::source_location) { return true; }
// Clearing the line keeps text from an earlier read out of the caller's hands.
void TextReadLine(TextFile*, ShortString* line, std::source_location) { *line = ShortString(); }
void TextWrite(TextFile*, std::string_view, std::source_location) {}
void TextWriteLine(TextFile*, std::source_location) {}
void TextClose(TextFile*, std::source_location) {}
void ByteReset(ByteFile*, const ShortString&, uint8_t, std::source_location w) { RuntimeAbort(2, w); }
int64_t ByteSeek(ByteFile*, uint8_t, int64_t) { return -1; }
void ByteClose(ByteFile*, std::source_location) {}
