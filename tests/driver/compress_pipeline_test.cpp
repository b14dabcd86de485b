// The compression handlers: begin, frames and end as a host sends them, the size a frame may
// take, and what the handlers refuse.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec_instance.h"
#include "codec/header_checks.h"
#include "decode/restores.h"
#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

using CompressPipelineTest = DriverTest;

// The symbol with the longest code of each channel.
struct WorstSymbols {
  std::uint8_t channel[3];
};

WorstSymbols LongestCodes(const BITMAPINFOHEADER* stream) {
  EncodeTableSet tables;
  EXPECT_TRUE(BuildHeaderEncodeTables(*stream, tables));
  WorstSymbols worst = {};
  for (int c = 0; c < 3; ++c) {
    for (int s = 0; s < 256; ++s) {
      if (tables.channel[c].lengths[s] > tables.channel[c].lengths[worst.channel[c]]) {
        worst.channel[c] = static_cast<std::uint8_t>(s);
      }
    }
  }
  return worst;
}

// A YUY2 frame whose every median residual has the longest code of its channel.
Bytes WorstMedianYuy2(const BITMAPINFOHEADER* stream, LONG width, LONG height) {
  const WorstSymbols worst = LongestCodes(stream);
  Bytes frame(FrameBytes(KIND_YUY2, width, height));
  for (std::size_t i = 4; i < frame.size(); ++i) {
    frame[i] = worst.channel[i % 2 == 0 ? 0 : (i % 4 == 1 ? 1 : 2)];
  }
  // Restoring the residuals gives the frame that predicts to them.
  RestoreMedian(frame.data(), frame.data() + frame.size(), 2 * static_cast<std::size_t>(width));
  return frame;
}

// An RGBA frame whose every left-and-decorrelated residual has the longest code.
Bytes WorstLeftDecorrRgba(const BITMAPINFOHEADER* stream, LONG width, LONG height) {
  const WorstSymbols worst = LongestCodes(stream);
  Bytes frame(FrameBytes(KIND_RGB32, width, height));
  for (std::size_t i = 4; i < frame.size(); i += 4) {
    const std::uint8_t dG = worst.channel[1];
    frame[i + 0] = static_cast<std::uint8_t>(frame[i - 4] + worst.channel[0] + dG);
    frame[i + 1] = static_cast<std::uint8_t>(frame[i - 3] + dG);
    frame[i + 2] = static_cast<std::uint8_t>(frame[i - 2] + worst.channel[2] + dG);
    frame[i + 3] = static_cast<std::uint8_t>(frame[i - 1] + worst.channel[2]);
  }
  return frame;
}

struct LargeFrameCase {
  const char* name;
  FormatKind kind;
  const char* settings;
  Bytes (*make)(const BITMAPINFOHEADER* stream, LONG width, LONG height);
  int classicBits;  // the classic worst case per pixel, which these frames exceed
};

Bytes NoiseRgb24(const BITMAPINFOHEADER*, LONG width, LONG height) {
  return MakeFrame(FrameBytes(KIND_RGB24, width, height), 99, Pattern::kNoise);
}

const LargeFrameCase kLargeFrames[] = {
    {"rgb noise, default method", KIND_RGB24, "", NoiseRgb24, 51},
    {"yuy2 median, longest codes", KIND_YUY2, "", WorstMedianYuy2, 43},
    {"rgba left decorrelated, longest codes", KIND_RGB32, "rgbmethod=64\n", WorstLeftDecorrRgba,
     51},
};

// With the full-size buffer the answer is a true bound: frames beyond the classic figure fit.
TEST_F(CompressPipelineTest, FullSizeBufferHoldsEveryFrame) {
  const LONG width = 64, height = 16;
  for (const LargeFrameCase& c : kLargeFrames) {
    SCOPED_TRACE(c.name);
    Settings(std::string("[general]\nenable_rgba=1\n") + c.settings);
    HeaderBlock input = RawHeader(c.kind, width, height);
    HeaderBlock stream = Propose(input.get());
    const Bytes frame = c.make(stream.get(), width, height);
    const LRESULT size = Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(stream.get()));
    EXPECT_EQ(static_cast<LRESULT>(stream->biSizeImage), size);
    Codec codec;
    Bytes coded;
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
    // A buffer of exactly the answered size, with a guard behind it.
    ASSERT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);
    EXPECT_GT(coded.size(), (static_cast<std::size_t>(c.classicBits) * width * height + 7) / 8);

    // The frame decodes back exactly.
    HeaderBlock output = RawHeader(c.kind, width, height);
    Bytes decoded;
    ASSERT_EQ(DecompressOne(codec, stream.get(), coded, output.get(), decoded), ICERR_OK);
    EXPECT_TRUE(decoded == frame);
  }
}

// Without it the classic smaller answer stands, and a frame that needs more is refused
// without a byte written past the answer.
TEST_F(CompressPipelineTest, WithoutFullSizeBufferLargeFramesAreRefused) {
  const LONG width = 64, height = 16;
  for (const LargeFrameCase& c : kLargeFrames) {
    SCOPED_TRACE(c.name);
    Settings(std::string("[general]\nenable_rgba=1\n") + c.settings +
             "[debug]\nfull_size_buffer=0\n");
    HeaderBlock input = RawHeader(c.kind, width, height);
    HeaderBlock stream = Propose(input.get());
    const LRESULT size = Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(stream.get()));
    EXPECT_EQ(size, (c.kind == KIND_YUY2 ? 3 : 5) * width * height);
    Codec codec;
    Bytes coded;
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
    EXPECT_EQ(CompressOne(codec, input.get(), c.make(stream.get(), width, height), stream.get(),
                          coded),
              ICERR_BADFORMAT);
    // An ordinary frame of the same stream still fits.
    const Bytes smooth = MakeFrame(FrameBytes(c.kind, width, height), 1);
    EXPECT_EQ(CompressOne(codec, input.get(), smooth, stream.get(), coded), ICERR_OK);
  }
}

TEST_F(CompressPipelineTest, FramesNeedTheBegunStream) {
  const LONG width = 32, height = 4;
  HeaderBlock input = RawHeader(KIND_YUY2, width, height);
  HeaderBlock stream = Propose(input.get());
  const Bytes frame = MakeFrame(FrameBytes(KIND_YUY2, width, height), 2);
  const std::size_t size = 4096;
  Codec codec;
  Bytes coded;
  // Never begun, then begun and ended: no scratch, no tables, nothing written.
  EXPECT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded, size), ICERR_BADFORMAT);
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  EXPECT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded, size), ICERR_OK);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_END), ICERR_OK);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_END), ICERR_OK);
  EXPECT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded, size), ICERR_BADFORMAT);

  // Begun, then frames whose headers are not the begun ones.
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  HeaderBlock taller = RawHeader(KIND_YUY2, width, 2 * height);
  const Bytes tallFrame = MakeFrame(FrameBytes(KIND_YUY2, width, 2 * height), 2);
  EXPECT_EQ(CompressOne(codec, taller.get(), tallFrame, stream.get(), coded, size),
            ICERR_BADFORMAT);
  HeaderBlock uyvy = RawHeader(KIND_UYVY, width, height);
  EXPECT_EQ(CompressOne(codec, uyvy.get(), frame, stream.get(), coded, size), ICERR_BADFORMAT);
  HeaderBlock otherMethod = CopyHeader(stream.get());
  otherMethod.bytes()[kMethodByte] = METHOD_LEFT;
  EXPECT_EQ(CompressOne(codec, input.get(), frame, otherMethod.get(), coded, size),
            ICERR_BADFORMAT);
  HeaderBlock otherTables = CopyHeader(stream.get());
  otherTables.bytes()[kTableTextOffset] ^= 0x01;
  EXPECT_EQ(CompressOne(codec, input.get(), frame, otherTables.get(), coded, size),
            ICERR_BADFORMAT);
  // The begun stream is still intact.
  EXPECT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded, size), ICERR_OK);
}

TEST_F(CompressPipelineTest, BeginAgainAndRejectedBegin) {
  HeaderBlock small = RawHeader(KIND_YUY2, 16, 2);
  HeaderBlock large = RawHeader(KIND_YUY2, 64, 8);
  HeaderBlock smallStream = Propose(small.get());
  HeaderBlock largeStream = Propose(large.get());
  Codec codec;
  Bytes coded, alone;
  const Bytes frame = MakeFrame(FrameBytes(KIND_YUY2, 64, 8), 4);
  {
    Codec fresh;
    ASSERT_EQ(fresh.Send(ICM_COMPRESS_BEGIN, P(large.get()), P(largeStream.get())), ICERR_OK);
    ASSERT_EQ(CompressOne(fresh, large.get(), frame, largeStream.get(), alone), ICERR_OK);
  }
  // A second begin ends the first stream itself.
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(small.get()), P(smallStream.get())), ICERR_OK);
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(large.get()), P(largeStream.get())), ICERR_OK);
  ASSERT_EQ(CompressOne(codec, large.get(), frame, largeStream.get(), coded), ICERR_OK);
  EXPECT_EQ(coded, alone);
  // A rejected begin keeps the earlier stream.
  HeaderBlock rgb32 = RawHeader(KIND_RGB32, 64, 8);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(rgb32.get()), P(largeStream.get())),
            ICERR_BADFORMAT);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(large.get()), 0), ICERR_BADFORMAT);
  ASSERT_EQ(CompressOne(codec, large.get(), frame, largeStream.get(), coded), ICERR_OK);
  EXPECT_EQ(coded, alone);
}

TEST_F(CompressPipelineTest, RecordFieldsAndNullPointers) {
  HeaderBlock input = RawHeader(KIND_RGB24, 8, 2);
  HeaderBlock stream = Propose(input.get());
  Bytes frame = MakeFrame(FrameBytes(KIND_RGB24, 8, 2), 6);
  GuardedBuffer out(4096);
  Codec codec;
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  DWORD ckid = 0, flags = 0;
  const ICCOMPRESS full = {0, stream.get(), out.data(), input.get(), frame.data(), &ckid, &flags,
                           0, 0, 0, nullptr, nullptr};
  const struct {
    const char* name;
    void (*change)(ICCOMPRESS&);
    LRESULT answer;
  } cases[] = {
      {"complete", [](ICCOMPRESS&) {}, ICERR_OK},
      {"no chunk id", [](ICCOMPRESS& r) { r.lpckid = nullptr; }, ICERR_OK},
      {"no flags word", [](ICCOMPRESS& r) { r.lpdwFlags = nullptr; }, ICERR_OK},
      {"no input header", [](ICCOMPRESS& r) { r.lpbiInput = nullptr; }, ICERR_BADFORMAT},
      {"no input", [](ICCOMPRESS& r) { r.lpInput = nullptr; }, ICERR_BADFORMAT},
      {"no output header", [](ICCOMPRESS& r) { r.lpbiOutput = nullptr; }, ICERR_BADFORMAT},
      {"no output", [](ICCOMPRESS& r) { r.lpOutput = nullptr; }, ICERR_BADFORMAT},
  };
  for (const auto& c : cases) {
    ICCOMPRESS record = full;
    c.change(record);
    ckid = 0;
    flags = 0;
    EXPECT_EQ(codec.Send(ICM_COMPRESS, P(&record), sizeof record), c.answer) << c.name;
    EXPECT_EQ(ckid, record.lpckid != nullptr ? FOURCC_QVNT : 0u) << c.name;
    EXPECT_EQ(flags, record.lpdwFlags != nullptr ? AVIIF_KEYFRAME : 0u) << c.name;
  }
  EXPECT_EQ(codec.Send(ICM_COMPRESS, 0, 0), ICERR_BADFORMAT);
  EXPECT_TRUE(out.GuardIntact());
}

TEST_F(CompressPipelineTest, InputSmallerThanItsRowsIsRefused) {
  // 5 pixels of 24 bits take 16-byte rows; a host stating packed rows would be read past.
  HeaderBlock input = RawHeader(KIND_RGB24, 5, 3);
  HeaderBlock stream = Propose(input.get());
  Codec codec;
  Bytes coded;
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  input->biSizeImage = 15 * 3;
  EXPECT_EQ(CompressOne(codec, input.get(), Bytes(15 * 3, 1), stream.get(), coded),
            ICERR_BADFORMAT);
  input->biSizeImage = 16 * 3;
  EXPECT_EQ(CompressOne(codec, input.get(), Bytes(16 * 3, 1), stream.get(), coded), ICERR_OK);
}

// The stream holds packed pixels whatever the host's rows hold in their padding.
TEST_F(CompressPipelineTest, RowPaddingIsNotPartOfTheStream) {
  for (const LONG width : {1, 2, 3, 5, 6, 7}) {
    SCOPED_TRACE(width);
    const LONG height = 3;
    HeaderBlock input = RawHeader(KIND_RGB24, width, height);
    HeaderBlock stream = Propose(input.get());
    Bytes a = MakeFrame(FrameBytes(KIND_RGB24, width, height), 8);
    Bytes b = a;
    const std::size_t row = RowBytes(KIND_RGB24, width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      for (std::size_t x = 3 * width; x < row; ++x) b[y * row + x] ^= 0xFF;
    }
    Codec codec;
    Bytes codedA, codedB;
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
    ASSERT_EQ(CompressOne(codec, input.get(), a, stream.get(), codedA), ICERR_OK);
    ASSERT_EQ(CompressOne(codec, input.get(), b, stream.get(), codedB), ICERR_OK);
    EXPECT_EQ(codedA, codedB);
  }
}

TEST_F(CompressPipelineTest, AllocationFailureAtBeginIsReported) {
  Settings("[general]\nrgbmethod=-1\nyuy2method=2\n");
  // Converted, median-predicted and padded: every scratch buffer of the compression side.
  HeaderBlock input = RawHeader(KIND_RGB24, 6, 4);
  HeaderBlock stream = Propose(input.get());
  const Bytes frame = MakeFrame(FrameBytes(KIND_RGB24, 6, 4), 9);
  Codec codec;
  Bytes coded;
  int allowed = 0;
  for (; allowed < 16; ++allowed) {
    FailAllocationsAfterForTesting(allowed);
    const LRESULT begun = codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get()));
    FailAllocationsAfterForTesting(-1);
    if (begun == ICERR_OK) break;
    EXPECT_EQ(begun, ICERR_MEMORY) << allowed;
    EXPECT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded, 4096), ICERR_BADFORMAT);
  }
  EXPECT_GE(allowed, 3);  // tables, conversion, median residuals, packed rows
  EXPECT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);
}

}  // namespace
}  // namespace vintrels::testing
