/*
 * Picks the kind of output from the options and the target's name, then passes each later step to
 * the writer it picked. The calls build on each other: ChooseSink settles layout and writer,
 * ChooseDecodedFormat what to decode to, OpenSink the geometry; then each frame is converted and
 * written, and CommitSink ends the output. FrameSink carries the state between these steps, so a
 * step must not be called before those that fill its fields.
 */
#include "cli/commands/frame_sink.h"

#include "cli/files/png_io.h"

namespace vintrels::cli {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The extension of the file name, in lower case ("" without one).
std::string ExtensionOf(const std::string& target) {
  // Looking for the last dot or separator in one search keeps a dot in a folder name from
  // counting: "out.d/frames" stops at the slash and has no extension. A name that ends in a dot
  // has none either.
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

// --raw, or the layout the output's name gives; a name of another kind or layout is refused.
Status ChooseRawLayout(const SinkOptions& given, SinkOptions& options) {
  // Reads the name from `given` and changes only `options`, the copy the sink keeps.
  const std::string& target = given.path;
  PixelFormat named = PixelFormat::Yuy2;
  bool namedRgbOrder = false;
  const bool hasLayoutName =
      !IsStandardStream(target) && RawLayoutOfName(target, named, namedRgbOrder);
  if (options.raw) {
    const std::string extension = ExtensionOf(target);
    const char* layout = RawLayoutName(*options.raw, options.rgbOrder);
    // With --raw bgr24, the names frames.rgb24 and frames.avi are refused, while frames.raw or an
    // extension that names no known kind passes.
    if ((hasLayoutName && (named != *options.raw || namedRgbOrder != options.rgbOrder)) ||
        NamesAnotherKind(extension)) {
      return UsageErrorf("%s names .%s output, but --raw %s writes raw %s frames: name it .%s (or "
                   ".raw)",
                   target.c_str(), extension.c_str(), layout, layout, layout);
    }
  } else if (hasLayoutName) {
    options.raw = named;
    options.rgbOrder = namedRgbOrder;
  }
  return Status::Ok();
}

// The writer the options and the output's name ask for.
Status ChooseWriter(const SinkOptions& options, std::unique_ptr<SinkWriter>& writer) {
  const std::string& target = options.path;
  // The order of the tests decides. Raw output wins over any name, and by the time --bottom-up is
  // tested, a layout taken from the name has already set `raw`, so frames.bgr24 needs no --raw.
  if (options.raw) {
    writer = MakeRawWriter();
  } else if (options.bottomUp) {
    return UsageError("--bottom-up describes raw frames; it needs --raw");
  } else if (ExtensionOf(target) == "avi" && !IsStandardStream(target)) {
    writer = MakeAviWriter();
  } else if (IsStandardStream(target) || EndsWith(target, ".y4m") || IsSpecialFile(target)) {
    // A device or pipe is written as standard output is.
    writer = MakeY4mWriter();
  } else if (IsPngPattern(target) || IsFolder(target) || EndsWith(target, "/") ||
             EndsWith(target, "\\")) {
    writer = MakePictureWriter();
    if (IsPngPattern(target)) VINTRELS_TRY(CheckPngPattern(FileNamePart(target)));
    if (!PngSupported()) return Fail("this build of vintrels has no PNG support");
  } else {
    // This is a format string, so %%04d is printed as %04d.
    return UsageErrorf("cannot tell what to write to %s: name a .y4m or .avi file, raw frames (.yuy2, "
                 ".uyvy, .i420, .yv12, .nv12, .bgr24, .bgra, .rgb24, .rgba), a PNG pattern (frame%%04d.png) or a "
                 "folder (ending in /), or give --raw FORMAT",
                 target.c_str());
  }
  return Status::Ok();
}

}  // namespace

// OpenSink asks for this, so ChooseDecodedFormat must have set `decoded` by then.
PixelFormat SinkWriter::WrittenFormat(const FrameSink& sink) const { return sink.decoded; }

Status FileSinkWriter::CreateOutput(const FrameSink& sink) {
  const SinkOptions& options = sink.options;
  VINTRELS_TRY(CreatePendingOutput(options.path, options.overwrite, options.inputs, output_));
  // A signal ends the frames, not the output: those written so far stay a valid stream.
  output_.finishOnInterrupt = true;
  return Status::Ok();
}

// The options are copied first because ChooseRawLayout may add a layout taken from the name, and
// ChooseWriter has to see the completed copy. For a writer of one file the output path is checked
// here, before OpenSink.
Status ChooseSink(const SinkOptions& options, FrameSink& sink) {
  sink.options = options;
  VINTRELS_TRY(ChooseRawLayout(options, sink.options));
  VINTRELS_TRY(ChooseWriter(sink.options, sink.writer));
  if (sink.writer->OneFile()) {
    VINTRELS_TRY(CheckOutputPath(options.path, options.overwrite, options.inputs));
  }
  return Status::Ok();
}

// `alpha` is set before the writer is asked, since the writer is handed the sink too.
Status ChooseDecodedFormat(bool yuvStream, bool alphaStream, FrameSink& sink) {
  sink.alpha = alphaStream;
  return sink.writer->DecodedFormat(sink, yuvStream, alphaStream, sink.decoded);
}

// The written geometry differs from the decoded one only in its format; width and height carry
// over, sign included.
Status OpenSink(const FrameLayout& decodedGeometry, std::uint32_t rate, std::uint32_t scale,
                std::size_t frameCount, FrameSink& sink) {
  sink.decodedGeometry = decodedGeometry;
  sink.geometry = {sink.writer->WrittenFormat(sink), decodedGeometry.width,
                   decodedGeometry.height};
  return sink.writer->Open(sink, rate, scale, frameCount);
}

// The sink is const here: results go into the job and working memory into `scratch`, while
// WriteSinkFrame is the step that changes the sink.
Status ConvertSinkFrame(const FrameSink& sink, const std::uint8_t* bitmap, FrameJob& job,
                        SinkScratch& scratch) {
  return sink.writer->Convert(sink, bitmap, job, scratch);
}

// The count rises only after a successful write, and dropped frames count too.
Status WriteSinkFrame(FrameSink& sink, FrameJob& job, bool dropped) {
  VINTRELS_TRY(sink.writer->Write(sink, job, dropped));
  ++sink.frames;
  return Status::Ok();
}

Status CommitSink(FrameSink& sink) { return sink.writer->Commit(sink); }

const char* SinkFormatName(const FrameSink& sink) { return sink.writer->FormatName(sink); }

}  // namespace vintrels::cli
