// The x86 decompression kernel sets, one per instruction set, each built from one body over
// that set's vector traits (decode/x86/kernel_body.h). Only decode/kernel_set.cpp names them;
// every member gives exactly what the portable kernel of the same name gives. The AVX2 set
// must only run where the processor has AVX2.
#pragma once

#include "decode/kernel_set.h"

namespace vintrels::x86 {

const DecodeKernelSet& DecodeKernelsSse2();
const DecodeKernelSet& DecodeKernelsAvx2();

}  // namespace vintrels::x86
