// The typed streams under both doors: a header and a bound before any scratch, the limit that
// refused a frame, the pixels a damaged frame's codes did not reach, and every layout row.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "codec/decode_stream.h"
#include "codec/encode_stream.h"
#include "codec/stream_layouts.h"
#include "decode/yuy2_to_yuv420.h"
#include "encode/yuv420_to_yuy2.h"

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

// ---- Every layout, method and thread count against the bitmap layout ---------------------

// One picture between the layouts of a row: the library layout's bytes from the bitmap
// layout's. RGB bitmaps are bottom-up B G R (A) rows (24-bit ones padded to 4 bytes), the
// library's RGB layouts top-down R G B (A) packed lines.
struct Picture {
  LONG width, height;
  bool fields;  // 4:2:0 chroma on the lines of one field

  Bytes RgbFromBitmap(const Bytes& bitmap, int channels, int alpha) const {
    const std::size_t line = width * channels, row = (line + 3) & ~std::size_t{3};
    Bytes out(line * height);
    for (LONG y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < line; x += channels) {
        const std::uint8_t* from = &bitmap[(height - 1 - y) * row + x];
        std::uint8_t* to = &out[y * line + x];
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        if (channels == 4) to[3] = alpha >= 0 ? static_cast<std::uint8_t>(alpha) : from[3];
      }
    }
    return out;
  }
  Bytes BitmapFromRgb(const Bytes& rgb, int channels) const {
    const std::size_t line = width * channels, row = (line + 3) & ~std::size_t{3};
    Bytes out(row * height, 0);
    for (LONG y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < line; x += channels) {
        const std::uint8_t* from = &rgb[y * line + x];
        std::uint8_t* to = &out[(height - 1 - y) * row + x];
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        if (channels == 4) to[3] = from[3];
      }
    }
    return out;
  }
  static Bytes Swapped(Bytes yuv) {
    for (std::size_t i = 0; i + 1 < yuv.size(); i += 2) std::swap(yuv[i], yuv[i + 1]);
    return yuv;
  }
  Yuv420Planes PlanesIn(StreamLayout layout) const {
    const Yuv420Order order = layout == StreamLayout::kI420   ? Yuv420Order::kI420
                              : layout == StreamLayout::kYv12 ? Yuv420Order::kYv12
                                                              : Yuv420Order::kNv12;
    return PlanesOf(order, static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  }
  ChromaLines Chroma() const { return ChromaLinesOf(fields, static_cast<std::uint64_t>(height)); }
  static bool Is420(StreamLayout layout) {
    return layout == StreamLayout::kI420 || layout == StreamLayout::kYv12 ||
           layout == StreamLayout::kNv12;
  }
  // The frame an encoder takes in `bitmap` for `frame` in `layout`.
  Bytes ToBitmap(StreamLayout layout, const Bytes& frame) const {
    switch (layout) {
      case StreamLayout::kRgb24: return BitmapFromRgb(frame, 3);
      case StreamLayout::kRgba: return BitmapFromRgb(frame, 4);
      case StreamLayout::kUyvy: return Swapped(frame);
      case StreamLayout::kI420:
      case StreamLayout::kYv12:
      case StreamLayout::kNv12: {
        Bytes yuy2(2 * width * height);
        Yuv420ToYuy2(frame.data(), PlanesIn(layout), yuy2.data(), width, height, Chroma());
        return yuy2;
      }
      default: return frame;
    }
  }
  // What a decoder into `layout` gives, from what one into its bitmap layout gives.
  Bytes FromBitmap(StreamLayout layout, const Bytes& bitmap, bool alpha) const {
    switch (layout) {
      case StreamLayout::kRgb24: return RgbFromBitmap(bitmap, 3, -1);
      case StreamLayout::kRgba: return RgbFromBitmap(bitmap, 4, alpha ? -1 : 255);
      case StreamLayout::kUyvy: return Swapped(bitmap);
      case StreamLayout::kI420:
      case StreamLayout::kYv12:
      case StreamLayout::kNv12: {
        Bytes out(PlanesIn(layout).frameBytes);
        Yuy2ToYuv420(bitmap.data(), out.data(), PlanesIn(layout), width, height, Chroma());
        return out;
      }
      default: return bitmap;
    }
  }
};

StreamLayout BitmapOf(StreamLayout layout) {
  switch (layout) {
    case StreamLayout::kRgb24: return StreamLayout::kBgr24;
    case StreamLayout::kRgba: return StreamLayout::kBgra;
    case StreamLayout::kYuy2:
    case StreamLayout::kUyvy:
    case StreamLayout::kI420:
    case StreamLayout::kYv12:
    case StreamLayout::kNv12: return StreamLayout::kYuy2;
    default: return layout;
  }
}

std::optional<Bytes> Decoded(const ScratchBuffer& header, StreamLayout layout, const Bytes& coded,
                             std::size_t frameBytes, int threshold, int threads) {
  DecodeStream decoder;
  DecodeStreamOptions options;
  options.fieldThreshold = threshold;
  options.threads = threads;
  if (BeginDecodeStream(decoder, header, layout, options) != StreamStatus::kOk) return {};
  Bytes picture(frameBytes, 0xEE);
  EXPECT_EQ(decoder.Decode(coded.data(), coded.size(), picture.data()), 0u);
  return picture;
}

TEST(StreamLayoutTest, EveryLayoutMethodAndThreadCountIsTheBitmapLayout) {
  // The coded bytes of each library layout are those of the bitmap layout of the same picture,
  // and each layout's decoded frame is the bitmap layout's in that layout, for every method,
  // as frames and as fields, on one thread and on several.
  const struct {
    StreamLayout layout;
    std::vector<int> rgbMethods, yuy2Methods;  // -1: RGB converted to YUY2
  } rows[] = {
      {StreamLayout::kRgb24, {0, 64, 65, -1}, {0}},
      {StreamLayout::kRgba, {0, 64, 65}, {0}},
      {StreamLayout::kUyvy, {0}, {0, 1, 2}},
      {StreamLayout::kI420, {0}, {0, 1, 2}},
      {StreamLayout::kYv12, {0}, {0, 1, 2}},
      {StreamLayout::kNv12, {0}, {0, 1, 2}},
  };
  const StreamLayout kOutputs[] = {StreamLayout::kYuy2,  StreamLayout::kUyvy,
                                   StreamLayout::kBgr24, StreamLayout::kBgra,
                                   StreamLayout::kRgb24, StreamLayout::kRgba,
                                   StreamLayout::kI420,  StreamLayout::kYv12,
                                   StreamLayout::kNv12};
  // 24-bit rows of 30 bytes, padded to 32; 4:2:0 fields need a height of a multiple of 4.
  constexpr LONG width = 10, height = 12;
  std::uint32_t seed = 40;
  for (const auto& row : rows) {
    const bool rgb = row.layout == StreamLayout::kRgb24 || row.layout == StreamLayout::kRgba;
    for (const int method : rgb ? row.rgbMethods : row.yuy2Methods) {
      for (const int threshold : {288, 4}) {
        for (const int threads : {1, 3}) {
          SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(row.layout)
                                          << ", method " << method << ", threshold "
                                          << threshold << ", threads " << threads);
          const Picture picture{width, height, height > threshold};
          CodecOptions options;
          options.enableRgba = true;
          options.fieldThreshold = threshold;
          (rgb ? options.rgbMethod : options.yuy2Method) = method;
          const Bytes frame = Noise(LayoutFrameBytes(row.layout, width, height), seed++);
          const StreamLayout bitmap = BitmapOf(row.layout);
          const Bytes asBitmap = picture.ToBitmap(row.layout, frame);
          Bytes coded[2];
          Begun begun[2];
          for (int pass = 0; pass < 2; ++pass) {
            const StreamLayout layout = pass == 0 ? row.layout : bitmap;
            BeginFor(begun[pass], layout, width, height, options);
            ASSERT_EQ(begun[pass].stream.AllocateScratch(threads), StreamStatus::kOk);
            coded[pass].assign(begun[pass].stream.bound(), 0);
            const EncodedFrame result = begun[pass].stream.Code(
                (pass == 0 ? frame : asBitmap).data(), coded[pass].data(), coded[pass].size());
            ASSERT_TRUE(result.coded());
            coded[pass].resize(result.size);
          }
          ASSERT_EQ(coded[0], coded[1]);
          const FormatKind streamKind = FactsOf(begun[0].header).kind;
          for (const StreamLayout output : kOutputs) {
            const StreamLayout outputBitmap = BitmapOf(output);
            const auto expected = Decoded(begun[0].header, outputBitmap, coded[0],
                                          LayoutFrameBytes(outputBitmap, width, height),
                                          threshold, threads);
            const auto got = Decoded(begun[0].header, output, coded[0],
                                     LayoutFrameBytes(output, width, height), threshold, threads);
            ASSERT_EQ(got.has_value(), expected.has_value()) << static_cast<int>(output);
            if (!got) continue;
            EXPECT_EQ(*got, picture.FromBitmap(output, *expected, streamKind == KIND_CODED_RGBA))
                << "decoded into " << static_cast<int>(output);
            // Lossless streams give the frame back in its own layout.
            if (output == row.layout && method != -1) {
              EXPECT_EQ(*got, frame);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vintrels
