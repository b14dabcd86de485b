// The order in which the residuals of an RGB or RGBA pixel enter the stream, for every coder
// and counter of them: the serial coders, the frame pieces, the residual counts and the x86
// coders all take it from here.
#pragma once

#include <cstdint>

namespace vintrels {

// A pixel's residuals by slot: blue (less green when decorrelated), green, red (less green
// when decorrelated), alpha.
enum RgbSlot : int { kRgbBlue = 0, kRgbGreen = 1, kRgbRed = 2, kRgbAlpha = 3 };

// The table (channel) of each slot: alpha is coded with red's.
inline constexpr int kRgbSlotChannel[4] = {0, 1, 2, 2};

// The slots in coding order: green first when decorrelating, so that a decoder has it before
// it restores blue and red; alpha last.
template <bool kDecorr>
inline constexpr int kRgbCodingOrder[4] = {kDecorr ? kRgbGreen : kRgbBlue,
                                           kDecorr ? kRgbBlue : kRgbGreen, kRgbRed, kRgbAlpha};

// Calls emit(slot, residual) for each symbol of a pixel whose left differences are dB, dG, dR
// and dA, in coding order; dA only with kAlpha.
template <bool kDecorr, bool kAlpha, class Emit>
inline void ForEachRgbResidual(std::uint8_t dB, std::uint8_t dG, std::uint8_t dR, std::uint8_t dA,
                               Emit&& emit) {
  const std::uint8_t slot[4] = {
      kDecorr ? static_cast<std::uint8_t>(dB - dG) : dB, dG,
      kDecorr ? static_cast<std::uint8_t>(dR - dG) : dR, dA};
  constexpr const int (&order)[4] = kRgbCodingOrder<kDecorr>;
  emit(order[0], slot[order[0]]);
  emit(order[1], slot[order[1]]);
  emit(order[2], slot[order[2]]);
  if constexpr (kAlpha) emit(order[3], slot[order[3]]);
}

}  // namespace vintrels
