// Moving a file into another folder without replacing anything.
//
// A rename within one file system is one step, and DOS's rename (int 21h
// 56h) never takes a name that is taken.  Between two file systems the
// rename is refused (not same device), and the file is copied instead:
// its bytes under a temporary name of the target's folder, committed,
// then that name renamed to the target's, so that the target name never
// shows a part of the file, and only then the source erased.
#include "fileops/file_move.h"

#include <cstdint>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
#include "platform/dos/dos_names.h"

namespace {

// The copy's buffer; the DOS layer moves at most 64 KiB less one a call.
constexpr uint16_t kBufferSize = 0x8000;

// The folder part of `name`, its DOS name as CreateTemporaryInPlace takes
// it: up to and with its last separator, or "" for the current folder.
ShortString FolderPart(const ShortString& name) {
  std::string_view text = dos::DosNameText(name.view());
  return ShortString(text.substr(0, dos::LastSeparatorEnd(text)));
}

// Commits the folders of `to` and of `from`, the new entry first.  A
// folder that cannot be committed is passed over: the rename stands, and
// nothing else can be done for it.
void CommitBothFolders(const ShortString& from, const ShortString& to) {
  dos::CommitFolderOf(to);
  dos::CommitFolderOf(from);
}

// Copies every byte of `source` into `target` from their starts; false on
// a failure or a short write (a full disk).
bool CopyBytes(dos::Handle source, dos::Handle target) {
  static char buffer[kBufferSize];
  for (;;) {
    uint16_t got = 0;
    if (dos::Read(source, buffer, kBufferSize, &got) != dos::kOk) return false;
    if (got == 0) return true;
    uint16_t put = 0;
    if (dos::Write(target, buffer, got, &put) != dos::kOk || put != got) return false;
  }
}

// Writes the copy of the open `source` (the file `from`) under a
// temporary name in the folder of `to`, commits it and renames it to
// `to`.  kMoved here means the copy stands under `to`, committed; the
// source is still there.
MoveOutcome PlaceCopy(const ShortString& from, dos::Handle source, const ShortString& to) {
  dos::Placement place;
  int64_t given_back = 0;
  dos::FileIdentity leads_to;
  int error = dos::ResolvePlacement(to, &place, &given_back, &leads_to);
  if (error != dos::kOk) return MoveOutcome::kFailed;
  if (place.occupied) return MoveOutcome::kTaken;
  dos::Handle target = dos::kNoHandle;
  ShortString temporary;
  if (dos::CreateTemporaryInPlace(place, FolderPart(to), &target, &temporary) != dos::kOk)
    return MoveOutcome::kFailed;
  bool whole = CopyBytes(source, target) &&
               dos::CopyTimeAndAttributes(source, from, target) == dos::kOk &&
               dos::Commit(target) == dos::kOk;
  // Renamed while still held open, so that no sweep of the folder can take
  // the temporary file for a killed run's.
  int renamed = whole ? dos::RenameFile(temporary, to) : dos::kAccessDenied;
  dos::Close(target);
  if (renamed != dos::kOk) dos::Delete(temporary);
  dos::ReleasePlacement(place);
  if (!whole) return MoveOutcome::kFailed;
  if (renamed == dos::kAccessDenied && NameTaken(to)) return MoveOutcome::kTaken;
  if (renamed != dos::kOk) return MoveOutcome::kFailed;
  dos::CommitPlacement(place);
  return MoveOutcome::kMoved;
}

// The move between two file systems: the copy placed, then the source
// erased while it is still the file that was copied.
MoveOutcome MoveByCopy(const ShortString& from, const ShortString& to,
                       const dos::FileStamp& stamp) {
  dos::Handle source = dos::kNoHandle;
  if (dos::OpenPlainFile(from, dos::OpenMode(dos::kRead, dos::kDenyWrite), &source) != dos::kOk)
    return MoveOutcome::kFailed;
  dos::FileStamp found;
  MoveOutcome outcome = MoveOutcome::kChanged;
  if (dos::GetHandleStamp(source, &found) == dos::kOk && found == stamp)
    outcome = PlaceCopy(from, source, to);
  dos::Close(source);
  if (outcome != MoveOutcome::kMoved) return outcome;
  bool changed = false;
  int error = dos::DeleteUnlessChanged(from, stamp, &changed);
  if (error == dos::kOk && !changed) {
    dos::CommitFolderOf(from);
    return MoveOutcome::kMoved;
  }
  // The copy is this call's own: taken away, it leaves the file where it
  // was, and the name free.
  dos::Delete(to);
  dos::CommitFolderOf(to);
  return changed ? MoveOutcome::kChanged : MoveOutcome::kFailed;
}

}  // namespace

bool NameTaken(const ShortString& name) {
  dos::ResolvedName resolved;
  return dos::ResolveName(name.view(), &resolved) == dos::kOk && !resolved.leaf.empty() &&
         (resolved.exists || resolved.link);
}

bool PlainFileStamp(const ShortString& name, dos::FileStamp* stamp) {
  dos::Handle handle = dos::kNoHandle;
  if (dos::OpenPlainFile(name, dos::OpenMode(dos::kRead), &handle) != dos::kOk) return false;
  bool known = dos::GetHandleStamp(handle, stamp) == dos::kOk;
  dos::Close(handle);
  return known;
}

MoveOutcome MoveFileNoReplace(const ShortString& from, const ShortString& to,
                              const dos::FileStamp& stamp) {
  dos::FileStamp found;
  if (!PlainFileStamp(from, &found)) return MoveOutcome::kFailed;
  if (!(found == stamp)) return MoveOutcome::kChanged;
  int error = dos::RenameFile(from, to);
  if (error == dos::kOk) {
    CommitBothFolders(from, to);
    return MoveOutcome::kMoved;
  }
  if (error == dos::kNotSameDevice) return MoveByCopy(from, to, stamp);
  // DOS refuses a taken name as it refuses a folder it may not write.
  return error == dos::kAccessDenied && NameTaken(to) ? MoveOutcome::kTaken : MoveOutcome::kFailed;
}
