#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/decoders.h"
#include "decode/kernel_set.h"
#include "encode/encoders.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"
#include "core/test_support.h"

namespace vintrels {
namespace {

using namespace test;

struct Pair {
  const char* name;
  EncodeKernel encode;
  DecodeKernel DecodeKernelSet::*decode;  // run from every kernel set
  std::size_t srcBytes;  // per source group or pixel
  std::size_t outBytes;  // per decoded group or pixel
  bool uyvy;             // the source is UYVY; it decodes to the YUY2 order
};

using D = DecodeKernelSet;
const Pair kPairs[] = {
    {"Yuy2Left", EncodeYuy2Left, &D::decodeYuy2Left, 4, 4, false},
    {"UyvyLeft", EncodeUyvyLeft, &D::decodeYuy2Left, 4, 4, true},
    {"Yuy2", EncodeYuy2, &D::decodeYuy2, 4, 4, false},
    {"Uyvy", EncodeUyvy, &D::decodeYuy2, 4, 4, true},
    {"Rgb24", EncodeRgb24, &D::decodeRgb24, 3, 3, false},
    {"Rgb24 to 32", EncodeRgb24, &D::decodeRgb32, 3, 4, false},
    {"Rgb24Decorr", EncodeRgb24Decorr, &D::decodeRgb24Decorr, 3, 3, false},
    {"Rgb24Decorr to 32", EncodeRgb24Decorr, &D::decodeRgb32Decorr, 3, 4, false},
    {"Rgba", EncodeRgba, &D::decodeRgba, 4, 4, false},
    {"RgbaDecorr", EncodeRgbaDecorr, &D::decodeRgbaDecorr, 4, 4, false},
};

struct Tables {
  EncodeTableSet encode{};
  std::unique_ptr<DecodeTableSet> decode = std::make_unique<DecodeTableSet>();
};

Tables TablesFrom(const TableSource& source) {
  Tables t;
  EXPECT_TRUE(BuildEncodeTables(source, t.encode).valid);
  EXPECT_TRUE(BuildDecodeTables(source, *t.decode).valid);
  return t;
}

// Encodes into a buffer of exactly the size bound, then decodes from an exact-size copy of the
// stream into an exact-size output, so the sanitizer build sees any stray access.
Bytes RoundTrip(const Pair& pair, const Tables& tables, const Bytes& src,
                const DecodeKernelSet& kernels) {
  const auto bound = static_cast<std::size_t>(
      EncodedSizeBound(src.size(), pair.srcBytes, LongestCode(tables.encode)));
  Bytes out(bound);
  std::uint8_t* end =
      pair.encode(tables.encode, src.data(), out.data(), src.data() + src.size(),
                  out.data() + out.size(), nullptr);
  EXPECT_NE(end, nullptr) << "the stream did not fit its size bound";
  if (end == nullptr) return {};
  const Bytes stream(out.data(), end);
  Bytes decoded(src.size() / pair.srcBytes * pair.outBytes);
  (kernels.*pair.decode)(*tables.decode, stream.data(), stream.data() + stream.size(),
                         decoded.data(), decoded.data() + decoded.size());
  return decoded;
}

// What the decoder gives back: YUY2 order for UYVY sources, a zero fourth byte when an RGB
// stream is decoded to 32 bits.
Bytes Expected(const Pair& pair, const Bytes& src) {
  Bytes expected;
  for (std::size_t i = 0; i + pair.srcBytes <= src.size(); i += pair.srcBytes) {
    if (pair.uyvy) {
      expected.insert(expected.end(), {src[i + 1], src[i], src[i + 3], src[i + 2]});
    } else {
      expected.insert(expected.end(), src.begin() + i, src.begin() + i + pair.srcBytes);
      if (pair.outBytes > pair.srcBytes) expected.push_back(0);
    }
  }
  return expected;
}

enum class Pattern { kFlat, kGradient, kNoise, kStripes };

// Frames built in stream order (YUY2: Y0 U Y1 V), then laid out as the source kernel reads them.
Bytes MakeFrame(const Pair& pair, Pattern pattern, std::size_t groups, std::uint32_t seed) {
  const std::size_t g = pair.srcBytes;
  std::mt19937 rng(seed);
  Bytes frame(groups * g);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::size_t group = i / g, component = i % g;
    // The index of this sample among the samples it is predicted from: in 4:2:2, both luma
    // samples of a group form one sequence.
    const bool yuv = pair.decode == &D::decodeYuy2 || pair.decode == &D::decodeYuy2Left;
    const bool isLuma = yuv && component % 2 == 0;
    const std::size_t run = isLuma ? 2 * group + component / 2 : group;
    switch (pattern) {
      case Pattern::kFlat:
        frame[i] = isLuma ? 0x6B : static_cast<std::uint8_t>(0x20 + 0x35 * component);
        break;
      case Pattern::kGradient:
        frame[i] = static_cast<std::uint8_t>(run * (component + 1) / 3 + 40 * component);
        break;
      case Pattern::kNoise:
        frame[i] = static_cast<std::uint8_t>(rng());
        break;
      case Pattern::kStripes:  // every left residual is 128
        frame[i] = (run % 2) ? 0x80 : 0x00;
        break;
    }
  }
  if (pair.uyvy) {
    for (std::size_t i = 0; i + 1 < frame.size(); i += 2) std::swap(frame[i], frame[i + 1]);
  }
  return frame;
}

TEST(KernelRoundTrip, EveryPairTableAndPattern) {
  const Pattern patterns[] = {Pattern::kFlat, Pattern::kGradient, Pattern::kNoise,
                              Pattern::kStripes};
  const char* patternNames[] = {"flat", "gradient", "noise", "stripes"};
  std::uint32_t seed = 1;
  for (const NamedSource& named : AllTableSources()) {
    const Tables tables = TablesFrom(named.source);
    for (const Pair& pair : kPairs) {
      for (int p = 0; p < 4; ++p) {
        for (std::size_t groups : {1, 2, 3, 5, 7, 33, 1001}) {
          const Bytes src = MakeFrame(pair, patterns[p], groups, seed++);
          for (const NamedDecodeKernels& set : AllDecodeKernelSets()) {
            SCOPED_TRACE(std::string(named.name) + ", " + pair.name + ", " + patternNames[p] +
                         ", " + std::to_string(groups) + " groups, " + set.name);
            EXPECT_EQ(RoundTrip(pair, tables, src, *set.kernels), Expected(pair, src));
          }
        }
      }
    }
  }
}

// A trailing partial group or pixel is neither coded nor decoded.
TEST(KernelRoundTrip, PartialLastGroupIsDropped) {
  const Tables tables = TablesFrom(TableSource::Legacy(LEGACY_TABLES_RGB));
  for (const Pair& pair : kPairs) {
    for (std::size_t extra = 1; extra < pair.srcBytes; ++extra) {
      Bytes src = MakeFrame(pair, Pattern::kNoise, 6, 77);
      const Bytes expected = Expected(pair, src);
      src.insert(src.end(), extra, 0x5C);
      for (const NamedDecodeKernels& set : AllDecodeKernelSets()) {
        SCOPED_TRACE(std::string(pair.name) + ", " + std::to_string(extra) + " extra bytes, " +
                     set.name);
        EXPECT_EQ(RoundTrip(pair, tables, src, *set.kernels), expected);
      }
    }
  }
}

TEST(KernelRoundTrip, CorpusFrames) {
  struct Case {
    const char* file;
    const char* pair;
    const TableText* tables;
  };
  const Case cases[] = {
      {"flower.yuy2", "Yuy2Left", &yuy2LeftTables},
      {"flower.yuy2", "Yuy2", &yuy2MedianTables},
      {"flower.bgr24", "Rgb24", &rgbLeftTables},
      {"flower.bgr24", "Rgb24Decorr to 32", &rgbLeftDecorrTables},
      {"flower.bgra_alpha", "RgbaDecorr", &rgbGradientDecorrTables},
  };
  for (const Case& c : cases) {
    const Bytes src = ReadCorpus("720x576/" + std::string(c.file));
    if (src.empty()) GTEST_SKIP() << "no corpus frame " << c.file;
    const Pair* pair = nullptr;
    for (const Pair& p : kPairs) {
      if (std::string(p.name) == c.pair) pair = &p;
    }
    ASSERT_NE(pair, nullptr);
    SCOPED_TRACE(std::string(c.file) + ", " + c.pair);
    const Tables tables = TablesFrom(TableSource::Text(c.tables->bytes,
                                                       c.tables->bytes + c.tables->size));
    for (const NamedDecodeKernels& set : AllDecodeKernelSets()) {
      EXPECT_TRUE(RoundTrip(*pair, tables, src, *set.kernels) == Expected(*pair, src)) << set.name;
    }
  }
}

}  // namespace
}  // namespace vintrels
