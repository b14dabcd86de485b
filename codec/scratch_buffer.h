// Owned byte buffers of the streams, and the allocation gate every allocation of the codec
// passes, so that tests can make any one of them fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vintrels {

// An owned byte buffer; begin steps allocate, end steps release.
struct ScratchBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;

  std::uint8_t* data() const { return bytes.get(); }
  // Zero-filled, so a frame cut short still converts defined bytes. False when memory ran
  // out; the buffer is then empty.
  [[nodiscard]] bool Allocate(std::uint64_t byteCount);
  void Release();
};

// Tests: the next `count` allocations of instances, tables and scratch buffers succeed and
// every later one fails; a negative count lets all succeed again.
void FailAllocationsAfterForTesting(int count);
// True when the next allocation may go ahead (counts it).
bool MayAllocate();

}  // namespace vintrels
