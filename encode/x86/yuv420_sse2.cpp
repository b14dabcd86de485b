// The 4:2:0 planes spread to YUY2 lines on SSE2 vectors: 16 luma bytes and their 8 chroma
// pairs interleaved into 32 bytes a step, the rest of each line as the portable loop; and the
// gradient and median passes over the spread frame computed on the planes, 8 groups a step.
// The spread only moves bytes and the passes read fewer bytes than they write, so they are
// bound by memory and the AVX2 set takes them as they are.
#include <emmintrin.h>

#include "encode/x86_kernels.h"
#include "format/prediction.h"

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

namespace vintrels::x86 {
namespace {

__m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// One 4:2:2 line as the planes hold it: its luma row and the chroma line it takes.
struct LineRows {
  const std::uint8_t* y;
  const std::uint8_t* u;
  const std::uint8_t* v;
  std::size_t step;  // from one U (or V) sample to the next

  LineRows(const Yuv420Frame& f, std::size_t row)
      : y(f.frame + row * f.width),
        u(f.frame + f.planes.u + ChromaLineOf(f.lines, row) * f.planes.chromaPitch),
        v(f.frame + f.planes.v + ChromaLineOf(f.lines, row) * f.planes.chromaPitch),
        step(f.planes.chromaStep) {}

  // Byte `at` of the spread line.
  std::uint8_t operator[](std::size_t at) const {
    const std::size_t pair = at / 4;
    switch (at % 4) {
      case 0: return y[2 * pair];
      case 1: return u[pair * step];
      case 2: return y[2 * pair + 1];
      default: return v[pair * step];
    }
  }
  // The U V pairs [p, p + 8): the chroma bytes of 8 groups, as the spread line holds them.
  __m128i Pairs(std::size_t p) const {
    if (step == 2) return Load(u + 2 * p);
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + p)));
  }
};

__m128i Median(__m128i left, __m128i above, __m128i aboveLeft) {
  // The gradient wraps modulo 256, as in the portable pass.
  const __m128i gradient = _mm_sub_epi8(_mm_add_epi8(left, above), aboveLeft);
  return _mm_max_epu8(_mm_min_epu8(left, above),
                      _mm_min_epu8(_mm_max_epu8(left, above), gradient));
}

// The gradient or median residuals of a 4:2:0 frame's spread frame, computed on the planes:
// the spread only moves bytes, so a line's luma residuals are those of its luma row against
// the row above (left: the luma before, 1 byte back in the row), and its chroma residuals those
// of its chroma line's U V pairs against the chroma line of the line above (left: the pair
// before); the two are then interleaved as the spread interleaves the samples. Blocks of 8
// groups from the second group of a line on; the first group (whose left neighbours lie on the
// line before), the head and the ends of lines and stretches byte by byte.
template <bool kMedian>
void PredictYuv420Planes(const Yuv420Frame& f, std::uint8_t* residuals, std::size_t strideLines) {
  const std::size_t groups = f.width / 2 * f.height;
  const std::size_t first = f.first < groups ? f.first : groups;
  const std::size_t last = first + (groups - first < f.count ? groups - first : f.count);
  if (first == last) return;
  const std::size_t lineBytes = 2 * f.width, pairs = f.width / 2, n = 4 * groups;
  const std::size_t stride = strideLines * lineBytes;
  const std::size_t headEnd = stride == 0 ? n
                              : kMedian   ? MedianHeadEnd(n, stride)
                                          : (stride < n ? stride : n);
  const std::size_t from = 4 * first, to = 4 * last;
  for (std::size_t row = from / lineBytes; row * lineBytes < to; ++row) {
    const std::size_t lineStart = row * lineBytes;
    const std::size_t a = (from > lineStart ? from : lineStart) - lineStart;
    const std::size_t b = (to < lineStart + lineBytes ? to : lineStart + lineBytes) - lineStart;
    std::uint8_t* out = residuals + lineStart;
    const LineRows cur(f, row);
    // The rows of the line above and of the lines before both, where the frame has them.
    const bool above = row >= strideLines;
    const LineRows up(f, above ? row - strideLines : row);
    const LineRows before(f, row > 0 ? row - 1 : row);
    const LineRows upBefore(f, above && row > strideLines ? row - strideLines - 1 : row);
    auto scalar = [&](std::size_t at) {
      const std::size_t i = lineStart + at;
      const std::uint8_t x = cur[at];
      if (i < (kMedian ? std::size_t{4} : headEnd)) return x;
      if constexpr (kMedian) {
        const std::size_t d = ChannelDistance<0>(i);
        const std::uint8_t left = at >= d ? cur[at - d] : before[lineBytes + at - d];
        if (i < headEnd) return static_cast<std::uint8_t>(x - left);
        const std::uint8_t aboveLeft = at >= d ? up[at - d] : upBefore[lineBytes + at - d];
        return static_cast<std::uint8_t>(x - MedianPrediction(left, up[at], aboveLeft));
      } else {
        return static_cast<std::uint8_t>(x - up[at]);
      }
    };
    // Blocks: whole groups inside [a, b), past the head, from the second group on.
    std::size_t blockFrom = (a + 3) / 4;
    if (blockFrom < 1) blockFrom = 1;
    if (headEnd > lineStart) {
      const std::size_t headPairs = (headEnd - lineStart + 3) / 4;
      if (blockFrom < headPairs) blockFrom = headPairs;
    }
    const std::size_t blockTo = b / 4;
    std::size_t at = a;
    if (blockFrom + 8 <= blockTo && blockTo <= pairs) {
      for (; at < 4 * blockFrom; ++at) out[at] = scalar(at);
      // Groups [p, p + 8).
      auto block = [&](std::size_t p) {
        __m128i luma, chroma;
        if constexpr (kMedian) {
          const __m128i leftLuma = Load(cur.y + 2 * p - 1), upLuma = Load(up.y + 2 * p);
          luma = _mm_sub_epi8(Load(cur.y + 2 * p),
                              Median(leftLuma, upLuma, Load(up.y + 2 * p - 1)));
          chroma = _mm_sub_epi8(cur.Pairs(p),
                                Median(cur.Pairs(p - 1), up.Pairs(p), up.Pairs(p - 1)));
        } else {
          luma = _mm_sub_epi8(Load(cur.y + 2 * p), Load(up.y + 2 * p));
          chroma = _mm_sub_epi8(cur.Pairs(p), up.Pairs(p));
        }
        Store(out + 4 * p, _mm_unpacklo_epi8(luma, chroma));
        Store(out + 4 * p + 16, _mm_unpackhi_epi8(luma, chroma));
      };
      std::size_t p = blockFrom;
      for (; p + 8 <= blockTo; p += 8) block(p);
      // The last block ends where the blocks end, over groups the one before did again: a
      // few groups the byte way cost more than a block.
      if (p < blockTo) block(blockTo - 8);
      at = 4 * blockTo;
    }
    for (; at < b; ++at) out[at] = scalar(at);
  }
}

}  // namespace

void PredictGradientYuv420Sse2(const Yuv420Frame& frame, std::uint8_t* residuals,
                               std::size_t strideLines) {
  PredictYuv420Planes<false>(frame, residuals, strideLines);
}

void PredictMedianYuv420Sse2(const Yuv420Frame& frame, std::uint8_t* residuals,
                             std::size_t strideLines) {
  PredictYuv420Planes<true>(frame, residuals, strideLines);
}

}  // namespace vintrels::x86
