// The frames that `decode` writes: a YUV4MPEG2 stream, raw frames, a PNG sequence, or an
// uncompressed AVI file (the bitmaps as a host reads them, for programs to import). Writing
// is split in two, as reading is in frame_source.h: a worker turns each decoded bitmap into
// the output's bytes (a PNG picture it writes itself, under its final name in the pending
// folder), and the calling thread writes them in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/commands/parallel.h"
#include "cli/files/avi_writer.h"
#include "cli/files/file_io.h"
#include "cli/files/frames.h"
#include "cli/files/y4m.h"

namespace vintrels::cli {

enum class SinkKind { Y4m, Raw, Png, Avi };

struct SinkOptions {
  std::string path;                // a file, "-", a picture pattern or a folder
  std::optional<PixelFormat> raw;  // --raw FORMAT, or the output's extension
  bool rgbOrder = false;           // raw RGB in R G B (A) byte order (rgb24, rgba)
  bool bottomUp = false;           // raw rows bottom line first
  bool overwrite = false;
  std::vector<std::string> inputs;  // files the output must not be
};

struct FrameSink {
  SinkKind kind = SinkKind::Y4m;
  SinkOptions options;
  PixelFormat decoded = PixelFormat::Yuy2;  // the bitmap asked of the codec
  bool alpha = false;                       // the stream has an alpha channel
  FrameLayout decodedGeometry;            // the codec's bitmaps
  FrameLayout geometry;                   // the frames as written
  Y4mHeader y4m;
  // The uncompressed AVI output: the coded file's video properties (aspect, fields) are
  // set in `aviProperties` before OpenSink.
  AviWriter avi;
  std::vector<std::uint8_t> aviProperties;
  // The y4m header of the coded source, set before OpenSink when the file tells it: its
  // parameters and sampling are written instead of the plain 4:2:2 header.
  std::optional<Y4mHeader> y4mSource;
  // The parameters of the y4m frame headers, frame after frame, when the file keeps them.
  FrameParameterRuns frameParameters;
  FrameParameterCursor frameCursor;

  PendingOutput output;
  PendingFolder folder;
  std::string pattern = "frame%06d.png";
  std::vector<std::uint8_t> previous;  // the last frame written, for dropped frames
  std::string previousName;
  std::uint64_t frames = 0;
};

// Per worker: room for the conversions of one frame.
struct SinkScratch {
  std::vector<std::uint8_t> converted;
  std::vector<std::uint8_t> packed;
};

// What the path and options ask to write, checked before any work (a taken output file is
// refused here).
Status ChooseSink(const SinkOptions& options, FrameSink& sink);
// The bitmap layout to ask of the codec for a stream, or why this output cannot hold it.
Status ChooseDecodedFormat(bool yuvStream, bool alphaStream, FrameSink& sink);
// Creates the output for the codec's bitmaps of `decodedGeometry`; `frameCount` frames will
// come (taken picture names are refused now). A rate of 0 means 25 frames a second.
Status OpenSink(const FrameLayout& decodedGeometry, std::uint32_t rate, std::uint32_t scale,
                std::size_t frameCount, FrameSink& sink);
// Any thread: the decoded bitmap of frame job.index into job.output (or a picture job.name).
Status ConvertSinkFrame(const FrameSink& sink, const std::uint8_t* bitmap, FrameJob& job,
                        SinkScratch& scratch);
// Calling thread, in frame order; a dropped frame repeats the one written before.
Status WriteSinkFrame(FrameSink& sink, FrameJob& job, bool dropped);
// Moves the finished output under its name.
Status CommitSink(FrameSink& sink);
// For the summary: "y4m 4:2:2" (or 4:2:0, mono), "AVI yuy2" (bgr24, bgra), or the written
// pixel format's name.
const char* SinkFormatName(const FrameSink& sink);

}  // namespace vintrels::cli
