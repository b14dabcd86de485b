// The 4:2:0 conversions on both sides of the 4:2:2 stream: every chroma sample stands on the
// two lines it belongs to (of one field for field-coded frames), the way back is exact for such
// frames, and a 4:2:2 frame comes out as the rounded average of each pair.
#include <gtest/gtest.h>

#include "decode/yuy2_to_yuv420.h"
#include "encode/yuv420_to_yuy2.h"
#include "tests/core/test_support.h"

namespace vintrels {
namespace {

using test::Bytes;

// Checks the planar 4:2:0 to YUY2 conversion and its way back against expected values worked out
// sample by sample. The layout and the line mapping are first pinned to literal numbers, because
// the later tests use those same helpers to find the samples they compare. Random planar frames
// then go to YUY2 and back and must return byte for byte, and random YUY2 frames, whose paired
// lines differ in chroma, check the averaging.
struct Case {
  Yuv420Order order;
  std::size_t width, height;
  bool fields;
};

const Yuv420Order kOrders[] = {Yuv420Order::kI420, Yuv420Order::kYv12, Yuv420Order::kNv12};

// Widths are all even, since two pixels share a U and a V; odd heights leave a last line without a
// partner.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::size_t sizes[][2] = {{2, 1}, {2, 2}, {2, 3}, {4, 4}, {6, 5}, {8, 7}, {382, 253},
                                  {384, 256}, {720, 576}};
  for (const Yuv420Order order : kOrders) {
    for (const auto& size : sizes) {
      for (const bool fields : {false, true}) cases.push_back({order, size[0], size[1], fields});
    }
  }
  return cases;
}

std::uint8_t Sample(const Bytes& frame, const Yuv420Planes& p, std::size_t plane, std::size_t c,
                    std::size_t i) {
  return frame[plane + c * p.chromaPitch + i * p.chromaStep];
}

TEST(Yuv420, PlanesOfEachOrder) {
  // 6x5: luma 30 bytes, three chroma lines of three samples.
  const Yuv420Planes i420 = PlanesOf(Yuv420Order::kI420, 6, 5);
  EXPECT_EQ(i420.u, 30u);
  // Five luma lines round up to three chroma lines, so U takes 3 * 3 = 9 bytes and V starts at 30
  // + 9.
  EXPECT_EQ(i420.v, 39u);
  EXPECT_EQ(i420.chromaPitch, 3u);
  EXPECT_EQ(i420.frameBytes, 48u);
  const Yuv420Planes yv12 = PlanesOf(Yuv420Order::kYv12, 6, 5);
  EXPECT_EQ(yv12.v, 30u);
  EXPECT_EQ(yv12.u, 39u);
  const Yuv420Planes nv12 = PlanesOf(Yuv420Order::kNv12, 6, 5);
  EXPECT_EQ(nv12.u, 30u);
  EXPECT_EQ(nv12.v, 31u);
  EXPECT_EQ(nv12.chromaStep, 2u);
  // U and V alternate, so a chroma line holds three samples of each, 6 bytes.
  EXPECT_EQ(nv12.chromaPitch, 6u);
  EXPECT_EQ(nv12.frameBytes, 48u);
}

TEST(Yuv420, ChromaLinesOfFramesAndFields) {
  EXPECT_EQ(ChromaLinesOf(true, 8), ChromaLines::Fields);
  EXPECT_EQ(ChromaLinesOf(true, 6), ChromaLines::Frame);  // no whole pairs in each field
  EXPECT_EQ(ChromaLinesOf(false, 8), ChromaLines::Frame);
  const std::size_t fieldLines[] = {0, 1, 0, 1, 2, 3, 2, 3};
  for (std::size_t y = 0; y < 8; ++y) {
    EXPECT_EQ(ChromaLineOf(ChromaLines::Fields, y), fieldLines[y]) << y;
    EXPECT_EQ(ChromaLineOf(ChromaLines::Frame, y), y / 2) << y;
  }
  // Both lines of a pair must map back to the chroma line they came from; the averaging test below
  // relies on this.
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(ChromaLineOf(ChromaLines::Fields, FrameLineOf(ChromaLines::Fields, c)), c);
    EXPECT_EQ(ChromaLineOf(ChromaLines::Fields,
                           FrameLineOf(ChromaLines::Fields, c) + PartnerDistance(ChromaLines::Fields)),
              c);
  }
}

TEST(Yuv420, EachChromaSampleStandsOnBothOfItsLinesAndComesBackExactly) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(testing::Message() << "order " << static_cast<int>(c.order) << ", " << c.width
                                    << "x" << c.height << (c.fields ? " fields" : " frame"));
    const Yuv420Planes p = PlanesOf(c.order, c.width, c.height);
    const ChromaLines lines = ChromaLinesOf(c.fields, c.height);
    Bytes source = test::Random(p.frameBytes, static_cast<std::uint32_t>(c.width * 131 + c.height));
    Bytes yuy2(c.width * c.height * 2);
    Yuv420ToYuy2(source.data(), p, yuy2.data(), c.width, c.height, lines);
    for (std::size_t row = 0; row < c.height; ++row) {
      const std::size_t chroma = ChromaLineOf(lines, row);
      for (std::size_t i = 0; i < c.width / 2; ++i) {
        // Four bytes hold two pixels as Y U Y V.
        const std::uint8_t* pair = &yuy2[row * 2 * c.width + 4 * i];
        ASSERT_EQ(pair[0], source[row * c.width + 2 * i]);
        ASSERT_EQ(pair[2], source[row * c.width + 2 * i + 1]);
        ASSERT_EQ(pair[1], Sample(source, p, p.u, chroma, i)) << "row " << row;
        ASSERT_EQ(pair[3], Sample(source, p, p.v, chroma, i)) << "row " << row;
      }
    }
    // The fill makes bytes the conversion leaves unwritten show up in the comparison.
    Bytes back(p.frameBytes, 0xEE);
    Yuy2ToYuv420(yuy2.data(), back.data(), p, c.width, c.height, lines);
    // Averaging loses nothing here, as both lines carry the same chroma: (v + v + 1) / 2 is v.
    ASSERT_EQ(back, source);
  }
}

TEST(Yuv420, A422FrameGivesTheRoundedAverageOfEachPair) {
  for (const Yuv420Order order : kOrders) {
    for (const bool fields : {false, true}) {
      // Eight lines are enough for real field pairing; with 6, both passes would test frame
      // pairing. Width 4 gives the 8-byte lines used in the indices below.
      const std::size_t width = 4, height = 8;
      const ChromaLines lines = ChromaLinesOf(fields, height);
      const Yuv420Planes p = PlanesOf(order, width, height);
      Bytes yuy2 = test::Random(width * height * 2, fields ? 7u : 8u);
      Bytes frame(p.frameBytes);
      Yuy2ToYuv420(yuy2.data(), frame.data(), p, width, height, lines);
      for (std::size_t c = 0; c < ChromaLineCount(height); ++c) {
        const std::size_t a = FrameLineOf(lines, c), b = a + PartnerDistance(lines);
        for (std::size_t i = 0; i < width / 2; ++i) {
          const int u = (yuy2[a * 8 + 4 * i + 1] + yuy2[b * 8 + 4 * i + 1] + 1) / 2;
          const int v = (yuy2[a * 8 + 4 * i + 3] + yuy2[b * 8 + 4 * i + 3] + 1) / 2;
          EXPECT_EQ(Sample(frame, p, p.u, c, i), u);
          EXPECT_EQ(Sample(frame, p, p.v, c, i), v);
        }
      }
      for (std::size_t k = 0; k < width * height; ++k) {
        EXPECT_EQ(frame[k], yuy2[2 * k]);  // luma untouched
      }
    }
  }
  // 255 and 0 round up; 255 and 254 give 255: no overflow past a byte.
  Bytes yuy2 = {10, 255, 10, 255, 10, 0, 10, 254};
  const Yuv420Planes p = PlanesOf(Yuv420Order::kI420, 2, 2);
  Bytes frame(p.frameBytes);
  Yuy2ToYuv420(yuy2.data(), frame.data(), p, 2, 2, ChromaLines::Frame);
  // Four luma bytes come first, then one U and one V: (255 + 0 + 1) / 2 = 128 and (255 + 254 + 1)
  // / 2 = 255.
  EXPECT_EQ(frame[4], 128);
  EXPECT_EQ(frame[5], 255);
}

}  // namespace
}  // namespace vintrels
