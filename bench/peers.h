// Other lossless coders measured beside the codec on the same frames. They live in the bench
// only; each is compiled in when its library was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vintrels::bench {

enum class Layout { Yuy2, Rgb24, Rgba };

// One raw frame as the corpus holds it: packed lines, YUY2 top-down, RGB bottom-up.
struct FrameShape {
  int width;
  int height;
  Layout layout;
};

class Peer {
 public:
  virtual ~Peer() = default;
  virtual const char* name() const = 0;
  virtual bool Accepts(Layout layout) const = 0;
  // The largest coded size of a frame of this shape.
  virtual std::size_t Bound(const FrameShape& shape, std::size_t rawSize) const = 0;
  // The coded size, or 0 when the coder failed.
  virtual std::size_t Encode(const FrameShape& shape, const std::uint8_t* raw,
                             std::size_t rawSize, std::uint8_t* coded,
                             std::size_t capacity) = 0;
  // True when `out` received exactly `outSize` bytes.
  virtual bool Decode(const FrameShape& shape, const std::uint8_t* coded, std::size_t codedSize,
                      std::uint8_t* out, std::size_t outSize) = 0;
};

using Peers = std::vector<std::unique_ptr<Peer>>;

// Each adds its coder to the list; defined only where its library was found.
void AddZstd(Peers& peers);
void AddLz4(Peers& peers);
// `filter`: none, sub, up, average, paeth (one filter on every row) or all (libpng's own
// choice per row); false for another name.
bool AddPng(Peers& peers, const char* filter);
void AddQoi(Peers& peers);

// Libraries' own version texts, for the heading.
const char* ZstdVersion();
const char* Lz4Version();
const char* PngVersion();

}  // namespace vintrels::bench
