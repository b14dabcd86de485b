/*
 * Computes prediction residuals byte by byte over a 4:2:2 frame that is never built. SpreadByte
 * fetches a byte of that frame from the planes, and PredictYuv420 subtracts a prediction made from
 * other such bytes. Predictions use source bytes, never residuals, so separate stretches can be
 * done in any order.
 */
#include "encode/yuv420_predictors.h"

#include <algorithm>

#include "format/prediction.h"

namespace vintrels {
namespace {

// Byte i of the 4:2:2 frame a 4:2:0 frame spreads to.
std::uint8_t SpreadByte(const Yuv420Frame& f, std::size_t i) {
  // At width 4 a spread line has 8 bytes, so byte 13 is row 1, at 5, pair 1: the U of that line's
  // second pair.
  const std::size_t lineBytes = 2 * f.width;
  const std::size_t row = i / lineBytes, at = i % lineBytes, pair = at / 4;
  switch (at % 4) {
    case 0: return f.frame[row * f.width + 2 * pair];
    case 2: return f.frame[row * f.width + 2 * pair + 1];
    default: {
      const std::size_t chroma =
          ChromaLineOf(f.lines, row) * f.planes.chromaPitch + pair * f.planes.chromaStep;
      return f.frame[(at % 4 == 1 ? f.planes.u : f.planes.v) + chroma];
    }
  }
}

template <bool kMedian>
void PredictYuv420(const Yuv420Frame& f, std::uint8_t* residuals, std::size_t strideLines) {
  const std::size_t groups = f.width / 2 * f.height;
  const std::size_t first = std::min(f.first, groups);
  // Clamping before adding keeps first + count from overflowing: of 100 groups, first 90 and count
  // 50 end at 100.
  const std::size_t last = first + std::min(groups - first, f.count);
  const std::size_t n = 4 * groups;
  const std::size_t stride = strideLines * 2 * f.width;
  auto x = [&f](std::size_t i) { return SpreadByte(f, i); };
  for (std::size_t i = 4 * first; i < 4 * last; ++i) {
    std::uint8_t r;
    if constexpr (kMedian) {
      // With no line above, the head covers the whole frame, so the median branch is never
      // reached.
      const std::size_t headEnd = stride == 0 ? n : MedianHeadEnd(n, stride);
      const std::size_t d = ChannelDistance<0>(i);
      if (i < 4) {
        r = x(i);
      } else if (i < headEnd) {
        r = static_cast<std::uint8_t>(x(i) - x(i - d));
      } else {
        r = static_cast<std::uint8_t>(
            x(i) - MedianPrediction(x(i - d), x(i - stride), x(i - stride - d)));
      }
    } else {
      // At width 8 and strideLines 2 the stride is 32, so the first two lines are kept as they
      // are.
      r = stride == 0 || i < stride ? x(i) : static_cast<std::uint8_t>(x(i) - x(i - stride));
    }
    residuals[i] = r;
  }
}

}  // namespace

void PredictGradientYuv420(const Yuv420Frame& frame, std::uint8_t* residuals,
                           std::size_t strideLines) {
  PredictYuv420<false>(frame, residuals, strideLines);
}

void PredictMedianYuv420(const Yuv420Frame& frame, std::uint8_t* residuals,
                         std::size_t strideLines) {
  PredictYuv420<true>(frame, residuals, strideLines);
}

}  // namespace vintrels
