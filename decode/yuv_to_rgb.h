// Top-down 4:2:2 frames to bottom-up 24-bit (B, G, R) or 32-bit (B, G, R, 0) RGB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels {

// The source holds (srcEnd - src) / srcLineLength whole lines of srcLineLength bytes
// (width * 2); the destination receives as many lines of width * 3 or width * 4 bytes.
// Any width works: the last pair of a line uses its own chroma, a lone last pixel (odd
// width) its U and a neutral V; nothing outside the two frames is touched.
using YuvToRgbKernel = void (*)(const std::uint8_t* src, std::uint8_t* dst,
                                const std::uint8_t* srcEnd, std::size_t srcLineLength);

void Yuy2ToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength);
void Yuy2ToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength);
void UyvyToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength);
void UyvyToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength);

// The same pixels into the library's top-down layouts: lines in the source's order, pixels
// R, G, B (24-bit) or R, G, B, 255 (32-bit).
void Yuy2ToTopDownRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                        std::size_t srcLineLength);
void Yuy2ToTopDownRgba(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t srcLineLength);
void UyvyToTopDownRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                        std::size_t srcLineLength);
void UyvyToTopDownRgba(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t srcLineLength);

}  // namespace vintrels
