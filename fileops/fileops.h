// File services: thin procedures over the DOS name and handle services, and
// the file copier built on them.
//
// No procedure here ends the run.  Expected failures come back as
// sentinels: false,
// -1 for handles, positions and sizes, 0 for transfer counts.  The DOS error
// number itself is never passed on.
#ifndef VEKTIC_FILEOPS_FILEOPS_H_
#define VEKTIC_FILEOPS_FILEOPS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/short_string.h"
#include "platform/dos/dos_files.h"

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
// Ends a group in hand first.
bool CopyFile(ShortString source, ShortString destination);

// How a copy of a group started.
enum class CopyStart {
  kStarted,        // whole under its temporary name, to be placed at the group's end
  kFailed,         // as CopyFile fails, with CopyErrorText; nothing is left
  kEndGroupFirst,  // nothing done: the group in hand must end first, then ask again
};
// Starts a copy as CopyFile makes it, as one of the group in hand: the
// copy is written whole under its temporary name, with its time and
// attributes, and its write-back started; FinishCopyGroup commits and
// places it.  The checks are those of CopyFile, against the copies placed
// and those of the group alike.  kEndGroupFirst when the target is that
// of a copy of the group, or its folder would make the group span more
// folders than the DOS layer holds.  A `checked` copy reads every byte
// through the buffer and takes its CRC-32 (LastCopiedBytes), so that the
// caller can check the bytes that will be placed, and never erases an
// earlier file for room: it fails for room instead.  A source written
// while it is copied fails the copy.
CopyStart StartGroupCopy(ShortString source, ShortString destination, bool checked = false);
// The file that the last StartGroupCopy that started copied, as the open
// it was copied through found it before reading; zero when the host gave
// nothing.  Cannot fail.
dos::FileStamp CopiedSource();
// What the last StartGroupCopy that started read: the source's length,
// and for a checked copy the CRC-32 of its bytes (0 otherwise).
struct CopiedBytes {
  int64_t length = 0;
  uint32_t crc = 0;
};
// Cannot fail.
CopiedBytes LastCopiedBytes();
// Gives up the copy that the last StartGroupCopy started, the group's
// last: its temporary file goes and nothing of it is placed.  Call before
// any other copy starts.  Cannot fail.
void WithdrawLastGroupCopy();
// True when the group in hand must end before another copy: it holds its
// bound of copies or bytes, it leaves fewer handles free than the next job
// may need (under a low limit on open files), or its last copy replaced
// what stood under its name.  False for an empty group.  Cannot fail.
bool CopyGroupFull();
// The copies started in the group in hand.  Cannot fail.
size_t CopyGroupSize();
// Ends the group in hand: commits each copy, renames each into place and
// commits each folder they went into once.  `*placed` gets, in the order
// the copies started, true for each that now stands whole on stable
// storage under its target name, false for one that failed, which leaves
// no temporary file (CopyErrorText tells the last failure).  Where the
// handles left are few, the DOS layer lets go of the folders it holds for
// copies to come.  Cannot fail otherwise; an empty group does nothing.
void FinishCopyGroup(std::vector<bool>* placed);
// Forgets the copies placed so far, as if a new run began; for tests,
// where one process makes many runs' copies.  Cannot fail.
void ForgetPlacedCopiesForTesting();

#endif  // VEKTIC_FILEOPS_FILEOPS_H_
