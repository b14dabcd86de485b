// Fixity: a CRC-32C of every decoded frame, kept by encode in a chunk of the tool's own
// behind the frames (kChecksumChunk, in the last RIFF; other readers skip it as any chunk
// they do not know) and checked by decode and verify.
//
// A frame's checksum covers its pixels as the codec decodes them in the stream's own layout
// (YUY2 for YUY2 streams, the BGR or BGRA bitmap for RGB streams), row after row in the
// bitmap's order, the rows' padding left out. The chunk: version (u16), zero (u16), frames
// (u32), then one u32 a stored frame, in the file's order (a dropped frame has the one it
// repeats).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/files/avi_format.h"

namespace vintrels::cli {

constexpr std::uint32_t kChecksumChunk = Fourcc("vnfC");
constexpr std::size_t kChecksumHeaderBytes = 8;
// 64 million frames: as many as one file's indexes hold.
constexpr std::size_t kMaxChecksumChunk = kChecksumHeaderBytes + 4 * (std::size_t{1} << 26);

// CRC-32C (Castagnoli), continued from `crc` (0 to start): with the processor's instruction
// where it has one, else Crc32cPortable (the reference; both give the same sums).
std::uint32_t Crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t Crc32cPortable(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

// The checksum of a decoded bitmap: `rows` rows `stride` bytes apart, `used` bytes of each.
std::uint32_t BitmapChecksum(const std::uint8_t* bitmap, int rows, std::size_t stride,
                             std::size_t used);

std::vector<std::uint8_t> BuildFrameChecksums(const std::vector<std::uint32_t>& checksums);
// False (and none) for a chunk that is damaged anywhere.
bool ParseFrameChecksums(const std::vector<std::uint8_t>& chunk,
                         std::vector<std::uint32_t>& checksums);

}  // namespace vintrels::cli
