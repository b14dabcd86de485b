/*
 * Computes the checksum of a decoded frame and decides whether the checksums stored in a file can
 * be held against it. Both sides must use the same layout, so frames are to be decoded in the
 * format StreamOwnFormat gives before DecodedFrameChecksum sees them. LoadFrameChecks does not
 * fail on unusable checksums: it returns them as not present, with a note where there is something
 * to tell.
 */
#include "cli/commands/fixity.h"

#include <cstdlib>

#include "cli/commands/command_common.h"
#include "cli/files/frame_checksums.h"
#include "cli/files/tool_record.h"

namespace vintrels::cli {

PixelFormat StreamOwnFormat(const std::vector<std::uint8_t>& format) {
  if (StreamIsYuv(format)) return PixelFormat::Yuy2;
  return StreamHasAlpha(format) ? PixelFormat::Bgra : PixelFormat::Bgr24;
}

std::uint32_t DecodedFrameChecksum(const FrameLayout& geometry, const std::uint8_t* bitmap) {
  // A top-down bitmap has a negative height, hence the absolute value. The row stride and the
  // packed row length are passed separately because bitmap rows are padded: three BGR pixels are 9
  // bytes in a 12-byte row.
  return BitmapChecksum(bitmap, std::abs(geometry.height), BitmapRowBytes(geometry),
                        PackedRowBytes(geometry));
}

FrameChecks LoadFrameChecks(const AviFile& avi, std::optional<int> decodeThreshold) {
  FrameChecks checks;
  if (avi.checksumChunk.empty()) return checks;
  if (!ParseFrameChecksums(avi.checksumChunk, checks.checksums)) {
    checks.note = "its checksum record is damaged: the frames are checked by decoding only";
    return checks;
  }
  // The frames were checksummed as decoded with the threshold they were coded with.
  const ToolRecord record = ParseToolRecord(avi.info.streamData);
  if (decodeThreshold && (!record.fieldThreshold || *record.fieldThreshold != *decodeThreshold)) {
    checks.checksums.clear();
    // Without the record the checksums are not of this file's making: left unchecked.
    if (record.fieldThreshold) {
      checks.note = Format("its checksums are of its frames decoded with the field threshold "
                           "%d it records, not %d: they are not checked",
                           *record.fieldThreshold, *decodeThreshold);
    }
    return checks;
  }
  checks.present = true;
  // A differing count only adds a note. With 10 checksums for 12 frames, Covers still accepts
  // frames 0 to 9.
  if (checks.checksums.size() != avi.frames.size()) {
    checks.note = Format("its checksums are of %s, and it holds %s",
                         CountOf(checks.checksums.size(), "frame").c_str(),
                         CountOf(avi.frames.size(), "frame").c_str());
  }
  return checks;
}

std::string ChecksumMismatch(std::size_t frame, std::uint32_t stored, std::uint32_t decoded) {
  return Format("frame %zu does not match its checksum (stored %08x, decoded %08x): its "
                "stored bytes changed since it was coded",
                frame, stored, decoded);
}

}  // namespace vintrels::cli
