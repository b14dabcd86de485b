// Byte 0 and byte 2 of every pixel exchanged (B G R <-> R G B), on SSE2 vectors, for the passes
// of both directions that read or write the top-down R G B (A) layouts. Only for files built
// for an x86 vector set; internal linkage.
#pragma once

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <cstddef>
#include <cstdint>

namespace vintrels::x86 {
namespace {

// Four 4-byte pixels.
inline __m128i SwapRedBlue4(__m128i v) {
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m128i low = _mm_set1_epi32(0x000000FF);
  const __m128i third = _mm_set1_epi32(0x00FF0000);
  return _mm_or_si128(_mm_and_si128(v, keep),
                      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                   _mm_and_si128(_mm_slli_epi32(v, 16), third)));
}

// Sixteen 3-byte pixels: 48 bytes in three vectors, a whole period of the layout, so every
// byte's partner lies in the same 48 bytes. Byte g is green where g % 3 == 1, takes byte g + 2
// where g % 3 == 0 and byte g - 2 where g % 3 == 2.
inline void SwapRedBlue3(__m128i& a, __m128i& b, __m128i& c) {
  constexpr char z = -1;
  // g % 3 of the bytes of each vector: 16 is 1 mod 3.
  const __m128i green0 = _mm_setr_epi8(0, z, 0, 0, z, 0, 0, z, 0, 0, z, 0, 0, z, 0, 0);
  const __m128i green1 = _mm_setr_epi8(z, 0, 0, z, 0, 0, z, 0, 0, z, 0, 0, z, 0, 0, z);
  const __m128i green2 = _mm_setr_epi8(0, 0, z, 0, 0, z, 0, 0, z, 0, 0, z, 0, 0, z, 0);
  const __m128i first0 = green1, first1 = green2, first2 = green0;  // g % 3 == 0
  const __m128i third0 = green2, third1 = green0, third2 = green1;  // g % 3 == 2
  const __m128i ahead0 = _mm_or_si128(_mm_srli_si128(a, 2), _mm_slli_si128(b, 14));
  const __m128i ahead1 = _mm_or_si128(_mm_srli_si128(b, 2), _mm_slli_si128(c, 14));
  const __m128i ahead2 = _mm_srli_si128(c, 2);
  const __m128i back0 = _mm_slli_si128(a, 2);
  const __m128i back1 = _mm_or_si128(_mm_slli_si128(b, 2), _mm_srli_si128(a, 14));
  const __m128i back2 = _mm_or_si128(_mm_slli_si128(c, 2), _mm_srli_si128(b, 14));
  auto pick = [](__m128i v, __m128i green, __m128i ahead, __m128i first, __m128i back,
                 __m128i third) {
    return _mm_or_si128(_mm_and_si128(v, green),
                        _mm_or_si128(_mm_and_si128(ahead, first), _mm_and_si128(back, third)));
  };
  const __m128i na = pick(a, green0, ahead0, first0, back0, third0);
  const __m128i nb = pick(b, green1, ahead1, first1, back1, third1);
  const __m128i nc = pick(c, green2, ahead2, first2, back2, third2);
  a = na;
  b = nb;
  c = nc;
}

// 48 bytes (12 or 16 pixels) from three vectors, swapped.
template <std::size_t kPixelBytes>
inline void SwapRedBlue48(__m128i& a, __m128i& b, __m128i& c) {
  if constexpr (kPixelBytes == 4) {
    a = SwapRedBlue4(a);
    b = SwapRedBlue4(b);
    c = SwapRedBlue4(c);
  } else {
    SwapRedBlue3(a, b, c);
  }
}

#if defined(__SSSE3__)
// With a byte shuffle (the AVX2 build): 16 bytes a step for 4-byte pixels; for 3-byte pixels
// the five whole pixels of 16 bytes (byte 15 comes back as it was), a step of 15.
template <std::size_t kPixelBytes>
inline constexpr std::size_t kShuffleStep = kPixelBytes == 4 ? 16 : 15;

template <std::size_t kPixelBytes>
inline __m128i SwapRedBlueShuffled(__m128i v) {
  if constexpr (kPixelBytes == 4) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
  } else {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15));
  }
}
#endif

}  // namespace
}  // namespace vintrels::x86
