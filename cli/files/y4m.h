// YUV4MPEG2 streams with 4:2:2 8-bit chroma. Their planes hold exactly the samples of a YUY2
// frame, so reading and writing them is a lossless repacking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/files/file_io.h"
#include "cli/files/status.h"

namespace vintrels::cli {

struct Y4mHeader {
  int width = 0;
  int height = 0;
  std::uint32_t rateNumerator = 25;
  std::uint32_t rateDenominator = 1;
};

struct Y4mReader {
  InputFile* input = nullptr;
  Y4mHeader header;
  std::uint64_t headerBytes = 0;  // the stream header line, newline included
  std::size_t framesRead = 0;
  std::vector<std::uint8_t> planes;
};

Status ReadY4mHeader(InputFile& input, Y4mReader& reader);
// Reads the next frame as YUY2 (2 * width * height bytes). `got` is false at the end.
Status ReadY4mFrame(Y4mReader& reader, std::uint8_t* yuy2, bool& got);
// The same, leaving the frame in its planes (for PlanarToYuy2 elsewhere).
Status ReadY4mPlanes(Y4mReader& reader, std::vector<std::uint8_t>& planes, bool& got);
// The number of frames when the input is a file of plain frames; -1 when it cannot be known.
std::int64_t EstimateY4mFrames(const Y4mReader& reader);

// The header every decoded stream gets: the frame rate of the AVI, progressive, aspect
// unknown.
std::string Y4mHeaderLine(const Y4mHeader& header);
Status WriteY4mHeader(PendingOutput& output, const Y4mHeader& header);
Status WriteY4mFrame(PendingOutput& output, const Y4mHeader& header, const std::uint8_t* yuy2,
                     std::vector<std::uint8_t>& scratch);

// The planes of a 4:2:2 frame and the YUY2 frame with the same samples.
void PlanarToYuy2(const std::uint8_t* planes, std::uint8_t* yuy2, int width, int height);
void Yuy2ToPlanar(const std::uint8_t* yuy2, std::uint8_t* planes, int width, int height);

}  // namespace vintrels::cli
