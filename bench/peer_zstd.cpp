// zstd at level 1, one reused context per direction, as a program coding many frames keeps.
#include <zstd.h>

#include "bench/peers.h"

namespace vintrels::bench {
namespace {

// Codes each frame on its own with contexts that last as long as the object. The constructor makes
// both and the destructor frees both; Encode and Decode borrow one each, so two encodes must not
// run at once on one object.
class Zstd final : public Peer {
 public:
  Zstd() : compress_(ZSTD_createCCtx()), decompress_(ZSTD_createDCtx()) {}
  ~Zstd() override {
    ZSTD_freeCCtx(compress_);
    ZSTD_freeDCtx(decompress_);
  }
  // A copy would free the same contexts twice.
  Zstd(const Zstd&) = delete;
  Zstd& operator=(const Zstd&) = delete;

  const char* name() const override { return "zstd -1"; }
  bool Accepts(Layout) const override { return true; }
  std::size_t Bound(const FrameShape&, std::size_t rawSize) const override {
    return ZSTD_compressBound(rawSize);
  }
  std::size_t Encode(const FrameShape&, const std::uint8_t* raw, std::size_t rawSize,
                     std::uint8_t* coded, std::size_t capacity) override {
    const std::size_t size = ZSTD_compressCCtx(compress_, coded, capacity, raw, rawSize, 1);
    return ZSTD_isError(size) ? 0 : size;
  }
  bool Decode(const FrameShape&, const std::uint8_t* coded, std::size_t codedSize,
              std::uint8_t* out, std::size_t outSize) override {
    // zstd's error codes are size_t values near the top of the range, so this one comparison also
    // catches failures.
    return ZSTD_decompressDCtx(decompress_, out, outSize, coded, codedSize) == outSize;
  }

 private:
  ZSTD_CCtx* compress_;
  ZSTD_DCtx* decompress_;
};

}  // namespace

void AddZstd(Peers& peers) { peers.push_back(std::make_unique<Zstd>()); }
const char* ZstdVersion() { return ZSTD_versionString(); }

}  // namespace vintrels::bench
