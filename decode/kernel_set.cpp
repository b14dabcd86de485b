/*
 * Maps a processor level to a table of decode function pointers, so callers go through one set and
 * never test the processor themselves. The portable table is a constant; the lookup by level falls
 * from AVX2 through SSE2 to it, and the process-wide choice is that lookup made once for the
 * active level.
 */
#include "decode/kernel_set.h"

#if defined(VINTRELS_X86_KERNELS)
#include "decode/x86_kernels.h"
#endif

// Every set is filled by member name; one left out is an error, not a null kernel.
#pragma GCC diagnostic error "-Wmissing-field-initializers"

namespace vintrels {
namespace {

bool DecodeYuy2Median(const DecodeTableSet& tables, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd,
                      std::size_t stride) {
  const bool inside = DecodeYuy2(tables, data, dataEnd, out, outEnd);
  // Must follow the decode: it turns the residuals left in `out` into pixels in place. It runs
  // even when the codes ran out, since the decoder still fills the output from zero bits.
  RestoreMedian(out, outEnd, stride);
  return inside;
}

}  // namespace

const DecodeKernelSet& PortableDecodeKernels() {
  // Designated initializers must keep the struct's declaration order, so a new member goes at the
  // same place here. Static storage keeps the returned reference valid.
  static constexpr DecodeKernelSet kPortable = {
      .decodeYuy2 = DecodeYuy2,
      .decodeYuy2Left = DecodeYuy2Left,
      .decodeRgb24 = DecodeRgb24,
      .decodeRgb24Decorr = DecodeRgb24Decorr,
      .decodeRgb32 = DecodeRgb32,
      .decodeRgb32Decorr = DecodeRgb32Decorr,
      .decodeRgba = DecodeRgba,
      .decodeRgbaDecorr = DecodeRgbaDecorr,
      .decodeRgbTopDown = DecodeRgbTopDown,
      .restoreGradient = RestoreGradient,
      .restoreMedian = RestoreMedian,
      .yuy2ToRgb24 = Yuy2ToRgb24,
      .yuy2ToRgb32 = Yuy2ToRgb32,
      .uyvyToRgb24 = UyvyToRgb24,
      .uyvyToRgb32 = UyvyToRgb32,
      .yuy2ToTopDownRgb24 = Yuy2ToTopDownRgb24,
      .yuy2ToTopDownRgba = Yuy2ToTopDownRgba,
      .uyvyToTopDownRgb24 = UyvyToTopDownRgb24,
      .uyvyToTopDownRgba = UyvyToTopDownRgba,
      .restoreGradientTopDownRgb24 = RestoreGradientTopDownRgb24,
      .restoreGradientTopDownRgba = RestoreGradientTopDownRgba,
      .restoreGradientTopDownOpaqueRgba = RestoreGradientTopDownOpaqueRgba,
      .restoreGradientTopDownInPlace = RestoreGradientTopDownInPlace,
      .restoreGradientTopDownOpaqueInPlace = RestoreGradientTopDownOpaqueInPlace,
      .yuy2ToYuv420 = Yuy2ToYuv420Lines,
      .yuy2ToUyvy = Yuy2ToUyvy,
      .decodeYuy2Median = DecodeYuy2Median,
      .decodeRun = DecodeSymbolRun,
      .decodeRuns = DecodeSymbolRuns,
      .restoreLeftRun = RestoreLeftRun,
      .restoreMedianPart = RestoreMedianPart,
  };
  return kPortable;
}

const DecodeKernelSet& DecodeKernelsFor(platform::KernelLevel level) {
#if defined(VINTRELS_X86_KERNELS)
  // Never a set this processor cannot run, whoever asks.
  if (level > platform::DetectedKernelLevel()) level = platform::DetectedKernelLevel();
  // Strongest first, as an AVX2 level passes the SSE2 test too. Asked for kAvx2 where kSse2 is
  // detected, the level drops to kSse2, fails here and matches the next test.
  if (level >= platform::KernelLevel::kAvx2) return x86::DecodeKernelsAvx2();
  if (level >= platform::KernelLevel::kSse2) return x86::DecodeKernelsSse2();
#else
  (void)level;
#endif
  return PortableDecodeKernels();
}

// The first call initialises the static, and the language makes concurrent first callers wait for
// it.
const DecodeKernelSet& SelectedDecodeKernels() {
  // Chosen once: the level never changes within a process.
  static const DecodeKernelSet& selected = DecodeKernelsFor(platform::ActiveKernelLevel());
  return selected;
}

}  // namespace vintrels
