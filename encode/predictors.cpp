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

}  // namespace vintrels
