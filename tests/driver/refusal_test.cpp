// Frames the kernels cannot code and restore exactly, and compressed headers whose tables
// cannot be trusted, are refused at every question and begin, on both sides.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

using RefusalTest = DriverTest;

// Every compression question and the begin, for one input and an output header that is
// fine in itself.
void ExpectCompressionRefused(BITMAPINFOHEADER* input, BITMAPINFOHEADER* output,
                              bool aloneAccepted = false) {
  HeaderBlock buffer(512);
  EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input)), aloneAccepted ? ICERR_OK : ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input), P(output)), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input), P(output)), ICERR_BADFORMAT);
  Codec codec;
  EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input), P(output)), ICERR_BADFORMAT);
  Bytes coded;
  EXPECT_EQ(CompressOne(codec, input, Bytes(64, 1), output, coded, 64), ICERR_BADFORMAT);
}

// Every decompression question, the begin and a frame, for one input.
void ExpectDecompressionRefused(BITMAPINFOHEADER* input, FormatKind outKind) {
  HeaderBlock output = RawHeader(outKind, input->biWidth, input->biHeight);
  HeaderBlock buffer;
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(input)), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(input), P(output.get())), ICERR_BADFORMAT);
  EXPECT_EQ(Send(ICM_DECOMPRESS_GET_FORMAT, P(input), P(buffer.get())), ICERR_BADFORMAT);
  Codec codec;
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(input), P(output.get())), ICERR_BADFORMAT);
  Bytes data(64, 1);
  GuardedBuffer out(64);
  ICDECOMPRESS record = {0, input, data.data(), output.get(), out.data(), 0};
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS, P(&record), sizeof record), ICERR_BADFORMAT);
  EXPECT_TRUE(out.GuardIntact());
}

TEST_F(RefusalTest, FrameSizesTheKernelsCannotCode) {
  Settings("[general]\nenable_rgba=1\n");
  const struct {
    const char* name;
    FormatKind kind;
    LONG width, height;
    bool aloneAccepted;  // an RGB stream could still take it
  } cases[] = {
      {"zero width", KIND_YUY2, 0, 4, false},
      {"negative width", KIND_RGB24, -3, 4, false},
      {"zero height", KIND_UYVY, 4, 0, false},
      {"top-down yuy2", KIND_YUY2, 4, -4, false},
      {"top-down rgb24", KIND_RGB24, 4, -4, false},
      {"top-down rgb32", KIND_RGB32, 4, -4, false},
      {"odd yuy2", KIND_YUY2, 3, 4, false},
      {"odd uyvy", KIND_UYVY, 383, 2, false},
      {"2^31 pixels", KIND_RGB32, 65536, 32768, false},
      {"2^32 pixels", KIND_YUY2, 65536, 65536, false},
      {"widest", KIND_RGB24, INT_MAX, 1, false},
      {"worst coded frame beyond 31 bits", KIND_RGB24, 40000, 4000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderBlock input = RawHeader(c.kind, c.width, c.height);
    HeaderBlock buffer(512);
    EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get())), ICERR_BADFORMAT);
    EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(buffer.get())), ICERR_BADFORMAT);
    EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input.get())), ICERR_BADFORMAT);
    // Paired with the header proposed for a size that is fine.
    HeaderBlock stream = Propose(RawHeader(c.kind, 16, 4).get());
    ExpectCompressionRefused(input.get(), stream.get(), c.aloneAccepted);

    // The same sizes in a stream header, and as raw input to convert.
    HeaderBlock coded = CopyHeader(stream.get());
    coded->biWidth = c.width;
    coded->biHeight = c.height;
    ExpectDecompressionRefused(coded.get(), c.kind == KIND_RGB32 ? KIND_RGB32 : KIND_RGB24);
    if (c.kind == KIND_YUY2 || c.kind == KIND_UYVY) {
      ExpectDecompressionRefused(input.get(), KIND_RGB24);
    }
  }
}

TEST_F(RefusalTest, OddWidthsAsYuy2FromRgb) {
  HeaderBlock input = RawHeader(KIND_RGB24, 5, 2);
  HeaderBlock yuy2 = RawHeader(KIND_YUY2, 5, 2);
  Settings("[general]\nrgbmethod=-1\n");
  HeaderBlock buffer(512);
  EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(buffer.get())), ICERR_BADFORMAT);
  HeaderBlock yuvStream = Propose(RawHeader(KIND_RGB24, 6, 2).get());
  // The raw conversion and the YUY2 stream are refused; an RGB stream is not.
  ExpectCompressionRefused(input.get(), yuy2.get(), true);
  ExpectCompressionRefused(input.get(), yuvStream.get(), true);
  Settings("");
  EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(Propose(input.get()).get())), ICERR_OK);
}

// Variants of a valid 232-byte YUY2 median header (text at 44, its zero at 231).
struct CorruptCase {
  const char* name;
  void (*corrupt)(HeaderBlock& header);
};

const CorruptCase kCorruptHeaders[] = {
    {"zero beyond biSize", [](HeaderBlock& h) { h->biSize = 231; }},
    {"text runs past biSize", [](HeaderBlock& h) { h->biSize = 120; }},
    {"biSize 42", [](HeaderBlock& h) { h->biSize = 42; }},
    {"biSize 43", [](HeaderBlock& h) { h->biSize = 43; }},
    {"code space not filled", [](HeaderBlock& h) { h.bytes()[44] ^= 0x01; }},
    {"zero inside the second table", [](HeaderBlock& h) { h.bytes()[110] = 0; }},
    {"zero right behind the first table",
     [](HeaderBlock& h) {
       std::uint8_t lengths[256];
       const std::uint8_t* text = h.bytes() + 44;
       const std::uint8_t* end = ReadCodeLengths(text, text + 187, lengths);
       h.bytes()[end - h.bytes()] = 0;
     }},
    {"a byte between the tables and the zero",
     [](HeaderBlock& h) {
       h.bytes()[231] = 0x21;
       h.bytes()[232] = 0;
       h->biSize = 236;
     }},
    {"method in the bit count without text",
     [](HeaderBlock& h) {
       h->biSize = 40;
       h->biBitCount = 20;
     }},
    {"method in the bit count, text without its zero",
     [](HeaderBlock& h) {
       std::memmove(h.bytes() + 40, h.bytes() + 44, 187);
       h->biBitCount = 20;
       h->biSize = 40 + 187;
     }},
};

TEST_F(RefusalTest, CorruptHeaderTables) {
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 4);
  HeaderBlock valid = Propose(input.get());
  ASSERT_EQ(valid->biSize, 232u);
  for (const CorruptCase& c : kCorruptHeaders) {
    SCOPED_TRACE(c.name);
    HeaderBlock header = CopyHeader(valid.get(), 16);
    c.corrupt(header);
    ExpectCompressionRefused(input.get(), header.get(), true);
    ExpectDecompressionRefused(header.get(), KIND_YUY2);
  }
}

}  // namespace
}  // namespace vintrels::testing
