#include "encode/kernel_set.h"

#include "encode/rgb_to_yuy2.h"

namespace vintrels {

const EncodeKernelSet& PortableEncodeKernels() {
  static constexpr EncodeKernelSet kPortable = {
      EncodeYuy2,      EncodeYuy2Left,    EncodeUyvy,        EncodeUyvyLeft,
      EncodeRgb24,     EncodeRgb24Decorr, EncodeRgba,        EncodeRgbaDecorr,
      PredictGradient, PredictMedianYuy2, PredictMedianUyvy, Rgb24ToYuy2,
  };
  return kPortable;
}

const EncodeKernelSet& SelectedEncodeKernels() { return PortableEncodeKernels(); }

}  // namespace vintrels
