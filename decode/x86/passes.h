// The restores and the YUV-to-RGB conversion for the x86 kernel sets, written once over a
// vector type (`Isa`, the traits of decode/x86/sse2_traits.h or of kernels_avx2.cpp) and
// compiled once per instruction set with internal linkage. The arithmetic is the portable
// kernels' to the bit; vectors only take the bulk of each range and leave the edges to the
// scalar loops.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/restores.h"
#include "decode/yuv_to_rgb_pixels.h"
#include "platform/x86/rgb_swap.h"

namespace vintrels::x86 {
namespace {

inline std::size_t Length(const std::uint8_t* start, const std::uint8_t* end) {
  return end > start ? static_cast<std::size_t>(end - start) : 0;
}

// ---- Gradient: b[i] += b[i - stride], in increasing order --------------------------------

// Whole blocks of Isa::kWidth bytes from byte `i` on. A block reads the bytes one stride above
// it, which are final once the stride is at least the block width.
template <class Isa>
void AddAboveBlocks(std::uint8_t* buffer, std::size_t n, std::size_t stride, std::size_t& i) {
  if (stride < Isa::kWidth) return;
  for (; i + Isa::kWidth <= n; i += Isa::kWidth) {
    Isa::Store(buffer + i, Isa::Add8(Isa::Load(buffer + i), Isa::Load(buffer + i - stride)));
  }
}

// A vector set with a narrower one below it (`Isa::Narrow`) leaves what its blocks do not
// cover to the narrower blocks before the scalar loop.
template <class Isa>
concept HasNarrow = requires { typename Isa::Narrow; };

template <class Isa>
void RestoreGradientBlocks(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = Length(buffer, end);
  // Also keeps i + kWidth below from wrapping for a huge stride.
  if (stride == 0 || stride >= n) return;
  std::size_t i = stride;
  AddAboveBlocks<Isa>(buffer, n, stride, i);
  if constexpr (HasNarrow<Isa>) AddAboveBlocks<typename Isa::Narrow>(buffer, n, stride, i);
  for (; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(buffer[i] + buffer[i - stride]);
}

// The gradient restore of a stream frame into a top-down R G B (A) picture in one pass: each
// block of residuals swapped and added to the picture's line the stride below, which is
// final; 48-byte blocks (whole pixels of either size) on SSE2 vectors, or a byte shuffle where
// the build has one, the rest of each line by pixels. kOpaque sets every fourth byte to 255.
template <std::size_t kPixelBytes, bool kOpaque = false>
void RestoreGradientTopDownBlocks(const std::uint8_t* frame, std::uint8_t* picture,
                                  std::size_t lineBytes, std::size_t lines,
                                  std::size_t strideLines, std::size_t from, std::size_t to) {
  auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  auto store = [](std::uint8_t* p, __m128i v) {
    if constexpr (kOpaque) v = _mm_or_si128(v, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  };
  if (to > lines) to = lines;
  for (std::size_t j = from; j < to; ++j) {
    const std::uint8_t* line = frame + j * lineBytes;
    std::uint8_t* out = picture + (lines - 1 - j) * lineBytes;
    const bool restore = strideLines != 0 && j >= strideLines;
    const std::uint8_t* below = out + (restore ? strideLines * lineBytes : 0);
    // The picture is written from its bottom line up, which the processor does not foresee:
    // the line written next is fetched while this one is worked on.
    if (j + 1 < to) {
      for (std::size_t at = 0; at < lineBytes; at += 64) __builtin_prefetch(out - lineBytes + at, 1);
    }
    std::size_t x = 0;
#if defined(__SSSE3__)
    // Each store stays inside the line; with 3-byte pixels the next step rewrites its last byte.
    for (; x + 16 <= lineBytes; x += kShuffleStep<kPixelBytes>) {
      __m128i v = SwapRedBlueShuffled<kPixelBytes>(load(line + x));
      if (restore) v = _mm_add_epi8(v, load(below + x));
      store(out + x, v);
    }
#else
    for (; x + 48 <= lineBytes; x += 48) {
      __m128i a = load(line + x), b = load(line + x + 16), c = load(line + x + 32);
      SwapRedBlue48<kPixelBytes>(a, b, c);
      if (restore) {
        a = _mm_add_epi8(a, load(below + x));
        b = _mm_add_epi8(b, load(below + x + 16));
        c = _mm_add_epi8(c, load(below + x + 32));
      }
      store(out + x, a);
      store(out + x + 16, b);
      store(out + x + 32, c);
    }
#endif
    for (; x + kPixelBytes <= lineBytes; x += kPixelBytes) {
      for (std::size_t k = 0; k < kPixelBytes; ++k) {
        const std::uint8_t residual = line[x + (k == 0 ? 2 : k == 2 ? 0 : k)];
        out[x + k] = kOpaque && k == 3
                         ? std::uint8_t{255}
                         : static_cast<std::uint8_t>(residual + (restore ? below[x + k] : 0));
      }
    }
  }
}

// The gradient restore in place of a frame the left restore turned over into the picture:
// each line of the band [x0, x1) plus the line strideLines below it, which is final, from the
// bottom line up. kOpaque makes every fourth byte 255 (x0 may be anywhere in a pixel).
template <class Isa, bool kOpaque>
void AddBelowBlocks(std::uint8_t* line, const std::uint8_t* below, bool restore, std::size_t x1,
                    std::size_t phase, std::size_t& x) {
  using V = typename Isa::V;
  const V alpha = Isa::Repeat32(kOpaque ? 0xFFu << (8 * phase) : 0u);
  for (; x + Isa::kWidth <= x1; x += Isa::kWidth) {
    V v = Isa::Load(line + x);
    if (restore) v = Isa::Add8(v, Isa::Load(below + x));
    if constexpr (kOpaque) v = Isa::Or(v, alpha);
    Isa::Store(line + x, v);
  }
}

template <class Isa, bool kOpaque>
void RestoreGradientInPictureBlocks(std::uint8_t* picture, std::size_t lineBytes,
                                    std::size_t lines, std::size_t strideLines, std::size_t from,
                                    std::size_t to, std::size_t x0, std::size_t x1) {
  if (x1 > lineBytes) x1 = lineBytes;
  if (to > lines) to = lines;
  if (x0 >= x1) return;
  // Blocks start a whole number of pixels from x0, so alpha is byte `phase` of every 4-byte
  // word of every block.
  const std::size_t phase = (3 - x0 % 4) % 4;
  for (std::size_t j = from; j < to; ++j) {
    std::uint8_t* line = picture + (lines - 1 - j) * lineBytes;
    const bool restore = strideLines != 0 && j >= strideLines;
    if (!restore && !kOpaque) continue;
    const std::uint8_t* below = restore ? line + strideLines * lineBytes : line;
    // The lines go from the picture's bottom up, which the processor does not foresee: the
    // band of the line restored next is fetched while this one is.
    if (j + 1 < to) {
      for (std::size_t at = x0; at < x1; at += 64) __builtin_prefetch(line - lineBytes + at, 1);
    }
    std::size_t x = x0;
    AddBelowBlocks<Isa, kOpaque>(line, below, restore, x1, phase, x);
    if constexpr (HasNarrow<Isa>) {
      AddBelowBlocks<typename Isa::Narrow, kOpaque>(line, below, restore, x1, phase, x);
    }
    for (; x < x1; ++x) {
      if (kOpaque && x % 4 == 3) {
        line[x] = 255;
      } else if (restore) {
        line[x] = static_cast<std::uint8_t>(line[x] + below[x]);
      }
    }
  }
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

using yuv_to_rgb::PairLayout;
using yuv_to_rgb::RgbOrder;

// A 32-bit lane of two 16-bit weights, for the multiply-adds.
template <class Isa>
inline typename Isa::V WeightPair(std::int32_t low, std::int32_t high) {
  return Isa::Repeat32((static_cast<std::uint32_t>(high) << 16) |
                       (static_cast<std::uint32_t>(low) & 0xFFFFu));
}

// Four 4-byte pixels (16 bytes) to 12 bytes of three, in the low 12 bytes; the rest zero.
inline __m128i PackThree(__m128i pixels) {
  const __m128i low24 = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i high24 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i lowQuad = _mm_set_epi32(0, 0, -1, -1);
  const __m128i six = _mm_or_si128(_mm_and_si128(pixels, low24),
                                   _mm_and_si128(_mm_srli_epi64(pixels, 8), high24));
  return _mm_or_si128(_mm_and_si128(six, lowQuad), _mm_srli_si128(_mm_andnot_si128(lowQuad, six), 2));
}

// Isa::kPairs pairs (4 per 128-bit lane) from as many source groups; the loads reach 4 bytes
// past them, into the next pair, whose chroma the last odd pixel of a lane averages with.
template <class Isa, PairLayout L, RgbOrder O>
inline void ConvertBlock(const std::uint8_t* src, std::uint8_t* dst) {
  using V = typename Isa::V;
  const V bytes = Isa::Load(src);
  const V next = Isa::Load(src + 4);
  const V lowBytes = Isa::Repeat16(0x00FF);
  V luma, chroma, chromaNext;
  if constexpr (L.y0 == 0) {
    luma = Isa::And(bytes, lowBytes);
    chroma = Isa::ShiftRight16By8(bytes);
    chromaNext = Isa::ShiftRight16By8(next);
  } else {
    luma = Isa::ShiftRight16By8(bytes);
    chroma = Isa::And(bytes, lowBytes);
    chromaNext = Isa::And(next, lowBytes);
  }
  // (cu, cv) word pairs: even pixels twice their own chroma, odd ones the sum with the next.
  const V bias = Isa::Repeat16(256);
  const V even = Isa::Sub16(Isa::Add16(chroma, chroma), bias);
  const V odd = Isa::Sub16(Isa::Add16(chroma, chromaNext), bias);
  const V cc0 = Isa::UnpackLo32(even, odd);  // pixels 0..3 of each lane
  const V cc1 = Isa::UnpackHi32(even, odd);  // pixels 4..7 of each lane
  const V ones = Isa::Repeat16(1);
  const V lumaWeights = WeightPair<Isa>(yuv_to_rgb::kLumaWeight, yuv_to_rgb::kRounding);
  const V luma0 = Isa::MulAdd16(Isa::UnpackLo16(luma, ones), lumaWeights);
  const V luma1 = Isa::MulAdd16(Isa::UnpackHi16(luma, ones), lumaWeights);
  auto colour = [&](V weights) {
    const V c0 = Isa::ShiftRight32By14(Isa::Add32(luma0, Isa::MulAdd16(cc0, weights)));
    const V c1 = Isa::ShiftRight32By14(Isa::Add32(luma1, Isa::MulAdd16(cc1, weights)));
    return Isa::PackS32(c0, c1);  // the values lie well inside 16 bits
  };
  const V blue = colour(WeightPair<Isa>(yuv_to_rgb::kBlueU, 0));
  const V green = colour(WeightPair<Isa>(yuv_to_rgb::kGreenU, yuv_to_rgb::kGreenV));
  const V red = colour(WeightPair<Isa>(0, yuv_to_rgb::kRedV));
  // Bytes 0 and 2 of each pixel in their order; the packs clamp to 0..255.
  const V first = O.blue == 0 ? blue : red;
  const V third = O.blue == 0 ? red : blue;
  const V firstGreen = Isa::PackU16(first, green);
  const V firstGreenPairs = Isa::UnpackLo8(firstGreen, Isa::ShiftRightBytes8(firstGreen));
  const V thirdAlphaPairs =
      Isa::UnpackLo8(Isa::PackU16(third, third), Isa::Repeat16(O.alpha * 0x0101u));
  const V p0 = Isa::UnpackLo16(firstGreenPairs, thirdAlphaPairs);
  const V p1 = Isa::UnpackHi16(firstGreenPairs, thirdAlphaPairs);
  // Lane l holds pixels 8 l .. 8 l + 7: four in p0, four in p1.
  for (unsigned l = 0; l < Isa::kLanes; ++l) {
    const __m128i a = Isa::Lane(p0, l);
    const __m128i b = Isa::Lane(p1, l);
    std::uint8_t* at = dst + 8 * O.pixelBytes * l;
    if constexpr (O.pixelBytes == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), b);
    } else {
      const __m128i a3 = PackThree(a);
      const __m128i b3 = PackThree(b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_or_si128(a3, _mm_slli_si128(b3, 12)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm_srli_si128(b3, 4));
    }
  }
}

// Whole blocks of a line from pair `k` on, while the pair after the block is in the line.
template <class Isa, PairLayout L, RgbOrder O>
void ConvertBlocks(const std::uint8_t* line, std::uint8_t* out, std::size_t pairs, std::size_t& k) {
  for (; k + Isa::kPairs < pairs; k += Isa::kPairs) {
    ConvertBlock<Isa, L, O>(line + 4 * k, out + 2 * O.pixelBytes * k);
  }
}

// The frame's lines through the blocks, the narrower ones and the scalar tail.
template <class Isa, PairLayout L, RgbOrder O>
void ConvertFrame(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                  std::size_t srcLineLength) {
  yuv_to_rgb::ConvertLines<O>(
      src, dst, srcEnd, srcLineLength,
      [](const std::uint8_t* line, std::uint8_t* out, std::size_t width) {
        std::size_t k = 0;
        ConvertBlocks<Isa, L, O>(line, out, width / 2, k);
        if constexpr (HasNarrow<Isa>) ConvertBlocks<typename Isa::Narrow, L, O>(line, out, width / 2, k);
        yuv_to_rgb::ConvertLineFrom<L, O>(line, out, width, k);
      });
}

}  // namespace
}  // namespace vintrels::x86
