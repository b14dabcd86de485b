#include "cli/commands/frame_source.h"

#include <cstring>
#include <optional>

#include "cli/commands/command_common.h"
#include "cli/files/png_io.h"

namespace vintrels::cli {
namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char a = text[text.size() - n + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// 32-bit pixels to 24-bit ones, in place order kept.
void DropAlpha(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    bgr[3 * i] = bgra[4 * i];
    bgr[3 * i + 1] = bgra[4 * i + 1];
    bgr[3 * i + 2] = bgra[4 * i + 2];
  }
}

Status OpenPictures(const SourceOptions& options, FrameSource& source) {
  if (!PngSupported()) {
    return Failf("cannot read %s: this build of vintrels has no PNG support", options.path.c_str());
  }
  if (IsPngPattern(options.path) || IsFolder(options.path)) {
    VINTRELS_TRY(ListPngSequence(options.path, source.pictures));
  } else {
    source.pictures = {options.path};
  }
  PngImage first;  // its size and kind: its pixels are read with the other pictures
  VINTRELS_TRY(ReadPngHeader(source.pictures.front(), first));
  source.kind = SourceKind::Png;
  source.description = "a PNG sequence";
  source.fileGeometry = {first.alpha ? PixelFormat::Bgra : PixelFormat::Bgr24, first.width,
                         first.height};
  source.frameCount = static_cast<std::int64_t>(source.pictures.size());
  source.paths = source.pictures;
  return Status::Ok();
}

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

Status OpenAviSource(const SourceOptions& options, FrameSource& source) {
  AviFile& avi = source.avi;
  VINTRELS_TRY(OpenAviInput(options.path, avi, options.aviDamage));
  const std::vector<std::uint8_t>& format = avi.info.format;
  BITMAPINFOHEADER header;
  std::memcpy(&header, format.data(), sizeof header);
  const std::optional<PixelFormat> pixels = AviPixelFormat(header);
  if (!pixels && header.biCompression == FOURCC_QVNT) {
    return Failf("%s is coded already (a %s stream of this codec): vintrels decode gives its "
                 "frames back, and encode takes those",
                 options.path.c_str(), StreamHasAlpha(format) ? "RGBA"
                                       : StreamIsYuv(format)  ? "YUY2"
                                                              : "RGB");
  }
  if (!pixels) {
    const std::string kind = header.biCompression == BI_RGB
                                 ? Format("%d-bit RGB", header.biBitCount)
                                 : Format("'%s'", FourccText(header.biCompression).c_str());
    return Failf("%s holds %s video, which encode does not take: it takes uncompressed AVI "
                 "video in YUY2, UYVY, or 24- or 32-bit RGB; convert it to one of those first",
                 options.path.c_str(), kind.c_str());
  }
  if (header.biHeight == INT32_MIN) return Failf("%s: its frame height is damaged", options.path.c_str());
  const bool negative = header.biHeight < 0;
  source.kind = SourceKind::Avi;
  source.description = "an AVI file";
  source.fileGeometry = {*pixels, header.biWidth, negative ? -header.biHeight : header.biHeight};
  VINTRELS_TRY(CheckLayout(source.fileGeometry));
  // YUV frames are top-down whatever the sign says; RGB ones bottom-up unless it is negative.
  source.aviTopDown = IsYuv(*pixels) || negative;
  source.aviRowBytes = BitmapRowBytes(source.fileGeometry);
  VINTRELS_TRY(CheckFramesFit(avi));
  if (avi.info.rate != 0 && avi.info.scale != 0) {
    source.rate = avi.info.rate;
    source.scale = avi.info.scale;
    source.rateKnown = true;
  }
  source.frameCount = static_cast<std::int64_t>(avi.frames.size());
  return Status::Ok();
}

Status CheckSourceGeometry(const SourceOptions& options, FrameSource& source);
Status ReadAviSourceFrame(FrameSource& source, FrameJob& job, bool& more);

bool IsAviFile(InputFile& input) {
  std::uint8_t head[12] = {};
  std::size_t got = 0;
  const bool read = ReadSome(input, head, sizeof head, got).ok();
  const bool seeked = SeekInput(input, 0).ok();
  return read && seeked && got == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
         std::memcmp(head + 8, "AVI ", 4) == 0;
}

}  // namespace

Status OpenSource(const SourceOptions& options, FrameSource& source) {
  source.dropAlpha = options.dropAlpha;
  source.keepWholeFrames = options.keepWholeFrames;
  source.paths = {options.path};
  if (options.raw) {
    VINTRELS_TRY(OpenInput(options.path, source.input));
    VINTRELS_TRY(OpenRawReader(source.input, *options.raw, !options.bottomUp, source.raw,
                               !options.keepWholeFrames));
    source.kind = SourceKind::Raw;
    source.description = "raw frames";
    source.rgbOrder = options.rgbOrder && !IsYuv(options.raw->format);
    source.fileGeometry = *options.raw;
    source.frameCount = EstimateRawFrames(source.raw);
  } else if (!IsStandardStream(options.path) &&
             (IsPngPattern(options.path) || IsFolder(options.path) ||
              EndsWithNoCase(options.path, ".png"))) {
    VINTRELS_TRY(OpenPictures(options, source));
  } else if (!IsStandardStream(options.path) && EndsWithNoCase(options.path, ".avi")) {
    VINTRELS_TRY(OpenAviSource(options, source));
  } else {
    VINTRELS_TRY(OpenInput(options.path, source.input));
    if (source.input.size >= 0 && !EndsWithNoCase(options.path, ".y4m") &&
        IsAviFile(source.input)) {
      VINTRELS_TRY(OpenAviSource(options, source));
      return CheckSourceGeometry(options, source);
    }
    if (source.input.size >= 0 && !EndsWithNoCase(options.path, ".y4m")) {
      // Tell the kinds apart by their first bytes.
      std::uint8_t head[9] = {};
      std::size_t got = 0;
      VINTRELS_TRY(ReadSome(source.input, head, sizeof head, got));
      VINTRELS_TRY(SeekInput(source.input, 0));
      if (got != 9 || std::memcmp(head, "YUV4MPEG2", 9) != 0) {
        return Failf("cannot tell what %s holds: give a YUV4MPEG2 (.y4m) stream, a PNG picture, "
                     "pattern (frame%%04d.png) or folder, or raw frames with --raw "
                     "WIDTHxHEIGHT:FORMAT",
                     options.path.c_str());
      }
    }
    VINTRELS_TRY(ReadY4mHeader(source.input, source.y4m));
    source.kind = SourceKind::Y4m;
    source.description = "a YUV4MPEG2 stream";
    source.fileGeometry = {PixelFormat::Yuy2, source.y4m.header.width, source.y4m.header.height};
    source.rate = source.y4m.header.rateNumerator;
    source.scale = source.y4m.header.rateDenominator;
    source.rateKnown = true;
    source.frameCount = EstimateY4mFrames(source.y4m);
  }
  return CheckSourceGeometry(options, source);
}

namespace {

Status CheckSourceGeometry(const SourceOptions& options, FrameSource& source) {
  source.geometry = source.fileGeometry;
  if (options.dropAlpha && source.geometry.format == PixelFormat::Bgra) {
    source.geometry.format = PixelFormat::Bgr24;
  }
  return CheckLayout(source.geometry);
}

}  // namespace

Status ReadSourceFrame(FrameSource& source, FrameJob& job, bool& more) {
  // SIGINT or SIGTERM ends the input: what was read before it is kept.
  if (Interrupted()) {
    more = false;
    return Status::Ok();
  }
  Status status = ReadStoredFrame(source, job, more);
  if (!status.ok() && (Interrupted() || (source.keepWholeFrames && status.endedInsideFrame))) {
    if (status.endedInsideFrame && source.endedInsideFrame.empty()) {
      source.endedInsideFrame = status.error;
    }
    more = false;
    return Status::Ok();
  }
  return status;
}

Status ReadStoredFrame(FrameSource& source, FrameJob& job, bool& more) {
  more = false;
  switch (source.kind) {
    case SourceKind::Y4m:
      VINTRELS_TRY(ReadY4mPlanes(source.y4m, job.input, more));
      if (more) job.name = source.y4m.frameParameters;
      return Status::Ok();
    case SourceKind::Raw: {
      const std::size_t bytes = PackedFrameBytes(source.fileGeometry);
      std::size_t have = 0;
      VINTRELS_TRY(ReadGrowing(source.input, job.input, bytes, have));
      if (have == 0) return Status::Ok();
      if (have != bytes) {
        Status cut = Failf("%s does not hold whole frames: its last %zu bytes are not a %dx%d %s "
                           "frame of %zu bytes",
                           source.input.name.c_str(), have, source.fileGeometry.width,
                           source.fileGeometry.height,
                           RawLayoutName(source.fileGeometry.format, source.rgbOrder), bytes);
        cut.endedInsideFrame = true;
        cut.problem = Problem::Damaged;
        return cut;
      }
      more = true;
      return Status::Ok();
    }
    case SourceKind::Png:
      if (source.nextPicture >= source.pictures.size()) return Status::Ok();
      job.name = source.pictures[source.nextPicture++];
      more = true;
      return Status::Ok();
    case SourceKind::Avi:
      return ReadAviSourceFrame(source, job, more);
  }
  return Status::Ok();
}

namespace {

Status ReadAviSourceFrame(FrameSource& source, FrameJob& job, bool& more) {
  AviFile& avi = source.avi;
  more = false;
  if (source.nextFrame >= avi.frames.size()) return Status::Ok();
  const std::size_t index = source.nextFrame++;
  const std::uint64_t offset = avi.frames[index].offset - 8;
  const bool recovering = avi.damageRule == AviDamage::Recover;
  Status read = ReadAviFrame(avi, index, job.input);
  if (!read.ok()) {
    if (!recovering || Interrupted()) return read;
    NoteAviDamage(avi, offset,
                  Format("the index entry of frame %zu does not point at its frame", index));
  } else if (job.input.empty()) {
    // A dropped frame repeats the one before.
    if (source.lastFrame.empty()) {
      return Failf("%s: its first frame is empty, with no frame before it to repeat",
                   avi.input.name.c_str());
    }
    job.input = source.lastFrame;
    ++source.repeatedFrames;
    more = true;
    return Status::Ok();
  } else if (job.input.size() < BitmapFrameBytes(source.fileGeometry)) {
    const std::string what =
        Format("frame %zu at offset %llu holds %zu bytes, a %dx%d %s frame %zu", index,
               static_cast<unsigned long long>(offset), job.input.size(),
               source.fileGeometry.width, source.fileGeometry.height,
               PixelFormatName(source.fileGeometry.format),
               BitmapFrameBytes(source.fileGeometry));
    if (!recovering) {
      return AsDamage(Failf("%s is corrupt: %s", avi.input.name.c_str(), what.c_str()));
    }
    NoteAviDamage(avi, offset, what);
  } else {
    source.lastFrame = job.input;
    more = true;
    return Status::Ok();
  }
  // The frames before the damage are the input.
  avi.frames.resize(index);
  return Status::Ok();
}

}  // namespace

Status ConvertSourceFrame(const FrameSource& source, const FrameJob& job,
                          std::vector<std::uint8_t>& bitmap) {
  const FrameLayout& file = source.fileGeometry;
  const FrameLayout& codec = source.geometry;
  bitmap.resize(BitmapFrameBytes(codec));
  const std::size_t pixels =
      static_cast<std::size_t>(file.width) * static_cast<std::size_t>(file.height);
  switch (source.kind) {
    case SourceKind::Y4m:
      Y4mPlanesToYuy2(source.y4m.header, job.input.data(), bitmap.data());
      return Status::Ok();
    case SourceKind::Raw: {
      if (file.format == codec.format) {
        PackedToBitmap(job.input.data(), bitmap.data(), codec, source.raw.topDown);
      } else {
        std::vector<std::uint8_t> packed(PackedFrameBytes(codec));
        DropAlpha(job.input.data(), packed.data(), pixels);
        PackedToBitmap(packed.data(), bitmap.data(), codec, source.raw.topDown);
      }
      if (source.rgbOrder) SwapBitmapRedBlue(bitmap.data(), codec);
      return Status::Ok();
    }
    case SourceKind::Png: {
      PngImage image;
      VINTRELS_TRY(ReadPng(job.name, image));
      if (image.width != file.width || image.height != file.height ||
          image.alpha != (file.format == PixelFormat::Bgra)) {
        return Failf("%s is a %dx%d %s picture, unlike the first of the sequence (%dx%d %s)",
                     job.name.c_str(), image.width, image.height, image.alpha ? "RGBA" : "RGB",
                     file.width, file.height, file.format == PixelFormat::Bgra ? "RGBA" : "RGB");
      }
      if (file.format == codec.format) {
        PackedToBitmap(image.pixels.data(), bitmap.data(), codec, true);
        return Status::Ok();
      }
      std::vector<std::uint8_t> packed(PackedFrameBytes(codec));
      DropAlpha(image.pixels.data(), packed.data(), pixels);
      PackedToBitmap(packed.data(), bitmap.data(), codec, true);
      return Status::Ok();
    }
    case SourceKind::Avi: {
      // Row by row into the codec's bitmap, which has the same rows (RGB bottom-up, YUV top
      // down): turned over for top-down RGB, and 32-bit pixels to 24-bit ones on request.
      const std::size_t rows = static_cast<std::size_t>(file.height);
      const std::size_t used = PackedRowBytes(codec);
      const std::size_t rowBytes = BitmapRowBytes(codec);
      const bool turn = source.aviTopDown != !BitmapIsBottomUp(codec.format);
      for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* from = job.input.data() + (turn ? rows - 1 - r : r) * source.aviRowBytes;
        std::uint8_t* to = bitmap.data() + r * rowBytes;
        if (file.format == codec.format) {
          std::memcpy(to, from, used);
        } else {
          DropAlpha(from, to, static_cast<std::size_t>(file.width));
        }
        std::memset(to + used, 0, rowBytes - used);
      }
      return Status::Ok();
    }
  }
  return Status::Ok();
}

}  // namespace vintrels::cli
