// The uncompressed video of an AVI file as the frames of `encode` and `verify`. Its frames
// are Windows bitmaps (24-bit rows padded to 4 bytes), RGB ones bottom-up unless the height
// is negative, YUV ones top-down. A damaged file gives its frames up to the damage.
#include <cstring>
#include <optional>

#include "cli/commands/command_common.h"
#include "cli/commands/frame_source.h"

namespace vintrels::cli {
namespace {

std::optional<PixelFormat> AviPixelFormat(const BITMAPINFOHEADER& header) {
  switch (header.biCompression) {
    case FOURCC_YUY2:
    case MakeFourcc('Y', 'U', 'Y', 'V'):
    case MakeFourcc('Y', 'U', 'N', 'V'):
      return header.biBitCount == 16 ? std::optional(PixelFormat::Yuy2) : std::nullopt;
    case FOURCC_UYVY:
    case MakeFourcc('U', 'Y', 'N', 'V'):
    case MakeFourcc('Y', '4', '2', '2'):
      return header.biBitCount == 16 ? std::optional(PixelFormat::Uyvy) : std::nullopt;
    case BI_RGB:
    case FOURCC_DIB:
      if (header.biBitCount == 24) return PixelFormat::Bgr24;
      if (header.biBitCount == 32) return PixelFormat::Bgra;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Why the stream's frames are not ones encode takes.
Status RefuseStream(const std::string& path, const BITMAPINFOHEADER& header,
                    const std::vector<std::uint8_t>& format) {
  if (header.biCompression == FOURCC_QVNT) {
    return Failf("%s is coded already (a %s stream of this codec): vintrels decode gives its "
                 "frames back, and encode takes those",
                 path.c_str(), StreamHasAlpha(format) ? "RGBA"
                               : StreamIsYuv(format)  ? "YUY2"
                                                      : "RGB");
  }
  const std::string kind = header.biCompression == BI_RGB
                               ? Format("%d-bit RGB", header.biBitCount)
                               : Format("'%s'", FourccText(header.biCompression).c_str());
  return Failf("%s holds %s video, which encode does not take: it takes uncompressed AVI "
               "video in YUY2, UYVY, or 24- or 32-bit RGB; convert it to one of those first",
               path.c_str(), kind.c_str());
}

class AviSource final : public SourceReader {
 public:
  Status Open(const SourceOptions& options, FrameSource& source) override {
    VINTRELS_TRY(OpenAviInput(options.path, avi_, options.aviDamage));
    const std::vector<std::uint8_t>& format = avi_.info.format;
    BITMAPINFOHEADER header;
    std::memcpy(&header, format.data(), sizeof header);
    const std::optional<PixelFormat> pixels = AviPixelFormat(header);
    if (!pixels) return RefuseStream(options.path, header, format);
    if (header.biHeight == INT32_MIN) {
      return Failf("%s: its frame height is damaged", options.path.c_str());
    }
    const bool negative = header.biHeight < 0;
    source.description = "an AVI file";
    source.fileGeometry = {*pixels, header.biWidth, negative ? -header.biHeight : header.biHeight};
    VINTRELS_TRY(CheckLayout(source.fileGeometry));
    // YUV frames are top-down whatever the sign says; RGB ones bottom-up unless it is negative.
    topDown_ = IsYuv(*pixels) || negative;
    rowBytes_ = BitmapRowBytes(source.fileGeometry);
    VINTRELS_TRY(CheckFramesFit(avi_));
    if (avi_.info.rate != 0 && avi_.info.scale != 0) {
      source.rate = avi_.info.rate;
      source.scale = avi_.info.scale;
      source.rateKnown = true;
    }
    source.frameCount = static_cast<std::int64_t>(avi_.frames.size());
    return Status::Ok();
  }

  Status Read(FrameSource& source, FrameJob& job, bool& more) override {
    if (next_ >= avi_.frames.size()) return Status::Ok();
    const std::size_t index = next_++;
    const std::uint64_t offset = avi_.frames[index].offset - 8;
    const bool recovering = avi_.damageRule == AviDamage::Recover;
    Status read = ReadAviFrame(avi_, index, job.input);
    if (!read.ok()) {
      if (!recovering || Interrupted()) return read;
      NoteAviDamage(avi_, offset,
                    Format("the index entry of frame %zu does not point at its frame", index));
    } else if (job.input.empty()) {
      // A dropped frame repeats the one before.
      if (last_.empty()) {
        return Failf("%s: its first frame is empty, with no frame before it to repeat",
                     avi_.input.name.c_str());
      }
      job.input = last_;
      ++source.repeatedFrames;
      more = true;
      return Status::Ok();
    } else if (job.input.size() < BitmapFrameBytes(source.fileGeometry)) {
      const std::string what = ShortFrame(source.fileGeometry, index, offset, job.input.size());
      if (!recovering) {
        return AsDamage(Failf("%s is corrupt: %s", avi_.input.name.c_str(), what.c_str()));
      }
      NoteAviDamage(avi_, offset, what);
    } else {
      last_ = job.input;
      more = true;
      return Status::Ok();
    }
    // The frames before the damage are the input.
    avi_.frames.resize(index);
    return Status::Ok();
  }

  // Row by row into the codec's bitmap, which has the same rows (RGB bottom-up, YUV top
  // down): turned over for top-down RGB, and 32-bit pixels to 24-bit ones on request.
  Status Convert(const FrameSource& source, const FrameJob& job,
                 std::uint8_t* bitmap) const override {
    const FrameLayout& file = source.fileGeometry;
    const FrameLayout& codec = source.geometry;
    const std::size_t rows = static_cast<std::size_t>(file.height);
    const std::size_t used = PackedRowBytes(codec);
    const std::size_t rowBytes = BitmapRowBytes(codec);
    const bool turn = topDown_ != !BitmapIsBottomUp(codec.format);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* from = job.input.data() + (turn ? rows - 1 - r : r) * rowBytes_;
      std::uint8_t* to = bitmap + r * rowBytes;
      if (file.format == codec.format) {
        std::memcpy(to, from, used);
      } else {
        DropAlpha(from, to, static_cast<std::size_t>(file.width));
      }
      std::memset(to + used, 0, rowBytes - used);
    }
    return Status::Ok();
  }

  bool Rereadable(const FrameSource&) const override { return true; }
  unsigned KeptFrames() const override { return 1; }
  AviFile* Avi() override { return &avi_; }
  const AviFile* Avi() const override { return &avi_; }

 private:
  static std::string ShortFrame(const FrameLayout& file, std::size_t index,
                                std::uint64_t offset, std::size_t bytes) {
    return Format("frame %zu at offset %llu holds %zu bytes, a %dx%d %s frame %zu", index,
                  static_cast<unsigned long long>(offset), bytes, file.width, file.height,
                  PixelFormatName(file.format), BitmapFrameBytes(file));
  }

  AviFile avi_;
  bool topDown_ = false;
  std::size_t rowBytes_ = 0;  // of the file's frames
  std::size_t next_ = 0;
  std::vector<std::uint8_t> last_;  // a dropped (empty) frame repeats it
};

}  // namespace

std::unique_ptr<SourceReader> MakeAviReader() { return std::make_unique<AviSource>(); }

}  // namespace vintrels::cli
