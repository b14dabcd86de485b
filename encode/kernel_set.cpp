/*
 * Builds constant tables of function pointers for the encoder, one portable and, in builds with
 * VINTRELS_X86_KERNELS, one each for SSE2 and AVX2, and picks between them by processor level. A
 * requested level is first capped at what the processor supports, then matched from the highest
 * table down, with the portable one as the last resort. The process-wide choice goes through the
 * same path once and is then kept. Callers get references to static tables, so they own nothing
 * and may hold on to them.
 */
#include "encode/kernel_set.h"

#include "encode/rgb_to_yuy2.h"
#if defined(VINTRELS_X86_KERNELS)
#include "encode/x86_kernels.h"
#endif

// Every set is filled by member name; one left out is an error, not a null kernel.
#pragma GCC diagnostic error "-Wmissing-field-initializers"

namespace vintrels {

const EncodeKernelSet& PortableEncodeKernels() {
  // Static storage keeps the returned reference valid after the call, and constexpr fills the
  // table at compile time, so it can be used even during other static initialisation.
  static constexpr EncodeKernelSet kPortable = {
      .encodeYuy2 = EncodeYuy2,
      .encodeYuy2Left = EncodeYuy2Left,
      .encodeUyvy = EncodeUyvy,
      .encodeUyvyLeft = EncodeUyvyLeft,
      .encodeRgb24 = EncodeRgb24,
      .encodeRgb24Decorr = EncodeRgb24Decorr,
      .encodeRgba = EncodeRgba,
      .encodeRgbaDecorr = EncodeRgbaDecorr,
      .predictGradient = PredictGradient,
      .predictMedianYuy2 = PredictMedianYuy2,
      .predictMedianUyvy = PredictMedianUyvy,
      .rgb24ToYuy2 = Rgb24ToYuy2,
      .predictGradientTopDownRgb24 = PredictGradientTopDownRgb24,
      .predictGradientTopDownRgba = PredictGradientTopDownRgba,
      .yuv420ToYuy2 = Yuv420ToYuy2Lines,
      .encodeTopDownRgb24 = EncodeTopDownRgb24,
      .encodeTopDownRgb24Decorr = EncodeTopDownRgb24Decorr,
      .encodeTopDownRgba = EncodeTopDownRgba,
      .encodeTopDownRgbaDecorr = EncodeTopDownRgbaDecorr,
      .encodeYuv420Left = EncodeYuv420Left,
      .predictGradientYuv420 = PredictGradientYuv420,
      .predictMedianYuv420 = PredictMedianYuv420,
  };
  return kPortable;
}

const EncodeKernelSet& EncodeKernelsFor(platform::KernelLevel level) {
  using platform::KernelLevel;
  // The cap must come before any table is chosen: a kernel built for instructions the processor
  // lacks would fault when called. Asking for kAvx2 where kSse2 is detected lowers level to kSse2,
  // which fails the first test below and passes the second.
  if (level > platform::DetectedKernelLevel()) level = platform::DetectedKernelLevel();
#if defined(VINTRELS_X86_KERNELS)
  // The coders are scalar and shared; the passes over whole frames are per instruction set.
  static constexpr EncodeKernelSet kSse2 = {
      .encodeYuy2 = x86::EncodeYuy2,
      .encodeYuy2Left = x86::EncodeYuy2Left,
      .encodeUyvy = x86::EncodeUyvy,
      .encodeUyvyLeft = x86::EncodeUyvyLeft,
      .encodeRgb24 = x86::EncodeRgb24,
      .encodeRgb24Decorr = x86::EncodeRgb24Decorr,
      .encodeRgba = x86::EncodeRgba,
      .encodeRgbaDecorr = x86::EncodeRgbaDecorr,
      .predictGradient = x86::PredictGradientSse2,
      .predictMedianYuy2 = x86::PredictMedianYuy2Sse2,
      .predictMedianUyvy = x86::PredictMedianUyvySse2,
      .rgb24ToYuy2 = x86::Rgb24ToYuy2Sse2,
      .predictGradientTopDownRgb24 = x86::PredictGradientTopDownRgb24Sse2,
      .predictGradientTopDownRgba = x86::PredictGradientTopDownRgbaSse2,
      .yuv420ToYuy2 = x86::Yuv420ToYuy2Sse2,
      .encodeTopDownRgb24 = x86::EncodeTopDownRgb24,
      .encodeTopDownRgb24Decorr = x86::EncodeTopDownRgb24Decorr,
      .encodeTopDownRgba = x86::EncodeTopDownRgba,
      .encodeTopDownRgbaDecorr = x86::EncodeTopDownRgbaDecorr,
      .encodeYuv420Left = x86::EncodeYuv420Left,
      .predictGradientYuv420 = x86::PredictGradientYuv420Sse2,
      .predictMedianYuv420 = x86::PredictMedianYuv420Sse2,
  };
  // Differs from kSse2 only in the predictors and rgb24ToYuy2. The yuv420ToYuy2 entry stays the
  // SSE2 function, which a processor with AVX2 can also run.
  static constexpr EncodeKernelSet kAvx2 = {
      .encodeYuy2 = x86::EncodeYuy2,
      .encodeYuy2Left = x86::EncodeYuy2Left,
      .encodeUyvy = x86::EncodeUyvy,
      .encodeUyvyLeft = x86::EncodeUyvyLeft,
      .encodeRgb24 = x86::EncodeRgb24,
      .encodeRgb24Decorr = x86::EncodeRgb24Decorr,
      .encodeRgba = x86::EncodeRgba,
      .encodeRgbaDecorr = x86::EncodeRgbaDecorr,
      .predictGradient = x86::PredictGradientAvx2,
      .predictMedianYuy2 = x86::PredictMedianYuy2Avx2,
      .predictMedianUyvy = x86::PredictMedianUyvyAvx2,
      .rgb24ToYuy2 = x86::Rgb24ToYuy2Avx2,
      .predictGradientTopDownRgb24 = x86::PredictGradientTopDownRgb24Avx2,
      .predictGradientTopDownRgba = x86::PredictGradientTopDownRgbaAvx2,
      .yuv420ToYuy2 = x86::Yuv420ToYuy2Sse2,
      .encodeTopDownRgb24 = x86::EncodeTopDownRgb24,
      .encodeTopDownRgb24Decorr = x86::EncodeTopDownRgb24Decorr,
      .encodeTopDownRgba = x86::EncodeTopDownRgba,
      .encodeTopDownRgbaDecorr = x86::EncodeTopDownRgbaDecorr,
      .encodeYuv420Left = x86::EncodeYuv420Left,
      .predictGradientYuv420 = x86::PredictGradientYuv420Avx2,
      .predictMedianYuv420 = x86::PredictMedianYuv420Avx2,
  };
  // Tested from the highest level down, since a level that reaches kAvx2 would also satisfy the
  // kSse2 test.
  if (level >= KernelLevel::kAvx2) return kAvx2;
  if (level >= KernelLevel::kSse2) return kSse2;
#endif
  // Reached when level is below kSse2, or at every level in a build without the x86 kernels.
  return PortableEncodeKernels();
}

const EncodeKernelSet& SelectedEncodeKernels() {
  // Initialised on the first call, which C++ makes safe when several threads arrive together. A
  // later change in the active level has no effect on this choice; code that needs another level
  // calls EncodeKernelsFor directly.
  static const EncodeKernelSet& selected = EncodeKernelsFor(platform::ActiveKernelLevel());
  return selected;
}

}  // namespace vintrels
