// The block-wise passes on 32-byte AVX2 vectors; chosen only on processors that have AVX2.
#include <immintrin.h>

#include "encode/x86_kernels.h"

namespace vintrels::x86 {
namespace {

// Supplies the 32-byte operations that the shared block templates are written over, then exports
// one function per pass that hands its arguments to a template. Most operations take unaligned
// vectors and work on bytes or 16-bit fields, while unpacks and packs stay within each 128-bit
// lane. The joining loads and Store2 therefore arrange the lanes so that output lands in memory
// order. Nothing is kept between calls.
struct Avx2 {
  using V = __m256i;
  static constexpr std::size_t kWidth = 32;
  // Sets the conversion block: 8 * 2 = 16 pixel pairs, so 96 source bytes become 64 output bytes.
  static constexpr std::size_t kLanes = 2;  // 128-bit lanes per vector

  static V Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void Store(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static __m128i Load128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  // The conversion works per 128-bit lane: lane k takes the 48 bytes at p + 48 k.
  static V Join(const std::uint8_t* low, const std::uint8_t* high) {
    // The cast leaves the upper lane undefined, and the insert fills it.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
  }
  static void Load3(const std::uint8_t* p, V& a, V& b, V& c) {
    a = Join(p, p + 48);
    b = Join(p + 16, p + 64);
    c = Join(p + 32, p + 80);
  }
  // `a` holds the first half of each lane's 32 output bytes, `b` the second.
  static void Store2(std::uint8_t* p, V a, V b) {
    // Unpacking per lane leaves output bytes 0..15 and 32..47 in `a`, 16..31 and 48..63 in `b`;
    // 0x20 joins the low lanes, 0x31 the high ones.
    Store(p, _mm256_permute2x128_si256(a, b, 0x20));
    Store(p + 32, _mm256_permute2x128_si256(a, b, 0x31));
  }
  // The U V pairs [p, p + 16) of a chroma line, in order: NV12's as they lie, or put
  // together from the two planes.
  static V LoadPairs(const std::uint8_t* u, const std::uint8_t* v, std::size_t step,
                     std::size_t p) {
    // `p` counts pairs, so pair 3 starts at byte 6. `v` is not read here, so U must come first in
    // memory.
    if (step == 2) return Load(u + 2 * p);
    const __m128i us = Load128(u + p), vs = Load128(v + p);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(us, vs)),
                                   _mm_unpackhi_epi8(us, vs), 1);
  }

  static V Repeat16(std::uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static V Repeat32(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  // Bytes of `a` where `mask` is all ones, of `b` elsewhere.
  static V Select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }

  static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
  static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }
  static V MaxU8(V a, V b) { return _mm256_max_epu8(a, b); }

  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V MinS16(V a, V b) { return _mm256_min_epi16(a, b); }
  static V MaxS16(V a, V b) { return _mm256_max_epi16(a, b); }
  static V ShiftRight16By8(V a) { return _mm256_srli_epi16(a, 8); }
  static V ShiftLeft16By8(V a) { return _mm256_slli_epi16(a, 8); }
  // Times 64: a colour minus luma lies within -255..255, so the result stays within 16320 either
  // way and fits 16 bits.
  static V ShiftLeft16By6(V a) { return _mm256_slli_epi16(a, 6); }
  static V MulAdd16(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static V ShiftRight32By16(V a) { return _mm256_srai_epi32(a, 16); }
  // Packs per lane, which undoes the split made by UnpackLo16 and UnpackHi16 and restores the
  // field order.
  static V PackS32(V a, V b) { return _mm256_packs_epi32(a, b); }

  static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V HighHalf(V a) { return _mm256_unpackhi_epi64(a, a); }  // per 128-bit lane
};

}  // namespace
}  // namespace vintrels::x86

#include "encode/x86/predict_body.h"

namespace vintrels::x86 {

void PredictGradientAvx2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                         std::size_t stride) {
  // With 300 bytes and stride 100, three 64-byte steps bring the end down to 108, eight bytes go
  // singly and the first 100 are copied.
  PredictGradientBlocks<Avx2>(src, dst, srcEnd, stride);
}

void PredictMedianYuy2Avx2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride) {
  // Luma is at even bytes. The pass runs forward and rereads earlier source bytes, so `dst` must
  // not overlap `src`.
  PredictMedianBlocks<Avx2, 0>(src, dst, srcEnd, stride);
}

void PredictMedianUyvyAvx2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                           std::size_t stride) {
  PredictMedianBlocks<Avx2, 1>(src, dst, srcEnd, stride);
}

void Rgb24ToYuy2Avx2(const std::uint8_t* src, std::uint8_t* dst, int width, int height) {
  // A width of 71 gives 35 pairs per line: two blocks, three scalar pairs and the lone pixel.
  Rgb24ToYuy2Blocks<Avx2>(src, dst, width, height);
}

void PredictGradientTopDownRgb24Avx2(const std::uint8_t* picture, std::uint8_t* residuals,
                                     std::size_t lineBytes, std::size_t lines,
                                     std::size_t strideLines, std::size_t from, std::size_t to) {
  // Takes no Avx2 argument: the template picks its vectors by the instruction sets enabled for the
  // build. It writes only residual lines `from` up to `to`, reading only the picture, so ranges
  // can be done separately.
  PredictGradientTopDownBlocks<3>(picture, residuals, lineBytes, lines, strideLines, from, to);
}

void PredictGradientTopDownRgbaAvx2(const std::uint8_t* picture, std::uint8_t* residuals,
                                    std::size_t lineBytes, std::size_t lines,
                                    std::size_t strideLines, std::size_t from, std::size_t to) {
  PredictGradientTopDownBlocks<4>(picture, residuals, lineBytes, lines, strideLines, from, to);
}

void PredictGradientYuv420Avx2(const Yuv420Frame& frame, std::uint8_t* residuals,
                               std::size_t strideLines) {
  PredictYuv420Blocks<Avx2, false>(frame, residuals, strideLines);
}

void PredictMedianYuv420Avx2(const Yuv420Frame& frame, std::uint8_t* residuals,
                             std::size_t strideLines) {
  // With width 100 and no head in the line, blocks start at groups 1, 17 and 33, and a last one at
  // 34 overlaps to reach group 49.
  PredictYuv420Blocks<Avx2, true>(frame, residuals, strideLines);
}

}  // namespace vintrels::x86
