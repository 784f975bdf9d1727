// The CRC-32 of zip (and of PNG, Ethernet and the TICs of file echoes):
// polynomial EDB88320h in its reflected form, started at FFFFFFFFh and
// inverted at the end; and the CRC-32 of a file of the inbound.
#ifndef VEKTIC_FILEOPS_CRC32_H_
#define VEKTIC_FILEOPS_CRC32_H_

#include <cstddef>
#include <cstdint>

#include "platform/base/short_string.h"

// The CRC-32 of `length` bytes at `data`, continued from `crc`, the CRC of
// the bytes before them (0 for none): Crc32Update(Crc32Update(0, a), b) is
// the CRC of a followed by b.  Folded with the carry-less multiply where
// the processor has it, else sliced.  Cannot fail.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
// The same value through sixteen tables, sixteen bytes a round, on every
// processor.  Cannot fail.
uint32_t Crc32UpdateSliced(uint32_t crc, const void* data, size_t length);
// The same value, one byte at a time through one table: the reference that
// the other forms are held to.  Cannot fail.
uint32_t Crc32UpdateBytewise(uint32_t crc, const void* data, size_t length);

// The CRC-32 of the plain file `name`, read once from its start to its
// end, and the number of bytes read.  Only a plain file that is the entry
// itself is read: a symbolic link is never followed, and a FIFO, a socket
// or a device is no file.  False when the file cannot be opened or a read
// fails (or no buffer can be had); `*crc` and `*length` are then unset.
bool FileCrc32(ShortString name, uint32_t* crc, int64_t* length);

#endif  // VEKTIC_FILEOPS_CRC32_H_
