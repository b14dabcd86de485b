// The frames that `decode` writes: a YUV4MPEG2 stream, raw frames, a PNG sequence, or an
// uncompressed AVI file (the bitmaps as a host reads them, for programs to import), each
// written by a writer of its own. Writing is split in two, as reading is in frame_source.h:
// a worker turns each decoded bitmap into the output's bytes (a PNG picture it writes
// itself, under its final name in the pending folder), and the calling thread writes them in
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/commands/parallel.h"
#include "cli/files/file_io.h"
#include "cli/files/frames.h"
#include "cli/files/y4m.h"

namespace vintrels::cli {

struct SinkOptions {
  std::string path;                // a file, "-", a picture pattern or a folder
  std::optional<PixelFormat> raw;  // --raw FORMAT, or the output's extension
  bool rgbOrder = false;           // raw RGB in R G B (A) byte order (rgb24, rgba)
  bool bottomUp = false;           // raw rows bottom line first
  bool overwrite = false;
  std::vector<std::string> inputs;  // files the output must not be
};

struct FrameSink;

// Per worker: room for the conversions of one frame.
struct SinkScratch {
  std::vector<std::uint8_t> converted;
  std::vector<std::uint8_t> packed;
};

// One output format: its writer's state and what only it knows. Each format is a writer of
// its own (sink_*.cpp); ChooseSink picks one.
class SinkWriter {
 public:
  virtual ~SinkWriter() = default;
  // The output is one file, checked when the sink is chosen (a folder checks each picture's
  // name when it opens).
  virtual bool OneFile() const { return true; }
  // The bitmap layout to ask of the codec for a stream, or why this output cannot hold it.
  virtual Status DecodedFormat(const FrameSink& sink, bool yuvStream, bool alphaStream,
                               PixelFormat& decoded) const = 0;
  // The layout of the frames as written.
  virtual PixelFormat WrittenFormat(const FrameSink& sink) const;
  virtual Status Open(FrameSink& sink, std::uint32_t rate, std::uint32_t scale,
                      std::size_t frameCount) = 0;
  // Any thread.
  virtual Status Convert(const FrameSink& sink, const std::uint8_t* bitmap, FrameJob& job,
                         SinkScratch& scratch) const = 0;
  // Calling thread, in frame order.
  virtual Status Write(FrameSink& sink, FrameJob& job, bool dropped) = 0;
  virtual Status Commit(FrameSink& sink) = 0;
  virtual const char* FormatName(const FrameSink& sink) const = 0;
  // A y4m output's header: the plain one until OpenSink, then the one written.
  virtual const Y4mHeader* Y4m() const { return nullptr; }
};

// The writers, one per format.
std::unique_ptr<SinkWriter> MakeY4mWriter();
std::unique_ptr<SinkWriter> MakeRawWriter();
std::unique_ptr<SinkWriter> MakePictureWriter();
std::unique_ptr<SinkWriter> MakeAviWriter();

// The writers of one output file (y4m, raw frames, AVI): written under a temporary name
// until it is committed, with the last frame kept for a dropped one to repeat.
class FileSinkWriter : public SinkWriter {
 public:
  Status Commit(FrameSink&) override { return CommitOutput(output_); }

 protected:
  Status CreateOutput(const FrameSink& sink);
  // The bytes to write for `job`: its own, or for a dropped frame the frame before.
  const std::vector<std::uint8_t>& FrameToWrite(FrameJob& job, bool dropped) {
    if (!dropped) previous_.swap(job.output);
    return previous_;
  }

  PendingOutput output_;
  std::vector<std::uint8_t> previous_;
};

struct FrameSink {
  std::unique_ptr<SinkWriter> writer;
  SinkOptions options;
  PixelFormat decoded = PixelFormat::Yuy2;  // the bitmap asked of the codec
  bool alpha = false;                       // the stream has an alpha channel
  FrameLayout decodedGeometry;            // the codec's bitmaps
  FrameLayout geometry;                   // the frames as written
  // What the coded file records, set before OpenSink: its video properties (aspect, fields)
  // for an AVI output; for a y4m output the y4m header of the source, whose parameters and
  // sampling are written instead of the plain 4:2:2 header, and the parameters of the y4m
  // frame headers, frame after frame (the cursor at the first frame to write).
  std::vector<std::uint8_t> aviProperties;
  std::optional<Y4mHeader> y4mSource;
  FrameParameterRuns frameParameters;
  FrameParameterCursor frameCursor;
  std::uint64_t frames = 0;  // written so far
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
