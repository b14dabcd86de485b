// The AVX2 decompression kernels: 32-byte blocks for the passes, the SSE2 blocks for what is
// left. The Huffman decoders are the same scalar body, built for this instruction set.
#include <immintrin.h>

#include "decode/x86/fast_decode.h"
#include "decode/x86_kernels.h"
#include "decode/x86/passes.h"

namespace vintrels::avx2 {
namespace {

// Sixteen pixels (eight pairs) from 32 source bytes: ConvertBlock8's arithmetic in both
// 128-bit lanes, which hold pixels 0..7 and 8..15.
template <x86::PairLayout L, unsigned kPixelBytes>
struct ConvertBlock16 {
  // Reads 36 source bytes, not 32, because the last odd pixel averages with the chroma of the next
  // pair. ConvertFrame therefore calls this only while k + 8 < pairs. It writes exactly 16 *
  // kPixelBytes bytes.
  void operator()(const std::uint8_t* src, std::uint8_t* dst) const {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4));
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    __m256i luma, chroma, chromaNext;
    // Either branch leaves luma as eight words per lane and chroma as U, V, U, V words, so
    // everything below is independent of the layout.
    if constexpr (L.y0 == 0) {
      luma = _mm256_and_si256(bytes, lowBytes);
      chroma = _mm256_srli_epi16(bytes, 8);
      chromaNext = _mm256_srli_epi16(next, 8);
    } else {
      luma = _mm256_srli_epi16(bytes, 8);
      chroma = _mm256_and_si256(bytes, lowBytes);
      chromaNext = _mm256_and_si256(next, lowBytes);
    }
    const __m256i bias = _mm256_set1_epi16(256);
    // Doubling before removing the bias puts even pixels on the same scale as the two-sample sum
    // of odd ones. With chroma 130 and 140 in the next pair, even gets 4 and odd gets 14.
    const __m256i even = _mm256_sub_epi16(_mm256_add_epi16(chroma, chroma), bias);
    const __m256i odd = _mm256_sub_epi16(_mm256_add_epi16(chroma, chromaNext), bias);
    // Each 32-bit element is one pixel's (cu, cv), so interleaving even with odd restores pixel
    // order: 0..3 and 8..11 here, 4..7 and 12..15 in cc1.
    const __m256i cc0 = _mm256_unpacklo_epi32(even, odd);
    const __m256i cc1 = _mm256_unpackhi_epi32(even, odd);
    const __m256i ones = _mm256_set1_epi16(1);
    // Pairing each luma with a 1 lets one madd compute luma * 16384 + 8192. The 8192 is half of 1
    // << 14, so the later shift rounds to nearest.
    const __m256i lumaWeights = Pair(x86::kLumaWeight, x86::kRounding);
    const __m256i luma0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(luma, ones), lumaWeights);
    const __m256i luma1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(luma, ones), lumaWeights);
    // For luma 100 and cu 4, blue is (1638400 + 8192 + 58064) >> 14 = 104.
    auto colour = [&](__m256i weights) {
      const __m256i c0 =
          _mm256_srai_epi32(_mm256_add_epi32(luma0, _mm256_madd_epi16(cc0, weights)), 14);
      const __m256i c1 =
          _mm256_srai_epi32(_mm256_add_epi32(luma1, _mm256_madd_epi16(cc1, weights)), 14);
      return _mm256_packs_epi32(c0, c1);
    };
    const __m256i zero = _mm256_setzero_si256();
    // The unsigned pack does the clamping to 0..255 and leaves eight B then eight G in each lane.
    const __m256i bg = _mm256_packus_epi16(colour(Pair(x86::kBlueU, 0)),
                                           colour(Pair(x86::kGreenU, x86::kGreenV)));
    const __m256i r = _mm256_packus_epi16(colour(Pair(0, x86::kRedV)), zero);
    // The byte shift works per lane, bringing each lane's G bytes down beside its B bytes.
    const __m256i bgPairs = _mm256_unpacklo_epi8(bg, _mm256_srli_si256(bg, 8));
    const __m256i r0 = _mm256_unpacklo_epi8(r, zero);
    const __m256i p0 = _mm256_unpacklo_epi16(bgPairs, r0);  // pixels 0..3 | 8..11
    const __m256i p1 = _mm256_unpackhi_epi16(bgPairs, r0);  // pixels 4..7 | 12..15
    if constexpr (kPixelBytes == 4) {
      // p0 and p1 each hold pixels from both halves of the block, so the low lanes are joined
      // first, then the high lanes, to store in pixel order.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(p0, p1, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                          _mm256_permute2x128_si256(p0, p1, 0x31));
    } else {
      // Each 128-bit half: four pixels to 12 bytes.
      const __m128i a = x86::PackBgr(_mm256_castsi256_si128(p0));
      const __m128i b = x86::PackBgr(_mm256_castsi256_si128(p1));
      const __m128i c = x86::PackBgr(_mm256_extracti128_si256(p0, 1));
      const __m128i d = x86::PackBgr(_mm256_extracti128_si256(p1, 1));
      // 48 bytes: a(12) b(12) c(12) d(12).
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(a, _mm_slli_si128(b, 12)));
      // The middle 16 bytes take the last 8 of b and the first 8 of c.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                       _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                       _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
  }

  // The low weight is masked so that a negative one does not spread its sign bits over the high
  // weight: (-2817, -5848) becomes 0xE928F4FF.
  static __m256i Pair(std::int32_t low, std::int32_t high) {
    return _mm256_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(high) << 16) |
                                              (static_cast<std::uint32_t>(low) & 0xFFFFu)));
  }
};

}  // namespace

#include "decode/x86/define_kernels.h"

void RestoreGradient(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  // A stride under 32 skips these blocks, since they would read bytes not yet restored: at stride
  // 20, bytes 20..31 of the source are still residuals.
  x86::RestoreGradientBlocks<32>(buffer, end, stride, [](std::uint8_t* at, const std::uint8_t* above) {
    const __m256i sum =
        _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), sum);
  });
}

void Yuy2ToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  // With 20 pairs in a line, wide blocks start at pairs 0 and 8, and the scalar tail takes pairs
  // 16..19, as no smaller block has a pair after it.
  x86::ConvertFrame<x86::kYuy2, 3, 8>(src, dst, srcEnd, srcLineLength,
                                      ConvertBlock16<x86::kYuy2, 3>{});
}
void Yuy2ToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  x86::ConvertFrame<x86::kYuy2, 4, 8>(src, dst, srcEnd, srcLineLength,
                                      ConvertBlock16<x86::kYuy2, 4>{});
}
void UyvyToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  x86::ConvertFrame<x86::kUyvy, 3, 8>(src, dst, srcEnd, srcLineLength,
                                      ConvertBlock16<x86::kUyvy, 3>{});
}
void UyvyToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  x86::ConvertFrame<x86::kUyvy, 4, 8>(src, dst, srcEnd, srcLineLength,
                                      ConvertBlock16<x86::kUyvy, 4>{});
}

}  // namespace vintrels::avx2
