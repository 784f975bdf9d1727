// Text files and files of bytes.
//
// A text file moves through one 4096-byte buffer: reading refills it with
// one DOS read at a time, writing empties it with one DOS write when it is
// full and at the close.  Nothing here retries, and every failure ends the
// run through RuntimeAbort, except where a close gives it to its caller.
#include "platform/runtime/text_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kCtrlZ = 26;
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
// The end-of-file rule of an append looks at this many bytes at the end.
constexpr int64_t kAppendTailLength = 128;
// A run of NUL bytes at the end is read back this much at a time.
constexpr int64_t kTailBlock = 512;
// The line that a run of NUL bytes cut short is looked for this far back;
// a longer one is no line of a text file.
constexpr int64_t kFragmentLength = 512;
// DOS open modes: read access, and read and write access, both in the
// compatibility sharing mode.
constexpr uint8_t kReadMode = uint8_t{dos::kRead} | uint8_t{dos::kShareCompat};
constexpr uint8_t kReadWriteMode = uint8_t{dos::kReadWrite} | uint8_t{dos::kShareCompat};

// --- Reading -------------------------------------------------------------

// Makes sure the buffer holds a byte not yet taken, refilling it with one
// DOS read when it is used up.  False at the physical end of the file.
bool FillBuffer(TextFile* file, std::source_location where) {
  if (file->start < file->end) return true;
  if (file->at_end) return false;
  uint16_t done = 0;
  int error = dos::Read(file->handle, file->buffer, sizeof file->buffer, &done);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kRead, where);
  file->start = 0;
  file->end = done;
  // A read of a file stops short only at its end, so a short one is the
  // last: no further read is made to learn that nothing follows.
  if (done < sizeof file->buffer) file->at_end = true;
  return done > 0;
}

// What an open in the DOS open mode `mode` does, in the words of the line
// that explains its failure.
FailedOperation OpenOperation(uint8_t mode) {
  switch (mode & 0x07) {
    case dos::kRead:
      return FailedOperation::kOpenForReading;
    case dos::kWrite:
      return FailedOperation::kOpenForWriting;
    default:
      return FailedOperation::kOpenForReadingAndWriting;
  }
}

bool IsLineStop(char c) { return c == kCarriageReturn || c == kLineFeed || c == kCtrlZ; }

// --- Writing -------------------------------------------------------------

// Writes out what is buffered: the DOS error, 101 for a short write, or 0.
int WriteBuffer(TextFile* file) {
  if (file->end == 0) return dos::kOk;
  uint16_t count = static_cast<uint16_t>(file->end);
  uint16_t done = 0;
  int error = dos::Write(file->handle, file->buffer, count, &done);
  if (error != dos::kOk) return error;
  if (done < count) return kRuntimeDiskFull;
  file->end = 0;
  return dos::kOk;
}

void FlushBuffer(TextFile* file, std::source_location where) {
  int error = WriteBuffer(file);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kWrite, where);
}

void StartWriting(TextFile* file, dos::Handle handle) {
  file->handle = handle;
  file->writing = true;
  file->start = 0;
  file->end = 0;
  file->at_ctrl_z = false;
  file->at_end = false;
}

// The failures of the steps of an append's end come back as DOS errors,
// for the caller that ends the run on them and for the one that may not.
int SeekTo(dos::Handle handle, uint8_t method, int64_t offset, int64_t* position) {
  return dos::Seek(handle, method, offset, position);
}

// Reads `count` bytes at `offset` into `block`; `*have` gets how many, fewer
// when the file ends before.
int ReadAt(dos::Handle handle, int64_t offset, char* block, uint16_t count, uint16_t* have) {
  *have = 0;
  int64_t position = 0;
  if (int error = SeekTo(handle, dos::kFromStart, offset, &position); error != dos::kOk)
    return error;
  while (*have < count) {
    uint16_t done = 0;
    int error = dos::Read(handle, block + *have, static_cast<uint16_t>(count - *have), &done);
    if (error != dos::kOk) return error;
    if (done == 0) break;
    *have = static_cast<uint16_t>(*have + done);
  }
  return dos::kOk;
}

// The last bytes of an open file, read once for the rules of its end.
struct FileTail {
  int64_t size = 0;   // the file's length
  int64_t start = 0;  // where `bytes` begin: at most kTailBlock before the end
  uint16_t have = 0;  // how many were read
  char bytes[kTailBlock];
};

int ReadTail(dos::Handle handle, FileTail* tail) {
  if (int error = SeekTo(handle, dos::kFromEnd, 0, &tail->size); error != dos::kOk) return error;
  tail->start = tail->size > kTailBlock ? tail->size - kTailBlock : 0;
  return ReadAt(handle, tail->start, tail->bytes, static_cast<uint16_t>(tail->size - tail->start),
                &tail->have);
}

// Cuts an open file at the first Ctrl-Z among its last 128 bytes, if any.
// A mark further from the end is left alone: the entry then goes behind it.
int CutAtTrailingCtrlZ(dos::Handle handle, const FileTail& tail) {
  int64_t from = std::max(tail.start, tail.size - kAppendTailLength);
  size_t skip = static_cast<size_t>(from - tail.start);
  if (skip >= tail.have) return dos::kOk;
  const void* mark = std::memchr(tail.bytes + skip, kCtrlZ, tail.have - skip);
  if (mark == nullptr) return dos::kOk;
  int64_t cut = tail.start + (static_cast<const char*>(mark) - tail.bytes);
  return dos::Truncate(handle, cut);
}

// Where the run of NUL bytes that ends the open file begins, its last
// bytes in `tail`; the file's length when its last byte is no NUL.
int NulTailStart(dos::Handle handle, const FileTail& tail, int64_t* nuls) {
  *nuls = tail.size;
  if (tail.have == 0 || tail.bytes[tail.have - 1] != '\0') return dos::kOk;
  char block[kTailBlock];
  int64_t start = tail.size;
  while (start > 0) {
    int64_t from = start > kTailBlock ? start - kTailBlock : 0;
    uint16_t have = 0;
    int error = ReadAt(handle, from, block, static_cast<uint16_t>(start - from), &have);
    if (error != dos::kOk) return error;
    uint16_t at = have;
    while (at > 0 && block[at - 1] == '\0') --at;
    if (at > 0 || have < start - from) {
      *nuls = from + at;
      return dos::kOk;
    }
    start = from;
  }
  *nuls = 0;
  return dos::kOk;
}

// Where the line that ends at `end` begins: just after the last line end
// before it, within kFragmentLength bytes; `end` when no line end or start
// of the file lies that near.
int FragmentStart(dos::Handle handle, int64_t end, int64_t* start) {
  char block[kFragmentLength];
  int64_t from = end > kFragmentLength ? end - kFragmentLength : 0;
  uint16_t have = 0;
  if (int error = ReadAt(handle, from, block, static_cast<uint16_t>(end - from), &have);
      error != dos::kOk)
    return error;
  *start = from == 0 ? 0 : end;
  for (uint16_t at = have; at > 0; --at) {
    if (block[at - 1] == kLineFeed || block[at - 1] == kCarriageReturn) {
      *start = from + at;
      break;
    }
  }
  return dos::kOk;
}

// Cuts the run of NUL bytes that ends the open file, and the line it cut
// short; `*cut_bytes` gets the number of bytes cut.
int CutPowerLossTail(dos::Handle handle, const FileTail& tail, int64_t* cut_bytes) {
  *cut_bytes = 0;
  int64_t nuls = 0;
  if (int error = NulTailStart(handle, tail, &nuls); error != dos::kOk) return error;
  if (nuls == tail.size) return dos::kOk;
  // The bytes of a line that the NULs cut short belong to the same lost
  // write; left, the next line written would be spliced onto them.
  int64_t cut = 0;
  if (int error = FragmentStart(handle, nuls, &cut); error != dos::kOk) return error;
  if (int error = dos::Truncate(handle, cut); error != dos::kOk) return error;
  *cut_bytes = tail.size - cut;
  return dos::kOk;
}

}  // namespace

// --- Text files ----------------------------------------------------------

void TextReset(TextFile* file, const ShortString& name, std::source_location where) {
  dos::Handle handle = dos::kNoHandle;
  int error = dos::OpenPlainFile(name, kReadMode, &handle);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kOpenForReading, where);
  file->handle = handle;
  file->writing = false;
  file->start = 0;
  file->end = 0;
  file->at_ctrl_z = false;
  file->at_end = false;
}

void TextRewrite(TextFile* file, const ShortString& name, std::source_location where) {
  dos::Handle handle = dos::kNoHandle;
  int error = dos::Create(name, 0, &handle);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kCreate, where);
  StartWriting(file, handle);
}

int TextOpenForAppendGivingError(TextFile* file, const ShortString& name) {
  dos::Handle handle = dos::kNoHandle;
  // The open that never follows a link, so that a file appended to is
  // written where its name stands, and never cuts, so that a file another
  // program made a moment before keeps what it holds.
  int error = dos::OpenOrCreate(name, kReadWriteMode, &handle);
  if (error != dos::kOk) return error;
  StartWriting(file, handle);
  return dos::kOk;
}

void TextOpenForAppend(TextFile* file, const ShortString& name, std::source_location where) {
  int error = TextOpenForAppendGivingError(file, name);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kOpenForWriting, where);
}

void TextSeekEnd(TextFile* file, std::source_location where) {
  FileTail tail;
  int error = ReadTail(file->handle, &tail);
  if (error == dos::kOk) error = CutAtTrailingCtrlZ(file->handle, tail);
  int64_t position = 0;
  if (error == dos::kOk) error = SeekTo(file->handle, dos::kFromEnd, 0, &position);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kFindEnd, where);
}

int TextSeekEndAfterPowerLossGivingError(TextFile* file, int64_t* cut) {
  *cut = 0;
  FileTail tail;
  if (int error = ReadTail(file->handle, &tail); error != dos::kOk) return error;
  if (int error = CutPowerLossTail(file->handle, tail, cut); error != dos::kOk) return error;
  // Only a file that was cut is read again for the Ctrl-Z rule.
  if (*cut > 0) {
    if (int error = ReadTail(file->handle, &tail); error != dos::kOk) return error;
  }
  if (int error = CutAtTrailingCtrlZ(file->handle, tail); error != dos::kOk) return error;
  int64_t position = 0;
  return SeekTo(file->handle, dos::kFromEnd, 0, &position);
}

int64_t TextSeekEndAfterPowerLoss(TextFile* file, std::source_location where) {
  int64_t cut = 0;
  int error = TextSeekEndAfterPowerLossGivingError(file, &cut);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kFindEnd, where);
  return cut;
}

void TextAppend(TextFile* file, const ShortString& name, std::source_location where) {
  TextOpenForAppend(file, name, where);
  TextSeekEnd(file, where);
}

bool TextEof(TextFile* file, std::source_location where) {
  if (file->at_ctrl_z) return true;
  if (!FillBuffer(file, where)) return true;
  // A Ctrl-Z is never taken, so once seen it ends the text for good.
  if (file->buffer[file->start] == kCtrlZ) file->at_ctrl_z = true;
  return file->at_ctrl_z;
}

void TextReadLine(TextFile* file, ShortString* line, std::source_location where) {
  line->Assign("");
  // Take bytes up to the line's stop, keeping at most 255; the rest of a
  // longer line is passed over without being copied anywhere.
  while (FillBuffer(file, where)) {
    const char* begin = file->buffer + file->start;
    const char* stop = begin;
    const char* limit = file->buffer + file->end;
    while (stop < limit && !IsLineStop(*stop)) ++stop;
    line->Append(std::string_view(begin, static_cast<size_t>(stop - begin)));
    file->start = static_cast<uint32_t>(stop - file->buffer);
    if (stop < limit) break;
  }
  if (!FillBuffer(file, where)) return;
  char c = file->buffer[file->start];
  if (c == kCtrlZ) return;  // left in place: it ends the text
  ++file->start;
  if (c == kCarriageReturn && FillBuffer(file, where) && file->buffer[file->start] == kLineFeed) {
    ++file->start;
  }
}

void TextWrite(TextFile* file, std::string_view text, std::source_location where) {
  while (!text.empty()) {
    if (file->end == sizeof file->buffer) FlushBuffer(file, where);
    size_t room = sizeof file->buffer - file->end;
    size_t n = text.size() < room ? text.size() : room;
    std::memcpy(file->buffer + file->end, text.data(), n);
    file->end += static_cast<uint32_t>(n);
    text.remove_prefix(n);
  }
}

void TextWriteLine(TextFile* file, std::source_location where) { TextWrite(file, "\r\n", where); }

void TextClose(TextFile* file, std::source_location where) {
  // A file written to fails its close by what it still had to write.
  FailedOperation operation = file->writing ? FailedOperation::kWrite : FailedOperation::kClose;
  int error = TextCloseGivingError(file);
  if (error != dos::kOk) RuntimeAbort(error, operation, where);
}

int TextCloseGivingError(TextFile* file) {
  int error = file->writing ? WriteBuffer(file) : dos::kOk;
  // The handle goes also after a failed write, and the first failure is
  // the one given.
  int close_error = dos::Close(file->handle);
  if (error == dos::kOk) error = close_error;
  file->handle = dos::kNoHandle;
  file->writing = false;
  file->start = 0;
  file->end = 0;
  return error;
}

// --- Files of bytes ------------------------------------------------------

void ByteReset(ByteFile* file, const ShortString& name, uint8_t mode, std::source_location where) {
  dos::Handle handle = dos::kNoHandle;
  int error = dos::OpenPlainFile(name, mode, &handle);
  if (error != dos::kOk) RuntimeAbort(error, OpenOperation(mode), where);
  file->handle = handle;
}

int64_t ByteSeek(ByteFile* file, uint8_t method, int64_t offset) {
  int64_t position = -1;
  if (dos::Seek(file->handle, method, offset, &position) != dos::kOk) return -1;
  return position;
}

int64_t ByteFileSize(ByteFile* file) {
  int64_t size = -1;
  if (dos::GetFileSize(file->handle, &size) != dos::kOk) return -1;
  return size;
}

void ByteClose(ByteFile* file, std::source_location where) {
  int error = dos::Close(file->handle);
  if (error != dos::kOk) RuntimeAbort(error, FailedOperation::kClose, where);
  file->handle = dos::kNoHandle;
}
