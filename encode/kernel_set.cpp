/*
 * Maps an instruction-set level to a constant table of kernel pointers, with the portable table as
 * the fallback when no x86 one applies. The tables have static storage, so callers may keep the
 * returned references.
 */
#include "encode/kernel_set.h"

#include "encode/rgb_to_yuy2.h"
#if defined(VINTRELS_X86_KERNELS)
#include "encode/x86_kernels.h"
#endif

namespace vintrels {

const EncodeKernelSet& PortableEncodeKernels() {
  // Entries are positional and must follow the field order of EncodeKernelSet; the eight coders
  // share one type, so swapping two still compiles.
  static constexpr EncodeKernelSet kPortable = {
      EncodeYuy2,      EncodeYuy2Left,    EncodeUyvy,        EncodeUyvyLeft,
      EncodeRgb24,     EncodeRgb24Decorr, EncodeRgba,        EncodeRgbaDecorr,
      PredictGradient, PredictMedianYuy2, PredictMedianUyvy, Rgb24ToYuy2,
  };
  return kPortable;
}

const EncodeKernelSet& EncodeKernelsFor(platform::KernelLevel level) {
  using platform::KernelLevel;
  // Capping comes first, so asking for kAvx2 on a processor that stops at kSse2 yields kSse2.
  if (level > platform::DetectedKernelLevel()) level = platform::DetectedKernelLevel();
#if defined(VINTRELS_X86_KERNELS)
  // The coders are scalar and shared; the passes over whole frames are per instruction set.
  static constexpr EncodeKernelSet kSse2 = {
      x86::EncodeYuy2,          x86::EncodeYuy2Left,        x86::EncodeUyvy,
      x86::EncodeUyvyLeft,      x86::EncodeRgb24,           x86::EncodeRgb24Decorr,
      x86::EncodeRgba,          x86::EncodeRgbaDecorr,      x86::PredictGradientSse2,
      x86::PredictMedianYuy2Sse2, x86::PredictMedianUyvySse2, x86::Rgb24ToYuy2Sse2,
  };
  static constexpr EncodeKernelSet kAvx2 = {
      x86::EncodeYuy2,          x86::EncodeYuy2Left,        x86::EncodeUyvy,
      x86::EncodeUyvyLeft,      x86::EncodeRgb24,           x86::EncodeRgb24Decorr,
      x86::EncodeRgba,          x86::EncodeRgbaDecorr,      x86::PredictGradientAvx2,
      x86::PredictMedianYuy2Avx2, x86::PredictMedianUyvyAvx2, x86::Rgb24ToYuy2Avx2,
  };
  // Highest level first: kAvx2 would also pass the kSse2 test.
  if (level >= KernelLevel::kAvx2) return kAvx2;
  if (level >= KernelLevel::kSse2) return kSse2;
#endif
  return PortableEncodeKernels();
}

const EncodeKernelSet& SelectedEncodeKernels() {
  // Initialized once, on the first call; a later change of the active level has no effect here.
  static const EncodeKernelSet& selected = EncodeKernelsFor(platform::ActiveKernelLevel());
  return selected;
}

}  // namespace vintrels
