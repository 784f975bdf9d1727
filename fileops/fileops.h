// File services: thin procedures over the DOS name and handle services.
// The file copier built on them has a header of its own (copier.h).
//
// No procedure here ends the run.  Expected failures come back as
// sentinels: false,
// -1 for handles, positions and sizes, 0 for transfer counts.  The DOS error
// number itself is never passed on.
#ifndef VEKTIC_FILEOPS_FILEOPS_H_
#define VEKTIC_FILEOPS_FILEOPS_H_

#include <cstddef>
#include <cstdint>

#include "platform/base/short_string.h"
#include "platform/dos/dos_files.h"

using DosHandle = dos::Handle;

// True when DOS can read the attributes of `name`: files of any attribute
// and folders alike.
bool FileExists(ShortString name);
// True when `name` is a plain file, the entry itself: a folder, a symbolic
// link (never followed), a FIFO, a socket or a device counts as absent.
bool PlainFileExists(ShortString name);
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
// Deletes `name` as EraseFile does while it is still the file of `stamp`,
// unchanged (any file for a zero stamp); false when another file has been
// put under it or the file was written since, with nothing erased.  A
// failed erase is ignored.
bool EraseFileUnlessChanged(ShortString name, const dos::FileStamp& stamp);
// Puts the file `name` on stable storage, its data and its length, while
// it is still the file `identity`; with `folder_too` its folder as well,
// so that a file made lately keeps its name.  False when the file cannot
// be opened, is another file by now, or the commit fails.
bool CommitFile(ShortString name, const dos::FileIdentity& identity, bool folder_too);
// Writes the data of the file `name` to the disk and waits for it, while
// it is still the file `identity`, without a commit (dos::WriteBack), so
// that another file's commit cannot take its new length to the disk
// before its bytes.  False when the file cannot be opened, is another
// file by now, or cannot be written back so.
bool WriteFileBack(ShortString name, const dos::FileIdentity& identity);
// True when the plain files `file` and `other` hold the same bytes, each
// read through a name that no link leads through; `*file_stamp` gets the
// stamp of `file` as its open found it.  `other` is committed when they
// do, so that what stands under it outlasts a power loss as the erase of
// `file` will.  False when either cannot be opened or read, or they differ.
bool FilesHoldSameBytes(ShortString file, ShortString other, dos::FileStamp* file_stamp);
// True when `path` can be made the current directory; the current
// directory is never changed to find out.
bool IsDirectory(ShortString path);

#endif  // VEKTIC_FILEOPS_FILEOPS_H_
