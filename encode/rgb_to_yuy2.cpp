#include "encode/rgb_to_yuy2.h"

#include <cstddef>
#include <cstdint>

namespace vintrels {
namespace {

constexpr int kClampBelow = 320;  // entries before the identity run

constexpr std::uint8_t ClampEntry(int index) {
  const int value = index - kClampBelow;
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// 16.16 fixed-point luma weights; they add up to 65536, so luma needs no clamp.
constexpr std::int32_t kWeightR = 19595;
constexpr std::int32_t kWeightG = 38470;
constexpr std::int32_t kWeightB = 7471;
constexpr std::int32_t kHalf = 32768;
// Chroma scales 578/1024 and 730/1024 in 16.16, and 128 * 65536 + 32768 for offset and rounding.
constexpr std::int32_t kScaleU = 36992;
constexpr std::int32_t kScaleV = 46720;
constexpr std::int32_t kChromaBias = 8421376;

inline std::int32_t Luma(const std::uint8_t* bgr) {
  return (kWeightR * bgr[2] + kWeightG * bgr[1] + kWeightB * bgr[0] + kHalf) >> 16;
}

// Chroma comes from the even pixel alone. For every colour the index is 0..256, so only 256
// is ever clamped; the table's wide margins would absorb far worse.
inline std::uint8_t ChromaU(const std::uint8_t* bgr, std::int32_t y) {
  return ClampTableCenter()[((bgr[0] - y) * kScaleU + kChromaBias) >> 16];
}
inline std::uint8_t ChromaV(const std::uint8_t* bgr, std::int32_t y) {
  return ClampTableCenter()[((bgr[2] - y) * kScaleV + kChromaBias) >> 16];
}

// Converts one line; a block-wise variant can take whole blocks of pairs and leave the rest
// to this loop.
void ConvertLine(const std::uint8_t* src, std::uint8_t* dst, std::size_t width) {
  const std::size_t pairs = width / 2;
  for (std::size_t p = 0; p < pairs; ++p, src += 6, dst += 4) {
    const std::int32_t y0 = Luma(src);
    const std::int32_t y1 = Luma(src + 3);
    dst[0] = static_cast<std::uint8_t>(y0);
    dst[1] = ChromaU(src, y0);
    dst[2] = static_cast<std::uint8_t>(y1);
    dst[3] = ChromaV(src, y0);
  }
  if (width % 2 != 0) {
    // A lone last pixel keeps the two bytes that fit its line: its luma and U.
    const std::int32_t y0 = Luma(src);
    dst[0] = static_cast<std::uint8_t>(y0);
    dst[1] = ChromaU(src, y0);
  }
}

}  // namespace

// 896 entries written out by doubling macros, so that the table is constant-initialised
// data: no fill step, nothing to race on.
#define VINTRELS_CLAMP1(i) ClampEntry(i),
#define VINTRELS_CLAMP2(i) VINTRELS_CLAMP1(i) VINTRELS_CLAMP1((i) + 1)
#define VINTRELS_CLAMP4(i) VINTRELS_CLAMP2(i) VINTRELS_CLAMP2((i) + 2)
#define VINTRELS_CLAMP8(i) VINTRELS_CLAMP4(i) VINTRELS_CLAMP4((i) + 4)
#define VINTRELS_CLAMP16(i) VINTRELS_CLAMP8(i) VINTRELS_CLAMP8((i) + 8)
#define VINTRELS_CLAMP32(i) VINTRELS_CLAMP16(i) VINTRELS_CLAMP16((i) + 16)
#define VINTRELS_CLAMP64(i) VINTRELS_CLAMP32(i) VINTRELS_CLAMP32((i) + 32)
#define VINTRELS_CLAMP128(i) VINTRELS_CLAMP64(i) VINTRELS_CLAMP64((i) + 64)
constinit const std::uint8_t clampTable[896] = {
    VINTRELS_CLAMP128(0) VINTRELS_CLAMP128(128) VINTRELS_CLAMP128(256)
    VINTRELS_CLAMP128(384) VINTRELS_CLAMP128(512) VINTRELS_CLAMP128(640)
    VINTRELS_CLAMP128(768)
};
#undef VINTRELS_CLAMP128
#undef VINTRELS_CLAMP64
#undef VINTRELS_CLAMP32
#undef VINTRELS_CLAMP16
#undef VINTRELS_CLAMP8
#undef VINTRELS_CLAMP4
#undef VINTRELS_CLAMP2
#undef VINTRELS_CLAMP1

void Rgb24ToYuy2(const std::uint8_t* src, std::uint8_t* dst, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // A frame whose byte count does not fit in size_t cannot be in memory (32-bit targets).
  if (w > SIZE_MAX / 3 / h) return;
  const std::size_t srcLine = 3 * w;
  const std::size_t dstLine = 2 * w;
  // The source is bottom-up: the top line of the picture is the last in memory.
  for (std::size_t j = 0; j < h; ++j) {
    ConvertLine(src + (h - 1 - j) * srcLine, dst + j * dstLine, w);
  }
}

}  // namespace vintrels
