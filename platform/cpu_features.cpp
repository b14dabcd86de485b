/*
 * Settles the vector level by taking the minimum of what the processor reports, what the
 * environment variable names and what the process limit allows. The first ActiveKernelLevel call
 * stores the result in an atomic, and later calls return it without looking at those inputs again.
 */
#include "platform/cpu_features.h"

#include <atomic>
#include <cstdlib>

#include "platform/platform.h"

namespace vintrels::platform {

KernelLevel DetectedKernelLevel() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __builtin_cpu_init();
  // A processor that reports AVX2 without BMI2 drops to kSse2, since kAvx2 promises both.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return KernelLevel::kAvx2;
  if (__builtin_cpu_supports("sse2")) return KernelLevel::kSse2;
#endif
  return KernelLevel::kPortable;
}

bool ParseKernelLevel(const char* text, KernelLevel& level) {
  if (text == nullptr) return false;
  constexpr KernelLevel kAll[] = {KernelLevel::kPortable, KernelLevel::kSse2,
                                  KernelLevel::kAvx2};
  for (const KernelLevel candidate : kAll) {
    if (CompareNoCase(text, KernelLevelName(candidate)) == 0) {
      level = candidate;
      return true;
    }
  }
  return false;
}

const char* KernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::kPortable: return "portable";
    case KernelLevel::kSse2: return "sse2";
    case KernelLevel::kAvx2: return "avx2";
  }
  return "portable";
}

namespace {

// Starts at the highest level, so it restricts nothing until LimitKernelLevel stores a lower one;
// each store replaces the last.
std::atomic<int> levelLimit{static_cast<int>(KernelLevel::kAvx2)};

}  // namespace

void LimitKernelLevel(KernelLevel level) {
  levelLimit.store(static_cast<int>(level), std::memory_order_release);
}

KernelLevel ActiveKernelLevel() {
  // -1: not decided yet. Threads that race here compute the same answer.
  static std::atomic<int> active{-1};
  int level = active.load(std::memory_order_acquire);
  if (level >= 0) return static_cast<KernelLevel>(level);
  KernelLevel chosen = DetectedKernelLevel();
  KernelLevel forced = chosen;
  // Unset or unknown text fails the parse. With kSse2 detected, "avx2" changes nothing and
  // "portable" gives kPortable.
  if (ParseKernelLevel(std::getenv(kKernelLevelVariable), forced) && forced < chosen) {
    chosen = forced;
  }
  const auto limit = static_cast<KernelLevel>(levelLimit.load(std::memory_order_acquire));
  if (limit < chosen) chosen = limit;
  active.store(static_cast<int>(chosen), std::memory_order_release);
  return chosen;
}

}  // namespace vintrels::platform
