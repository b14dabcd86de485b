// A decoded YUY2 frame into UYVY, in place: the two bytes of every 16-bit lane change places
// (Y U Y V becomes U Y V Y; the same swap turns UYVY back).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels {

// Swaps bytes 2k and 2k + 1 of [frame, frame + bytes) for every pair that lies inside; an odd
// last byte stays.
using SwapYuvPairsKernel = void (*)(std::uint8_t* frame, std::size_t bytes);
void Yuy2ToUyvy(std::uint8_t* frame, std::size_t bytes);

}  // namespace vintrels
