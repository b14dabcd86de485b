// QOI from the single header Debian ships. Its coder allocates the output itself: the bench
// hands it the buffer it prepared, so no allocation is timed, as for the other coders. BGR
// bytes go in as if they were RGB (the format treats R and B alike bar its hash).
#include <cstddef>
#include <cstdint>

namespace {

// The buffer the next QOI allocation returns; null when the size does not fit.
thread_local std::uint8_t* nextBlock = nullptr;
thread_local std::size_t nextCapacity = 0;

void* TakeBlock(std::size_t size) {
  void* block = size <= nextCapacity ? nextBlock : nullptr;
  nextBlock = nullptr;
  nextCapacity = 0;
  return block;
}

void LendBlock(std::uint8_t* block, std::size_t capacity) {
  nextBlock = block;
  nextCapacity = capacity;
}

}  // namespace

#define QOI_MALLOC(size) TakeBlock(size)
#define QOI_FREE(pointer) ((void)(pointer))
#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

#include "bench/peers.h"

namespace vintrels::bench {
namespace {

class Qoi final : public Peer {
 public:
  const char* name() const override { return "QOI"; }
  bool Accepts(Layout layout) const override { return layout != Layout::Yuy2; }
  std::size_t Bound(const FrameShape& shape, std::size_t) const override {
    // The coder asks for this much whatever it then uses.
    return std::size_t(shape.width) * shape.height * (Channels(shape) + 1) + 14 + 8;
  }
  std::size_t Encode(const FrameShape& shape, const std::uint8_t* raw, std::size_t rawSize,
                     std::uint8_t* coded, std::size_t capacity) override {
    const qoi_desc desc = Describe(shape);
    if (rawSize != std::size_t(shape.width) * shape.height * desc.channels) return 0;
    LendBlock(coded, capacity);
    int size = 0;
    void* result = qoi_encode(raw, &desc, &size);
    LendBlock(nullptr, 0);
    return result == coded && size > 0 ? static_cast<std::size_t>(size) : 0;
  }
  bool Decode(const FrameShape& shape, const std::uint8_t* coded, std::size_t codedSize,
              std::uint8_t* out, std::size_t outSize) override {
    if (codedSize > 0x7fffffff) return false;
    qoi_desc desc = {};
    LendBlock(out, outSize);
    void* result = qoi_decode(coded, static_cast<int>(codedSize), &desc, Channels(shape));
    LendBlock(nullptr, 0);
    return result == out && static_cast<int>(desc.width) == shape.width &&
           static_cast<int>(desc.height) == shape.height &&
           std::size_t(desc.width) * desc.height * Channels(shape) == outSize;
  }

 private:
  static int Channels(const FrameShape& shape) { return shape.layout == Layout::Rgba ? 4 : 3; }
  static qoi_desc Describe(const FrameShape& shape) {
    qoi_desc desc = {};
    desc.width = static_cast<unsigned>(shape.width);
    desc.height = static_cast<unsigned>(shape.height);
    desc.channels = static_cast<unsigned char>(Channels(shape));
    desc.colorspace = QOI_SRGB;
    return desc;
  }
};

}  // namespace

void AddQoi(Peers& peers) { peers.push_back(std::make_unique<Qoi>()); }

}  // namespace vintrels::bench
