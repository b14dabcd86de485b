// Which lines of a frame share a chroma line when 4:2:0 video travels in a 4:2:2 stream. Each
// chroma line is written on both lines it belongs to, so the decoder gives it back exactly; a
// frame coded as two fields keeps a chroma line to two lines of one field, so that field
// prediction sees it repeat where it repeats. The codec's 4:2:0 kinds and the tool's 4:2:0
// y4m files share this rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels {

enum class ChromaLines : std::uint8_t {
  Frame = 0,   // lines 2c and 2c + 1
  Fields = 1,  // two lines of one field: 4k + f and 4k + 2 + f for chroma line 2k + f
};

// Field pairs need whole pairs of lines in each field; any other height shares by frame lines,
// so that no line outside the frame is ever named.
inline ChromaLines ChromaLinesOf(bool fields, std::uint64_t height) {
  return fields && height % 4 == 0 ? ChromaLines::Fields : ChromaLines::Frame;
}

// A last line of an odd height has a chroma line to itself.
inline std::uint64_t ChromaLineCount(std::uint64_t height) { return (height + 1) / 2; }

// The chroma line that frame line `y` takes.
inline std::size_t ChromaLineOf(ChromaLines lines, std::size_t y) {
  return lines == ChromaLines::Fields ? 2 * (y / 4) + y % 2 : y / 2;
}

// The first frame line that takes chroma line `c`; the second is FrameLineOf + 1 (frame) or
// + 2 (fields), when it lies inside the frame.
inline std::size_t FrameLineOf(ChromaLines lines, std::size_t c) {
  return lines == ChromaLines::Fields ? 4 * (c / 2) + c % 2 : 2 * c;
}
inline std::size_t PartnerDistance(ChromaLines lines) {
  return lines == ChromaLines::Fields ? 2 : 1;
}

// Where the planes of a 4:2:0 frame lie, top line first, rows packed: the luma plane, then the
// chroma planes (U then V, or V then U) or one plane of interleaved U V pairs.
enum class Yuv420Order { kI420, kYv12, kNv12 };
struct Yuv420Planes {
  std::size_t u = 0, v = 0;    // offsets of the first U and V sample from the frame's start
  std::size_t chromaStep = 1;  // from one U (or V) sample to the next on a line
  std::size_t chromaPitch = 0;  // from one chroma line to the next
  std::size_t frameBytes = 0;
};
// `width` is even.
inline Yuv420Planes PlanesOf(Yuv420Order order, std::size_t width, std::size_t height) {
  const std::size_t luma = width * height;
  const std::size_t lines = static_cast<std::size_t>(ChromaLineCount(height));
  const std::size_t plane = width / 2 * lines;
  Yuv420Planes p;
  p.frameBytes = luma + 2 * plane;
  switch (order) {
    case Yuv420Order::kI420: p.u = luma, p.v = luma + plane, p.chromaPitch = width / 2; break;
    case Yuv420Order::kYv12: p.v = luma, p.u = luma + plane, p.chromaPitch = width / 2; break;
    case Yuv420Order::kNv12:
      p.u = luma, p.v = luma + 1, p.chromaStep = 2, p.chromaPitch = width;
      break;
  }
  return p;
}

}  // namespace vintrels
