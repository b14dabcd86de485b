// The frame-wide prediction passes of the gradient and median methods; their inverses are in
// decode/restores.h. All arithmetic is on bytes modulo 256; `stride` is one line, or two under
// field processing. Every pass touches only [start, end) of the buffers it is given, whatever
// the length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels {

using PredictKernel = void (*)(const std::uint8_t* src, std::uint8_t* dst,
                               const std::uint8_t* srcEnd, std::size_t stride);

// dst[i] = src[i] - src[i - stride]; the first stride bytes are copied. dst may equal src.
void PredictGradient(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                     std::size_t stride);

// Median residuals into a separate buffer. The head (first stride + 8 bytes) is left
// predicted; the body predicts from the median of left, above and left + above - above-left.
void PredictMedianYuy2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t stride);
void PredictMedianUyvy(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t stride);

// The gradient residuals of stream lines [from, to) of a picture held top-down in R G B (A)
// order, `lines` lines of `lineBytes` (whole pixels of kPixelBytes): exactly what
// PredictGradient writes over the same picture held as the stream's bottom-up B G R (A)
// lines, with a stride of `strideLines` lines (0: every line as it is, only turned over).
// Each stream line reads only its own source line and the one strideLines below it, so
// threads may take separate ranges.
using PredictTopDownKernel = void (*)(const std::uint8_t* picture, std::uint8_t* residuals,
                                      std::size_t lineBytes, std::size_t lines,
                                      std::size_t strideLines, std::size_t from, std::size_t to);

void PredictGradientTopDownRgb24(const std::uint8_t* picture, std::uint8_t* residuals,
                                 std::size_t lineBytes, std::size_t lines,
                                 std::size_t strideLines, std::size_t from, std::size_t to);
void PredictGradientTopDownRgba(const std::uint8_t* picture, std::uint8_t* residuals,
                                std::size_t lineBytes, std::size_t lines,
                                std::size_t strideLines, std::size_t from, std::size_t to);

}  // namespace vintrels
