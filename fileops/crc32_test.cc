// The CRC-32: known values, the sliced form against the bytewise one, and
// the CRC of a file on the real file system.
#include "fileops/crc32.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace {

using testing_support::RandomBytes;
using testing_support::TempFolder;
using testing_support::WriteFile;

uint32_t CrcOf(const std::string& bytes) { return Crc32Update(0, bytes.data(), bytes.size()); }

TEST(Crc32Test, KnownValues) {
  struct Case {
    std::string bytes;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(32, '\0'), 0x190A55AD},
      {std::string(32, '\xFF'), 0xFF6CAB0B},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CrcOf(c.bytes), c.crc) << '"' << c.bytes << '"';
    EXPECT_EQ(Crc32UpdateSliced(0, c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
    EXPECT_EQ(Crc32UpdateBytewise(0, c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
  }
}

// Every length from 0 to 100 and some longer ones, at every alignment of
// the start within a word, and split at a random point: the sliced form,
// and the folded one where the processor has it, give what the bytewise
// one gives.
TEST(Crc32Test, SlicedAndFoldedAgreeWithBytewise) {
  std::mt19937 random(20261224);
  std::string bytes = RandomBytes(&random, 70000);
  std::uniform_int_distribution<size_t> long_length(101, 65000);
  for (size_t round = 0; round < 300; ++round) {
    size_t length = round <= 100 ? round : long_length(random);
    for (size_t offset = 0; offset < 8; ++offset) {
      const char* data = bytes.data() + offset;
      uint32_t expected = Crc32UpdateBytewise(0, data, length);
      ASSERT_EQ(Crc32UpdateSliced(0, data, length), expected) << length << " at " << offset;
      ASSERT_EQ(Crc32Update(0, data, length), expected) << length << " at " << offset;
      size_t split = std::uniform_int_distribution<size_t>(0, length)(random);
      uint32_t first = Crc32Update(0, data, split);
      ASSERT_EQ(Crc32Update(first, data + split, length - split), expected)
          << length << " split at " << split;
      ASSERT_EQ(Crc32UpdateSliced(Crc32UpdateSliced(0, data, split), data + split, length - split),
                expected)
          << length << " split at " << split;
    }
  }
}

TEST(Crc32Test, FileIsReadWholeAcrossPieces) {
  TempFolder folder;
  folder.Enter();
  std::mt19937 random(7);
  // Sizes around the read's piece of 60 KiB, and none at all.
  for (size_t size : {size_t{0}, size_t{1}, size_t{61439}, size_t{61440}, size_t{61441},
                      size_t{3 * 61440 + 17}}) {
    std::string bytes = RandomBytes(&random, size);
    WriteFile(folder / "FILE.ZIP", bytes);
    uint32_t crc = 1;
    int64_t length = -1;
    ASSERT_TRUE(FileCrc32("FILE.ZIP", &crc, &length)) << size;
    EXPECT_EQ(crc, CrcOf(bytes)) << size;
    EXPECT_EQ(length, static_cast<int64_t>(size));
  }
}

TEST(Crc32Test, WhatIsNoPlainFileIsNotRead) {
  TempFolder folder;
  folder.Enter();
  WriteFile(folder / "REAL.ZIP", "content");
  ASSERT_EQ(symlink("REAL.ZIP", (folder / "LINK.ZIP").c_str()), 0);
  ASSERT_EQ(mkfifo((folder / "FIFO.ZIP").c_str(), 0600), 0);
  uint32_t crc = 0;
  int64_t length = 0;
  for (const char* name : {"LINK.ZIP", "FIFO.ZIP", "MISSING.ZIP"}) {
    EXPECT_FALSE(FileCrc32(name, &crc, &length)) << name;
  }
}

}  // namespace
