#include "decode/kernel_set.h"

namespace vintrels {

const DecodeKernelSet& PortableDecodeKernels() {
  static constexpr DecodeKernelSet kPortable = {
      DecodeYuy2,      DecodeYuy2Left, DecodeRgb24, DecodeRgb24Decorr, DecodeRgb32,
      DecodeRgb32Decorr, DecodeRgba,   DecodeRgbaDecorr, RestoreGradient, RestoreMedian,
      Yuy2ToRgb24,     Yuy2ToRgb32,    UyvyToRgb24, UyvyToRgb32,
  };
  return kPortable;
}

const DecodeKernelSet& SelectedDecodeKernels() { return PortableDecodeKernels(); }

}  // namespace vintrels
