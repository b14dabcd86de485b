// The median restore of several rows at once, for the x86 kernel sets. A row is one stride of
// bytes: a line, or two under field processing. Within a row the restore is a serial chain
// (each prediction reads the sample restored just before it), but rows are linked only by the
// above terms, from the row one stride up, and by the left neighbour of each channel's first
// sample, the channel's last sample of the row before it in memory.
//
// So a band of rows is restored side by side, one row in each 32-bit lane of a vector, each row
// two blocks behind the one above it so that its above terms are final when it reads them: one
// four-operation step restores a group of every row of the band at once. The carry into each
// row but the band's first is not known until the row before it ends; it is guessed (the band's
// own carry, the end of the row above the band). Once the band is through, each row is restored
// again from its start with the true carry, channel by channel, until a sample comes out as the
// guess made it at or past every sample of the row above that changed: from there on the left,
// above and residual of every sample are the ones the band used.
//
// A redo that runs on past a row's first few hundred bytes goes on by vector checks: where the
// median takes the left or the gradient term, a wrong carry moves every later sample of its
// channel by the same amount, so the samples the band wrote, each moved by the last error of
// its channel, are checked a block at a time against the residuals and the row above as it is
// now; a block that passes is right (each sample by the one before it), one that does not is
// put right from its first wrong sample, whose prediction gives its channel's next error.
// Rows under such a row are checked from their start.
//
// In place, the residuals come from copies of each row's first bytes and, past them, from what
// the band wrote: a checked row works out the residuals of the row below before it overwrites
// the samples they come from. Rows too long for that buffer give a redo that runs past the
// copies up to the serial restore, from residuals recomputed out of what the band wrote, and
// the next few bands go serially too; so do the bands after one whose checks failed often.
#pragma once

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "decode/restores.h"
#include "decode/x86/passes.h"

namespace vintrels::x86 {
namespace {

namespace median_rows {

inline __m128i Add8(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
inline __m128i Sub8(__m128i a, __m128i b) { return _mm_sub_epi8(a, b); }
inline __m128i Min8(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
inline __m128i Max8(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
inline __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m128i AndNot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
inline __m128i Down16(__m128i a) { return _mm_srli_epi32(a, 16); }
inline __m128i Up16(__m128i a) { return _mm_slli_epi32(a, 16); }
inline __m128i Lo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
inline __m128i Hi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
inline __m128i Lo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m128i Hi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
inline __m128i Load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The above-left of each byte: luma two bytes back, chroma four.
inline __m128i AboveLeft(__m128i back2, __m128i back4) {
  const __m128i luma = _mm_set1_epi32(0x00FF00FF);
  return Or(And(back2, luma), AndNot(luma, back4));
}
// Byte 2 of each lane (Y1) into byte 0, the rest zero.
inline __m128i ThirdByte(__m128i v) { return And(Down16(v), _mm_set1_epi32(0xFF)); }
// Y0, U and V of the first step with Y1 of the second, in byte order.
inline __m128i Group(__m128i first, __m128i second) {
  return Or(And(first, _mm_set1_epi32(static_cast<int>(0xFF00FFFFu))),
            And(Up16(second), _mm_set1_epi32(0x00FF0000)));
}

// Four rows, one in each 32-bit lane.
struct Rows4 {
  using V = __m128i;
  static constexpr unsigned kRows = 4;
  static V Repeat32(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  // Vector j of a block holds 16 bytes of row j.
  static V Load(const std::uint8_t* const (&p)[kRows], unsigned j, std::ptrdiff_t at) {
    return Load16(p[j] + at);
  }
  static void Store(std::uint8_t* const (&p)[kRows], unsigned j, V v) { Store16(p[j], v); }
  static __m128i Row(const V (&v)[4], unsigned row) { return v[row]; }
};

#if defined(__AVX2__)
inline __m256i Add8(__m256i a, __m256i b) { return _mm256_add_epi8(a, b); }
inline __m256i Sub8(__m256i a, __m256i b) { return _mm256_sub_epi8(a, b); }
inline __m256i Min8(__m256i a, __m256i b) { return _mm256_min_epu8(a, b); }
inline __m256i Max8(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }
inline __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m256i AndNot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
inline __m256i Down16(__m256i a) { return _mm256_srli_epi32(a, 16); }
inline __m256i Up16(__m256i a) { return _mm256_slli_epi32(a, 16); }
inline __m256i Lo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
inline __m256i Hi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
inline __m256i Lo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i Hi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
inline __m256i AboveLeft(__m256i back2, __m256i back4) {
  return _mm256_blendv_epi8(back4, back2, _mm256_set1_epi32(0x00FF00FF));
}
inline __m256i ThirdByte(__m256i v) {
  constexpr char z = -1;
  return _mm256_shuffle_epi8(v, _mm256_setr_epi8(2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z,
                                                 2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z));
}
inline __m256i Group(__m256i first, __m256i second) {
  return _mm256_blendv_epi8(first, Up16(second), _mm256_set1_epi32(0x00FF0000));
}

// Eight rows: rows 0 to 3 in the low 128-bit half, 4 to 7 in the high one, whose unpacks keep
// to their halves.
struct Rows8 {
  using V = __m256i;
  static constexpr unsigned kRows = 8;
  static V Repeat32(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static V Load(const std::uint8_t* const (&p)[kRows], unsigned j, std::ptrdiff_t at) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p[j] + at)), Load16(p[j + 4] + at), 1);
  }
  static void Store(std::uint8_t* const (&p)[kRows], unsigned j, V v) {
    Store16(p[j], _mm256_castsi256_si128(v));
    Store16(p[j + 4], _mm256_extracti128_si256(v, 1));
  }
  static __m128i Row(const V (&v)[4], unsigned row) {
    return row < 4 ? _mm256_castsi256_si128(v[row]) : _mm256_extracti128_si256(v[row - 4], 1);
  }
};
using WideRows = Rows8;
#else
using WideRows = Rows4;
#endif

template <class V>
inline void Transpose(V (&v)[4]) {
  const V t0 = Lo32(v[0], v[1]), t1 = Lo32(v[2], v[3]);
  const V t2 = Hi32(v[0], v[1]), t3 = Hi32(v[2], v[3]);
  v[0] = Lo64(t0, t1);
  v[1] = Hi64(t0, t1);
  v[2] = Lo64(t2, t3);
  v[3] = Hi64(t2, t3);
}

// One sample of every lane: x + d with min and max of x and above in parallel, min, max, add.
template <class V>
inline V Step(V x, V above, V difference, V residual) {
  const V gradient = Add8(x, difference);
  const V low = Min8(x, above);
  const V high = Max8(x, above);
  return Add8(Max8(low, Min8(high, gradient)), residual);
}

// One block of 16 bytes (four groups) of every row: `above` points at each row's block one
// stride up, `residuals` at its residuals. Steps as the serial restorer's do: Y0, U and V in
// bytes 0, 1 and 3 of each lane, then Y1 in byte 0, where U and V get a difference and
// residual of zero, which keep them (the median of L, A and L is L). `x` holds each row's last
// Y, U and V; `out` gets the restored groups, vector j holding row j's block.
template <class R>
inline void Block(typename R::V& x, const std::uint8_t* const (&above)[R::kRows],
                  const std::uint8_t* const (&residuals)[R::kRows], typename R::V (&out)[4]) {
  using V = typename R::V;
  V a[4], d[4], r[4];
  for (unsigned j = 0; j < 4; ++j) {
    a[j] = R::Load(above, j, 0);
    d[j] = Sub8(a[j], AboveLeft(R::Load(above, j, -2), R::Load(above, j, -4)));
    r[j] = R::Load(residuals, j, 0);
  }
  Transpose(a);
  Transpose(d);
  Transpose(r);
  // Byte 2 of the first step is never read, so it needs no zero terms.
  for (unsigned g = 0; g < 4; ++g) {
    x = Step(x, a[g], d[g], r[g]);
    const V first = x;
    x = Step(x, Down16(a[g]), ThirdByte(d[g]), ThirdByte(r[g]));
    out[g] = Group(first, x);
  }
  Transpose(out);
}

// Residuals back into bytes [from, to) of a row already restored (the row one stride up too):
// what the predictor gives for them. Backwards, so that each byte is still a sample when the
// bytes after it read it.
inline void PredictRowTail(std::uint8_t* row, std::size_t from, std::size_t to, std::size_t stride) {
  const __m128i luma = _mm_set1_epi32(0x00FF00FF);
  std::size_t x = to;
  for (; x >= from + 16; x -= 16) {
    std::uint8_t* at = row + x - 16;
    const __m128i left = Or(And(Load16(at - 2), luma), AndNot(luma, Load16(at - 4)));
    const __m128i above = Load16(at - stride);
    const __m128i aboveLeft =
        Or(And(Load16(at - stride - 2), luma), AndNot(luma, Load16(at - stride - 4)));
    const __m128i gradient = Sub8(Add8(left, above), aboveLeft);
    const __m128i median =
        Max8(Min8(left, above), Min8(Max8(left, above), gradient));
    Store16(at, Sub8(Load16(at), median));
  }
  while (x > from) {
    --x;
    const std::size_t d = (x & 1) ? 4 : 2;  // rows start at whole groups
    row[x] = static_cast<std::uint8_t>(
        row[x] - Median(row[x - d], *(row + x - stride), *(row + x - stride - d)));
  }
}

// The left neighbour of each byte of `block` (luma two bytes back, chroma four), `previous`
// being the 16 bytes before it.
inline __m128i LeftOf(__m128i block, __m128i previous) {
#if defined(__AVX2__)
  return _mm_blendv_epi8(_mm_alignr_epi8(block, previous, 12), _mm_alignr_epi8(block, previous, 14),
                         _mm_set1_epi32(0x00FF00FF));
#else
  return AboveLeft(Or(_mm_slli_si128(block, 2), _mm_srli_si128(previous, 14)),
                   Or(_mm_slli_si128(block, 4), _mm_srli_si128(previous, 12)));
#endif
}
inline __m128i MedianOf(__m128i left, __m128i above, __m128i aboveLeft) {
  const __m128i gradient = Sub8(Add8(left, above), aboveLeft);
  return Max8(Min8(left, above), Min8(Max8(left, above), gradient));
}
#if defined(__AVX2__)
inline __m256i LoadWide(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void StoreWide(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
// LeftOf of 32 bytes, given the 32 bytes that start 16 before them.
inline __m256i LeftOfShifted(__m256i block, __m256i shifted) {
  return _mm256_blendv_epi8(_mm256_alignr_epi8(block, shifted, 12),
                            _mm256_alignr_epi8(block, shifted, 14), _mm256_set1_epi32(0x00FF00FF));
}
inline __m256i MedianOf(__m256i left, __m256i above, __m256i aboveLeft) {
  const __m256i gradient = Sub8(Add8(left, above), aboveLeft);
  return Max8(Min8(left, above), Min8(Max8(left, above), gradient));
}
#endif
// The bytes of `mask` (a byte-equality mask of a block) by channel: bit c set when a byte of
// channel c (Y, U, V) is not equal.
inline unsigned UnequalChannels(__m128i mask) {
  const unsigned unequal = ~static_cast<unsigned>(_mm_movemask_epi8(mask)) & 0xFFFFu;
  return ((unequal & 0x5555u) != 0 ? 1u : 0u) | ((unequal & 0x2222u) != 0 ? 2u : 0u) |
         ((unequal & 0x8888u) != 0 ? 4u : 0u);
}

}  // namespace median_rows

// Restores a median frame band by band, each band R::kRows rows side by side. The bytes from
// `from` on take their residuals from `residuals` (null: from the frame itself, in place).
template <class R>
class MedianRows {
 public:
  static constexpr unsigned kRows = R::kRows;
  // Bytes of each row kept for its redo in place, where rows are too long for the checks:
  // rows up to this long never give up.
  static constexpr std::size_t kKept = 2048;
  // Where rows have checks, the bytes kept and redone one by one before the checks take over:
  // redos in photographs end within a few dozen samples.
  static constexpr std::size_t kKeptShort = 256;
  // Residuals of the next row worked out ahead, in place: rows up to kKeptShort + kAhead long
  // have checks.
  static constexpr std::size_t kAhead = 16384;
  // Narrower rows leave the lanes too little to do between their ramps.
  static constexpr std::size_t kMinStride = 64;

  MedianRows(std::uint8_t* buffer, std::size_t stride, std::size_t from,
             const std::uint8_t* residuals)
      : buffer_(buffer), stride_(stride), from_(from), residuals_(residuals) {}

  // Rows [start, start + rows * stride), everything before `start` restored; `start` is a
  // whole number of strides, at least two; 2 <= rows <= kRows.
  void Band(std::size_t start, unsigned rows) {
    const std::size_t end = start + rows * stride_;
    if (serialBands_ > 0) {
      --serialBands_;
      Serial(start, end);
      return;
    }
    const std::size_t s = stride_;
    const bool inPlace = residuals_ == nullptr;
    const bool checks = !inPlace || s <= kKeptShort + kAhead;
    const std::size_t kept = std::min(s, checks ? kKeptShort : kKept);
    std::uint8_t* const first = buffer_ + start;
    if (inPlace) {
      for (unsigned j = 1; j < rows; ++j) std::memcpy(kept_[j - 1], first + j * s, kept);
    }
    const std::uint32_t carry = std::uint32_t{first[-2]} | std::uint32_t{first[-3]} << 8 |
                                std::uint32_t{first[-1]} << 24;
    Lanes(first, Residuals(start), rows, carry);

    // The true carries, row after row, and the redos they call for.
    std::size_t changed[3] = {};  // per channel: one past the last byte of the row above that changed
    static constexpr std::size_t kFirst[3] = {0, 1, 3};
    static constexpr std::size_t kDistance[3] = {2, 4, 4};
    static constexpr std::ptrdiff_t kLast[3] = {-2, -3, -1};
    bool aboveChecked = false;   // the row above went on by checks
    std::size_t aheadEnd = kept;  // ahead_ holds this row's residuals from kept up to here
    std::size_t failed = 0;       // blocks whose check failed
    for (unsigned j = 1; j < rows; ++j) {
      std::uint8_t* row = first + j * s;
      const std::uint8_t* residuals = inPlace ? kept_[j - 1] : Residuals(start + j * s);
      // Redos one by one stop here: in place, 16 bytes short of the copies, so that what the
      // checks or the serial restore read of the row from there on is still what the band wrote.
      const std::size_t limit = kept < s ? kept - (checks ? 16 : 8) : s;
      const std::size_t aboveChanged = std::max({changed[0], changed[1], changed[2]});
      std::uint8_t delta[3] = {};  // per channel: the true last sample minus the band's
      std::size_t from = 0;
      if (aboveChecked && aboveChanged > limit) {
        // The row above changed past where a redo one by one may go: checks from the start.
        for (unsigned c = 0; c < 3; ++c) {
          delta[c] = static_cast<std::uint8_t>(row[kLast[c]] - first[kLast[c]]);
          changed[c] = 0;
        }
      } else {
        bool pending = false;
        for (unsigned c = 0; c < 3; ++c) {
          const auto guess = static_cast<std::uint8_t>(first[kLast[c]]);
          // Rows from the third take the guess also for their first samples' above-left.
          const bool aboveLeftRight = j < 2 || row[kLast[c] - static_cast<std::ptrdiff_t>(s)] == guess;
          const std::uint8_t truth = row[kLast[c]];
          if (truth == guess && aboveLeftRight && changed[c] == 0) continue;
          if (!Redo(row, residuals, limit, kFirst[c], kDistance[c], truth, changed[c], delta[c])) {
            if (!checks) {
              GiveUp(first, j, rows, kept);
              return;
            }
            pending = true;
          }
        }
        aboveChecked = false;
        aheadEnd = kept;
        if (!pending) continue;
        from = limit;
      }
      failed += Check(row, start + j * s, j, j + 1 == rows, from, delta, aboveChanged, changed,
                      aheadEnd);
      aboveChecked = true;
    }
    // Bands whose checks mostly fail cost more than the serial restore.
    const std::size_t blocks = (s + 15) / 16;
    if (3 * failed > (rows - 1) * blocks) {
      BackOff();
    } else {
      backoff_ = 0;
    }
  }

  // Bytes [from, to) by the serial restorer.
  void Serial(std::size_t from, std::size_t to) {
    if (from >= to) return;
    MedianRestorer serial(buffer_, to, stride_);
    serial.Resume(from, residuals_ == nullptr ? nullptr : Residuals(from));
    serial.Finish();
  }

 private:
  const std::uint8_t* Residuals(std::size_t at) const {
    return residuals_ == nullptr ? buffer_ + at : residuals_ + (at - from_);
  }

  // The band's rows side by side, row j two blocks behind row j - 1; row j's carry is `carry`.
  // Lanes without a block to do read zeros: a difference and residual of zero keep their carry
  // until their row starts.
  void Lanes(std::uint8_t* first, const std::uint8_t* firstResiduals, unsigned rows,
             std::uint32_t carry) {
    using V = typename R::V;
    const std::size_t s = stride_;
    const std::size_t whole = s / 16;
    const std::size_t tail = s % 16;
    const std::size_t blocks = whole + (tail != 0 ? 1 : 0);
    const std::size_t ticks = blocks + 2 * (rows - 1);
    alignas(16) std::uint8_t zeros[32] = {};
    const std::uint8_t* const nothing = zeros + 8;
    alignas(16) std::uint8_t tailIn[kRows][16];
    alignas(16) std::uint8_t tailOut[16];
    std::uint8_t headAbove[kRows][20];
    V x = R::Repeat32(carry);
    V out[4];
    const std::uint8_t* above[kRows];
    const std::uint8_t* residuals[kRows];
    std::uint8_t* at[kRows];

    // Every lane at a whole block past its first: from the last row's second block to the
    // first row's last.
    const std::size_t steadyFrom = 2 * (kRows - 1) + 1;
    const std::size_t steadyTo = rows == kRows ? whole : 0;
    std::size_t t = 0;
    auto edge = [&](std::size_t tick) {
      unsigned kind[kRows];  // 0 none, 1 whole block, 2 the row's last, partial block
      for (unsigned j = 0; j < kRows; ++j) {
        const std::size_t b = tick - 2 * j;  // wraps for rows that have not started
        kind[j] = j >= rows || tick < 2 * j || b > whole || (b == whole && tail == 0) ? 0
                  : b < whole                                                      ? 1
                                                                                   : 2;
        if (kind[j] == 0) {
          above[j] = nothing;
          residuals[j] = nothing;
          continue;
        }
        at[j] = first + j * s + 16 * b;
        above[j] = at[j] - s;
        residuals[j] = firstResiduals + j * s + 16 * b;
        if (b == 0 && j >= 2) {
          // The above-left of the row's first samples ends the row two up, not done yet: the
          // row takes the guess for it too.
          std::memcpy(headAbove[j], above[j] - 4, 20);
          std::memcpy(headAbove[j], first - 4, 4);
          above[j] = headAbove[j] + 4;
        }
        if (kind[j] == 2) {
          std::memset(tailIn[j], 0, 16);
          std::memcpy(tailIn[j], residuals[j], tail);
          residuals[j] = tailIn[j];
        }
      }
      median_rows::Block<R>(x, above, residuals, out);
      for (unsigned j = 0; j < kRows; ++j) {
        if (kind[j] == 1) {
          median_rows::Store16(at[j], R::Row(out, j));
        } else if (kind[j] == 2) {
          median_rows::Store16(tailOut, R::Row(out, j));
          std::memcpy(at[j], tailOut, tail);
        }
      }
    };
    if (steadyFrom < steadyTo) {
      for (; t < steadyFrom; ++t) edge(t);
      const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(s) - 32;
      for (; t < steadyTo; ++t) {
        for (unsigned j = 0; j < kRows; ++j) {
          at[j] = first + 16 * t + j * step;
          above[j] = at[j] - s;
          residuals[j] = firstResiduals + 16 * t + j * step;
        }
        median_rows::Block<R>(x, above, residuals, out);
        for (unsigned j = 0; j < 4; ++j) R::Store(at, j, out[j]);
      }
    }
    for (; t < ticks; ++t) edge(t);
  }

  // One channel of a row again from its first sample with the true carry `left`, until a
  // sample comes out as it is at or past `changed` (of the row above; then this row's own).
  // False when it would reach `limit` first; `delta` is then the last sample's change.
  bool Redo(std::uint8_t* row, const std::uint8_t* residuals, std::size_t limit, std::size_t first,
            std::size_t d, std::uint8_t left, std::size_t& changed, std::uint8_t& delta) {
    const std::size_t s = stride_;
    const std::size_t mustPass = changed;
    std::size_t last = 0;
    for (std::size_t p = first; p < s; p += d) {
      if (p >= limit) {
        changed = last;
        return false;
      }
      const auto v =
          static_cast<std::uint8_t>(residuals[p] + Median(left, *(row + p - s), *(row + p - s - d)));
      delta = static_cast<std::uint8_t>(v - row[p]);
      if (v == row[p]) {
        if (p >= mustPass) break;
      } else {
        row[p] = v;
        last = p + 1;
      }
      left = v;
    }
    changed = last;
    return true;
  }

  // Row `j` of the band (at `at` in the frame) from byte `from` on by checks, every byte
  // before it right: each block of the band's samples moved by the last change of its
  // channel (`delta`), checked against the residuals and the row above, and put right from
  // the first sample that fails (the partial last block byte by byte). Until the changes are
  // all zero past the row above's (`aboveChanged`, its last change in any channel) or the row
  // ends. `changed` gets this row's changes by channel; in place, the residuals of the row
  // below go into ahead_ on the way, up to `aheadEnd` (this row's end of them on the way in).
  // Returns the blocks that failed.
  std::size_t Check(std::uint8_t* row, std::size_t at, unsigned j, bool lastRow, std::size_t from,
                    const std::uint8_t (&delta)[3], std::size_t aboveChanged,
                    std::size_t (&changed)[3], std::size_t& aheadEnd) {
    using namespace median_rows;
    const std::size_t s = stride_;
    const bool inPlace = residuals_ == nullptr;
    const std::size_t kept = std::min(s, kKeptShort);
    const std::uint8_t* given = inPlace ? nullptr : Residuals(at);
    const std::uint8_t* keptResiduals = inPlace ? kept_[j - 1] : nullptr;
    std::uint8_t* next = row + s;
    const bool ahead = inPlace && !lastRow;
    std::size_t newAheadEnd = kept;
    auto pattern = [](std::uint8_t y, std::uint8_t u, std::uint8_t v) {
      return _mm_set1_epi32(static_cast<int>(std::uint32_t{y} | std::uint32_t{u} << 8 |
                                             std::uint32_t{y} << 16 | std::uint32_t{v} << 24));
    };
    std::uint8_t dy = delta[0], du = delta[1], dv = delta[2];
    __m128i change = pattern(dy, du, dv);
    // The band's samples of the block before, kept as they are overwritten; before the first
    // block, the true ones moved back by the changes, so that their left terms come out true
    // (only blocks past the kept bytes read the band's own).
    __m128i previous = Sub8(Load16(row + from - 16), change);
    std::size_t failed = 0;
    std::size_t p = from;
    const std::size_t whole = s / 16 * 16;
    // The row above is as the band had it from here on.
    const std::size_t convergeAt = aboveChanged + 4;
    // Channels whose samples move, and the end of the last block that moved them.
    auto movingOf = [](std::uint8_t y, std::uint8_t u, std::uint8_t v) {
      return (y != 0 ? 1u : 0u) | (u != 0 ? 2u : 0u) | (v != 0 ? 4u : 0u);
    };
    unsigned moving = movingOf(dy, du, dv);
    std::size_t movedEnd = 0;
    auto noteMoved = [&] {
      for (unsigned c = 0; c < 3; ++c) {
        if ((moving >> c & 1u) != 0) changed[c] = std::max(changed[c], movedEnd);
      }
    };
    enum Source { kGiven, kKept, kAheadOfIt, kFromBand };
    // Blocks up to `to` with residuals from `source`, working out the next row's on the way
    // when `kWorkAhead`; false once the row is right from p on.
    auto blocks = [&](auto source, auto workAhead, std::size_t to) {
      constexpr Source kSource = decltype(source)::value;
      constexpr bool kWorkAhead = decltype(workAhead)::value;
      for (; p < to; p += 16) {
        if (moving == 0 && p >= convergeAt) return false;
#if defined(__AVX2__)
        // Two blocks at once while they pass; the first that fails goes one block at a time.
        if (p + 32 <= to) {
          const __m256i band = LoadWide(row + p);
          const __m256i above = LoadWide(row + p - s);
          const __m256i aboveLeft = AboveLeft(LoadWide(row + p - s - 2), LoadWide(row + p - s - 4));
          const __m256i bandLeft =
              LeftOfShifted(band, _mm256_inserti128_si256(_mm256_castsi128_si256(previous),
                                                          _mm256_castsi256_si128(band), 1));
          __m256i r;
          if constexpr (kSource == kGiven) {
            r = LoadWide(given + p);
          } else if constexpr (kSource == kKept) {
            r = LoadWide(keptResiduals + p);
          } else if constexpr (kSource == kAheadOfIt) {
            r = LoadWide(ahead_ + (p - kept));
          } else {
            r = Sub8(band, MedianOf(bandLeft, above, aboveLeft));
          }
          const __m256i wideChange = _mm256_broadcastsi128_si256(change);
          const __m256i moved = Add8(band, wideChange);
          const __m256i predicted = Add8(MedianOf(Add8(bandLeft, wideChange), above, aboveLeft), r);
          if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(predicted, moved)) == -1) {
            // Only now: ahead_ may hold this row's residuals, which a failed pair reads again.
            if constexpr (kWorkAhead) {
              const __m256i below = LoadWide(next + p);
              const __m256i belowLeft = LeftOfShifted(below, LoadWide(next + p - 16));
              StoreWide(ahead_ + (p - kept), Sub8(below, MedianOf(belowLeft, band, bandLeft)));
              newAheadEnd = p + 32;
            }
            StoreWide(row + p, moved);
            previous = _mm256_extracti128_si256(band, 1);
            movedEnd = p + 32;
            p += 16;
            continue;
          }
        }
#endif
        const __m128i band = Load16(row + p);
        const __m128i above = Load16(row + p - s);
        const __m128i aboveLeft = AboveLeft(Load16(row + p - s - 2), Load16(row + p - s - 4));
        const __m128i bandLeft = LeftOf(band, previous);
        __m128i r;
        if constexpr (kSource == kGiven) {
          r = Load16(given + p);
        } else if constexpr (kSource == kKept) {
          r = Load16(keptResiduals + p);
        } else if constexpr (kSource == kAheadOfIt) {
          r = Load16(ahead_ + (p - kept));
        } else {
          // The row above is as the band wrote it here: the residuals come back from the
          // band's samples.
          r = Sub8(band, MedianOf(bandLeft, above, aboveLeft));
        }
        if constexpr (kWorkAhead) {
          const __m128i below = Load16(next + p);
          Store16(ahead_ + (p - kept),
                  Sub8(below, MedianOf(LeftOf(below, Load16(next + p - 16)), band, bandLeft)));
          newAheadEnd = p + 16;
        }
        previous = band;
        // The left samples moved as well: the change of each channel is the one of its last
        // sample before the block.
        const __m128i moved = Add8(band, change);
        __m128i predicted = Add8(MedianOf(Add8(bandLeft, change), above, aboveLeft), r);
        unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(predicted, moved)));
        if (equal == 0xFFFFu) {
          Store16(row + p, moved);
          movedEnd = p + 16;
          continue;
        }
        // The first sample that fails is the first one wrong, and what it predicts is right
        // (every term of it is): its channel changes by that amount from there on. Again until
        // the block passes; each round puts at least one more sample right.
        ++failed;
        noteMoved();
        const __m128i before = Load16(row + p - 16);
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        alignas(16) std::uint8_t bandBytes[16];
        alignas(16) std::uint8_t predictedBytes[16];
        Store16(bandBytes, band);
        __m128i moves = change;
        __m128i now = moved;
        while (equal != 0xFFFFu) {
          const auto m = static_cast<unsigned>(__builtin_ctz(~equal));
          Store16(predictedBytes, predicted);
          const auto amount = static_cast<char>(predictedBytes[m] - bandBytes[m]);
          const std::uint32_t channel = m % 2 == 0   ? 0x00FF00FFu   // Y
                                        : m % 4 == 1 ? 0x0000FF00u   // U
                                                     : 0xFF000000u;  // V
          const __m128i onwards =
              And(_mm_set1_epi32(static_cast<int>(channel)),
                  _mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(m - 1))));
          moves = Or(AndNot(onwards, moves), And(onwards, _mm_set1_epi8(amount)));
          now = Add8(band, moves);
          predicted = Add8(MedianOf(LeftOf(now, before), above, aboveLeft), r);
          equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(predicted, now)));
        }
        Store16(row + p, now);
        const unsigned channels = UnequalChannels(_mm_cmpeq_epi8(moves, _mm_setzero_si128()));
        for (unsigned c = 0; c < 3; ++c) {
          if ((channels >> c & 1u) != 0) changed[c] = p + 16;
        }
        Store16(bandBytes, moves);
        dy = bandBytes[14];
        du = bandBytes[13];
        dv = bandBytes[15];
        change = pattern(dy, du, dv);
        moving = movingOf(dy, du, dv);
      }
      return true;
    };
    using Given = std::integral_constant<Source, kGiven>;
    using Kept = std::integral_constant<Source, kKept>;
    using AheadOfIt = std::integral_constant<Source, kAheadOfIt>;
    using FromBand = std::integral_constant<Source, kFromBand>;
    using Ahead = std::true_type;
    using NotAhead = std::false_type;
    const std::size_t keptEnd = std::min(kept, whole);
    const std::size_t aheadTo = std::min(std::max(aheadEnd, kept), whole);
    if (!inPlace) {
      blocks(Given{}, NotAhead{}, whole);
    } else if (blocks(Kept{}, NotAhead{}, keptEnd)) {
      if (ahead) {
        if (blocks(AheadOfIt{}, Ahead{}, aheadTo)) blocks(FromBand{}, Ahead{}, whole);
      } else {
        if (blocks(AheadOfIt{}, NotAhead{}, aheadTo)) blocks(FromBand{}, NotAhead{}, whole);
      }
    }
    noteMoved();
    if (p == whole && whole < s && (moving != 0 || p < convergeAt)) {
      // The row's partial last block, byte by byte.
      const std::size_t tail = s - p;
      alignas(16) std::uint8_t residual[16];
      std::uint8_t band[20];
      Store16(residual, previous);
      std::memcpy(band, residual + 12, 4);
      std::memcpy(band + 4, row + p, tail);
      if (!inPlace) {
        std::memcpy(residual, given + p, tail);
      } else if (p < kept) {
        std::memcpy(residual, keptResiduals + p, tail);
      } else if (p < aheadEnd) {
        std::memcpy(residual, ahead_ + (p - kept), tail);
      } else {
        for (std::size_t q = 0; q < tail; ++q) {
          const std::size_t d = (q & 1) ? 4 : 2;
          residual[q] = static_cast<std::uint8_t>(
              band[q + 4] - Median(band[q + 4 - d], *(row + p + q - s), *(row + p + q - s - d)));
        }
      }
      if (ahead && p >= kept) {
        for (std::size_t q = 0; q < tail; ++q) {
          const std::size_t d = (q & 1) ? 4 : 2;
          ahead_[p - kept + q] = static_cast<std::uint8_t>(
              next[p + q] - Median(next[p + q - d], band[q + 4], band[q + 4 - d]));
        }
        newAheadEnd = s;
      }
      for (std::size_t q = 0; q < tail; ++q) {
        const std::size_t d = (q & 1) ? 4 : 2;
        const auto v = static_cast<std::uint8_t>(
            residual[q] + Median(row[p + q - d], *(row + p + q - s), *(row + p + q - s - d)));
        if (v != row[p + q]) {
          row[p + q] = v;
          changed[q % 4 == 1 ? 1 : q % 4 == 3 ? 2 : 0] = s;
        }
      }
    }
    aheadEnd = newAheadEnd;
    return failed;
  }

  // A redo ran past the kept bytes of row `j` (in place): rows from j on go to the serial
  // restore. Every byte that changed lies below kept - 8, so the residuals from `kept` on
  // come back from what the band wrote, the ones before it from the copies.
  void GiveUp(std::uint8_t* first, unsigned j, unsigned rows, std::size_t kept) {
    const std::size_t s = stride_;
    for (unsigned k = rows; k-- > j;) median_rows::PredictRowTail(first + k * s, kept, s, s);
    for (unsigned k = j; k < rows; ++k) std::memcpy(first + k * s, kept_[k - 1], kept);
    const auto start = static_cast<std::size_t>(first - buffer_);
    Serial(start + j * s, start + rows * s);
    BackOff();
  }

  void BackOff() {
    backoff_ = backoff_ == 0 ? 1 : std::min(2 * backoff_, kMaxBackoff);
    serialBands_ = backoff_;
  }

  // Bands that gave up in a row send ever more of the next ones serially.
  static constexpr unsigned kMaxBackoff = 64;

  std::uint8_t* buffer_;
  std::size_t stride_;
  std::size_t from_;
  const std::uint8_t* residuals_;
  unsigned backoff_ = 0;
  unsigned serialBands_ = 0;
  std::uint8_t kept_[kRows - 1][kKept];
  std::uint8_t ahead_[kAhead];
};

// Bytes [from, to) of the frame [buffer, end), those before `from` restored, from the
// residuals given (residuals[0] is byte from's; they may be the frame's own bytes): whole rows
// in bands where there are enough, the rest by the serial restorer.
template <class R = median_rows::WideRows>
void RestoreMedianRowsPart(std::uint8_t* buffer, std::uint8_t* end, std::size_t from,
                           std::size_t to, std::size_t stride, const std::uint8_t* residuals) {
  const std::size_t n = Length(buffer, end);
  if (to > n) to = n;
  if (from >= to) return;
  const bool wholeGroups = from >= 4 && from % 4 == 0 && (to % 4 == 0 || to == n);
  if (!wholeGroups || !MedianRestorer::Usable(n, stride) || stride < MedianRows<R>::kMinStride ||
      stride % 4 != 0) {
    RestoreMedianGroupsPart(buffer, end, from, to, stride, residuals);
    return;
  }
  // Bands start at whole rows from the third on: the first row and a half are the head.
  std::size_t band = std::max(2 * stride, (from + stride - 1) / stride * stride);
  if (band >= to || to - band < 2 * stride) {
    RestoreMedianGroupsPart(buffer, end, from, to, stride, residuals);
    return;
  }
  const bool inPlace = residuals == buffer + from;
  MedianRows<R> rows(buffer, stride, from, inPlace ? nullptr : residuals);
  rows.Serial(from, band);
  while (to - band >= 2 * stride) {
    const auto count = static_cast<unsigned>(std::min<std::size_t>(R::kRows, (to - band) / stride));
    rows.Band(band, count);
    band += count * stride;
  }
  rows.Serial(band, to);
}

void RestoreMedianRows(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = Length(buffer, end);
  if (n <= 4) return;
  RestoreMedianRowsPart(buffer, end, 4, n, stride, buffer + 4);
}

}  // namespace
}  // namespace vintrels::x86
