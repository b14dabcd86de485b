// Encoder kernels for 24-bit RGB and 32-bit RGBA frames, with left prediction and optionally
// green decorrelation. Pixels are B, G, R (, A) in memory order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "encode/bit_writer.h"
#include "encode/encoders.h"
#include "encode/rgb_residual_order.h"

namespace vintrels {
namespace {

std::uint8_t Diff(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a - b); }

// One routine per pixel size and coding, fixed at compile time. Pixels past the last whole
// one are ignored.
// `pixelAt(i)` gives the B, G, R (, A) bytes of pixel i of the frame.
template <std::size_t kPixelBytes, bool kDecorr, class PixelAt>
std::uint8_t* EncodeRgbPixels(const EncodeTableSet& tables, std::size_t pixels, PixelAt pixelAt,
                              std::uint8_t* out, const std::uint8_t* outEnd,
                              std::uint64_t* codeBits) {
  constexpr bool kAlpha = kPixelBytes == 4;
  if (pixels == 0) {
    if (codeBits != nullptr) *codeBits = 0;
    return out;
  }
  BitWriter writer(out, outEnd);
  const std::array<std::uint8_t, kPixelBytes> src = pixelAt(0);
  if constexpr (kAlpha) {
    writer.StoreWord(static_cast<std::uint32_t>(src[0]) | static_cast<std::uint32_t>(src[1]) << 8 |
                     static_cast<std::uint32_t>(src[2]) << 16 |
                     static_cast<std::uint32_t>(src[3]) << 24);
  } else {
    // A zero byte first, then the pixel's B, G, R.
    writer.StoreWord(static_cast<std::uint32_t>(src[0]) << 8 |
                     static_cast<std::uint32_t>(src[1]) << 16 |
                     static_cast<std::uint32_t>(src[2]) << 24);
  }

  std::array<std::uint8_t, kPixelBytes> prev = src;
  for (std::size_t i = 1; i < pixels; ++i) {
    const std::array<std::uint8_t, kPixelBytes> pixel = pixelAt(i);
    const std::uint8_t dB = Diff(pixel[0], prev[0]);
    const std::uint8_t dG = Diff(pixel[1], prev[1]);
    const std::uint8_t dR = Diff(pixel[2], prev[2]);
    std::uint8_t dA = 0;
    if constexpr (kAlpha) dA = Diff(pixel[3], prev[3]);
    ForEachRgbResidual<kDecorr, kAlpha>(dB, dG, dR, dA, [&](int slot, std::uint8_t residual) {
      writer.Put(tables.channel[kRgbSlotChannel[slot]], residual);
    });
    prev = pixel;
  }
  // Word 0 is not a code.
  const std::uint64_t bits = writer.Bits() - 32;
  std::uint8_t* end = writer.Finish();
  if (end != nullptr && codeBits != nullptr) *codeBits = bits;
  return end;
}

template <std::size_t kPixelBytes, bool kDecorr>
std::uint8_t* EncodeRgb(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                        const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  const std::size_t pixels =
      srcEnd > src ? static_cast<std::size_t>(srcEnd - src) / kPixelBytes : 0;
  return EncodeRgbPixels<kPixelBytes, kDecorr>(
      tables, pixels,
      [src](std::size_t i) {
        std::array<std::uint8_t, kPixelBytes> pixel;
        std::memcpy(pixel.data(), src + i * kPixelBytes, kPixelBytes);
        return pixel;
      },
      out, outEnd, codeBits);
}

}  // namespace

std::uint8_t* EncodeRgb24(const EncodeTableSet& tables, const std::uint8_t* src,
                          std::uint8_t* out, const std::uint8_t* srcEnd,
                          const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeRgb<3, false>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeRgb24Decorr(const EncodeTableSet& tables, const std::uint8_t* src,
                                std::uint8_t* out, const std::uint8_t* srcEnd,
                                const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeRgb<3, true>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeRgba(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeRgb<4, false>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeRgbaDecorr(const EncodeTableSet& tables, const std::uint8_t* src,
                               std::uint8_t* out, const std::uint8_t* srcEnd,
                               const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeRgb<4, true>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint64_t EncodedSizeBound(std::uint64_t sourceBytes, std::uint64_t groupBytes,
                               int longestCode) {
  if (groupBytes == 0) return 0;
  const std::uint64_t groups = sourceBytes / groupBytes;
  if (groups == 0) return 0;  // the kernels write nothing
  // Every byte of every group after the first is one symbol.
  const std::uint64_t symbols = (groups - 1) * groupBytes;
  // No code is longer than 31 bits; the clamp keeps the arithmetic below from overflowing.
  const std::uint64_t bits =
      longestCode < 0 ? 0 : static_cast<std::uint64_t>(longestCode < 32 ? longestCode : 32);
  // ceil(symbols * bits / 32) without forming the product, which can pass 2^64.
  const std::uint64_t words = (symbols / 32) * bits + ((symbols % 32) * bits + 31) / 32;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (words > (kMax - 4) / 4) return kMax;  // no buffer can be that large anyway
  return 4 + 4 * words;
}

namespace {

// Pixel i of the turned-over frame: line j from the bottom of the picture, B and R swapped.
template <std::size_t kPixelBytes, bool kDecorr>
std::uint8_t* EncodeTopDown(const EncodeTableSet& tables, const TopDownFrame& frame,
                            std::uint8_t* out, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  const std::size_t perLine = frame.lineBytes / kPixelBytes;
  const std::size_t total = perLine * frame.lineCount;
  const std::size_t first = frame.first < total ? frame.first : total;
  const std::size_t pixels = total - first < frame.count ? total - first : frame.count;
  return EncodeRgbPixels<kPixelBytes, kDecorr>(
      tables, pixels,
      [&frame, perLine, first](std::size_t k) {
        const std::size_t i = first + k;
        const std::size_t j = i / perLine;
        const std::uint8_t* p = frame.picture + (frame.lineCount - 1 - j) * frame.lineBytes +
                                (i - j * perLine) * kPixelBytes;
        std::array<std::uint8_t, kPixelBytes> pixel;
        pixel[0] = p[2];
        pixel[1] = p[1];
        pixel[2] = p[0];
        if constexpr (kPixelBytes == 4) pixel[3] = p[3];
        return pixel;
      },
      out, outEnd, codeBits);
}

}  // namespace

std::uint8_t* EncodeTopDownRgb24(const EncodeTableSet& tables, const TopDownFrame& frame,
                                 std::uint8_t* out, const std::uint8_t* outEnd,
                                 std::uint64_t* codeBits) {
  return EncodeTopDown<3, false>(tables, frame, out, outEnd, codeBits);
}

std::uint8_t* EncodeTopDownRgb24Decorr(const EncodeTableSet& tables, const TopDownFrame& frame,
                                       std::uint8_t* out, const std::uint8_t* outEnd,
                                       std::uint64_t* codeBits) {
  return EncodeTopDown<3, true>(tables, frame, out, outEnd, codeBits);
}

std::uint8_t* EncodeTopDownRgba(const EncodeTableSet& tables, const TopDownFrame& frame,
                                std::uint8_t* out, const std::uint8_t* outEnd,
                                std::uint64_t* codeBits) {
  return EncodeTopDown<4, false>(tables, frame, out, outEnd, codeBits);
}

std::uint8_t* EncodeTopDownRgbaDecorr(const EncodeTableSet& tables, const TopDownFrame& frame,
                                      std::uint8_t* out, const std::uint8_t* outEnd,
                                      std::uint64_t* codeBits) {
  return EncodeTopDown<4, true>(tables, frame, out, outEnd, codeBits);
}

}  // namespace vintrels
