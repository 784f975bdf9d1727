// The file copier: one file through DOS handles to a folder or a target
// name, with the source's modification time and attributes.
//
// The run driver erases the only other copy of the file right after a true
// result, so true means that the whole copy stands on stable storage.  Any
// failure after the target was created removes the incomplete target.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fileops/fileops.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/heap.h"

ShortString CopyErrorText;

namespace {

// The buffer is one heap block of at most this many bytes; below the
// smallest size the copy is refused rather than made in small pieces.
constexpr uint32_t kLargestBuffer = 65520;
constexpr uint32_t kSmallestBuffer = 512;

// A long copy starts the disk writing each time this much more of it has
// been written: the commit at the end then waits for the last stretch only,
// instead of for the whole file, and the data written meanwhile goes to the
// disk while the next blocks are read.
constexpr int64_t kWriteBackStep = 8 * 1024 * 1024;

// Read and write access, deny read and write to others: no other run of
// the tool can open the source while it is being copied.
constexpr uint8_t kSourceOpenMode = dos::OpenMode(dos::kReadWrite, dos::kDenyReadWrite);

// The state of one CopyFile call.
struct CopyJob {
  ShortString source;  // as passed, until the upper-casing
  // The source as passed: the name that was opened.  Where the host tells
  // letter case apart, the upper-cased name could find a sibling that
  // differs only in case, so the source's attributes and resolved name are
  // taken through this one.
  ShortString given_source;
  ShortString destination;  // resolved to the target file, then upper-cased
  DosHandle source_handle = dos::kNoHandle;
  DosHandle target_handle = dos::kNoHandle;
  void* buffer = nullptr;
  uint16_t buffer_size = 0;
  bool failed = false;
  bool target_created = false;
  int64_t source_size = -1;
};

void Fail(CopyJob* job, std::string_view text, const ShortString& name = ShortString()) {
  job->failed = true;
  CopyErrorText = text;
  CopyErrorText += name;
}

// Takes the copy buffer: the largest free heap block, capped at 65520
// bytes; none when it is below 512.
void AllocateCopyBuffer(CopyJob* job) {
  uint32_t size = HeapMaxAvail();
  if (size > kLargestBuffer) size = kLargestBuffer;
  if (size < kSmallestBuffer) return;
  job->buffer = HeapGetMem(size);
  if (job->buffer != nullptr) job->buffer_size = static_cast<uint16_t>(size);
}

// Where the name part of `path` starts: after its last separator or
// colon, 0 when it has neither.
size_t NamePartStart(std::string_view path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

// True when `name` has at most 8 characters before one period and at most
// 3 after it, or at most 8 and no period.
bool FitsEightThree(std::string_view name) {
  size_t period = name.find('.');
  if (period == std::string_view::npos) return name.size() <= 8;
  if (name.find('.', period + 1) != std::string_view::npos) return false;
  return period <= 8 && name.size() - period - 1 <= 3;
}

// Appends the source's name part to a folder destination.  An 8.3 name is
// built as DOS builds it, name (8 at most) and extension (period and 3 at
// most).  A longer name is kept whole: cut to 8.3, two names that share
// their first eight characters would get one target, and the second copy
// would erase the first.  A name with two periods, such as ARCHIVE.TAR.GZ,
// is no 8.3 name either and is kept whole.
void AppendTargetName(const ShortString& source, ShortString* destination) {
  // A folder given with a trailing '/', which separates as a backslash
  // does, gets no second separator either.
  if (!destination->empty() && !dos::IsSeparator(destination->back()) &&
      !(destination->size() == 2 && dos::HasDrivePrefix(destination->view())))
    destination->Append('\\');
  std::string_view part = source.view().substr(NamePartStart(source.view()));
  if (!FitsEightThree(part)) {
    *destination += part;
    return;
  }
  size_t period = part.find('.');
  std::string_view base = part.substr(0, period);
  std::string_view extension = part.substr(std::min(period, part.size()));
  *destination += base.substr(0, 8);
  *destination += extension.substr(0, 4);
}

// Upper-cases the name part of the target, as DOS stores names.  The
// folders on the way keep the case they were given in: on a host that
// tells letter case apart, an upper-cased folder could resolve to a
// sibling that differs only in case (FILES beside Files), and the copy
// would land in the wrong folder.
void UpperCaseNamePart(ShortString* destination) {
  size_t start = NamePartStart(destination->view());
  ShortString name = destination->view().substr(start);
  UpperCaseText(name);
  destination->Truncate(start);
  *destination += name;
}

// True when the target names the source file itself in another form: a
// relative against an absolute path, another letter case, a path through
// a symbolic link, or a hard link to it.
bool TargetIsSource(const CopyJob& job) {
  if (job.destination.size() > dos::kLongestDosName) return false;
  dos::FileIdentity source_id;
  dos::FileIdentity target_id;
  if (dos::GetHandleIdentity(job.source_handle, &source_id) == dos::kOk) {
    int target = dos::GetNameIdentity(job.destination, &target_id);
    if (target == dos::kOk && source_id == target_id) return true;
    // A target that is no file yet cannot be the open source in any form:
    // its fully resolved name would name the source, which exists.
    if (target == dos::kFileNotFound) return false;
  }
  ShortString source_name;
  ShortString target_name;
  return dos::TrueName(job.given_source, &source_name) == dos::kOk &&
         dos::TrueName(job.destination, &target_name) == dos::kOk &&
         source_name == target_name;
}

// The drive letter of the destination, '@' for the current drive.
char DestinationDrive(const ShortString& destination) {
  if (dos::HasDrivePrefix(destination.view())) return destination[0];
  return '@';
}

bool DriveExists(char drive) {
  if (drive == '@') return true;
  ShortString bare;
  bare.Append(drive);
  bare.Append(':');
  return IsDirectory(bare);
}

// Fails the job when the destination's file system has less room than the
// source needs, or its drive does not exist.  A folder that does not exist
// on a drive that does cannot be measured; the create that follows fails
// for it.
void CheckFreeSpace(CopyJob* job) {
  char drive = DestinationDrive(job->destination);
  int64_t free_space = dos::FreeSpace(job->destination);
  if (free_space < 0 && DriveExists(drive)) return;
  if (free_space >= job->source_size) return;
  if (drive == '@') drive = static_cast<char>('A' + dos::GetCurrentDrive());
  ShortString letter;
  letter.Append(drive);
  letter.Append(':');
  UpperCaseText(letter);
  Fail(job, "Not enough room on target drive ", letter);
}

// Starts the disk writing what was copied since the last start, once that
// is a whole step.  A write-back that cannot be started is passed over: the
// commit still puts every byte on the disk, or fails.
void PaceWriteBack(const CopyJob& job, int64_t copied, int64_t* written_back) {
  if (copied - *written_back < kWriteBackStep) return;
  dos::StartWriteBack(job.target_handle, *written_back, copied - *written_back);
  *written_back = copied;
}

// Copies as much as the host copies within its file system, a step at a
// time, asking at most for one byte more than the source should still hold.
// It stops at the first step that comes short (the end of the source, a
// full disk, a fault, a host that stopped part way) or that the host cannot
// make at all (another file system): the buffer loop goes on from there,
// finds the end or meets the fault, and tells which.
void CopyInFileSystem(CopyJob* job, int64_t* copied, int64_t* written_back) {
  while (*copied <= job->source_size) {
    int64_t asked = std::min(kWriteBackStep, job->source_size - *copied + 1);
    int64_t done = 0;
    if (dos::CopyRange(job->source_handle, job->target_handle, asked, &done) != dos::kOk)
      return;
    *copied += done;
    if (done != asked) return;
    PaceWriteBack(*job, *copied, written_back);
  }
}

// Copies the data: within the file system as far as that goes, then block
// by block through the one buffer, each block read once and written once.
// The loop ends at the first read that fills less than the buffer; a read
// error, a short write, or a copy whose length is not the source's size
// fails the job.
void CopyHandleData(CopyJob* job) {
  int64_t copied = 0;
  int64_t written_back = 0;
  CopyInFileSystem(job, &copied, &written_back);
  for (;;) {
    PaceWriteBack(*job, copied, &written_back);
    uint16_t got = 0;
    if (dos::Read(job->source_handle, job->buffer, job->buffer_size, &got) != dos::kOk) {
      Fail(job, "Read error on input file: ", job->given_source);
      return;
    }
    uint16_t put = 0;
    if (dos::Write(job->target_handle, job->buffer, got, &put) != dos::kOk || put != got) {
      Fail(job, "Write error on target file: ", job->destination);
      return;
    }
    copied += got;
    if (got != job->buffer_size) break;
  }
  if (copied != job->source_size) Fail(job, "Input file changed during copy: ", job->given_source);
}

// Gives the target the source's modification time and puts its data on
// stable storage.  The time is carried only when it can be read, and a
// time that cannot be set does not fail the copy; a failed commit does.
void FinishTargetData(CopyJob* job) {
  dos::FileTime time;
  if (dos::GetFileTime(job->source_handle, &time) == dos::kOk)
    dos::SetFileTime(job->target_handle, time);
  if (dos::Commit(job->target_handle) != dos::kOk)
    Fail(job, "Can't commit target file: ", job->destination);
}

// Opens the source, names and checks the target, and copies into it.
// Leaves the handles open for CloseHandles.
void CopyThroughHandles(CopyJob* job) {
  job->source_handle = DosOpen(job->source, kSourceOpenMode);
  if (job->source_handle == dos::kNoHandle) {
    Fail(job, "Can't Open Input File: ", job->given_source);
    return;
  }
  if (IsDirectory(job->destination)) AppendTargetName(job->source, &job->destination);
  UpperCaseNamePart(&job->destination);
  UpperCaseText(job->source);
  if (job->destination == job->source || TargetIsSource(*job)) {
    Fail(job, "File cannot be copied onto itself!");
    return;
  }
  // An earlier file of the target's name goes before the room is measured.
  EraseFile(job->destination);
  job->source_size = DosFileSize(job->source_handle);
  if (job->source_size < 0) {
    Fail(job, "Read error on input file: ", job->given_source);
    return;
  }
  CheckFreeSpace(job);
  if (job->failed) return;
  job->target_handle = DosCreate(job->destination);
  if (job->target_handle == dos::kNoHandle) {
    Fail(job, "Can't create target file: ", job->destination);
    return;
  }
  job->target_created = true;
  CopyHandleData(job);
  if (!job->failed) FinishTargetData(job);
}

// Closes the source, then the target.  A target that cannot be closed
// cleanly fails a copy that had not failed yet.
void CloseHandles(CopyJob* job) {
  if (job->source_handle != dos::kNoHandle) DosClose(job->source_handle);
  if (job->target_handle != dos::kNoHandle &&
      dos::Close(job->target_handle) != dos::kOk && !job->failed)
    Fail(job, "Write error on target file: ", job->destination);
  job->source_handle = dos::kNoHandle;
  job->target_handle = dos::kNoHandle;
}

// Puts the target's folder entry on stable storage.
void CommitTargetEntry(CopyJob* job) {
  if (dos::CommitDirectoryOf(job->destination) != dos::kOk)
    Fail(job, "Can't commit target file: ", job->destination);
}

// Gives the target the source's attributes, as getting them by name and
// setting them by name would, with the rest of the stored attribute word
// that a Samba share shows its clients; an attribute that cannot be read
// or set does not fail the copy.
void CarryAttributes(const CopyJob& job) {
  dos::CopyAttributes(job.given_source, job.destination);
}

}  // namespace

bool CopyFile(ShortString source, ShortString destination) {
  CopyJob job;
  job.source = source;
  job.given_source = source;
  job.destination = destination;
  AllocateCopyBuffer(&job);
  CopyErrorText = ShortString();
  if (job.buffer == nullptr) {
    Fail(&job, "Can't Allocate Memory for Copy Buffer!");
    return false;
  }
  CopyThroughHandles(&job);
  HeapFreeMem(job.buffer);
  CloseHandles(&job);
  if (!job.failed && job.target_created) CommitTargetEntry(&job);
  if (job.failed) {
    if (job.target_created) EraseFile(job.destination);
    return false;
  }
  CarryAttributes(job);
  return true;
}
