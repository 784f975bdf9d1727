// The DOS file primitives: thin procedures over the DOS name and handle
// services that turn every expected failure into a sentinel.
#include <cstdint>
#include <cstring>

#include "fileops/fileops.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"

namespace {

// Builds the DOS form of `name`: the name and one zero byte.  A name of 255
// characters has no room for the terminator and is refused (false), so
// that DOS is never handed a name without its end.
bool MakeDosName(const ShortString& name, ShortString* dos_name) {
  if (name.size() > dos::kLongestDosName) return false;
  *dos_name = name;
  dos_name->Append('\0');
  return true;
}

// Tells whether `path` could be made the current directory the way DOS
// makes it, for a path with or without a drive prefix.  The host answers
// without the change: the folder is resolved as a change would resolve it,
// and its search permission is what a change would need.  An empty path
// changes nothing; "X:" alone only selects drive X.
bool FolderReachable(const ShortString& path) {
  if (path.empty()) return true;
  if (dos::HasDrivePrefix(path.view())) {
    int drive = dos::FoldChar(path[0]) - 'A';
    if (drive != dos::GetCurrentDrive()) return false;
    if (path.size() == 2) return true;
  }
  ShortString dos_path;
  if (!MakeDosName(path, &dos_path)) return false;
  return dos::ProbeDirectory(dos_path) == dos::kOk;
}

}  // namespace

bool FileExists(ShortString name) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return false;
  uint16_t attributes = 0;
  return dos::GetAttributes(dos_name, &attributes) == dos::kOk;
}

bool PlainFileExists(ShortString name) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return false;
  uint16_t attributes = 0;
  return dos::GetPlainFileAttributes(dos_name, &attributes) == dos::kOk;
}

void UpperCaseText(ShortString& text) { dos::FoldCaseInPlace({text.data(), text.size()}); }

DosHandle DosCreate(ShortString name) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return dos::kNoHandle;
  DosHandle handle = dos::kNoHandle;
  if (dos::Create(dos_name, 0, &handle) != dos::kOk) return dos::kNoHandle;
  return handle;
}

DosHandle DosOpen(ShortString name, uint8_t mode) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return dos::kNoHandle;
  DosHandle handle = dos::kNoHandle;
  if (dos::Open(dos_name, mode, &handle) != dos::kOk) return dos::kNoHandle;
  return handle;
}

DosHandle DosOpenPlainFile(ShortString name, uint8_t mode) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return dos::kNoHandle;
  DosHandle handle = dos::kNoHandle;
  if (dos::OpenPlainFile(dos_name, mode, &handle) != dos::kOk) return dos::kNoHandle;
  return handle;
}

uint16_t DosRead(DosHandle handle, void* buffer, uint16_t count) {
  uint16_t done = 0;
  if (dos::Read(handle, buffer, count, &done) != dos::kOk) return 0;
  return done;
}

uint16_t DosWrite(DosHandle handle, const void* buffer, uint16_t count) {
  uint16_t done = 0;
  if (dos::Write(handle, buffer, count, &done) != dos::kOk) return 0;
  return done;
}

void DosSeek(DosHandle handle, uint8_t method, int64_t offset) {
  int64_t position = 0;
  dos::Seek(handle, method, offset, &position);
}

int64_t DosTell(DosHandle handle) {
  int64_t position = -1;
  if (dos::Seek(handle, dos::kFromCurrent, 0, &position) != dos::kOk) return -1;
  return position;
}

int64_t DosFileSize(DosHandle handle) {
  int64_t size = -1;
  if (dos::GetFileSize(handle, &size) != dos::kOk) return -1;
  return size;
}

void DosClose(DosHandle handle) { dos::Close(handle); }

void EraseFile(ShortString name) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return;
  dos::Delete(dos_name);
}

bool EraseFileUnlessChanged(ShortString name, const dos::FileStamp& stamp) {
  ShortString dos_name;
  bool changed = false;
  if (MakeDosName(name, &dos_name)) dos::DeleteUnlessChanged(dos_name, stamp, &changed);
  return !changed;
}

namespace {

// Opens the plain file `dos_name` for reading while it is still the file
// `identity`; kNoHandle otherwise.
DosHandle OpenSameFile(const ShortString& dos_name, const dos::FileIdentity& identity) {
  dos::Handle handle = dos::kNoHandle;
  if (dos::OpenPlainFile(dos_name, dos::OpenMode(dos::kRead), &handle) != dos::kOk)
    return dos::kNoHandle;
  dos::FileIdentity now;
  if (dos::GetHandleIdentity(handle, &now) == dos::kOk && now == identity) return handle;
  dos::Close(handle);
  return dos::kNoHandle;
}

}  // namespace

bool WriteFileBack(ShortString name, const dos::FileIdentity& identity) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return false;
  DosHandle handle = OpenSameFile(dos_name, identity);
  if (handle == dos::kNoHandle) return false;
  bool written = dos::WriteBack(handle) == dos::kOk;
  dos::Close(handle);
  return written;
}

bool CommitFile(ShortString name, const dos::FileIdentity& identity, bool folder_too) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return false;
  DosHandle handle = OpenSameFile(dos_name, identity);
  if (handle == dos::kNoHandle) return false;
  bool committed = dos::Commit(handle) == dos::kOk;
  dos::Close(handle);
  return committed && (!folder_too || dos::CommitFolderOf(dos_name) == dos::kOk);
}

namespace {

// The files are compared this much at a time.
constexpr uint16_t kCompareBlock = 32768;
constexpr uint8_t kCompareMode = dos::OpenMode(dos::kRead, dos::kDenyWrite);

// True when the open files read the same to their ends.
bool SameBytesToEnd(DosHandle a, DosHandle b) {
  static char block_a[kCompareBlock];
  static char block_b[kCompareBlock];
  for (;;) {
    uint16_t done_a = 0;
    uint16_t done_b = 0;
    if (dos::Read(a, block_a, kCompareBlock, &done_a) != dos::kOk) return false;
    if (dos::Read(b, block_b, kCompareBlock, &done_b) != dos::kOk) return false;
    if (done_a != done_b || std::memcmp(block_a, block_b, done_a) != 0) return false;
    if (done_a == 0) return true;
  }
}

}  // namespace

bool FilesHoldSameBytes(ShortString file, ShortString other, dos::FileStamp* file_stamp) {
  *file_stamp = dos::FileStamp();
  DosHandle a = DosOpenPlainFile(file, kCompareMode);
  if (a == dos::kNoHandle) return false;
  DosHandle b = DosOpenPlainFile(other, kCompareMode);
  if (b == dos::kNoHandle) {
    dos::Close(a);
    return false;
  }
  dos::FileStamp other_stamp;
  bool same = dos::GetHandleStamp(a, file_stamp) == dos::kOk &&
              dos::GetHandleStamp(b, &other_stamp) == dos::kOk &&
              file_stamp->size == other_stamp.size && SameBytesToEnd(a, b) &&
              dos::Commit(b) == dos::kOk;
  dos::Close(a);
  dos::Close(b);
  return same;
}

// DOS answers by changing to the folder and back.  The answer is the same
// without leaving the current directory, and then no failed return to it
// can end the run.
bool IsDirectory(ShortString path) {
  if (!path.empty() && path.back() == '\\') path.Truncate(path.size() - 1);
  if (path.size() > dos::kLongestDosName) return false;
  return FolderReachable(path);
}
