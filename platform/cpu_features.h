// Which vector instruction sets the kernels may use on this machine. The kernel tables ask
// here once; nothing else needs to know that vector code exists.
#pragma once

namespace vintrels::platform {

// Ordered: each level includes the ones below it.
enum class KernelLevel : int {
  kPortable = 0,
  kSse2 = 1,
  kAvx2 = 2,  // with BMI2, which every processor with AVX2 has
};

// The highest level this processor supports (x86 only; everything else is portable).
KernelLevel DetectedKernelLevel();

// "portable", "sse2" or "avx2" (any case); false for any other text, `level` unchanged.
bool ParseKernelLevel(const char* text, KernelLevel& level);
const char* KernelLevelName(KernelLevel level);

// The level the kernels run at: the detected one, lowered by the environment variable
// VINTRELS_KERNELS when it names a lower one, and by LimitKernelLevel (a higher one than the
// processor has is never taken). Decided once per process.
KernelLevel ActiveKernelLevel();

// Lowers the level as the environment variable does, for a setting the host program's user
// chose. Takes effect only when called before the first ActiveKernelLevel() of the process:
// the kernel tables are chosen once.
void LimitKernelLevel(KernelLevel level);

// The environment variable that forces a lower level, for tests and benchmarks.
constexpr const char* kKernelLevelVariable = "VINTRELS_KERNELS";

}  // namespace vintrels::platform
