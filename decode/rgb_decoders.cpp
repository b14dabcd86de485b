// Decoder kernels for coded RGB and RGBA frames: left prediction undone per component, and
// for the decorrelating members green's change added back to blue and red.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "decode/bit_reader.h"
#include "decode/decoders.h"

namespace vintrels {
namespace {

// kStreamAlpha: the stream codes four symbols per pixel (RGBA) rather than three.
// kOutBytes: 3 or 4; a three-symbol stream decoded to 4 bytes gets 0 as every fourth byte.
template <bool kStreamAlpha, std::size_t kOutBytes, bool kDecorr>
bool DecodeRgb(const DecodeTableSet& tables, const std::uint8_t* data,
               const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  static_assert(kOutBytes == 4 || !kStreamAlpha, "alpha needs a fourth output byte");
  const std::size_t pixels =
      outEnd > out ? static_cast<std::size_t>(outEnd - out) / kOutBytes : 0;
  BitReader reader(data, dataEnd);
  if (pixels == 0) return true;
  if (reader.fullWords == 0) return false;

  // Word 0: B, G, R, A as they stand in an RGBA stream; a zero byte, then B, G, R otherwise.
  constexpr std::size_t kFirst = kStreamAlpha ? 0 : 1;
  std::uint8_t b = data[kFirst], g = data[kFirst + 1], r = data[kFirst + 2];
  std::uint8_t a = kStreamAlpha ? data[3] : 0;
  out[0] = b;
  out[1] = g;
  out[2] = r;
  if constexpr (kOutBytes == 4) out[3] = a;

  return DecodeGroups(reader, tables, out + kOutBytes, kOutBytes, pixels - 1,
               [&](auto& next, std::uint8_t* pixel) {
                 if constexpr (kDecorr) {
                   const std::uint8_t dG = next(1);  // G − previous G
                   g = static_cast<std::uint8_t>(g + dG);
                   b = static_cast<std::uint8_t>(b + next(0) + dG);
                   r = static_cast<std::uint8_t>(r + next(2) + dG);
                 } else {
                   b = static_cast<std::uint8_t>(b + next(0));
                   g = static_cast<std::uint8_t>(g + next(1));
                   r = static_cast<std::uint8_t>(r + next(2));
                 }
                 if constexpr (kStreamAlpha) a = static_cast<std::uint8_t>(a + next(2));
                 pixel[0] = b;
                 pixel[1] = g;
                 pixel[2] = r;
                 if constexpr (kOutBytes == 4) pixel[3] = a;
               });
}

}  // namespace

bool DecodeRgb24(const DecodeTableSet& tables, const std::uint8_t* data,
                 const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  return DecodeRgb<false, 3, false>(tables, data, dataEnd, out, outEnd);
}

bool DecodeRgb24Decorr(const DecodeTableSet& tables, const std::uint8_t* data,
                       const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  return DecodeRgb<false, 3, true>(tables, data, dataEnd, out, outEnd);
}

bool DecodeRgb32(const DecodeTableSet& tables, const std::uint8_t* data,
                 const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  return DecodeRgb<false, 4, false>(tables, data, dataEnd, out, outEnd);
}

bool DecodeRgb32Decorr(const DecodeTableSet& tables, const std::uint8_t* data,
                       const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  return DecodeRgb<false, 4, true>(tables, data, dataEnd, out, outEnd);
}

bool DecodeRgba(const DecodeTableSet& tables, const std::uint8_t* data,
                const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  return DecodeRgb<true, 4, false>(tables, data, dataEnd, out, outEnd);
}

bool DecodeRgbaDecorr(const DecodeTableSet& tables, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  return DecodeRgb<true, 4, true>(tables, data, dataEnd, out, outEnd);
}

namespace {

// Swaps blue and red of every pixel of n, and makes the alpha opaque if asked.
void ToRgbOrder(std::uint8_t* line, std::size_t n, std::size_t pixelBytes, bool opaque) {
  for (std::size_t x = 0; x < n; ++x, line += pixelBytes) {
    std::swap(line[0], line[2]);
    if (opaque) line[3] = 0xFF;
  }
}

}  // namespace

bool DecodeRgbTopDown(LeftRestore kind, const DecodeTableSet& tables, const std::uint8_t* data,
                      const std::uint8_t* dataEnd, std::uint8_t* picture, std::size_t width,
                      std::size_t lines) {
  DecodeKernel decode = nullptr;
  switch (kind) {
    case LEFT_RGB24: decode = DecodeRgb24; break;
    case LEFT_RGB24_DECORR: decode = DecodeRgb24Decorr; break;
    case LEFT_RGB32: decode = DecodeRgb32; break;
    case LEFT_RGB32_DECORR: decode = DecodeRgb32Decorr; break;
    case LEFT_RGBA: decode = DecodeRgba; break;
    case LEFT_RGBA_DECORR: decode = DecodeRgbaDecorr; break;
    default: return false;
  }
  if (width == 0 || lines == 0) return true;
  if (dataEnd - data < 4) return false;
  const std::size_t pixelBytes = kind == LEFT_RGB24 || kind == LEFT_RGB24_DECORR ? 3 : 4;
  const bool opaque = kind == LEFT_RGB32 || kind == LEFT_RGB32_DECORR;
  const std::size_t lineBytes = width * pixelBytes;
  // The frame is decoded where the picture lies, then turned over in place.
  const bool inside = decode(tables, data, dataEnd, picture, picture + lineBytes * lines);
  for (std::size_t top = 0, bottom = lines; top + 1 < bottom; ++top, --bottom) {
    std::swap_ranges(picture + top * lineBytes, picture + (top + 1) * lineBytes,
                     picture + (bottom - 1) * lineBytes);
  }
  ToRgbOrder(picture, width * lines, pixelBytes, opaque);
  return inside;
}

}  // namespace vintrels
