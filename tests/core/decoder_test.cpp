#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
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

std::unique_ptr<DecodeTableSet> DecodeTablesFrom(const TableSource& source) {
  auto set = std::make_unique<DecodeTableSet>();
  EXPECT_TRUE(BuildDecodeTables(source, *set).valid);
  return set;
}

EncodeTableSet EncodeTablesFrom(const TableSource& source) {
  EncodeTableSet set{};
  EXPECT_TRUE(BuildEncodeTables(source, set).valid);
  return set;
}

struct Decoder {
  const char* name;
  DecodeKernel DecodeKernelSet::*decode;  // run from every kernel set
  std::size_t outBytes;                   // per output group or pixel
  EncodeKernel encode;   // the kernel whose streams it reads
  std::size_t srcBytes;  // per source group or pixel of that kernel
};

const std::vector<Decoder>& AllDecoders() {
  using D = DecodeKernelSet;
  static const std::vector<Decoder> decoders = {
      {"Yuy2", &D::decodeYuy2, 4, EncodeYuy2, 4},
      {"Yuy2Left", &D::decodeYuy2Left, 4, EncodeYuy2Left, 4},
      {"Rgb24", &D::decodeRgb24, 3, EncodeRgb24, 3},
      {"Rgb24Decorr", &D::decodeRgb24Decorr, 3, EncodeRgb24Decorr, 3},
      {"Rgb32", &D::decodeRgb32, 4, EncodeRgb24, 3},
      {"Rgb32Decorr", &D::decodeRgb32Decorr, 4, EncodeRgb24Decorr, 3},
      {"Rgba", &D::decodeRgba, 4, EncodeRgba, 4},
      {"RgbaDecorr", &D::decodeRgbaDecorr, 4, EncodeRgbaDecorr, 4},
  };
  return decoders;
}

const Decoder& DecoderNamed(const std::string& name) {
  for (const Decoder& d : AllDecoders()) {
    if (name == d.name) return d;
  }
  ADD_FAILURE() << "no decoder " << name;
  return AllDecoders().front();
}

constexpr std::uint8_t kUnwritten = 0xEE;

// Decodes from an exact-size copy of `data` into an exact-size output prefilled with
// kUnwritten, so the sanitizer build catches any access outside either buffer. Every kernel
// set decodes it; all must give the portable set's bytes, which are returned.
Bytes Decode(const Decoder& decoder, const DecodeTableSet& tables, const Bytes& data,
             std::size_t outSize) {
  const auto input = std::make_unique<std::uint8_t[]>(data.size());
  std::copy(data.begin(), data.end(), input.get());
  Bytes first;
  for (const NamedDecodeKernels& set : AllDecodeKernelSets()) {
    Bytes out(outSize, kUnwritten);
    (set.kernels->*decoder.decode)(tables, input.get(), input.get() + data.size(), out.data(),
                                   out.data() + out.size());
    if (first.empty() && out.size() > 0) {
      first = out;
    } else {
      EXPECT_EQ(out, first) << decoder.name << " of the " << set.name << " set";
    }
  }
  return outSize == 0 ? Bytes{} : first;
}

struct Vector {
  const char* decoder;
  const TableText* tables;
  const char* data;
  const char* expected;
};

TEST(Decoders, ByteVectors) {
  const Vector vectors[] = {
      {"Yuy2Left", &yuy2LeftTables, "10 80 10 80 00 00 00 99", "10 80 10 80 10 80 10 80"},
      {"Yuy2Left", &yuy2LeftTables, "10 80 11 81 00 00 00 FF", "10 80 11 81 12 7F 13 80"},
      // Codes of 17, 26, 2 and 26 bits cross two word boundaries.
      {"Yuy2Left", &yuy2LeftTables, "00 00 00 00 00 00 01 00 00 00 B0 0A 00 00 00 A8",
       "00 00 00 00 80 80 80 80"},
      {"Yuy2", &yuy2MedianTables, "10 80 11 81 00 00 00 59", "10 80 11 81 00 00 01 FF"},
      // The codes end exactly at the end of the last word.
      {"Yuy2Left", &yuy2LeftTables, "10 80 10 80 99 99 99 99",
       "10 80 10 80 10 80 10 80 10 80 10 80 10 80 10 80 10 80 10 80"},
      {"Rgb24", &rgbLeftTables, "00 10 20 30 00 00 00 B1", "10 20 30 12 22 32"},
      {"Rgb32", &rgbLeftTables, "00 10 20 30 00 00 00 B1", "10 20 30 00 12 22 32 00"},
      {"Rgb24", &rgbLeftTables, "00 10 20 30 00 00 00 7E", "10 20 30 10 20 30"},
      {"Rgba", &rgbLeftTables, "10 20 30 40 00 00 40 8E", "10 20 30 40 11 21 31 41"},
      {"Rgb24Decorr", &rgbLeftDecorrTables, "00 10 20 30 00 00 00 9E", "10 20 30 12 22 32"},
      {"Rgb24Decorr", &rgbLeftDecorrTables, "00 10 20 30 00 00 89 BE",
       "10 20 30 0F 1F 2F 10 22 30"},
      {"Rgb32Decorr", &rgbLeftDecorrTables, "00 10 20 30 00 00 89 BE",
       "10 20 30 00 0F 1F 2F 00 10 22 30 00"},
      {"RgbaDecorr", &rgbGradientDecorrTables, "10 20 30 40 00 40 FF 7F",
       "10 20 30 40 12 22 32 40 12 22 32 3F"},
      // Byte 0 of an RGB stream's word 0 is not part of the pixel.
      {"Rgb24", &rgbLeftTables, "AB 10 20 30 00 00 00 B1", "10 20 30 12 22 32"},
      {"Rgb32Decorr", &rgbLeftDecorrTables, "AB 10 20 30 00 00 89 BE",
       "10 20 30 00 0F 1F 2F 00 10 22 30 00"},
      // A single group or pixel is the raw word 0; no symbol is read.
      {"Yuy2", &yuy2MedianTables, "10 80 11 81", "10 80 11 81"},
      {"Yuy2Left", &yuy2LeftTables, "10 80 11 81 FF FF FF FF", "10 80 11 81"},
      {"Rgb24", &rgbLeftTables, "AB 10 20 30", "10 20 30"},
      {"Rgb32", &rgbLeftTables, "AB 10 20 30", "10 20 30 00"},
      {"RgbaDecorr", &rgbLeftTables, "10 20 30 40", "10 20 30 40"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(std::string(v.decoder) + " on " + v.data);
    const Bytes expected = Hex(v.expected);
    const auto tables = DecodeTablesFrom(TextSource(*v.tables));
    EXPECT_EQ(Decode(DecoderNamed(v.decoder), *tables, Hex(v.data), expected.size()), expected);
  }
}

// Streams written symbol by symbol, for the wrap-around cases of the restore arithmetic.
TEST(Decoders, RestoreWrapsModulo256) {
  const TableSource yuvSource = TextSource(yuy2LeftTables);
  const TableSource rgbSource = TextSource(rgbLeftDecorrTables);
  const EncodeTableSet yuv = EncodeTablesFrom(yuvSource);
  const EncodeTableSet rgb = EncodeTablesFrom(rgbSource);
  const auto yuvTables = DecodeTablesFrom(yuvSource);
  const auto rgbTables = DecodeTablesFrom(rgbSource);
  // previous G 200, G's change 66 (G is 10), previous B 5 and a B symbol of 0: B is 71. Alpha
  // adds its own symbol only, and reads it with channel 2's table.
  const std::vector<std::pair<int, std::uint8_t>> rgbSymbols = {{1, 66}, {0, 0}, {2, 0}};
  const std::vector<std::pair<int, std::uint8_t>> rgbaSymbols = {{1, 66}, {0, 0}, {2, 0}, {2, 5}};
  struct Case {
    const char* decoder;
    const DecodeTableSet* tables;
    Bytes data;
    Bytes expected;
  };
  const Case cases[] = {
      // previous Y 250 plus a symbol of 10 gives 4.
      {"Yuy2Left", yuvTables.get(),
       Pack(yuv, Hex("00 80 FA 80"), {{0, 10}, {1, 0}, {0, 0}, {2, 0}}),
       Hex("00 80 FA 80 04 80 04 80")},
      {"Rgb24Decorr", rgbTables.get(), Pack(rgb, Hex("00 05 C8 30"), rgbSymbols),
       Hex("05 C8 30 47 0A 72")},
      {"Rgb32Decorr", rgbTables.get(), Pack(rgb, Hex("00 05 C8 30"), rgbSymbols),
       Hex("05 C8 30 00 47 0A 72 00")},
      {"RgbaDecorr", rgbTables.get(), Pack(rgb, Hex("05 C8 30 40"), rgbaSymbols),
       Hex("05 C8 30 40 47 0A 72 45")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decoder);
    EXPECT_EQ(Decode(DecoderNamed(c.decoder), *c.tables, c.data, c.expected.size()), c.expected);
  }
}

TEST(Decoders, ShortBuffersWriteOnlyWholeGroups) {
  const auto tables = DecodeTablesFrom(TextSource(rgbLeftTables));
  const Bytes data = Random(64, 11);
  for (const Decoder& decoder : AllDecoders()) {
    SCOPED_TRACE(decoder.name);
    // Output shorter than one group, or data shorter than word 0: nothing is written.
    for (std::size_t n = 0; n < decoder.outBytes; ++n) {
      EXPECT_EQ(Decode(decoder, *tables, data, n), Bytes(n, kUnwritten));
    }
    for (std::size_t n = 0; n < 4; ++n) {
      EXPECT_EQ(Decode(decoder, *tables, Bytes(data.begin(), data.begin() + n), 12),
                Bytes(12, kUnwritten));
    }
    // A partial last group is left as it was.
    const Bytes whole = Decode(decoder, *tables, data, 3 * decoder.outBytes);
    for (std::size_t extra = 1; extra < decoder.outBytes; ++extra) {
      Bytes expected = whole;
      expected.resize(whole.size() + extra, kUnwritten);
      EXPECT_EQ(Decode(decoder, *tables, data, expected.size()), expected);
    }
  }
}

// Data that ends early reads as if zeros followed it: decoding an exact-size copy gives what
// decoding the same bytes padded with zeros gives, and nothing outside the buffers is touched.
void ExpectCutEqualsZeroPadded(const Decoder& decoder, const DecodeTableSet& tables,
                               const Bytes& data, std::size_t outSize) {
  Bytes padded = data;
  padded.resize(data.size() + 16, 0);
  const Bytes expected = data.size() < 4 ? Bytes(outSize, kUnwritten)
                                         : Decode(decoder, tables, padded, outSize);
  EXPECT_EQ(Decode(decoder, tables, data, outSize), expected)
      << decoder.name << ", " << data.size() << " data bytes, " << outSize << " output bytes";
}

TEST(Decoders, DataCutAtEveryLength) {
  const TableSource source = TextSource(yuy2LeftTables);
  const EncodeTableSet encodeTables = EncodeTablesFrom(source);
  const auto tables = DecodeTablesFrom(source);
  for (const Decoder& decoder : AllDecoders()) {
    const std::size_t pixels = 9;
    const Bytes src = Random(pixels * decoder.srcBytes, 5);
    Bytes stream(EncodedSizeBound(src.size(), decoder.srcBytes, LongestCode(encodeTables)));
    std::uint8_t* end = decoder.encode(encodeTables, src.data(), stream.data(),
                                       src.data() + src.size(), stream.data() + stream.size(),
                                       nullptr);
    ASSERT_NE(end, nullptr);
    stream.resize(static_cast<std::size_t>(end - stream.data()));
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      ExpectCutEqualsZeroPadded(decoder, *tables, Bytes(stream.begin(), stream.begin() + cut),
                                pixels * decoder.outBytes);
    }
  }
}

TEST(Decoders, GarbageDataStaysInsideBuffers) {
  const TableSource sources[] = {TextSource(yuy2MedianTables), TextSource(rgbGradientDecorrTables),
                                 TableSource::Legacy(LEGACY_TABLES_YUY2)};
  std::uint32_t seed = 100;
  for (const TableSource& source : sources) {
    const auto tables = DecodeTablesFrom(source);
    for (const Decoder& decoder : AllDecoders()) {
      for (std::size_t dataSize : {4, 5, 6, 7, 8, 9, 13, 20, 31, 97, 1000}) {
        for (std::size_t outSize : {std::size_t{4}, std::size_t{23}, std::size_t{300},
                                    std::size_t{4096}}) {
          ExpectCutEqualsZeroPadded(decoder, *tables, Random(dataSize, seed++), outSize);
        }
      }
    }
  }
}

// With only word 0 present every window is zero, so every symbol is the one with the all-zero
// code, for as long as the output lasts.
TEST(Decoders, OutputFarLargerThanData) {
  const auto tables = DecodeTablesFrom(TextSource(yuy2MedianTables));
  const std::size_t outSize = std::size_t{1} << 20;
  const Bytes out = Decode(DecoderNamed("Yuy2"), *tables, Hex("10 80 11 81"), outSize);
  const int channels[4] = {0, 1, 0, 2};
  std::size_t mismatches = 0;
  for (std::size_t i = 4; i < outSize; ++i) {
    mismatches += out[i] != tables->decodeTables[channels[i % 4]].fallback[1];
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Hex("10 80 11 81"));
}

}  // namespace
}  // namespace vintrels
