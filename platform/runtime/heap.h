// The heap: the largest free block, allocation and release of one block.
#ifndef VEKTIC_PLATFORM_RUNTIME_HEAP_H_
#define VEKTIC_PLATFORM_RUNTIME_HEAP_H_

#include <cstddef>
#include <cstdint>

// The size of the largest block that can be allocated now.  On Linux this is
// as much as the copier would ever ask for, unless a test limit is set.
uint32_t HeapMaxAvail();
// A block of `size` bytes, or nullptr when it cannot be had.
void* HeapGetMem(size_t size);
// Releases a block from HeapGetMem; nullptr is ignored.
void HeapFreeMem(void* block);
// Makes HeapMaxAvail answer `bytes` (and HeapGetMem refuse larger blocks),
// for tests; 0 clears the limit.
void SetHeapLimitForTesting(uint32_t bytes);

#endif  // VEKTIC_PLATFORM_RUNTIME_HEAP_H_
