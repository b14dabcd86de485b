// The inverses of the gradient and median passes: residuals back into samples, in place.
// `stride` is one line, or two under field processing. Every pass touches only
// [buffer, end), whatever the length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels {

using RestoreKernel = void (*)(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride);

// buffer[i] += buffer[i - stride]; the first stride bytes stay as they are.
void RestoreGradient(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride);

// YUY2 order only (every decoded frame is YUY2).
void RestoreMedian(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride);

}  // namespace vintrels
