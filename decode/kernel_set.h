// The one place where the decompression kernels are chosen; see encode/kernel_set.h.
#pragma once

#include "decode/decoders.h"
#include "decode/restores.h"
#include "decode/yuv_to_rgb.h"
#include "decode/yuy2_to_uyvy.h"
#include "decode/yuy2_to_yuv420.h"
#include "platform/cpu_features.h"
#include "platform/kernel_members.h"

namespace vintrels {

// A decoder and the restore of its prediction in one call: what decode followed by restore
// over the same buffer gives, and the decoder's answer.
using DecodeRestoreKernel = bool (*)(const DecodeTableSet& tables, const std::uint8_t* data,
                                     const std::uint8_t* dataEnd, std::uint8_t* out,
                                     std::uint8_t* outEnd, std::size_t stride);

struct DecodeKernelSet {
  DecodeKernel decodeYuy2;
  DecodeKernel decodeYuy2Left;
  DecodeKernel decodeRgb24;
  DecodeKernel decodeRgb24Decorr;
  DecodeKernel decodeRgb32;
  DecodeKernel decodeRgb32Decorr;
  DecodeKernel decodeRgba;
  DecodeKernel decodeRgbaDecorr;
  // The left RGB decoders straight into the top-down R G B (A) layouts.
  DecodeTopDownKernel decodeRgbTopDown;
  RestoreKernel restoreGradient;
  RestoreKernel restoreMedian;
  YuvToRgbKernel yuy2ToRgb24;
  YuvToRgbKernel yuy2ToRgb32;
  YuvToRgbKernel uyvyToRgb24;
  YuvToRgbKernel uyvyToRgb32;
  // The conversions into the library's top-down R G B (A) layouts.
  YuvToRgbKernel yuy2ToTopDownRgb24;
  YuvToRgbKernel yuy2ToTopDownRgba;
  YuvToRgbKernel uyvyToTopDownRgb24;
  YuvToRgbKernel uyvyToTopDownRgba;
  // restoreGradient of an RGB stream's frame with its store into those layouts.
  RestoreTopDownKernel restoreGradientTopDownRgb24;
  RestoreTopDownKernel restoreGradientTopDownRgba;
  // A 24-bit stream's 4-byte frame into opaque RGBA.
  RestoreTopDownKernel restoreGradientTopDownOpaqueRgba;
  // restoreGradient of a frame the left restore turned over into those layouts, in place, in
  // bands of columns; the opaque one for a 24-bit stream in RGBA.
  RestoreInPictureKernel restoreGradientTopDownInPlace;
  RestoreInPictureKernel restoreGradientTopDownOpaqueInPlace;
  // The decoded 4:2:2 lines out to the 4:2:0 layouts.
  Yuy2ToYuv420Kernel yuy2ToYuv420;
  // The decoded 4:2:2 frame into UYVY, in place.
  SwapYuvPairsKernel yuy2ToUyvy;
  // decodeYuy2 then restoreMedian; the fast sets run the two side by side.
  DecodeRestoreKernel decodeYuy2Median;
  // Symbols from any place in a stream up to a stop bit: what the pieces of a frame that is
  // decoded on several threads start from.
  DecodeRunKernel decodeRun;
  // Several such runs in one loop, their lookup chains overlapping: the pieces decode a few
  // stretches of a frame at once on each thread.
  DecodeRunsKernel decodeRuns;
  // Their left restores, once the place of each piece in the frame is known.
  RestoreLeftKernel restoreLeftRun;
  // restoreMedian part after part, following the pieces as their places become known.
  RestorePartKernel restoreMedianPart;
};

// Every member of the set by name: the tests walk this list at every level, and a member the
// list lacks does not compile.
inline constexpr auto kDecodeKernelMembers = platform::ListMembers(
    platform::Member("decodeYuy2", &DecodeKernelSet::decodeYuy2),
    platform::Member("decodeYuy2Left", &DecodeKernelSet::decodeYuy2Left),
    platform::Member("decodeRgb24", &DecodeKernelSet::decodeRgb24),
    platform::Member("decodeRgb24Decorr", &DecodeKernelSet::decodeRgb24Decorr),
    platform::Member("decodeRgb32", &DecodeKernelSet::decodeRgb32),
    platform::Member("decodeRgb32Decorr", &DecodeKernelSet::decodeRgb32Decorr),
    platform::Member("decodeRgba", &DecodeKernelSet::decodeRgba),
    platform::Member("decodeRgbaDecorr", &DecodeKernelSet::decodeRgbaDecorr),
    platform::Member("decodeRgbTopDown", &DecodeKernelSet::decodeRgbTopDown),
    platform::Member("restoreGradient", &DecodeKernelSet::restoreGradient),
    platform::Member("restoreMedian", &DecodeKernelSet::restoreMedian),
    platform::Member("yuy2ToRgb24", &DecodeKernelSet::yuy2ToRgb24),
    platform::Member("yuy2ToRgb32", &DecodeKernelSet::yuy2ToRgb32),
    platform::Member("uyvyToRgb24", &DecodeKernelSet::uyvyToRgb24),
    platform::Member("uyvyToRgb32", &DecodeKernelSet::uyvyToRgb32),
    platform::Member("yuy2ToTopDownRgb24", &DecodeKernelSet::yuy2ToTopDownRgb24),
    platform::Member("yuy2ToTopDownRgba", &DecodeKernelSet::yuy2ToTopDownRgba),
    platform::Member("uyvyToTopDownRgb24", &DecodeKernelSet::uyvyToTopDownRgb24),
    platform::Member("uyvyToTopDownRgba", &DecodeKernelSet::uyvyToTopDownRgba),
    platform::Member("restoreGradientTopDownRgb24", &DecodeKernelSet::restoreGradientTopDownRgb24),
    platform::Member("restoreGradientTopDownRgba", &DecodeKernelSet::restoreGradientTopDownRgba),
    platform::Member("restoreGradientTopDownOpaqueRgba",
                     &DecodeKernelSet::restoreGradientTopDownOpaqueRgba),
    platform::Member("restoreGradientTopDownInPlace", &DecodeKernelSet::restoreGradientTopDownInPlace),
    platform::Member("restoreGradientTopDownOpaqueInPlace",
                     &DecodeKernelSet::restoreGradientTopDownOpaqueInPlace),
    platform::Member("yuy2ToYuv420", &DecodeKernelSet::yuy2ToYuv420),
    platform::Member("yuy2ToUyvy", &DecodeKernelSet::yuy2ToUyvy),
    platform::Member("decodeYuy2Median", &DecodeKernelSet::decodeYuy2Median),
    platform::Member("decodeRun", &DecodeKernelSet::decodeRun),
    platform::Member("decodeRuns", &DecodeKernelSet::decodeRuns),
    platform::Member("restoreLeftRun", &DecodeKernelSet::restoreLeftRun),
    platform::Member("restoreMedianPart", &DecodeKernelSet::restoreMedianPart));
static_assert(kDecodeKernelMembers.size == platform::FieldCount<DecodeKernelSet>(), "a member of the set is not listed");
static_assert(kDecodeKernelMembers.Distinct(), "a member of the set is listed twice");

const DecodeKernelSet& PortableDecodeKernels();
// The set for one level, for tests and benchmarks; a level this build or processor lacks
// gives the best one below it that both have.
const DecodeKernelSet& DecodeKernelsFor(platform::KernelLevel level);
// The set for platform::ActiveKernelLevel(): what the pipelines use.
const DecodeKernelSet& SelectedDecodeKernels();

}  // namespace vintrels
