// The CRC-32, sliced by sixteen, and the CRC of a file.
//
// The bytewise form takes one table look per byte, and each look waits for
// the one before it: about 400 MB/s.  Sliced by sixteen, one round takes
// sixteen bytes with sixteen looks into sixteen tables that do not wait for
// each other, and the processor makes them side by side: several GB/s, well
// above what a read from the page cache gives, so that a file's CRC costs
// about what reading it costs.  Slicing by eight makes half the looks
// per round but rounds twice as many, and comes to about two thirds of the
// speed; the sixteen tables take 16 KiB, which stay in the first-level
// cache while a file is read.  A folding with the carry-less multiply of
// newer processors goes faster still, but is tied to one instruction set.
#include "fileops/crc32.h"

#include <array>

#include "fileops/fileops.h"
#include "platform/runtime/heap.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;
constexpr int kSlices = 16;

using CrcTables = std::array<std::array<uint32_t, 256>, kSlices>;

// Table 0 is the CRC of each byte value alone; table k that of the byte
// followed by k zero bytes, so that one round can take a byte at its
// distance from the round's end.
constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kPolynomial : 0);
    tables[0][byte] = crc;
  }
  for (int slice = 1; slice < kSlices; ++slice) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      uint32_t before = tables[slice - 1][byte];
      tables[slice][byte] = (before >> 8) ^ tables[0][before & 0xFF];
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

// The four bytes at `bytes` as a number, the first byte lowest (compilers
// make this one load on a little-endian processor).
uint32_t LoadLittleEndian(const unsigned char* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// The looks of the four bytes of `word`, which stand `distance` to
// `distance` - 3 bytes before the end of the round.
uint32_t LookUpWord(uint32_t word, int distance) {
  return kTables[distance][word & 0xFF] ^ kTables[distance - 1][(word >> 8) & 0xFF] ^
         kTables[distance - 2][(word >> 16) & 0xFF] ^ kTables[distance - 3][word >> 24];
}

// The running CRC register (inverted) through `length` bytes, one at a time.
uint32_t UpdateBytewise(uint32_t state, const unsigned char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) state = (state >> 8) ^ kTables[0][(state ^ bytes[i]) & 0xFF];
  return state;
}

// The CRC of a file is read in pieces of this many bytes, a whole number of
// pages, so that every read after the first starts on a page of the file.
constexpr uint16_t kReadSize = 60 * 1024;

// Read access only, so that a read-only file is read too; the sharing mode
// is that of the TIC reader's open.
constexpr uint8_t kReadMode = dos::OpenMode(dos::kRead);

}  // namespace

uint32_t Crc32UpdateBytewise(uint32_t crc, const void* data, size_t length) {
  return ~UpdateBytewise(~crc, static_cast<const unsigned char*>(data), length);
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  uint32_t state = ~crc;
  while (length >= kSlices) {
    // The register meets the round's first four bytes; the bytes after
    // them are looked up as they are.
    uint32_t first = LoadLittleEndian(bytes) ^ state;
    state = LookUpWord(first, 15) ^ LookUpWord(LoadLittleEndian(bytes + 4), 11) ^
            LookUpWord(LoadLittleEndian(bytes + 8), 7) ^
            LookUpWord(LoadLittleEndian(bytes + 12), 3);
    bytes += kSlices;
    length -= kSlices;
  }
  return ~UpdateBytewise(state, bytes, length);
}

bool FileCrc32(ShortString name, uint32_t* crc, int64_t* length) {
  void* buffer = HeapGetMem(kReadSize);
  if (buffer == nullptr) return false;
  DosHandle handle = DosOpenPlainFile(name, kReadMode);
  bool read = handle != dos::kNoHandle;
  uint32_t value = 0;
  int64_t total = 0;
  while (read) {
    uint16_t done = 0;
    if (dos::Read(handle, buffer, kReadSize, &done) != dos::kOk) {
      read = false;
    } else if (done == 0) {
      break;
    } else {
      value = Crc32Update(value, buffer, done);
      total += done;
    }
  }
  if (handle != dos::kNoHandle) DosClose(handle);
  HeapFreeMem(buffer);
  if (!read) return false;
  *crc = value;
  *length = total;
  return true;
}
