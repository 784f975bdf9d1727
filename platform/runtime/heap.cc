#include "platform/runtime/heap.h"

#include <cstdlib>

namespace {

// On Linux the heap is as large as the copier could ask for (it caps the
// buffer at 65520 bytes), so the largest free block is given as 1 MiB; a
// test limit stands in for the small DOS heaps that refuse a buffer.
constexpr uint32_t kLargestBlock = 1u << 20;
uint32_t test_limit = 0;

}  // namespace

uint32_t HeapMaxAvail() { return test_limit != 0 ? test_limit : kLargestBlock; }

void* HeapGetMem(size_t size) {
  if (test_limit != 0 && size > test_limit) return nullptr;
  return std::malloc(size);
}

void HeapFreeMem(void* block) { std::free(block); }

void SetHeapLimitForTesting(uint32_t bytes) { test_limit = bytes; }
