#include "encode/residual_histogram.h"

#include <algorithm>
#include <cstdint>

#include "encode/kernel_set.h"
#include "encode/rgb_residual_order.h"

namespace vintrels {
namespace {

std::uint8_t Diff(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a - b); }

// Per-frame counts in 32 bits, one array per symbol of a group: a frame has fewer than 2^32
// symbols, and runs of one symbol (flat areas) then do not all hit the same counter.
struct FrameCounts {
  std::uint32_t part[4][kSymbols] = {};

  void AddTo(ChannelCounts& counts, const int (&channelOf)[4]) const {
    for (int p = 0; p < 4; ++p) {
      std::uint64_t* target = counts.counts[channelOf[p]];
      for (int s = 0; s < kSymbols; ++s) target[s] += part[p][s];
    }
  }
};

// Byte offsets of Y0, U, Y1, V within one group of the source layout.
struct Yuy2Order {
  static constexpr int y0 = 0, u = 1, y1 = 2, v = 3;
};
struct UyvyOrder {
  static constexpr int y0 = 1, u = 0, y1 = 3, v = 2;
};

// Symbols Y0, U, Y1, V of every group after the first, as the YUV encoders take them.
template <class Order, bool kLeft>
void CountYuv(const std::uint8_t* src, std::size_t groups, ChannelCounts& counts) {
  FrameCounts frame;
  std::uint8_t prevY1 = src[Order::y1], prevU = src[Order::u], prevV = src[Order::v];
  for (std::size_t g = 1; g < groups; ++g) {
    const std::uint8_t* group = src + 4 * g;
    const std::uint8_t y0 = group[Order::y0], u = group[Order::u];
    const std::uint8_t y1 = group[Order::y1], v = group[Order::v];
    if constexpr (kLeft) {
      ++frame.part[0][Diff(y0, prevY1)];
      ++frame.part[1][Diff(u, prevU)];
      ++frame.part[2][Diff(y1, y0)];
      ++frame.part[3][Diff(v, prevV)];
      prevY1 = y1;
      prevU = u;
      prevV = v;
    } else {
      ++frame.part[0][y0];
      ++frame.part[1][u];
      ++frame.part[2][y1];
      ++frame.part[3][v];
    }
  }
  frame.AddTo(counts, {0, 1, 0, 2});
}

// Left differences of every pixel after the first, as the RGB encoders take them: one part
// per slot.
template <std::size_t kPixelBytes, bool kDecorr>
void CountRgb(const std::uint8_t* src, std::size_t pixels, ChannelCounts& counts) {
  FrameCounts frame;
  for (std::size_t i = 1; i < pixels; ++i) {
    const std::uint8_t* pixel = src + i * kPixelBytes;
    const std::uint8_t* prev = pixel - kPixelBytes;
    const std::uint8_t dB = Diff(pixel[0], prev[0]);
    const std::uint8_t dG = Diff(pixel[1], prev[1]);
    const std::uint8_t dR = Diff(pixel[2], prev[2]);
    const std::uint8_t dA = kPixelBytes == 4 ? Diff(pixel[3], prev[3]) : 0;
    ForEachRgbResidual<kDecorr, kPixelBytes == 4>(
        dB, dG, dR, dA, [&](int slot, std::uint8_t residual) { ++frame.part[slot][residual]; });
  }
  frame.AddTo(counts, kRgbSlotChannel);
}

// A destination at the same place within an 8-byte block as the source, as the compressor
// gives the block-wise passes.
std::uint8_t* StartLike(std::vector<std::uint8_t>& scratch, std::size_t bytes,
                        const std::uint8_t* source) {
  scratch.resize(bytes + 8);
  std::uint8_t* start = scratch.data();
  const auto offset = (reinterpret_cast<std::uintptr_t>(source) -
                       reinterpret_cast<std::uintptr_t>(start)) & 7u;
  return start + offset;
}

std::uint8_t* StartAligned8(std::vector<std::uint8_t>& scratch, std::size_t bytes) {
  scratch.resize(bytes + 8);
  std::uint8_t* start = scratch.data();
  return start + ((8 - (reinterpret_cast<std::uintptr_t>(start) & 7u)) & 7u);
}

}  // namespace

void CountResiduals(FormatKind source, int method, const std::uint8_t* frame,
                    const std::uint8_t* end, std::size_t stride,
                    std::vector<std::uint8_t>& scratch, ChannelCounts& counts) {
  if (frame == nullptr || end <= frame) return;
  const auto bytes = static_cast<std::size_t>(end - frame);
  if (method == METHOD_LEGACY) method = METHOD_LEFT;
  const EncodeKernelSet& kernels = SelectedEncodeKernels();
  switch (source) {
    case KIND_YUY2:
    case KIND_UYVY: {
      const bool yuy2 = source == KIND_YUY2;
      const std::size_t groups = bytes / 4;
      if (groups < 2) return;
      if (method == METHOD_MEDIAN) {
        std::uint8_t* residuals = StartAligned8(scratch, bytes);
        (yuy2 ? kernels.predictMedianYuy2 : kernels.predictMedianUyvy)(frame, residuals, end,
                                                                       stride);
        (yuy2 ? CountYuv<Yuy2Order, false> : CountYuv<UyvyOrder, false>)(residuals, groups,
                                                                         counts);
        return;
      }
      if (method != METHOD_LEFT && method != METHOD_GRADIENT) return;
      const std::uint8_t* coded = frame;
      if (method == METHOD_GRADIENT) {
        std::uint8_t* target = StartLike(scratch, bytes, frame);
        kernels.predictGradient(frame, target, end, stride);
        coded = target;
      }
      (yuy2 ? CountYuv<Yuy2Order, true> : CountYuv<UyvyOrder, true>)(coded, groups, counts);
      return;
    }
    case KIND_RGB24:
    case KIND_RGB32: {
      const std::size_t pixelBytes = source == KIND_RGB24 ? 3 : 4;
      const std::size_t pixels = bytes / pixelBytes;
      if (pixels < 2) return;
      if (method != METHOD_LEFT && method != METHOD_LEFT_DECORR &&
          method != METHOD_GRADIENT_DECORR) {
        return;
      }
      const std::uint8_t* coded = frame;
      if (method == METHOD_GRADIENT_DECORR) {
        std::uint8_t* target = StartLike(scratch, bytes, frame);
        kernels.predictGradient(frame, target, end, stride);
        coded = target;
      }
      const bool decorr = method != METHOD_LEFT;
      if (pixelBytes == 3) {
        (decorr ? CountRgb<3, true> : CountRgb<3, false>)(coded, pixels, counts);
      } else {
        (decorr ? CountRgb<4, true> : CountRgb<4, false>)(coded, pixels, counts);
      }
      return;
    }
    default:
      return;
  }
}

std::vector<std::uint64_t> FitSample(std::uint64_t frames) {
  std::vector<std::uint64_t> sample;
  if (frames <= kFitAllFrames) {
    for (std::uint64_t f = 0; f < frames; ++f) sample.push_back(f);
    return sample;
  }
  const std::uint64_t count = std::max(kFitAllFrames, (frames + kFitSampleEvery - 1) / kFitSampleEvery);
  // Frame i * (frames - 1) / (count - 1): the first and the last, evenly between.
  for (std::uint64_t i = 0; i < count; ++i) sample.push_back(i * (frames - 1) / (count - 1));
  return sample;
}

}  // namespace vintrels
