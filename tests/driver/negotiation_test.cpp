// The format questions a host asks before it compresses or decompresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/header_checks.h"
#include "encode/encoders.h"
#include "huffman/builtin_tables.h"
#include "tests/driver/driver_host.h"

namespace vintrels::testing {
namespace {

using NegotiationTest = DriverTest;

// Copies up to the first zero byte, so the header's text must end in one. A zero that comes too
// early, or extra bytes ahead of it, gives a string of another length, and the comparison with
// Text() fails.
std::string TableTextOf(HeaderBlock& header) {
  return std::string(reinterpret_cast<const char*>(header.bytes()) + kTableTextOffset);
}

// Takes the length from the table instead of searching for a zero. The two strings can match only
// when length() leaves the closing zero out, because TableTextOf drops it as well.
std::string Text(const TableText& tables) {
  return std::string(reinterpret_cast<const char*>(tables.bytes), tables.length());
}

// Rebuilds the encode tables from the header's own text, so the size bound in SizeAnswers follows
// the proposal under test and not a fixed figure. The check is an EXPECT because the fatal ASSERT
// macros cannot be used in a function that returns a value.
int LongestCodeOf(const BITMAPINFOHEADER* header) {
  EncodeTableSet tables;
  EXPECT_TRUE(BuildHeaderEncodeTables(*header, tables));
  return LongestCode(tables);
}

// Walks through one proposal byte by byte: what is copied from the input, what is reset, and what
// the codec appends behind the 40-byte bitmap header.
TEST_F(NegotiationTest, ProposedHeaderForYuy2) {
  HeaderBlock input = RawHeader(KIND_YUY2, 320, 240);
  input->biSizeImage = 320 * 240 * 2;
  // The two odd values tell copying from resetting: 1234 must come back in the proposal, while the
  // 9 colours must come back as 0.
  input->biXPelsPerMeter = 1234;
  input->biClrUsed = 9;
  // Without an output header the message answers the size the host has to allocate: 44 bytes ahead
  // of the text, 187 bytes of text and its closing zero make 232.
  EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get())), 232);
  HeaderBlock out = Propose(input.get());
  const std::uint8_t* b = out.bytes();
  EXPECT_EQ(out->biSize, 232u);
  EXPECT_EQ(out->biWidth, 320);
  EXPECT_EQ(out->biHeight, 240);
  EXPECT_EQ(out->biPlanes, 1);
  // The stream holds YUY2, yet the bit count says 24. The real depth is the 16 in byte 41, so the
  // bit count of such a header cannot tell a YUV stream from an RGB one.
  EXPECT_EQ(out->biBitCount, 24);
  EXPECT_EQ(out->biCompression, FOURCC_QVNT);
  EXPECT_EQ(out->biXPelsPerMeter, 1234);
  EXPECT_EQ(out->biClrUsed, 0u);
  EXPECT_EQ(out->biClrImportant, 0u);
  // The four bytes behind the bitmap header are the method, the depth and two zeros; the table
  // text starts after them.
  EXPECT_EQ(b[40], METHOD_MEDIAN);
  EXPECT_EQ(b[41], 16);
  EXPECT_EQ(b[42], 0);
  EXPECT_EQ(b[43], 0);
  EXPECT_EQ(TableTextOf(out), Text(yuy2MedianTables));
  // Byte 231 is the last one inside biSize, so the closing zero is counted in the header's size.
  EXPECT_EQ(b[231], 0);
  EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(out.get())), ICERR_OK);
  // The proposal states the most bytes a frame can take: hosts size their buffers by it.
  EXPECT_EQ(static_cast<LRESULT>(out->biSizeImage),
            Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(out.get())));
}

// Checks that a change of settings reaches the reported size, the method and depth bytes, the bit
// count and the tables together, and that the proposal then gets the matching answer from the
// query and the begin.
TEST_F(NegotiationTest, ProposalFollowsTheMethodSettings) {
  // With rgbmethod=-1, RGB24 is coded as YUY2: yuy2method then picks the method, and the depth
  // drops to 16. That row therefore expects the same method, tables and 224 bytes as YUY2 input
  // with yuy2method=1.
  const struct {
    const char* settings;
    FormatKind input;
    int method;
    int depth;
    // 24 for both YUV and RGB24 streams, 32 for RGBA; compare with the depth column, which
    // separates the first two.
    WORD bitCount;
    const TableText* tables;
    // Header size including the text and its zero. For yuy2LeftTables, 196 is 44 bytes, 151 bytes
    // of text and the zero.
    LRESULT size;
  } cases[] = {
      {"", KIND_UYVY, 2, 16, 24, &yuy2MedianTables, 232},
      {"[general]\nyuy2method=0\n", KIND_YUY2, 0, 16, 24, &yuy2LeftTables, 196},
      {"[general]\nyuy2method=1\n", KIND_YUY2, 1, 16, 24, &yuy2GradientTables, 224},
      {"", KIND_RGB24, 65, 24, 24, &rgbGradientDecorrTables, 264},
      {"[general]\nrgbmethod=0\n", KIND_RGB24, 0, 24, 24, &rgbLeftTables, 156},
      {"[general]\nrgbmethod=64\n", KIND_RGB24, 64, 24, 24, &rgbLeftDecorrTables, 224},
      {"[general]\nrgbmethod=-1\nyuy2method=1\n", KIND_RGB24, 1, 16, 24, &yuy2GradientTables,
       224},
      {"[general]\nenable_rgba=1\n", KIND_RGB32, 65, 32, 32, &rgbGradientDecorrTables, 264},
      {"[general]\nenable_rgba=1\nrgbmethod=64\n", KIND_RGB32, 64, 32, 32,
       &rgbLeftDecorrTables, 224},
      // 32-bit RGB has no conversion to YUY2: it keeps the default RGBA method.
      {"[general]\nenable_rgba=1\nrgbmethod=-1\n", KIND_RGB32, 65, 32, 32,
       &rgbGradientDecorrTables, 264},
      // A value that is no method of the key is not taken: the default is proposed.
      {"[general]\nyuy2method=7\n", KIND_YUY2, 2, 16, 24, &yuy2MedianTables, 232},
      {"[general]\nrgbmethod=3\n", KIND_RGB24, 65, 24, 24, &rgbGradientDecorrTables, 264},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // Must come before the size question and the proposal, since both are answered from the
    // settings in force at that moment.
    Settings(c.settings);
    HeaderBlock input = RawHeader(c.input, 64, 16);
    EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get())), c.size);
    HeaderBlock out = Propose(input.get());
    EXPECT_EQ(out->biSize, static_cast<DWORD>(c.size));
    EXPECT_EQ(out.bytes()[40], c.method);
    EXPECT_EQ(out.bytes()[41], c.depth);
    EXPECT_EQ(out->biBitCount, c.bitCount);
    EXPECT_EQ(TableTextOf(out), Text(*c.tables));
    // The second argument is true for RGB and RGBA depths. The expected answer comes from the
    // codec's own method rule, so the query and the begin are both held to it.
    const bool valid = IsMethodValid(c.method, c.depth != 16);
    EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(out.get())),
              valid ? ICERR_OK : ICERR_BADFORMAT);
    // A new codec for each row keeps the state of one begin from reaching the next.
    Codec codec;
    EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(out.get())),
              valid ? ICERR_OK : ICERR_BADFORMAT);
  }
}

// The input stays the same throughout and just the setting changes, so each change of answer comes
// from enable_rgba alone.
TEST_F(NegotiationTest, RgbaNeedsItsSetting) {
  HeaderBlock input = RawHeader(KIND_RGB32, 100, 100);
  // Larger than the proposals listed in this test program, the longest being 264 bytes, so the
  // refusal cannot be due to a short buffer.
  HeaderBlock buffer(512);
  EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get())), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(buffer.get())), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get())), ICERR_BADFORMAT);
  Settings("[general]\nenable_rgba=1\n");
  // Can only be asked for once the setting is on; the block is kept to be offered again after the
  // setting is cleared.
  HeaderBlock out = Propose(input.get());
  EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get())), ICERR_OK);
  EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(out.get())), ICERR_OK);
  // The stream header says RGBA; switching the setting off refuses it again.
  Settings("");
  EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(out.get())), ICERR_BADFORMAT);
}

// Runs the compression query over input and output pairs of one size, 64 by 8, so that apart from
// the row about size the formats and methods decide the answer.
TEST_F(NegotiationTest, CompressionPairs) {
  // Needed before the headers are built: without it rgb32 would get no proposal for rgbaStream.
  Settings("[general]\nenable_rgba=1\n");
  HeaderBlock yuy2 = RawHeader(KIND_YUY2, 64, 8);
  HeaderBlock uyvy = RawHeader(KIND_UYVY, 64, 8);
  HeaderBlock rgb24 = RawHeader(KIND_RGB24, 64, 8);
  HeaderBlock rgb32 = RawHeader(KIND_RGB32, 64, 8);
  HeaderBlock vyuy = RawHeader(FOURCC_VYUY, 16, 64, 8);
  HeaderBlock dib24 = RawHeader(FOURCC_DIB, 24, 64, 8);
  HeaderBlock rgb16 = RawHeader(BI_RGB, 16, 64, 8);
  // This one stream header serves YUY2, UYVY and RGB24 input, because all three can be coded as
  // YUY2. The RGB and RGBA streams take just their own input depth.
  HeaderBlock yuvStream = Propose(yuy2.get());
  HeaderBlock rgbStream = Propose(rgb24.get());
  HeaderBlock rgbaStream = Propose(rgb32.get());
  // Differs from the accepted YUV stream in the method byte alone: 65 is an RGB method while the
  // depth byte still says 16, so the refusal must come from that mismatch.
  HeaderBlock uyvyRgbMethod = CopyHeader(yuvStream.get());
  uyvyRgbMethod.bytes()[40] = 65;
  // Bare 40-byte stream headers carry no method (coded like left) and the legacy tables.
  HeaderBlock bareRgb = RawHeader(FOURCC_QVNT, 24, 64, 8);
  HeaderBlock bareYuv = RawHeader(FOURCC_QVNT, 16, 64, 8);
  HeaderBlock bareRgba = RawHeader(FOURCC_QVNT, 32, 64, 8);
  // A differently sized output is not refused: the input decides the frame.
  HeaderBlock otherSize = CopyHeader(yuvStream.get());
  otherSize->biWidth = 32;
  // A null output asks whether the input can be compressed at all. Raw YUY2 is an accepted output
  // for RGB24, which is a plain conversion, but not for YUY2 or UYVY.
  const struct {
    const char* name;
    BITMAPINFOHEADER* input;
    BITMAPINFOHEADER* output;
    LRESULT answer;
  } pairs[] = {
      {"yuy2 alone", yuy2.get(), nullptr, ICERR_OK},
      {"vyuy alone", vyuy.get(), nullptr, ICERR_OK},
      {"uyvy alone", uyvy.get(), nullptr, ICERR_OK},
      {"rgb24 alone", rgb24.get(), nullptr, ICERR_OK},
      {"dib24 alone", dib24.get(), nullptr, ICERR_OK},
      {"rgb32 alone", rgb32.get(), nullptr, ICERR_OK},
      {"rgb16 alone", rgb16.get(), nullptr, ICERR_BADFORMAT},
      {"stream alone", yuvStream.get(), nullptr, ICERR_BADFORMAT},
      {"yuy2 to yuv stream", yuy2.get(), yuvStream.get(), ICERR_OK},
      {"uyvy to yuv stream", uyvy.get(), yuvStream.get(), ICERR_OK},
      {"rgb24 to yuv stream", rgb24.get(), yuvStream.get(), ICERR_OK},
      {"rgb24 to rgb stream", rgb24.get(), rgbStream.get(), ICERR_OK},
      {"rgb24 to raw yuy2", rgb24.get(), yuy2.get(), ICERR_OK},
      {"rgb32 to rgba stream", rgb32.get(), rgbaStream.get(), ICERR_OK},
      {"rgb24 to bare rgb", rgb24.get(), bareRgb.get(), ICERR_OK},
      {"yuy2 to bare yuv", yuy2.get(), bareYuv.get(), ICERR_OK},
      {"rgb32 to bare rgba", rgb32.get(), bareRgba.get(), ICERR_OK},
      {"other output size", yuy2.get(), otherSize.get(), ICERR_OK},
      {"yuy2 to raw yuy2", yuy2.get(), yuy2.get(), ICERR_BADFORMAT},
      {"yuy2 to rgb stream", yuy2.get(), rgbStream.get(), ICERR_BADFORMAT},
      {"uyvy to raw uyvy", uyvy.get(), uyvy.get(), ICERR_BADFORMAT},
      {"rgb24 to raw uyvy", rgb24.get(), uyvy.get(), ICERR_BADFORMAT},
      {"rgb24 to rgb24", rgb24.get(), rgb24.get(), ICERR_BADFORMAT},
      {"rgb24 to rgba stream", rgb24.get(), rgbaStream.get(), ICERR_BADFORMAT},
      {"rgb32 to rgb stream", rgb32.get(), rgbStream.get(), ICERR_BADFORMAT},
      {"rgb32 to yuv stream", rgb32.get(), yuvStream.get(), ICERR_BADFORMAT},
      {"rgb32 to raw yuy2", rgb32.get(), yuy2.get(), ICERR_BADFORMAT},
      {"uyvy to rgb method", uyvy.get(), uyvyRgbMethod.get(), ICERR_BADFORMAT},
      {"stream to stream", yuvStream.get(), yuvStream.get(), ICERR_BADFORMAT},
  };
  for (const auto& pair : pairs) {
    // The row name is streamed into the failure message, since the line number is the same for all
    // pairs.
    EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(pair.input), P(pair.output)), pair.answer) << pair.name;
  }
}

// Checks the buffer size in the three places a host can get it: the question with both headers,
// the question with the input alone, and biSizeImage of the proposal.
TEST_F(NegotiationTest, SizeAnswers) {
  const struct {
    FormatKind kind;
    LONG width, height;
    // Expected bytes with full_size_buffer on and off. On, it is 43 bits per pixel for 4:2:2 input
    // and 51 for RGB24, rounded up: 3 by 3 RGB24 gives 459 bits, so 58 bytes. Off, it is 3 or 5
    // whole bytes per pixel, here 45.
    std::uint64_t classicOn, classicOff;
  } cases[] = {
      {KIND_YUY2, 320, 240, (43ull * 320 * 240 + 7) / 8, 3ull * 320 * 240},
      {KIND_YUY2, 720, 576, 43ull * 720 * 576 / 8, 3ull * 720 * 576},
      {KIND_RGB24, 640, 480, 51ull * 640 * 480 / 8, 5ull * 640 * 480},
      {KIND_UYVY, 2, 1, (43ull * 2 + 7) / 8, 6},
      {KIND_RGB24, 3, 3, (51ull * 9 + 7) / 8, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    HeaderBlock input = RawHeader(c.kind, c.width, c.height);
    Settings("");
    // Proposed after the settings are cleared, because biSizeImage is filled in under the setting
    // in force.
    HeaderBlock out = Propose(input.get());
    // A true bound of the stream's codes, never below the classic figure.
    const std::uint64_t coded =
        CodedFrameBound(ClassifyFormat(out.get()), c.width, c.height, LongestCodeOf(out.get()));
    // The larger of the two figures wins, so tables with long codes raise the answer above the
    // classic one.
    const auto expected = static_cast<LRESULT>(std::max(c.classicOn, coded));
    EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(out.get())), expected);
    EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input.get())), expected);
    EXPECT_EQ(static_cast<LRESULT>(out->biSizeImage), expected);
    Settings("[debug]\nfull_size_buffer=0\n");
    // With the setting off the classic figure stands alone; the bound computed from the codes is
    // not applied.
    EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(out.get())),
              static_cast<LRESULT>(c.classicOff));
    // Asks for a new proposal, as the one in out still carries the size from the earlier setting.
    EXPECT_EQ(Propose(input.get())->biSizeImage, c.classicOff);
  }
  // The RGB factor applies to 24-bit input whatever the output kind.
  Settings("[debug]\nfull_size_buffer=0\n");
  HeaderBlock rgb = RawHeader(KIND_RGB24, 64, 8);
  HeaderBlock yuy2 = RawHeader(KIND_YUY2, 64, 8);
  // 64 by 8 is 512 pixels, so 2560 bytes here and 3264 with the setting cleared. Raw YUY2 output
  // has no codes, so no code bound enters the expected value.
  EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(rgb.get()), P(yuy2.get())), 5 * 64 * 8);
  Settings("");
  EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(rgb.get()), P(yuy2.get())), 51 * 64 * 8 / 8);
  // Nothing to answer for what the codec does not compress.
  EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(yuy2.get()), P(yuy2.get())), ICERR_BADFORMAT);
  // Zero stands for a missing input header, which is answered with an error and not with a size.
  EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, 0, 0), ICERR_BADFORMAT);
}

// Follows a stream from its proposal to the output format the codec offers for it, then hands that
// offer back to the query, which must accept it.
TEST_F(NegotiationTest, DecompressionProposals) {
  const struct {
    const char* settings;
    FormatKind raw;
    LONG width, height;
    WORD bitCount;
    DWORD compression;
    DWORD sizeImage;
  } cases[] = {
      {"", KIND_YUY2, 320, 240, 16, FOURCC_YUY2, 320 * 240 * 2},
      {"[debug]\nrgboutput=1\n", KIND_YUY2, 320, 240, 24, BI_RGB, 320 * 240 * 3},
      {"[general]\nenable_rgba=1\n", KIND_RGB32, 100, 100, 32, BI_RGB, 100 * 100 * 4},
      {"", KIND_RGB24, 64, 2, 24, BI_RGB, 64 * 2 * 3},
      // Bitmap rows of 24-bit output are padded to 4 bytes.
      {"", KIND_RGB24, 3, 5, 24, BI_RGB, 12 * 5},
      {"[debug]\nrgboutput=1\n", KIND_UYVY, 6, 2, 24, BI_RGB, 20 * 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    HeaderBlock input = RawHeader(c.raw, c.width, c.height);
    HeaderBlock stream = Propose(input.get());
    // The answer is the size of a plain BITMAPINFOHEADER: decompressed formats carry no method
    // bytes or tables.
    EXPECT_EQ(Send(ICM_DECOMPRESS_GET_FORMAT, P(stream.get())), 40);
    HeaderBlock out = ProposeDecompressed(stream.get());
    EXPECT_EQ(out->biSize, 40u);
    EXPECT_EQ(out->biPlanes, 1);
    EXPECT_EQ(out->biWidth, c.width);
    EXPECT_EQ(out->biHeight, c.height);
    EXPECT_EQ(out->biBitCount, c.bitCount);
    EXPECT_EQ(out->biCompression, c.compression);
    EXPECT_EQ(out->biSizeImage, c.sizeImage);
    // The reply must stay within its 40 bytes; the guard behind the block shows a write past them.
    EXPECT_TRUE(out.GuardIntact());
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(out.get())), ICERR_OK);
  }
  // Raw 4:2:2 input is converted to 24-bit RGB.
  HeaderBlock uyvy = RawHeader(KIND_UYVY, 64, 8);
  // The last row's rgboutput=1 is still in force at this point, so a row added at the end of the
  // table changes the settings these checks run under.
  HeaderBlock out = ProposeDecompressed(uyvy.get());
  EXPECT_EQ(out->biBitCount, 24);
  EXPECT_EQ(out->biCompression, BI_RGB);
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(uyvy.get()), P(uyvy.get())), ICERR_BADFORMAT);
  HeaderBlock rgb = RawHeader(KIND_RGB24, 64, 8);
  // Raw RGB24 is no source for decompression, in contrast to raw 4:2:2, which the codec converts.
  EXPECT_EQ(Send(ICM_DECOMPRESS_GET_FORMAT, P(rgb.get()), P(out.get())), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_DECOMPRESS_GET_FORMAT, 0, P(out.get())), ICERR_BADFORMAT);
}

TEST_F(NegotiationTest, DecompressionPairs) {
  Settings("[general]\nenable_rgba=1\n");
  // The raw header is a temporary that lives until the end of the statement, long enough for the
  // proposal, which is a block of its own.
  HeaderBlock yuv = Propose(RawHeader(KIND_YUY2, 64, 8).get());
  HeaderBlock rgb = Propose(RawHeader(KIND_RGB24, 64, 8).get());
  HeaderBlock rgba = Propose(RawHeader(KIND_RGB32, 64, 8).get());
  HeaderBlock rawYuy2 = RawHeader(KIND_YUY2, 64, 8);
  HeaderBlock rawUyvy = RawHeader(KIND_UYVY, 64, 8);
  HeaderBlock rawRgb24 = RawHeader(KIND_RGB24, 64, 8);
  // Two copies with just the method byte changed: 2 is median, refused for RGB, and 64 is a
  // decorrelated RGB method, refused for YUV.
  HeaderBlock rgbMethod2 = CopyHeader(rgb.get());
  rgbMethod2.bytes()[40] = 2;
  HeaderBlock yuvMethod64 = CopyHeader(yuv.get());
  yuvMethod64.bytes()[40] = 64;
  HeaderBlock bareRgb = RawHeader(FOURCC_QVNT, 24, 64, 8);
  // RGB may widen to 32 bits, but RGBA may not narrow to 24, and RGB streams are not turned into
  // YUY2. Raw 4:2:2 input is accepted for RGB output alone.
  const struct {
    const char* name;
    BITMAPINFOHEADER* input;
    FormatKind output;
    LRESULT answer;
  } pairs[] = {
      {"yuv to yuy2", yuv.get(), KIND_YUY2, ICERR_OK},
      {"yuv to rgb24", yuv.get(), KIND_RGB24, ICERR_OK},
      {"yuv to rgb32", yuv.get(), KIND_RGB32, ICERR_OK},
      {"yuv to uyvy", yuv.get(), KIND_UYVY, ICERR_BADFORMAT},
      {"rgb to rgb24", rgb.get(), KIND_RGB24, ICERR_OK},
      {"rgb to rgb32", rgb.get(), KIND_RGB32, ICERR_OK},
      {"rgb to yuy2", rgb.get(), KIND_YUY2, ICERR_BADFORMAT},
      {"rgba to rgb32", rgba.get(), KIND_RGB32, ICERR_OK},
      {"rgba to rgb24", rgba.get(), KIND_RGB24, ICERR_BADFORMAT},
      {"rgba to yuy2", rgba.get(), KIND_YUY2, ICERR_BADFORMAT},
      {"raw yuy2 to rgb24", rawYuy2.get(), KIND_RGB24, ICERR_OK},
      {"raw yuy2 to rgb32", rawYuy2.get(), KIND_RGB32, ICERR_OK},
      {"raw yuy2 to yuy2", rawYuy2.get(), KIND_YUY2, ICERR_BADFORMAT},
      {"raw uyvy to rgb32", rawUyvy.get(), KIND_RGB32, ICERR_OK},
      {"raw uyvy to uyvy", rawUyvy.get(), KIND_UYVY, ICERR_BADFORMAT},
      {"raw rgb24 to rgb32", rawRgb24.get(), KIND_RGB32, ICERR_BADFORMAT},
      {"rgb with method 2", rgbMethod2.get(), KIND_RGB32, ICERR_BADFORMAT},
      {"yuv with method 64", yuvMethod64.get(), KIND_YUY2, ICERR_BADFORMAT},
      {"bare rgb to rgb32", bareRgb.get(), KIND_RGB32, ICERR_OK},
  };
  for (const auto& pair : pairs) {
    // Built with the streams' own 64 by 8, so a refusal here is never about size.
    HeaderBlock out = RawHeader(pair.output, 64, 8);
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(pair.input), P(out.get())), pair.answer) << pair.name;
  }
  // The bad method is already refused without an output header, and no output format is proposed
  // for it either.
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(rgbMethod2.get())), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_DECOMPRESS_GET_FORMAT, P(rgbMethod2.get()), P(rawRgb24.get())),
            ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(yuv.get())), ICERR_OK);
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(rawRgb24.get())), ICERR_BADFORMAT);

  // The sizes must match exactly.
  for (const auto& [width, height] : {std::pair{63, 8}, std::pair{65, 8}, std::pair{64, 7}}) {
    // Each size is off by one in a single dimension, too narrow, too wide or too low, so a check
    // that merely asks for enough room would fail here.
    HeaderBlock out = RawHeader(KIND_RGB24, width, height);
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(yuv.get()), P(out.get())), ICERR_BADFORMAT);
  }
}

// A negative biHeight marks a top-down bitmap. By default such an output is refused and the host's
// header is left alone; with ignore_topdown=1 the query itself turns the height positive in that
// header.
TEST_F(NegotiationTest, TopDownOutputRequests) {
  HeaderBlock stream = Propose(RawHeader(KIND_YUY2, 320, 240).get());
  HeaderBlock out = RawHeader(KIND_RGB24, 320, -240);
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(out.get())), ICERR_BADFORMAT);
  // The same header is used again below, so it has to hold -240 still for the second query to test
  // anything.
  EXPECT_EQ(out->biHeight, -240);

  Settings("[debug]\nignore_topdown=1\n");
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(out.get())), ICERR_OK);
  // The query has written to the host's own header, so a caller that needs the original sign must
  // save it beforehand.
  EXPECT_EQ(out->biHeight, 240);
  // The height is rewritten even when the pair is then refused.
  HeaderBlock wide = RawHeader(KIND_RGB24, 321, -240);
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(wide.get())), ICERR_BADFORMAT);
  EXPECT_EQ(wide->biHeight, 240);
  // The proposal keeps the stream's own height.
  EXPECT_EQ(ProposeDecompressed(stream.get())->biHeight, 240);
}

}  // namespace
}  // namespace vintrels::testing
