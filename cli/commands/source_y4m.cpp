// A YUV4MPEG2 stream as the frames of `encode` and `verify`: its planes read in order, turned
// into YUY2 on the workers.
#include "cli/commands/frame_source.h"

namespace vintrels::cli {
namespace {

class Y4mSource final : public SourceReader {
 public:
  Status Open(const SourceOptions&, FrameSource& source) override {
    VINTRELS_TRY(ReadY4mHeader(source.input, y4m_));
    source.description = "a YUV4MPEG2 stream";
    source.fileGeometry = {PixelFormat::Yuy2, y4m_.header.width, y4m_.header.height};
    source.rate = y4m_.header.rateNumerator;
    source.scale = y4m_.header.rateDenominator;
    source.rateKnown = true;
    source.frameCount = EstimateY4mFrames(y4m_);
    return Status::Ok();
  }

  // A y4m frame's header parameters go along in job.name: " Ib" for "FRAME Ib".
  Status Read(FrameSource&, FrameJob& job, bool& more) override {
    VINTRELS_TRY(ReadY4mPlanes(y4m_, job.input, more));
    if (more) job.name = y4m_.frameParameters;
    return Status::Ok();
  }

  Status Convert(const FrameSource&, const FrameJob& job, std::uint8_t* bitmap) const override {
    Y4mPlanesToYuy2(y4m_.header, job.input.data(), bitmap);
    return Status::Ok();
  }

  bool Rereadable(const FrameSource& source) const override {
    return source.input.size >= 0 && source.frameCount >= 0;
  }
  // A 4:2:0 or mono frame is smaller than the YUY2 frame it is coded as.
  std::uint64_t HeldFrameBytes(const FrameSource&) const override {
    return Y4mFrameBytes(y4m_.header);
  }
  const Y4mReader* Y4m() const override { return &y4m_; }

 private:
  Y4mReader y4m_;
};

}  // namespace

std::unique_ptr<SourceReader> MakeY4mReader() { return std::make_unique<Y4mSource>(); }

}  // namespace vintrels::cli
