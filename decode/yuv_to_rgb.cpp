#include "decode/yuv_to_rgb.h"

namespace vintrels {
namespace {

// Where the bytes of one pixel pair sit. A lone last pixel (odd width) keeps the first two
// bytes of a pair, which in both orders are its Y0 and U.
struct PairLayout {
  unsigned y0, u, y1, v;
};
constexpr PairLayout kYuy2{0, 1, 2, 3};
constexpr PairLayout kUyvy{1, 0, 3, 2};

// 14-bit fixed-point weights of the doubled chroma differences (cu, cv); luma weighs 16384.
constexpr std::int32_t kLumaWeight = 16384;
constexpr std::int32_t kRedV = 11485;
constexpr std::int32_t kGreenU = -2817;
constexpr std::int32_t kGreenV = -5848;
constexpr std::int32_t kBlueU = 14516;
constexpr std::int32_t kRounding = 8192;

inline std::uint8_t Clamp(std::int32_t value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// cu and cv are twice the chroma differences from 128, so the odd pixel's mean of two pairs
// keeps its half unit. The shift is arithmetic: with the rounding term, halves go upwards.
template <unsigned PixelBytes>
inline void StorePixel(std::uint8_t* dst, std::int32_t y, std::int32_t cu, std::int32_t cv) {
  const std::int32_t luma = kLumaWeight * y + kRounding;
  dst[0] = Clamp((luma + kBlueU * cu) >> 14);
  dst[1] = Clamp((luma + kGreenU * cu + kGreenV * cv) >> 14);
  dst[2] = Clamp((luma + kRedV * cv) >> 14);
  if constexpr (PixelBytes == 4) dst[3] = 0;
}

// Converts one line of `width` pixels. Every pair but the last averages its odd pixel's
// chroma with the next pair; the last pair uses its own. A block-wise variant can take the
// leading pairs in blocks and leave the last pairs of the line to this loop.
template <PairLayout L, unsigned PixelBytes>
void ConvertLine(const std::uint8_t* src, std::uint8_t* dst, std::size_t width) {
  const std::size_t pairs = width / 2;
  for (std::size_t k = 0; k < pairs; ++k, src += 4, dst += 2 * PixelBytes) {
    const std::int32_t u = src[L.u];
    const std::int32_t v = src[L.v];
    const bool last = k + 1 == pairs;
    const std::int32_t nextU = last ? u : src[4 + L.u];
    const std::int32_t nextV = last ? v : src[4 + L.v];
    StorePixel<PixelBytes>(dst, src[L.y0], 2 * (u - 128), 2 * (v - 128));
    StorePixel<PixelBytes>(dst + PixelBytes, src[L.y1], u + nextU - 256, v + nextV - 256);
  }
  if (width % 2 != 0) {
    // A lone pixel has no V of its own: a neutral V adds nothing.
    StorePixel<PixelBytes>(dst, src[L.y0], 2 * (src[L.u] - 128), 0);
  }
}

template <PairLayout L, unsigned PixelBytes>
void Convert(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
             std::size_t srcLineLength) {
  if (srcLineLength == 0 || srcEnd <= src) return;
  const std::size_t lines = static_cast<std::size_t>(srcEnd - src) / srcLineLength;
  // An odd line length has a spare last byte, which no pixel uses.
  const std::size_t width = srcLineLength / 2;
  const std::size_t dstLineLength = width * PixelBytes;
  // Top-down in, bottom-up out: the last source line becomes the first destination line.
  for (std::size_t j = 0; j < lines; ++j) {
    ConvertLine<L, PixelBytes>(src + (lines - 1 - j) * srcLineLength, dst + j * dstLineLength,
                               width);
  }
}

}  // namespace

void Yuy2ToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  Convert<kYuy2, 3>(src, dst, srcEnd, srcLineLength);
}

void Yuy2ToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  Convert<kYuy2, 4>(src, dst, srcEnd, srcLineLength);
}

void UyvyToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  Convert<kUyvy, 3>(src, dst, srcEnd, srcLineLength);
}

void UyvyToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  Convert<kUyvy, 4>(src, dst, srcEnd, srcLineLength);
}

}  // namespace vintrels
