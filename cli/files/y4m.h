// YUV4MPEG2 streams with 8-bit samples: 4:2:2 (C422), whose planes hold exactly the samples of
// a YUY2 frame; 4:2:0 (C420, C420jpeg, C420paldv, C420mpeg2, or no chroma tag), whose chroma
// lines each stand on two lines of the YUY2 frame; and luma alone (Cmono), with constant
// chroma. Each is a lossless repacking, undone exactly on the way back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/base/status.h"
#include "cli/files/file_io.h"
#include "cli/files/tool_record.h"

namespace vintrels::cli {

struct Y4mHeader {
  int width = 0;
  int height = 0;
  std::uint32_t rateNumerator = 25;
  std::uint32_t rateDenominator = 1;
  Y4mSampling sampling = Y4mSampling::C422;
  ChromaLines chromaLines = ChromaLines::Frame;  // of 4:2:0 streams
  char interlace = 0;                // the I tag: 'p', 't', 'b', 'm' or '?'; 0 when absent
  std::uint32_t aspectNumerator = 0;  // the A tag, the pixel aspect; 0:0 when unknown
  std::uint32_t aspectDenominator = 0;
  // The header's parameters as read, behind "YUV4MPEG2" (" W720 H576 F25:1 ..."); empty for
  // the header that decode writes when it knows nothing of the source.
  std::string parameters;
};

struct Y4mReader {
  InputFile* input = nullptr;
  Y4mHeader header;
  std::uint64_t headerBytes = 0;  // the stream header line, newline included
  std::size_t framesRead = 0;
  std::string frameParameters;  // of the frame read last: its header behind "FRAME"
  std::size_t framesWithParameters = 0;
  std::string firstFrameParameters;  // the first frame's that had any, for messages
  std::vector<std::uint8_t> planes;
};

Status ReadY4mHeader(InputFile& input, Y4mReader& reader);
// The stream header's parameters (behind "YUV4MPEG2") into `header`; `name` is the stream's
// in messages. Refuses what the tool cannot code without loss, saying what to convert to.
Status ParseY4mParameters(const std::string& parameters, const std::string& name,
                          Y4mHeader& header);
// Reads the next frame as YUY2 (2 * width * height bytes). `got` is false at the end.
Status ReadY4mFrame(Y4mReader& reader, std::uint8_t* yuy2, bool& got);
// The same, leaving the frame in its planes (for Y4mPlanesToYuy2 elsewhere).
Status ReadY4mPlanes(Y4mReader& reader, std::vector<std::uint8_t>& planes, bool& got);
// The number of frames when the input is a file of plain frames; -1 when it cannot be known.
std::int64_t EstimateY4mFrames(const Y4mReader& reader);
// The bytes of one frame's planes.
std::size_t Y4mFrameBytes(const Y4mHeader& header);

// The header line to write: the recorded parameters, with the width, height and rate of
// `header` where they differ from the recorded ones; without parameters, the rate of the
// AVI, progressive, aspect unknown.
std::string Y4mHeaderLine(const Y4mHeader& header);
// The header line that has nothing to record: the one written without parameters.
bool IsPlainY4mHeader(const Y4mHeader& header);
Status WriteY4mHeader(PendingOutput& output, const Y4mHeader& header);
Status WriteY4mFrame(PendingOutput& output, const Y4mHeader& header, const std::uint8_t* yuy2,
                     std::vector<std::uint8_t>& scratch);

// A frame's planes (Y4mFrameBytes) and the YUY2 frame with the same samples.
void Y4mPlanesToYuy2(const Y4mHeader& header, const std::uint8_t* planes, std::uint8_t* yuy2);
void Yuy2ToY4mPlanes(const Y4mHeader& header, const std::uint8_t* yuy2, std::uint8_t* planes);

// True when writing the YUY2 frame with the header's sampling loses nothing: for 4:2:0 the
// lines that share a chroma line carry the same chroma, for mono all chroma is 128. A frame
// that fails holds 4:2:2 chroma its record does not say.
bool SamplingHoldsFrame(const Y4mHeader& header, const std::uint8_t* yuy2);
// The header for writing such frames as they are: 4:2:2, its C tag made C422.
void WidenToC422(Y4mHeader& header);

// The 4:2:2 case of the two above.
void PlanarToYuy2(const std::uint8_t* planes, std::uint8_t* yuy2, int width, int height);
void Yuy2ToPlanar(const std::uint8_t* yuy2, std::uint8_t* planes, int width, int height);

}  // namespace vintrels::cli
