// Differential: a raw frame of a kind, size, settings and pixels taken from the input is
// compressed through DriverProc as a host does it, decompressed back, and must come out as it
// went in (the RGB-to-YUY2 conversion is compared with the converter). Every buffer is exact.
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec_instance.h"
#include "encode/rgb_to_yuy2.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vintrels;
using namespace vintrels::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpSettingsFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t kindByte = in.Byte(), methods = in.Byte();
  const LONG width = 1 + in.Byte() % 48, height = 1 + in.Byte() % 40;
  // Sometimes memory runs out after a few allocations: every step may then refuse, but
  // nothing may crash, and whatever succeeds must still be exact.
  const bool failing = (methods & 0x80) != 0;
  FailAllocationsAfterForTesting(failing ? in.Byte() % 8 : -1);
  constexpr DWORD kCompressions[] = {FOURCC_YUY2, FOURCC_UYVY, BI_RGB, BI_RGB};
  constexpr WORD kBits[] = {16, 16, 24, 32};
  const int kind = kindByte & 3;
  const bool yuv = kind < 2;
  constexpr int kYuvMethods[] = {0, 1, 2, 2};
  constexpr int kRgbMethods[] = {0, 64, 65, -1};
  const int rgbMethod = kRgbMethods[(methods >> 2) & 3];
  const bool convert = kind == 2 && rgbMethod == -1;
  WriteSettings(std::string("full_size_buffer=") + ((methods & 0x20) ? "0" : "1") +
                "\n[general]\nyuy2method=" + std::to_string(kYuvMethods[methods & 3]) +
                "\nrgbmethod=" + std::to_string(rgbMethod) + "\nenable_rgba=1" +
                "\nfield_threshold=" + std::to_string((kindByte >> 2) % 48) + "\n");

  Block input = HeaderBlock(40);
  BITMAPINFOHEADER& ih = *input.header();
  ih.biSize = 40;
  ih.biWidth = width;
  ih.biHeight = height;
  ih.biPlanes = 1;
  ih.biBitCount = kBits[kind];
  ih.biCompression = kCompressions[kind];
  const std::size_t rowBytes = RawRowBytes(ih.biCompression, ih.biBitCount, width);
  ih.biSizeImage = static_cast<DWORD>(rowBytes * height);
  // The pixels: the input's bytes, then a pattern seeded by them.
  Block pixels(ih.biSizeImage);
  std::uint32_t state = static_cast<std::uint32_t>(size) * 2654435761u;
  for (std::size_t i = 0; i < pixels.size; ++i) {
    state = state * 1664525u + 1013904223u;
    pixels.data()[i] = in.Remaining() > 0 ? in.Byte() : static_cast<std::uint8_t>(state >> 24);
  }

  Codec codec;
  if (!codec.ok()) {
    if (!failing) std::abort();
    return 0;
  }
  // 4:2:2 streams need pixel pairs; 24-bit RGB of any width has an RGB stream.
  const bool odd = (width & 1) != 0;
  if ((codec.Send(ICM_COMPRESS_QUERY, P(&ih), 0) == ICERR_OK) != !(yuv && odd)) std::abort();
  const LRESULT formatSize = codec.Send(ICM_COMPRESS_GET_FORMAT, P(&ih), 0);
  if ((formatSize > 0) != !((yuv || convert) && odd)) std::abort();
  if (formatSize <= 0) return 0;
  if (formatSize < 44) std::abort();
  Block output = HeaderBlock(static_cast<std::size_t>(formatSize));
  BITMAPINFOHEADER& oh = *output.header();
  if (codec.Send(ICM_COMPRESS_GET_FORMAT, P(&ih), P(&oh)) != ICERR_OK) std::abort();
  if (codec.Send(ICM_COMPRESS_QUERY, P(&ih), P(&oh)) != ICERR_OK) std::abort();
  const LRESULT bound = codec.Send(ICM_COMPRESS_GET_SIZE, P(&ih), P(&oh));
  if (bound <= 0) std::abort();
  const LRESULT begun = codec.Send(ICM_COMPRESS_BEGIN, P(&ih), P(&oh));
  if (begun != ICERR_OK && !(failing && begun == ICERR_MEMORY)) std::abort();
  Block coded(static_cast<std::size_t>(bound), 0xEE);
  DWORD chunkId = 0, frameFlags = 0;
  ICCOMPRESS compress = {};
  compress.lpbiOutput = &oh;
  compress.lpOutput = coded.data();
  compress.lpbiInput = &ih;
  compress.lpInput = pixels.data();
  compress.lpckid = &chunkId;
  compress.lpdwFlags = &frameFlags;
  const LRESULT compressed = codec.Send(ICM_COMPRESS, P(&compress), sizeof compress);
  codec.Send(ICM_COMPRESS_END);
  // Only the classic smaller size answer may be too small for a frame.
  if (compressed != ICERR_OK) {
    if (!(methods & 0x20) && begun == ICERR_OK) std::abort();
    return 0;
  }
  if (begun != ICERR_OK) std::abort();
  if (oh.biSizeImage == 0 || oh.biSizeImage > static_cast<DWORD>(bound)) std::abort();

  // Back, from an exact copy of the coded frame, to the raw kind it came from (RGB streams
  // may also be asked for 32-bit output).
  Block frame(oh.biSizeImage);
  std::memcpy(frame.data(), coded.data(), frame.size);
  const bool to32 = kind == 2 && !convert && (methods & 0x40);
  Block decodedHeader = HeaderBlock(40);
  BITMAPINFOHEADER& dh = *decodedHeader.header();
  dh = ih;
  dh.biSizeImage = 0;
  if (to32) dh.biBitCount = 32;
  if (yuv || convert) {
    dh.biCompression = FOURCC_YUY2;
    dh.biBitCount = 16;
  }
  const std::size_t outRow = RawRowBytes(dh.biCompression, dh.biBitCount, width);
  Block decoded(outRow * height, 0xEE);
  if (codec.Send(ICM_DECOMPRESS_QUERY, P(&oh), P(&dh)) != ICERR_OK) std::abort();
  const LRESULT decompressBegun = codec.Send(ICM_DECOMPRESS_BEGIN, P(&oh), P(&dh));
  if (decompressBegun != ICERR_OK && !(failing && decompressBegun == ICERR_MEMORY)) std::abort();
  ICDECOMPRESS decompress = {};
  decompress.lpbiInput = &oh;
  decompress.lpInput = frame.data();
  decompress.lpbiOutput = &dh;
  decompress.lpOutput = decoded.data();
  const LRESULT decompressed = codec.Send(ICM_DECOMPRESS, P(&decompress), sizeof decompress);
  codec.Send(ICM_DECOMPRESS_END);
  if (decompressed != ICERR_OK) {
    if (!(failing && decompressed == ICERR_MEMORY)) std::abort();
    return 0;
  }

  // What must come back.
  std::vector<std::uint8_t> expected(decoded.size, 0);
  const std::uint8_t* src = pixels.data();
  if (convert) {
    std::vector<std::uint8_t> packed(3 * width * height);
    for (LONG y = 0; y < height; ++y) {
      std::memcpy(&packed[3 * width * y], src + rowBytes * y, 3 * width);
    }
    Rgb24ToYuy2(packed.data(), expected.data(), width, height);
  } else {
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) {
        const std::uint8_t* p = src + rowBytes * y;
        std::uint8_t* q = expected.data() + outRow * y;
        if (kind == 1) {
          // UYVY comes back in the YUY2 order.
          q[2 * x] = p[2 * x + 1];
          q[2 * x + 1] = p[2 * x];
        } else {
          const int bytes = kind == 0 ? 2 : kind == 2 ? 3 : 4;
          const int outBytes = to32 ? 4 : bytes;
          std::memcpy(q + outBytes * x, p + bytes * x, bytes);
        }
      }
    }
  }
  if (std::memcmp(expected.data(), decoded.data(), decoded.size) != 0) {
    std::fprintf(stderr, "round trip differs: kind %d, %dx%d, methods %#x\n", kind, width, height,
                 methods);
    std::abort();
  }
  return 0;
}
