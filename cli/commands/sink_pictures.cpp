// PNG pictures as the output of `decode`, numbered from 0 by a pattern (frame%04d.png) or in
// a folder: each worker writes its picture into the pending folder, which becomes the
// target at the end.
#include <filesystem>
#include <system_error>

#include "cli/commands/frame_sink.h"
#include "cli/files/png_io.h"

namespace vintrels::cli {
namespace fs = std::filesystem;
namespace {

class PictureSink final : public SinkWriter {
 public:
  bool OneFile() const override { return false; }

  Status DecodedFormat(const FrameSink&, bool, bool alphaStream,
                       PixelFormat& decoded) const override {
    decoded = alphaStream ? PixelFormat::Bgra : PixelFormat::Bgr24;
    return Status::Ok();
  }

  Status Open(FrameSink& sink, std::uint32_t, std::uint32_t, std::size_t frameCount) override {
    const SinkOptions& options = sink.options;
    std::string folderPath = options.path;
    if (IsPngPattern(options.path)) {
      folderPath = ParentFolder(options.path);
      pattern_ = FileNamePart(options.path);
    }
    VINTRELS_TRY(CreatePendingFolder(folderPath, folder_));
    // Taken names are refused before any work, as for a single output file.
    for (std::size_t i = 0; !options.overwrite && i < frameCount; ++i) {
      std::string path = (fs::path(folderPath) / PngPatternName(pattern_, i)).string();
      if (PathExists(path)) return Failf("%s exists; use -y to overwrite it", path.c_str());
    }
    return Status::Ok();
  }

  Status Convert(const FrameSink& sink, const std::uint8_t* bitmap, FrameJob& job,
                 SinkScratch& scratch) const override {
    const FrameLayout& decoded = sink.decodedGeometry;
    scratch.converted.resize(PackedFrameBytes(decoded));
    BitmapToPacked(bitmap, scratch.converted.data(), decoded, true);
    job.name = PngPatternName(pattern_, job.index);
    const std::string pending = PendingFilePath(folder_, job.name);
    Status written = WritePng(pending, scratch.converted.data(), decoded.width, decoded.height,
                              sink.alpha);
    // Named as the user will look for it, not by the folder it waits in.
    const std::size_t at = written.error.find(pending);
    if (at != std::string::npos) {
      written.error.replace(at, pending.size(), (fs::path(folder_.target) / job.name).string());
    }
    return written;
  }

  // A dropped frame is a copy of the picture before.
  Status Write(FrameSink&, FrameJob& job, bool dropped) override {
    if (dropped) {
      job.name = PngPatternName(pattern_, job.index);
      std::error_code ec;
      fs::copy_file(PendingFilePath(folder_, previousName_), PendingFilePath(folder_, job.name),
                    fs::copy_options::overwrite_existing, ec);
      if (ec) return Failf("cannot write %s: %s", job.name.c_str(), ec.message().c_str());
    }
    previousName_ = job.name;
    folder_.names.push_back(job.name);
    return Status::Ok();
  }

  Status Commit(FrameSink& sink) override {
    return CommitFolder(folder_, sink.options.overwrite);
  }

  const char* FormatName(const FrameSink& sink) const override {
    return RawLayoutName(sink.geometry.format, sink.options.rgbOrder);
  }

 private:
  PendingFolder folder_;
  std::string pattern_ = "frame%06d.png";
  std::string previousName_;
};

}  // namespace

std::unique_ptr<SinkWriter> MakePictureWriter() { return std::make_unique<PictureSink>(); }

}  // namespace vintrels::cli
