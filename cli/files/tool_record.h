// The tool's own record of a stream, kept in the 'strd' chunk of the video stream: what the
// coded frames do not say themselves (the field threshold they were coded with) and what the
// source said about its pictures that the AVI headers cannot hold (a YUV4MPEG2 stream's
// header and its chroma sampling), so that `decode` gives that source back.
//
// The record is a run of entries, each a tag, its size (header included) and its fields:
//   'vnfT'  12 bytes: the field threshold (int32). Always first, in the layout earlier
//           versions of the tool read.
//   'vnfY'  the YUV4MPEG2 source: version (u16), sampling (u8), chroma lines (u8), the length
//           of the header's parameters (u16) and the parameters as read (" W720 H576 ...").
//           Later versions append fields; a reader takes what it knows and skips the rest.
// Unknown entries are skipped. Nothing outside the chunk is read, whatever a size says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/files/avi_format.h"
#include "format/chroma_lines.h"

namespace vintrels::cli {

constexpr std::uint32_t kY4mRecordTag = Fourcc("vnfY");
constexpr std::uint16_t kY4mRecordVersion = 1;
// As long as a stream header line may be.
constexpr std::size_t kMaxRecordedParameters = 4096;

// How a YUV4MPEG2 stream's chroma planes were coded through the 4:2:2 stream.
enum class Y4mSampling : std::uint8_t {
  C422 = 0,  // the planes are the YUY2 frame's samples
  C420 = 1,  // each chroma line stands on two lines of the frame
  Mono = 2,  // no chroma: the frame's chroma is constant (128)
};

struct Y4mSourceRecord {
  Y4mSampling sampling = Y4mSampling::C422;
  ChromaLines chromaLines = ChromaLines::Frame;
  std::string parameters;  // of the stream header, behind "YUV4MPEG2"
};

struct ToolRecord {
  std::optional<std::int32_t> fieldThreshold;
  std::optional<Y4mSourceRecord> y4m;
};

// The parameters of each y4m frame header ("FRAME Ib" gives " Ib") in runs of frames with the
// same text. They are known only once every frame is read, so they travel in a chunk of their
// own behind the frames (kToolChunk, in the last RIFF): version (u16), zero (u16), frames
// (u32), runs (u32), then each run's frames (u32), text length (u16) and text.
struct FrameParameterRuns {
  struct Run {
    std::uint32_t frames = 0;
    std::string parameters;
  };
  std::vector<Run> runs;
  std::uint64_t frames = 0;
  std::size_t bytes = 0;  // of the chunk so far
  bool any = false;       // some frame has parameters
  bool complete = true;   // false once the runs outgrew kMaxFrameParameterBytes
};
constexpr std::size_t kMaxFrameParameterBytes = std::size_t{1} << 19;

void AddFrameParameters(FrameParameterRuns& runs, const std::string& parameters);
// Empty when no frame had parameters or they did not fit.
std::vector<std::uint8_t> BuildFrameParameters(const FrameParameterRuns& runs);
// False (and no runs) for a chunk that is damaged anywhere.
bool ParseFrameParameters(const std::vector<std::uint8_t>& chunk, FrameParameterRuns& runs);
// Frame after frame, in order: the next frame's parameters ("" past the runs).
struct FrameParameterCursor {
  std::size_t run = 0;
  std::uint32_t used = 0;
};
const std::string& NextFrameParameters(const FrameParameterRuns& runs,
                                       FrameParameterCursor& cursor);

std::vector<std::uint8_t> BuildToolRecord(const ToolRecord& record);
// What the record holds; entries that are damaged or unknown are left out. Data of other
// programs gives an empty record.
ToolRecord ParseToolRecord(const std::vector<std::uint8_t>& streamData);

}  // namespace vintrels::cli
