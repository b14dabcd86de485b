// The prediction rules that the encoder's passes and the decoder's restores share, so that
// both directions agree on every byte. All arithmetic is on bytes modulo 256.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vintrels {

inline std::size_t SpanLength(const std::uint8_t* start, const std::uint8_t* end) {
  return end > start ? static_cast<std::size_t>(end - start) : 0;
}

// End of the median head: the first stride + 8 bytes, or the whole frame when it is shorter.
// Written so that a huge stride cannot wrap around.
inline std::size_t MedianHeadEnd(std::size_t n, std::size_t stride) {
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

}  // namespace vintrels
