#include "decode/kernel_set.h"

#if defined(VINTRELS_X86_KERNELS)
#include "decode/x86_kernels.h"
#endif

namespace vintrels {
namespace {

bool DecodeYuy2Median(const DecodeTableSet& tables, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd,
                      std::size_t stride) {
  const bool inside = DecodeYuy2(tables, data, dataEnd, out, outEnd);
  RestoreMedian(out, outEnd, stride);
  return inside;
}

}  // namespace

const DecodeKernelSet& PortableDecodeKernels() {
  static constexpr DecodeKernelSet kPortable = {
      DecodeYuy2,      DecodeYuy2Left, DecodeRgb24, DecodeRgb24Decorr, DecodeRgb32,
      DecodeRgb32Decorr, DecodeRgba,   DecodeRgbaDecorr, RestoreGradient, RestoreMedian,
      Yuy2ToRgb24,     Yuy2ToRgb32,    UyvyToRgb24, UyvyToRgb32,     DecodeYuy2Median,
      DecodeSymbolRun, DecodeSymbolRuns, RestoreLeftRun, RestoreMedianPart,
  };
  return kPortable;
}

const DecodeKernelSet& DecodeKernelsFor(platform::KernelLevel level) {
#if defined(VINTRELS_X86_KERNELS)
  static constexpr DecodeKernelSet kSse2 = {
      sse2::DecodeYuy2,        sse2::DecodeYuy2Left,    sse2::DecodeRgb24,
      sse2::DecodeRgb24Decorr, sse2::DecodeRgb32,       sse2::DecodeRgb32Decorr,
      sse2::DecodeRgba,        sse2::DecodeRgbaDecorr,  sse2::RestoreGradient,
      sse2::RestoreMedian,     sse2::Yuy2ToRgb24,       sse2::Yuy2ToRgb32,
      sse2::UyvyToRgb24,       sse2::UyvyToRgb32,       sse2::DecodeYuy2Median,
      sse2::DecodeRun,         sse2::DecodeRuns,        sse2::RestoreLeftRun,    sse2::RestoreMedianPart,
  };
  static constexpr DecodeKernelSet kAvx2 = {
      avx2::DecodeYuy2,        avx2::DecodeYuy2Left,    avx2::DecodeRgb24,
      avx2::DecodeRgb24Decorr, avx2::DecodeRgb32,       avx2::DecodeRgb32Decorr,
      avx2::DecodeRgba,        avx2::DecodeRgbaDecorr,  avx2::RestoreGradient,
      avx2::RestoreMedian,     avx2::Yuy2ToRgb24,       avx2::Yuy2ToRgb32,
      avx2::UyvyToRgb24,       avx2::UyvyToRgb32,       avx2::DecodeYuy2Median,
      avx2::DecodeRun,         avx2::DecodeRuns,        avx2::RestoreLeftRun,    avx2::RestoreMedianPart,
  };
  // Never a set this processor cannot run, whoever asks.
  if (level > platform::DetectedKernelLevel()) level = platform::DetectedKernelLevel();
  if (level >= platform::KernelLevel::kAvx2) return kAvx2;
  if (level >= platform::KernelLevel::kSse2) return kSse2;
#else
  (void)level;
#endif
  return PortableDecodeKernels();
}

const DecodeKernelSet& SelectedDecodeKernels() {
  // Chosen once: the level never changes within a process.
  static const DecodeKernelSet& selected = DecodeKernelsFor(platform::ActiveKernelLevel());
  return selected;
}

}  // namespace vintrels
