// A PNG picture, pattern (frame%04d.png) or folder of pictures as the frames of `encode` and
// `verify`: the calling thread hands out the names in order, each worker reads its picture.
#include <vector>

#include "cli/commands/frame_source.h"
#include "cli/files/png_io.h"

namespace vintrels::cli {
namespace {

class PictureSource final : public SourceReader {
 public:
  Status Open(const SourceOptions& options, FrameSource& source) override {
    if (!PngSupported()) {
      return Failf("cannot read %s: this build of vintrels has no PNG support",
                   options.path.c_str());
    }
    if (IsPngPattern(options.path) || IsFolder(options.path)) {
      VINTRELS_TRY(ListPngSequence(options.path, pictures_));
    } else {
      pictures_ = {options.path};
    }
    PngImage first;  // its size and kind: its pixels are read with the other pictures
    VINTRELS_TRY(ReadPngHeader(pictures_.front(), first));
    source.description = "a PNG sequence";
    source.fileGeometry = {first.alpha ? PixelFormat::Bgra : PixelFormat::Bgr24, first.width,
                           first.height};
    source.frameCount = static_cast<std::int64_t>(pictures_.size());
    source.paths = pictures_;
    return Status::Ok();
  }

  Status Read(FrameSource&, FrameJob& job, bool& more) override {
    if (next_ >= pictures_.size()) return Status::Ok();
    job.name = pictures_[next_++];
    more = true;
    return Status::Ok();
  }

  Status Convert(const FrameSource& source, const FrameJob& job,
                 std::uint8_t* bitmap) const override {
    const FrameLayout& file = source.fileGeometry;
    PngImage image;
    VINTRELS_TRY(ReadPng(job.name, image));
    if (image.width != file.width || image.height != file.height ||
        image.alpha != (file.format == PixelFormat::Bgra)) {
      return Failf("%s is a %dx%d %s picture, unlike the first of the sequence (%dx%d %s)",
                   job.name.c_str(), image.width, image.height, image.alpha ? "RGBA" : "RGB",
                   file.width, file.height, file.format == PixelFormat::Bgra ? "RGBA" : "RGB");
    }
    PackedSourceToBitmap(source, image.pixels.data(), bitmap, true);
    return Status::Ok();
  }

  bool Rereadable(const FrameSource&) const override { return true; }
  bool ReadByWorkers() const override { return true; }

 private:
  std::vector<std::string> pictures_;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<SourceReader> MakePictureReader() { return std::make_unique<PictureSource>(); }

}  // namespace vintrels::cli
