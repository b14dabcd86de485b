// The gradient and median passes over a 4:2:0 frame, read where its planes lie: the residuals
// PredictGradient and PredictMedianYuy2 write over the 4:2:2 frame it spreads to, without that
// frame ever being written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encode/encoders.h"

namespace vintrels {

// Writes the residuals of bytes [4 first, 4 (first + count)) of the spread frame (clamped to
// it), each at its own offset of `residuals`, which holds the whole frame's residuals; nothing
// else is written there. `strideLines` is 0 (no line above), 1, or 2 (fields). The pieces of a
// threaded frame take stretches of their own.
using PredictYuv420Kernel = void (*)(const Yuv420Frame& frame, std::uint8_t* residuals,
                                     std::size_t strideLines);

void PredictGradientYuv420(const Yuv420Frame& frame, std::uint8_t* residuals,
                           std::size_t strideLines);
void PredictMedianYuv420(const Yuv420Frame& frame, std::uint8_t* residuals,
                         std::size_t strideLines);

}  // namespace vintrels
