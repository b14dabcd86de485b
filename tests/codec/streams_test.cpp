// The typed streams under both doors: a header and a bound before any scratch, the limit that
// refused a frame, the pixels a damaged frame's codes did not reach, and every layout row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/decode_stream.h"
#include "codec/encode_stream.h"
#include "codec/stream_layouts.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

Bytes Smooth(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i / 7 + (i % 3));
  return bytes;
}

struct Begun {
  ScratchBuffer header;
  EncodeStream stream;
};

void BeginFor(Begun& begun, StreamLayout layout, LONG width, LONG height,
              const CodecOptions& options) {
  ASSERT_EQ(ProposeStreamHeader(layout, width, height, options, begun.header), StreamStatus::kOk);
  ASSERT_EQ(BeginEncodeStream(begun.stream, layout, begun.header, options), StreamStatus::kOk);
}

TEST(EncodeStreamTest, HeaderAndBoundComeBeforeAnyScratch) {
  CodecOptions options;
  Begun begun;
  BeginFor(begun, StreamLayout::kYuy2, 64, 16, options);
  EXPECT_GT(begun.stream.bound(), 0u);
  EXPECT_FALSE(begun.stream.begun());  // no frame can be coded yet
  // The header states the bound a frame buffer needs.
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(begun.header.data());
  EXPECT_EQ(header->biSizeImage, begun.stream.bound());
  ASSERT_EQ(begun.stream.AllocateScratch(1), StreamStatus::kOk);
  EXPECT_TRUE(begun.stream.begun());
  begun.stream.End();
  EXPECT_FALSE(begun.stream.begun());
}

TEST(EncodeStreamTest, SaysWhichLimitRefusedAFrame) {
  const Bytes noise = Noise(64 * 16 * 2, 5);
  for (const bool fullSizeBuffer : {true, false}) {
    SCOPED_TRACE(fullSizeBuffer ? "full-size bound" : "classic bound");
    CodecOptions options;
    options.fullSizeBuffer = fullSizeBuffer;
    Begun begun;
    BeginFor(begun, StreamLayout::kYuy2, 64, 16, options);
    ASSERT_EQ(begun.stream.AllocateScratch(1), StreamStatus::kOk);
    const std::uint64_t bound = begun.stream.bound();
    Bytes out(bound + 64, 0x5A);
    const EncodedFrame whole = begun.stream.Code(noise.data(), out.data(), bound);
    if (fullSizeBuffer) {
      ASSERT_TRUE(whole.coded());
      EXPECT_LE(whole.size, bound);
      // One word short of the frame: the caller's buffer refused it, and nothing lies past it.
      Bytes small(whole.size - 4 + 64, 0x5A);
      const EncodedFrame refused = begun.stream.Code(noise.data(), small.data(), whole.size - 4);
      EXPECT_EQ(refused.refusedBy, FrameLimit::kCapacity);
      for (std::size_t i = whole.size - 4; i < small.size(); ++i) ASSERT_EQ(small[i], 0x5A) << i;
    } else {
      // Noise needs more than the classic figure a host was told: the stream's bound refuses.
      EXPECT_EQ(whole.refusedBy, FrameLimit::kStreamBound);
      EXPECT_EQ(begun.stream.Code(noise.data(), out.data(), bound + 64).refusedBy,
                FrameLimit::kStreamBound);
    }
    for (std::size_t i = bound; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A) << i;
  }
}

TEST(DecodeStreamTest, CountsThePixelsADamagedFrameDidNotReach) {
  CodecOptions options;
  Begun begun;
  const Bytes frame = Smooth(64 * 16 * 2);
  BeginFor(begun, StreamLayout::kYuy2, 64, 16, options);
  ASSERT_EQ(begun.stream.AllocateScratch(1), StreamStatus::kOk);
  Bytes coded(begun.stream.bound());
  const EncodedFrame result = begun.stream.Code(frame.data(), coded.data(), coded.size());
  ASSERT_TRUE(result.coded());
  coded.resize(result.size);

  DecodeStream decoder;
  ASSERT_EQ(BeginDecodeStream(decoder, begun.header, StreamLayout::kYuy2, DecodeStreamOptions{}),
            StreamStatus::kOk);
  Bytes picture(frame.size());
  EXPECT_EQ(decoder.Decode(coded.data(), coded.size(), picture.data()), 0u);
  EXPECT_EQ(picture, frame);
  const std::uint64_t missing = decoder.Decode(coded.data(), coded.size() / 2, picture.data());
  EXPECT_GT(missing, 0u);
  EXPECT_LT(missing, 64u * 16u);
}

TEST(StreamLayoutTest, EveryLayoutCodesAsItsBitmapLayoutAndComesBack) {
  // Each row against the bitmap layout of its kind: the same stream, frame for frame.
  const struct {
    StreamLayout layout;
    StreamLayout bitmap;
    int channels;  // of the RGB layouts turned over; 0 for the others
  } rows[] = {
      {StreamLayout::kYuy2, StreamLayout::kYuy2, 0},
      {StreamLayout::kUyvy, StreamLayout::kUyvy, 0},
      {StreamLayout::kBgr24, StreamLayout::kBgr24, 0},
      {StreamLayout::kBgra, StreamLayout::kBgra, 0},
      {StreamLayout::kRgb24, StreamLayout::kBgr24, 3},
      {StreamLayout::kRgba, StreamLayout::kBgra, 4},
  };
  constexpr LONG width = 6, height = 5;  // 24-bit rows of 18 bytes, padded to 20
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.layout));
    EXPECT_EQ(LayoutRow(row.layout).layout, row.layout);
    CodecOptions options;
    options.enableRgba = true;
    Bytes frame = Noise(LayoutFrameBytes(row.layout, width, height), 9);
    if (row.layout == StreamLayout::kBgr24) {
      // Bitmap padding carries nothing: it decodes as zeros.
      for (LONG y = 0; y < height; ++y) frame[y * 20 + 18] = frame[y * 20 + 19] = 0;
    }
    Bytes asBitmap = frame;
    if (row.channels != 0) {
      // The same picture as a bitmap: turned over, blue and red swapped, rows padded.
      const std::size_t line = width * row.channels;
      const std::size_t stride = (line + 3) & ~std::size_t{3};
      asBitmap.assign(LayoutFrameBytes(row.bitmap, width, height), 0);
      for (LONG y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < line; x += row.channels) {
          const std::uint8_t* from = &frame[y * line + x];
          std::uint8_t* to = &asBitmap[(height - 1 - y) * stride + x];
          to[0] = from[2];
          to[1] = from[1];
          to[2] = from[0];
          if (row.channels == 4) to[3] = from[3];
        }
      }
    }
    Bytes coded[2];
    for (int pass = 0; pass < 2; ++pass) {
      Begun begun;
      const StreamLayout layout = pass == 0 ? row.layout : row.bitmap;
      BeginFor(begun, layout, width, height, options);
      ASSERT_EQ(begun.stream.AllocateScratch(1), StreamStatus::kOk);
      coded[pass].assign(begun.stream.bound(), 0);
      const EncodedFrame result = begun.stream.Code((pass == 0 ? frame : asBitmap).data(),
                                                    coded[pass].data(), coded[pass].size());
      ASSERT_TRUE(result.coded());
      coded[pass].resize(result.size);
      if (pass == 0) {
        DecodeStream decoder;
        ASSERT_EQ(BeginDecodeStream(decoder, begun.header, row.layout, DecodeStreamOptions{}),
                  StreamStatus::kOk);
        Bytes picture(frame.size(), 0xEE);
        EXPECT_EQ(decoder.Decode(coded[0].data(), coded[0].size(), picture.data()), 0u);
        EXPECT_EQ(picture, frame);
      }
    }
    EXPECT_EQ(coded[0], coded[1]);
  }
}

}  // namespace
}  // namespace vintrels
