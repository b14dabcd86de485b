// lz4 with its default (fast) compressor and the bounds-checked decoder.
#include <lz4.h>

#include <climits>

#include "bench/peers.h"

namespace vintrels::bench {
namespace {

// Wraps lz4's one-shot calls as a Peer and checks each size before narrowing it to the int that
// lz4 takes. A caller sizes its buffer with Bound; Encode and Decode then keep no state between
// frames and report failure as 0 or false.
class Lz4 final : public Peer {
 public:
  const char* name() const override { return "lz4"; }
  bool Accepts(Layout) const override { return true; }
  std::size_t Bound(const FrameShape&, std::size_t rawSize) const override {
    // PeerContender reads 0 as a frame too large and fails the row before any coding.
    return rawSize > LZ4_MAX_INPUT_SIZE ? 0 : LZ4_compressBound(static_cast<int>(rawSize));
  }
  std::size_t Encode(const FrameShape&, const std::uint8_t* raw, std::size_t rawSize,
                     std::uint8_t* coded, std::size_t capacity) override {
    if (rawSize > LZ4_MAX_INPUT_SIZE || capacity > INT_MAX) return 0;
    const int size = LZ4_compress_default(reinterpret_cast<const char*>(raw),
                                          reinterpret_cast<char*>(coded),
                                          static_cast<int>(rawSize), static_cast<int>(capacity));
    return size > 0 ? static_cast<std::size_t>(size) : 0;
  }
  bool Decode(const FrameShape&, const std::uint8_t* coded, std::size_t codedSize,
              std::uint8_t* out, std::size_t outSize) override {
    if (codedSize > INT_MAX || outSize > INT_MAX) return false;
    const int size = LZ4_decompress_safe(reinterpret_cast<const char*>(coded),
                                         reinterpret_cast<char*>(out),
                                         static_cast<int>(codedSize), static_cast<int>(outSize));
    // lz4 returns a negative number for malformed input, so the sign is tested before the cast; a
    // short frame fails too.
    return size >= 0 && static_cast<std::size_t>(size) == outSize;
  }
};

}  // namespace

void AddLz4(Peers& peers) { peers.push_back(std::make_unique<Lz4>()); }
const char* Lz4Version() { return LZ4_versionString(); }

}  // namespace vintrels::bench
