// The decoded YUY2 lines out to the 4:2:0 planes on vectors, one body over the ISA traits: each
// pair of lines that carries a chroma line is read once, its luma as the even bytes, its chroma
// averaged over the two lines (the vector average rounds as the portable pass does) and split
// into its planes. The AVX2 build finishes each line with the SSE2 blocks, the rest of it as
// the portable loop. Included by kernel_body.h; internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "decode/x86/sse2_traits.h"
#include "format/chroma_lines.h"

namespace vintrels::x86 {
namespace {

// Pairs [i, pairs) of lines `a` and `b` (the same line when it has no partner), as far as whole
// blocks of Isa go; returns the first pair not done.
template <class Isa>
std::size_t Yuv420PairBlocks(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya,
                             std::uint8_t* yb, std::uint8_t* u, std::uint8_t* v,
                             std::size_t chromaStep, std::size_t i, std::size_t pairs) {
  using V = typename Isa::V;
  constexpr std::size_t kStep = Isa::kWidth / 2;  // pairs a block: two vectors of each line
  const V low = Isa::Repeat16(0x00FF);
  const bool paired = a != b;
  for (; i + kStep <= pairs; i += kStep) {
    const V a0 = Isa::Load(a + 4 * i), a1 = Isa::Load(a + 4 * i + Isa::kWidth);
    const V b0 = Isa::Load(b + 4 * i), b1 = Isa::Load(b + 4 * i + Isa::kWidth);
    Isa::Store(ya + 2 * i, Isa::InOrder(Isa::PackU16(Isa::And(a0, low), Isa::And(a1, low))));
    if (paired) {
      Isa::Store(yb + 2 * i, Isa::InOrder(Isa::PackU16(Isa::And(b0, low), Isa::And(b1, low))));
    }
    // U V of the block's pairs, in order.
    const V uv = Isa::InOrder(Isa::PackU16(Isa::ShiftRight16By8(Isa::Avg8(a0, b0)),
                                           Isa::ShiftRight16By8(Isa::Avg8(a1, b1))));
    if (chromaStep == 2) {
      Isa::Store(u + 2 * i, uv);
    } else {
      // U of every pair in the first half, V in the second.
      Isa::StoreHalves(u + i, v + i,
                       Isa::InOrder(Isa::PackU16(Isa::And(uv, low), Isa::ShiftRight16By8(uv))));
    }
  }
  if constexpr (!std::is_same_v<Isa, Sse2>) {
    i = Yuv420PairBlocks<Sse2>(a, b, ya, yb, u, v, chromaStep, i, pairs);
  }
  return i;
}

template <class Isa>
void Yuy2ToYuv420Blocks(const std::uint8_t* yuy2, std::uint8_t* frame, const Yuv420Planes& planes,
                        std::size_t width, std::size_t height, ChromaLines lines, std::size_t from,
                        std::size_t to) {
  const std::size_t pairs = width / 2;
  const std::size_t line = 2 * width;
  const std::size_t chromaLines = static_cast<std::size_t>(ChromaLineCount(height));
  if (to > chromaLines) to = chromaLines;
  for (std::size_t c = from; c < to; ++c) {
    const std::size_t first = FrameLineOf(lines, c);
    const std::size_t second = first + PartnerDistance(lines);
    // The last line of an odd height has no partner.
    const bool paired = second < height;
    const std::uint8_t* a = yuy2 + first * line;
    const std::uint8_t* b = paired ? yuy2 + second * line : a;
    std::uint8_t* ya = frame + first * width;
    std::uint8_t* yb = paired ? frame + second * width : ya;
    std::uint8_t* u = frame + planes.u + c * planes.chromaPitch;
    std::uint8_t* v = frame + planes.v + c * planes.chromaPitch;
    std::size_t i = Yuv420PairBlocks<Isa>(a, b, ya, yb, u, v, planes.chromaStep, 0, pairs);
    for (; i < pairs; ++i) {
      ya[2 * i] = a[4 * i];
      ya[2 * i + 1] = a[4 * i + 2];
      if (paired) {
        yb[2 * i] = b[4 * i];
        yb[2 * i + 1] = b[4 * i + 2];
      }
      u[i * planes.chromaStep] = static_cast<std::uint8_t>((a[4 * i + 1] + b[4 * i + 1] + 1) >> 1);
      v[i * planes.chromaStep] = static_cast<std::uint8_t>((a[4 * i + 3] + b[4 * i + 3] + 1) >> 1);
    }
  }
}

}  // namespace
}  // namespace vintrels::x86
