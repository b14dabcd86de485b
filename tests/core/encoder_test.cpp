/*
 * Checks the frame encoders against fixed byte vectors, a separate bit packer and exact size
 * limits. A test picks a kernel from one shared table, builds code tables from a text or legacy
 * source, and encodes through a wrapper that puts guard bytes behind the output. In the expected
 * streams the first group is stored raw as word 0, and the later symbols follow as codes packed
 * from the top bit down into little-endian 32-bit words. The computed size bound doubles as the
 * buffer capacity, so a bound that is too small shows up as a failed encode.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "encode/encoders.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "core/test_support.h"

namespace vintrels {
namespace {

using namespace test;

Bytes Repeat(const Bytes& unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

EncodeTableSet TablesFrom(const TableSource& source) {
  EncodeTableSet set{};
  // ASSERT macros need a void function, so a failed build is only recorded here and the caller
  // carries on with the returned set.
  EXPECT_TRUE(BuildEncodeTables(source, set).valid);
  return set;
}

EncodeTableSet TablesFrom(const TableText& text) {
  // The range takes in the zero terminator that text.size counts; reading stops once the third
  // channel has its 256 lengths, so the terminator is not consumed.
  return TablesFrom(TableSource::Text(text.bytes, text.bytes + text.size));
}

// One encoder with what a test must know to predict its output. Each source byte of a group
// becomes one symbol, so channels has groupBytes entries, and a channel may appear twice: luma in
// 0 1 0 2, or channel 2 for the last two RGBA symbols.
struct Kernel {
  const char* name;
  EncodeKernel encode;
  std::size_t groupBytes;
  std::vector<int> channels;  // channel of each symbol of a group, in coding order
};

// The channel lists follow coding order, not source order: the UYVY kernels list luma first
// although their source starts with chroma. KernelNamed hands out references into this static
// vector, which live until the program ends.
const std::vector<Kernel>& AllKernels() {
  static const std::vector<Kernel> kernels = {
      {"Yuy2Left", EncodeYuy2Left, 4, {0, 1, 0, 2}},
      {"Yuy2", EncodeYuy2, 4, {0, 1, 0, 2}},
      {"UyvyLeft", EncodeUyvyLeft, 4, {0, 1, 0, 2}},
      {"Uyvy", EncodeUyvy, 4, {0, 1, 0, 2}},
      {"Rgb24", EncodeRgb24, 3, {0, 1, 2}},
      {"Rgb24Decorr", EncodeRgb24Decorr, 3, {1, 0, 2}},
      {"Rgba", EncodeRgba, 4, {0, 1, 2, 2}},
      {"RgbaDecorr", EncodeRgbaDecorr, 4, {1, 0, 2, 2}},
  };
  return kernels;
}

const Kernel& KernelNamed(const std::string& name) {
  for (const Kernel& k : AllKernels()) {
    if (name == k.name) return k;
  }
  // The failure is recorded, then the first kernel is returned so that the reference stays valid.
  ADD_FAILURE() << "no kernel " << name;
  return AllKernels().front();
}

// Sixteen bytes are four output words, enough to notice a kernel that runs a few words too far.
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xEE;

// Encodes into a buffer of `capacity` bytes followed by guard bytes, which must stay
// untouched. Empty when the kernel reports that the frame does not fit.
std::optional<Bytes> Encode(const Kernel& kernel, const EncodeTableSet& tables, const Bytes& src,
                            std::size_t capacity) {
  Bytes out(capacity + kGuard, kGuardByte);
  std::uint8_t* end = kernel.encode(tables, src.data(), out.data(), src.data() + src.size(),
                                    out.data() + capacity, nullptr);
  // The guard is checked before the null return, so a kernel that refuses a frame must also have
  // stayed inside the buffer.
  for (std::size_t i = capacity; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kGuardByte) << "byte " << i << " past the output end was written";
  }
  if (end == nullptr) return std::nullopt;
  EXPECT_GE(end, out.data());
  EXPECT_LE(end, out.data() + capacity);
  // Cutting off the guard and the unused capacity lets callers compare whole buffers, length
  // included.
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

Bytes EncodeWithBound(const Kernel& kernel, const EncodeTableSet& tables, const Bytes& src) {
  const auto bound = static_cast<std::size_t>(
      EncodedSizeBound(src.size(), kernel.groupBytes, LongestCode(tables)));
  auto out = Encode(kernel, tables, src, bound);
  EXPECT_TRUE(out.has_value()) << kernel.name << " did not fit its size bound";
  // An empty result keeps the caller's comparison well defined after a failure.
  return out.value_or(Bytes{});
}

// One fixed example; kernel is looked up by name, and source and expected are hex text parsed by
// Hex.
struct Vector {
  const char* kernel;
  const TableText* tables;
  const char* source;
  const char* expected;
};

TEST(Encoders, ByteVectors) {
  // In the third row luma 12 follows 11 and 13 follows 12, giving 1 and 1, while 7F after 80 and
  // 80 after 81 both give FF. The codes for luma 1 and chroma FF are all "11", so the eight bits
  // are FF. They fill the top of the word, which little-endian order stores as 00 00 00 FF.
  const Vector vectors[] = {
      {"Yuy2Left", &yuy2LeftTables, "10 80 10 80 10 80 10 80", "10 80 10 80 00 00 00 99"},
      {"UyvyLeft", &yuy2LeftTables, "80 10 80 10 80 10 80 10", "10 80 10 80 00 00 00 99"},
      {"Yuy2Left", &yuy2LeftTables, "10 80 11 81 12 7F 13 80", "10 80 11 81 00 00 00 FF"},
      {"Yuy2", &yuy2MedianTables, "10 80 11 81 00 00 01 FF", "10 80 11 81 00 00 00 59"},
      {"Uyvy", &yuy2MedianTables, "80 10 81 11 00 00 FF 01", "10 80 11 81 00 00 00 59"},
      // 17 + 26 + 2 + 26 bits: the second and fourth codes cross word boundaries.
      {"Yuy2Left", &yuy2LeftTables, "00 00 00 00 80 80 80 80",
       "00 00 00 00 00 00 01 00 00 00 B0 0A 00 00 00 A8"},
      // Four groups of 8 code bits end exactly on a word boundary: no zero word follows.
      {"Yuy2Left", &yuy2LeftTables,
       "10 80 10 80 10 80 10 80 10 80 10 80 10 80 10 80 10 80 10 80",
       "10 80 10 80 99 99 99 99"},
      {"Rgb24", &rgbLeftTables, "10 20 30 10 20 30", "00 10 20 30 00 00 00 7E"},
      {"Rgb24", &rgbLeftTables, "10 20 30 12 22 32", "00 10 20 30 00 00 00 B1"},
      {"Rgb24Decorr", &rgbLeftDecorrTables, "10 20 30 12 22 32", "00 10 20 30 00 00 00 9E"},
      {"Rgb24Decorr", &rgbLeftDecorrTables, "10 20 30 0F 1F 2F 10 22 30",
       "00 10 20 30 00 00 89 BE"},
      {"Rgba", &rgbLeftTables, "10 20 30 40 11 21 31 41", "10 20 30 40 00 00 40 8E"},
      {"RgbaDecorr", &rgbGradientDecorrTables, "10 20 30 40 12 22 32 40 12 22 32 3F",
       "10 20 30 40 00 40 FF 7F"},
      // One group or pixel: word 0 alone. A partial last group or pixel is ignored.
      {"Yuy2Left", &yuy2LeftTables, "10 80 11 81", "10 80 11 81"},
      {"Uyvy", &yuy2LeftTables, "80 10 81 11", "10 80 11 81"},
      {"Rgb24", &rgbLeftTables, "10 20 30", "00 10 20 30"},
      {"RgbaDecorr", &rgbLeftTables, "10 20 30 40", "10 20 30 40"},
      {"Yuy2Left", &yuy2LeftTables, "10 80 11 81 12 7F 13 80 55 66 77",
       "10 80 11 81 00 00 00 FF"},
      {"Rgb24", &rgbLeftTables, "10 20 30 12 22 32 99", "00 10 20 30 00 00 00 B1"},
      {"Rgba", &rgbLeftTables, "10 20 30 40 11 21 31 41 01 02 03", "10 20 30 40 00 00 40 8E"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(std::string(v.kernel) + " on " + v.source);
    const Kernel& kernel = KernelNamed(v.kernel);
    const EncodeTableSet tables = TablesFrom(*v.tables);
    EXPECT_EQ(EncodeWithBound(kernel, tables, Hex(v.source)), Hex(v.expected));
  }
}

// Returning the start of the buffer means success with no bytes, which differs from the null that
// reports a frame that does not fit. Not even word 0 may be written.
TEST(Encoders, SourceShorterThanOneGroupWritesNothing) {
  const EncodeTableSet tables = TablesFrom(yuy2LeftTables);
  for (const Kernel& kernel : AllKernels()) {
    for (std::size_t n = 0; n < kernel.groupBytes; ++n) {
      SCOPED_TRACE(std::string(kernel.name) + " with " + std::to_string(n) + " bytes");
      const Bytes src = Random(n, 7);
      Bytes out(8, kGuardByte);
      EXPECT_EQ(
          kernel.encode(tables, src.data(), out.data(), src.data() + n, out.data() + 8, nullptr),
          out.data());
      EXPECT_EQ(out, Bytes(8, kGuardByte));
    }
  }
}

// Without prediction every source byte is a symbol, so random sources reach every code of a
// table and every way a code can straddle a word boundary.
TEST(Encoders, RawKernelsMatchBitByBitPacking) {
  const Kernel& yuy2 = KernelNamed("Yuy2");
  const Kernel& uyvy = KernelNamed("Uyvy");
  std::uint32_t seed = 1;
  for (const NamedSource& named : AllTableSources()) {
    SCOPED_TRACE(named.name);
    const EncodeTableSet tables = TablesFrom(named.source);
    for (std::size_t groups : {2, 3, 9, 64, 301}) {
      const Bytes src = Random(groups * 4, seed++);
      std::vector<std::pair<int, std::uint8_t>> symbols;
      // Coding starts at byte 4 because the first group is raw. Since groups are four bytes, i % 4
      // is the position within the group and selects the channel.
      for (std::size_t i = 4; i < src.size(); ++i) symbols.push_back({yuy2.channels[i % 4], src[i]});
      const Bytes expected = Pack(tables, Bytes(src.begin(), src.begin() + 4), symbols);
      EXPECT_EQ(EncodeWithBound(yuy2, tables, src), expected);

      Bytes swapped = src;
      // Swapping each byte pair turns Y U Y V into U Y V Y. The same picture must give the same
      // stream, so one expected value serves both kernels.
      for (std::size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
      EXPECT_EQ(EncodeWithBound(uyvy, tables, swapped), expected);
    }
  }
}

TEST(Encoders, ConstantFrameCodesOnlySymbolZero) {
  for (const NamedSource& named : AllTableSources()) {
    const EncodeTableSet tables = TablesFrom(named.source);
    for (const Kernel& kernel : AllKernels()) {
      // These two kernels code the sample values themselves, so a constant frame would not give
      // zeros.
      if (kernel.encode == EncodeYuy2 || kernel.encode == EncodeUyvy) continue;  // no prediction
      SCOPED_TRACE(std::string(named.name) + " " + kernel.name);
      // Equal luma samples, so that a YUV frame is constant in its luma too.
      const bool yuv = kernel.channels.size() == 4 && kernel.channels[2] == 0;
      const Bytes pixel = kernel.groupBytes == 3        ? Hex("5A 33 C0")
                          : kernel.encode == EncodeUyvyLeft ? Hex("33 5A 81 5A")
                          : yuv                             ? Hex("5A 33 5A 81")
                                                            : Hex("5A 33 C0 81");
      const Bytes src = Repeat(pixel, 23);
      std::vector<std::pair<int, std::uint8_t>> zeros;
      // The first of the 23 groups is stored raw, which leaves 22 groups of zero symbols.
      for (int i = 0; i < 22; ++i) {
        for (int channel : kernel.channels) zeros.push_back({channel, 0});
      }
      // Word 0 is the first group in its stream order.
      Bytes word0 = pixel;
      // A three-byte pixel is padded to a full word by a leading zero byte.
      if (kernel.groupBytes == 3) word0.insert(word0.begin(), 0);
      // Word 0 holds luma first, so 33 5A 81 5A is expected as 5A 33 5A 81.
      if (kernel.encode == EncodeUyvyLeft) word0 = {pixel[1], pixel[0], pixel[3], pixel[2]};
      EXPECT_EQ(EncodeWithBound(kernel, tables, src), Pack(tables, word0, zeros));
    }
  }
}

// Residual 128 takes the longest or nearly longest codes of the built-in tables.
Bytes Stripes(std::size_t n) {
  Bytes b(n);
  // Runs of four bytes alternate between 00 and 80, so neighbouring four-byte groups differ by 128
  // in every byte.
  for (std::size_t i = 0; i < n; ++i) b[i] = ((i / 4) % 2) ? 0x80 : 0x00;
  return b;
}

// The first pass finds the true size; the second must succeed with exactly that capacity, and
// anything smaller must be refused.
TEST(Encoders, OutputBoundIsExact) {
  const EncodeTableSet tables = TablesFrom(yuy2LeftTables);
  for (const Kernel& kernel : AllKernels()) {
    for (const Bytes& src : {Random(kernel.groupBytes * 13, 3), Stripes(kernel.groupBytes * 10)}) {
      SCOPED_TRACE(kernel.name);
      const Bytes full = EncodeWithBound(kernel, tables, src);
      // Word 0 plus at least one code word; this also keeps the subtractions below from wrapping
      // around.
      ASSERT_GE(full.size(), 8u);
      auto exact = Encode(kernel, tables, src, full.size());
      ASSERT_TRUE(exact.has_value());
      EXPECT_EQ(*exact, full);
      // One byte short, one word short, room for word 0 alone, and too little even for word 0.
      for (std::size_t capacity : {full.size() - 1, full.size() - 4, std::size_t{4},
                                   std::size_t{3}, std::size_t{0}}) {
        EXPECT_FALSE(Encode(kernel, tables, src, capacity).has_value()) << capacity << " bytes";
      }
    }
  }
}

TEST(Encoders, SizeBound) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t bytes, group;
    int longest;
    std::uint64_t bound;
  };
  // The bound is 4 bytes for word 0 plus the remaining symbols at the longest length, rounded up
  // to whole words. For 8 bytes in groups of 4, four symbols of 26 bits are 104 bits, or 4 words,
  // giving 4 + 16 = 20. A source without a whole group or a group size of 0 gives 0, and a longest
  // length of 0 or less leaves only word 0.
  const Case cases[] = {
      {0, 4, 26, 0},   {3, 4, 26, 0},  {4, 4, 26, 4},   {7, 4, 26, 4},
      {8, 4, 26, 20},  {11, 4, 26, 20}, {6, 3, 26, 16}, {8, 3, 26, 16},
      {12, 4, 8, 12},  {16, 4, 32, 52}, {8, 4, 0, 4},   {8, 4, -1, 4},
      {8, 0, 26, 0},   {829440, 4, 26, 2695672},
      // Far beyond any real frame: no overflow on the way, saturation at the top.
      // 2^62 - 4 symbols: (2^62 - 32) / 32 whole blocks of 31 words, then 28 symbols in 28 words.
      {std::uint64_t{1} << 62, 4, 31, 4 + 4 * (((std::uint64_t{1} << 62) - 32) / 32 * 31 + 28)},
      {kMax, 1, 31, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodedSizeBound(c.bytes, c.group, c.longest), c.bound)
        << c.bytes << " bytes in groups of " << c.group << ", codes up to " << c.longest;
  }
}

}  // namespace
}  // namespace vintrels
