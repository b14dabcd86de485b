#include "cli/commands/frame_sink.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/files/byte_order.h"
#include "cli/files/png_io.h"

namespace vintrels::cli {
namespace fs = std::filesystem;
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The extension of the file name, in lower case ("" without one).
std::string ExtensionOf(const std::string& target) {
  const std::string::size_type dot = target.find_last_of("./\\");
  if (dot == std::string::npos || target[dot] != '.') return "";
  std::string extension = target.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// A raw layout named by the output's extension, as in "frames.bgr24" or "frames.rgba".
bool RawLayoutOfName(const std::string& target, PixelFormat& format, bool& rgbOrder) {
  const std::string extension = ExtensionOf(target);
  return !extension.empty() && ParseRawLayout(extension, format, rgbOrder);
}

// Extensions of the other kinds the tool knows: raw frames under such a name would mislead.
bool NamesAnotherKind(const std::string& extension) {
  return extension == "y4m" || extension == "png" || extension == "avi";
}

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

}  // namespace

Status ChooseSink(const SinkOptions& options, FrameSink& sink) {
  sink.options = options;
  const std::string& target = options.path;
  PixelFormat named = PixelFormat::Yuy2;
  bool namedRgbOrder = false;
  const bool hasLayoutName =
      !IsStandardStream(target) && RawLayoutOfName(target, named, namedRgbOrder);
  if (sink.options.raw) {
    const std::string extension = ExtensionOf(target);
    const char* given = RawLayoutName(*sink.options.raw, sink.options.rgbOrder);
    if ((hasLayoutName && (named != *sink.options.raw || namedRgbOrder != sink.options.rgbOrder)) ||
        NamesAnotherKind(extension)) {
      return UsageErrorf("%s names .%s output, but --raw %s writes raw %s frames: name it .%s (or "
                   ".raw)",
                   target.c_str(), extension.c_str(), given, given, given);
    }
  } else if (hasLayoutName) {
    sink.options.raw = named;
    sink.options.rgbOrder = namedRgbOrder;
  }
  if (sink.options.raw) {
    sink.kind = SinkKind::Raw;
  } else if (options.bottomUp) {
    return UsageError("--bottom-up describes raw frames; it needs --raw");
  } else if (ExtensionOf(target) == "avi" && !IsStandardStream(target)) {
    sink.kind = SinkKind::Avi;
  } else if (IsStandardStream(target) || EndsWith(target, ".y4m") || IsSpecialFile(target)) {
    // A device or pipe is written as standard output is.
    sink.kind = SinkKind::Y4m;
  } else if (IsPngPattern(target) || IsFolder(target) || EndsWith(target, "/") ||
             EndsWith(target, "\\")) {
    sink.kind = SinkKind::Png;
    if (IsPngPattern(target)) VINTRELS_TRY(CheckPngPattern(FileNamePart(target)));
    if (!PngSupported()) return Fail("this build of vintrels has no PNG support");
  } else {
    return UsageErrorf("cannot tell what to write to %s: name a .y4m or .avi file, raw frames (.yuy2, "
                 ".uyvy, .i420, .yv12, .nv12, .bgr24, .bgra, .rgb24, .rgba), a PNG pattern (frame%%04d.png) or a "
                 "folder (ending in /), or give --raw FORMAT",
                 target.c_str());
  }
  if (sink.kind != SinkKind::Png) {
    VINTRELS_TRY(CheckOutputPath(target, options.overwrite, options.inputs));
  }
  return Status::Ok();
}

Status ChooseDecodedFormat(bool yuvStream, bool alphaStream, FrameSink& sink) {
  sink.alpha = alphaStream;
  switch (sink.kind) {
    case SinkKind::Y4m:
      if (!yuvStream) {
        return Fail("YUV4MPEG2 output needs a YUY2 stream, and this one is RGB: decode to PNG "
                    "or --raw bgr24/bgra instead");
      }
      sink.decoded = PixelFormat::Yuy2;
      break;
    case SinkKind::Raw: {
      const PixelFormat raw = *sink.options.raw;
      if ((IsYuv(raw) || IsYuv420(raw)) && !yuvStream) {
        return Failf("--raw %s needs a YUY2 stream, and this one is RGB: use bgr24, bgra, "
                     "rgb24 or rgba",
                     PixelFormatName(raw));
      }
      // RGBA streams only decode to 32-bit frames; their 24-bit output drops the alpha here.
      // 4:2:0 comes from the library as it is written.
      sink.decoded = IsYuv420(raw)                                   ? raw
                     : IsYuv(raw)                                    ? PixelFormat::Yuy2
                     : (raw == PixelFormat::Bgr24 && !alphaStream) ? PixelFormat::Bgr24
                                                                     : PixelFormat::Bgra;
      break;
    }
    case SinkKind::Png:
      sink.decoded = alphaStream ? PixelFormat::Bgra : PixelFormat::Bgr24;
      break;
    case SinkKind::Avi:
      sink.decoded = yuvStream     ? PixelFormat::Yuy2
                     : alphaStream ? PixelFormat::Bgra
                                   : PixelFormat::Bgr24;
      break;
  }
  return Status::Ok();
}

Status OpenSink(const FrameLayout& decodedGeometry, std::uint32_t rate, std::uint32_t scale,
                std::size_t frameCount, FrameSink& sink) {
  const SinkOptions& options = sink.options;
  sink.decodedGeometry = decodedGeometry;
  sink.geometry = {sink.kind == SinkKind::Raw ? *options.raw : sink.decoded,
                   decodedGeometry.width, decodedGeometry.height};
  if (sink.kind == SinkKind::Png) {
    std::string folderPath = options.path;
    if (IsPngPattern(options.path)) {
      folderPath = ParentFolder(options.path);
      sink.pattern = FileNamePart(options.path);
    }
    VINTRELS_TRY(CreatePendingFolder(folderPath, sink.folder));
    // Taken names are refused before any work, as for a single output file.
    for (std::size_t i = 0; !options.overwrite && i < frameCount; ++i) {
      std::string path = (fs::path(folderPath) / PngPatternName(sink.pattern, i)).string();
      if (PathExists(path)) return Failf("%s exists; use -y to overwrite it", path.c_str());
    }
    return Status::Ok();
  }
  VINTRELS_TRY(CreatePendingOutput(options.path, options.overwrite, options.inputs, sink.output));
  // A signal ends the frames, not the output: those written so far stay a valid stream.
  sink.output.finishOnInterrupt = true;
  if (sink.kind == SinkKind::Avi) {
    AviVideoInfo info;
    info.format = UncompressedBitmapHeader(sink.geometry);
    info.properties = sink.aviProperties;
    info.chunkId = kUncompressedVideoChunk;
    info.rate = rate != 0 && scale != 0 ? rate : 25;
    info.scale = rate != 0 && scale != 0 ? scale : 1;
    info.width = decodedGeometry.width;
    info.height = decodedGeometry.height;
    return BeginAvi(sink.avi, sink.output, info);
  }
  if (sink.y4mSource && sink.y4mSource->width == decodedGeometry.width &&
      sink.y4mSource->height == decodedGeometry.height) {
    sink.y4m = *sink.y4mSource;
  } else {
    sink.y4m = Y4mHeader();
    sink.y4m.width = decodedGeometry.width;
    sink.y4m.height = decodedGeometry.height;
  }
  const bool rateKnown = rate != 0 && scale != 0;
  sink.y4m.rateNumerator = rateKnown ? rate : 25;
  sink.y4m.rateDenominator = rateKnown ? scale : 1;
  if (sink.kind == SinkKind::Y4m) VINTRELS_TRY(WriteY4mHeader(sink.output, sink.y4m));
  return Status::Ok();
}

Status ConvertSinkFrame(const FrameSink& sink, const std::uint8_t* bitmap, FrameJob& job,
                        SinkScratch& scratch) {
  const FrameLayout& decoded = sink.decodedGeometry;
  const FrameLayout& written = sink.geometry;
  switch (sink.kind) {
    case SinkKind::Y4m:
      job.output.resize(Y4mFrameBytes(sink.y4m));
      Yuy2ToY4mPlanes(sink.y4m, bitmap, job.output.data());
      return Status::Ok();
    case SinkKind::Raw: {
      if (written.format == PixelFormat::Uyvy) {
        scratch.converted.resize(BitmapFrameBytes(decoded));
        SwapYuvOrder(bitmap, scratch.converted.data(), scratch.converted.size());
        bitmap = scratch.converted.data();
      }
      if (written.format == PixelFormat::Bgr24 && sink.decoded == PixelFormat::Bgra) {
        // Alpha dropped: the 32-bit rows repacked as 24-bit bitmap rows.
        scratch.converted.assign(BitmapFrameBytes(written), 0);
        const std::size_t pixels =
            static_cast<std::size_t>(written.width) * static_cast<std::size_t>(written.height);
        scratch.packed.resize(3 * pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
          std::memcpy(&scratch.packed[3 * i], &bitmap[4 * i], 3);
        }
        PackedToBitmap(scratch.packed.data(), scratch.converted.data(), written, false);
        bitmap = scratch.converted.data();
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
    case SinkKind::Avi:
      job.output.assign(bitmap, bitmap + BitmapFrameBytes(decoded));
      return Status::Ok();
    case SinkKind::Png:
      scratch.converted.resize(PackedFrameBytes(decoded));
      BitmapToPacked(bitmap, scratch.converted.data(), decoded, true);
      job.name = PngPatternName(sink.pattern, job.index);
      const std::string pending = PendingFilePath(sink.folder, job.name);
      Status written = WritePng(pending, scratch.converted.data(), decoded.width,
                                decoded.height, sink.alpha);
      // Named as the user will look for it, not by the folder it waits in.
      const std::size_t at = written.error.find(pending);
      if (at != std::string::npos) {
        written.error.replace(at, pending.size(),
                              (fs::path(sink.folder.target) / job.name).string());
      }
      return written;
  }
  return Status::Ok();
}

Status WriteSinkFrame(FrameSink& sink, FrameJob& job, bool dropped) {
  switch (sink.kind) {
    case SinkKind::Y4m:
    case SinkKind::Raw:
      if (sink.kind == SinkKind::Y4m) {
        const std::string line =
            "FRAME" + NextFrameParameters(sink.frameParameters, sink.frameCursor) + "\n";
        VINTRELS_TRY(WriteOutput(sink.output, line.data(), line.size()));
      }
      if (!dropped) sink.previous.swap(job.output);
      VINTRELS_TRY(WriteOutput(sink.output, sink.previous.data(), sink.previous.size()));
      break;
    case SinkKind::Avi:
      if (!dropped) sink.previous.swap(job.output);
      VINTRELS_TRY(AppendAviFrame(sink.avi, sink.previous.data(),
                                  static_cast<std::uint32_t>(sink.previous.size())));
      break;
    case SinkKind::Png:
      if (dropped) {
        job.name = PngPatternName(sink.pattern, job.index);
        std::error_code ec;
        fs::copy_file(PendingFilePath(sink.folder, sink.previousName),
                      PendingFilePath(sink.folder, job.name), fs::copy_options::overwrite_existing,
                      ec);
        if (ec) return Failf("cannot write %s: %s", job.name.c_str(), ec.message().c_str());
      }
      sink.previousName = job.name;
      sink.folder.names.push_back(job.name);
      break;
  }
  ++sink.frames;
  return Status::Ok();
}

Status CommitSink(FrameSink& sink) {
  if (sink.kind == SinkKind::Avi) VINTRELS_TRY(FinishAvi(sink.avi));
  return sink.kind == SinkKind::Png ? CommitFolder(sink.folder, sink.options.overwrite)
                                    : CommitOutput(sink.output);
}

const char* SinkFormatName(const FrameSink& sink) {
  if (sink.kind == SinkKind::Avi) {
    return sink.decoded == PixelFormat::Yuy2    ? "AVI yuy2"
           : sink.decoded == PixelFormat::Bgra ? "AVI bgra"
                                               : "AVI bgr24";
  }
  if (sink.kind != SinkKind::Y4m) {
    return RawLayoutName(sink.geometry.format, sink.options.rgbOrder);
  }
  switch (sink.y4m.sampling) {
    case Y4mSampling::C422: return "y4m 4:2:2";
    case Y4mSampling::C420: return "y4m 4:2:0";
    case Y4mSampling::Mono: return "y4m mono";
  }
  return "y4m";
}

}  // namespace vintrels::cli
