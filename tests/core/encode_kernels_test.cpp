// Every compression kernel of every level this processor runs, against the portable kernel
// on the same inputs: same bytes, same end, refused at the same output bounds, nothing
// touched outside the buffers. Sources sit in exact-size buffers (the sanitizer build sees
// any stray read), outputs are followed by guard bytes that must stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "encode/kernel_set.h"
#include "encode/rgb_to_yuy2.h"
#include "encode/yuv420_predictors.h"
#include "encode/yuv420_to_yuy2.h"
#include "huffman/code_tables.h"
#include "platform/cpu_features.h"
#include "core/test_support.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define VINTRELS_TEST_X86_CODERS 1
#include "encode/x86_kernels.h"
#else
#define VINTRELS_TEST_X86_CODERS 0
#endif

namespace vintrels {
namespace {

using namespace test;
using platform::KernelLevel;

struct Level {
  std::string name;
  const EncodeKernelSet* kernels;
};

// The sets of the levels above portable that this processor runs (and VINTRELS_KERNELS
// allows), and on x86 the SSE2 set once more with each build of the coders (32-bit and
// 64-bit words), so that the one this target does not take is held to the reference too.
const std::vector<Level>& FastLevels() {
  static const std::vector<Level> levels = [] {
    std::vector<Level> all;
    for (const KernelLevel level : {KernelLevel::kSse2, KernelLevel::kAvx2}) {
      if (level > platform::ActiveKernelLevel()) break;
      all.push_back({platform::KernelLevelName(level), &EncodeKernelsFor(level)});
    }
#if VINTRELS_TEST_X86_CODERS
    if (!all.empty()) {
      static EncodeKernelSet withWriter[2];
      const x86::CoderSet* coders[2] = {&x86::CodersWith32BitWriter(),
                                        &x86::CodersWith64BitWriter()};
      for (int w = 0; w < 2; ++w) {
        EncodeKernelSet& set = withWriter[w];
        set = EncodeKernelsFor(KernelLevel::kSse2);
        set.encodeYuy2 = coders[w]->encodeYuy2;
        set.encodeYuy2Left = coders[w]->encodeYuy2Left;
        set.encodeUyvy = coders[w]->encodeUyvy;
        set.encodeUyvyLeft = coders[w]->encodeUyvyLeft;
        set.encodeRgb24 = coders[w]->encodeRgb24;
        set.encodeRgb24Decorr = coders[w]->encodeRgb24Decorr;
        set.encodeRgba = coders[w]->encodeRgba;
        set.encodeRgbaDecorr = coders[w]->encodeRgbaDecorr;
        // The build this target takes is in the SSE2 set already.
        if (set.encodeYuy2Left == EncodeKernelsFor(KernelLevel::kSse2).encodeYuy2Left) continue;
        all.push_back({w == 0 ? "sse2, 32-bit coders" : "sse2, 64-bit coders", &set});
      }
    }
#endif
    return all;
  }();
  return levels;
}

#define FOR_EACH_FAST_LEVEL(level)                                                 \
  if (FastLevels().empty()) GTEST_SKIP() << "no kernel level above portable here"; \
  for (const Level& level : FastLevels())                                          \
    if (SCOPED_TRACE(level.name); true)

struct Coder {
  const char* name;
  EncodeKernel EncodeKernelSet::*kernel;
  std::size_t groupBytes;
  const char* corpusSuffix;
};

const Coder kCoders[] = {
    {"Yuy2Left", &EncodeKernelSet::encodeYuy2Left, 4, "yuy2"},
    {"Yuy2", &EncodeKernelSet::encodeYuy2, 4, "yuy2"},
    {"UyvyLeft", &EncodeKernelSet::encodeUyvyLeft, 4, "yuy2"},
    {"Uyvy", &EncodeKernelSet::encodeUyvy, 4, "yuy2"},
    {"Rgb24", &EncodeKernelSet::encodeRgb24, 3, "bgr24"},
    {"Rgb24Decorr", &EncodeKernelSet::encodeRgb24Decorr, 3, "bgr24"},
    {"Rgba", &EncodeKernelSet::encodeRgba, 4, "bgra_alpha"},
    {"RgbaDecorr", &EncodeKernelSet::encodeRgbaDecorr, 4, "bgra_alpha"},
};

// A complete code over 256 symbols whose longest code has `longest` bits: a binary tree
// whose first splits run down one path to that depth, then random leaves split until there
// are 256, the lengths dealt to the symbols in random order.
std::array<std::uint8_t, kSymbols> RandomLengths(std::mt19937& rng, int longest) {
  std::vector<int> depths = {0};
  while (depths.back() < longest) {
    const int d = ++depths.back();
    depths.push_back(d);
  }
  while (depths.size() < kSymbols) {
    const std::size_t pick = rng() % depths.size();
    if (depths[pick] >= longest) continue;
    const int d = ++depths[pick];
    depths.push_back(d);
  }
  std::shuffle(depths.begin(), depths.end(), rng);
  std::array<std::uint8_t, kSymbols> lengths{};
  for (int s = 0; s < kSymbols; ++s) lengths[s] = static_cast<std::uint8_t>(depths[s]);
  return lengths;
}

struct NamedTables {
  std::string name;
  std::shared_ptr<EncodeTableSet> tables;
};

// The built-in and legacy tables, and random valid ones up to the longest code the table
// builders accept (31 bits), written as table text and built by the builders.
const std::vector<NamedTables>& AllTables() {
  static const std::vector<NamedTables> all = [] {
    std::vector<NamedTables> sets;
    for (const NamedSource& named : AllTableSources()) {
      auto tables = std::make_shared<EncodeTableSet>();
      EXPECT_TRUE(BuildEncodeTables(named.source, *tables).valid) << named.name;
      sets.push_back({named.name, tables});
    }
    std::mt19937 rng(2024);
    for (const int longest : {9, 16, 24, 31, 31}) {
      Bytes text;
      for (int c = 0; c < kChannels; ++c) {
        for (const std::uint8_t length : RandomLengths(rng, longest)) {
          text.push_back(static_cast<std::uint8_t>(0x20 | length));  // a run of one
        }
      }
      text.push_back(0);
      auto tables = std::make_shared<EncodeTableSet>();
      EXPECT_TRUE(
          BuildEncodeTables(TableSource::Text(text.data(), text.data() + text.size()), *tables)
              .valid);
      EXPECT_EQ(LongestCode(*tables), longest);
      sets.push_back({"random up to " + std::to_string(longest) + " bits", tables});
    }
    return sets;
  }();
  return all;
}

constexpr std::size_t kGuard = 32;
constexpr std::uint8_t kGuardByte = 0xA5;

struct Coded {
  bool fits;
  Bytes bytes;  // what was written before the end, when it fits
  std::uint64_t codeBits = 0;
};

// Codes `src` (from `offset` bytes into an exact-size copy, so the start may be unaligned)
// into `capacity` bytes followed by guard bytes.
Coded Code(EncodeKernel kernel, const EncodeTableSet& tables, const Bytes& src, std::size_t offset,
           std::size_t capacity) {
  Bytes input(offset + src.size());
  std::copy(src.begin(), src.end(), input.begin() + static_cast<std::ptrdiff_t>(offset));
  const std::uint8_t* start = input.data() + offset;
  Bytes out(capacity + kGuard, kGuardByte);
  constexpr std::uint64_t kUnset = ~std::uint64_t{0};
  std::uint64_t codeBits = kUnset;
  std::uint8_t* end =
      kernel(tables, start, out.data(), start + src.size(), out.data() + capacity, &codeBits);
  for (std::size_t i = capacity; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kGuardByte) << "byte " << i - capacity << " past the output end written";
  }
  if (end == nullptr) {
    EXPECT_EQ(codeBits, kUnset) << "a refused frame gave a bit count";
    return {false, {}};
  }
  // The words written are word 0 and the code bits rounded up to whole words.
  const std::size_t written = static_cast<std::size_t>(end - out.data());
  EXPECT_EQ(written, written == 0 ? 0 : 4 + 4 * ((codeBits + 31) / 32)) << codeBits << " bits";
  EXPECT_GE(end, out.data());
  EXPECT_LE(end, out.data() + capacity);
  // A frame that fits leaves everything after its last word alone, as the portable coders do.
  const std::uint8_t* after = end;
  EXPECT_TRUE(std::all_of(after, static_cast<const std::uint8_t*>(out.data() + capacity),
                          [](std::uint8_t b) { return b == kGuardByte; }))
      << "bytes after the last word written";
  out.resize(written);
  return {true, out, codeBits};
}

std::size_t Bound(const Coder& coder, const EncodeTableSet& tables, std::size_t bytes) {
  return static_cast<std::size_t>(EncodedSizeBound(bytes, coder.groupBytes, LongestCode(tables)));
}

// Same answer as the reference at this bound: refused or not, and then the same bytes.
void ExpectSame(const Coder& coder, const EncodeKernelSet& fast, const EncodeTableSet& tables,
                const Bytes& src, std::size_t offset, std::size_t capacity) {
  const Coded expected = Code(PortableEncodeKernels().*coder.kernel, tables, src, 0, capacity);
  const Coded actual = Code(fast.*coder.kernel, tables, src, offset, capacity);
  ASSERT_EQ(actual.fits, expected.fits) << "at an output of " << capacity << " bytes";
  if (expected.fits) {
    EXPECT_TRUE(actual.bytes == expected.bytes) << "at an output of " << capacity << " bytes";
    EXPECT_EQ(actual.codeBits, expected.codeBits) << "at an output of " << capacity << " bytes";
  }
}

// Residual 128 and its neighbours take the longest codes of the built-in tables.
Bytes LongCodes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    b[i] = static_cast<std::uint8_t>(((i / 4) % 2 ? 0x80 : 0x00) + rng() % 3);
  }
  return b;
}

TEST(EncodeKernels, CodersMatchPortableOnEveryLengthTableAndStart) {
  FOR_EACH_FAST_LEVEL(level) {
    std::uint32_t seed = 1;
    for (const NamedTables& named : AllTables()) {
      for (const Coder& coder : kCoders) {
        SCOPED_TRACE(named.name + ", " + coder.name);
        // Up to 70 groups: past several vector widths and unrolled loops, with every count of
        // spare bytes after the last whole group.
        for (std::size_t n = 0; n <= 70 * coder.groupBytes + coder.groupBytes - 1; ++n) {
          SCOPED_TRACE(std::to_string(n) + " bytes");
          const Bytes src = n % 3 == 0 ? LongCodes(n, seed++) : Random(n, seed++);
          const std::size_t offset = n % 4;
          ExpectSame(coder, *level.kernels, *named.tables, src, offset,
                     Bound(coder, *named.tables, n));
        }
      }
    }
  }
}

// The output end cut at every byte near the end of the frame, so at every word position
// where the last words are stored, and below the point where the careful path takes over.
TEST(EncodeKernels, CodersRefuseAtTheSameOutputBounds) {
  FOR_EACH_FAST_LEVEL(level) {
    std::uint32_t seed = 100;
    for (const NamedTables& named : AllTables()) {
      for (const Coder& coder : kCoders) {
        for (const std::size_t groups : {1u, 2u, 3u, 17u, 400u, 1025u, 2900u}) {
          // 1025 and 2900 groups cross the coders' 4 KiB blocks of residuals.
          SCOPED_TRACE(named.name + ", " + coder.name + ", " + std::to_string(groups) + " groups");
          const std::size_t n = groups * coder.groupBytes;
          const Bytes src = groups % 2 ? LongCodes(n, seed++) : Random(n, seed++);
          const Coded full = Code(PortableEncodeKernels().*coder.kernel, *named.tables, src, 0,
                                  Bound(coder, *named.tables, n));
          ASSERT_TRUE(full.fits);
          const std::size_t size = full.bytes.size();
          for (std::size_t capacity = size > 40 ? size - 40 : 0; capacity <= size + 8; ++capacity) {
            ExpectSame(coder, *level.kernels, *named.tables, src, capacity % 3, capacity);
          }
          for (const std::size_t capacity :
               {std::size_t{0}, std::size_t{3}, std::size_t{4}, size / 2, size / 2 + 1}) {
            ExpectSame(coder, *level.kernels, *named.tables, src, 1, capacity);
          }
        }
      }
    }
  }
}

TEST(EncodeKernels, CodersMatchPortableOnCorpusFrames) {
  FOR_EACH_FAST_LEVEL(level) {
    for (const Coder& coder : kCoders) {
      for (const char* photo : {"forest"}) {
        const Bytes frame = ReadCorpus("720x576/" + std::string(photo) + "." + coder.corpusSuffix);
        if (frame.empty()) GTEST_SKIP() << "corpus frames not available";
        // The built-in and legacy tables: random ones meet every length on random sources.
        for (const NamedTables& named : AllTables()) {
          if (named.name.starts_with("random")) continue;
          SCOPED_TRACE(std::string(photo) + ", " + coder.name + ", " + named.name);
          ExpectSame(coder, *level.kernels, *named.tables, frame, 0,
                     Bound(coder, *named.tables, frame.size()));
        }
      }
    }
  }
}

using PredictMember = PredictKernel EncodeKernelSet::*;

struct Predictor {
  const char* name;
  PredictMember kernel;
};

const Predictor kPredictors[] = {
    {"PredictGradient", &EncodeKernelSet::predictGradient},
    {"PredictMedianYuy2", &EncodeKernelSet::predictMedianYuy2},
    {"PredictMedianUyvy", &EncodeKernelSet::predictMedianUyvy},
};

// Runs a pass from an exact-size source, `offset` bytes into its buffer, into an exact-size
// destination `offset` bytes into its own, or in place for the gradient.
Bytes Predict(PredictKernel kernel, const Bytes& src, std::size_t stride, std::size_t srcOffset,
              std::size_t dstOffset, bool inPlace) {
  Bytes input(srcOffset + src.size());
  std::copy(src.begin(), src.end(), input.begin() + static_cast<std::ptrdiff_t>(srcOffset));
  std::uint8_t* start = input.data() + srcOffset;
  if (inPlace) {
    kernel(start, start, start + src.size(), stride);
    return Bytes(start, start + src.size());
  }
  Bytes output(dstOffset + src.size(), kGuardByte);
  kernel(start, output.data() + dstOffset, start + src.size(), stride);
  EXPECT_TRUE(std::all_of(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(dstOffset),
                          [](std::uint8_t b) { return b == kGuardByte; }));
  return Bytes(output.begin() + static_cast<std::ptrdiff_t>(dstOffset), output.end());
}

void ExpectSamePrediction(const Predictor& p, const EncodeKernelSet& fast, const Bytes& src,
                          std::size_t stride, std::size_t srcOffset, std::size_t dstOffset) {
  const bool gradient = p.kernel == &EncodeKernelSet::predictGradient;
  const Bytes expected = Predict(PortableEncodeKernels().*p.kernel, src, stride, 0, 0, false);
  EXPECT_TRUE(Predict(fast.*p.kernel, src, stride, srcOffset, dstOffset, false) == expected)
      << src.size() << " bytes, stride " << stride << ", offsets " << srcOffset << " " << dstOffset;
  if (gradient) {
    EXPECT_TRUE(Predict(fast.*p.kernel, src, stride, srcOffset, 0, true) == expected)
        << "in place: " << src.size() << " bytes, stride " << stride;
  }
}

TEST(EncodeKernels, PredictorsMatchPortableOnEveryLengthAndStride) {
  FOR_EACH_FAST_LEVEL(level) {
    std::uint32_t seed = 7;
    for (const Predictor& p : kPredictors) {
      SCOPED_TRACE(p.name);
      // Strides of one and two lines of 4:2:2 and RGB frames of small widths, odd and tiny
      // strides, and none at all; lengths from nothing up across several vector widths.
      for (const std::size_t stride : {0u,  1u,  2u,  3u,  4u,  6u,  8u,  12u, 16u, 20u,  24u,
                                       28u, 32u, 36u, 40u, 48u, 64u, 72u, 80u, 96u, 100u, 160u}) {
        for (std::size_t n = 0; n <= stride + 8 + 3 * 64 + 1; ++n) {
          const Bytes src = Random(n, seed++);
          ExpectSamePrediction(p, *level.kernels, src, stride, n % 5, (n / 5) % 3);
        }
      }
    }
  }
}

TEST(EncodeKernels, PredictorsMatchPortableOnCorpusFrames) {
  FOR_EACH_FAST_LEVEL(level) {
    struct Case {
      const char* file;
      std::size_t line;
    };
    const Case cases[] = {{"1920x1080/flower.yuy2", 1920 * 2},
                          {"720x576/kite.yuy2", 720 * 2},
                          {"720x576/forest.bgr24", 720 * 3}};
    for (const Case& c : cases) {
      const Bytes frame = ReadCorpus(c.file);
      if (frame.empty()) GTEST_SKIP() << "corpus frames not available";
      for (const Predictor& p : kPredictors) {
        for (const std::size_t stride : {c.line, 2 * c.line}) {
          SCOPED_TRACE(std::string(c.file) + ", " + p.name + ", stride " + std::to_string(stride));
          ExpectSamePrediction(p, *level.kernels, frame, stride, 0, 0);
        }
      }
    }
  }
}

Bytes Convert(RgbToYuy2Kernel kernel, const Bytes& bgr, int width, int height) {
  Bytes out(2 * static_cast<std::size_t>(std::max(width, 0)) *
            static_cast<std::size_t>(std::max(height, 0)));
  kernel(bgr.data(), out.data(), width, height);
  return out;
}

TEST(EncodeKernels, Rgb24ToYuy2MatchesPortableOnEveryWidth) {
  FOR_EACH_FAST_LEVEL(level) {
    std::uint32_t seed = 11;
    // Widths from none across several blocks of 8 and 16 pairs, odd ones included.
    for (int width = 0; width <= 100; ++width) {
      for (const int height : {0, 1, 2, 3}) {
        const Bytes bgr = Random(3 * static_cast<std::size_t>(width) * height, seed++);
        EXPECT_TRUE(Convert(level.kernels->rgb24ToYuy2, bgr, width, height) ==
                    Convert(Rgb24ToYuy2, bgr, width, height))
            << width << "x" << height;
      }
    }
  }
}

// Every colour as the even pixel of a pair (its chroma) and as the odd one (its luma alone),
// so every index the clamp table is read at is met.
TEST(EncodeKernels, Rgb24ToYuy2MatchesPortableOnEveryColour) {
  FOR_EACH_FAST_LEVEL(level) {
    constexpr int kWidth = 1024;  // pixels per line; a pair per colour
    constexpr int kHeight = 64;
    constexpr std::uint32_t kColoursPerFrame = kWidth / 2 * kHeight;
    Bytes bgr(3 * std::size_t{kWidth} * kHeight);
    for (std::uint32_t first = 0; first < (1u << 24); first += kColoursPerFrame) {
      for (std::uint32_t k = 0; k < kColoursPerFrame; ++k) {
        const std::uint32_t colour = first + k;
        const std::uint32_t other = ~colour * 2654435761u >> 8;
        for (int b = 0; b < 3; ++b) {
          bgr[6 * k + b] = static_cast<std::uint8_t>(colour >> (8 * b));
          bgr[6 * k + 3 + b] = static_cast<std::uint8_t>(other >> (8 * b));
        }
      }
      ASSERT_TRUE(Convert(level.kernels->rgb24ToYuy2, bgr, kWidth, kHeight) ==
                  Convert(Rgb24ToYuy2, bgr, kWidth, kHeight))
          << "colours from " << first;
    }
  }
}

TEST(EncodeKernels, Rgb24ToYuy2MatchesPortableOnCorpusFrames) {
  FOR_EACH_FAST_LEVEL(level) {
    const Bytes frame = ReadCorpus("1920x1080/kite.bgr24");
    if (frame.empty()) GTEST_SKIP() << "corpus frames not available";
    EXPECT_TRUE(Convert(level.kernels->rgb24ToYuy2, frame, 1920, 1080) ==
                Convert(Rgb24ToYuy2, frame, 1920, 1080));
  }
}

// ---- The library's top-down R G B (A) pictures ----------------------------------------------

struct TopDownPredictor {
  const char* name;
  PredictTopDownKernel EncodeKernelSet::*kernel;
  std::size_t pixelBytes;
};
const TopDownPredictor kTopDownPredictors[] = {
    {"PredictGradientTopDownRgb24", &EncodeKernelSet::predictGradientTopDownRgb24, 3},
    {"PredictGradientTopDownRgba", &EncodeKernelSet::predictGradientTopDownRgba, 4},
};

// Every set's predictor, over the whole picture and in two parts, from an exact-size source
// at an odd place, against the turn-over followed by PredictGradient.
void ExpectTopDownSameAsConverted(const TopDownPredictor& p, const Bytes& picture,
                                  std::size_t lineBytes, std::size_t strideLines) {
  const std::size_t lines = picture.size() / lineBytes;
  const Bytes frame = TurnedOver(picture, lineBytes, p.pixelBytes);
  Bytes expected(frame.size());
  PredictGradient(frame.data(), expected.data(), frame.data() + frame.size(),
                  strideLines * lineBytes);
  std::vector<Level> sets = {{"portable", &PortableEncodeKernels()}};
  for (const Level& level : FastLevels()) sets.push_back(level);
  for (const Level& level : sets) {
    for (std::size_t split : {lines, lines / 2}) {
      std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[picture.size() + 1]);
      std::copy(picture.begin(), picture.end(), source.get() + 1);
      std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[picture.size()]);
      std::fill(out.get(), out.get() + picture.size(), 0xEE);
      const PredictTopDownKernel kernel = level.kernels->*p.kernel;
      kernel(source.get() + 1, out.get(), lineBytes, lines, strideLines, 0, split);
      kernel(source.get() + 1, out.get(), lineBytes, lines, strideLines, split, lines);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.get()))
          << p.name << " at " << level.name << ", " << lineBytes << " x " << lines << ", stride "
          << strideLines << " lines, split at " << split;
    }
  }
}

TEST(EncodeKernels, TopDownPredictorsAreTheConversionThenThePass) {
  std::uint32_t seed = 9;
  for (const TopDownPredictor& p : kTopDownPredictors) {
    for (std::size_t width = 1; width <= 40; ++width) {
      for (std::size_t lines : {1, 2, 5}) {
        for (std::size_t strideLines : {0, 1, 2, 6}) {
          const std::size_t lineBytes = width * p.pixelBytes;
          ExpectTopDownSameAsConverted(p, Random(lineBytes * lines, seed++), lineBytes, strideLines);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(EncodeKernels, TopDownPredictorsOfCorpusFrames) {
  const Bytes bgr = ReadCorpus("720x576/kite.bgr24");
  if (bgr.empty()) GTEST_SKIP() << "corpus frames not available";
  Bytes bgra;
  for (std::size_t i = 0; i + 3 <= bgr.size(); i += 3) {
    bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], bgr[i + 1]});
  }
  for (const TopDownPredictor& p : kTopDownPredictors) {
    const Bytes& frame = p.pixelBytes == 3 ? bgr : bgra;
    const std::size_t lineBytes = 720 * p.pixelBytes;
    // The picture whose turn-over is the corpus frame.
    ExpectTopDownSameAsConverted(p, TurnedOver(frame, lineBytes, p.pixelBytes), lineBytes, 2);
  }
}

// Every set's spreading of random 4:2:0 planes, over every line at once and in two parts,
// from and into exact-size buffers at odd places, against the portable whole frame.
TEST(EncodeKernels, SpreadingOf420OfEveryWidthHeightAndOrder) {
  std::uint32_t seed = 21;
  std::vector<Level> sets = {{"portable", &PortableEncodeKernels()}};
  for (const Level& level : FastLevels()) sets.push_back(level);
  for (const Yuv420Order order : {Yuv420Order::kI420, Yuv420Order::kYv12, Yuv420Order::kNv12}) {
    for (std::size_t width = 2; width <= 40; width += 2) {
      for (std::size_t height : {1, 2, 3, 5, 8, 12}) {
        for (const ChromaLines lines : {ChromaLines::Frame, ChromaLines::Fields}) {
          if (lines == ChromaLines::Fields && height % 4 != 0) continue;
          const Yuv420Planes planes = PlanesOf(order, width, height);
          const Bytes frame = Random(planes.frameBytes, seed++);
          Bytes expected(2 * width * height);
          Yuv420ToYuy2(frame.data(), planes, expected.data(), width, height, lines);
          for (const Level& level : sets) {
            for (std::size_t split : {height, height / 2}) {
              std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[frame.size() + 1]);
              std::copy(frame.begin(), frame.end(), source.get() + 1);
              std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[expected.size() + 3]);
              std::fill(out.get(), out.get() + expected.size() + 3, 0xEE);
              level.kernels->yuv420ToYuy2(source.get() + 1, planes, out.get() + 3, width, height,
                                          lines, 0, split);
              level.kernels->yuv420ToYuy2(source.get() + 1, planes,
                                          out.get() + 3 + split * 2 * width, width, height, lines,
                                          split, height);
              ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.get() + 3))
                  << level.name << ", order " << static_cast<int>(order) << ", " << width
                  << " x " << height << ", fields " << (lines == ChromaLines::Fields)
                  << ", split " << split;
            }
          }
        }
      }
    }
  }
}

// ---- The RGB coders over top-down pictures -------------------------------------------------

struct TopDownCoder {
  const char* name;
  EncodeTopDownKernel EncodeKernelSet::*kernel;
  EncodeKernel EncodeKernelSet::*coder;  // what it codes the turned-over frame as
  std::size_t pixelBytes;
};
const TopDownCoder kTopDownCoders[] = {
    {"TopDownRgb24", &EncodeKernelSet::encodeTopDownRgb24, &EncodeKernelSet::encodeRgb24, 3},
    {"TopDownRgb24Decorr", &EncodeKernelSet::encodeTopDownRgb24Decorr,
     &EncodeKernelSet::encodeRgb24Decorr, 3},
    {"TopDownRgba", &EncodeKernelSet::encodeTopDownRgba, &EncodeKernelSet::encodeRgba, 4},
    {"TopDownRgbaDecorr", &EncodeKernelSet::encodeTopDownRgbaDecorr,
     &EncodeKernelSet::encodeRgbaDecorr, 4},
};

// Every set's coder over a picture in an exact-size buffer at an odd place against the
// portable coder over the turned-over frame (the whole
// frame, and stretches of it as the pieces of a threaded frame take them): the same bytes and
// bit count, or the same refusal, into the capacity that fits and one word less.
void ExpectTopDownCodesAsTurnedOver(const TopDownCoder& c, const EncodeTableSet& tables,
                                    const Bytes& picture, std::size_t lineBytes) {
  const std::size_t lines = picture.size() / lineBytes;
  const std::size_t pixels = picture.size() / c.pixelBytes;
  const Bytes frame = TurnedOver(picture, lineBytes, c.pixelBytes);
  std::vector<Level> sets = {{"portable", &PortableEncodeKernels()}};
  for (const Level& level : FastLevels()) sets.push_back(level);
  const std::pair<std::size_t, std::size_t> stretches[] = {
      {0, SIZE_MAX}, {1, pixels / 2}, {pixels / 3, pixels}, {pixels - 2, 2}};
  for (const auto& [first, count] : stretches) {
    if (first >= pixels) continue;
    const std::size_t stop = std::min(pixels, first + std::min(count, pixels));
    const Bytes part(frame.begin() + static_cast<std::ptrdiff_t>(first * c.pixelBytes),
                     frame.begin() + static_cast<std::ptrdiff_t>(stop * c.pixelBytes));
    const Coded whole = Code(PortableEncodeKernels().*c.coder, tables, part, 0, 8 * part.size() + 64);
    ASSERT_TRUE(whole.fits);
    for (const Level& level : sets) {
      for (const std::size_t capacity : {whole.bytes.size(), whole.bytes.size() - 4}) {
        const Coded expected = Code(PortableEncodeKernels().*c.coder, tables, part, 0, capacity);
        std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[picture.size() + 1]);
        std::copy(picture.begin(), picture.end(), source.get() + 1);
        const TopDownFrame topDown{source.get() + 1, lineBytes, lines, first, count};
        Bytes out(capacity + kGuard, kGuardByte);
        std::uint64_t bits = ~std::uint64_t{0};
        const std::uint8_t* end =
            (level.kernels->*c.kernel)(tables, topDown, out.data(), out.data() + capacity, &bits);
        ASSERT_EQ(end != nullptr, expected.fits)
            << c.name << " at " << level.name << ", " << lineBytes << " x " << lines << ", capacity "
            << capacity;
        ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(capacity), out.end(),
                                [](std::uint8_t b) { return b == kGuardByte; }));
        if (end == nullptr) continue;
        ASSERT_EQ(Bytes(static_cast<const std::uint8_t*>(out.data()), end), expected.bytes)
            << c.name << " at " << level.name << ", " << lineBytes << " x " << lines
            << ", pixels from " << first;
        ASSERT_EQ(bits, expected.codeBits);
      }
    }
  }
}

TEST(EncodeKernels, TopDownCodersAreTheTurnOverThenTheCoder) {
  const EncodeTableSet& tables = *AllTables().front().tables;
  std::uint32_t seed = 31;
  for (const TopDownCoder& c : kTopDownCoders) {
    // Lines shorter than the coders' blocks, and longer (a block then spans two lines).
    std::vector<std::size_t> widths;
    for (std::size_t width = 1; width <= 40; ++width) widths.push_back(width);
    for (std::size_t width : {700, 1365, 1366, 2000}) widths.push_back(width);
    for (const std::size_t width : widths) {
      for (std::size_t lines : {1, 2, 5}) {
        if (width * lines < 2) continue;
        const std::size_t lineBytes = width * c.pixelBytes;
        ExpectTopDownCodesAsTurnedOver(c, tables, Random(lineBytes * lines, seed++), lineBytes);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(EncodeKernels, TopDownCodersOfCorpusFrames) {
  const Bytes bgr = ReadCorpus("720x576/kite.bgr24");
  if (bgr.empty()) GTEST_SKIP() << "corpus frames not available";
  Bytes bgra;
  for (std::size_t i = 0; i + 3 <= bgr.size(); i += 3) {
    bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], bgr[i + 1]});
  }
  for (const NamedTables& tables : AllTables()) {
    for (const TopDownCoder& c : kTopDownCoders) {
      SCOPED_TRACE(tables.name);
      const Bytes& frame = c.pixelBytes == 3 ? bgr : bgra;
      const std::size_t lineBytes = 720 * c.pixelBytes;
      ExpectTopDownCodesAsTurnedOver(c, *tables.tables, TurnedOver(frame, lineBytes, c.pixelBytes),
                                     lineBytes);
      if (HasFatalFailure()) return;
    }
  }
}

// Every set's YUY2 left coder over exact-size 4:2:0 planes (the whole frame and stretches of
// it, from and up to line ends) against the portable left coder over the spread frame.
TEST(EncodeKernels, Yuv420LeftCoderIsTheSpreadThenTheCoder) {
  const EncodeTableSet& tables = *AllTables().front().tables;
  std::vector<Level> sets = {{"portable", &PortableEncodeKernels()}};
  for (const Level& level : FastLevels()) sets.push_back(level);
  std::uint32_t seed = 51;
  std::vector<std::size_t> widths;
  for (std::size_t width = 2; width <= 40; width += 2) widths.push_back(width);
  for (std::size_t width : {700, 2050, 3000}) widths.push_back(width);
  for (const Yuv420Order order : {Yuv420Order::kI420, Yuv420Order::kYv12, Yuv420Order::kNv12}) {
    for (const std::size_t width : widths) {
      for (std::size_t height : {1, 2, 5, 8, 12}) {
        const ChromaLines lines = ChromaLinesOf(height % 4 == 0, height);
        const Yuv420Planes planes = PlanesOf(order, width, height);
        const Bytes frame = Random(planes.frameBytes, seed++);
        Bytes yuy2(2 * width * height);
        Yuv420ToYuy2(frame.data(), planes, yuy2.data(), width, height, lines);
        const std::size_t groups = width / 2 * height, perLine = width / 2;
        const std::pair<std::size_t, std::size_t> stretches[] = {
            {0, SIZE_MAX},   {1, groups / 2},  {groups / 3, groups},       {groups - 1, 1},
            {perLine - 1, 2}, {perLine, groups}, {perLine - 1, perLine + 1}};
        for (const auto& [first, count] : stretches) {
          const std::size_t stop = std::min(groups, first + std::min(count, groups));
          const Bytes part(yuy2.begin() + static_cast<std::ptrdiff_t>(4 * first),
                           yuy2.begin() + static_cast<std::ptrdiff_t>(4 * stop));
          const Coded expected =
              Code(PortableEncodeKernels().encodeYuy2Left, tables, part, 0, 8 * part.size() + 64);
          ASSERT_TRUE(expected.fits);
          for (const Level& level : sets) {
            std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[frame.size() + 1]);
            std::copy(frame.begin(), frame.end(), source.get() + 1);
            const Yuv420Frame planar{source.get() + 1, planes, width, height, lines, first, count};
            Bytes out(expected.bytes.size() + kGuard, kGuardByte);
            std::uint64_t bits = 0;
            const std::uint8_t* end = level.kernels->encodeYuv420Left(
                tables, planar, out.data(), out.data() + expected.bytes.size(), &bits);
            ASSERT_NE(end, nullptr) << level.name;
            ASSERT_EQ(Bytes(static_cast<const std::uint8_t*>(out.data()), end), expected.bytes)
                << level.name << ", order " << static_cast<int>(order) << ", " << width << " x "
                << height << ", groups from " << first;
            ASSERT_EQ(bits, expected.codeBits);
          }
        }
      }
    }
  }
}

// ---- The gradient and median passes over 4:2:0 planes --------------------------------------

struct Yuv420Predictor {
  const char* name;
  PredictYuv420Kernel EncodeKernelSet::*kernel;
  PredictMember pass;  // what it writes over the spread frame
};
const Yuv420Predictor kYuv420Predictors[] = {
    {"PredictGradientYuv420", &EncodeKernelSet::predictGradientYuv420,
     &EncodeKernelSet::predictGradient},
    {"PredictMedianYuv420", &EncodeKernelSet::predictMedianYuv420,
     &EncodeKernelSet::predictMedianYuy2},
};

// Every set's pass over planes in an exact-size buffer at an odd place against the portable
// pass over the spread frame: the whole frame, stretches as the pieces of a threaded frame take
// them, and the frame in three stretches one after another. Residuals outside the stretches
// must stay as they were.
void ExpectPredictsAsSpread(const Yuv420Predictor& p, const Bytes& frame, Yuv420Order order,
                            std::size_t width, std::size_t height, ChromaLines lines,
                            std::size_t strideLines) {
  const Yuv420Planes planes = PlanesOf(order, width, height);
  Bytes yuy2(2 * width * height);
  Yuv420ToYuy2(frame.data(), planes, yuy2.data(), width, height, lines);
  Bytes expected(yuy2.size());
  (PortableEncodeKernels().*p.pass)(yuy2.data(), expected.data(), yuy2.data() + yuy2.size(),
                                    strideLines * 2 * width);
  const std::size_t groups = width / 2 * height;
  using Stretch = std::pair<std::size_t, std::size_t>;
  const std::vector<Stretch> cuts[] = {{{0, SIZE_MAX}},
                                       {{1, groups / 2}},
                                       {{groups / 3, groups}},
                                       {{groups - 1, 1}},
                                       {{0, groups / 3}, {groups / 3, groups / 3},
                                        {2 * (groups / 3), SIZE_MAX}}};
  std::vector<Level> sets = {{"portable", &PortableEncodeKernels()}};
  for (const Level& level : FastLevels()) sets.push_back(level);
  for (const Level& level : sets) {
    for (const std::vector<Stretch>& stretches : cuts) {
      std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[frame.size() + 1]);
      std::copy(frame.begin(), frame.end(), source.get() + 1);
      Bytes out(yuy2.size() + 2 * kGuard, kGuardByte);
      for (const auto& [first, count] : stretches) {
        const Yuv420Frame planar{source.get() + 1, planes, width, height, lines, first, count};
        (level.kernels->*p.kernel)(planar, out.data() + kGuard, strideLines);
      }
      const std::size_t from = 4 * std::min(stretches.front().first, groups);
      const std::size_t to =
          4 * std::min(groups, stretches.back().first + std::min(stretches.back().second, groups));
      Bytes want(out.size(), kGuardByte);
      std::copy(expected.begin() + static_cast<std::ptrdiff_t>(from),
                expected.begin() + static_cast<std::ptrdiff_t>(to),
                want.begin() + static_cast<std::ptrdiff_t>(kGuard + from));
      if (out == want) continue;
      const auto wrong = std::mismatch(out.begin(), out.end(), want.begin()).first - out.begin();
      FAIL() << p.name << " at " << level.name << ", order " << static_cast<int>(order) << ", "
             << width << " x " << height << ", fields " << (lines == ChromaLines::Fields)
             << ", stride " << strideLines << " lines, groups from " << stretches.front().first
             << " in " << stretches.size() << ": byte "
             << static_cast<std::ptrdiff_t>(wrong) - static_cast<std::ptrdiff_t>(kGuard)
             << " of the residuals is wrong";
    }
  }
}

// Widths around the blocks of 8 groups (a line's first group and its last ones are done on
// their own), and a few long lines.
TEST(EncodeKernels, Yuv420PredictorsAreTheSpreadThenThePass) {
  std::uint32_t seed = 61;
  std::vector<std::size_t> widths;
  for (std::size_t width = 2; width <= 40; width += 2) widths.push_back(width);
  for (std::size_t width : {66, 98, 700, 2050}) widths.push_back(width);
  for (const Yuv420Predictor& p : kYuv420Predictors) {
    for (const Yuv420Order order : {Yuv420Order::kI420, Yuv420Order::kYv12, Yuv420Order::kNv12}) {
      for (const std::size_t width : widths) {
        for (std::size_t height : {1, 2, 3, 5, 8, 12}) {
          for (const ChromaLines lines : {ChromaLines::Frame, ChromaLines::Fields}) {
            if (lines == ChromaLines::Fields && height % 4 != 0) continue;
            const Bytes frame = Random(PlanesOf(order, width, height).frameBytes, seed++);
            for (std::size_t strideLines : {0, 1, 2}) {
              ExpectPredictsAsSpread(p, frame, order, width, height, lines, strideLines);
              if (HasFatalFailure()) return;
            }
          }
        }
      }
    }
  }
}

TEST(EncodeKernels, Yuv420PredictorsOfCorpusFrames) {
  const Bytes yuy2 = ReadCorpus("720x576/kite.yuy2");
  if (yuy2.empty()) GTEST_SKIP() << "corpus frames not available";
  constexpr std::size_t width = 720, height = 576;
  for (const Yuv420Order order : {Yuv420Order::kI420, Yuv420Order::kNv12}) {
    for (const ChromaLines lines : {ChromaLines::Frame, ChromaLines::Fields}) {
      // The photograph's luma, and the chroma of the first line that takes each chroma line.
      const Yuv420Planes planes = PlanesOf(order, width, height);
      Bytes frame(planes.frameBytes);
      for (std::size_t i = 0; i < width * height; ++i) frame[i] = yuy2[2 * i];
      for (std::size_t c = 0; c < ChromaLineCount(height); ++c) {
        const std::uint8_t* line = yuy2.data() + FrameLineOf(lines, c) * 2 * width;
        for (std::size_t pair = 0; pair < width / 2; ++pair) {
          frame[planes.u + c * planes.chromaPitch + pair * planes.chromaStep] = line[4 * pair + 1];
          frame[planes.v + c * planes.chromaPitch + pair * planes.chromaStep] = line[4 * pair + 3];
        }
      }
      for (const Yuv420Predictor& p : kYuv420Predictors) {
        for (std::size_t strideLines : {1, 2}) {
          ExpectPredictsAsSpread(p, frame, order, width, height, lines, strideLines);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// The set's own list of members against what the tests above hold to the portable set at
// every level: the members of the case tables, and the conversion, which has tests of its own.
TEST(EncodeKernels, EveryMemberIsTestedAndSetAtEveryLevel) {
  std::string untested;
  kEncodeKernelMembers.ForEach([&](const auto& member) {
    bool tested = false;
    auto covers = [&](auto field) {
      if constexpr (std::is_same_v<decltype(field), decltype(member.field)>) {
        tested = tested || field == member.field;
      }
    };
    for (const Coder& c : kCoders) covers(c.kernel);
    for (const Predictor& p : kPredictors) covers(p.kernel);
    for (const TopDownPredictor& p : kTopDownPredictors) covers(p.kernel);
    covers(&EncodeKernelSet::rgb24ToYuy2);  // Rgb24ToYuy2MatchesPortable*
    covers(&EncodeKernelSet::yuv420ToYuy2);  // SpreadingOf420*
    for (const TopDownCoder& c : kTopDownCoders) covers(c.kernel);
    covers(&EncodeKernelSet::encodeYuv420Left);  // Yuv420LeftCoder*
    for (const Yuv420Predictor& p : kYuv420Predictors) covers(p.kernel);
    if (!tested) untested += std::string(" ") + member.name;
    for (KernelLevel level : {KernelLevel::kPortable, KernelLevel::kSse2, KernelLevel::kAvx2}) {
      EXPECT_NE(EncodeKernelsFor(level).*member.field, nullptr)
          << member.name << " at " << platform::KernelLevelName(level);
    }
  });
  EXPECT_EQ(untested, "") << "members no test holds to the portable set";
}

TEST(EncodeKernels, LevelsAboveTheProcessorGiveARunnableSet) {
  // Asking for more than the processor has never hands out kernels it cannot run.
  const KernelLevel detected = platform::DetectedKernelLevel();
  EXPECT_EQ(&EncodeKernelsFor(KernelLevel::kAvx2), &EncodeKernelsFor(detected));
  EXPECT_EQ(&EncodeKernelsFor(KernelLevel::kPortable), &PortableEncodeKernels());
  EXPECT_EQ(&SelectedEncodeKernels(), &EncodeKernelsFor(platform::ActiveKernelLevel()));
}

}  // namespace
}  // namespace vintrels
