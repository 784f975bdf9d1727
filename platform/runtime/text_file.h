// Text files and files of bytes that end the run on failure.
//
// These are the file operations whose failures the tool does not handle in
// its own code: any failure ends the run at once through RuntimeAbort
// (program_exit.h), with the DOS error number as exit code; only
// TextCloseGivingError leaves that to its caller.  Text held in a text file's buffer at
// that moment is lost; what reached the disk stays.
//
// Every operation takes the caller's source location, so that the abort
// message tells the failing call site apart.
#ifndef VEKTIC_PLATFORM_RUNTIME_TEXT_FILE_H_
#define VEKTIC_PLATFORM_RUNTIME_TEXT_FILE_H_

#include <cstdint>
#include <source_location>
#include <string_view>

#include "platform/base/short_string.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/program_exit.h"

struct TextFile {
  dos::Handle handle = dos::kNoHandle;
  bool writing = false;
  // Read state: the buffer holds bytes [start, end) not yet taken.
  // Write state: the buffer holds `end` bytes not yet written.
  uint32_t start = 0;
  uint32_t end = 0;
  bool at_ctrl_z = false;
  bool at_end = false;  // a read found the physical end
  char buffer[4096];
};

// Opens an existing plain file for reading (DOS open mode 0).  The files
// read this way are entries of the inbound, so a symbolic link is not
// followed (dos::OpenPlainFile).  Aborts on failure.
void TextReset(TextFile* file, const ShortString& name,
               std::source_location where = std::source_location::current());
// Creates `name` empty for writing.  Aborts on failure.
void TextRewrite(TextFile* file, const ShortString& name,
                 std::source_location where = std::source_location::current());
// Opens a file for writing at its end: of its last 128 bytes (all
// of a shorter file) the first Ctrl-Z, if any, and everything after it is
// cut off first.  Aborts on failure.  The same as TextOpenForAppend and
// then TextSeekEnd.
void TextAppend(TextFile* file, const ShortString& name,
                std::source_location where = std::source_location::current());
// The two steps of TextAppend, for a caller that locks the file between
// them: opens the file for writing without moving in it, creating it empty
// when there is no such file; one that is there, perhaps made by another
// program a moment before, is never emptied (dos::OpenOrCreate).  A
// symbolic link under the name is never written through.  Aborts on
// failure: 5 for a link or a folder, 3 for a name of 255 characters, which
// no create takes.
void TextOpenForAppend(TextFile* file, const ShortString& name,
                       std::source_location where = std::source_location::current());
// Places a file opened for appending at its end under the end-of-file rule
// of TextAppend.  Aborts on failure.
void TextSeekEnd(TextFile* file, std::source_location where = std::source_location::current());

// TextSeekEnd for a file that a power loss may have left longer than what
// reached its blocks: first a run of NUL bytes at its end (a file system
// that had committed the file's new length before the bytes written into
// it) is cut off, with the bytes of the line that it cut short, back to
// the last line end within 512 bytes before the run.  Gives the number of
// bytes so cut, 0 for a file that does not end in a NUL byte; the end is
// read once when nothing is cut.  Aborts on failure.
int64_t TextSeekEndAfterPowerLoss(TextFile* file,
                                  std::source_location where = std::source_location::current());
// TextOpenForAppend and TextSeekEndAfterPowerLoss that give their failure
// as a DOS error instead of ending the run, for a caller that must finish
// what it has in hand first; `*cut` gets the bytes cut.  A file that the
// open could not take is not open afterwards.
int TextOpenForAppendGivingError(TextFile* file, const ShortString& name);
int TextSeekEndAfterPowerLossGivingError(TextFile* file, int64_t* cut);

// True at the physical end of the file or when the next byte is Ctrl-Z.
// Aborts on a read failure.
bool TextEof(TextFile* file, std::source_location where = std::source_location::current());
// Reads one line: the bytes up to the next CR, LF or Ctrl-Z, at most 255 of
// them; then skips the rest of the line and its end (CR LF, CR or LF).  A
// Ctrl-Z is never skipped.  Aborts on a read failure.
void TextReadLine(TextFile* file, ShortString* line,
                  std::source_location where = std::source_location::current());

// Buffers `text` for writing.  A write that stores fewer bytes than asked
// aborts with 101; any other failure with its DOS error.
void TextWrite(TextFile* file, std::string_view text,
               std::source_location where = std::source_location::current());
// Writes CR LF.
void TextWriteLine(TextFile* file, std::source_location where = std::source_location::current());
// Writes out what is buffered and closes.  Aborts on failure.
void TextClose(TextFile* file, std::source_location where = std::source_location::current());
// TextClose that gives its failure instead of ending the run, for a caller
// that has more to do before it ends the run: the DOS error, 101 for a
// write that stored fewer bytes than asked, or 0.  The file is closed in
// either case.
int TextCloseGivingError(TextFile* file);

// A file of bytes (record size 1), as the size probe uses it.
struct ByteFile {
  dos::Handle handle = dos::kNoHandle;
};

// Opens an existing plain file with a DOS open mode, never through a
// symbolic link, as TextReset does.  Aborts on failure.
void ByteReset(ByteFile* file, const ShortString& name, uint8_t mode,
               std::source_location where = std::source_location::current());
// Moves the file pointer and gives the new position, -1 on failure;
// failures are not tested, as the callers expect.
int64_t ByteSeek(ByteFile* file, uint8_t method, int64_t offset);
// The file's length, the pointer left where it was; -1 on failure, which
// is not tested either.
int64_t ByteFileSize(ByteFile* file);
// Closes.  Aborts on failure.
void ByteClose(ByteFile* file, std::source_location where = std::source_location::current());

#endif  // VEKTIC_PLATFORM_RUNTIME_TEXT_FILE_H_
