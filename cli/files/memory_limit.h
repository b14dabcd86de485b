// How much memory this process may still take: the least of the free memory, its control
// group's limit and its own limits (ulimit -v, ulimit -d). The commands size the frames they
// keep in flight by it.
#pragma once

#include <cstdint>
#include <limits>

namespace vintrels::cli {

struct MemoryLimit {
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();  // the maximum: nothing says
  const char* source = "";    // what sets it, for messages: "the free memory", ...
  bool addressSpace = false;  // a limit on address space: every thread's stack counts too
};

MemoryLimit AvailableMemory();
// The address space the stack of each new thread takes.
std::uint64_t ThreadStackBytes();
// Makes every thread allocate from one arena of the C library's allocator, for the rest of the
// process, where the allocator would give each new thread an arena of its own that reserves
// address space (64 MB with glibc) however little it holds. Call before the threads start.
void ShareOneAllocatorArena();

}  // namespace vintrels::cli
