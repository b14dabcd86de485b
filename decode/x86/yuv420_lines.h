// The decoded YUY2 lines out to the 4:2:0 planes on SSE2 vectors: luma as the even bytes of
// 32 a step, chroma averaged over the two lines that carry it (the vector average rounds as
// the portable pass does) and split into its planes. The rest of each line as the portable
// loop. Included by kernel_body.h; internal linkage.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "format/chroma_lines.h"

namespace vintrels::x86 {
namespace {

void Yuy2ToYuv420Blocks(const std::uint8_t* yuy2, std::uint8_t* frame, const Yuv420Planes& planes,
                        std::size_t width, std::size_t height, ChromaLines lines, std::size_t from,
                        std::size_t to) {
  auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  auto store = [](std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i zero = _mm_setzero_si128();
  const std::size_t pairs = width / 2;
  const std::size_t line = 2 * width;
  const std::size_t chromaLines = static_cast<std::size_t>(ChromaLineCount(height));
  if (to > chromaLines) to = chromaLines;
  for (std::size_t c = from; c < to; ++c) {
    const std::size_t first = FrameLineOf(lines, c);
    const std::size_t second = first + PartnerDistance(lines);
    // The last line of an odd height has no partner.
    const bool paired = second < height;
    for (const std::size_t row : {first, second}) {
      if (row == second && !paired) break;
      const std::uint8_t* in = yuy2 + row * line;
      std::uint8_t* y = frame + row * width;
      std::size_t i = 0;
      for (; i + 8 <= pairs; i += 8) {
        store(y + 2 * i, _mm_packus_epi16(_mm_and_si128(load(in + 4 * i), low),
                                          _mm_and_si128(load(in + 4 * i + 16), low)));
      }
      for (; i < pairs; ++i) {
        y[2 * i] = in[4 * i];
        y[2 * i + 1] = in[4 * i + 2];
      }
    }
    const std::uint8_t* a = yuy2 + first * line;
    const std::uint8_t* b = paired ? yuy2 + second * line : a;
    std::uint8_t* u = frame + planes.u + c * planes.chromaPitch;
    std::uint8_t* v = frame + planes.v + c * planes.chromaPitch;
    std::size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
      const __m128i mean0 = _mm_avg_epu8(load(a + 4 * i), load(b + 4 * i));
      const __m128i mean1 = _mm_avg_epu8(load(a + 4 * i + 16), load(b + 4 * i + 16));
      // U V of eight pairs.
      const __m128i uv = _mm_packus_epi16(_mm_srli_epi16(mean0, 8), _mm_srli_epi16(mean1, 8));
      if (planes.chromaStep == 2) {
        store(u + 2 * i, uv);
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i),
                         _mm_packus_epi16(_mm_and_si128(uv, low), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i),
                         _mm_packus_epi16(_mm_srli_epi16(uv, 8), zero));
      }
    }
    for (; i < pairs; ++i) {
      u[i * planes.chromaStep] = static_cast<std::uint8_t>((a[4 * i + 1] + b[4 * i + 1] + 1) >> 1);
      v[i * planes.chromaStep] = static_cast<std::uint8_t>((a[4 * i + 3] + b[4 * i + 3] + 1) >> 1);
    }
  }
}

}  // namespace
}  // namespace vintrels::x86
