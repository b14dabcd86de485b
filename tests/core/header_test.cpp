/*
 * Checks how bitmap headers are classified and how the coding method, bit depth and code tables
 * are found in them. Small builders fill a zeroed buffer, and the tests pass it to the format
 * functions as a BITMAPINFOHEADER. Compressed headers come in three layouts: method and depth
 * bytes behind the 40 standard bytes, a method packed into the low bits of biBitCount, and a plain
 * bit count that selects the legacy tables. The remaining tests cover the validity of methods, the
 * text description and the choice of built-in tables.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/header.h"

namespace vintrels {
namespace {

// A header buffer large enough for a compressed header's extra bytes.
struct Header {
  // Zero filling gives every field and extra byte that a builder leaves alone a known value. The
  // 512 bytes exceed the largest biSize used here, 232.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(512, 0);
  BITMAPINFOHEADER* operator->() { return get(); }
  // The pointer refers to the vector's memory, so it is valid only while this Header lives. A
  // temporary lasts to the end of its full expression, which is enough for a single check.
  BITMAPINFOHEADER* get() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
};

Header Make(std::uint32_t fourcc, int bitCount, std::uint32_t size = 40) {
  Header h;
  h->biSize = size;
  h->biWidth = 320;
  h->biHeight = 240;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bitCount);
  h->biCompression = fourcc;
  return h;
}

// The two bytes are written whatever the layout, so with a bit count such as 20 they stand for the
// first bytes of a table text.
Header Coded(std::uint32_t size, int bitCount, int method, int depth) {
  Header h = Make(FOURCC_QVNT, bitCount, size);
  h.bytes[kMethodByte] = static_cast<std::uint8_t>(method);
  h.bytes[kDepthByte] = static_cast<std::uint8_t>(depth);
  return h;
}

TEST(ClassifyFormat, RawKinds) {
  EXPECT_EQ(ClassifyFormat(nullptr), KIND_NONE);
  // The FourCC decides for raw YUY2: the odd bit count of 24 does not matter.
  EXPECT_EQ(ClassifyFormat(Make(FOURCC_YUY2, 24).get()), KIND_YUY2);
  EXPECT_EQ(ClassifyFormat(Make(FOURCC_VYUY, 16).get()), KIND_YUY2);
  EXPECT_EQ(ClassifyFormat(Make(MakeFourcc('Y', 'V', 'Y', 'U'), 16).get()), KIND_NONE);
  EXPECT_EQ(ClassifyFormat(Make(FOURCC_UYVY, 16).get()), KIND_UYVY);
  EXPECT_EQ(ClassifyFormat(Make(BI_RGB, 16).get()), KIND_NONE);
  EXPECT_EQ(ClassifyFormat(Make(BI_RGB, 24).get()), KIND_RGB24);
  EXPECT_EQ(ClassifyFormat(Make(FOURCC_DIB, 32).get()), KIND_RGB32);
}

TEST(ClassifyFormat, CompressedLayouts) {
  // The depth byte 16 overrides biBitCount 24, so this counts as 4:2:2 and not RGB. The header
  // stays in a named variable because the returned table source points into its bytes.
  Header current = Coded(232, 24, 2, 16);
  EXPECT_EQ(ClassifyFormat(current.get()), KIND_CODED_YUY2);
  EXPECT_EQ(HeaderMethod(*current.get()), METHOD_MEDIAN);
  TableSource tables = HeaderTables(*current.get());
  EXPECT_EQ(tables.selector, TABLE_TEXT);
  EXPECT_EQ(tables.position, current.bytes.data() + 44);
  EXPECT_EQ(tables.end, current.bytes.data() + 232);

  // A depth byte of 0 falls back to biBitCount, here 24.
  EXPECT_EQ(ClassifyFormat(Coded(44, 24, 0, 0).get()), KIND_CODED_RGB);
  // The depth byte is read as signed: 0x90 is 144 - 256 = -112, which matches no known depth.
  Header negative = Coded(48, 24, 0, 0x90);
  EXPECT_EQ(RealBitDepth(*negative.get()), -112);
  EXPECT_EQ(ClassifyFormat(negative.get()), KIND_NONE);

  Header bitCountLayout = Make(FOURCC_QVNT, 20);
  EXPECT_EQ(ClassifyFormat(bitCountLayout.get()), KIND_CODED_YUY2);
  EXPECT_EQ(HeaderMethod(*bitCountLayout.get()), METHOD_MEDIAN);
  // With a table text behind the 40 bytes, byte 41 is part of the text, not a depth.
  Header withText = Coded(232, 20, 0x42, 0x24);
  EXPECT_EQ(RealBitDepth(*withText.get()), 20);
  EXPECT_EQ(ClassifyFormat(withText.get()), KIND_CODED_YUY2);
  EXPECT_EQ(HeaderTables(*withText.get()).position, withText.bytes.data() + 40);
  // The text would start right behind the 40 bytes, which is outside this header.
  EXPECT_EQ(HeaderTables(*bitCountLayout.get()).position,
            HeaderTables(*bitCountLayout.get()).end);

  struct Bare { int bitCount; FormatKind kind; int selector; };
  // The low three bits of 16, 24 and 32 are all zero, which selects the legacy method; the bit
  // count then picks the kind and the table family.
  for (Bare bare : {Bare{16, KIND_CODED_YUY2, LEGACY_TABLES_YUY2},
                    Bare{24, KIND_CODED_RGB, LEGACY_TABLES_RGB},
                    Bare{32, KIND_CODED_RGBA, LEGACY_TABLES_RGB}}) {
    Header h = Make(FOURCC_QVNT, bare.bitCount);
    EXPECT_EQ(ClassifyFormat(h.get()), bare.kind);
    EXPECT_EQ(HeaderMethod(*h.get()), METHOD_LEGACY);
    EXPECT_EQ(HeaderTables(*h.get()).selector, bare.selector);
  }
  EXPECT_EQ(ClassifyFormat(Coded(48, 24, 0, 40).get()), KIND_NONE);
  EXPECT_EQ(ClassifyFormat(Coded(48, 24, 0, 8).get()), KIND_NONE);
  EXPECT_EQ(HeaderMethod(*Make(BI_RGB, 24).get()), METHOD_LEGACY);
}

// The low three bits choose the method: 17 gives 1, 26 gives 2 and 20 gives 4. For 3 the size of
// the number matters too, as 19 is plain gradient while 27 and 35 are the decorrelated form.
TEST(HeaderMethod, FromBitCount) {
  EXPECT_EQ(MethodFromBitCount(17), METHOD_LEFT);
  EXPECT_EQ(MethodFromBitCount(26), METHOD_LEFT_DECORR);
  EXPECT_EQ(MethodFromBitCount(19), METHOD_GRADIENT);
  EXPECT_EQ(MethodFromBitCount(27), METHOD_GRADIENT_DECORR);
  EXPECT_EQ(MethodFromBitCount(35), METHOD_GRADIENT_DECORR);
  EXPECT_EQ(MethodFromBitCount(20), METHOD_MEDIAN);
  for (unsigned low : {0u, 5u, 6u, 7u}) EXPECT_EQ(MethodFromBitCount(16 + low), METHOD_LEGACY);
  EXPECT_FALSE(IsMethodValid(METHOD_CONVERT_YUY2, false));
  EXPECT_FALSE(IsMethodValid(METHOD_CONVERT_YUY2, true));
}

// A method must suit the depth: 64 passes at 24 bits but not at 16, and 2 is refused at 24 bits.
// Raw UYVY is accepted as input, raw RGB is not.
TEST(IsDecompressInput, ChecksMethodAgainstFamily) {
  EXPECT_TRUE(IsDecompressInput(Coded(232, 24, 1, 16).get()));
  EXPECT_FALSE(IsDecompressInput(Coded(232, 24, 64, 16).get()));
  EXPECT_TRUE(IsDecompressInput(Coded(232, 24, 64, 24).get()));
  EXPECT_FALSE(IsDecompressInput(Coded(232, 24, 2, 24).get()));
  EXPECT_FALSE(IsDecompressInput(Make(BI_RGB, 24).get()));
  EXPECT_TRUE(IsDecompressInput(Make(FOURCC_UYVY, 16).get()));
  EXPECT_FALSE(IsDecompressInput(nullptr));
}

TEST(DescribeFormat, Texts) {
  // The longest text below has 27 characters and needs 28 bytes with its terminator.
  char text[32];
  EXPECT_STREQ(DescribeFormat(text, nullptr), "(null)");
  EXPECT_STREQ(DescribeFormat(text, Make(FOURCC_YUY2, 16).get()), "YUY2, 16 bits");
  // A zero compression value prints as the number 0, and one that is not printable text prints in
  // hex. The method is added only when the header carries a method byte.
  EXPECT_STREQ(DescribeFormat(text, Make(BI_RGB, 24).get()), "0, 24 bits");
  EXPECT_STREQ(DescribeFormat(text, Coded(232, 24, 2, 16).get()), "QVNT, 16 bits, method 2");
  EXPECT_STREQ(DescribeFormat(text, Make(FOURCC_QVNT, 20).get()), "QVNT, 20 bits");
  EXPECT_STREQ(DescribeFormat(text, Make(0xFFFFFFFFu, 0xFFFF).get()), "ffffffff, 65535 bits");
  // The longest text: a compressed header with a negative depth and method 255.
  EXPECT_STREQ(DescribeFormat(text, Coded(48, 24, 255, 0x80).get()),
               "QVNT, -128 bits, method 255");
}

// Pointers are compared, so the very same table object must come back; a method outside its family
// gives null.
TEST(BuiltInTables, EachMethodOfItsFamily) {
  struct Case {
    bool yuvFamily;
    int method;
    const TableText* expected;
  };
  const Case cases[] = {
      {true, METHOD_LEFT, &yuy2LeftTables},
      {true, METHOD_GRADIENT, &yuy2GradientTables},
      {true, METHOD_MEDIAN, &yuy2MedianTables},
      {true, METHOD_LEFT_DECORR, nullptr},
      {true, METHOD_LEGACY, nullptr},
      {false, METHOD_LEFT, &rgbLeftTables},
      {false, METHOD_LEFT_DECORR, &rgbLeftDecorrTables},
      {false, METHOD_GRADIENT_DECORR, &rgbGradientDecorrTables},
      {false, METHOD_MEDIAN, nullptr},
      {false, METHOD_CONVERT_YUY2, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuiltInTables(c.yuvFamily, c.method), c.expected)
        << (c.yuvFamily ? "4:2:2" : "RGB") << " method " << c.method;
  }
}

}  // namespace
}  // namespace vintrels
