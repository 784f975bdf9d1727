// The file copier: how a file of the inbound gets into the file area, one
// file through DOS handles to a folder or a target name, with the source's
// modification time and attributes, and the group of pending copies with
// the jobs that ride on them.
//
// The steps of one file, in their order.  The procedures that take them
// stand in this file in the same order, each one after the parts it calls
// (CopyThroughHandles, which takes 1a to 1g in turn, after them), and the
// public ones at its end:
//
//   1. The driver starts the job's copy (StartGroupCopy, CopyThroughHandles):
//      a. the source is opened deny-read-write, a link never followed;
//      b. the target is named: a folder destination gets the source's name
//         (AppendTargetName), and the name part is upper-cased, the folders
//         on the way kept as given (UpperCaseNamePart);
//      c. the target is resolved once, to its place, its folder held open
//         by the DOS layer (ProbeTarget: dos::ResolvePlacement); the
//         temporary file, the erase for room, the rename and the folder's
//         commit all go through that place;
//      d. the group in hand ends first when the place is one of its
//         copies' or its folder one too many (NeedsGroupEnd);
//      e. the copy is refused onto its own source (TargetIsSource) and
//         onto a file that a copy of this run became (placed_copies.h);
//      f. the source's stamp is taken, what a killed run left in the
//         folder is swept away, and room is made (MakeRoom);
//      g. the hidden temporary file is created in the held folder
//         (CreateTemporaryTarget), the data copied into it (CopyHandleData,
//         with the CRC-32 of a checked copy), its time and attributes set
//         (SetTargetTimes);
//      h. the copy joins the group, its write-back started (JoinGroup).
//   2. Once the job's entry is written, the job joins its copy
//      (JoinJobToLastCopy): the file, its TIC and the listing.  A copy that
//      no job joined is given up (WithdrawCopyWithoutJob).
//   3. At the group's end the driver first commits the listings of the
//      group's jobs (a layer above this one), then ends the group here
//      (FinishCopyGroup): each copy's data is committed (CommitGroupData),
//      each is renamed into place (PlaceGroup) and closed (CloseGroup), and
//      each folder is committed once (CommitGroupFolders); each job comes
//      back with its outcome.
//   4. The driver erases the file and the TIC of each job whose copy
//      stands, its entry committed and its file unchanged since its copy.
//
// The driver erases the only other copy of the file once its job comes
// back placed, so placed means that the whole copy stands on stable
// storage.
//
// The copy is written under a hidden temporary name in the target's folder
// and renamed over the target name only once it is whole and committed, so
// that the target name holds, at every moment, either the earlier file or
// the whole new copy: a failure or a kill part way never leaves a partial
// file under it, and never costs the earlier file.  What stands under the
// target name is only ever replaced, never opened: a symbolic link there is
// replaced itself, and what it points to stays as it was.  A failure
// removes the temporary file; one left by a killed run goes at the next
// run's first copy into that folder.  The earlier file is erased before the
// copy only when the disk cannot hold both, and only where its room is
// certain to come back.
//
// Copies are made in groups, so that one commit of the file system makes
// many of them durable at once.  Only at the group's end does a copy count
// as made.  Each copy of a group holds its temporary file open, and each
// folder of the group a hold, until the group's end, so a group also ends
// before these would leave the next job fewer handles than it may need:
// the handles the process has free are counted once per group, as its
// first copy joins, and what each later copy holds is taken off that
// count.
#include "fileops/copier.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fileops/crc32.h"
#include "fileops/fileops.h"
#include "fileops/placed_copies.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
#include "platform/dos/dos_names.h"
#include "platform/runtime/heap.h"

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

// A group ends once it holds this many copies or this many bytes; the
// copies of a group hold a handle each until its end, and a kill costs
// the next run their jobs again.
constexpr size_t kGroupCopies = 64;
constexpr int64_t kGroupBytes = 64 * 1024 * 1024;
// A group spans fewer folders than the layer holds, so that the folder of
// the next copy always finds a hold.
constexpr size_t kGroupFolders = dos::kHeldPlacementFolders - 1;
// The most handles that a job has open at once besides the holds of the
// group in hand: its copy's source, the hold of the copy's folder, and the
// first sweep of that folder with its look at a temporary file found
// there; or the source, the hold and the copy's own temporary file.  The
// job's other opens (its TIC, the size probe and the check of the
// announced file, the listing) and those of the group's end (a look at
// what a rename replaces, a listing opened again) take at most two at
// once: an open that meets a lease holds the file by its path while it
// opens it.  The group ends while this many are still free, so that the
// next job finds them.
constexpr int kJobHandles = 4;

// Read and write access, deny read and write to others: no other run of
// the tool can open the source while it is being copied.
constexpr uint8_t kSourceOpenMode = dos::OpenMode(dos::kReadWrite, dos::kDenyReadWrite);

// A copy of the group in hand: whole under its temporary name, held open
// (deny-read-write, so that no sweep of another run takes it), its folder
// held by the layer, waiting for the group's commit.
struct PendingCopy {
  ShortString destination;
  ShortString temporary;  // empty once in place under the target name
  DosHandle target_handle = dos::kNoHandle;
  dos::Placement place;
  dos::FileIdentity identity;
  bool failed = false;
  // The job that rides on the copy, once it has joined.
  bool has_job = false;
  GroupJob job;
};

// The group in hand, in the order its copies were started; `closed` when
// its last copy replaced an earlier file, so that the group must end
// before anything else is written.  `handles_left` is how many more files
// the process can open while the group is pending: counted once, when its
// first copy joined (so that it reckons with every handle the run holds
// then, that copy's among them), then lessened by what each later copy
// holds, its temporary file and, for a folder new to the group, the
// folder's hold; 0 when the count failed.  A hold of a folder that was
// held before the group is counted too, so the figure errs low, never
// high.
struct CopyGroup {
  std::vector<PendingCopy> copies;
  int64_t bytes = 0;
  bool closed = false;
  int handles_left = 0;
};
CopyGroup g_group;

// What the last copy started read of its source.
CopiedBytes g_last_bytes;

// The state of one CopyFile call.
struct CopyJob {
  ShortString source;  // as passed, until the upper-casing
  // The source as passed: the name that was opened.  Where the host tells
  // letter case apart, the upper-cased name could find a sibling that
  // differs only in case, so the source's attributes and resolved name are
  // taken through this one.
  ShortString given_source;
  ShortString destination;  // resolved to the target file, then upper-cased
  ShortString folder;       // the target's folder: the destination up to its name
  // The hidden name the copy is written under, while it has one: empty
  // before it is made and once it is in place under the target name.
  ShortString temporary;
  DosHandle source_handle = dos::kNoHandle;
  DosHandle target_handle = dos::kNoHandle;  // open on the temporary file
  void* buffer = nullptr;
  uint16_t buffer_size = 0;
  bool failed = false;
  int64_t source_size = -1;
  // The source as its open found it, before the first byte was read.
  dos::FileStamp source_stamp;
  // A checked copy: every byte goes through the buffer, where its CRC-32
  // is taken, so that the bytes checked are the bytes placed.
  bool checked = false;
  uint32_t crc = 0;
  // An earlier file under the target name stays until the copy replaces
  // it: it is not erased for room.
  bool keep_earlier = false;
  // Where the copy goes: the target's folder, held open, and the entry in
  // it that the name resolved to, once.  The erase of an earlier file, the
  // rename and the commit all go there, so a lookup made later can neither
  // find another entry (a twin in another case) nor another folder.
  dos::Placement place;
  // Whether an earlier file under the target name may be replaced, and the
  // room it gives back when it goes; and what the target name leads to,
  // found by the same look.
  int replace_error = dos::kOk;
  int64_t given_back = 0;
  dos::FileIdentity target_identity;
  // The group must end before this copy can start: its target is one of
  // the group's, or its folder one too many.
  bool group_first = false;
  bool pinned = false;  // the temporary file pins the folder's hold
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
// colon, 0 when it has neither.  This is the copier's own rule, not the
// DOS layer's dos::LastSeparatorEnd, which takes a colon only as a
// drive's: DOS's copy takes the name part after the last backslash or
// colon wherever it stands, and the target's name and its upper-casing
// follow that (a host name such as "x:y" keeps "x:" as given).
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

// The target's name part for the source: an 8.3 name is built as DOS
// builds it, name (8 at most) and extension (period and 3 at most).  A
// longer name is kept whole: cut to 8.3, two names that share their first
// eight characters would get one target, and the second copy would erase
// the first.  A name with two periods, such as ARCHIVE.TAR.GZ, is no 8.3
// name either and is kept whole.
ShortString TargetNamePart(const ShortString& source) {
  std::string_view part = source.view().substr(NamePartStart(source.view()));
  if (!FitsEightThree(part)) return part;
  size_t period = part.find('.');
  ShortString name = part.substr(0, std::min(period, size_t{8}));
  name += part.substr(std::min(period, part.size())).substr(0, 4);
  return name;
}

// Appends the source's name part to a folder destination.  False when the
// whole is longer than a DOS name: the destination then holds its first
// 255 characters, which only a message may show, since cut to fit it
// would name another file, and two long names that share their start
// would get one target.
bool AppendTargetName(const ShortString& source, ShortString* destination) {
  // A folder given with a trailing '/', which separates as a backslash
  // does, gets no second separator either.
  bool separate = !destination->empty() && !dos::IsSeparator(destination->back()) &&
                  !(destination->size() == 2 && dos::HasDrivePrefix(destination->view()));
  ShortString name = TargetNamePart(source);
  bool whole = destination->size() + (separate ? 1 : 0) + name.size() <= dos::kLongestDosName;
  if (separate) destination->Append('\\');
  *destination += name;
  return whole;
}

// Upper-cases the name part of the target, as DOS stores names, and keeps
// the folder part apart for the temporary file.  The folders on the way
// keep the case they were given in: on a host that tells letter case
// apart, an upper-cased folder could resolve to a sibling that differs
// only in case (FILES beside Files), and the copy would land in the wrong
// folder.
void UpperCaseNamePart(CopyJob* job) {
  size_t start = NamePartStart(job->destination.view());
  ShortString name = job->destination.view().substr(start);
  UpperCaseText(name);
  job->folder = job->destination;
  job->folder.Truncate(start);
  job->destination = job->folder + name;
}

// Resolves the target name to its place, once, and looks at what stands
// there: whether the rename may replace it, the room it gives back, and
// what the name leads to.
void ProbeTarget(CopyJob* job) {
  job->replace_error =
      dos::ResolvePlacement(job->destination, &job->place, &job->given_back, &job->target_identity);
}

bool SamePlace(const dos::Placement& a, const dos::Placement& b) {
  return a.folder == b.folder && a.leaf == b.leaf;
}

// True when the group must end before a copy to `place` starts: a copy of
// the group goes to the same entry (it is the run's own copy once in
// place, and the copy that follows must meet it there), or the group
// spans as many folders as it may and `place` is in another.
bool NeedsGroupEnd(const dos::Placement& place) {
  std::vector<dos::FileIdentity> folders;
  bool folder_known = false;
  for (const PendingCopy& copy : g_group.copies) {
    if (SamePlace(copy.place, place)) return true;
    if (copy.place.folder == place.folder) folder_known = true;
    if (std::find(folders.begin(), folders.end(), copy.place.folder) == folders.end())
      folders.push_back(copy.place.folder);
  }
  return !folder_known && folders.size() >= kGroupFolders;
}

// True when the target names the source file itself in another form: a
// relative against an absolute path, another letter case, a path through
// a symbolic link, or a hard link to it.  Takes what ProbeTarget found.
bool TargetIsSource(const CopyJob& job) {
  if (job.destination.size() > dos::kLongestDosName) return false;
  dos::FileIdentity source_id;
  bool looked = job.replace_error != dos::kPathNotFound && job.replace_error != dos::kInvalidDrive;
  if (looked && dos::GetHandleIdentity(job.source_handle, &source_id) == dos::kOk) {
    if (job.target_identity == source_id) return true;
    // A target that is no file yet cannot be the open source in any form:
    // its fully resolved name would name the source, which exists.
    if (job.target_identity == dos::FileIdentity()) return false;
  }
  ShortString source_name;
  ShortString target_name;
  return dos::TrueName(job.given_source, &source_name) == dos::kOk &&
         dos::TrueName(job.destination, &target_name) == dos::kOk && source_name == target_name;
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

// Fails the job when the destination's file system cannot take the copy,
// even once an earlier file of the target's name is gone, or its drive does
// not exist; then nothing has been touched.  When the disk holds the copy
// only without the earlier file, that file is erased here, first, where
// its room is certain to come back (no other name, no other open of it);
// where it is not, the copy fails and the file stays.  A folder that does
// not exist on a drive that does cannot be measured; the create that
// follows fails for it.
void MakeRoom(CopyJob* job) {
  char drive = DestinationDrive(job->destination);
  int64_t free_space = dos::FreeSpace(job->folder);
  if (free_space < 0 && DriveExists(drive)) return;
  if (free_space >= job->source_size) return;
  // A copy that may yet be given up must then leave the area as it was,
  // and a listed file must stand until its copy replaces it: neither
  // erases an earlier file first.
  if (free_space >= 0 && job->replace_error == dos::kOk && !job->keep_earlier &&
      free_space + job->given_back >= job->source_size &&
      dos::EraseForRoom(job->place) == dos::kOk) {
    // The room is measured again: another program may have taken some
    // meanwhile.
    if (dos::FreeSpace(job->folder) >= job->source_size) return;
  }
  if (drive == '@') drive = static_cast<char>('A' + dos::GetCurrentDrive());
  ShortString letter;
  letter.Append(drive);
  letter.Append(':');
  UpperCaseText(letter);
  Fail(job, "Not enough room on target drive ", letter);
}

// Makes the hidden temporary file in the target's folder that the copy is
// written into: the folder held for the place, where the rename goes.
void CreateTemporaryTarget(CopyJob* job) {
  if (dos::CreateTemporaryInPlace(job->place, job->folder, &job->target_handle, &job->temporary) !=
      dos::kOk)
    Fail(job, "Can't create target file: ", job->destination);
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
    if (dos::CopyRange(job->source_handle, job->target_handle, asked, &done) != dos::kOk) return;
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
  if (!job->checked) CopyInFileSystem(job, &copied, &written_back);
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
    if (job->checked) job->crc = Crc32Update(job->crc, job->buffer, got);
    copied += got;
    if (got != job->buffer_size) break;
  }
  // A write in place while the copy read it changes the source's stamp:
  // the copy may hold some bytes of each version.
  dos::FileStamp now;
  if (copied != job->source_size || dos::GetHandleStamp(job->source_handle, &now) != dos::kOk ||
      !(now == job->source_stamp))
    Fail(job, "Input file changed during copy: ", job->given_source);
}

// Gives the copy the source's modification time and attributes.  Both are
// read from the source's handle, from the file that was copied, and set
// through the copy's own handle, before it takes the target name, so that
// they can reach no other file and the group's commit covers them.  A time
// or attributes that cannot be read or set do not fail the copy.
void SetTargetTimes(CopyJob* job) {
  dos::CopyTimeAndAttributes(job->source_handle, job->given_source, job->target_handle);
}

// Opens the source, names and checks the target, and copies into it.
// Leaves the handles open for CloseHandles.
void CopyThroughHandles(CopyJob* job) {
  // The source is a file of the inbound: a link there is never followed.
  job->source_handle = DosOpenPlainFile(job->source, kSourceOpenMode);
  if (job->source_handle == dos::kNoHandle) {
    Fail(job, "Can't Open Input File: ", job->given_source);
    return;
  }
  // A target longer than a DOS name is never used: it is a cut name, or
  // one that the join below would have to cut.
  if (job->destination.size() > dos::kLongestDosName ||
      (IsDirectory(job->destination) && !AppendTargetName(job->source, &job->destination))) {
    Fail(job, "Can't create target file: ", job->destination);
    return;
  }
  UpperCaseNamePart(job);
  UpperCaseText(job->source);
  ProbeTarget(job);
  if (job->replace_error != dos::kPathNotFound && job->replace_error != dos::kInvalidDrive &&
      NeedsGroupEnd(job->place)) {
    job->group_first = true;
    return;
  }
  if (job->destination == job->source || TargetIsSource(*job)) {
    Fail(job, "File cannot be copied onto itself!");
    return;
  }
  // Checked before MakeRoom, which may erase what stands under the name.
  if (IsPlacedCopy(job->target_identity)) {
    Fail(job, "Can't replace a copy made in this run: ", job->destination);
    return;
  }
  if (dos::GetHandleStamp(job->source_handle, &job->source_stamp) != dos::kOk) {
    Fail(job, "Read error on input file: ", job->given_source);
    return;
  }
  job->source_size = job->source_stamp.size;
  if (job->source_size < 0) {
    Fail(job, "Read error on input file: ", job->given_source);
    return;
  }
  // What a killed run left in the folder takes room, so it goes first.
  dos::SweepTemporaries(job->folder);
  MakeRoom(job);
  if (job->failed) return;
  // A read-only earlier file, or a folder of the target's name, would
  // refuse the rename: the copy fails before it is made.
  if (job->replace_error != dos::kOk) {
    Fail(job, "Can't create target file: ", job->destination);
    return;
  }
  CreateTemporaryTarget(job);
  if (job->failed) return;
  job->pinned = true;
  CopyHandleData(job);
  if (!job->failed) SetTargetTimes(job);
}

// Closes the source.
void CloseSource(CopyJob* job) {
  if (job->source_handle != dos::kNoHandle) DosClose(job->source_handle);
  job->source_handle = dos::kNoHandle;
}

// Gives up a copy that did not start: its temporary file goes, its handle
// is closed and its folder's hold let go.
void AbandonJob(CopyJob* job) {
  if (job->target_handle != dos::kNoHandle) dos::Close(job->target_handle);
  job->target_handle = dos::kNoHandle;
  if (!job->temporary.empty()) EraseFile(job->temporary);
  if (job->pinned) dos::ReleasePlacement(job->place);
}

// How many more files the process can open now; 0 when the count fails,
// so that the group then ends after each copy.
int CountHandlesLeft() {
  int free = 0;
  if (dos::CountFreeHandles(&free) != dos::kOk) return 0;
  return free;
}

// True when a copy of the group went into the folder `folder`.
bool GroupHasFolder(const dos::FileIdentity& folder) {
  for (const PendingCopy& copy : g_group.copies) {
    if (copy.place.folder == folder) return true;
  }
  return false;
}

// Counts the handles left to the group as the copy of `job` joins it:
// once for its first copy, after it, and less what each later copy holds.
void CountGroupHandles(const CopyJob& job) {
  if (g_group.copies.empty()) {
    g_group.handles_left = CountHandlesLeft();
    return;
  }
  g_group.handles_left -= GroupHasFolder(job.place.folder) ? 1 : 2;
}

// Notes the file that the copy, whole under its temporary name, is, and
// gives its identity back.  A copy whose identity cannot be read is not
// noted: the host has handed out no such identity, so no later target
// name can be seen to lead to it.
dos::FileIdentity RememberPlacedCopy(const CopyJob& job) {
  dos::FileIdentity identity;
  if (dos::GetHandleIdentity(job.target_handle, &identity) != dos::kOk) return {};
  NotePlacedCopy(identity);
  return identity;
}

// Takes the whole copy of `job` into the group, its write-back started for
// what the pacing left.
void JoinGroup(CopyJob* job) {
  // Pages already on their way are passed over by the host.
  int64_t size = job->source_size;
  dos::StartWriteBack(job->target_handle, 0, size);
  CountGroupHandles(*job);
  PendingCopy copy;
  copy.destination = job->destination;
  copy.temporary = job->temporary;
  copy.target_handle = job->target_handle;
  copy.place = job->place;
  copy.identity = RememberPlacedCopy(*job);
  copy.job.file = job->given_source.str();
  copy.job.copied = job->source_stamp;
  g_group.copies.push_back(copy);
  g_group.bytes += size;
  // A copy that replaces what stands under its name is the group's last:
  // what it replaces may be something the run writes meanwhile (the
  // listing), and must be replaced before that.
  if (job->place.occupied) g_group.closed = true;
}

void FailPending(PendingCopy* copy, std::string_view text) {
  copy->failed = true;
  CopyErrorText = text;
  CopyErrorText += copy->destination;
}

// Puts each copy's data on stable storage, in the order started.
void CommitGroupData() {
  for (PendingCopy& copy : g_group.copies) {
    if (dos::Commit(copy.target_handle) != dos::kOk)
      FailPending(&copy, "Can't commit target file: ");
  }
}

// Renames each committed copy over its target name, in one step each.  The
// copies are still held open, so that no sweep of another run can take
// them for abandoned.
void PlaceGroup() {
  for (PendingCopy& copy : g_group.copies) {
    if (copy.failed) continue;
    if (dos::RenameIntoPlace(copy.temporary, copy.place) != dos::kOk) {
      FailPending(&copy, "Can't create target file: ");
      continue;
    }
    copy.temporary = ShortString();  // it is the target now
  }
}

// Closes each copy.  One that cannot be closed cleanly fails.
void CloseGroup() {
  for (PendingCopy& copy : g_group.copies) {
    if (dos::Close(copy.target_handle) != dos::kOk && !copy.failed)
      FailPending(&copy, "Write error on target file: ");
    copy.target_handle = dos::kNoHandle;
  }
}

// Puts each folder that a rename went into on stable storage, once; a
// folder that cannot be committed fails every copy placed in it.
void CommitGroupFolders() {
  for (size_t i = 0; i < g_group.copies.size(); ++i) {
    const PendingCopy& first = g_group.copies[i];
    if (!first.temporary.empty()) continue;  // not placed
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) {
      const PendingCopy& earlier = g_group.copies[j];
      seen = earlier.temporary.empty() && earlier.place.folder == first.place.folder;
    }
    if (seen || dos::CommitPlacement(first.place) == dos::kOk) continue;
    for (PendingCopy& copy : g_group.copies) {
      if (copy.temporary.empty() && copy.place.folder == first.place.folder && !copy.failed)
        FailPending(&copy, "Can't commit target file: ");
    }
  }
}

}  // namespace

CopyStart StartGroupCopy(ShortString source, ShortString destination, CopyRules rules) {
  CopyJob job;
  job.source = source;
  job.given_source = source;
  job.destination = destination;
  job.checked = rules.checked;
  job.keep_earlier = rules.checked || rules.keep_earlier;
  CopyErrorText = ShortString();
  AllocateCopyBuffer(&job);
  if (job.buffer == nullptr) {
    Fail(&job, "Can't Allocate Memory for Copy Buffer!");
    return CopyStart::kFailed;
  }
  CopyThroughHandles(&job);
  HeapFreeMem(job.buffer);
  g_last_bytes = CopiedBytes();
  if (!job.failed && !job.group_first) g_last_bytes = CopiedBytes{job.source_size, job.crc};
  CloseSource(&job);
  if (job.group_first) return CopyStart::kEndGroupFirst;
  if (job.failed) {
    AbandonJob(&job);
    return CopyStart::kFailed;
  }
  JoinGroup(&job);
  return CopyStart::kStarted;
}

bool CopyGroupFull() {
  if (g_group.copies.empty()) return false;
  return g_group.closed || g_group.copies.size() >= kGroupCopies || g_group.bytes >= kGroupBytes ||
         g_group.handles_left < kJobHandles;
}

size_t CopyGroupSize() { return g_group.copies.size(); }

CopiedBytes LastCopiedBytes() { return g_last_bytes; }

void WithdrawLastGroupCopy() {
  if (g_group.copies.empty()) return;
  PendingCopy& copy = g_group.copies.back();
  dos::Close(copy.target_handle);
  EraseFile(copy.temporary);
  ForgetPlacedCopy(copy.identity);
  dos::ReleasePlacement(copy.place);
  g_group.bytes -= copy.job.copied.size;
  g_group.copies.pop_back();
  // Only the last copy of a group can have closed it.
  g_group.closed = false;
}

void JoinJobToLastCopy(const ShortString& tic, const ShortString& listing) {
  if (g_group.copies.empty()) return;
  PendingCopy& copy = g_group.copies.back();
  copy.has_job = true;
  copy.job.tic = tic.str();
  copy.job.listing = listing.str();
}

void WithholdGroupCopy(const ShortString& tic) {
  for (PendingCopy& copy : g_group.copies) {
    if (!copy.has_job || copy.job.tic != tic.view() || copy.failed) continue;
    copy.failed = true;
    copy.job.withheld = true;
  }
}

void WithdrawCopyWithoutJob() {
  if (!g_group.copies.empty() && !g_group.copies.back().has_job) WithdrawLastGroupCopy();
}

bool CopyGroupHasJobs() {
  for (const PendingCopy& copy : g_group.copies) {
    if (copy.has_job) return true;
  }
  return false;
}

bool CopyGroupWillErase(const ShortString& name) {
  for (const PendingCopy& copy : g_group.copies) {
    if (!copy.has_job) continue;
    if (dos::FoldEqual(copy.job.file, name.view()) || dos::FoldEqual(copy.job.tic, name.view()))
      return true;
  }
  return false;
}

void FinishCopyGroup(std::vector<GroupJob>* jobs) {
  jobs->clear();
  jobs->reserve(g_group.copies.size());
  CommitGroupData();
  PlaceGroup();
  CloseGroup();
  CommitGroupFolders();
  for (PendingCopy& copy : g_group.copies) {
    // A copy already in place is whole and stays; only the temporary file
    // of one that was not goes.
    if (copy.failed && !copy.temporary.empty()) {
      EraseFile(copy.temporary);
      ForgetPlacedCopy(copy.identity);
    }
    dos::ReleasePlacement(copy.place);
    jobs->push_back(copy.job);
    jobs->back().placed = !copy.failed;
  }
  // The copies' temporary files are closed now, but the folders stay held
  // for the copies to come.  Where that would leave the next job fewer
  // handles than it needs, the folders go, and each copy holds its own
  // afresh.
  if (g_group.handles_left + static_cast<int>(g_group.copies.size()) < kJobHandles)
    dos::ReleaseIdlePlacementFolders();
  g_group = CopyGroup();
}

bool CopyTargetName(const ShortString& source, const ShortString& destination,
                    ShortString* target) {
  CopyJob job;
  job.destination = destination;
  if (job.destination.size() > dos::kLongestDosName) return false;
  if (IsDirectory(job.destination) && !AppendTargetName(source, &job.destination)) return false;
  UpperCaseNamePart(&job);
  *target = job.destination;
  return true;
}

bool CopyFile(ShortString source, ShortString destination) {
  std::vector<GroupJob> jobs;
  if (CopyGroupSize() > 0) FinishCopyGroup(&jobs);
  if (StartGroupCopy(source, destination) != CopyStart::kStarted) return false;
  FinishCopyGroup(&jobs);
  return jobs.size() == 1 && jobs[0].placed;
}
