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
using EncodeKernel = std::uint8_t* (*)(const EncodeTableSet& tables, const std::uint8_t* src,
                                       std::uint8_t* out, const std::uint8_t* srcEnd,
                                       const std::uint8_t* outEnd);

// The coders of one kernel set, declared alike wherever a set defines them.
#define VINTRELS_DECLARE_ENCODE_KERNELS                                                      \
  [[nodiscard]] std::uint8_t* EncodeYuy2Left(const EncodeTableSet& tables,                   \
                                             const std::uint8_t* src, std::uint8_t* out,     \
                                             const std::uint8_t* srcEnd,                     \
                                             const std::uint8_t* outEnd);                    \
  [[nodiscard]] std::uint8_t* EncodeYuy2(const EncodeTableSet& tables, const std::uint8_t* src, \
                                         std::uint8_t* out, const std::uint8_t* srcEnd,      \
                                         const std::uint8_t* outEnd);                        \
  [[nodiscard]] std::uint8_t* EncodeUyvyLeft(const EncodeTableSet& tables,                   \
                                             const std::uint8_t* src, std::uint8_t* out,     \
                                             const std::uint8_t* srcEnd,                     \
                                             const std::uint8_t* outEnd);                    \
  [[nodiscard]] std::uint8_t* EncodeUyvy(const EncodeTableSet& tables, const std::uint8_t* src, \
                                         std::uint8_t* out, const std::uint8_t* srcEnd,      \
                                         const std::uint8_t* outEnd);                        \
  [[nodiscard]] std::uint8_t* EncodeRgb24(const EncodeTableSet& tables, const std::uint8_t* src, \
                                          std::uint8_t* out, const std::uint8_t* srcEnd,     \
                                          const std::uint8_t* outEnd);                       \
  [[nodiscard]] std::uint8_t* EncodeRgb24Decorr(const EncodeTableSet& tables,                \
                                                const std::uint8_t* src, std::uint8_t* out,  \
                                                const std::uint8_t* srcEnd,                  \
                                                const std::uint8_t* outEnd);                 \
  [[nodiscard]] std::uint8_t* EncodeRgba(const EncodeTableSet& tables, const std::uint8_t* src, \
                                         std::uint8_t* out, const std::uint8_t* srcEnd,      \
                                         const std::uint8_t* outEnd);                        \
  [[nodiscard]] std::uint8_t* EncodeRgbaDecorr(const EncodeTableSet& tables,                 \
                                               const std::uint8_t* src, std::uint8_t* out,   \
                                               const std::uint8_t* srcEnd,                   \
                                               const std::uint8_t* outEnd);

VINTRELS_DECLARE_ENCODE_KERNELS

// The most bytes a kernel can write for `sourceBytes` bytes of source in groups (YUV: 4,
// RGB: 3, RGBA: 4) of `groupBytes`, every code being at most `longestCode` bits.
std::uint64_t EncodedSizeBound(std::uint64_t sourceBytes, std::uint64_t groupBytes,
                               int longestCode);

}  // namespace vintrels
