// The x86 decompression kernels, one namespace per instruction set. Only decode/kernel_set.cpp
// names them; each gives exactly what the portable kernel of the same name gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decoders.h"
#include "huffman/decode_table.h"

namespace vintrels {

#define VINTRELS_DECLARE_DECODE_KERNELS                                                       \
  bool DecodeYuy2(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,           \
                  std::uint8_t*, std::uint8_t*);                                             \
  bool DecodeYuy2Left(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,       \
                      std::uint8_t*, std::uint8_t*);                                         \
  bool DecodeRgb24(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,          \
                   std::uint8_t*, std::uint8_t*);                                            \
  bool DecodeRgb24Decorr(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,    \
                         std::uint8_t*, std::uint8_t*);                                      \
  bool DecodeRgb32(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,          \
                   std::uint8_t*, std::uint8_t*);                                            \
  bool DecodeRgb32Decorr(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,    \
                         std::uint8_t*, std::uint8_t*);                                      \
  bool DecodeRgba(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,           \
                  std::uint8_t*, std::uint8_t*);                                             \
  bool DecodeRgbaDecorr(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,     \
                        std::uint8_t*, std::uint8_t*);                                       \
  void RestoreGradient(std::uint8_t*, std::uint8_t*, std::size_t);                           \
  void RestoreMedian(std::uint8_t*, std::uint8_t*, std::size_t);                             \
  void Yuy2ToRgb24(const std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::size_t);    \
  void Yuy2ToRgb32(const std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::size_t);    \
  void UyvyToRgb24(const std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::size_t);    \
  void UyvyToRgb32(const std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::size_t);    \
  bool DecodeYuy2Median(const DecodeTableSet&, const std::uint8_t*, const std::uint8_t*,     \
                        std::uint8_t*, std::uint8_t*, std::size_t);                    \
  SymbolRun DecodeRun(const DecodeTableSet&, FastCycle, const std::uint8_t*,                 \
                      const std::uint8_t*, StreamPlace, std::uint64_t, std::uint8_t*,        \
                      std::size_t);                                                  \
  void DecodeRuns(const DecodeTableSet&, FastCycle, const std::uint8_t*, const std::uint8_t*,  \
                  SymbolRunRequest*, std::size_t);                                           \
  void RestoreLeftRun(LeftRestore, const std::uint8_t*, std::size_t, std::uint8_t*,          \
                      std::uint8_t (&)[4]);                                          \
  void RestoreMedianPart(std::uint8_t*, std::uint8_t*, std::size_t, std::size_t, std::size_t, \
                         const std::uint8_t*);

namespace sse2 {
VINTRELS_DECLARE_DECODE_KERNELS
}  // namespace sse2

namespace avx2 {
VINTRELS_DECLARE_DECODE_KERNELS
}  // namespace avx2

#undef VINTRELS_DECLARE_DECODE_KERNELS

}  // namespace vintrels
