/*
 * Moves frames between a packed byte stream and the codec's bitmap layout, one frame at a time.
 * OpenRawReader must run first: it checks the layout and stores the geometry that reading,
 * estimating and the error text all divide or multiply by. Reading and writing each go through a
 * buffer of one packed frame that is reused from call to call.
 */
#include "cli/files/raw_frames.h"

namespace vintrels::cli {
namespace {

Status SizeMismatch(const RawReader& reader, std::uint64_t total) {
  const std::size_t frame = PackedFrameBytes(reader.geometry);
  return Failf("%s does not hold whole frames: %llu bytes are not a multiple of the %zu bytes of "
               "a %dx%d %s frame (%llu bytes left over)",
               reader.input->name.c_str(), static_cast<unsigned long long>(total), frame,
               reader.geometry.width, reader.geometry.height,
               PixelFormatName(reader.geometry.format),
               static_cast<unsigned long long>(total % frame));
}

}  // namespace

Status OpenRawReader(InputFile& input, const FrameLayout& geometry, bool topDown,
                     RawReader& reader, bool wholeFramesOnly) {
  VINTRELS_TRY(CheckLayout(geometry));
  reader.input = &input;
  reader.geometry = geometry;
  reader.topDown = topDown;
  reader.framesRead = 0;
  const std::uint64_t frame = PackedFrameBytes(geometry);
  // A negative size means unknown, so the check waits for the reads. An empty file has no
  // remainder and passes; it then gives no frames.
  if (input.size >= 0 && static_cast<std::uint64_t>(input.size) % frame &&
      (wholeFramesOnly || static_cast<std::uint64_t>(input.size) < frame)) {
    return AsDamage(SizeMismatch(reader, static_cast<std::uint64_t>(input.size)));
  }
  return Status::Ok();
}

Status ReadRawFrame(RawReader& reader, std::uint8_t* bitmap, bool& got) {
  got = false;
  const std::size_t bytes = PackedFrameBytes(reader.geometry);
  reader.packed.resize(bytes);
  std::size_t have = 0;
  VINTRELS_TRY(ReadSome(*reader.input, reader.packed.data(), bytes, have));
  // Nothing read at a frame boundary is the normal end, not an error.
  if (have == 0) return Status::Ok();
  if (have != bytes) {
    // Rebuilds the total from the whole frames before this one: 3 frames of 100 bytes and 40 more
    // give 340, 40 left over.
    return SizeMismatch(reader, static_cast<std::uint64_t>(reader.framesRead) * bytes + have);
  }
  PackedToBitmap(reader.packed.data(), bitmap, reader.geometry, reader.topDown);
  ++reader.framesRead;
  got = true;
  return Status::Ok();
}

// Gives -1 when the size is unknown; a partial last frame is rounded away.
std::int64_t EstimateRawFrames(const RawReader& reader) {
  if (!reader.input || reader.input->size < 0) return -1;
  return reader.input->size / static_cast<std::int64_t>(PackedFrameBytes(reader.geometry));
}

Status WriteRawFrame(PendingOutput& output, const FrameLayout& geometry, bool topDown,
                     const std::uint8_t* bitmap, std::vector<std::uint8_t>& scratch) {
  scratch.resize(PackedFrameBytes(geometry));
  BitmapToPacked(bitmap, scratch.data(), geometry, topDown);
  return WriteOutput(output, scratch.data(), scratch.size());
}

}  // namespace vintrels::cli
