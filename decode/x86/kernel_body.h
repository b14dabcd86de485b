// The x86 decompression kernel sets, written once: kernels_sse2.cpp and kernels_avx2.cpp each
// define their `Isa` traits and include this file, so the two builds cannot drift apart. The
// Huffman decoders take no traits, but each file compiles them for its own instruction set.
// Everything here has internal linkage, so code built for AVX2 can never stand in for the
// SSE2 build.
#pragma once

#include <algorithm>
#include <cstring>

#include "decode/kernel_set.h"
#include "decode/x86/fast_decode.h"
#include "decode/x86/median_lines.h"
#include "decode/x86/passes.h"
#include "decode/x86/uyvy_lines.h"
#include "decode/x86/yuv420_lines.h"

namespace vintrels::x86 {
namespace {

// One of two thin wrappers over the same YUV decoder; the template argument alone separates it
// from DecodeYuy2Left. The returned bool comes straight from the decoder. It passes false, so the
// output still holds residuals when another predictor is restored afterwards, as the fallback in
// DecodeYuy2Median does.
bool DecodeYuy2(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeYuvFast<false>(t, d, de, o, oe);
}
bool DecodeYuy2Left(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                    std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeYuvFast<true>(t, d, de, o, oe);
}
// The six RGB wrappers below differ only in template arguments. The second is 3 or 4, matching the
// 24- or 32-bit output, the third is true in the Decorr variants, and the first is true only in
// the two Rgba ones. Swapping two of these would still compile, since all six share one signature.
bool DecodeRgb24(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                 std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<false, 3, false>(t, d, de, o, oe);
}
bool DecodeRgb24Decorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                       std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<false, 3, true>(t, d, de, o, oe);
}
bool DecodeRgb32(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                 std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<false, 4, false>(t, d, de, o, oe);
}
bool DecodeRgb32Decorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                       std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<false, 4, true>(t, d, de, o, oe);
}
bool DecodeRgba(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<true, 4, false>(t, d, de, o, oe);
}
bool DecodeRgbaDecorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                      std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<true, 4, true>(t, d, de, o, oe);
}
void RestoreMedian(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  x86::RestoreMedianRows(buffer, end, stride);
}
// Decodes and median-restores in one pass over the output, so each batch is restored soon after it
// is written. Frames that don't suit this are decoded whole and restored afterwards.
bool DecodeYuy2Median(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                      std::uint8_t* o, std::uint8_t* oe, std::size_t stride) {
  // Reversed or equal pointers count as length zero instead of wrapping to a huge unsigned size.
  const std::size_t n = oe > o ? static_cast<std::size_t>(oe - o) : 0;
  const std::size_t groups = n / 4;
  const std::size_t bytes = de > d ? static_cast<std::size_t>(de - d) : 0;
  // These checks must come before the copy and the subtraction below. With n = 3, groups is 0, and
  // groups - 1 would wrap to a huge symbol count; with fewer than 4 input bytes the memcpy would
  // read past the stream.
  if (groups == 0 || bytes < 4 || !x86::MedianRestorer::Usable(n, stride)) {
    const bool inside = x86::DecodeYuvFast<false>(t, d, de, o, oe);
    x86::RestoreMedianGroups(o, oe, stride);
    return inside;
  }
  // The first group is stored uncoded, so it is copied and left out of the symbol count: n = 16
  // gives 4 groups and 12 symbols.
  std::memcpy(o, d, 4);
  x86::StreamReader in(d, bytes);
  const std::size_t symbols = 4 * (groups - 1);
  // The decoded rows are restored a batch at a time while they are still in cache, in bands
  // of rows side by side.
  const std::size_t batch = std::max<std::size_t>(32u << 10, 16 * stride);
  // Offset from o up to which bytes are final. It starts past the raw first group, which needs no
  // restoring, and the callback advances it by reference.
  std::size_t restored = 4;
  x86::DecodeSymbols<FAST_CYCLE_YUY2>(in, t, o + 4, symbols, symbols, [&](std::size_t decoded) {
    const std::size_t present = 4 + decoded;
    // Waiting for a full batch also guarantees progress. A batch is at least 16 strides and
    // rounding down gives up less than 8, so the new end always lies beyond restored.
    if (present - restored < batch) return;
    // With stride 1280, batch is 32768 and a band is 10240 bytes. At present = 32772 the end
    // becomes 30720, three bands, and the remaining 2052 bytes wait for a later call.
    const std::size_t to = present / (8 * stride) * (8 * stride);  // whole bands of rows
    // Residuals are read from the place where the pixels go, so this range must be restored
    // exactly once.
    x86::RestoreMedianRowsPart(o, oe, restored, to, stride, o + restored);
    restored = to;
  });
  // Finishes whatever the callback left, which is the whole frame after the first group if no
  // batch ever filled.
  x86::RestoreMedianRowsPart(o, oe, restored, n, stride, o + restored);
  return in.EndsInside();
}
// Unlike the whole-frame decoders, this takes a starting place, a stop bit and an output capacity,
// and chooses the symbol cycle at run time through a parameter.
SymbolRun DecodeRunAt(const DecodeTableSet& t, FastCycle cycle, const std::uint8_t* d,
                    const std::uint8_t* de, StreamPlace from, std::uint64_t stopBit,
                    std::uint8_t* o, std::size_t capacity) {
  return x86::DecodeRun(t, cycle, d, de, from, stopBit, o, capacity);
}
// Takes several requests in one call. It returns nothing, unlike DecodeRunAt, and the request
// array is not const.
void DecodeRunsAt(const DecodeTableSet& t, FastCycle cycle, const std::uint8_t* d,
                const std::uint8_t* de, SymbolRunRequest* runs, std::size_t count) {
  x86::DecodeRuns(t, cycle, d, de, runs, count);
}
// The reference to an array of four makes the compiler reject a buffer of another declared size.
// It is not const, so the callee can update it.
void RestoreLeftRunOf(LeftRestore kind, const std::uint8_t* symbols, std::size_t units,
                    std::uint8_t* out, std::uint8_t (&last)[4]) {
  x86::RestoreLeftRun(kind, symbols, units, out, last);
}
// The offsets from and to count from buffer, but residuals points at the residual for from, not at
// the start of the frame. DecodeYuy2Median passes o + restored for this reason.
void RestoreMedianPartOf(std::uint8_t* buffer, std::uint8_t* end, std::size_t from, std::size_t to,
                       std::size_t stride, const std::uint8_t* residuals) {
  x86::RestoreMedianRowsPart(buffer, end, from, to, stride, residuals);
}

// Filled by member name; one left out is an error, not a null kernel.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wmissing-field-initializers"
template <class Isa>
constexpr DecodeKernelSet KernelSetOver() {
  using yuv_to_rgb::kBgr24;
  using yuv_to_rgb::kBgr32;
  using yuv_to_rgb::kRgb24;
  using yuv_to_rgb::kRgba;
  using yuv_to_rgb::kUyvy;
  using yuv_to_rgb::kYuy2;
  // Only the entries that name Isa vary with the traits; the others are the same source in each
  // build. The plain Rgb conversions write the kBgr layouts, while the TopDown ones write kRgb24
  // or kRgba, so the layouts must not be swapped between them. Designated initializers have to
  // follow the member order of DecodeKernelSet, so a new kernel goes in at its declared position.
  return {
      .decodeYuy2 = DecodeYuy2,
      .decodeYuy2Left = DecodeYuy2Left,
      .decodeRgb24 = DecodeRgb24,
      .decodeRgb24Decorr = DecodeRgb24Decorr,
      .decodeRgb32 = DecodeRgb32,
      .decodeRgb32Decorr = DecodeRgb32Decorr,
      .decodeRgba = DecodeRgba,
      .decodeRgbaDecorr = DecodeRgbaDecorr,
      .decodeRgbTopDown = x86::DecodeRgbTopDown,
      .restoreGradient = RestoreGradientBlocks<Isa>,
      .restoreMedian = RestoreMedian,
      .yuy2ToRgb24 = ConvertFrame<Isa, kYuy2, kBgr24>,
      .yuy2ToRgb32 = ConvertFrame<Isa, kYuy2, kBgr32>,
      .uyvyToRgb24 = ConvertFrame<Isa, kUyvy, kBgr24>,
      .uyvyToRgb32 = ConvertFrame<Isa, kUyvy, kBgr32>,
      .yuy2ToTopDownRgb24 = ConvertFrame<Isa, kYuy2, kRgb24>,
      .yuy2ToTopDownRgba = ConvertFrame<Isa, kYuy2, kRgba>,
      .uyvyToTopDownRgb24 = ConvertFrame<Isa, kUyvy, kRgb24>,
      .uyvyToTopDownRgba = ConvertFrame<Isa, kUyvy, kRgba>,
      .restoreGradientTopDownRgb24 = RestoreGradientTopDownBlocks<3>,
      .restoreGradientTopDownRgba = RestoreGradientTopDownBlocks<4>,
      .restoreGradientTopDownOpaqueRgba = RestoreGradientTopDownBlocks<4, true>,
      .restoreGradientTopDownInPlace = RestoreGradientInPictureBlocks<Isa, false>,
      .restoreGradientTopDownOpaqueInPlace = RestoreGradientInPictureBlocks<Isa, true>,
      .yuy2ToYuv420 = Yuy2ToYuv420Blocks<Isa>,
      .yuy2ToUyvy = SwapYuvPairs<Isa>,
      .decodeYuy2Median = DecodeYuy2Median,
      .decodeRun = DecodeRunAt,
      .decodeRuns = DecodeRunsAt,
      .restoreLeftRun = RestoreLeftRunOf,
      .restoreMedianPart = RestoreMedianPartOf,
  };
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace vintrels::x86
