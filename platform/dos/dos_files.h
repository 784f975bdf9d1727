// DOS file and directory services on Linux.
//
// The subsystems above call these as they would call int 21h: by name and by
// handle, with DOS attributes, DOS open modes and DOS error numbers.  Every
// call returns 0 on success or a DOS error number; no call throws, aborts or
// prints.  Host errors are turned into DOS error numbers in exactly one place
// (DosErrorFromErrno in dos_errors.cc).
//
// The handle, the open modes and the identities of files are in
// dos_types.h.  The layer's other services have headers of their own: the
// name rules and their resolution (dos_names.h), attributes by name
// (dos_attributes.h) and the directory search (dos_search.h).  The
// services declared here are made in dos_files.cc (files by name and by
// handle), temporary_files.cc, dos_folders.cc (folders and drives) and
// copy_placement.cc (the place of a copy), over the handle table and the
// sharing locks of open_files.cc, where the standard handles and the
// handle count are made too.
//
// The mapping, in short (doc/dos-on-linux.md tells it in full):
// - `\` and `/` both separate components.  "C:" (either case) is the root of
//   the host file system; C is the only drive and always the current one.
//   Any other drive letter is DOS error 15.  The current directory of C is
//   the process's working directory.  A host path with a backslash inside
//   a component has no DOS text: the current directory and true names
//   refuse to spell it rather than name another folder.
// - Each component of a name resolves exactly first, else case-insensitively
//   (a-z equal to A-Z only) among the entries of its folder: the exact entry
//   wins, else the first match in byte order.  A created file takes the name
//   as given unless an entry of that name, in any case, already exists.
// - Directory is a folder; hidden, system and archive live in the
//   extended attribute user.DOSATTRIB, read in every form Samba writes and
//   written as "0x<hex>" (dos_attrib.h).  Read-only is a clear owner-write
//   bit or bit 01h of that attribute, as Samba keeps it; setting it sets
//   both.  A name that starts with '.' reads as hidden.
// - The layer enforces DOS refusals itself, also for root: a read-only file
//   cannot be opened for writing, created over or erased (error 5).
// - Sharing modes are open-file-description locks, so that another run of
//   the tool that opens a file held deny-read-write gets error 32.
// - An open never waits for what is no regular file (a FIFO, a device),
//   but does wait, as a blocking open does, for a regular file that another
//   program holds with a lease (an NFS delegation, a Samba oplock) to be
//   let go.
#ifndef VEKTIC_PLATFORM_DOS_DOS_FILES_H_
#define VEKTIC_PLATFORM_DOS_DOS_FILES_H_

#include <cstdint>

#include "platform/base/short_string.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_types.h"

namespace dos {

// --- By name -------------------------------------------------------------

// Creates `name` empty, or cuts an existing file to length 0, and opens it
// for reading and writing.  Fails with 3 (also a name of 255 characters,
// which leaves no room for the DOS terminator), 4, 5 (read-only file,
// folder), 15.
int Create(const ShortString& name, uint16_t attributes, Handle* handle);
// Opens an existing file with a DOS open mode.  Fails with 2, 3, 4, 5
// (read-only file opened for writing, a folder), 12 (bad mode), 15, 32.
int Open(const ShortString& name, uint8_t mode, Handle* handle);
// Open for the files of an inbound: only a plain file that is itself the
// entry of its name.  A symbolic link there is never followed, and is no
// file (2), nor is a FIFO, a socket or a device.  Fails as Open does.
int OpenPlainFile(const ShortString& name, uint8_t mode, Handle* handle);
// Attributes of `name` when it is a plain file as OpenPlainFile takes one.
// Fails with 2 (also a link, a FIFO, a socket, a device), 3, 5 (a
// folder), 15.
int GetPlainFileAttributes(const ShortString& name, uint16_t* attributes);
// The plain file `name` as OpenPlainFile takes one, the entry itself: its
// identity, its folder's and its count of names.  Fails as
// GetPlainFileAttributes does: 2 (also a link, a FIFO, a socket, a
// device), 3, 5 (a folder), 15.
int GetPlainFileEntry(const ShortString& name, PlainFileEntry* entry);
// Opens `name` with a DOS open mode of read and write access, creating it
// empty when there is no such file (int 21h 6Ch, "open if it exists, else
// create").  An existing file is neither cut nor moved in, so that a file
// another program made and wrote a moment before keeps what it holds.  A
// symbolic link under the name is never followed.  Fails as Open and
// Create do: 3, 4, 5 (also a link), 12, 15, 32.
int OpenOrCreate(const ShortString& name, uint8_t mode, Handle* handle);
// Deletes a plain file entry.  A symbolic link under the name is no file
// (2) and stays, and nothing it leads to is opened; nor is a FIFO, a socket
// or a device a file.  Fails with 2, 3, 5 (read-only, a folder), 15, 32.
int Delete(const ShortString& name);
// Deletes `name` as Delete does while it is still the file of `stamp`,
// unchanged: the same file, of the same length and times (any file for a
// zero identity).  When another file has been put under the name, or the
// file was written since, nothing is erased and `*changed` is set.  Fails
// as Delete.
int DeleteUnlessChanged(const ShortString& name, const FileStamp& stamp, bool* changed);
// Renames the plain file `from` to `to`, which may lie in another folder of
// the same file system (int 21h 56h).  As DOS does, a name that is taken
// is refused (5): any entry under `to` in any letter case, a symbolic link
// too, live or dangling; and no entry is ever replaced, also one that
// another program makes while the rename is under way.  A symbolic link
// under `from` is no file (2) and stays.  The rename is one step: after a
// power loss the file stands under one of its names (commit both folders,
// CommitFolderOf, to make it last).  Fails with 2, 3, 5, 15, and 17 when
// `to` lies on another file system.
int RenameFile(const ShortString& from, const ShortString& to);
// Removes the files that CreateTemporaryInPlace made in `folder` and that
// no open holds any more: those of a run that was killed.  Each folder is
// swept once per run; a folder that cannot be read is passed over.
void SweepTemporaries(const ShortString& folder);

// --- By handle -----------------------------------------------------------

// Reads up to `count` bytes; `*done` is 0 at the end of the file.
// Fails with 5, 6, 162.
int Read(Handle handle, void* buffer, uint16_t count, uint16_t* done);
// Writes `count` bytes; `*done` < count means the disk is full.  A count of
// 0 writes nothing.  Fails with 5, 6, 162.
int Write(Handle handle, const void* buffer, uint16_t count, uint16_t* done);
// Moves the file pointer; `*position` receives the new position from the
// start.  Fails with 1 (bad method), 6.
int Seek(Handle handle, uint8_t method, int64_t offset, int64_t* position);
// The length of the open file, as a seek to its end gives it, without
// moving the pointer: for a file, one look at it instead of three seeks.
// Fails with 6, and as Seek does for what is no file.
int GetFileSize(Handle handle, int64_t* size);
// Cuts the open file to `length` bytes and leaves the pointer there.
// Fails with 5 (opened without write access), 6, 162.
int Truncate(Handle handle, int64_t length);
// Locks `length` bytes of the open file from `offset` against every other
// open of it, in this run or another (int 21h 5Ch, AL = 0): exclusive for a
// handle with write access, shared for one without.  A region that another
// open holds, in part or whole, fails at once with 33; DOS does not wait.
// Fails with 1 (a bad region, or a file system without locks), 6, 33.
int LockRegion(Handle handle, int64_t offset, int64_t length);
// Releases a region that LockRegion locked (5Ch, AL = 1).  Fails with 1, 6.
int UnlockRegion(Handle handle, int64_t offset, int64_t length);
// Closes the handle and releases its sharing and region locks.  Fails with
// 6, 162.
int Close(Handle handle);
// Modification time of the open file.  Fails with 6.
int GetFileTime(Handle handle, FileTime* time);
// Sets the modification time of the open file.  Fails with 5, 6.
int SetFileTime(Handle handle, const FileTime& time);
// Puts the file's data and metadata on stable storage (int 21h 68h).
// Fails with 6, 162.
int Commit(Handle handle);
// Starts writing `length` bytes of the open file from `offset` to the disk
// without waiting for them, so that a long copy need not leave it all to
// Commit; it makes nothing durable by itself.  Fails with 6, or with the
// DOS error of the host's refusal (1 for a file that cannot be written back
// so, 162 for a disk error); a caller may pass over a failure, since the
// Commit that must follow reports what counts.
int StartWriteBack(Handle handle, int64_t offset, int64_t length);
// Writes the open file's data to the disk and waits until it is there,
// without committing the file's metadata: no journal commit is asked for,
// but any commit after it, of this file or of another that shares its
// journal, then finds the bytes written where the file's length says.
// Fails with 6, with 1 for a file that cannot be written back so, 162.
int WriteBack(Handle handle);
// Copies up to `count` bytes from the position of `source` to that of
// `target` inside the host's file system (its in-kernel copy, which can
// share the blocks instead of writing them again) and moves both pointers
// past them, in one host call.  `*done` is what was copied: fewer than
// `count` at the end of the source, on a full disk, or when the host
// stopped part way, which it may do at any point.  Fails
// with 1 when the host cannot copy between these two files so (other file
// systems, a kernel or file system without it) or while a fault seam is
// armed, and with 5, 6, 162; the caller then goes on with Read and Write,
// which meet and tell the cause of a fault.
int CopyRange(Handle source, Handle target, int64_t count, int64_t* done);
// Host identity of the open file.  Fails with 6.
int GetHandleIdentity(Handle handle, FileIdentity* identity);
// The stamp of the open file: its identity, length and times now.  Fails
// with 6.
int GetHandleStamp(Handle handle, FileStamp* stamp);
// Gives the open file `target` the modification time and the attributes of
// the open file `source`, opened by the name `source_name`, from one look
// at it: the file that was copied, whatever has happened to its name since.
// The time is set first; the attributes are the source's as
// CopyAttributesBetweenOpenFiles gives them, the name's last component
// telling only whether it begins with a period.  Fails with 5, 6.
int CopyTimeAndAttributes(Handle source, const ShortString& source_name, Handle target);
// Gives the open file `replacement`, which is to be renamed over the open
// file `original` (opened by the name `original_name`), what a file that
// others read keeps when its bytes are rewritten: the host's permission
// bits, its group and, where the host allows it, its owner, and its DOS
// attributes; not its time.  An owner or group that the host does not let
// this process give is left as the replacement has it.  Fails with 5, 6.
int TakeOverModeAndAttributes(Handle original, const ShortString& original_name,
                              Handle replacement);

// --- The standard handles -----------------------------------------------

// Opens the null device onto each of the host's standard files 0, 1 and 2
// that the process was started without.  DOS hands every program its
// standard handles, so no file it opens takes one of their numbers; a run
// started with them closed would otherwise be given them for the listing
// or the announced file, and the console's transcript and the runtime
// error would be written into those.  Call once at start, before anything
// is opened; a null device that cannot be opened ends the run with 162.
void OpenStandardHandles();

// --- The handle count -----------------------------------------------------

// How many more files the process can have open at once, as DOS tells it
// from the size of its handle table (which int 21h 67h sets): on the host,
// the numbers below its limit on open files (RLIMIT_NOFILE) that no open
// holds now, the layer's own held folders and the host's standard files
// among them, and no more than the DOS handle table has free.  One look at
// the host's list of the process's open files (/proc/self/fd), a handful
// of system calls.  Fails with 3 where the host shows no such list (no
// /proc), 4 when not even the look can open one, and the DOS error of
// another refusal of the host; `*free` is 0 then.
int CountFreeHandles(int* free);

// --- Folders and drives --------------------------------------------------

// 0 is A, 2 is C.  Always 2.
int GetCurrentDrive();
// Selects a drive; only C exists, so any other leaves C current.  Returns
// the number of drives (1).
int SelectDrive(int drive);
// The current directory of `drive` (0 default, 1 A, 3 C) without drive and
// leading backslash, with `\` separators ("" at the root).  Fails with 15,
// and with 3 where no DOS text names the working directory: a component of
// its host path holds a backslash, or the text would pass 255 characters.
int GetCurrentDirectory(int drive, ShortString* path);
// Changes the current directory.  Fails with 3, 5 (no search permission),
// 15.
int ChangeDirectory(const ShortString& path);
// Tells whether ChangeDirectory(path) would succeed, without changing the
// current directory: 0, or the error it would give.
int ProbeDirectory(const ShortString& path);
// Free bytes on the file system that holds `path`'s folder (the folder
// itself when `path` names one), or -1 for an invalid drive or a folder
// that does not exist.
int64_t FreeSpace(const ShortString& path);

// --- The place of a copy -------------------------------------------------
//
// A copy's target name, resolved once: the folder that holds it, which the
// layer holds open, and the entry's name in that folder.  The temporary
// file, the erase of an earlier file, the rename that puts the copy in
// place and the commit of the folder go through that one open of the
// folder, so that all of them reach the one entry that was resolved, in
// the one folder, whatever
// another program does to the names meanwhile: the entry of another case
// that a second lookup would find, or a folder put in place of this one
// under its name, is never touched.

// How many folders the layer holds for placements at once.
constexpr int kHeldPlacementFolders = 16;

struct Placement {
  FileIdentity folder;    // the folder held open
  ShortString leaf;       // the entry's stored name there, else as given
  bool occupied = false;  // something stood under the entry when resolved
};

// Resolves the file name `name` to its place and holds its folder open,
// from a fresh look at the folder's path, among the latest folders placed
// in (kHeldPlacementFolders of them, a pinned one kept); then looks at what
// stands under the entry, without following a link.  `*given_back` is the
// room that the file system gets back when a rename replaces it: that of a
// plain file with no other name, 0 for a link or when nothing stands
// there.  `*leads_to` is the identity of the file or folder the name leads
// to, links followed, as GetNameIdentity gives it: zero when there is none
// or the look failed.  Fails with 3, 15, 5 for a name that ends in a
// separator (no place), 4 when every hold is pinned, and, with the place
// made, 5 (what stands there is read-only, a folder or another kind of
// entry) or 32 (it is held with a deny mode), which a rename may not
// replace.
int ResolvePlacement(const ShortString& name, Placement* place, int64_t* given_back,
                     FileIdentity* leads_to);
// Creates a file under a new name of its own in the folder of `place`,
// held open, and opens it for reading and writing, as int 21h 5Ah does.
// The name is hidden (it starts with '.'); a name that is taken, even by a
// dangling link, is never used, so no link is followed.  The file is held
// deny-read-write until it is closed, which tells SweepTemporaries that it
// is in use.  `*name` receives `folder`, the folder's DOS name (one that
// ends in a separator or a drive colon, or "" for the current folder),
// joined with the new name.  The made file pins the folder's hold until
// ReleasePlacement.  Fails with 3 (the folder is no longer held, or the
// name would not fit), 4, 5; nothing is pinned then.
int CreateTemporaryInPlace(const Placement& place, const ShortString& folder, Handle* handle,
                           ShortString* name);
// Lets go of one pin that CreateTemporaryInPlace put on the folder of
// `place`, once its copy is placed or given up.  Cannot fail.
void ReleasePlacement(const Placement& place);
// Closes the folders held for placements that no copy pins, so that their
// handles are free for other opens; a later placement in one of them holds
// it afresh.  Cannot fail.
void ReleaseIdlePlacementFolders();
// Erases the plain file under `place` to give its room back, only when
// that room is certain to come back at once: the file has no other name,
// no other open of it exists (a write lease can be taken on it), and its
// file system frees a file's blocks when it goes (ext2/3/4, tmpfs, FAT).
// Fails with 2 (nothing there, or no plain file), 3 (the place's folder is
// no longer held), 5 (read-only, other names, another file system, or no
// lease can be taken), 32 (another open holds it); the file then stays.
int EraseForRoom(const Placement& place);
// Renames the file `temporary`, which CreateTemporaryInPlace made for
// `place`, to the entry of `place`.  Unlike DOS, which refuses a name that
// is taken, an entry there is replaced in the same step, so that one whole
// file stands under that name at every moment: a plain file, or a
// symbolic link, which is replaced itself and never followed.  Fails with
// 2 (the temporary is no plain file in that folder), 3 (the folder is no
// longer held), 5 (what stands there is read-only, a folder or another
// kind of entry), 32 (it is held with a deny mode).
int RenameIntoPlace(const ShortString& temporary, const Placement& place);
// Puts the folder of `place`, the one a rename into place went into, on
// stable storage.  Fails with 3 (no longer held), 162.
int CommitPlacement(const Placement& place);

// Puts the folder that holds the entry `name` on stable storage, so that
// an entry made there lately (a file created) outlasts a power loss; DOS
// commits a folder with its files, the host only when asked.  Fails with
// 3, 15, 162.
int CommitFolderOf(const ShortString& name);
// Host identity of the file or folder `name`.  Fails with 2, 3, 15.
int GetNameIdentity(const ShortString& name, FileIdentity* identity);
// The fully resolved name of `name` (int 21h 60h): "C:\" and the host path
// with `\` separators, each existing component in its stored case, "." and
// ".." and symbolic links resolved.  A last component that does not exist
// is kept as given.  Fails with 3, 15; with 3 also where no DOS text names
// the resolved host path (a component holds a backslash, or the text would
// pass 255 characters).
int TrueName(const ShortString& name, ShortString* resolved);

// --- Test seams ----------------------------------------------------------

// Makes the `nth` Read or Write (counted from 1 after this call, across all
// handles) fail: a Read with error 162, a Write by storing only
// `short_write_bytes` of what it was asked.  0 clears the fault.
void InjectReadFaultForTesting(int nth);
void InjectShortWriteForTesting(int nth, uint16_t short_write_bytes);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_FILES_H_
