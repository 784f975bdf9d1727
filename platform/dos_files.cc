// Placeholder until the DOS layer lands: every service fails.
#include "platform/dos_files.h"

namespace dos {
int GetAttributes(const ShortString&, uint16_t*) { return kFileNotFound; }
int SetAttributes(const ShortString&, uint16_t) { return kFileNotFound; }
int Create(const ShortString&, uint16_t, Handle* h) { *h = kNoHandle; return kPathNotFound; }
int Open(const ShortString&, uint8_t, Handle* h) { *h = kNoHandle; return kFileNotFound; }
int Delete(const ShortString&) { return kFileNotFound; }
int Read(Handle, void*, uint16_t, uint16_t* d) { *d = 0; return kInvalidHandle; }
int Write(Handle, const void*, uint16_t, uint16_t* d) { *d = 0; return kInvalidHandle; }
int Seek(Handle, uint8_t, int64_t, int64_t* p) { *p = -1; return kInvalidHandle; }
int Truncate(Handle, int64_t) { return kInvalidHandle; }
int Close(Handle) { return kInvalidHandle; }
int GetFileTime(Handle, FileTime*) { return kInvalidHandle; }
int SetFileTime(Handle, const FileTime&) { return kInvalidHandle; }
int Commit(Handle) { return kInvalidHandle; }
int GetHandleIdentity(Handle, FileIdentity*) { return kInvalidHandle; }
int GetCurrentDrive() { return 2; }
int SelectDrive(int) { return 1; }
int GetCurrentDirectory(int, ShortString* p) { *p = ShortString(); return kOk; }
int ChangeDirectory(const ShortString&) { return kPathNotFound; }
int64_t FreeSpace(const ShortString&) { return -1; }
int CommitDirectoryOf(const ShortString&) { return kPathNotFound; }
int GetNameIdentity(const ShortString&, FileIdentity*) { return kFileNotFound; }
int TrueName(const ShortString&, ShortString*) { return kPathNotFound; }
int FindFirst(const ShortString&, uint16_t, SearchRecord*) { return kNoMoreFiles; }
int FindNext(SearchRecord*) { return kNoMoreFiles; }
bool WildcardMatch(const ShortString&, const ShortString&) { return false; }
void InjectReadFaultForTesting(int) {}
void InjectShortWriteForTesting(int, uint16_t) {}
}  // namespace dos
