/*
 * Splits packed YUY2 lines into a full-size luma plane and two chroma planes at half the
 * resolution each way. The work is counted in chroma lines: each one brings the luma of its frame
 * line and of that line's partner with it. Calls over disjoint bands therefore write disjoint
 * samples.
 */
#include "decode/yuy2_to_yuv420.h"

#include <initializer_list>

namespace vintrels {

void Yuy2ToYuv420Lines(const std::uint8_t* yuy2, std::uint8_t* frame, const Yuv420Planes& planes,
                       std::size_t width, std::size_t height, ChromaLines lines, std::size_t from,
                       std::size_t to) {
  const std::size_t pairs = width / 2;
  const std::size_t line = 2 * width;
  const std::size_t chromaLines = static_cast<std::size_t>(ChromaLineCount(height));
  // An end past the last chroma line is cut back, so a band size rounded up stays inside the
  // frame; a `from` at or beyond the end writes nothing.
  if (to > chromaLines) to = chromaLines;
  for (std::size_t c = from; c < to; ++c) {
    const std::size_t first = FrameLineOf(lines, c);
    const std::size_t second = first + PartnerDistance(lines);
    // The last line of an odd height has no partner.
    const bool paired = second < height;
    for (const std::size_t row : {first, second}) {
      if (row == second && !paired) break;
      const std::uint8_t* in = yuy2 + row * line;
      std::uint8_t* y = frame + row * width;
      for (std::size_t i = 0; i < pairs; ++i) {
        y[2 * i] = in[4 * i];
        y[2 * i + 1] = in[4 * i + 2];
      }
    }
    const std::uint8_t* a = yuy2 + first * line;
    const std::uint8_t* b = paired ? yuy2 + second * line : a;
    std::uint8_t* u = frame + planes.u + c * planes.chromaPitch;
    std::uint8_t* v = frame + planes.v + c * planes.chromaPitch;
    for (std::size_t i = 0; i < pairs; ++i) {
      // The added 1 rounds halves upwards: 100 and 103 give 204 >> 1 = 102. Without a partner b
      // equals a, and (2x + 1) >> 1 gives x back unchanged.
      u[i * planes.chromaStep] = static_cast<std::uint8_t>((a[4 * i + 1] + b[4 * i + 1] + 1) >> 1);
      v[i * planes.chromaStep] = static_cast<std::uint8_t>((a[4 * i + 3] + b[4 * i + 3] + 1) >> 1);
    }
  }
}

void Yuy2ToYuv420(const std::uint8_t* yuy2, std::uint8_t* frame, const Yuv420Planes& planes,
                  std::size_t width, std::size_t height, ChromaLines lines) {
  Yuy2ToYuv420Lines(yuy2, frame, planes, width, height, lines, 0,
                    static_cast<std::size_t>(ChromaLineCount(height)));
}

}  // namespace vintrels
