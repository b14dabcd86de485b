// The block-wise prediction passes and the RGB-to-YUY2 conversion, written once over a
// vector type and built once per instruction set: predict_sse2.cpp and predict_avx2.cpp each
// define their `Isa` and include this file, so the two builds cannot drift apart. Everything
// here has internal linkage, so code built for AVX2 can never stand in for the SSE2 build.
//
// The edges (heads, the bytes after the last whole block, odd pixels) run the same scalar
// arithmetic as the portable passes; the blocks give the same bytes by construction and the
// tests hold them to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encode/rgb_to_yuy2.h"
#include "encode/yuv420_predictors.h"
#include "format/prediction.h"
#include "platform/x86/rgb_swap.h"

namespace vintrels::x86 {
namespace {

inline std::size_t Length(const std::uint8_t* start, const std::uint8_t* end) {
  return end > start ? static_cast<std::size_t>(end - start) : 0;
}

inline std::uint8_t Min8(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }
inline std::uint8_t Max8(std::uint8_t a, std::uint8_t b) { return a < b ? b : a; }

// As the portable pass: dst[i] = src[i] - src[i - stride], backwards, so that in place every
// byte is read before it is overwritten. A block loads both its inputs before it stores, and
// every later block lies below it, so whole blocks keep that order.
template <class Isa>
void PredictGradientBlocks(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride) {
  const std::size_t n = Length(src, srcEnd);
  const std::size_t head = stride == 0 || stride > n ? n : stride;
  std::size_t i = n;
  for (; i - head >= 2 * Isa::kWidth; i -= 2 * Isa::kWidth) {
    const std::size_t at = i - 2 * Isa::kWidth;
    const auto x0 = Isa::Load(src + at);
    const auto x1 = Isa::Load(src + at + Isa::kWidth);
    const auto a0 = Isa::Load(src + at - stride);
    const auto a1 = Isa::Load(src + at + Isa::kWidth - stride);
    Isa::Store(dst + at, Isa::Sub8(x0, a0));
    Isa::Store(dst + at + Isa::kWidth, Isa::Sub8(x1, a1));
  }
  for (; i > head; --i) dst[i - 1] = static_cast<std::uint8_t>(src[i - 1] - src[i - 1 - stride]);
  if (dst != src && head > 0) std::memcpy(dst, src, head);
}

// The median residuals. Luma bytes (parity `LumaParity`) are predicted from 2 bytes back,
// chroma bytes from 4; a block takes both shifted loads and keeps the right one per byte.
template <class Isa, unsigned LumaParity>
void PredictMedianBlocks(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                         std::size_t stride) {
  const std::size_t n = Length(src, srcEnd);
  const std::size_t headEnd = (stride == 0 || stride >= n || n - stride <= 8) ? n : stride + 8;
  const std::size_t raw = n < 4 ? n : 4;
  if (raw > 0) std::memcpy(dst, src, raw);
  auto distance = [](std::size_t i) -> std::size_t { return (i & 1u) == LumaParity ? 2 : 4; };
  for (std::size_t i = raw; i < headEnd; ++i) {
    dst[i] = static_cast<std::uint8_t>(src[i] - src[i - distance(i)]);
  }

  std::size_t i = headEnd;
  if (i < n) {
    // In the body i >= stride + 8, so every load below starts inside the frame. Blocks
    // advance by an even count, so one mask serves them all.
    const auto luma = Isa::Repeat16((i & 1u) == LumaParity ? 0x00FF : 0xFF00);
    for (; n - i >= Isa::kWidth; i += Isa::kWidth) {
      const std::uint8_t* x = src + i;
      const std::uint8_t* above = x - stride;
      const auto left = Isa::Select(luma, Isa::Load(x - 2), Isa::Load(x - 4));
      const auto up = Isa::Load(above);
      const auto upLeft = Isa::Select(luma, Isa::Load(above - 2), Isa::Load(above - 4));
      // The gradient wraps modulo 256, as in the portable pass.
      const auto gradient = Isa::Sub8(Isa::Add8(left, up), upLeft);
      const auto low = Isa::MinU8(left, up);
      const auto high = Isa::MaxU8(left, up);
      const auto prediction = Isa::MaxU8(low, Isa::MinU8(high, gradient));
      Isa::Store(dst + i, Isa::Sub8(Isa::Load(x), prediction));
    }
  }
  for (; i < n; ++i) {
    const std::size_t d = distance(i);
    const std::uint8_t left = src[i - d], up = src[i - stride], upLeft = src[i - stride - d];
    const auto gradient = static_cast<std::uint8_t>(left + up - upLeft);
    const std::uint8_t prediction = Max8(Min8(left, up), Min8(Max8(left, up), gradient));
    dst[i] = static_cast<std::uint8_t>(src[i] - prediction);
  }
}

// One pair (or a lone last pixel) the scalar way, with the portable pass's arithmetic.
inline std::int32_t Luma(const std::uint8_t* bgr) {
  return (19595 * bgr[2] + 38470 * bgr[1] + 7471 * bgr[0] + 32768) >> 16;
}
// Entry 0 of the identity run of the clamp table.
constexpr int kClampCenter = 320;
inline std::uint8_t ChromaU(const std::uint8_t* bgr, std::int32_t y) {
  return clampTable[kClampCenter + (((bgr[0] - y) * 36992 + 8421376) >> 16)];
}
inline std::uint8_t ChromaV(const std::uint8_t* bgr, std::int32_t y) {
  return clampTable[kClampCenter + (((bgr[2] - y) * 46720 + 8421376) >> 16)];
}

// Eight pairs per 128-bit lane. The 48 source bytes of a lane are taken apart into their B,
// G and R bytes by four rounds of the same byte interleave (each round moves the byte at
// position p to 2p mod 47, and 2^4 = 1/3 mod 47); then the even and odd pixels of each
// colour sit in the low and high bytes of 16-bit fields.
//
// The arithmetic is the portable pass's, exactly: luma as 7471 B + 19235 G and
// 19595 R + 19235 G (19235 twice is the green weight 38470, which does not fit a signed
// 16-bit factor), chroma as (difference * 64) * scale + (-257) * (-32768), which is the
// difference times 36992 or 46720 plus 8421376. The clamp table is a clamp to 0..255 over
// all of -320..575, and every colour's index lies in 0..256: a saturating clamp gives the
// same byte.
template <class Isa>
void ConvertPairBlocks(const std::uint8_t* src, std::uint8_t* dst) {
  using V = typename Isa::V;
  V t0, t1, t2;
  Isa::Load3(src, t0, t1, t2);
  for (int round = 0; round < 4; ++round) {
    const V u0 = Isa::UnpackLo8(t0, Isa::HighHalf(t1));
    const V u1 = Isa::UnpackLo8(Isa::HighHalf(t0), t2);
    const V u2 = Isa::UnpackLo8(t1, Isa::HighHalf(t2));
    t0 = u0;
    t1 = u1;
    t2 = u2;
  }
  const V low = Isa::Repeat16(0x00FF);
  const V b0 = Isa::And(t0, low), b1 = Isa::ShiftRight16By8(t0);
  const V g0 = Isa::And(t1, low), g1 = Isa::ShiftRight16By8(t1);
  const V r0 = Isa::And(t2, low), r1 = Isa::ShiftRight16By8(t2);

  const V weightsBg = Isa::Repeat32((19235u << 16) | 7471u);
  const V weightsRg = Isa::Repeat32((19235u << 16) | 19595u);
  const V half = Isa::Repeat32(32768u);
  auto luma = [&](V b, V g, V r) {
    const V lo = Isa::Add32(Isa::Add32(Isa::MulAdd16(Isa::UnpackLo16(b, g), weightsBg),
                                       Isa::MulAdd16(Isa::UnpackLo16(r, g), weightsRg)),
                            half);
    const V hi = Isa::Add32(Isa::Add32(Isa::MulAdd16(Isa::UnpackHi16(b, g), weightsBg),
                                       Isa::MulAdd16(Isa::UnpackHi16(r, g), weightsRg)),
                            half);
    return Isa::PackS32(Isa::ShiftRight32By16(lo), Isa::ShiftRight32By16(hi));
  };
  const V y0 = luma(b0, g0, r0);
  const V y1 = luma(b1, g1, r1);

  const V bias = Isa::Repeat16(static_cast<std::uint16_t>(-257));
  const V zero = Isa::Repeat16(0);
  const V top = Isa::Repeat16(255);
  // 0x8000 in the high half is the factor -32768 for the -257 beside each difference.
  auto chroma = [&](V colour, V y, std::uint32_t scale) {
    const V factors = Isa::Repeat32(0x80000000u | scale);
    const V scaled = Isa::ShiftLeft16By6(Isa::Sub16(colour, y));
    const V lo = Isa::MulAdd16(Isa::UnpackLo16(scaled, bias), factors);
    const V hi = Isa::MulAdd16(Isa::UnpackHi16(scaled, bias), factors);
    const V index = Isa::PackS32(Isa::ShiftRight32By16(lo), Isa::ShiftRight32By16(hi));
    return Isa::MinS16(Isa::MaxS16(index, zero), top);
  };
  const V u = chroma(b0, y0, 578);
  const V v = chroma(r0, y0, 730);

  const V yu = Isa::Or(y0, Isa::ShiftLeft16By8(u));
  const V yv = Isa::Or(y1, Isa::ShiftLeft16By8(v));
  Isa::Store2(dst, Isa::UnpackLo16(yu, yv), Isa::UnpackHi16(yu, yv));
}

template <class Isa>
void Rgb24ToYuy2Blocks(const std::uint8_t* src, std::uint8_t* dst, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  if (w > SIZE_MAX / 3 / h) return;
  const std::size_t srcLine = 3 * w;
  const std::size_t dstLine = 2 * w;
  const std::size_t pairs = w / 2;
  constexpr std::size_t kBlockPairs = 8 * Isa::kLanes;
  // The source is bottom-up: the top line of the picture is the last in memory.
  for (std::size_t j = 0; j < h; ++j) {
    const std::uint8_t* s = src + (h - 1 - j) * srcLine;
    std::uint8_t* d = dst + j * dstLine;
    std::size_t p = 0;
    for (; pairs - p >= kBlockPairs; p += kBlockPairs, s += 6 * kBlockPairs, d += 4 * kBlockPairs) {
      ConvertPairBlocks<Isa>(s, d);
    }
    for (; p < pairs; ++p, s += 6, d += 4) {
      const std::int32_t y0 = Luma(s);
      d[0] = static_cast<std::uint8_t>(y0);
      d[1] = ChromaU(s, y0);
      d[2] = static_cast<std::uint8_t>(Luma(s + 3));
      d[3] = ChromaV(s, y0);
    }
    if (w % 2 != 0) {
      // A lone last pixel keeps the two bytes that fit its line: its luma and U.
      const std::int32_t y0 = Luma(s);
      d[0] = static_cast<std::uint8_t>(y0);
      d[1] = ChromaU(s, y0);
    }
  }
}

// The gradient residuals of a top-down R G B (A) picture as the portable pass writes them:
// 48-byte blocks (whole pixels of either size) differenced and swapped on SSE2 vectors, or
// with a byte shuffle where the build has one, the rest of each line by pixels.
template <std::size_t kPixelBytes>
void PredictGradientTopDownBlocks(const std::uint8_t* picture, std::uint8_t* residuals,
                                  std::size_t lineBytes, std::size_t lines,
                                  std::size_t strideLines, std::size_t from, std::size_t to) {
  auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  auto store = [](std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  if (to > lines) to = lines;
  for (std::size_t j = from; j < to; ++j) {
    const std::uint8_t* line = picture + (lines - 1 - j) * lineBytes;
    const bool predicted = strideLines != 0 && j >= strideLines;
    const std::uint8_t* above = line + (predicted ? strideLines * lineBytes : 0);
    std::uint8_t* out = residuals + j * lineBytes;
    // The lines are read from the bottom of the picture up, which the processor does not
    // foresee: the line read next is fetched while this one is worked on.
    if (j + 1 < to) {
      const std::uint8_t* next = line - lineBytes;
      for (std::size_t at = 0; at < lineBytes; at += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
      }
    }
    std::size_t x = 0;
#if defined(__AVX2__)
    if constexpr (kPixelBytes == 4) {
      // The shuffle keeps to 128-bit lanes, which hold whole 4-byte pixels.
      const __m256i order = _mm256_broadcastsi128_si256(
          _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
      for (; x + 32 <= lineBytes; x += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
        if (predicted) {
          v = _mm256_sub_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(v, order));
      }
    }
#endif
#if defined(__SSSE3__)
    // Each store stays inside the line; with 3-byte pixels the next step rewrites its last byte.
    for (; x + 16 <= lineBytes; x += kShuffleStep<kPixelBytes>) {
      __m128i v = load(line + x);
      if (predicted) v = _mm_sub_epi8(v, load(above + x));
      store(out + x, SwapRedBlueShuffled<kPixelBytes>(v));
    }
#else
    for (; x + 48 <= lineBytes; x += 48) {
      __m128i a = load(line + x), b = load(line + x + 16), c = load(line + x + 32);
      if (predicted) {
        a = _mm_sub_epi8(a, load(above + x));
        b = _mm_sub_epi8(b, load(above + x + 16));
        c = _mm_sub_epi8(c, load(above + x + 32));
      }
      SwapRedBlue48<kPixelBytes>(a, b, c);
      store(out + x, a);
      store(out + x + 16, b);
      store(out + x + 32, c);
    }
#endif
    for (; x + kPixelBytes <= lineBytes; x += kPixelBytes) {
      for (std::size_t k = 0; k < kPixelBytes; ++k) {
        const std::size_t at = x + (k == 0 ? 2 : k == 2 ? 0 : k);
        out[x + k] = static_cast<std::uint8_t>(line[at] - (predicted ? above[at] : 0));
      }
    }
  }
}


// One 4:2:2 line as a 4:2:0 frame's planes hold it: its luma row and the chroma line it takes.
struct Yuv420LineRows {
  const std::uint8_t* y;
  const std::uint8_t* u;
  const std::uint8_t* v;
  std::size_t step;  // from one U (or V) sample to the next

  Yuv420LineRows(const Yuv420Frame& f, std::size_t row)
      : y(f.frame + row * f.width),
        u(f.frame + f.planes.u + ChromaLineOf(f.lines, row) * f.planes.chromaPitch),
        v(f.frame + f.planes.v + ChromaLineOf(f.lines, row) * f.planes.chromaPitch),
        step(f.planes.chromaStep) {}

  // Byte `at` of the spread line.
  std::uint8_t operator[](std::size_t at) const {
    const std::size_t pair = at / 4;
    switch (at % 4) {
      case 0: return y[2 * pair];
      case 1: return u[pair * step];
      case 2: return y[2 * pair + 1];
      default: return v[pair * step];
    }
  }
};

template <class Isa>
typename Isa::V MedianOf(typename Isa::V left, typename Isa::V above, typename Isa::V aboveLeft) {
  // The gradient wraps modulo 256, as in the portable pass.
  const auto gradient = Isa::Sub8(Isa::Add8(left, above), aboveLeft);
  return Isa::MaxU8(Isa::MinU8(left, above), Isa::MinU8(Isa::MaxU8(left, above), gradient));
}

// The gradient or median residuals of a 4:2:0 frame's spread frame, computed on the planes:
// the spread only moves bytes, so a line's luma residuals are those of its luma row against
// the row above (left: the luma before, 1 byte back in the row), and its chroma residuals those
// of its chroma line's U V pairs against the chroma line of the line above (left: the pair
// before); the two are then interleaved as the spread interleaves the samples. Blocks of a
// vector's width of luma bytes (half as many groups) from the second group of a line on; the
// first group (whose left neighbours lie on the line before), the head, and the ends of lines
// too short for a block, byte by byte.
template <class Isa, bool kMedian>
void PredictYuv420Blocks(const Yuv420Frame& f, std::uint8_t* residuals, std::size_t strideLines) {
  constexpr std::size_t kGroups = Isa::kWidth / 2;  // a block
  const std::size_t groups = f.width / 2 * f.height;
  const std::size_t first = f.first < groups ? f.first : groups;
  const std::size_t last = first + (groups - first < f.count ? groups - first : f.count);
  if (first == last) return;
  const std::size_t lineBytes = 2 * f.width, n = 4 * groups;
  const std::size_t stride = strideLines * lineBytes;
  const std::size_t headEnd = stride == 0 ? n
                              : kMedian   ? MedianHeadEnd(n, stride)
                                          : (stride < n ? stride : n);
  const std::size_t from = 4 * first, to = 4 * last;
  for (std::size_t row = from / lineBytes; row * lineBytes < to; ++row) {
    const std::size_t lineStart = row * lineBytes;
    const std::size_t a = (from > lineStart ? from : lineStart) - lineStart;
    const std::size_t b = (to < lineStart + lineBytes ? to : lineStart + lineBytes) - lineStart;
    std::uint8_t* out = residuals + lineStart;
    const Yuv420LineRows cur(f, row);
    // The rows of the line above and of the lines before both, where the frame has them.
    const bool above = row >= strideLines;
    const Yuv420LineRows up(f, above ? row - strideLines : row);
    const Yuv420LineRows before(f, row > 0 ? row - 1 : row);
    const Yuv420LineRows upBefore(f, above && row > strideLines ? row - strideLines - 1 : row);
    auto scalar = [&](std::size_t at) {
      const std::size_t i = lineStart + at;
      const std::uint8_t x = cur[at];
      if (i < (kMedian ? std::size_t{4} : headEnd)) return x;
      if constexpr (kMedian) {
        const std::size_t d = ChannelDistance<0>(i);
        const std::uint8_t left = at >= d ? cur[at - d] : before[lineBytes + at - d];
        if (i < headEnd) return static_cast<std::uint8_t>(x - left);
        const std::uint8_t aboveLeft = at >= d ? up[at - d] : upBefore[lineBytes + at - d];
        return static_cast<std::uint8_t>(x - MedianPrediction(left, up[at], aboveLeft));
      } else {
        return static_cast<std::uint8_t>(x - up[at]);
      }
    };
    // Blocks: whole groups inside [a, b), past the head, from the second group on.
    std::size_t blockFrom = (a + 3) / 4;
    if (blockFrom < 1) blockFrom = 1;
    if (headEnd > lineStart) {
      const std::size_t headGroups = (headEnd - lineStart + 3) / 4;
      if (blockFrom < headGroups) blockFrom = headGroups;
    }
    const std::size_t blockTo = b / 4;
    std::size_t at = a;
    if (blockFrom + kGroups <= blockTo) {
      for (; at < 4 * blockFrom; ++at) out[at] = scalar(at);
      auto pairs = [](const Yuv420LineRows& r, std::size_t p) {
        return Isa::LoadPairs(r.u, r.v, r.step, p);
      };
      // Groups [p, p + kGroups).
      auto block = [&](std::size_t p) {
        typename Isa::V luma, chroma;
        if constexpr (kMedian) {
          luma = Isa::Sub8(Isa::Load(cur.y + 2 * p),
                           MedianOf<Isa>(Isa::Load(cur.y + 2 * p - 1), Isa::Load(up.y + 2 * p),
                                         Isa::Load(up.y + 2 * p - 1)));
          chroma = Isa::Sub8(pairs(cur, p),
                             MedianOf<Isa>(pairs(cur, p - 1), pairs(up, p), pairs(up, p - 1)));
        } else {
          luma = Isa::Sub8(Isa::Load(cur.y + 2 * p), Isa::Load(up.y + 2 * p));
          chroma = Isa::Sub8(pairs(cur, p), pairs(up, p));
        }
        Isa::Store2(out + 4 * p, Isa::UnpackLo8(luma, chroma), Isa::UnpackHi8(luma, chroma));
      };
      std::size_t p = blockFrom;
      for (; p + kGroups <= blockTo; p += kGroups) block(p);
      // The last block ends where the blocks end, over groups the one before did again: a
      // few groups the byte way cost more than a block.
      if (p < blockTo) block(blockTo - kGroups);
      at = 4 * blockTo;
    }
    for (; at < b; ++at) out[at] = scalar(at);
  }
}

}  // namespace
}  // namespace vintrels::x86
