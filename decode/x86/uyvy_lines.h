// The YUY2 to UYVY swap on vectors, one body over the ISA traits: each 16-bit lane shifted
// both ways and the halves joined. The AVX2 build finishes with the SSE2 blocks, the last
// bytes as the portable loop. Included by kernel_body.h; internal linkage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "decode/x86/sse2_traits.h"

namespace vintrels::x86 {
namespace {

// Bytes [i, bytes) as far as whole vectors go; returns the first byte not done.
template <class Isa>
std::size_t SwapYuvPairBlocks(std::uint8_t* frame, std::size_t i, std::size_t bytes) {
  using V = typename Isa::V;
  for (; i + 2 * Isa::kWidth <= bytes; i += 2 * Isa::kWidth) {
    const V a = Isa::Load(frame + i), b = Isa::Load(frame + i + Isa::kWidth);
    Isa::Store(frame + i, Isa::Or(Isa::ShiftLeft16By8(a), Isa::ShiftRight16By8(a)));
    Isa::Store(frame + i + Isa::kWidth, Isa::Or(Isa::ShiftLeft16By8(b), Isa::ShiftRight16By8(b)));
  }
  if constexpr (!std::is_same_v<Isa, Sse2>) {
    i = SwapYuvPairBlocks<Sse2>(frame, i, bytes);
  }
  return i;
}

template <class Isa>
void SwapYuvPairs(std::uint8_t* frame, std::size_t bytes) {
  for (std::size_t i = SwapYuvPairBlocks<Isa>(frame, 0, bytes); i + 1 < bytes; i += 2) {
    const std::uint8_t y = frame[i];
    frame[i] = frame[i + 1];
    frame[i + 1] = y;
  }
}

}  // namespace
}  // namespace vintrels::x86
