/*
 * Computes CRC-32C sums over runs of bytes and whole bitmaps, and packs a list of such sums into a
 * chunk or reads one back. Crc32c picks the processor's instruction or the table loop; both take
 * and return a finished sum, so BitmapChecksum can chain one row's result into the next. The
 * tables are built once, on first use.
 */
#include "cli/files/frame_checksums.h"

#include <array>
#include <cstring>

#include "cli/files/byte_order.h"

namespace vintrels::cli {
namespace {

constexpr std::uint32_t kCastagnoli = 0x82F63B78u;  // reflected

// Eight tables: eight bytes a step.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Tables MakeTables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // The mask is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch. Entry 128 shifts down to 1 in seven steps, and the eighth
    // leaves 0x82F63B78.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (kCastagnoli & (0u - (c & 1u)));
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    // t[k][i] stands for byte i followed by k zero bytes and is built from t[k - 1][i], so k has
    // to run upward.
    for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

const Tables& CrcTables() {
  static const Tables tables = MakeTables();
  return tables;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The processor's CRC-32C instruction: the same sums, several times faster than the tables.
__attribute__((target("sse4.2"))) std::uint32_t Crc32cSse42(const std::uint8_t* data,
                                                              std::size_t size,
                                                              std::uint32_t crc) {
  std::uint64_t c = ~crc;
  while (size >= 8) {
    std::uint64_t word;
    std::memcpy(&word, data, 8);
    c = __builtin_ia32_crc32di(c, word);
    data += 8;
    size -= 8;
  }
  std::uint32_t c32 = static_cast<std::uint32_t>(c);
  while (size-- > 0) c32 = __builtin_ia32_crc32qi(c32, *data++);
  return ~c32;
}
#endif

}  // namespace

std::uint32_t Crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return Crc32cSse42(data, size, crc);
#endif
  return Crc32cPortable(data, size, crc);
}

std::uint32_t Crc32cPortable(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  const Tables& t = CrcTables();
  crc = ~crc;
  while (size >= 8) {
    // The running sum overlaps only the first four bytes. The first byte has seven more behind it
    // in this step and so takes t[7]; the last takes t[0].
    const std::uint32_t low = crc ^ Get32(data);
    const std::uint32_t high = Get32(data + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
          t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
          t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
  return ~crc;
}

std::uint32_t BitmapChecksum(const std::uint8_t* bitmap, int rows, std::size_t stride,
                             std::size_t used) {
  std::uint32_t crc = 0;
  for (int r = 0; r < rows; ++r) crc = Crc32c(bitmap + static_cast<std::size_t>(r) * stride, used, crc);
  return crc;
}

std::vector<std::uint8_t> BuildFrameChecksums(const std::vector<std::uint32_t>& checksums) {
  if (checksums.empty() || checksums.size() > (kMaxChecksumChunk - kChecksumHeaderBytes) / 4) {
    return {};
  }
  ByteBuilder out;
  out.u16(1);
  out.u16(0);
  out.u32(static_cast<std::uint32_t>(checksums.size()));
  for (std::uint32_t checksum : checksums) out.u32(checksum);
  return out.bytes;
}

bool ParseFrameChecksums(const std::vector<std::uint8_t>& chunk,
                         std::vector<std::uint32_t>& checksums) {
  checksums.clear();
  if (chunk.size() < kChecksumHeaderBytes || Get16(chunk.data()) != 1) return false;
  const std::uint32_t frames = Get32(chunk.data() + 4);
  // 4ull keeps the product in 64 bits: a count of 0x40000000 in a chunk of 8 bytes would otherwise
  // wrap to 0 and match. The test also bounds the resize below by the bytes really present.
  if (chunk.size() - kChecksumHeaderBytes != 4ull * frames) return false;
  checksums.resize(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    checksums[i] = Get32(chunk.data() + kChecksumHeaderBytes + 4ull * i);
  }
  return true;
}

}  // namespace vintrels::cli
