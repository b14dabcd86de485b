// The YUV4MPEG2 reader on arbitrary bytes, through a memory stream: the header, then frames
// into exact-size YUY2 buffers, whatever the sampling; and the header line written back,
// which must read as the same stream.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/files/y4m.h"

using namespace vintrels::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
  InputFile input;
  input.handle = fmemopen(bytes.data(), bytes.size(), "rb");
  if (input.handle == nullptr) std::abort();
  input.owned = true;
  input.name = "fuzz.y4m";
  input.size = static_cast<std::int64_t>(size);

  Y4mReader reader;
  if (!ReadY4mHeader(input, reader).ok()) return 0;
  (void)EstimateY4mFrames(reader);
  const Y4mHeader& header = reader.header;
  const std::string line = Y4mHeaderLine(header);
  Y4mHeader again;
  if (line.size() < 10 || !ParseY4mParameters(line.substr(9, line.size() - 10), "again", again).ok() ||
      again.width != header.width || again.height != header.height ||
      again.sampling != header.sampling || again.chromaLines != header.chromaLines) {
    std::abort();
  }
  const std::size_t yuy2Bytes = 2 * static_cast<std::size_t>(header.width) * header.height;
  // A frame can only be whole when the input holds it.
  if (Y4mFrameBytes(header) > size) return 0;
  std::vector<std::uint8_t> yuy2(yuy2Bytes);
  std::vector<std::uint8_t> planes(Y4mFrameBytes(header));
  bool got = true;
  for (int i = 0; i < 8 && got; ++i) {
    if (!ReadY4mFrame(reader, yuy2.data(), got).ok()) break;
    if (got) {
      // Planes and YUY2 hold the same samples.
      Yuy2ToY4mPlanes(header, yuy2.data(), planes.data());
      if (planes != reader.planes) std::abort();
    }
  }
  return 0;
}
