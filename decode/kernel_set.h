// The one place where the decompression kernels are chosen; see encode/kernel_set.h.
#pragma once

#include "decode/decoders.h"
#include "decode/restores.h"
#include "decode/yuv_to_rgb.h"
#include "platform/cpu_features.h"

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
  RestoreKernel restoreGradient;
  RestoreKernel restoreMedian;
  YuvToRgbKernel yuy2ToRgb24;
  YuvToRgbKernel yuy2ToRgb32;
  YuvToRgbKernel uyvyToRgb24;
  YuvToRgbKernel uyvyToRgb32;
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

const DecodeKernelSet& PortableDecodeKernels();
// The set for one level, for tests and benchmarks; a level this build or processor lacks
// gives the best one below it that both have.
const DecodeKernelSet& DecodeKernelsFor(platform::KernelLevel level);
// The set for platform::ActiveKernelLevel(): what the pipelines use.
const DecodeKernelSet& SelectedDecodeKernels();

}  // namespace vintrels
