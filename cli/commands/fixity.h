// The checksums of the decoded frames that encode keeps in its files, and their checks by
// decode and verify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/command_line.h"
#include "cli/files/avi_reader.h"
#include "cli/files/frames.h"

namespace vintrels::cli {

// The layout a stream's frames are checksummed in: YUY2 for YUY2 streams, else the BGR or
// BGRA bitmap.
PixelFormat StreamOwnFormat(const std::vector<std::uint8_t>& format);
// Of a frame decoded in that layout (a bitmap of `geometry`).
std::uint32_t DecodedFrameChecksum(const FrameLayout& geometry, const std::uint8_t* bitmap);

struct FrameChecks {
  std::vector<std::uint32_t> checksums;
  bool present = false;  // the file carries checksums, intact
  std::string note;      // why some or all of its frames go unchecked, when they do
  bool Covers(std::size_t frame) const { return present && frame < checksums.size(); }
};
// The file's checksums; none when the frames are decoded with a field threshold other than
// the one the file records (`decodeThreshold`, when they are decoded).
FrameChecks LoadFrameChecks(const AviFile& avi, std::optional<int> decodeThreshold);
// "frame 12 does not match its checksum (stored 1a2b3c4d, decoded 5e6f7a8b)".
std::string ChecksumMismatch(std::size_t frame, std::uint32_t stored, std::uint32_t decoded);

// verify of a file this codec coded: decodes every frame, checks the checksums it carries.
bool IsCodedAvi(const std::string& path);
int VerifyCodedAvi(const ParsedArgs& parsed, const std::string& input);

}  // namespace vintrels::cli
