// Raw frames of a layout the command line gives (--raw WIDTHxHEIGHT:FORMAT) as the frames of
// `encode` and `verify`.
#include "cli/commands/frame_source.h"
#include "cli/files/raw_frames.h"

namespace vintrels::cli {
namespace {

// Open fixes the layout and byte order, Read takes one frame of packed bytes at a time from
// source.input, and Convert turns them into the codec's bitmap, changing nothing in the reader
// itself.
class RawSource final : public SourceReader {
 public:
  Status Open(const SourceOptions& options, FrameSource& source) override {
    VINTRELS_TRY(OpenInput(options.path, source.input));
    VINTRELS_TRY(OpenRawReader(source.input, *options.raw, !options.bottomUp, raw_,
                               !options.keepWholeFrames));
    source.description = "raw frames";
    // YUV layouts have no red and blue to exchange, so the option is ignored for them here and
    // Convert need not check the format again.
    rgbOrder_ = options.rgbOrder && !IsYuv(options.raw->format);
    source.fileGeometry = *options.raw;
    source.frameCount = EstimateRawFrames(raw_);
    return Status::Ok();
  }

  Status Read(FrameSource& source, FrameJob& job, bool& more) override {
    const std::size_t bytes = PackedFrameBytes(source.fileGeometry);
    std::size_t have = 0;
    // No bytes at all is the normal end, and returns Ok without setting more. A part of a frame is
    // an error: at 4x2 bgr24 a frame has 24 bytes, so a 60-byte input gives two frames and then
    // fails with 12 left over.
    VINTRELS_TRY(ReadGrowing(source.input, job.input, bytes, have));
    if (have == 0) return Status::Ok();
    if (have != bytes) {
      Status cut = Failf("%s does not hold whole frames: its last %zu bytes are not a %dx%d %s "
                         "frame of %zu bytes",
                         source.input.name.c_str(), have, source.fileGeometry.width,
                         source.fileGeometry.height,
                         RawLayoutName(source.fileGeometry.format, rgbOrder_), bytes);
      cut.endedInsideFrame = true;
      cut.problem = Problem::Damaged;
      return cut;
    }
    more = true;
    return Status::Ok();
  }

  Status Convert(const FrameSource& source, const FrameJob& job,
                 std::uint8_t* bitmap) const override {
    PackedSourceToBitmap(source, job.input.data(), bitmap, raw_.topDown);
    // The swap runs on the finished bitmap, so it goes by the codec's layout in source.geometry,
    // not by the file's.
    if (rgbOrder_) SwapBitmapRedBlue(bitmap, source.geometry);
    return Status::Ok();
  }

  // A negative input size or frame count rules out a second reading.
  bool Rereadable(const FrameSource& source) const override {
    return source.input.size >= 0 && source.frameCount >= 0;
  }

 private:
  RawReader raw_;
  bool rgbOrder_ = false;  // RGB in R G B (A) byte order: red and blue exchanged
};

}  // namespace

std::unique_ptr<SourceReader> MakeRawReader() { return std::make_unique<RawSource>(); }

}  // namespace vintrels::cli
