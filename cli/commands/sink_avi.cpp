// An uncompressed AVI file as the output of `decode`: the bitmaps as a host reads them (YUY2
// top-down, BGR24 or BGRA bottom-up), with the coded file's video properties, for programs
// to import.
#include "cli/commands/frame_sink.h"
#include "cli/files/avi_writer.h"
#include "cli/files/byte_order.h"

namespace vintrels::cli {
namespace {

// The 'strf' of uncompressed frames: a bitmap header of YUY2 (top-down) or of BI_RGB rows
// (bottom-up, as the codec hands them out).
std::vector<std::uint8_t> UncompressedBitmapHeader(const FrameLayout& geometry) {
  ByteBuilder header;
  header.u32(40);
  header.u32(static_cast<std::uint32_t>(geometry.width));
  header.u32(static_cast<std::uint32_t>(geometry.height));
  header.u16(1);  // planes
  header.u16(static_cast<std::uint32_t>(8 * BytesPerPixel(geometry.format)));
  header.u32(geometry.format == PixelFormat::Yuy2 ? Fourcc("YUY2") : 0);
  header.u32(static_cast<std::uint32_t>(BitmapFrameBytes(geometry)));
  header.zeros(16);  // resolution, palette
  return header.bytes;
}

class AviSink final : public FileSinkWriter {
 public:
  Status DecodedFormat(const FrameSink&, bool yuvStream, bool alphaStream,
                       PixelFormat& decoded) const override {
    decoded = yuvStream     ? PixelFormat::Yuy2
              : alphaStream ? PixelFormat::Bgra
                            : PixelFormat::Bgr24;
    return Status::Ok();
  }

  Status Open(FrameSink& sink, std::uint32_t rate, std::uint32_t scale,
              std::size_t) override {
    VINTRELS_TRY(CreateOutput(sink));
    AviVideoInfo info;
    info.format = UncompressedBitmapHeader(sink.geometry);
    info.properties = sink.aviProperties;
    info.chunkId = kUncompressedVideoChunk;
    info.rate = rate != 0 && scale != 0 ? rate : 25;
    info.scale = rate != 0 && scale != 0 ? scale : 1;
    info.width = sink.decodedGeometry.width;
    info.height = sink.decodedGeometry.height;
    return BeginAvi(avi_, output_, info);
  }

  Status Convert(const FrameSink& sink, const std::uint8_t* bitmap, FrameJob& job,
                 SinkScratch&) const override {
    job.output.assign(bitmap, bitmap + BitmapFrameBytes(sink.decodedGeometry));
    return Status::Ok();
  }

  Status Write(FrameSink&, FrameJob& job, bool dropped) override {
    const std::vector<std::uint8_t>& frame = FrameToWrite(job, dropped);
    return AppendAviFrame(avi_, frame.data(), static_cast<std::uint32_t>(frame.size()));
  }

  Status Commit(FrameSink& sink) override {
    VINTRELS_TRY(FinishAvi(avi_));
    return FileSinkWriter::Commit(sink);
  }

  const char* FormatName(const FrameSink& sink) const override {
    return sink.decoded == PixelFormat::Yuy2   ? "AVI yuy2"
           : sink.decoded == PixelFormat::Bgra ? "AVI bgra"
                                               : "AVI bgr24";
  }

 private:
  AviWriter avi_;
};

}  // namespace

std::unique_ptr<SinkWriter> MakeAviWriter() { return std::make_unique<AviSink>(); }

}  // namespace vintrels::cli
