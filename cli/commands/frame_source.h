// The frames that `encode` and `verify` take in: a YUV4MPEG2 stream, raw frames, a PNG
// sequence, or the uncompressed video of an AVI file, each read by a reader of its own.
// Reading is split in two: the calling thread takes each frame's bytes (or its file name)
// from the input in order, and a worker turns them into the codec's bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/commands/parallel.h"
#include "cli/files/avi_reader.h"
#include "cli/files/file_io.h"
#include "cli/files/frames.h"
#include "cli/files/y4m.h"

namespace vintrels::cli {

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

struct FrameSource;

// One input format: its reader's state and what only it knows. Each format is a reader of
// its own (source_*.cpp); OpenSource picks one.
class SourceReader {
 public:
  virtual ~SourceReader() = default;
  // Opens the input and fills in the source's description, geometry, rate and frame count.
  virtual Status Open(const SourceOptions& options, FrameSource& source) = 0;
  // Calling thread, in order: the next frame's bytes (or what a worker needs to read them).
  virtual Status Read(FrameSource& source, FrameJob& job, bool& more) = 0;
  // Any thread: the frame of `job` as the codec's bitmap, already sized.
  virtual Status Convert(const FrameSource& source, const FrameJob& job,
                         std::uint8_t* bitmap) const = 0;
  // A second reader of the same options reads the same frames again from the start.
  virtual bool Rereadable(const FrameSource& source) const = 0;
  // A frame as the input holds it, for the ratio.
  virtual std::uint64_t HeldFrameBytes(const FrameSource& source) const;
  // Workers read the frames themselves: the calling thread hands them names, not bytes.
  virtual bool ReadByWorkers() const { return false; }
  // Frames the reader keeps besides those in flight (a dropped frame repeats the last).
  virtual unsigned KeptFrames() const { return 0; }
  // What only one format has: a y4m stream's header and frame headers, an AVI file.
  virtual const Y4mReader* Y4m() const { return nullptr; }
  virtual AviFile* Avi() { return nullptr; }
  virtual const AviFile* Avi() const { return nullptr; }
};

// The readers, one per format.
std::unique_ptr<SourceReader> MakeY4mReader();
std::unique_ptr<SourceReader> MakeRawReader();
std::unique_ptr<SourceReader> MakePictureReader();
std::unique_ptr<SourceReader> MakeAviReader();

struct FrameSource {
  std::unique_ptr<SourceReader> reader;
  std::string description;  // for messages: "a YUV4MPEG2 stream", ...
  FrameLayout fileGeometry;  // the frames as the input holds them
  FrameLayout geometry;      // the bitmaps handed to the codec
  bool rateKnown = false;
  std::uint32_t rate = 25;
  std::uint32_t scale = 1;
  std::int64_t frameCount = -1;  // -1 when unknown until the end
  std::vector<std::string> paths;  // every input file (outputs must differ)
  bool keepWholeFrames = false;
  std::string endedInsideFrame;  // why the input ended early, when it did
  std::uint64_t repeatedFrames = 0;  // dropped frames read so far
  // The input read as one stream of bytes (y4m, raw frames), and for telling kinds apart.
  InputFile input;
};

// True when the input was an AVI file found damaged (its reader says where).
inline bool SourceDamaged(const FrameSource& source) {
  return source.reader && source.reader->Avi() && source.reader->Avi()->damaged();
}
// 32-bit pixels to 24-bit ones, order kept.
void DropAlpha(const std::uint8_t* bgra, std::uint8_t* bgr, std::size_t pixels);
// A frame of packed rows in the file's layout as the codec's bitmap, its alpha dropped when
// the codec takes 24-bit frames of 32-bit ones.
void PackedSourceToBitmap(const FrameSource& source, const std::uint8_t* packed,
                          std::uint8_t* bitmap, bool topDown);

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
