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

}  // namespace vintrels
