#include "cli/files/memory_limit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vintrels::cli {
namespace {

void Consider(MemoryLimit& limit, std::uint64_t bytes, const char* source, bool addressSpace) {
  if (bytes < limit.bytes) limit = {bytes, source, addressSpace};
}

#if defined(__linux__)

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// The first number of a small file ("max" and unreadable files give kUnlimited).
std::uint64_t ReadNumber(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return kUnlimited;
  unsigned long long value = 0;
  const bool read = std::fscanf(file, "%llu", &value) == 1;
  std::fclose(file);
  return read ? value : kUnlimited;
}

// A "Name:   1234 kB" line of /proc/meminfo or /proc/self/status, in bytes.
std::uint64_t ReadKilobytesField(const char* path, const char* name) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) return kUnlimited;
  char line[256];
  std::uint64_t value = kUnlimited;
  const std::size_t length = std::strlen(name);
  while (std::fgets(line, sizeof line, file)) {
    unsigned long long kb = 0;
    if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
        std::sscanf(line + length + 1, "%llu", &kb) == 1) {
      value = kb * 1024;
      break;
    }
  }
  std::fclose(file);
  return value;
}

std::uint64_t Left(std::uint64_t limit, std::uint64_t used) {
  if (limit == kUnlimited) return kUnlimited;
  return used == kUnlimited || used >= limit ? 0 : limit - used;
}

// What the control groups of this process leave: cgroup v2 limits from its own group up to
// the root, else the v1 memory controller's.
std::uint64_t ControlGroupLeft() {
  std::FILE* file = std::fopen("/proc/self/cgroup", "r");
  if (!file) return kUnlimited;
  std::string unified, memoryV1;
  char line[1024];
  while (std::fgets(line, sizeof line, file)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.compare(0, 3, "0::") == 0) unified = text.substr(3);
    const std::size_t controllers = text.find(':');
    const std::size_t path = text.find(':', controllers + 1);
    if (controllers != std::string::npos && path != std::string::npos) {
      // Built by appending only: GCC 12 warns wrongly (-Wrestrict) about "," + std::string.
      std::string names(1, ',');
      names.append(text, controllers + 1, path - controllers - 1).append(1, ',');
      if (names.find(",memory,") != std::string::npos) memoryV1 = text.substr(path + 1);
    }
  }
  std::fclose(file);
  std::uint64_t left = kUnlimited;
  if (!unified.empty()) {
    for (std::string group = unified;;) {
      const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
      const std::uint64_t max = ReadNumber(folder + "/memory.max");
      if (max != kUnlimited) {
        const std::uint64_t current = ReadNumber(folder + "/memory.current");
        left = std::min(left, Left(max, current));
      }
      const std::size_t slash = group.find_last_of('/');
      if (group == "/" || slash == std::string::npos) break;
      group = slash == 0 ? "/" : group.substr(0, slash);
    }
  }
  if (!memoryV1.empty()) {
    // In a container the group's own folder is usually mounted as the root.
    for (const std::string& folder :
         {"/sys/fs/cgroup/memory" + memoryV1, std::string("/sys/fs/cgroup/memory")}) {
      const std::uint64_t max = ReadNumber(folder + "/memory.limit_in_bytes");
      // v1 reports "no limit" as a huge number near 2^63.
      if (max != kUnlimited && max < (std::uint64_t{1} << 60)) {
        left = std::min(left, Left(max, ReadNumber(folder + "/memory.usage_in_bytes")));
        break;
      }
    }
  }
  return left;
}

std::uint64_t SoftLimit(int resource) {
  struct rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

#endif

}  // namespace

MemoryLimit AvailableMemory() {
  MemoryLimit limit;
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    Consider(limit, status.ullAvailPhys, "the free memory", false);
    // A 32-bit process has 2 to 4 GB of address space, whatever the machine has.
    Consider(limit, status.ullAvailVirtual, "the address space of a 32-bit program", true);
  }
#elif defined(__linux__)
  std::uint64_t available = ReadKilobytesField("/proc/meminfo", "MemAvailable");
  if (available == kUnlimited) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
      available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
  }
  if (available != kUnlimited) Consider(limit, available, "the free memory", false);
  Consider(limit, ControlGroupLeft(), "the control group's memory limit", false);
  Consider(limit,
           Left(SoftLimit(RLIMIT_AS), ReadKilobytesField("/proc/self/status", "VmSize")),
           "the address space limit (ulimit -v)", true);
  Consider(limit,
           Left(SoftLimit(RLIMIT_DATA), ReadKilobytesField("/proc/self/status", "VmData")),
           "the data size limit (ulimit -d)", true);
#endif
  return limit;
}

std::uint64_t ThreadStackBytes() {
#if defined(_WIN32)
  return std::uint64_t{1} << 20;
#elif defined(__linux__)
  // New threads take the stack size limit as their stack (8 MB unless set otherwise), or
  // 32 MB without a limit.
  const std::uint64_t stack = SoftLimit(RLIMIT_STACK);
  if (stack == kUnlimited) return std::uint64_t{32} << 20;
  return std::max<std::uint64_t>(stack, std::uint64_t{1} << 20) + 4096;
#else
  return std::uint64_t{8} << 20;
#endif
}

void ShareOneAllocatorArena() {
#if defined(__GLIBC__)
  // Each arena past the first reserves 64 MB (128 MB while it is aligned): under ulimit -v,
  // eight workers' arenas took more than their frames and the run failed within its plan.
  // The workers allocate little once their buffers are sized, so one arena costs no time
  // (encode and decode -j 8 of 720p frames ran as fast).
  static_cast<void>(mallopt(M_ARENA_MAX, 1));
#endif
}

}  // namespace vintrels::cli
