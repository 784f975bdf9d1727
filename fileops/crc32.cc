// The CRC-32: folded with the carry-less multiply where the processor has
// one, else sliced by sixteen; and the CRC of a file.
//
// The bytewise form takes one table look per byte, and each look waits for
// the one before it: about 0.4 GB/s.  Sliced by sixteen, one round takes
// sixteen bytes with sixteen looks into sixteen tables that do not wait for
// each other, and the processor makes them side by side: about 3.2 GB/s on
// the benchmark's machine.  Slicing by eight makes half the looks per round
// but twice the rounds, and gives about 2 GB/s there; the sixteen tables
// take 16 KiB, which stay in the first-level cache while a file is read.
//
// Sliced, the CRC of a 1 GiB file read from the page cache still took half
// as long as the whole durable copy of it.  The carry-less multiply of
// x86-64 processors (PCLMULQDQ, in every one since 2010) folds 64 bytes a
// round by the powers of x that stand for their distance, at about 13 GB/s
// there, and the check then costs little more than the read; the sliced
// form stays for processors without it and for the last bytes.
#include "fileops/crc32.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The register through `length` bytes, sixteen at a time, the rest one at
// a time.
uint32_t UpdateSliced(uint32_t state, const unsigned char* bytes, size_t length) {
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
  return UpdateBytewise(state, bytes, length);
}

// The folding takes at least one block of this many bytes.
constexpr size_t kFoldBlock = 64;

#if defined(__x86_64__)
// The constants of the folding, bit-reflected as the CRC is, each a 33-bit
// remainder modulo the polynomial P: x^(512+32) and x^(512-32) mod P fold
// one of the four 128-bit lanes 512 bits on, x^(128+32) and x^(128-32)
// fold 128 bits on, x^64 mod P folds 64 bits to 32; then P itself and
// floor(x^64 / P) make the Barrett reduction to the CRC.
constexpr int64_t kFold512Low = 0x154442BD4, kFold512High = 0x1C6E41596;
constexpr int64_t kFold128Low = 0x1751997D0, kFold128High = 0x0CCAA009E;
constexpr int64_t kFold64 = 0x163CD6124;
constexpr int64_t kPolynomialFull = 0x1DB710641, kBarrett = 0x1F7011641;

// One fold: the 128-bit lane `x` times the pair of constants `k` (low half
// by low half, high by high), added to `y`, the 16 bytes that stand as far
// on as the constants say.
__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i x, __m128i k, __m128i y) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), y);
}

__attribute__((target("pclmul,sse4.1"))) __m128i Load(const unsigned char* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The register through `length` bytes, a multiple of 16 and at least 64:
// four lanes of 128 bits folded on 64 bytes a round, then into one lane,
// which takes the remaining 16-byte blocks, and reduced to 32 bits.
__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateFolded(uint32_t state,
                                                               const unsigned char* bytes,
                                                               size_t length) {
  __m128i lane1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i lane2 = Load(bytes + 16);
  __m128i lane3 = Load(bytes + 32);
  __m128i lane4 = Load(bytes + 48);
  bytes += 64;
  length -= 64;
  const __m128i by512 = _mm_set_epi64x(kFold512High, kFold512Low);
  while (length >= 64) {
    lane1 = Fold(lane1, by512, Load(bytes));
    lane2 = Fold(lane2, by512, Load(bytes + 16));
    lane3 = Fold(lane3, by512, Load(bytes + 32));
    lane4 = Fold(lane4, by512, Load(bytes + 48));
    bytes += 64;
    length -= 64;
  }
  const __m128i by128 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m128i lane = Fold(Fold(Fold(lane1, by128, lane2), by128, lane3), by128, lane4);
  for (; length >= 16; bytes += 16, length -= 16) lane = Fold(lane, by128, Load(bytes));

  // 128 bits to 64, then to 32 and the Barrett reduction.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  lane = _mm_xor_si128(_mm_srli_si128(lane, 8), _mm_clmulepi64_si128(lane, by128, 0x10));
  lane = _mm_xor_si128(
      _mm_clmulepi64_si128(_mm_and_si128(lane, low32), _mm_set_epi64x(0, kFold64), 0x00),
      _mm_srli_si128(lane, 4));
  const __m128i barrett = _mm_set_epi64x(kBarrett, kPolynomialFull);
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(lane, low32), barrett, 0x10);
  __m128i product = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(lane, product), 1));
}
#endif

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

uint32_t Crc32UpdateSliced(uint32_t crc, const void* data, size_t length) {
  return ~UpdateSliced(~crc, static_cast<const unsigned char*>(data), length);
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  uint32_t state = ~crc;
#if defined(__x86_64__)
  static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (folds && length >= kFoldBlock) {
    size_t folded = length & ~size_t{15};
    state = UpdateFolded(state, bytes, folded);
    bytes += folded;
    length -= folded;
  }
#endif
  return ~UpdateSliced(state, bytes, length);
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
