// The symbols a frame will be coded with, counted per channel without coding them: what a
// table fitter needs to know about the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/header.h"
#include "huffman/table_fitter.h"

namespace vintrels {

// Adds to `counts` exactly the symbols that the encoder of this source layout and method
// writes for the frame [frame, end): the same prediction passes (through the selected
// kernels), the same symbol order and channels (alpha in channel 2), the raw first group or
// pixel left out. `source` is the layout the encoder codes: KIND_YUY2, KIND_UYVY (an RGB
// frame converted to YUY2 counts as KIND_YUY2), KIND_RGB24 or KIND_RGB32 (an RGBA stream), in
// packed lines. `method` is the stream's (METHOD_LEGACY codes like METHOD_LEFT), `stride` the
// line stride of the field rule. `scratch` is resized to hold one predicted frame.
// Nothing is counted for an unknown layout or method, or a frame of less than two groups.
void CountResiduals(FormatKind source, int method, const std::uint8_t* frame,
                    const std::uint8_t* end, std::size_t stride,
                    std::vector<std::uint8_t>& scratch, ChannelCounts& counts);

// The frames of a clip of `frames` frames that a fit counts, in increasing order: every frame
// of a clip of up to kFitAllFrames, else one in kFitSampleEvery (at least kFitAllFrames) spread
// evenly from the first to the last. Counting costs most of what coding costs, so a long
// clip is sampled: one frame in ten keeps the pass below a tenth of the coding time.
constexpr std::uint64_t kFitAllFrames = 8;
constexpr std::uint64_t kFitSampleEvery = 10;
std::vector<std::uint64_t> FitSample(std::uint64_t frames);

}  // namespace vintrels
