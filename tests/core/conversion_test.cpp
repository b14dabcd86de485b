#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/kernel_set.h"
#include "decode/yuv_to_rgb.h"
#include "encode/rgb_to_yuy2.h"
#include "core/test_support.h"

namespace vintrels {
namespace {

using namespace test;

Bytes ToYuy2(const Bytes& bgr, int width, int height) {
  Bytes out(2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  Rgb24ToYuy2(bgr.data(), out.data(), width, height);
  return out;
}

// ---- RGB to YUY2 ----

TEST(ClampTable, ClampsEveryIndex) {
  static_assert(sizeof(clampTable) == 896);
  for (int i = -320; i <= 575; ++i) {
    ASSERT_EQ(ClampTableCenter()[i], std::clamp(i, 0, 255)) << "index " << i;
  }
}

TEST(Rgb24ToYuy2, Colours) {
  struct Case {
    const char* name;
    std::uint8_t b, g, r, y, u, v;
  };
  const Case cases[] = {
      {"white", 255, 255, 255, 255, 128, 128}, {"black", 0, 0, 0, 0, 128, 128},
      {"grey", 128, 128, 128, 128, 128, 128},  {"blue", 255, 0, 0, 29, 255, 107},
      {"red", 0, 0, 255, 76, 85, 255},         {"green", 0, 255, 0, 150, 43, 21},
      {"yellow", 0, 255, 255, 226, 0, 149},    {"cyan", 255, 255, 0, 179, 171, 0},
      {"magenta", 255, 0, 255, 105, 213, 235},
  };
  for (const Case& c : cases) {
    // The colour as the even pixel of a pair whose odd pixel is grey.
    const Bytes yuy2 = ToYuy2({c.b, c.g, c.r, 128, 128, 128}, 2, 1);
    EXPECT_EQ(yuy2, (Bytes{c.y, c.u, 128, c.v})) << c.name;
  }
}

TEST(Rgb24ToYuy2, PairsTakeChromaFromTheEvenPixel) {
  struct Case {
    const char* name;
    Bytes bgr;
    Bytes yuy2;
  };
  const Case cases[] = {
      {"white, black", {255, 255, 255, 0, 0, 0}, {255, 128, 0, 128}},
      {"black, white", {0, 0, 0, 255, 255, 255}, {0, 128, 255, 128}},
      {"black, blue", {0, 0, 0, 255, 0, 0}, {0, 128, 29, 128}},
  };
  for (const Case& c : cases) EXPECT_EQ(ToYuy2(c.bgr, 2, 1), c.yuy2) << c.name;
}

TEST(Rgb24ToYuy2, TurnsLineOrderOver) {
  // Three lines of two pixels, bottom-up: black at the bottom, grey, white on top.
  const Bytes bgr = {0, 0, 0, 0, 0, 0, 128, 128, 128, 128, 128, 128, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(ToYuy2(bgr, 2, 3), (Bytes{255, 128, 255, 128, 128, 128, 128, 128, 0, 128, 0, 128}));
}

TEST(Rgb24ToYuy2, OddWidthWritesLumaAndUOfTheLastPixel) {
  // Width 3, two lines: a whole pair and a lone blue pixel (Y 29, U 255), then all red
  // (Y 76, U 85, V 255) on top.
  const Bytes bgr = {0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255};
  EXPECT_EQ(ToYuy2(bgr, 3, 2), (Bytes{76, 85, 76, 255, 76, 85, 0, 128, 0, 128, 29, 255}));
  EXPECT_EQ(ToYuy2({255, 0, 0}, 1, 1), (Bytes{29, 255}));
}

TEST(Rgb24ToYuy2, EmptyFramesWriteNothing) {
  const Bytes src(12, 200);
  for (auto [w, h] : {std::pair{0, 2}, {2, 0}, {-2, 2}, {2, -1}, {0, 0}}) {
    Bytes dst(8, 0xEE);
    Rgb24ToYuy2(src.data(), dst.data(), w, h);
    EXPECT_EQ(dst, Bytes(8, 0xEE)) << w << " x " << h;
  }
}

TEST(Rgb24ToYuy2, AnyWidthStaysInBounds) {
  for (int w = 1; w <= 12; ++w) {
    for (int h = 1; h <= 3; ++h) {
      const Bytes bgr =
          Random(3 * static_cast<std::size_t>(w * h), static_cast<std::uint32_t>(w * 10 + h));
      const Bytes yuy2 = ToYuy2(bgr, w, h);
      // Every line gives the same bytes as that line converted alone.
      for (int j = 0; j < h; ++j) {
        const auto line = bgr.begin() + 3 * w * (h - 1 - j);
        const Bytes alone = ToYuy2(Bytes(line, line + 3 * w), w, 1);
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), yuy2.begin() + 2 * w * j))
            << w << " x " << h << " line " << j;
      }
    }
  }
}

// ---- YUV to RGB ----

using Converter = void (*)(const std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::size_t);

struct ConverterCase {
  const char* name;
  YuvToRgbKernel DecodeKernelSet::*convert;  // run from every kernel set
  bool uyvy;
  std::size_t pixelBytes;
};
const ConverterCase kConverters[] = {
    {"Yuy2ToRgb24", &DecodeKernelSet::yuy2ToRgb24, false, 3},
    {"Yuy2ToRgb32", &DecodeKernelSet::yuy2ToRgb32, false, 4},
    {"UyvyToRgb24", &DecodeKernelSet::uyvyToRgb24, true, 3},
    {"UyvyToRgb32", &DecodeKernelSet::uyvyToRgb32, true, 4},
};

Bytes SwapPairs(Bytes b) {
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

// Converts a YUY2 frame with lines of `width` pixels, handing the converter the source in
// its own byte order; the destination is exactly as large as the whole lines need.
Bytes ToRgb(const ConverterCase& c, const Bytes& yuy2, std::size_t width) {
  const Bytes src = c.uyvy ? SwapPairs(yuy2) : yuy2;
  const std::size_t line = 2 * width;
  const std::size_t lines = line == 0 ? 0 : src.size() / line;
  // Every kernel set converts it; all must give the portable set's bytes.
  const auto sets = AllDecodeKernelSets();
  std::vector<Bytes> results;
  for (const NamedDecodeKernels& set : sets) {
    Bytes dst(lines * width * c.pixelBytes);
    (set.kernels->*c.convert)(src.data(), dst.data(), src.data() + src.size(), line);
    results.push_back(dst);
    EXPECT_EQ(results.back(), results.front()) << c.name << " of the " << set.name << " set";
  }
  return results.front();
}

// Keeps B, G, R of each pixel, checking that a 32-bit pixel's fourth byte is 0.
Bytes Bgr(const ConverterCase& c, const Bytes& rgb) {
  Bytes out;
  for (std::size_t i = 0; i + c.pixelBytes <= rgb.size(); i += c.pixelBytes) {
    out.insert(out.end(), rgb.begin() + i, rgb.begin() + i + 3);
    if (c.pixelBytes == 4) {
      EXPECT_EQ(rgb[i + 3], 0) << c.name << " pixel " << i / 4;
    }
  }
  return out;
}

TEST(YuvToRgb, Colours) {
  struct Case {
    const char* name;
    std::size_t width;
    Bytes yuy2;
    Bytes bgr;
  };
  const Case cases[] = {
      {"black", 2, {0, 128, 0, 128}, {0, 0, 0, 0, 0, 0}},
      {"white", 2, {255, 128, 255, 128}, {255, 255, 255, 255, 255, 255}},
      // R clamped from -9 on the even pixel; the odd pixel takes the mean with the next
      // pair's neutral chroma.
      {"Y100 U200 V50, next pair neutral",
       4,
       {100, 200, 100, 50, 0, 128, 0, 128},
       {228, 131, 0, 164, 115, 45, 0, 0, 0, 0, 0, 0}},
      // The last pair of the line: its odd pixel uses its own chroma (the pair before it
      // takes the mean with it: R 89).
      {"last pair",
       4,
       {0, 128, 0, 128, 0, 0, 255, 255},
       {0, 0, 0, 0, 0, 89, 0, 0, 178, 28, 208, 255}},
      {"last pair alone", 2, {0, 0, 255, 255}, {0, 0, 178, 28, 208, 255}},
      // A lone last pixel (odd width) has its own U and a neutral V.
      {"lone pixel", 1, {100, 200}, {228, 75, 100}},
  };
  for (const ConverterCase& c : kConverters) {
    for (const Case& t : cases) {
      EXPECT_EQ(Bgr(c, ToRgb(c, t.yuy2, t.width)), t.bgr) << c.name << ": " << t.name;
    }
  }
}

TEST(YuvToRgb, TurnsLineOrderOver) {
  const Bytes yuy2 = {10, 128, 10, 128, 200, 128, 200, 128};  // top line Y 10, bottom Y 200
  for (const ConverterCase& c : kConverters) {
    EXPECT_EQ(Bgr(c, ToRgb(c, yuy2, 2)),
              (Bytes{200, 200, 200, 200, 200, 200, 10, 10, 10, 10, 10, 10}))
        << c.name;
  }
}

// One pixel by the 14-bit fixed-point formulas, written out independently of the converters,
// for checking whole lines of any width.
void ReferencePixel(int y, int cu, int cv, std::uint8_t* bgr) {
  auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  bgr[0] = clamp((16384 * y + 14516 * cu + 8192) >> 14);
  bgr[1] = clamp((16384 * y - 2817 * cu - 5848 * cv + 8192) >> 14);
  bgr[2] = clamp((16384 * y + 11485 * cv + 8192) >> 14);
}

Bytes ReferenceLine(const std::uint8_t* line, std::size_t width) {
  Bytes out(3 * width);
  const std::size_t pairs = width / 2;
  for (std::size_t x = 0; x < width; ++x) {
    const std::size_t k = x / 2;
    const std::uint8_t* pair = line + 4 * k;
    if (k == pairs) {  // lone last pixel
      ReferencePixel(pair[0], 2 * (pair[1] - 128), 0, &out[3 * x]);
    } else if (x % 2 == 0) {
      ReferencePixel(pair[0], 2 * (pair[1] - 128), 2 * (pair[3] - 128), &out[3 * x]);
    } else {
      const std::uint8_t* next = k + 1 < pairs ? pair + 4 : pair;
      ReferencePixel(pair[2], pair[1] + next[1] - 256, pair[3] + next[3] - 256, &out[3 * x]);
    }
  }
  return out;
}

// Widths below 8 and not a multiple of 4 take the remainder step; every width and height
// gives the reference bytes, inside exact-size buffers, and a partial last source line is
// left alone.
TEST(YuvToRgb, AnyWidthMatchesReference) {
  for (std::size_t width = 1; width <= 21; ++width) {
    for (std::size_t height = 1; height <= 3; ++height) {
      for (std::size_t partial : {std::size_t{0}, std::size_t{1}, 2 * width - 1}) {
        const Bytes yuy2 =
            Random(2 * width * height + partial, static_cast<std::uint32_t>(width * 100 + height));
        Bytes expected;
        for (std::size_t j = height; j-- > 0;) {
          const Bytes line = ReferenceLine(yuy2.data() + 2 * width * j, width);
          expected.insert(expected.end(), line.begin(), line.end());
        }
        for (const ConverterCase& c : kConverters) {
          EXPECT_EQ(Bgr(c, ToRgb(c, yuy2, width)), expected)
              << c.name << " " << width << " x " << height << " + " << partial;
        }
      }
    }
  }
}

TEST(YuvToRgb, DegenerateInputsWriteNothing) {
  const Bytes src(16, 90);
  for (const ConverterCase& c : kConverters) {
    for (const NamedDecodeKernels& set : AllDecodeKernelSets()) {
      const YuvToRgbKernel convert = set.kernels->*c.convert;
      Bytes dst(64, 0xEE);
      convert(src.data(), dst.data(), src.data() + src.size(), 0);  // no line length
      convert(src.data(), dst.data(), src.data() + 7, 8);           // less than a line
      convert(src.data() + 8, dst.data(), src.data(), 8);           // end before start
      convert(src.data(), dst.data(), src.data() + src.size(), 1);  // lines of no pixel
      EXPECT_EQ(dst, Bytes(64, 0xEE)) << c.name << " of the " << set.name << " set";
    }
  }
}

// The corpus frames were made from the same RGB with full-range weights, by another tool:
// luma agrees within rounding, and chroma and the way back agree on average.
TEST(Conversion, CorpusFrameAgreesWithReference) {
  constexpr int kWidth = 720, kHeight = 576;
  const Bytes bgr = ReadCorpus("720x576/kite.bgr24");
  const Bytes yuy2 = ReadCorpus("720x576/kite.yuy2");
  if (bgr.size() != 3u * kWidth * kHeight || yuy2.size() != 2u * kWidth * kHeight) {
    GTEST_SKIP() << "corpus frames not available";
  }
  const Bytes converted = ToYuy2(bgr, kWidth, kHeight);
  int worstLuma = 0;
  double chromaError = 0;
  for (std::size_t i = 0; i < converted.size(); ++i) {
    const int diff = std::abs(converted[i] - yuy2[i]);
    if (i % 2 == 0) {
      worstLuma = std::max(worstLuma, diff);
    } else {
      chromaError += diff;
    }
  }
  EXPECT_LE(worstLuma, 1);
  EXPECT_LT(chromaError / (converted.size() / 2), 1.0);

  const Bytes back = ToRgb(kConverters[0], yuy2, kWidth);
  double rgbError = 0;
  for (std::size_t i = 0; i < back.size(); ++i) rgbError += std::abs(back[i] - bgr[i]);
  EXPECT_LT(rgbError / back.size(), 1.0);
}

}  // namespace
}  // namespace vintrels
