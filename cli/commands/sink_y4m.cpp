// A YUV4MPEG2 stream as the output of `decode` (YUY2 streams): 4:2:2, or the header and
// sampling of the source that the file records, with its frame headers' parameters.
#include "cli/commands/frame_sink.h"

namespace vintrels::cli {
namespace {

// DecodedFormat settles the frame layout, and Open then fixes header_ and writes it. From there
// Convert takes its plane sizes from header_ and FormatName its wording, so header_ must not
// change once Open has returned.
class Y4mSink final : public FileSinkWriter {
 public:
  Status DecodedFormat(const FrameSink&, bool yuvStream, bool,
                       PixelFormat& decoded) const override {
    if (!yuvStream) {
      return Fail("YUV4MPEG2 output needs a YUY2 stream, and this one is RGB: decode to PNG "
                  "or --raw bgr24/bgra instead");
    }
    decoded = PixelFormat::Yuy2;
    return Status::Ok();
  }

  Status Open(FrameSink& sink, std::uint32_t rate, std::uint32_t scale,
              std::size_t) override {
    VINTRELS_TRY(CreateOutput(sink));
    const FrameLayout& decoded = sink.decodedGeometry;
    // The source's header is taken only when its size matches the decoded frames: Convert sizes
    // the output and walks the bitmap by header_, and the bitmap has the decoded size.
    if (sink.y4mSource && sink.y4mSource->width == decoded.width &&
        sink.y4mSource->height == decoded.height) {
      header_ = *sink.y4mSource;
    } else {
      header_ = Y4mHeader();
      header_.width = decoded.width;
      header_.height = decoded.height;
    }
    // Both halves must be nonzero, or the pair gives way to 25:1: a rate of 30 with a scale of 0
    // is written as 25:1. This also replaces the rate in a header copied from the source.
    const bool rateKnown = rate != 0 && scale != 0;
    header_.rateNumerator = rateKnown ? rate : 25;
    header_.rateDenominator = rateKnown ? scale : 1;
    return WriteY4mHeader(output_, header_);
  }

  Status Convert(const FrameSink&, const std::uint8_t* bitmap, FrameJob& job,
                 SinkScratch&) const override {
    job.output.resize(Y4mFrameBytes(header_));
    Yuy2ToY4mPlanes(header_, bitmap, job.output.data());
    return Status::Ok();
  }

  Status Write(FrameSink& sink, FrameJob& job, bool dropped) override {
    // The parameters bring their own leading space (" Ib" gives "FRAME Ib"). They are looked up
    // through the sink's cursor, so this runs for dropped frames too, in output order.
    const std::string line =
        "FRAME" + NextFrameParameters(sink.frameParameters, sink.frameCursor) + "\n";
    VINTRELS_TRY(WriteOutput(output_, line.data(), line.size()));
    const std::vector<std::uint8_t>& frame = FrameToWrite(job, dropped);
    return WriteOutput(output_, frame.data(), frame.size());
  }

  const char* FormatName(const FrameSink&) const override {
    switch (header_.sampling) {
      case Y4mSampling::C422: return "y4m 4:2:2";
      case Y4mSampling::C420: return "y4m 4:2:0";
      case Y4mSampling::Mono: return "y4m mono";
    }
    return "y4m";
  }

  const Y4mHeader* Y4m() const override { return &header_; }

 private:
  Y4mHeader header_;
};

}  // namespace

std::unique_ptr<SinkWriter> MakeY4mWriter() { return std::make_unique<Y4mSink>(); }

}  // namespace vintrels::cli
