/*
 * Packs 4:2:0 planes into YUY2 by joining two luma bytes with one U and one V sample from the
 * chroma line that ChromaLineOf picks for the row. The whole-frame call is the band call over rows
 * 0 to height.
 */
#include "encode/yuv420_to_yuy2.h"

namespace vintrels {

void Yuv420ToYuy2Lines(const std::uint8_t* frame, const Yuv420Planes& planes, std::uint8_t* yuy2,
                       std::size_t width, std::size_t height, ChromaLines lines, std::size_t from,
                       std::size_t to) {
  const std::size_t pairs = width / 2;
  if (to > height) to = height;
  for (std::size_t row = from; row < to; ++row) {
    const std::uint8_t* y = frame + row * width;
    const std::size_t chroma = ChromaLineOf(lines, row) * planes.chromaPitch;
    const std::uint8_t* u = frame + planes.u + chroma;
    const std::uint8_t* v = frame + planes.v + chroma;
    std::uint8_t* out = yuy2 + (row - from) * 2 * width;
    for (std::size_t i = 0; i < pairs; ++i) {
      out[4 * i] = y[2 * i];
      out[4 * i + 1] = u[i * planes.chromaStep];
      out[4 * i + 2] = y[2 * i + 1];
      out[4 * i + 3] = v[i * planes.chromaStep];
    }
  }
}

void Yuv420ToYuy2(const std::uint8_t* frame, const Yuv420Planes& planes, std::uint8_t* yuy2,
                  std::size_t width, std::size_t height, ChromaLines lines) {
  Yuv420ToYuy2Lines(frame, planes, yuy2, width, height, lines, 0, height);
}

}  // namespace vintrels
