#include "decode/yuy2_to_uyvy.h"

#include <cstring>

namespace vintrels {

void Yuy2ToUyvy(std::uint8_t* frame, std::size_t bytes) {
  // Eight bytes a step: the two bytes of each 16-bit lane change places, whatever the byte
  // order of the word.
  constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFull;
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, frame + i, 8);
    word = ((word & kLow) << 8) | ((word >> 8) & kLow);
    std::memcpy(frame + i, &word, 8);
  }
  for (; i + 1 < bytes; i += 2) {
    const std::uint8_t y = frame[i];
    frame[i] = frame[i + 1];
    frame[i + 1] = y;
  }
}

}  // namespace vintrels
