// Frames through the codec as a host sends them, and what each output must hold.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decode/yuv_to_rgb.h"
#include "encode/rgb_to_yuy2.h"
#include "tests/driver/driver_host.h"

namespace vintrels::testing {

using Bytes = std::vector<std::uint8_t>;

inline LONG Magnitude(LONG height) { return height < 0 ? -height : height; }

// Sends one ICM_COMPRESS into an output buffer of `bufferSize` bytes (the size the codec
// answers for the pair when 0). On success `coded` holds exactly the frame's bytes.
inline LRESULT CompressOne(const Codec& codec, BITMAPINFOHEADER* input, const Bytes& frame,
                           BITMAPINFOHEADER* output, Bytes& coded, std::size_t bufferSize = 0) {
  if (bufferSize == 0) {
    const LRESULT size = Send(ICM_COMPRESS_GET_SIZE, P(input), P(output));
    EXPECT_GT(size, 0);
    bufferSize = size > 0 ? static_cast<std::size_t>(size) : 1;
  }
  GuardedBuffer buffer(bufferSize);
  Bytes source = frame;  // exactly the frame: reading past it is caught
  DWORD ckid = 0, flags = 0;
  ICCOMPRESS record = {};
  record.lpbiInput = input;
  record.lpInput = source.data();
  record.lpbiOutput = output;
  record.lpOutput = buffer.data();
  record.lpckid = &ckid;
  record.lpdwFlags = &flags;
  const LRESULT result = codec.Send(ICM_COMPRESS, P(&record), sizeof record);
  EXPECT_TRUE(buffer.GuardIntact());
  EXPECT_EQ(source, frame);
  if (result == ICERR_OK) {
    EXPECT_EQ(ckid, FOURCC_QVNT);
    EXPECT_EQ(flags, AVIIF_KEYFRAME);
    EXPECT_LE(output->biSizeImage, bufferSize);
    coded = buffer.Contents(output->biSizeImage);
  }
  return result;
}

// Sends one ICM_DECOMPRESS of `data` (stated in the input's biSizeImage) into an output
// buffer of exactly the frame's bitmap rows.
inline LRESULT DecompressOne(const Codec& codec, BITMAPINFOHEADER* input, const Bytes& data,
                             BITMAPINFOHEADER* output, Bytes& decoded) {
  input->biSizeImage = static_cast<DWORD>(data.size());
  Bytes source = data;
  const FormatKind kind = ClassifyFormat(output);
  GuardedBuffer buffer(FrameBytes(kind, output->biWidth, Magnitude(output->biHeight)));
  ICDECOMPRESS record = {};
  record.lpbiInput = input;
  record.lpInput = source.data();
  record.lpbiOutput = output;
  record.lpOutput = buffer.data();
  const LRESULT result = codec.Send(ICM_DECOMPRESS, P(&record), sizeof record);
  EXPECT_TRUE(buffer.GuardIntact());
  if (result == ICERR_OK) {
    EXPECT_EQ(output->biSizeImage, buffer.size());
    decoded = buffer.Contents();
  }
  return result;
}

// YUY2 byte order of a UYVY frame.
inline Bytes UyvyToYuy2Order(const Bytes& uyvy) {
  Bytes yuy2(uyvy.size());
  for (std::size_t i = 0; i + 1 < uyvy.size(); i += 2) {
    yuy2[i] = uyvy[i + 1];
    yuy2[i + 1] = uyvy[i];
  }
  return yuy2;
}

// What a stream of `stream` kind holds for a raw frame of `input` kind: the top-down YUY2
// frame, or packed RGB lines.
inline Bytes StreamContent(FormatKind input, FormatKind stream, LONG width, LONG height,
                           const Bytes& frame) {
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  if (stream == KIND_CODED_YUY2 || stream == KIND_YUY2) {
    if (input == KIND_YUY2) return frame;
    if (input == KIND_UYVY) return UyvyToYuy2Order(frame);
    const Bytes lines = PackedLines(frame, RowBytes(KIND_RGB24, width), 3 * w, h);
    Bytes yuy2(2 * w * h);
    Rgb24ToYuy2(lines.data(), yuy2.data(), width, height);
    return yuy2;
  }
  if (input == KIND_RGB24) return PackedLines(frame, RowBytes(KIND_RGB24, width), 3 * w, h);
  return frame;
}

// What decoding that content into an output of `output` kind must give, in bitmap rows.
inline Bytes DecodedOutput(FormatKind stream, FormatKind output, LONG width, LONG height,
                           const Bytes& content) {
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  if (stream == KIND_CODED_YUY2 || stream == KIND_YUY2 || stream == KIND_UYVY) {
    if (output == KIND_YUY2) return content;
    const bool uyvy = stream == KIND_UYVY;
    Bytes rgb(w * h * (output == KIND_RGB32 ? 4 : 3));
    const YuvToRgbKernel convert = output == KIND_RGB32 ? (uyvy ? UyvyToRgb32 : Yuy2ToRgb32)
                                                        : (uyvy ? UyvyToRgb24 : Yuy2ToRgb24);
    convert(content.data(), rgb.data(), content.data() + content.size(), 2 * w);
    if (output == KIND_RGB32) return rgb;
    return PaddedRows(rgb, 3 * w, RowBytes(KIND_RGB24, width), h);
  }
  if (stream == KIND_CODED_RGB) {
    if (output == KIND_RGB24) return PaddedRows(content, 3 * w, RowBytes(KIND_RGB24, width), h);
    Bytes rgb32(4 * w * h, 0);
    for (std::size_t i = 0; i < w * h; ++i) {
      for (int c = 0; c < 3; ++c) rgb32[4 * i + c] = content[3 * i + c];
    }
    return rgb32;
  }
  return content;
}

// The outputs a stream kind decompresses to.
inline std::vector<FormatKind> OutputsOf(FormatKind stream) {
  switch (stream) {
    case KIND_CODED_YUY2: return {KIND_YUY2, KIND_RGB24, KIND_RGB32};
    case KIND_CODED_RGB: return {KIND_RGB24, KIND_RGB32};
    case KIND_CODED_RGBA: return {KIND_RGB32};
    case KIND_YUY2:
    case KIND_UYVY: return {KIND_RGB24, KIND_RGB32};
    default: return {};
  }
}

}  // namespace vintrels::testing
