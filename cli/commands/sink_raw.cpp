// Raw frames as the output of `decode`: packed rows in the layout --raw or the output's name
// gives, top line first unless --bottom-up.
#include <cstring>

#include "cli/commands/frame_sink.h"

namespace vintrels::cli {
namespace {

// The 32-bit rows of an RGBA stream repacked as 24-bit bitmap rows: its alpha dropped.
const std::uint8_t* DropAlphaRows(const FrameLayout& written, const std::uint8_t* bitmap,
                                  SinkScratch& scratch) {
  scratch.converted.assign(BitmapFrameBytes(written), 0);
  const std::size_t pixels =
      static_cast<std::size_t>(written.width) * static_cast<std::size_t>(written.height);
  scratch.packed.resize(3 * pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(&scratch.packed[3 * i], &bitmap[4 * i], 3);
  }
  PackedToBitmap(scratch.packed.data(), scratch.converted.data(), written, false);
  return scratch.converted.data();
}

class RawSink final : public FileSinkWriter {
 public:
  Status DecodedFormat(const FrameSink& sink, bool yuvStream, bool alphaStream,
                       PixelFormat& decoded) const override {
    const PixelFormat raw = *sink.options.raw;
    if ((IsYuv(raw) || IsYuv420(raw)) && !yuvStream) {
      return Failf("--raw %s needs a YUY2 stream, and this one is RGB: use bgr24, bgra, "
                   "rgb24 or rgba",
                   PixelFormatName(raw));
    }
    // RGBA streams only decode to 32-bit frames; their 24-bit output drops the alpha here.
    // 4:2:0 comes from the library as it is written.
    decoded = IsYuv420(raw)                                   ? raw
              : IsYuv(raw)                                    ? PixelFormat::Yuy2
              : (raw == PixelFormat::Bgr24 && !alphaStream) ? PixelFormat::Bgr24
                                                              : PixelFormat::Bgra;
    return Status::Ok();
  }

  PixelFormat WrittenFormat(const FrameSink& sink) const override { return *sink.options.raw; }

  Status Open(FrameSink& sink, std::uint32_t, std::uint32_t, std::size_t) override {
    return CreateOutput(sink);
  }

  Status Convert(const FrameSink& sink, const std::uint8_t* bitmap, FrameJob& job,
                 SinkScratch& scratch) const override {
    const FrameLayout& written = sink.geometry;
    if (written.format == PixelFormat::Uyvy) {
      scratch.converted.resize(BitmapFrameBytes(sink.decodedGeometry));
      SwapYuvOrder(bitmap, scratch.converted.data(), scratch.converted.size());
      bitmap = scratch.converted.data();
    }
    if (written.format == PixelFormat::Bgr24 && sink.decoded == PixelFormat::Bgra) {
      bitmap = DropAlphaRows(written, bitmap, scratch);
    }
    job.output.resize(PackedFrameBytes(written));
    BitmapToPacked(bitmap, job.output.data(), written, !sink.options.bottomUp);
    if (sink.options.rgbOrder && !IsYuv(written.format)) {
      SwapRedBlue(job.output.data(),
                  static_cast<std::size_t>(written.width) * static_cast<std::size_t>(written.height),
                  BytesPerPixel(written.format));
    }
    return Status::Ok();
  }

  Status Write(FrameSink&, FrameJob& job, bool dropped) override {
    const std::vector<std::uint8_t>& frame = FrameToWrite(job, dropped);
    return WriteOutput(output_, frame.data(), frame.size());
  }

  const char* FormatName(const FrameSink& sink) const override {
    return RawLayoutName(sink.geometry.format, sink.options.rgbOrder);
  }
};

}  // namespace

std::unique_ptr<SinkWriter> MakeRawWriter() { return std::make_unique<RawSink>(); }

}  // namespace vintrels::cli
