// A decoded 4:2:2 frame out to a 4:2:0 frame (I420, YV12, NV12). Each chroma sample is the
// rounded average of the two lines it belongs to: a stream coded from 4:2:0 carries the same
// sample on both, so it comes back exactly; a 4:2:2 source is downsampled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/chroma_lines.h"

namespace vintrels {

// Reads width * height * 2 bytes of YUY2 and writes planes.frameBytes bytes of `frame`; the
// width is even.
void Yuy2ToYuv420(const std::uint8_t* yuy2, std::uint8_t* frame, const Yuv420Planes& planes,
                  std::size_t width, std::size_t height, ChromaLines lines);

// The same for the chroma lines [from, to) alone and the luma of the lines that take them
// (ChromaLineCount lines in all), so that threads can take bands.
using Yuy2ToYuv420Kernel = void (*)(const std::uint8_t* yuy2, std::uint8_t* frame,
                                    const Yuv420Planes& planes, std::size_t width,
                                    std::size_t height, ChromaLines lines, std::size_t from,
                                    std::size_t to);
void Yuy2ToYuv420Lines(const std::uint8_t* yuy2, std::uint8_t* frame, const Yuv420Planes& planes,
                       std::size_t width, std::size_t height, ChromaLines lines, std::size_t from,
                       std::size_t to);

}  // namespace vintrels
