// File services: thin procedures over the DOS name and handle services, and
// the file copier built on them.
//
// No procedure here ends the run.  Expected failures come back as
// sentinels: false,
// -1 for handles, positions and sizes, 0 for transfer counts.  The DOS error
// number itself is never passed on.
#ifndef VEKTIC_FILEOPS_FILEOPS_H_
#define VEKTIC_FILEOPS_FILEOPS_H_

#include <cstdint>

#include "platform/dos/dos_files.h"
#include "platform/base/short_string.h"

using DosHandle = dos::Handle;

// True when DOS can read the attributes of `name`: files of any attribute
// and folders alike.
bool FileExists(ShortString name);
// True when `name` is a plain file, the entry itself: a folder, a symbolic
// link (never followed), a FIFO, a socket or a device counts as absent.
bool PlainFileExists(ShortString name);
// The last modification time of the plain file `name`, as PlainFileExists
// takes one (a link is not followed); false when it cannot be had.
bool PlainFileTime(ShortString name, dos::FileTime* time);
// Upper-cases a-z in place; every other byte stays.
void UpperCaseText(ShortString& text);
// Creates (or empties) `name`; -1 on failure.
DosHandle DosCreate(ShortString name);
// Opens an existing file with a DOS open mode; -1 on failure.
DosHandle DosOpen(ShortString name, uint8_t mode);
// As DosOpen, but only a plain file that is the entry itself: a symbolic
// link (never followed), a FIFO, a socket or a device gives -1.
DosHandle DosOpenPlainFile(ShortString name, uint8_t mode);
// Reads up to `count` bytes; 0 at the end of the file and on failure.
uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count);
// Writes `count` bytes; the number stored, 0 on failure.
uint16_t DosWrite(DosHandle handle, const void* buffer, uint16_t count);
// Moves the file pointer; a failure is ignored.
void DosSeek(DosHandle handle, uint8_t method, int64_t offset);
// The current position; -1 on failure.
int64_t DosTell(DosHandle handle);
// The file's length; the position is left where it was.  -1 on failure.
int64_t DosFileSize(DosHandle handle);
// Closes; a failure is ignored.
void DosClose(DosHandle handle);
// Deletes `name`; a failure is ignored.
void EraseFile(ShortString name);
// True when `path` can be made the current directory; the current
// directory is never changed to find out.
bool IsDirectory(ShortString path);

// The copier's description of its last failure, empty after a success.
extern ShortString CopyErrorText;

// Copies `source` to `destination` (a folder, into which the file keeps its
// name, or the target file itself) with the source's modification time and
// attributes, through a hidden temporary file that replaces the target in
// one step.  True only when the whole copy stands on stable storage under
// the target name; false after any failure, with the reason in
// CopyErrorText, no partial copy left behind, and an earlier file of the
// target's name as it was (unless only its room let the copy start).
//
// A destination longer than a DOS name (254 characters), also once joined
// with the file's name, is never cut to fit: the copy fails.  So does a
// copy whose target name leads to a file that an earlier CopyFile of this
// process put in place, the run's own copy, whose source is gone.
bool CopyFile(ShortString source, ShortString destination);
// Forgets the copies placed so far, as if a new run began; for tests,
// where one process makes many runs' copies.  Cannot fail.
void ForgetPlacedCopiesForTesting();

#endif  // VEKTIC_FILEOPS_FILEOPS_H_
