// The one place where the compression kernels are chosen. Callers go through the table and
// never name a variant; every variant must give the same bytes as the portable one.
#pragma once

#include "encode/encoders.h"
#include "encode/predictors.h"
#include "encode/yuv420_predictors.h"
#include "encode/yuv420_to_yuy2.h"
#include "platform/cpu_features.h"
#include "platform/kernel_members.h"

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
  // predictGradient over the library's top-down R G B (A) pictures, read where they are.
  PredictTopDownKernel predictGradientTopDownRgb24;
  PredictTopDownKernel predictGradientTopDownRgba;
  // The 4:2:0 layouts spread to the 4:2:2 lines the coders take.
  Yuv420ToYuy2Kernel yuv420ToYuy2;
  // The RGB coders over the top-down R G B (A) pictures.
  EncodeTopDownKernel encodeTopDownRgb24;
  EncodeTopDownKernel encodeTopDownRgb24Decorr;
  EncodeTopDownKernel encodeTopDownRgba;
  EncodeTopDownKernel encodeTopDownRgbaDecorr;
  // encodeYuy2Left over the 4:2:0 layouts.
  EncodeYuv420Kernel encodeYuv420Left;
  // predictGradient and predictMedianYuy2 over the 4:2:0 layouts, read where the planes lie.
  PredictYuv420Kernel predictGradientYuv420;
  PredictYuv420Kernel predictMedianYuv420;
};

// Every member of the set by name: the tests walk this list at every level, and a member the
// list lacks does not compile.
inline constexpr auto kEncodeKernelMembers = platform::ListMembers(
    platform::Member("encodeYuy2", &EncodeKernelSet::encodeYuy2),
    platform::Member("encodeYuy2Left", &EncodeKernelSet::encodeYuy2Left),
    platform::Member("encodeUyvy", &EncodeKernelSet::encodeUyvy),
    platform::Member("encodeUyvyLeft", &EncodeKernelSet::encodeUyvyLeft),
    platform::Member("encodeRgb24", &EncodeKernelSet::encodeRgb24),
    platform::Member("encodeRgb24Decorr", &EncodeKernelSet::encodeRgb24Decorr),
    platform::Member("encodeRgba", &EncodeKernelSet::encodeRgba),
    platform::Member("encodeRgbaDecorr", &EncodeKernelSet::encodeRgbaDecorr),
    platform::Member("predictGradient", &EncodeKernelSet::predictGradient),
    platform::Member("predictMedianYuy2", &EncodeKernelSet::predictMedianYuy2),
    platform::Member("predictMedianUyvy", &EncodeKernelSet::predictMedianUyvy),
    platform::Member("rgb24ToYuy2", &EncodeKernelSet::rgb24ToYuy2),
    platform::Member("predictGradientTopDownRgb24", &EncodeKernelSet::predictGradientTopDownRgb24),
    platform::Member("predictGradientTopDownRgba", &EncodeKernelSet::predictGradientTopDownRgba),
    platform::Member("yuv420ToYuy2", &EncodeKernelSet::yuv420ToYuy2),
    platform::Member("encodeTopDownRgb24", &EncodeKernelSet::encodeTopDownRgb24),
    platform::Member("encodeTopDownRgb24Decorr", &EncodeKernelSet::encodeTopDownRgb24Decorr),
    platform::Member("encodeTopDownRgba", &EncodeKernelSet::encodeTopDownRgba),
    platform::Member("encodeTopDownRgbaDecorr", &EncodeKernelSet::encodeTopDownRgbaDecorr),
    platform::Member("encodeYuv420Left", &EncodeKernelSet::encodeYuv420Left),
    platform::Member("predictGradientYuv420", &EncodeKernelSet::predictGradientYuv420),
    platform::Member("predictMedianYuv420", &EncodeKernelSet::predictMedianYuv420));
static_assert(kEncodeKernelMembers.size == platform::FieldCount<EncodeKernelSet>(), "a member of the set is not listed");
static_assert(kEncodeKernelMembers.Distinct(), "a member of the set is listed twice");

const EncodeKernelSet& PortableEncodeKernels();
// The set of one level, for tests and benchmarks that walk them all. A level above what this
// processor supports (DetectedKernelLevel) or this build has gives the highest one below it.
const EncodeKernelSet& EncodeKernelsFor(platform::KernelLevel level);
// The set of platform::ActiveKernelLevel().
const EncodeKernelSet& SelectedEncodeKernels();

}  // namespace vintrels
