#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/kernel_set.h"
#include "decode/restores.h"
#include "encode/predictors.h"
#include "core/test_support.h"

namespace vintrels {
namespace {

using namespace test;

// Swaps the bytes of each 2-byte unit: Y0 U Y1 V <-> U Y0 V Y1.
Bytes SwapPairs(Bytes b) {
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

// A restore run by every decompression kernel set on copies of [start, end); all must give
// the portable set's bytes, which are left in place.
void Restore(RestoreKernel DecodeKernelSet::*restore, std::uint8_t* start, std::uint8_t* end,
             std::size_t stride) {
  const Bytes before(start, end);
  Bytes first;
  for (const NamedDecodeKernels& set : AllDecodeKernelSets()) {
    Bytes copy = before;
    (set.kernels->*restore)(copy.data(), copy.data() + copy.size(), stride);
    if (first.empty()) first = copy;
    EXPECT_EQ(copy, first) << "restore of the " << set.name << " set, stride " << stride;
  }
  std::copy(first.begin(), first.end(), start);
}

void RestoreGradient(std::uint8_t* start, std::uint8_t* end, std::size_t stride) {
  Restore(&DecodeKernelSet::restoreGradient, start, end, stride);
}

void RestoreMedian(std::uint8_t* start, std::uint8_t* end, std::size_t stride) {
  Restore(&DecodeKernelSet::restoreMedian, start, end, stride);
}

Bytes Gradient(const Bytes& src, std::size_t stride) {
  Bytes dst(src.size());
  PredictGradient(src.data(), dst.data(), src.data() + src.size(), stride);
  return dst;
}

Bytes MedianYuy2(const Bytes& src, std::size_t stride) {
  Bytes dst(src.size());
  PredictMedianYuy2(src.data(), dst.data(), src.data() + src.size(), stride);
  return dst;
}

Bytes MedianUyvy(const Bytes& src, std::size_t stride) {
  Bytes dst(src.size());
  PredictMedianUyvy(src.data(), dst.data(), src.data() + src.size(), stride);
  return dst;
}

// The plain way, one byte at a time: raw first 4 bytes, left prediction up to
// offset stride + 7, median of L, A and L + A - AL (wrapping) after that.
Bytes ReferenceMedianYuy2(const Bytes& x, std::size_t s) {
  Bytes r(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t d = i % 2 == 0 ? 2 : 4;
    if (i < 4) {
      r[i] = x[i];
    } else if (i < s + 8) {
      r[i] = static_cast<std::uint8_t>(x[i] - x[i - d]);
    } else {
      const int l = x[i - d], a = x[i - s], al = x[i - s - d];
      const int g = (l + a - al) & 0xFF;
      const int p = std::max(std::min(l, a), std::min(std::max(l, a), g));
      r[i] = static_cast<std::uint8_t>(x[i] - p);
    }
  }
  return r;
}

// Frame shapes for the round trips: every even width from 2 to 40 pixels, heights 1 to 5,
// strides of one and two lines (YUY2 lines are 2 * width bytes).
struct Shape {
  std::size_t width, height, stride;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  for (std::size_t w = 2; w <= 40; w += 2) {
    for (std::size_t h = 1; h <= 5; ++h) {
      shapes.push_back({w, h, 2 * w});
      shapes.push_back({w, h, 4 * w});
    }
  }
  return shapes;
}

std::string Describe(const Shape& s) {
  return "width " + std::to_string(s.width) + " height " + std::to_string(s.height) + " stride " +
         std::to_string(s.stride);
}

TEST(MedianPrediction, NeighbourCases) {
  // One body byte of a YUY2 frame 4 pixels wide (stride 8), predicted from planted
  // neighbours: left at i - d, above at i - 8, above-left at i - 8 - d.
  struct Case {
    std::size_t offset;  // luma at even offsets (d = 2), chroma at odd ones (d = 4)
    std::uint8_t left, above, aboveLeft, expected;
  };
  const Case cases[] = {
      {16, 250, 10, 0, 10},     // G wraps to 4; a clamped G of 255 would give 250
      {16, 200, 200, 10, 200},  // two equal neighbours: G = 134 lies outside them
      {18, 10, 20, 15, 15},     // G between L and A is the prediction
      {17, 30, 90, 100, 30},    // chroma (U), G = 20 below both: min(L, A)
      {19, 30, 90, 0, 90},      // chroma (V), G = 120 above both: max(L, A)
  };
  for (const Case& c : cases) {
    Bytes frame(24, 0);
    const std::size_t d = c.offset % 2 == 0 ? 2 : 4;
    frame[c.offset - d] = c.left;
    frame[c.offset - 8] = c.above;
    frame[c.offset - 8 - d] = c.aboveLeft;
    frame[c.offset] = 77;
    const Bytes r = MedianYuy2(frame, 8);
    EXPECT_EQ(r[c.offset], static_cast<std::uint8_t>(77 - c.expected)) << "offset " << c.offset;

    Bytes restored = r;
    RestoreMedian(restored.data(), restored.data() + restored.size(), 8);
    EXPECT_EQ(restored, frame) << "offset " << c.offset;
  }
}

TEST(MedianPrediction, MatchesDefinitionForAnyStride) {
  // Strides that are multiples of 8, of 4 only, odd widths in bytes, and one line plus a
  // partial block; lengths that end mid-group.
  for (std::size_t stride : {1u, 2u, 4u, 8u, 12u, 16u, 20u, 24u, 36u, 80u}) {
    for (std::size_t n : {stride * 3, stride * 4 + 1, stride * 5 + 3, stride + 9, stride + 8}) {
      const Bytes src = Random(n, static_cast<std::uint32_t>(stride * 1000 + n));
      EXPECT_EQ(MedianYuy2(src, stride), ReferenceMedianYuy2(src, stride))
          << "stride " << stride << " length " << n;
    }
  }
}

TEST(MedianPrediction, UyvyMatchesYuy2InUyvyOrder) {
  for (const Shape& s : Shapes()) {
    const Bytes yuy2 =
        Random(2 * s.width * s.height, static_cast<std::uint32_t>(s.width * 7 + s.height));
    const Bytes uyvy = SwapPairs(yuy2);
    EXPECT_EQ(MedianUyvy(uyvy, s.stride), SwapPairs(MedianYuy2(yuy2, s.stride))) << Describe(s);
  }
}

TEST(Predictors, FlatFrame) {
  for (const Shape& s : Shapes()) {
    const Bytes flat(2 * s.width * s.height, 0x5A);
    const Bytes g = Gradient(flat, s.stride);
    for (std::size_t i = 0; i < g.size(); ++i) {
      ASSERT_EQ(g[i], i < s.stride ? 0x5A : 0) << Describe(s) << " offset " << i;
    }
    const Bytes m = MedianYuy2(flat, s.stride);
    for (std::size_t i = 0; i < m.size(); ++i) {
      ASSERT_EQ(m[i], i < 4 ? 0x5A : 0) << Describe(s) << " offset " << i;
    }
  }
}

TEST(Predictors, GradientInPlaceEqualsSeparateBuffer) {
  for (const Shape& s : Shapes()) {
    const Bytes src = Random(2 * s.width * s.height + s.width % 3,
                             static_cast<std::uint32_t>(s.stride + s.height));
    Bytes inPlace = src;
    PredictGradient(inPlace.data(), inPlace.data(), inPlace.data() + inPlace.size(), s.stride);
    const Bytes separate = Gradient(src, s.stride);
    EXPECT_EQ(inPlace, separate) << Describe(s);
    for (std::size_t i = s.stride; i < src.size(); ++i) {
      ASSERT_EQ(separate[i], static_cast<std::uint8_t>(src[i] - src[i - s.stride]))
          << Describe(s) << " offset " << i;
    }
  }
}

// Round trips over whole frames, and over frames with 1 to 3 trailing bytes that end
// mid-group; every stride of the field rule.
TEST(Predictors, RoundTrips) {
  for (const Shape& s : Shapes()) {
    for (std::size_t extra : {0u, 1u, 3u}) {
      const Bytes src = Random(2 * s.width * s.height + extra,
                               static_cast<std::uint32_t>(s.width * 131 + s.height * 7 + extra));
      Bytes g = Gradient(src, s.stride);
      RestoreGradient(g.data(), g.data() + g.size(), s.stride);
      EXPECT_EQ(g, src) << "gradient " << Describe(s) << " extra " << extra;

      Bytes m = MedianYuy2(src, s.stride);
      RestoreMedian(m.data(), m.data() + m.size(), s.stride);
      EXPECT_EQ(m, src) << "median " << Describe(s) << " extra " << extra;
    }
  }
}

// Lengths below one stride (gradient) or stride + 8 (median), down to empty, including a
// stride of 0 and one too large to add to: every pass stays inside its buffers and still
// round-trips what it was given.
TEST(Predictors, ShortBuffersStayInBounds) {
  for (std::size_t stride :
       {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{12}, SIZE_MAX - 4, SIZE_MAX}) {
    const std::size_t longest = stride > 64 ? 24 : stride + 10;
    for (std::size_t n = 0; n <= longest; ++n) {
      const Bytes src = Random(n, static_cast<std::uint32_t>(n));
      const std::string what = "stride " + std::to_string(stride) + " length " + std::to_string(n);

      Bytes g = Gradient(src, stride);
      Bytes inPlace = src;
      PredictGradient(inPlace.data(), inPlace.data(), inPlace.data() + n, stride);
      EXPECT_EQ(inPlace, g) << what;
      RestoreGradient(g.data(), g.data() + n, stride);
      EXPECT_EQ(g, src) << what;

      Bytes m = MedianYuy2(src, stride);
      const Bytes mu = MedianUyvy(src, stride);
      EXPECT_EQ(mu.size(), n);
      RestoreMedian(m.data(), m.data() + n, stride);
      EXPECT_EQ(m, src) << what;
    }
  }
}

TEST(Predictors, StrideZeroHasNoLineAbove) {
  const Bytes src = Random(40, 5);
  EXPECT_EQ(Gradient(src, 0), src);
  Bytes m = MedianYuy2(src, 0);
  for (std::size_t i = 4; i < src.size(); ++i) {
    const std::size_t d = i % 2 == 0 ? 2 : 4;
    EXPECT_EQ(m[i], static_cast<std::uint8_t>(src[i] - src[i - d])) << "offset " << i;
  }
}

TEST(Predictors, CorpusFrameRoundTrips) {
  const Bytes frame = ReadCorpus("720x576/forest.yuy2");
  if (frame.size() != 720u * 576u * 2u) GTEST_SKIP() << "corpus frame not available";
  for (std::size_t stride : {720u * 2u, 720u * 4u}) {
    Bytes g = Gradient(frame, stride);
    RestoreGradient(g.data(), g.data() + g.size(), stride);
    EXPECT_EQ(g, frame) << "gradient stride " << stride;

    Bytes m = MedianYuy2(frame, stride);
    // A real picture should leave mostly small residuals.
    const auto small =
        std::count_if(m.begin(), m.end(), [](std::uint8_t r) { return r <= 8 || r >= 248; });
    EXPECT_GT(small, static_cast<std::ptrdiff_t>(m.size() / 2));
    RestoreMedian(m.data(), m.data() + m.size(), stride);
    EXPECT_EQ(m, frame) << "median stride " << stride;
  }
}

}  // namespace
}  // namespace vintrels
