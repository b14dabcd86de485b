// The SSE2 decompression kernels: every x86 processor with SSE2 runs them.
#include "decode/x86/fast_decode.h"
#include "decode/x86_kernels.h"
#include "decode/x86/passes.h"

namespace vintrels::sse2 {
namespace {

// Fills ConvertFrame's `wide` parameter; with kWidePairs at 0 the loop that would call it is
// compiled out.
struct NoWide {
  void operator()(const std::uint8_t*, std::uint8_t*) const {}
};

}  // namespace

#include "decode/x86/define_kernels.h"

void RestoreGradient(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  // A width of 0 turns the wide loop off, so the empty lambda is never run: strides of 16 or more
  // go straight to 16-byte blocks, shorter ones byte by byte.
  x86::RestoreGradientBlocks<0>(buffer, end, stride, [](std::uint8_t*, const std::uint8_t*) {});
}

void Yuy2ToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  // With 20 pairs in a line, blocks of four start at pairs 0, 4, 8 and 12, and the scalar tail
  // converts the last four.
  x86::ConvertFrame<x86::kYuy2, 3, 0>(src, dst, srcEnd, srcLineLength, NoWide{});
}
void Yuy2ToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  x86::ConvertFrame<x86::kYuy2, 4, 0>(src, dst, srcEnd, srcLineLength, NoWide{});
}
void UyvyToRgb24(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  x86::ConvertFrame<x86::kUyvy, 3, 0>(src, dst, srcEnd, srcLineLength, NoWide{});
}
void UyvyToRgb32(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* srcEnd,
                 std::size_t srcLineLength) {
  x86::ConvertFrame<x86::kUyvy, 4, 0>(src, dst, srcEnd, srcLineLength, NoWide{});
}

}  // namespace vintrels::sse2
