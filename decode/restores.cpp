/*
 * Undoes vertical and median prediction by adding each residual to a prediction made from bytes
 * restored earlier, modulo 256. The loops run upwards because each byte depends on lower addresses
 * that must already be final. The median passes leave the first four bytes raw, use left
 * prediction up to the head's end, and use the median of restored neighbours after it.
 */
#include "decode/restores.h"

#include "format/prediction.h"

namespace vintrels {

void RestoreGradient(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = SpanLength(buffer, end);
  // A zero stride would add each byte to itself.
  if (stride == 0) return;
  for (std::size_t i = stride; i < n; ++i) {
    buffer[i] = static_cast<std::uint8_t>(buffer[i] + buffer[i - stride]);
  }
}

void RestoreMedian(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = SpanLength(buffer, end);
  // With no line above to read, a zero stride makes the whole buffer head, so only left prediction
  // is used.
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

void RestoreMedianPart(std::uint8_t* buffer, std::uint8_t* end, std::size_t from, std::size_t to,
                       std::size_t stride, const std::uint8_t* residuals) {
  const std::size_t n = SpanLength(buffer, end);
  if (to > n) to = n;
  if (from < 4) {
    // The first group is raw.
    if (to <= 4) return;
    // Residuals are indexed from `from`, so both move together: from 0, the pointer advances 4 and
    // residuals[0] is then byte 4's.
    residuals += 4 - from;
    from = 4;
  }
  if (from >= to) return;
  const std::size_t headEnd = stride == 0 ? n : MedianHeadEnd(n, stride);
  std::size_t i = from;
  for (; i < to && i < headEnd; ++i) {
    buffer[i] = static_cast<std::uint8_t>(residuals[i - from] + buffer[i - ChannelDistance<0>(i)]);
  }
  for (; i < to; ++i) {
    const std::size_t d = ChannelDistance<0>(i);
    const std::uint8_t p =
        MedianPrediction(buffer[i - d], buffer[i - stride], buffer[i - stride - d]);
    buffer[i] = static_cast<std::uint8_t>(residuals[i - from] + p);
  }
}

}  // namespace vintrels
