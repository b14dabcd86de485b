/*
 * Checks that the residual counts taken from a frame predict the size of the coded frame to the
 * byte. Each route sends a frame down two separate paths: CountResiduals on one side, and the
 * prediction pass followed by the encoder kernel on the other. CodedBits joins them by turning the
 * counts and the code lengths of a table into bits, which must round up to the size the encoder
 * produced. The remaining tests cover input that must leave the counts at zero, and the choice of
 * frames to sample from a clip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encode/encoders.h"
#include "encode/predictors.h"
#include "encode/residual_histogram.h"
#include "huffman/builtin_tables.h"
#include "huffman/table_fitter.h"
#include "core/test_support.h"

namespace vintrels {
namespace {

using namespace test;

// How the compressor codes each layout and method: an optional frame-wide pass, then the
// encoder kernel.
enum class Pass { kNone, kGradient, kMedianYuy2, kMedianUyvy };

// The fields source and method steer CountResiduals, while pass and encode steer CodedSize. A row
// is only valid if both pairs describe the same coding, since the test compares one with the
// other.
struct Route {
  const char* name;
  FormatKind source;
  int method;
  Pass pass;
  EncodeKernel encode;
  std::size_t pixelBytes;
  const TableText* builtin;
};

// CorpusFrames picks rows 3, 9 and 12 by index, so a row inserted before them changes which route
// those files are tested with. UYVY rows share the YUY2 tables, as the two layouts differ in byte
// order alone.
const Route kRoutes[] = {
    {"yuy2 left", KIND_YUY2, METHOD_LEFT, Pass::kNone, EncodeYuy2Left, 2, &yuy2LeftTables},
    {"yuy2 legacy", KIND_YUY2, METHOD_LEGACY, Pass::kNone, EncodeYuy2Left, 2, &yuy2LeftTables},
    {"yuy2 gradient", KIND_YUY2, METHOD_GRADIENT, Pass::kGradient, EncodeYuy2Left, 2,
     &yuy2GradientTables},
    {"yuy2 median", KIND_YUY2, METHOD_MEDIAN, Pass::kMedianYuy2, EncodeYuy2, 2,
     &yuy2MedianTables},
    {"uyvy left", KIND_UYVY, METHOD_LEFT, Pass::kNone, EncodeUyvyLeft, 2, &yuy2LeftTables},
    {"uyvy gradient", KIND_UYVY, METHOD_GRADIENT, Pass::kGradient, EncodeUyvyLeft, 2,
     &yuy2GradientTables},
    {"uyvy median", KIND_UYVY, METHOD_MEDIAN, Pass::kMedianUyvy, EncodeUyvy, 2,
     &yuy2MedianTables},
    {"rgb left", KIND_RGB24, METHOD_LEFT, Pass::kNone, EncodeRgb24, 3, &rgbLeftTables},
    {"rgb left decorr", KIND_RGB24, METHOD_LEFT_DECORR, Pass::kNone, EncodeRgb24Decorr, 3,
     &rgbLeftDecorrTables},
    {"rgb gradient decorr", KIND_RGB24, METHOD_GRADIENT_DECORR, Pass::kGradient,
     EncodeRgb24Decorr, 3, &rgbGradientDecorrTables},
    {"rgba left", KIND_RGB32, METHOD_LEFT, Pass::kNone, EncodeRgba, 4, &rgbLeftTables},
    {"rgba left decorr", KIND_RGB32, METHOD_LEFT_DECORR, Pass::kNone, EncodeRgbaDecorr, 4,
     &rgbLeftDecorrTables},
    {"rgba gradient decorr", KIND_RGB32, METHOD_GRADIENT_DECORR, Pass::kGradient,
     EncodeRgbaDecorr, 4, &rgbGradientDecorrTables},
};

// The coded frame's size in bytes, through the real passes and encoder.
std::size_t CodedSize(const Route& route, const EncodeTableSet& tables, const Bytes& frame,
                      std::size_t stride) {
  // Starts as a copy so that a route without a pass codes the frame itself. The passes read from
  // frame and write here, so they always predict from original pixels and not from residuals.
  Bytes coded = frame;
  switch (route.pass) {
    case Pass::kNone: break;
    case Pass::kGradient:
      PredictGradient(frame.data(), coded.data(), frame.data() + frame.size(), stride);
      break;
    case Pass::kMedianYuy2:
      PredictMedianYuy2(frame.data(), coded.data(), frame.data() + frame.size(), stride);
      break;
    case Pass::kMedianUyvy:
      PredictMedianUyvy(frame.data(), coded.data(), frame.data() + frame.size(), stride);
      break;
  }
  // The 4:2:2 kernels code two pixels, 4 bytes, at a time; the RGB ones code one pixel of 3 or 4
  // bytes.
  const std::size_t group = route.pixelBytes == 2 ? 4 : route.pixelBytes;
  Bytes out(static_cast<std::size_t>(EncodedSizeBound(coded.size(), group, LongestCode(tables))));
  const std::uint8_t* end = route.encode(tables, coded.data(), out.data(),
                                         coded.data() + coded.size(), out.data() + out.size(),
                                         nullptr);
  // An ASSERT macro cannot be used in a function that returns a value, so a failure is recorded
  // here and 0 is returned, a size that the caller's comparison cannot match.
  EXPECT_NE(end, nullptr);
  return end == nullptr ? 0 : static_cast<std::size_t>(end - out.data());
}

// A camera-like picture: smooth shading, an edge, and noise.
Bytes Picture(std::size_t width, std::size_t height, std::size_t pixelBytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes frame(width * height * pixelBytes);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < pixelBytes; ++c) {
        const int edge = x > width / 2 ? 60 : 0;
        // The cast would wrap above 255, but the 48 x 12 frames stay below it: the largest value,
        // in the fourth channel, is 47 + 22 + 120 + 60 + 4 = 253.
        frame[(y * width + x) * pixelBytes + c] =
            static_cast<std::uint8_t>(x + 2 * y + 40 * c + edge + rng() % 5);
      }
    }
  }
  return frame;
}

void ExpectCountsMatchTheEncoder(const Route& route, const Bytes& frame, std::size_t line,
                                 std::size_t stride) {
  ChannelCounts counts;
  std::vector<std::uint8_t> scratch;
  CountResiduals(route.source, route.method, frame.data(), frame.data() + frame.size(), stride,
                 scratch, counts);
  const std::size_t group = route.pixelBytes == 2 ? 4 : route.pixelBytes;
  const std::size_t symbolsPerGroup = route.pixelBytes == 2 ? 4 : route.pixelBytes;
  // The first group is stored raw and has no codes. A YUY2 frame of 48 x 12 has 1152 bytes or 288
  // groups, so 287 * 4 = 1148 symbols must be counted.
  EXPECT_EQ(counts.Total(), (frame.size() / group - 1) * symbolsPerGroup);

  // Three quite different codes; each must give the coded size the counts predict.
  auto fitted = std::make_unique<FittedTables>();
  ASSERT_TRUE(FitTables(counts, *fitted));
  ChannelCounts skewed;
  for (int c = 0; c < kChannels; ++c) {
    // These counts have nothing to do with the frame, so the fitted lengths suit it badly. The
    // size must still be predicted exactly, because CodedBits does not need a table that fits.
    for (int s = 0; s < kSymbols; ++s) skewed.counts[c][s] = (s * 97 + c) % 1000;
  }
  auto other = std::make_unique<FittedTables>();
  ASSERT_TRUE(FitTables(skewed, *other));
  for (const TableText& text : {*route.builtin, fitted->Text(), other->Text()}) {
    std::uint8_t lengths[kChannels][kSymbols];
    ASSERT_TRUE(TextLengths(text, lengths));
    EncodeTableSet tables;
    ASSERT_TRUE(BuildEncodeTables(TableSource::Text(text.bytes, text.bytes + text.size), tables)
                    .valid);
    const std::uint64_t bits = CodedBits(counts, lengths);
    // A stream is 4 leading bytes and then the codes, filled up to whole 32-bit words. 33 bits
    // need (33 + 31) / 32 = 2 words, which makes 12 bytes.
    EXPECT_EQ(CodedSize(route, tables, frame, stride), 4 + 4 * ((bits + 31) / 32))
        << "line " << line << ", stride " << stride;
  }
}

TEST(ResidualHistogram, CountsAreWhatTheEncoderCodes) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    const std::size_t width = 48, height = 12;
    const Bytes frame = Picture(width, height, route.pixelBytes, 5);
    const std::size_t line = width * route.pixelBytes;
    // The second stride is that of a frame with fields, where gradient and median predict from the
    // line two above.
    for (const std::size_t stride : {line, 2 * line}) {
      ExpectCountsMatchTheEncoder(route, frame, line, stride);
    }
  }
}

TEST(ResidualHistogram, CorpusFrames) {
  struct Case {
    const char* file;
    std::size_t width, height;
    const Route& route;
  };
  const Case cases[] = {
      {"720x576/kite.yuy2", 720, 576, kRoutes[3]},
      {"720x576/forest.bgr24", 720, 576, kRoutes[9]},
      {"720x576/flower.bgra_alpha", 720, 576, kRoutes[12]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes frame = ReadCorpus(c.file);
    // The skip leaves the whole test, so the cases after the first absent file are not run either.
    if (frame.empty()) GTEST_SKIP() << "no corpus frame " << c.file;
    const std::size_t line = c.width * c.route.pixelBytes;
    ExpectCountsMatchTheEncoder(c.route, frame, line, 2 * line);
  }
}

TEST(ResidualHistogram, NothingForUnknownRoutesOrTinyFrames) {
  const Bytes frame = Picture(8, 2, 2, 1);
  ChannelCounts counts;
  std::vector<std::uint8_t> scratch;
  CountResiduals(KIND_YUY2, METHOD_GRADIENT_DECORR, frame.data(), frame.data() + frame.size(),
                 16, scratch, counts);
  CountResiduals(KIND_RGB24, METHOD_MEDIAN, frame.data(), frame.data() + frame.size(), 16,
                 scratch, counts);
  CountResiduals(KIND_CODED_YUY2, METHOD_LEFT, frame.data(), frame.data() + frame.size(), 16,
                 scratch, counts);
  // One group of 4 bytes is just the raw start of a frame, which leaves (4 / 4 - 1) * 4 = 0
  // symbols to count.
  CountResiduals(KIND_YUY2, METHOD_LEFT, frame.data(), frame.data() + 4, 16, scratch, counts);
  EXPECT_EQ(counts.Total(), 0u);
}

TEST(ResidualHistogram, FitSampleIsEveryFrameOfShortClipsAndAnEvenTenthOfLongOnes) {
  EXPECT_TRUE(FitSample(0).empty());
  EXPECT_EQ(FitSample(5), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(FitSample(8).size(), 8u);
  // The smallest clip that is sampled: 8 of 9 frames, with the last one kept. The positions equal
  // i * 8 / 7 rounded down for i from 0 to 7, which is why 7 is the one left out.
  EXPECT_EQ(FitSample(9), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 8}));
  for (const std::uint64_t frames : {9u, 80u, 81u, 100u, 1001u, 100000u}) {
    const std::vector<std::uint64_t> sample = FitSample(frames);
    // A tenth rounded up, but at least 8: 80 frames give 8, 81 give 9 and 1001 give 101.
    EXPECT_EQ(sample.size(), std::max<std::uint64_t>(8, (frames + 9) / 10)) << frames;
    EXPECT_EQ(sample.front(), 0u);
    EXPECT_EQ(sample.back(), frames - 1);
    // Looks for a neighbour pair that does not rise; finding none proves that the sample is sorted
    // and names no frame twice.
    EXPECT_TRUE(std::adjacent_find(sample.begin(), sample.end(), std::greater_equal<>()) ==
                sample.end());
  }
}

}  // namespace
}  // namespace vintrels
