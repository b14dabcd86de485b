// Huffman encoder kernels. Each codes one whole buffer into the frame bitstream: word 0 holds
// the first group or pixel raw, then the codes of every later symbol, packed into 32-bit
// little-endian words from the most significant bit down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encode/predictors.h"
#include "encode/yuv420_to_yuy2.h"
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

// A library top-down R G B (A) picture as the RGB coders take it: its stream frame is the
// picture turned over (bottom-up B G R (A) lines), and the frame is coded as the coder codes
// those lines. A fast coder takes each block's residuals where the pixels lie in the picture,
// so nothing is turned over. The frame's pixels [first, first + count) are coded, pixel
// `first` as the raw word 0: what the coder gives for that stretch of the turned-over frame
// (a piece of a frame coded on several threads).
struct TopDownFrame {
  const std::uint8_t* picture;
  std::size_t lineBytes;
  std::size_t lineCount;
  std::size_t first = 0;
  std::size_t count = SIZE_MAX;
};

// The most bytes a fast coder reads of its source at once.
inline constexpr std::size_t kStagedBlockBytes = 4096;
// The lines a staging buffer holds: a block past the line a block starts in, and no
// more, so that they stay in the first-level cache beside the coder's tables and blocks.
inline std::size_t StagingLines(std::size_t lineBytes) {
  return 1 + (kStagedBlockBytes + lineBytes - 1) / lineBytes;
}
// With room for the pixel before them.
inline std::size_t StagingBytes(std::size_t lineBytes) {
  return 4 + StagingLines(lineBytes) * lineBytes;
}
using EncodeTopDownKernel = std::uint8_t* (*)(const EncodeTableSet& tables,
                                              const TopDownFrame& frame, std::uint8_t* out,
                                              const std::uint8_t* outEnd, std::uint64_t* codeBits);

// The portable references: the coders over the turned-over frame's pixels, read where they
// lie in the picture.
[[nodiscard]] std::uint8_t* EncodeTopDownRgb24(const EncodeTableSet& tables, const TopDownFrame& frame,
                                               std::uint8_t* out, const std::uint8_t* outEnd,
                                               std::uint64_t* codeBits);
[[nodiscard]] std::uint8_t* EncodeTopDownRgb24Decorr(const EncodeTableSet& tables,
                                                     const TopDownFrame& frame, std::uint8_t* out,
                                                     const std::uint8_t* outEnd,
                                                     std::uint64_t* codeBits);
[[nodiscard]] std::uint8_t* EncodeTopDownRgba(const EncodeTableSet& tables, const TopDownFrame& frame,
                                              std::uint8_t* out, const std::uint8_t* outEnd,
                                              std::uint64_t* codeBits);
[[nodiscard]] std::uint8_t* EncodeTopDownRgbaDecorr(const EncodeTableSet& tables,
                                                    const TopDownFrame& frame, std::uint8_t* out,
                                                    const std::uint8_t* outEnd,
                                                    std::uint64_t* codeBits);

// A 4:2:0 frame as the YUY2 left coder takes it: coded as the 4:2:2 frame it spreads to
// (yuv420ToYuy2), though a fast coder takes the residuals from the planes and makes no 4:2:2
// line. Groups [first, first + count) are coded, group `first` as the raw word 0.
struct Yuv420Frame {
  const std::uint8_t* frame;
  Yuv420Planes planes;
  std::size_t width;  // even
  std::size_t height;
  ChromaLines lines;
  std::size_t first = 0;
  std::size_t count = SIZE_MAX;
};
using EncodeYuv420Kernel = std::uint8_t* (*)(const EncodeTableSet& tables,
                                             const Yuv420Frame& frame, std::uint8_t* out,
                                             const std::uint8_t* outEnd, std::uint64_t* codeBits);
// The portable reference: the left coder over the spread frame's groups, made one by one.
[[nodiscard]] std::uint8_t* EncodeYuv420Left(const EncodeTableSet& tables, const Yuv420Frame& frame,
                                             std::uint8_t* out, const std::uint8_t* outEnd,
                                             std::uint64_t* codeBits);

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
