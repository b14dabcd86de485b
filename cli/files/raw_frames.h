// Raw frames: a file or standard input holding nothing but frames of one size and layout,
// packed rows, top line first unless told otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/base/status.h"
#include "cli/files/file_io.h"
#include "cli/files/frames.h"

namespace vintrels::cli {

struct RawReader {
  InputFile* input = nullptr;
  FrameLayout geometry;
  bool topDown = true;
  std::size_t framesRead = 0;
  std::vector<std::uint8_t> packed;
};

// Refuses a file whose size is not a whole number of frames before anything is read, as
// damage, when `wholeFramesOnly` or when it holds no whole frame; otherwise its last part of
// a frame is met when it is read, as a pipe's is.
Status OpenRawReader(InputFile& input, const FrameLayout& geometry, bool topDown,
                     RawReader& reader, bool wholeFramesOnly = true);
// Reads the next frame into the codec's bitmap layout (BitmapFrameBytes). `got` is false at
// the end; a part of a frame at the end is an error.
Status ReadRawFrame(RawReader& reader, std::uint8_t* bitmap, bool& got);
std::int64_t EstimateRawFrames(const RawReader& reader);

Status WriteRawFrame(PendingOutput& output, const FrameLayout& geometry, bool topDown,
                     const std::uint8_t* bitmap, std::vector<std::uint8_t>& scratch);

}  // namespace vintrels::cli
