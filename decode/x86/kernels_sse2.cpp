// The SSE2 decompression kernels: every x86 processor with SSE2 runs them.
#include "decode/x86/sse2_traits.h"
#include "decode/x86/kernel_body.h"
#include "decode/x86_kernels.h"

namespace vintrels::x86 {

const DecodeKernelSet& DecodeKernelsSse2() {
  static constexpr DecodeKernelSet kSet = KernelSetOver<Sse2>();
  return kSet;
}

}  // namespace vintrels::x86
