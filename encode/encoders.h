// Huffman encoder kernels. Each codes one whole buffer into the frame bitstream: word 0 holds
// the first group or pixel raw, then the codes of every later symbol, packed into 32-bit
// little-endian words from the most significant bit down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "huffman/code_tables.h"

namespace vintrels {

// Returns one past the last word written, or nullptr when the coded frame would not fit
// before `outEnd` (nothing is then written at or beyond `outEnd`). A source shorter than one
// group or pixel writes nothing and returns `out`; a partial last group or pixel is ignored.
// `codeBits`, when not null, receives the exact count of code bits after word 0 (the words
// round it up; 0 without word 0), which joining separately coded pieces needs; a refused
// frame leaves it alone.
using EncodeKernel = std::uint8_t* (*)(const EncodeTableSet& tables, const std::uint8_t* src,
                                       std::uint8_t* out, const std::uint8_t* srcEnd,
                                       const std::uint8_t* outEnd, std::uint64_t* codeBits);

// The coders of one kernel set, declared alike wherever a set defines them.
#define VINTRELS_ENCODE_KERNEL_PARAMETERS                                                \
  const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,              \
      const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits
#define VINTRELS_DECLARE_ENCODE_KERNELS                                                  \
  [[nodiscard]] std::uint8_t* EncodeYuy2Left(VINTRELS_ENCODE_KERNEL_PARAMETERS);        \
  [[nodiscard]] std::uint8_t* EncodeYuy2(VINTRELS_ENCODE_KERNEL_PARAMETERS);            \
  [[nodiscard]] std::uint8_t* EncodeUyvyLeft(VINTRELS_ENCODE_KERNEL_PARAMETERS);        \
  [[nodiscard]] std::uint8_t* EncodeUyvy(VINTRELS_ENCODE_KERNEL_PARAMETERS);            \
  [[nodiscard]] std::uint8_t* EncodeRgb24(VINTRELS_ENCODE_KERNEL_PARAMETERS);           \
  [[nodiscard]] std::uint8_t* EncodeRgb24Decorr(VINTRELS_ENCODE_KERNEL_PARAMETERS);     \
  [[nodiscard]] std::uint8_t* EncodeRgba(VINTRELS_ENCODE_KERNEL_PARAMETERS);            \
  [[nodiscard]] std::uint8_t* EncodeRgbaDecorr(VINTRELS_ENCODE_KERNEL_PARAMETERS);

VINTRELS_DECLARE_ENCODE_KERNELS

// The most bytes a kernel can write for `sourceBytes` bytes of source in groups (YUV: 4,
// RGB: 3, RGBA: 4) of `groupBytes`, every code being at most `longestCode` bits.
std::uint64_t EncodedSizeBound(std::uint64_t sourceBytes, std::uint64_t groupBytes,
                               int longestCode);

}  // namespace vintrels
