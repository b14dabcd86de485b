// The arithmetic of the YUV-to-RGB conversion, for the portable kernels and the vector ones:
// where the bytes of a pixel pair sit, the fixed-point weights, the pixel rule and the loop
// over the pairs of a line that the vector kernels leave at the end of each line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels::yuv_to_rgb {

// Where the bytes of one pixel pair sit. A lone last pixel (odd width) keeps the first two
// bytes of a pair, which in both orders are its Y0 and U.
struct PairLayout {
  unsigned y0, u, y1, v;
};
inline constexpr PairLayout kYuy2{0, 1, 2, 3};
inline constexpr PairLayout kUyvy{1, 0, 3, 2};

// Where an output pixel's colours go: B, G, R (the bitmaps) or R, G, B, with 4 bytes a pixel
// the value of the fourth byte, and the line order: bottom-up (the bitmaps) or top-down.
struct RgbOrder {
  unsigned pixelBytes;
  unsigned blue, red;  // green is always byte 1
  std::uint8_t alpha;
  bool topDown;
};
inline constexpr RgbOrder kBgr24{3, 0, 2, 0, false};
inline constexpr RgbOrder kBgr32{4, 0, 2, 0, false};
// The library's top-down layouts; its RGBA frames of a stream without alpha are opaque.
inline constexpr RgbOrder kRgb24{3, 2, 0, 0, true};
inline constexpr RgbOrder kRgba{4, 2, 0, 255, true};

// 14-bit fixed-point weights of the doubled chroma differences (cu, cv); luma weighs 16384.
inline constexpr std::int32_t kLumaWeight = 16384;
inline constexpr std::int32_t kRedV = 11485;
inline constexpr std::int32_t kGreenU = -2817;
inline constexpr std::int32_t kGreenV = -5848;
inline constexpr std::int32_t kBlueU = 14516;
inline constexpr std::int32_t kRounding = 8192;

inline std::uint8_t Clamp(std::int32_t value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// cu and cv are twice the chroma differences from 128, so the odd pixel's mean of two pairs
// keeps its half unit. The shift is arithmetic: with the rounding term, halves go upwards.
template <RgbOrder O>
inline void StorePixel(std::uint8_t* dst, std::int32_t y, std::int32_t cu, std::int32_t cv) {
  const std::int32_t luma = kLumaWeight * y + kRounding;
  dst[O.blue] = Clamp((luma + kBlueU * cu) >> 14);
  dst[1] = Clamp((luma + kGreenU * cu + kGreenV * cv) >> 14);
  dst[O.red] = Clamp((luma + kRedV * cv) >> 14);
  if constexpr (O.pixelBytes == 4) dst[3] = O.alpha;
}

// The pairs of a line of `width` pixels from pair `first` on, and a lone last pixel. Every
// pair but the last averages its odd pixel's chroma with the next pair; the last pair uses
// its own.
template <PairLayout L, RgbOrder O>
void ConvertLineFrom(const std::uint8_t* src, std::uint8_t* dst, std::size_t width,
                     std::size_t first) {
  const std::size_t pairs = width / 2;
  src += 4 * first;
  dst += 2 * O.pixelBytes * first;
  for (std::size_t k = first; k < pairs; ++k, src += 4, dst += 2 * O.pixelBytes) {
    const std::int32_t u = src[L.u];
    const std::int32_t v = src[L.v];
    const bool last = k + 1 == pairs;
    const std::int32_t nextU = last ? u : src[4 + L.u];
    const std::int32_t nextV = last ? v : src[4 + L.v];
    StorePixel<O>(dst, src[L.y0], 2 * (u - 128), 2 * (v - 128));
    StorePixel<O>(dst + O.pixelBytes, src[L.y1], u + nextU - 256, v + nextV - 256);
  }
  // A lone pixel has no V of its own: a neutral V adds nothing.
  if (width % 2 != 0) StorePixel<O>(dst, src[L.y0], 2 * (src[L.u] - 128), 0);
}

// Every line of a top-down 4:2:2 frame through `line(src, dst, width)`: into a bottom-up
// destination the last source line first. An odd line length has a spare last byte, which no
// pixel uses.
template <RgbOrder O, class Line>
void ConvertLines(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                  std::size_t srcLineLength, Line line) {
  if (srcLineLength == 0 || srcEnd <= src) return;
  const std::size_t lines = static_cast<std::size_t>(srcEnd - src) / srcLineLength;
  const std::size_t width = srcLineLength / 2;
  const std::size_t dstLineLength = width * O.pixelBytes;
  for (std::size_t j = 0; j < lines; ++j) {
    const std::size_t from = O.topDown ? j : lines - 1 - j;
    line(src + from * srcLineLength, dst + j * dstLineLength, width);
  }
}

}  // namespace vintrels::yuv_to_rgb
