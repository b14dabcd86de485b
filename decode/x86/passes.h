// The restores and the YUV-to-RGB conversion for the x86 kernel sets, compiled once per
// instruction set (decode/x86/*.cpp) with internal linkage. The arithmetic is the portable
// kernels' to the bit; vectors only take the bulk of each range and leave the edges to the
// scalar loops.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/restores.h"

namespace vintrels::x86 {
namespace {

inline std::size_t Length(const std::uint8_t* start, const std::uint8_t* end) {
  return end > start ? static_cast<std::size_t>(end - start) : 0;
}

// ---- Gradient: b[i] += b[i - stride], in increasing order --------------------------------

// A wide block of kWidth bytes (0: none) reads the bytes one stride above it, which are final once the
// stride is at least the block width.
template <std::size_t kWidth, class AddBlock>
void RestoreGradientBlocks(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride,
                           AddBlock addBlock) {
  const std::size_t n = Length(buffer, end);
  // Also keeps i + kWidth below from wrapping for a huge stride.
  if (stride == 0 || stride >= n) return;
  std::size_t i = stride;
  if (kWidth > 0 && stride >= kWidth) {
    for (; i + kWidth <= n; i += kWidth) addBlock(buffer + i, buffer + i - stride);
  }
  if (stride >= 16) {
    for (; i + 16 <= n; i += 16) {
      const __m128i sum = _mm_add_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i - stride)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), sum);
    }
  }
  for (; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(buffer[i] + buffer[i - stride]);
}

// ---- Median: serial, one group of Y0 U Y1 V per step with the left samples in a register --

// The median of left, above and the wrapped gradient, for the bytes after the last whole
// group: the gradient clamped to [min, max] of the other two.
inline unsigned Median(unsigned left, unsigned above, unsigned aboveLeft) {
  const unsigned gradient = (left + above - aboveLeft) & 0xFFu;
  const unsigned low = left < above ? left : above;
  const unsigned high = left < above ? above : left;
  const unsigned clipped = gradient > high ? high : gradient;
  return gradient < low ? low : clipped;
}

// Restores a YUY2 median frame group by group, as far as its residuals are there: on its own
// over a whole frame, or beside the decoder, which hands on how far it has got. Needs a stride
// of whole groups with a body after the head.
class MedianRestorer {
 public:
  static bool Usable(std::size_t n, std::size_t stride) {
    return stride != 0 && stride % 4 == 0 && stride < n && n - stride > 8;
  }

  MedianRestorer(std::uint8_t* buffer, std::size_t n, std::size_t stride)
      : buffer_(buffer), n_(n), stride_(stride), headEnd_(stride + 8) {}

  // Goes on at byte `from`, a whole group, with everything before it restored, taking the
  // residuals of bytes from `from` on from `residuals` (residuals[0] is byte from's).
  void Resume(std::size_t from, const std::uint8_t* residuals) {
    next_ = from;
    from_ = from;
    residuals_ = residuals;
    blockEnd_ = 0;
    if (from >= headEnd_) {
      const std::uint8_t* previous = buffer_ + from - 4;
      left_ = _mm_cvtsi32_si128(static_cast<int>(std::uint32_t{previous[2]} |
                                                 std::uint32_t{previous[1]} << 8 |
                                                 std::uint32_t{previous[3]} << 24));
    }
  }

  // Restores up to two more groups that lie wholly below `available`.
  void Step(std::size_t available) {
    for (int k = 0; k < 2 && next_ + 4 <= available; ++k) {
      if (next_ < blockEnd_) {
        BlockGroup(left_);
      } else if (next_ >= headEnd_ && next_ + kBlock <= available && stride_ >= kBlock) {
        Prepare(next_);
        BlockGroup(left_);
      } else if (next_ + kBlock > n_ || next_ < headEnd_ || stride_ < kBlock) {
        Group();
      } else {
        return;  // the next block's residuals are not all there yet
      }
    }
  }

  // Restores everything from where it got to the end of the buffer.
  void Finish() {
    if (stride_ >= kBlock) {
      while (next_ < headEnd_ && next_ + 4 <= n_) Group();
      // The chain in a local: stores through the byte pointers could change a member.
      __m128i x = left_;
      while (next_ < blockEnd_) BlockGroup(x);
      std::uint8_t* const buffer = buffer_;
      const std::size_t n = n_;
      std::size_t next = next_;
      for (; next + kBlock <= n; next += kBlock) {
        Prepare(next);
        for (std::size_t j = 0; j < kBlock; j += 4) BlockStep(x, lanes_, j, buffer + next + j);
      }
      next_ = next;
      left_ = x;
    }
    while (next_ + 4 <= n_) Group();
    for (std::size_t i = next_; i < n_; ++i) {
      const std::size_t d = (i & 1) ? 4 : 2;
      buffer_[i] = static_cast<std::uint8_t>(
          Residual(i)[0] + Median(buffer_[i - d], buffer_[i - stride_], buffer_[i - stride_ - d]));
    }
    next_ = n_;
  }

 private:
  // One group per step in the low bytes of a vector: Y0, U and V together, then Y1 from Y0.
  // Byte minimum and maximum take one cycle each where the scalar compare and move take two,
  // which shortens the luma chain that bounds this pass.
  const std::uint8_t* Residual(std::size_t i) const {
    return residuals_ == nullptr ? buffer_ + i : residuals_ + (i - from_);
  }

  // Four groups of the body at a time: the line above's terms of each sample by vector code,
  // into one row of lanes per step, so that the chain from one sample to the next is the
  // median and the residual alone (x + d, min and max in parallel; min; max; add: four
  // operations). Step one restores Y0, U and V of a group in lanes 0, 1 and 3 of one register,
  // step two Y1 in lane 0; a lane with nothing to restore gets a gradient term and a residual
  // of zero, which keep it as it is (the median of L, A and L is L). The gradient wraps modulo
  // 256 as the predictor's does.
  static constexpr std::size_t kBlock = 16;

  void Prepare(std::size_t next) {
    const std::uint8_t* at = buffer_ + next;
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);  // luma
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - stride_));
    const __m128i leftLuma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - stride_ - 2));
    const __m128i leftChroma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - stride_ - 4));
    const __m128i aboveLeft = _mm_or_si128(_mm_and_si128(leftLuma, evenBytes),
                                           _mm_andnot_si128(evenBytes, leftChroma));
    const __m128i difference = _mm_sub_epi8(above, aboveLeft);
    const __m128i residual =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Residual(next)));
    const __m128i firstStep = _mm_set1_epi32(static_cast<int>(0xFF00FFFFu));  // Y0 U - V
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    auto store = [&](int row, __m128i v) {
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes_[row]), v);
    };
    store(0, above);
    store(1, _mm_and_si128(difference, firstStep));
    store(2, _mm_and_si128(residual, firstStep));
    store(3, _mm_srli_epi32(above, 16));  // Y1 into lane 0
    store(4, _mm_and_si128(_mm_srli_epi32(difference, 16), lowByte));
    store(5, _mm_and_si128(_mm_srli_epi32(residual, 16), lowByte));
    blockEnd_ = next + kBlock;
  }

  void BlockGroup(__m128i& x) {
    BlockStep(x, lanes_, next_ + kBlock - blockEnd_, buffer_ + next_);
    next_ += 4;
  }

  // The group at `at`, the one at byte j of the prepared lanes.
  static void BlockStep(__m128i& x, const std::uint8_t (&lanes)[6][kBlock], std::size_t j,
                        std::uint8_t* at) {
    auto lane = [&](int row) {
      std::uint32_t word;
      std::memcpy(&word, lanes[row] + j, 4);
      return _mm_cvtsi32_si128(static_cast<int>(word));
    };
    auto step = [](__m128i x, __m128i above, __m128i difference, __m128i residual) {
      const __m128i gradient = _mm_add_epi8(x, difference);
      const __m128i low = _mm_min_epu8(x, above);
      const __m128i high = _mm_max_epu8(x, above);
      return _mm_add_epi8(_mm_max_epu8(low, _mm_min_epu8(high, gradient)), residual);
    };
    x = step(x, lane(0), lane(1), lane(2));
    const auto first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
    std::memcpy(at, &first, 4);
    x = step(x, lane(3), lane(4), lane(5));
    at[2] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(x));
  }

  void Group() {
    std::uint8_t* at = buffer_ + next_;
    const std::uint8_t* residual = Residual(next_);
    if (next_ < headEnd_) {
      // The head: left prediction only.
      at[0] = static_cast<std::uint8_t>(residual[0] + at[-2]);
      at[1] = static_cast<std::uint8_t>(residual[1] + at[-3]);
      at[2] = static_cast<std::uint8_t>(residual[2] + at[0]);
      at[3] = static_cast<std::uint8_t>(residual[3] + at[-1]);
      next_ += 4;
      if (next_ == headEnd_) {
        left_ = _mm_cvtsi32_si128(static_cast<int>(std::uint32_t{at[2]} | std::uint32_t{at[1]} << 8 |
                                                   std::uint32_t{at[3]} << 24));
      }
      return;
    }
    constexpr char z = -1;
    const __m128i lane0 = _mm_setr_epi8(z, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i chroma = _mm_setr_epi8(0, z, 0, z, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i luma = _mm_setr_epi8(z, 0, z, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i lumaOdd = _mm_setr_epi8(0, 0, z, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    auto median = [](__m128i left, __m128i above, __m128i difference) {
      const __m128i gradient = _mm_add_epi8(left, difference);
      const __m128i low = _mm_min_epu8(left, above);
      const __m128i high = _mm_max_epu8(left, above);
      return _mm_max_epu8(low, _mm_min_epu8(high, gradient));
    };
    // pY0 pU pY1 pV Y0 U Y1 V of the line above: above is bytes 4..7, above-left the bytes
    // 2, 1, 4, 3.
    const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at - stride_ - 4));
    const __m128i above = _mm_srli_si128(q, 4);
    const __m128i aboveLeft =
        _mm_or_si128(_mm_and_si128(_mm_srli_si128(q, 2), luma), _mm_and_si128(q, chroma));
    const __m128i difference = _mm_sub_epi8(above, aboveLeft);
    std::uint32_t word;
    std::memcpy(&word, residual, 4);
    const __m128i residuals = _mm_cvtsi32_si128(static_cast<int>(word));
    const __m128i first = _mm_add_epi8(residuals, median(left_, above, difference));
    const __m128i second =
        _mm_add_epi8(residuals, median(_mm_slli_si128(first, 2), above, difference));
    left_ = _mm_or_si128(_mm_and_si128(_mm_srli_si128(second, 2), lane0),
                         _mm_and_si128(first, chroma));
    const __m128i group =
        _mm_or_si128(_mm_andnot_si128(lumaOdd, first), _mm_and_si128(second, lumaOdd));
    word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(group));
    std::memcpy(at, &word, 4);
    next_ += 4;
  }

  std::uint8_t* buffer_;
  std::size_t n_;
  std::size_t stride_;
  std::size_t headEnd_;
  std::size_t next_ = 4;  // the first group is raw
  std::size_t from_ = 0;
  const std::uint8_t* residuals_ = nullptr;  // none: in place
  __m128i left_ = _mm_setzero_si128();  // Y1, U, -, V of the last restored group
  std::size_t blockEnd_ = 0;  // groups from blockEnd_ - kBlock up to it are prepared
  alignas(16) std::uint8_t lanes_[6][kBlock];
};

void RestoreMedianGroups(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = Length(buffer, end);
  // Strides that are not whole groups put luma above chroma; the portable pass handles them.
  if (!MedianRestorer::Usable(n, stride)) {
    vintrels::RestoreMedian(buffer, end, stride);
    return;
  }
  MedianRestorer(buffer, n, stride).Finish();
}

// Bytes [from, to) of the frame [buffer, end), those before `from` restored, from the
// residuals given; whole groups by the vector restorer where it can take them.
void RestoreMedianGroupsPart(std::uint8_t* buffer, std::uint8_t* end, std::size_t from,
                             std::size_t to, std::size_t stride, const std::uint8_t* residuals) {
  const std::size_t n = Length(buffer, end);
  if (to > n) to = n;
  if (from >= to) return;
  if (from < 4 || from % 4 != 0 || (to % 4 != 0 && to != n) || !MedianRestorer::Usable(n, stride)) {
    vintrels::RestoreMedianPart(buffer, end, from, to, stride, residuals);
    return;
  }
  MedianRestorer restorer(buffer, to, stride);
  restorer.Resume(from, residuals);
  restorer.Finish();
}

// ---- YUV to RGB -------------------------------------------------------------------------

struct PairLayout {
  unsigned y0, u, y1, v;
};
constexpr PairLayout kYuy2{0, 1, 2, 3};
constexpr PairLayout kUyvy{1, 0, 3, 2};

constexpr std::int32_t kLumaWeight = 16384;
constexpr std::int32_t kRedV = 11485;
constexpr std::int32_t kGreenU = -2817;
constexpr std::int32_t kGreenV = -5848;
constexpr std::int32_t kBlueU = 14516;
constexpr std::int32_t kRounding = 8192;

inline std::uint8_t Clamp(std::int32_t value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

template <unsigned kPixelBytes>
inline void StorePixel(std::uint8_t* dst, std::int32_t y, std::int32_t cu, std::int32_t cv) {
  const std::int32_t luma = kLumaWeight * y + kRounding;
  dst[0] = Clamp((luma + kBlueU * cu) >> 14);
  dst[1] = Clamp((luma + kGreenU * cu + kGreenV * cv) >> 14);
  dst[2] = Clamp((luma + kRedV * cv) >> 14);
  if constexpr (kPixelBytes == 4) dst[3] = 0;
}

// Pairs from `first` to the end of the line, and a lone last pixel, as the portable kernel.
template <PairLayout L, unsigned kPixelBytes>
void ConvertLineTail(const std::uint8_t* src, std::uint8_t* dst, std::size_t width,
                     std::size_t first) {
  const std::size_t pairs = width / 2;
  src += 4 * first;
  dst += 2 * kPixelBytes * first;
  for (std::size_t k = first; k < pairs; ++k, src += 4, dst += 2 * kPixelBytes) {
    const std::int32_t u = src[L.u];
    const std::int32_t v = src[L.v];
    const bool last = k + 1 == pairs;
    const std::int32_t nextU = last ? u : src[4 + L.u];
    const std::int32_t nextV = last ? v : src[4 + L.v];
    StorePixel<kPixelBytes>(dst, src[L.y0], 2 * (u - 128), 2 * (v - 128));
    StorePixel<kPixelBytes>(dst + kPixelBytes, src[L.y1], u + nextU - 256, v + nextV - 256);
  }
  if (width % 2 != 0) StorePixel<kPixelBytes>(dst, src[L.y0], 2 * (src[L.u] - 128), 0);
}

inline __m128i WeightPair(std::int32_t low, std::int32_t high) {
  return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(high) << 16) |
                                         (static_cast<std::uint32_t>(low) & 0xFFFFu)));
}

// Four B G R 0 pixels (16 bytes) to 12 bytes B G R, in the low 12 bytes; the rest zero.
inline __m128i PackBgr(__m128i pixels) {
  const __m128i low24 = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i high24 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i lowQuad = _mm_set_epi32(0, 0, -1, -1);
  const __m128i six = _mm_or_si128(_mm_and_si128(pixels, low24),
                                   _mm_and_si128(_mm_srli_epi64(pixels, 8), high24));
  return _mm_or_si128(_mm_and_si128(six, lowQuad), _mm_srli_si128(_mm_andnot_si128(lowQuad, six), 2));
}

// Eight pixels (four pairs) from 16 source bytes; `next` holds the 16 bytes 4 further on, whose
// chroma the odd pixels average with.
template <PairLayout L, unsigned kPixelBytes>
inline void ConvertBlock8(const std::uint8_t* src, std::uint8_t* dst) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4));
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  __m128i luma, chroma, chromaNext;
  if constexpr (L.y0 == 0) {
    luma = _mm_and_si128(bytes, lowBytes);
    chroma = _mm_srli_epi16(bytes, 8);
    chromaNext = _mm_srli_epi16(next, 8);
  } else {
    luma = _mm_srli_epi16(bytes, 8);
    chroma = _mm_and_si128(bytes, lowBytes);
    chromaNext = _mm_and_si128(next, lowBytes);
  }
  // (cu, cv) word pairs: even pixels twice their own chroma, odd ones the sum with the next.
  const __m128i bias = _mm_set1_epi16(256);
  const __m128i even = _mm_sub_epi16(_mm_add_epi16(chroma, chroma), bias);
  const __m128i odd = _mm_sub_epi16(_mm_add_epi16(chroma, chromaNext), bias);
  const __m128i cc0 = _mm_unpacklo_epi32(even, odd);  // pixels 0..3
  const __m128i cc1 = _mm_unpackhi_epi32(even, odd);  // pixels 4..7
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i lumaWeights = WeightPair(kLumaWeight, kRounding);
  const __m128i luma0 = _mm_madd_epi16(_mm_unpacklo_epi16(luma, ones), lumaWeights);
  const __m128i luma1 = _mm_madd_epi16(_mm_unpackhi_epi16(luma, ones), lumaWeights);
  const __m128i blue = WeightPair(kBlueU, 0);
  const __m128i green = WeightPair(kGreenU, kGreenV);
  const __m128i red = WeightPair(0, kRedV);
  auto colour = [&](__m128i weights) {
    const __m128i c0 = _mm_srai_epi32(_mm_add_epi32(luma0, _mm_madd_epi16(cc0, weights)), 14);
    const __m128i c1 = _mm_srai_epi32(_mm_add_epi32(luma1, _mm_madd_epi16(cc1, weights)), 14);
    return _mm_packs_epi32(c0, c1);  // the values lie well inside 16 bits
  };
  const __m128i bg = _mm_packus_epi16(colour(blue), colour(green));  // clamps to 0..255
  const __m128i r = _mm_packus_epi16(colour(red), _mm_setzero_si128());
  const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));
  const __m128i r0 = _mm_unpacklo_epi8(r, _mm_setzero_si128());
  const __m128i p0 = _mm_unpacklo_epi16(bgPairs, r0);
  const __m128i p1 = _mm_unpackhi_epi16(bgPairs, r0);
  if constexpr (kPixelBytes == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), p0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), p1);
  } else {
    const __m128i a = PackBgr(p0);
    const __m128i b = PackBgr(p1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm_srli_si128(b, 4));
  }
}

// Wide: a block of kWidePairs pairs (0 for none) converted by `wide`, then blocks of four
// pairs, then the scalar tail. A block runs only while the pair after it is in the line.
template <PairLayout L, unsigned kPixelBytes, std::size_t kWidePairs, class Wide>
void ConvertFrame(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                  std::size_t srcLineLength, Wide wide) {
  if (srcLineLength == 0 || srcEnd <= src) return;
  const std::size_t lines = static_cast<std::size_t>(srcEnd - src) / srcLineLength;
  const std::size_t width = srcLineLength / 2;
  const std::size_t pairs = width / 2;
  const std::size_t dstLineLength = width * kPixelBytes;
  for (std::size_t j = 0; j < lines; ++j) {
    const std::uint8_t* line = src + (lines - 1 - j) * srcLineLength;
    std::uint8_t* out = dst + j * dstLineLength;
    std::size_t k = 0;
    if constexpr (kWidePairs > 0) {
      for (; k + kWidePairs < pairs; k += kWidePairs) wide(line + 4 * k, out + 2 * kPixelBytes * k);
    }
    for (; k + 4 < pairs; k += 4) ConvertBlock8<L, kPixelBytes>(line + 4 * k, out + 2 * kPixelBytes * k);
    ConvertLineTail<L, kPixelBytes>(line, out, width, k);
  }
}

}  // namespace
}  // namespace vintrels::x86
