// The x86 compression kernels. Each gives exactly the bytes of its portable counterpart
// (encode/encoders.h, encode/predictors.h, encode/rgb_to_yuy2.h) for every input; only
// encode/kernel_set.cpp names them. The AVX2 ones must only run where the processor has AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encode/encoders.h"
#include "encode/yuv420_predictors.h"
#include "encode/yuv420_to_yuy2.h"
#include "huffman/code_tables.h"

namespace vintrels::x86 {

// Coders that join the codes of a group and store whole words without a branch, with SSE2
// blocks of residuals ahead of them; the SSE2 and AVX2 sets share them. They keep their bits
// in 64-bit words on x86-64 and in 32-bit words on 32-bit x86.
VINTRELS_DECLARE_ENCODE_KERNELS
// The YUY2 left coder over a 4:2:0 frame, its residuals taken from the planes.
[[nodiscard]] std::uint8_t* EncodeYuv420Left(const EncodeTableSet& tables, const Yuv420Frame& frame,
                                             std::uint8_t* out, const std::uint8_t* outEnd,
                                             std::uint64_t* codeBits);
// The RGB coders over a top-down picture, its frame's lines made just ahead of the coding.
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

// Both builds of the coders above, whichever this target takes, so that the tests hold each
// of them to the portable coders.
struct CoderSet {
  EncodeKernel encodeYuy2;
  EncodeKernel encodeYuy2Left;
  EncodeKernel encodeUyvy;
  EncodeKernel encodeUyvyLeft;
  EncodeKernel encodeRgb24;
  EncodeKernel encodeRgb24Decorr;
  EncodeKernel encodeRgba;
  EncodeKernel encodeRgbaDecorr;
};
const CoderSet& CodersWith32BitWriter();
const CoderSet& CodersWith64BitWriter();

void PredictGradientSse2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                         std::size_t stride);
void PredictMedianYuy2Sse2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride);
void PredictMedianUyvySse2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride);
void Rgb24ToYuy2Sse2(const std::uint8_t* src, std::uint8_t* dst, int width, int height);
void PredictGradientTopDownRgb24Sse2(const std::uint8_t* picture, std::uint8_t* residuals,
                                     std::size_t lineBytes, std::size_t lines,
                                     std::size_t strideLines, std::size_t from, std::size_t to);
void PredictGradientTopDownRgbaSse2(const std::uint8_t* picture, std::uint8_t* residuals,
                                    std::size_t lineBytes, std::size_t lines,
                                    std::size_t strideLines, std::size_t from, std::size_t to);

// Moves bytes only: both sets take it.
void Yuv420ToYuy2Sse2(const std::uint8_t* frame, const Yuv420Planes& planes, std::uint8_t* yuy2,
                      std::size_t width, std::size_t height, ChromaLines lines, std::size_t from,
                      std::size_t to);

void PredictGradientYuv420Sse2(const Yuv420Frame& frame, std::uint8_t* residuals,
                               std::size_t strideLines);
void PredictMedianYuv420Sse2(const Yuv420Frame& frame, std::uint8_t* residuals,
                             std::size_t strideLines);

void PredictGradientAvx2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                         std::size_t stride);
void PredictMedianYuy2Avx2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride);
void PredictMedianUyvyAvx2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride);
void Rgb24ToYuy2Avx2(const std::uint8_t* src, std::uint8_t* dst, int width, int height);
void PredictGradientTopDownRgb24Avx2(const std::uint8_t* picture, std::uint8_t* residuals,
                                     std::size_t lineBytes, std::size_t lines,
                                     std::size_t strideLines, std::size_t from, std::size_t to);
void PredictGradientTopDownRgbaAvx2(const std::uint8_t* picture, std::uint8_t* residuals,
                                    std::size_t lineBytes, std::size_t lines,
                                    std::size_t strideLines, std::size_t from, std::size_t to);
void PredictGradientYuv420Avx2(const Yuv420Frame& frame, std::uint8_t* residuals,
                               std::size_t strideLines);
void PredictMedianYuv420Avx2(const Yuv420Frame& frame, std::uint8_t* residuals,
                             std::size_t strideLines);

}  // namespace vintrels::x86
