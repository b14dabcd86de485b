#include "encode/predictors.h"

#include <algorithm>
#include <cstring>

namespace vintrels {
namespace {

// The passes are written over offset ranges [from, to) of the frame, so that a block-wise
// variant can run its blocks over the bulk of a range and leave the edges to these loops.

std::size_t Length(const std::uint8_t* start, const std::uint8_t* end) {
  return end > start ? static_cast<std::size_t>(end - start) : 0;
}

// End of the median head: the first stride + 8 bytes, or the whole frame when it is shorter.
// Written so that a huge stride cannot wrap around.
std::size_t MedianHeadEnd(std::size_t n, std::size_t stride) {
  return (stride >= n || n - stride <= 8) ? n : stride + 8;
}

// Distance to the previous sample of the same channel: luma repeats every 2 bytes, each
// chroma channel every 4. In YUY2 luma sits at even offsets, in UYVY at odd ones.
template <unsigned LumaParity>
constexpr std::size_t ChannelDistance(std::size_t i) {
  return (i & 1u) == LumaParity ? 2 : 4;
}

// The byte median of left, above and left + above - above-left. The gradient wraps modulo
// 256 on purpose: clamping it would change the residuals of existing streams.
inline std::uint8_t MedianPrediction(std::uint8_t left, std::uint8_t above,
                                     std::uint8_t aboveLeft) {
  const auto gradient = static_cast<std::uint8_t>(left + above - aboveLeft);
  const std::uint8_t low = std::min(left, above);
  const std::uint8_t high = std::max(left, above);
  return std::max(low, std::min(high, gradient));
}

template <unsigned LumaParity>
void PredictMedian(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                   std::size_t stride) {
  const std::size_t n = Length(src, srcEnd);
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
  const std::size_t n = Length(src, srcEnd);
  // A stride of 0 has no line above: the frame passes through unchanged.
  const std::size_t head = stride == 0 ? n : std::min(n, stride);
  // Backwards, so that in place every byte is read before it is overwritten.
  for (std::size_t i = n; i > head; --i) {
    dst[i - 1] = static_cast<std::uint8_t>(src[i - 1] - src[i - 1 - stride]);
  }
  if (dst != src && head > 0) std::memcpy(dst, src, head);
}

void RestoreGradient(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = Length(buffer, end);
  if (stride == 0) return;
  for (std::size_t i = stride; i < n; ++i) {
    buffer[i] = static_cast<std::uint8_t>(buffer[i] + buffer[i - stride]);
  }
}

void PredictMedianYuy2(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t stride) {
  PredictMedian<0>(src, dst, srcEnd, stride);
}

void PredictMedianUyvy(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                       std::size_t stride) {
  PredictMedian<1>(src, dst, srcEnd, stride);
}

void RestoreMedian(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = Length(buffer, end);
  const std::size_t headEnd = stride == 0 ? n : MedianHeadEnd(n, stride);
  for (std::size_t i = 4; i < headEnd; ++i) {
    buffer[i] = static_cast<std::uint8_t>(buffer[i] + buffer[i - ChannelDistance<0>(i)]);
  }
  // Serial by nature: each prediction reads the byte restored just before it.
  for (std::size_t i = headEnd; i < n; ++i) {
    const std::size_t d = ChannelDistance<0>(i);
    const std::uint8_t p =
        MedianPrediction(buffer[i - d], buffer[i - stride], buffer[i - stride - d]);
    buffer[i] = static_cast<std::uint8_t>(buffer[i] + p);
  }
}

}  // namespace vintrels
