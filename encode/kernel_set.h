// The one place where the compression kernels are chosen. Callers go through the table and
// never name a variant; every variant must give the same bytes as the portable one.
#pragma once

#include "encode/encoders.h"
#include "encode/predictors.h"
#include "platform/cpu_features.h"

namespace vintrels {

using RgbToYuy2Kernel = void (*)(const std::uint8_t* src, std::uint8_t* dst, int width,
                                 int height);

struct EncodeKernelSet {
  EncodeKernel encodeYuy2;
  EncodeKernel encodeYuy2Left;
  EncodeKernel encodeUyvy;
  EncodeKernel encodeUyvyLeft;
  EncodeKernel encodeRgb24;
  EncodeKernel encodeRgb24Decorr;
  EncodeKernel encodeRgba;
  EncodeKernel encodeRgbaDecorr;
  PredictKernel predictGradient;
  PredictKernel predictMedianYuy2;
  PredictKernel predictMedianUyvy;
  RgbToYuy2Kernel rgb24ToYuy2;
};

const EncodeKernelSet& PortableEncodeKernels();
// The set of one level, for tests and benchmarks that walk them all. A level above what this
// processor supports (DetectedKernelLevel) or this build has gives the highest one below it.
const EncodeKernelSet& EncodeKernelsFor(platform::KernelLevel level);
// The set of platform::ActiveKernelLevel().
const EncodeKernelSet& SelectedEncodeKernels();

}  // namespace vintrels
