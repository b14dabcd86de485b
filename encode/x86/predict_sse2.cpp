// The block-wise passes on 16-byte SSE2 vectors: the baseline of every x86 build that
// takes the fast kernels (the 32-bit DLL included).
#include <emmintrin.h>

#include "encode/x86_kernels.h"

namespace vintrels::x86 {
namespace {

// Supplies the vector operations for the block templates of predict_body.h, which take this struct
// as a template argument. Its members are static and hold no state. None checks a length, so the
// caller must keep each 16-byte load and store inside its buffer.
struct Sse2 {
  using V = __m128i;
  static constexpr std::size_t kWidth = 16;
  static constexpr std::size_t kLanes = 1;  // 128-bit lanes per vector

  // The unaligned forms let pointers start at any byte, as a picture line may.
  static V Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void Store(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static void Load3(const std::uint8_t* p, V& a, V& b, V& c) {
    a = Load(p);
    b = Load(p + 16);
    c = Load(p + 32);
  }
  static void Store2(std::uint8_t* p, V a, V b) {
    Store(p, a);
    Store(p + 16, b);
  }
  // The U V pairs [p, p + 8) of a chroma line: NV12's as they lie (`u` its first U, `v` = u +
  // 1), or put together from the two planes.
  static V LoadPairs(const std::uint8_t* u, const std::uint8_t* v, std::size_t step,
                     std::size_t p) {
    // Here `v` goes unread, since the V bytes already lie between the U bytes: p = 8 loads u + 16
    // to u + 31, pairs 8 to 15.
    if (step == 2) return Load(u + 2 * p);
    // Each half load reads just 8 bytes, so neither plane is read past its sample p + 7.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(u + p)),
                             _mm_loadl_epi64(reinterpret_cast<const V*>(v + p)));
  }

  // The cast keeps the bit pattern: 0xFF00 becomes -256, and its lanes still hold 0xFF00.
  static V Repeat16(std::uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static V Repeat32(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  // Bytes of `a` where `mask` is all ones, of `b` elsewhere.
  static V Select(V mask, V a, V b) {
    // The and-not inverts its first operand, so `mask` has to come first. A mask byte that is only
    // partly set would mix bits of both inputs.
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }

  static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
  // Wraps modulo 256, as byte residuals need: 3 - 5 gives 254.
  static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
  static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
  static V MaxU8(V a, V b) { return _mm_max_epu8(a, b); }

  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  // Compares as signed, so a word of 0x8000 or more counts as negative.
  static V MinS16(V a, V b) { return _mm_min_epi16(a, b); }
  static V MaxS16(V a, V b) { return _mm_max_epi16(a, b); }
  // Fills with zeros, which widens the odd-offset bytes to words: 0xAB12 becomes 0x00AB.
  static V ShiftRight16By8(V a) { return _mm_srli_epi16(a, 8); }
  static V ShiftLeft16By8(V a) { return _mm_slli_epi16(a, 8); }
  static V ShiftLeft16By6(V a) { return _mm_slli_epi16(a, 6); }
  // Multiplies signed words and adds neighbouring products, leaving four 32-bit sums from eight
  // word pairs.
  static V MulAdd16(V a, V b) { return _mm_madd_epi16(a, b); }
  static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
  // Keeps the sign and rounds down: -1 stays -1 rather than becoming 0.
  static V ShiftRight32By16(V a) { return _mm_srai_epi32(a, 16); }
  // Saturates to signed words, so 40000 becomes 32767. The words of `a` fill the low half, those
  // of `b` the high half.
  static V PackS32(V a, V b) { return _mm_packs_epi32(a, b); }

  // Bytes of `a` land at even offsets: a0 b0 a1 b1. With `b` zero this widens unsigned bytes to
  // words.
  static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V HighHalf(V a) { return _mm_unpackhi_epi64(a, a); }  // per 128-bit lane
};

}  // namespace
}  // namespace vintrels::x86

#include "encode/x86/predict_body.h"

namespace vintrels::x86 {

void PredictGradientSse2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                         std::size_t stride) {
  PredictGradientBlocks<Sse2>(src, dst, srcEnd, stride);
}

void PredictMedianYuy2Sse2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride) {
  // The constant tells the two byte orders apart: 0 for YUY2, with luma at even offsets, and 1 for
  // UYVY, with luma at odd ones.
  PredictMedianBlocks<Sse2, 0>(src, dst, srcEnd, stride);
}

void PredictMedianUyvySse2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride) {
  PredictMedianBlocks<Sse2, 1>(src, dst, srcEnd, stride);
}

void Rgb24ToYuy2Sse2(const std::uint8_t* src, std::uint8_t* dst, int width, int height) {
  Rgb24ToYuy2Blocks<Sse2>(src, dst, width, height);
}

void PredictGradientTopDownRgb24Sse2(const std::uint8_t* picture, std::uint8_t* residuals,
                                     std::size_t lineBytes, std::size_t lines,
                                     std::size_t strideLines, std::size_t from, std::size_t to) {
  // The template argument is the pixel size in bytes, 3 here and 4 for RGBA; Sse2 is not passed.
  PredictGradientTopDownBlocks<3>(picture, residuals, lineBytes, lines, strideLines, from, to);
}

void PredictGradientTopDownRgbaSse2(const std::uint8_t* picture, std::uint8_t* residuals,
                                    std::size_t lineBytes, std::size_t lines,
                                    std::size_t strideLines, std::size_t from, std::size_t to) {
  PredictGradientTopDownBlocks<4>(picture, residuals, lineBytes, lines, strideLines, from, to);
}

void PredictGradientYuv420Sse2(const Yuv420Frame& frame, std::uint8_t* residuals,
                               std::size_t strideLines) {
  // The flag picks the predictor: false for gradient, true for median.
  PredictYuv420Blocks<Sse2, false>(frame, residuals, strideLines);
}

void PredictMedianYuv420Sse2(const Yuv420Frame& frame, std::uint8_t* residuals,
                             std::size_t strideLines) {
  PredictYuv420Blocks<Sse2, true>(frame, residuals, strideLines);
}

}  // namespace vintrels::x86
