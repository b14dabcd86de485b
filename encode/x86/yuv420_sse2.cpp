// The 4:2:0 planes spread to YUY2 lines on SSE2 vectors: 16 luma bytes and their 8 chroma
// pairs interleaved into 32 bytes a step, the rest of each line as the portable loop. The
// pass only moves bytes, so it is bound by memory and the AVX2 set takes it as it is.
#include <emmintrin.h>

#include "encode/x86_kernels.h"

namespace vintrels::x86 {

void Yuv420ToYuy2Sse2(const std::uint8_t* frame, const Yuv420Planes& planes, std::uint8_t* yuy2,
                      std::size_t width, std::size_t height, ChromaLines lines, std::size_t from,
                      std::size_t to) {
  auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  auto store = [](std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  const std::size_t pairs = width / 2;
  if (to > height) to = height;
  for (std::size_t row = from; row < to; ++row) {
    const std::uint8_t* y = frame + row * width;
    const std::size_t chroma = ChromaLineOf(lines, row) * planes.chromaPitch;
    const std::uint8_t* u = frame + planes.u + chroma;
    const std::uint8_t* v = frame + planes.v + chroma;
    std::uint8_t* out = yuy2 + (row - from) * 2 * width;
    std::size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
      // U V pairs as NV12 holds them, or put together from the two planes.
      const __m128i uv =
          planes.chromaStep == 2
              ? load(u + 2 * i)
              : _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i)));
      const __m128i luma = load(y + 2 * i);
      store(out + 4 * i, _mm_unpacklo_epi8(luma, uv));
      store(out + 4 * i + 16, _mm_unpackhi_epi8(luma, uv));
    }
    for (; i < pairs; ++i) {
      out[4 * i] = y[2 * i];
      out[4 * i + 1] = u[i * planes.chromaStep];
      out[4 * i + 2] = y[2 * i + 1];
      out[4 * i + 3] = v[i * planes.chromaStep];
    }
  }
}

}  // namespace vintrels::x86
