// The gradient and median passes over a 4:2:0 frame, read where its planes lie: the residuals
// PredictGradient and PredictMedianYuy2 write over the 4:2:2 frame it spreads to, without that
// frame ever being written whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encode/encoders.h"

namespace vintrels {

// Writes the residuals of bytes [4 first, 4 (first + count)) of the spread frame (clamped to
// it), each at its own offset of `residuals`, which holds the whole frame's residuals; nothing
// else is written there. `strideLines` is 0 (no line above), 1 or 2 (fields). The pieces of a
// threaded frame take stretches of their own. A fast kernel spreads a few lines at a time into
// frame.staging, which then holds Yuv420PredictStagingBytes(frame.width) bytes; the portable
// ones read the planes byte by byte.
using PredictYuv420Kernel = void (*)(const Yuv420Frame& frame, std::uint8_t* residuals,
                                     std::size_t strideLines);

// The lines spread at a time: enough to make the restart at each batch cheap, few enough that
// they and the lines above them stay in the first-level cache.
inline std::size_t Yuv420PredictLines(std::size_t width) {
  constexpr std::size_t kBatchBytes = 16384;
  const std::size_t lineBytes = 2 * width;
  return lineBytes >= kBatchBytes ? 1 : kBatchBytes / lineBytes;
}
// The batch, the two lines above it and the group before those.
inline std::size_t Yuv420PredictStagingBytes(std::size_t width) {
  return 4 + (Yuv420PredictLines(width) + 2) * 2 * width;
}

void PredictGradientYuv420(const Yuv420Frame& frame, std::uint8_t* residuals,
                           std::size_t strideLines);
void PredictMedianYuv420(const Yuv420Frame& frame, std::uint8_t* residuals,
                         std::size_t strideLines);

}  // namespace vintrels
