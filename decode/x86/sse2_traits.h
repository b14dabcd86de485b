// The 16-byte SSE2 vectors the decode passes are written over: the baseline of every x86 build
// that takes the fast kernels (the 32-bit DLL included), and the narrower blocks the AVX2 set
// finishes its ranges with. Internal linkage, like everything the passes are built from.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace vintrels::x86 {
namespace {

struct Sse2 {
  using V = __m128i;
  static constexpr std::size_t kWidth = 16;
  static constexpr unsigned kLanes = 1;   // 128-bit lanes per vector
  static constexpr std::size_t kPairs = 4;  // 4:2:2 pairs a conversion block takes

  static V Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void Store(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static __m128i Lane(V v, unsigned) { return v; }

  static V Repeat16(std::uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static V Repeat32(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V MulAdd16(V a, V b) { return _mm_madd_epi16(a, b); }
  static V ShiftRight16By8(V a) { return _mm_srli_epi16(a, 8); }
  static V ShiftRight32By14(V a) { return _mm_srai_epi32(a, 14); }
  static V ShiftRightBytes8(V a) { return _mm_srli_si128(a, 8); }  // per 128-bit lane
  static V PackS32(V a, V b) { return _mm_packs_epi32(a, b); }
  static V PackU16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V Avg8(V a, V b) { return _mm_avg_epu8(a, b); }
  static V ShiftLeft16By8(V a) { return _mm_slli_epi16(a, 8); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  // A pack of two vectors in the order of their bytes (one lane: already).
  static V InOrder(V v) { return v; }
  // The first half of an in-order vector to `first`, the second to `second`.
  static void StoreHalves(std::uint8_t* first, std::uint8_t* second, V v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(first), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(second), _mm_srli_si128(v, 8));
  }
};

}  // namespace
}  // namespace vintrels::x86
