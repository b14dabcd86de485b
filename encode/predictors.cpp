#include "encode/predictors.h"

#include <algorithm>
#include <cstring>

#include "format/prediction.h"

namespace vintrels {
namespace {

template <unsigned LumaParity>
void PredictMedian(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                   std::size_t stride) {
  const std::size_t n = SpanLength(src, srcEnd);
  // Without a line above (stride 0) the whole frame is predicted from the left only.
  const std::size_t headEnd = stride == 0 ? n : MedianHeadEnd(n, stride);
  const std::size_t raw = std::min<std::size_t>(n, 4);
  if (raw > 0) std::memcpy(dst, src, raw);
  for (std::size_t i = raw; i < headEnd; ++i) {
    dst[i] = static_cast<std::uint8_t>(src[i] - src[i - ChannelDistance<LumaParity>(i)]);
  }
  // In the body i >= stride + 8, so every neighbour below lies inside the frame.
  for (std::size_t i = headEnd; i < n; ++i) {
    const std::size_t d = ChannelDistance<LumaParity>(i);
    const std::uint8_t p = MedianPrediction(src[i - d], src[i - stride], src[i - stride - d]);
    dst[i] = static_cast<std::uint8_t>(src[i] - p);
  }
}

}  // namespace

void PredictGradient(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                     std::size_t stride) {
  const std::size_t n = SpanLength(src, srcEnd);
  // A stride of 0 has no line above: the frame passes through unchanged.
  const std::size_t head = stride == 0 ? n : std::min(n, stride);
  // Backwards, so that in place every byte is read before it is overwritten.
  for (std::size_t i = n; i > head; --i) {
    dst[i - 1] = static_cast<std::uint8_t>(src[i - 1] - src[i - 1 - stride]);
  }
  if (dst != src && head > 0) std::memcpy(dst, src, head);
}

void PredictMedianYuy2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t stride) {
  PredictMedian<0>(src, dst, srcEnd, stride);
}

void PredictMedianUyvy(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t stride) {
  PredictMedian<1>(src, dst, srcEnd, stride);
}

namespace {

template <std::size_t kPixelBytes>
void PredictGradientTopDown(const std::uint8_t* picture, std::uint8_t* residuals,
                            std::size_t lineBytes, std::size_t lines, std::size_t strideLines,
                            std::size_t from, std::size_t to) {
  if (to > lines) to = lines;
  for (std::size_t j = from; j < to; ++j) {
    const std::uint8_t* line = picture + (lines - 1 - j) * lineBytes;
    // The stream line strideLines before this one is the picture's line strideLines below.
    const bool predicted = strideLines != 0 && j >= strideLines;
    const std::uint8_t* above = predicted ? line + strideLines * lineBytes : nullptr;
    std::uint8_t* out = residuals + j * lineBytes;
    for (std::size_t x = 0; x + kPixelBytes <= lineBytes; x += kPixelBytes) {
      for (std::size_t c = 0; c < kPixelBytes; ++c) {
        // R G B (A) in, B G R (A) out: bytes 0 and 2 change places.
        const std::size_t at = x + (c == 0 ? 2 : c == 2 ? 0 : c);
        out[x + c] = static_cast<std::uint8_t>(line[at] - (predicted ? above[at] : 0));
      }
    }
  }
}

}  // namespace

void PredictGradientTopDownRgb24(const std::uint8_t* picture, std::uint8_t* residuals,
                                 std::size_t lineBytes, std::size_t lines,
                                 std::size_t strideLines, std::size_t from, std::size_t to) {
  PredictGradientTopDown<3>(picture, residuals, lineBytes, lines, strideLines, from, to);
}

void PredictGradientTopDownRgba(const std::uint8_t* picture, std::uint8_t* residuals,
                                std::size_t lineBytes, std::size_t lines,
                                std::size_t strideLines, std::size_t from, std::size_t to) {
  PredictGradientTopDown<4>(picture, residuals, lineBytes, lines, strideLines, from, to);
}

}  // namespace vintrels
