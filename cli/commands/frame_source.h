// The frames that `encode` and `verify` take in: a YUV4MPEG2 stream, raw frames, a PNG
// sequence, or the uncompressed video of an AVI file. Reading is split in two: the calling thread takes each frame's bytes (or its
// file name) from the input in order, and a worker turns them into the codec's bitmap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/commands/parallel.h"
#include "cli/files/avi_reader.h"
#include "cli/files/file_io.h"
#include "cli/files/frames.h"
#include "cli/files/raw_frames.h"
#include "cli/files/y4m.h"

namespace vintrels::cli {

enum class SourceKind { Y4m, Raw, Png, Avi };

struct SourceOptions {
  std::string path;                 // a file, "-", a picture pattern or a folder
  std::optional<FrameLayout> raw;  // --raw WIDTHxHEIGHT:FORMAT
  bool rgbOrder = false;            // raw RGB pixels in R G B (A) byte order
  bool bottomUp = false;            // raw rows run bottom line first
  bool dropAlpha = false;           // code 32-bit pictures as 24-bit RGB
  // An input that ends inside a frame (a cut file or pipe) ends before that frame, and the
  // frames before it are kept (source.endedInsideFrame says why); otherwise it is refused as
  // damage (--strict).
  bool keepWholeFrames = false;
  // A damaged AVI input: its frames up to the damage, or an error.
  AviDamage aviDamage = AviDamage::Recover;
};

struct FrameSource {
  SourceKind kind = SourceKind::Y4m;
  std::string description;  // for messages: "a YUV4MPEG2 stream", ...
  FrameLayout fileGeometry;  // the frames as the input holds them
  FrameLayout geometry;      // the bitmaps handed to the codec
  bool dropAlpha = false;
  bool rgbOrder = false;  // raw RGB in R G B (A) byte order: red and blue exchanged
  bool rateKnown = false;
  std::uint32_t rate = 25;
  std::uint32_t scale = 1;
  std::int64_t frameCount = -1;  // -1 when unknown until the end
  std::vector<std::string> paths;  // every input file (outputs must differ)
  bool keepWholeFrames = false;
  std::string endedInsideFrame;  // why the input ended early, when it did

  InputFile input;
  Y4mReader y4m;
  RawReader raw;
  std::vector<std::string> pictures;
  std::size_t nextPicture = 0;

  // An AVI input: its frames are Windows bitmaps (24-bit rows padded to 4 bytes), RGB ones
  // bottom-up unless the height is negative, YUV ones top-down.
  AviFile avi;
  bool aviTopDown = false;
  std::size_t aviRowBytes = 0;
  std::size_t nextFrame = 0;
  std::vector<std::uint8_t> lastFrame;  // a dropped (empty) frame repeats it
  std::uint64_t repeatedFrames = 0;      // dropped frames read so far
};

// True when the input was an AVI file found damaged (source.avi says where).
inline bool SourceDamaged(const FrameSource& source) {
  return source.kind == SourceKind::Avi && source.avi.damaged();
}

Status OpenSource(const SourceOptions& options, FrameSource& source);
// Calling thread: the next frame's bytes into job.input (a picture's name into job.name, a
// y4m frame's header parameters too: " Ib" for "FRAME Ib").
Status ReadSourceFrame(FrameSource& source, FrameJob& job, bool& more);
// The same without keepWholeFrames' leniency.
Status ReadStoredFrame(FrameSource& source, FrameJob& job, bool& more);
// Any thread: the frame of `job` as the codec's bitmap (BitmapFrameBytes(source.geometry)).
Status ConvertSourceFrame(const FrameSource& source, const FrameJob& job,
                          std::vector<std::uint8_t>& bitmap);

}  // namespace vintrels::cli
