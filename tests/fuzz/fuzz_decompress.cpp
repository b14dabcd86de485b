// A host that decompresses one frame of a made-up stream: the input picks the header's fields,
// method and depth bytes and table text (a built-in one or raw bytes), the output kind and the
// settings; the rest is the frame. Headers, frame and output all sit in exact-size blocks.
#include <cstdlib>
#include <string>

#include "codec/codec_instance.h"
#include "format/header.h"
#include "huffman/builtin_tables.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vintrels;
using namespace vintrels::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpSettingsFolder();
  return 0;
}

namespace {

const TableText* const kTexts[] = {&yuy2LeftTables, &yuy2GradientTables, &yuy2MedianTables,
                                   &rgbLeftTables,  &rgbLeftDecorrTables, &rgbGradientDecorrTables};

LONG Side(std::uint8_t raw, bool extreme) {
  if (extreme) {
    constexpr LONG kOdd[] = {0, -1, INT32_MIN, INT32_MAX, 0x10000, 46341, -2, 3};
    return kOdd[raw & 7];
  }
  return static_cast<std::int8_t>(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t flags = in.Byte(), bits = in.Byte(), method = in.Byte(), depth = in.Byte();
  const std::uint8_t shape = in.Byte(), w = in.Byte(), h = in.Byte();

  WriteSettings(std::string("rgboutput=") + ((flags & 0x40) ? "1" : "0") +
                "\nignore_topdown=" + ((bits & 0x20) ? "1" : "0") +
                "\ndecomp_swap_fields=" + ((bits & 0x40) ? "1" : "0") +
                "\n[general]\nfield_threshold=" + ((flags & 0x20) ? "4" : "288") + "\n");

  // The header: a compressed one, or a raw 4:2:2 one for the conversion routes.
  const int compression = shape & 3;
  constexpr WORD kBitCounts[] = {16, 24, 32, 8};
  const WORD bitCount = static_cast<WORD>(kBitCounts[bits & 3] + ((bits >> 2) & 7));
  const bool methodInBitCount = (bitCount & 7) != 0;
  const std::size_t textOffset = methodInBitCount ? 40 : kTableTextOffset;
  const int tableChoice = flags & 7;
  const std::uint8_t* text = nullptr;
  std::size_t textSize = 0;
  if (tableChoice < 6) {
    text = kTexts[tableChoice]->bytes;
    textSize = kTexts[tableChoice]->size;
  } else if (tableChoice == 7) {
    textSize = in.Take(in.Word() % 1600, text);
  }
  std::size_t biSize = tableChoice == 6 ? 40 : textOffset + textSize + ((shape >> 4) & 3);
  if (compression >= 2) biSize = 40;
  Block input = HeaderBlock(biSize);
  BITMAPINFOHEADER& ih = *input.header();
  ih.biSize = static_cast<DWORD>(biSize);
  ih.biWidth = Side(w, shape & 4);
  ih.biHeight = Side(h, shape & 8);
  ih.biPlanes = 1;
  ih.biBitCount = compression >= 2 ? 16 : bitCount;
  ih.biCompression = compression == 2 ? FOURCC_YUY2 : compression == 3 ? FOURCC_UYVY : FOURCC_QVNT;
  if (compression < 2 && biSize > 40) {
    std::uint8_t* bytes = input.data();
    if (!methodInBitCount) {
      bytes[kMethodByte] = method;
      if (biSize > kDepthByte) bytes[kDepthByte] = depth;
    }
    if (textSize > 0) std::memcpy(bytes + textOffset, text, textSize);
  }

  // The frame: all that is left, stated exactly.
  Block frame(in.Remaining());
  if (frame.size == 0) return 0;
  std::memcpy(frame.data(), in.Rest(), frame.size);
  ih.biSizeImage = static_cast<DWORD>(frame.size);

  // Memory that runs out after a few allocations.
  FailAllocationsAfterForTesting((shape & 0x40) ? h & 7 : -1);
  Codec codec;
  if (!codec.ok()) return 0;
  codec.Send(ICM_DECOMPRESS_QUERY, P(input.header()), 0);
  if (codec.Send(ICM_DECOMPRESS_GET_FORMAT, P(input.header()), 0) != 40) std::abort();
  Block output = HeaderBlock(40);
  BITMAPINFOHEADER& oh = *output.header();
  const LRESULT proposed = codec.Send(ICM_DECOMPRESS_GET_FORMAT, P(input.header()), P(&oh));
  const int outputChoice = (flags >> 3) & 3;
  if (proposed != ICERR_OK || outputChoice != 0) {
    // Asked for a format of the host's own choosing.
    constexpr DWORD kCompressions[] = {FOURCC_YUY2, FOURCC_YUY2, BI_RGB, BI_RGB};
    constexpr WORD kOutBits[] = {16, 16, 24, 32};
    oh = BITMAPINFOHEADER{};
    oh.biSize = 40;
    oh.biWidth = ih.biWidth;
    oh.biHeight = ih.biHeight;
    oh.biPlanes = 1;
    oh.biCompression = kCompressions[outputChoice];
    oh.biBitCount = kOutBits[outputChoice];
  }
  if ((bits & 0x80) && oh.biHeight != INT32_MIN) oh.biHeight = -oh.biHeight;
  codec.Send(ICM_DECOMPRESS_QUERY, P(input.header()), P(&oh));
  codec.Send(ICM_DECOMPRESS_BEGIN, P(input.header()), P(&oh));
  // The host's frame: its rows for the stated size. Frames over 1 MiB are only begun, so that
  // runs stay fast.
  const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(oh.biHeight));
  const std::uint64_t outBytes =
      oh.biWidth > 0 ? RawRowBytes(oh.biCompression, oh.biBitCount, oh.biWidth) * rows : 0;
  if (outBytes > (1u << 20)) {
    codec.Send(ICM_DECOMPRESS_END);
    return 0;
  }
  Block out(static_cast<std::size_t>(outBytes), 0xEE);
  ICDECOMPRESS record = {};
  record.lpbiInput = input.header();
  record.lpInput = frame.data();
  record.lpbiOutput = &oh;
  record.lpOutput = out.data();
  codec.Send(ICM_DECOMPRESS, P(&record), sizeof record);
  // The same stream again with the frame cut short, as a damaged file hands it over; or a
  // frame whose header changed one byte, which begins a new stream.
  ih.biSizeImage = static_cast<DWORD>(frame.size / 2 + (frame.size & 1));
  // biSize and biSizeImage stay: they state what the host's blocks hold.
  const std::size_t changed = method % input.size;
  if ((shape & 0x80) && changed >= 4 && (changed < 20 || changed >= 24)) {
    input.data()[changed] ^= static_cast<std::uint8_t>(depth | 1);
  }
  codec.Send(ICM_DECOMPRESS, P(&record), sizeof record);
  codec.Send(ICM_DECOMPRESS_END);
  return 0;
}
