#include "cli/commands/frame_source.h"

#include <cstring>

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

}  // namespace

Status OpenSource(const SourceOptions& options, FrameSource& source) {
  source.dropAlpha = options.dropAlpha;
  source.keepWholeFrames = options.keepWholeFrames;
  source.paths = {options.path};
  if (options.raw) {
    VINTRELS_TRY(OpenInput(options.path, source.input));
    VINTRELS_TRY(OpenRawReader(source.input, *options.raw, !options.bottomUp, source.raw));
    source.kind = SourceKind::Raw;
    source.description = "raw frames";
    source.rgbOrder = options.rgbOrder && !IsYuv(options.raw->format);
    source.fileGeometry = *options.raw;
    source.frameCount = EstimateRawFrames(source.raw);
  } else if (!IsStandardStream(options.path) &&
             (IsPngPattern(options.path) || IsFolder(options.path) ||
              EndsWithNoCase(options.path, ".png"))) {
    VINTRELS_TRY(OpenPictures(options, source));
  } else {
    VINTRELS_TRY(OpenInput(options.path, source.input));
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
  source.geometry = source.fileGeometry;
  if (options.dropAlpha && source.geometry.format == PixelFormat::Bgra) {
    source.geometry.format = PixelFormat::Bgr24;
  }
  return CheckLayout(source.geometry);
}

Status ReadSourceFrame(FrameSource& source, FrameJob& job, bool& more) {
  // An interrupt ends such an input too: what was read before it is kept.
  if (source.keepWholeFrames && Interrupted()) {
    more = false;
    return Status::Ok();
  }
  Status status = ReadStoredFrame(source, job, more);
  if (!status.ok() && source.keepWholeFrames && (status.endedInsideFrame || Interrupted())) {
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
  }
  return Status::Ok();
}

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
  }
  return Status::Ok();
}

}  // namespace vintrels::cli
