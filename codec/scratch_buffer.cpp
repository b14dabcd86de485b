/*
 * Backs the zero-filled byte buffers with a countdown that tests can set: Allocate asks
 * MayAllocate before it touches the heap, so a spent count looks the same as exhausted memory.
 */
#include "codec/scratch_buffer.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace vintrels {
namespace {

// Negative: no allocation is made to fail. Atomic: instances allocate on many threads.
std::atomic<int> allocationsLeftForTesting{-1};

}  // namespace

void FailAllocationsAfterForTesting(int count) { allocationsLeftForTesting = count; }

bool MayAllocate() {
  int left = allocationsLeftForTesting.load(std::memory_order_relaxed);
  // A failed exchange reloads `left`, so threads never spend one unit twice: a count of 2 grants
  // two calls, and the third sees 0.
  while (left > 0) {
    if (allocationsLeftForTesting.compare_exchange_weak(left, left - 1,
                                                        std::memory_order_relaxed)) {
      return true;
    }
  }
  return left < 0;
}

bool ScratchBuffer::Allocate(std::uint64_t byteCount) {
  Release();
  if (byteCount > SIZE_MAX || !MayAllocate()) return false;
  bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(byteCount)]());
  if (bytes == nullptr) return false;
  size = static_cast<std::size_t>(byteCount);
  return true;
}

void ScratchBuffer::Release() {
  bytes.reset();
  size = 0;
}

}  // namespace vintrels
