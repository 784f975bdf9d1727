// The DOS file primitives: thin procedures over the DOS name and handle
// services that turn every expected failure into a sentinel.
#include <cstdint>

#include "fileops/fileops.h"
#include "platform/dos_files.h"
#include "platform/program_exit.h"

namespace {

// The longest name that still leaves room in a ShortString for the zero
// byte that ends a name in DOS form.
constexpr size_t kLongestDosName = ShortString::kMaxLength - 1;

// Builds the DOS form of `name`: the name and one zero byte.  A name of 255
// characters has no room for the terminator and is refused (false), so
// that DOS is never handed a name without its end.
bool MakeDosName(const ShortString& name, ShortString* dos_name) {
  if (name.size() > kLongestDosName) return false;
  *dos_name = name;
  dos_name->Append('\0');
  return true;
}

char UpperCaseChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

bool HasDrivePrefix(const ShortString& path) {
  return path.size() >= 2 && path[1] == ':';
}

// Makes `path` the current directory the way DOS does it for a path with
// or without a drive prefix; the DOS error, 0 on success.  An empty path
// changes nothing; "X:" alone only selects drive X.
int ChangeToPath(const ShortString& path) {
  if (path.empty()) return dos::kOk;
  if (HasDrivePrefix(path)) {
    int drive = UpperCaseChar(path[0]) - 'A';
    dos::SelectDrive(drive);
    if (dos::GetCurrentDrive() != drive) return dos::kInvalidDrive;
    if (path.size() == 2) return dos::kOk;
  }
  ShortString dos_path;
  if (!MakeDosName(path, &dos_path)) return dos::kPathNotFound;
  return dos::ChangeDirectory(dos_path);
}

// Tells whether `path` names a folder without making it current: for the
// rare case where the current directory cannot be saved whole, so that a
// change could not be undone.
bool NamesFolderInPlace(const ShortString& path) {
  if (path.empty()) return true;
  if (HasDrivePrefix(path)) {
    int drive = UpperCaseChar(path[0]) - 'A';
    if (drive != dos::GetCurrentDrive()) return false;
    if (path.size() == 2) return true;
  }
  // A path that ends in a separator names its folder through ".".
  ShortString probe = path;
  char last = path.back();
  if (last == '\\' || last == '/') probe.Append('.');
  ShortString dos_path;
  if (!MakeDosName(probe, &dos_path)) return false;
  uint16_t attributes = 0;
  return dos::GetAttributes(dos_path, &attributes) == dos::kOk &&
         (attributes & dos::kDirectory) != 0;
}

}  // namespace

bool FileExists(ShortString name) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return false;
  uint16_t attributes = 0;
  return dos::GetAttributes(dos_name, &attributes) == dos::kOk;
}

void UpperCaseText(ShortString& text) {
  for (size_t i = 0; i < text.size(); ++i) text[i] = UpperCaseChar(text[i]);
}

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
  int64_t here = DosTell(handle);
  DosSeek(handle, dos::kFromEnd, 0);
  int64_t size = DosTell(handle);
  DosSeek(handle, dos::kFromStart, here);
  return size;
}

void DosClose(DosHandle handle) { dos::Close(handle); }

void EraseFile(ShortString name) {
  ShortString dos_name;
  if (!MakeDosName(name, &dos_name)) return;
  dos::Delete(dos_name);
}

bool IsDirectory(ShortString path) {
  if (!path.empty() && path.back() == '\\') path.Truncate(path.size() - 1);
  if (path.size() > kLongestDosName) return false;

  // The directory to come back to: drive letter, colon, backslash and the
  // path DOS reports for the current drive.
  ShortString saved;
  saved.Append(static_cast<char>('A' + dos::GetCurrentDrive()));
  saved.Append(":\\");
  ShortString current;
  int error = dos::GetCurrentDirectory(0, &current);
  saved += current;
  // A current directory that cannot be read, or is too long to be held
  // whole, could not be restored after a change: probe without one.
  if (error != dos::kOk || saved.size() > kLongestDosName) return NamesFolderInPlace(path);

  bool found = ChangeToPath(path) == dos::kOk;
  error = ChangeToPath(saved);
  if (error != dos::kOk) RuntimeAbort(error);
  return found;
}
