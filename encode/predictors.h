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

}  // namespace vintrels
