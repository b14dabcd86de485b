// The YUV4MPEG2 reader on arbitrary bytes, through a memory stream: the header, then frames
// into exact-size YUY2 buffers.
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
  (void)Y4mHeaderLine(reader.header);
  const std::size_t frameBytes =
      2 * static_cast<std::size_t>(reader.header.width) * reader.header.height;
  // A frame can only be whole when the input holds it.
  if (frameBytes > size) return 0;
  std::vector<std::uint8_t> yuy2(frameBytes);
  std::vector<std::uint8_t> planes(frameBytes);
  bool got = true;
  for (int i = 0; i < 8 && got; ++i) {
    if (!ReadY4mFrame(reader, yuy2.data(), got).ok()) break;
    if (got) {
      // Planes and YUY2 hold the same samples.
      Yuy2ToPlanar(yuy2.data(), planes.data(), reader.header.width, reader.header.height);
      if (planes != reader.planes) std::abort();
    }
  }
  return 0;
}
