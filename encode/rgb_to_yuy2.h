// 24-bit bottom-up RGB to top-down YUY2: the one lossy step of the codec.
#pragma once

#include <cstdint>

namespace vintrels {

// Entry i, for -320 <= i <= 575, is i clamped to 0..255; address it from the identity run.
// It never changes, so it is built at compile time and safe to share between threads.
extern const std::uint8_t clampTable[896];
inline const std::uint8_t* ClampTableCenter() { return clampTable + 320; }

// Converts width x height pixels; source lines are 3 * width bytes, destination lines
// 2 * width. Nothing happens for a width or height of zero or less. For an odd width the
// last pixel of each line is written as a lone Y and U (the two bytes that fit).
void Rgb24ToYuy2(const std::uint8_t* src, std::uint8_t* dst, int width, int height);

}  // namespace vintrels
