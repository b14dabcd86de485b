// 4:2:0 frames (I420, YV12, NV12) into the 4:2:2 frame the YUY2 coders take: each chroma
// sample is written on both lines it belongs to, so the stream keeps every sample exactly and
// any decoder of the format reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/chroma_lines.h"

namespace vintrels {

// Reads planes.frameBytes bytes of `frame` and writes width * height * 2 bytes of YUY2; the
// width is even.
void Yuv420ToYuy2(const std::uint8_t* frame, const Yuv420Planes& planes, std::uint8_t* yuy2,
                  std::size_t width, std::size_t height, ChromaLines lines);

// The same for the 4:2:2 lines [from, to) alone, so that threads take bands and coders a few
// lines at a time: `yuy2` is where line `from` goes.
using Yuv420ToYuy2Kernel = void (*)(const std::uint8_t* frame, const Yuv420Planes& planes,
                                    std::uint8_t* yuy2, std::size_t width, std::size_t height,
                                    ChromaLines lines, std::size_t from, std::size_t to);
void Yuv420ToYuy2Lines(const std::uint8_t* frame, const Yuv420Planes& planes, std::uint8_t* yuy2,
                       std::size_t width, std::size_t height, ChromaLines lines, std::size_t from,
                       std::size_t to);

}  // namespace vintrels
