// Every compression pair and method, compressed and decompressed back to every output the
// stream offers, through DriverProc as a host does it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "huffman/builtin_tables.h"
#include "tests/driver/stream_cases.h"

namespace vintrels::testing {
namespace {

using RoundTripTest = DriverTest;

// Returns the index of the first differing byte, -1 when the buffers are equal, and -2 when their
// sizes differ, so a failed expectation prints a position instead of two whole frames. The sizes
// are compared first because the loop indexes b by the length of a.
std::ptrdiff_t FirstDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return -2;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Two frames through one compression run, then each output of the stream through one
// decompression run each. Every output must be exactly what the stream's content converts to.
void RoundTrip(const StreamCase& c, LONG width, LONG height) {
  SCOPED_TRACE(::testing::Message() << c.name << ", " << width << " x " << height);
  // The source header is built first because the stream header is derived from it; the kind of
  // stream is then read back from that header and decides which outputs are tried below.
  HeaderBlock input = RawHeader(c.input, width, height);
  HeaderBlock stream = StreamHeader(c, input.get());
  const FormatKind streamKind = ClassifyFormat(stream.get());
  // The seeds are taken from the size, so each run is repeatable: 6 x 4 gives 190 for the smooth
  // frame and 106 for the noise frame. Two frames of unlike content in one run also show that
  // nothing of the first leaks into the coding of the second.
  const Bytes frames[] = {
      MakeFrame(FrameBytes(c.input, width, height), width * 31 + height, Pattern::kSmooth),
      MakeFrame(FrameBytes(c.input, width, height), width * 17 + height, Pattern::kNoise)};

  Codec codec;
  // A failed ASSERT leaves only this function, not the test that called it, which is why the
  // callers look at HasFatalFailure after each call.
  ASSERT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(stream.get())), ICERR_OK);
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  Bytes coded[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(CompressOne(codec, input.get(), frames[i], stream.get(), coded[i]), ICERR_OK);
    // Coded frames come in whole 32-bit words, so a length that is not a multiple of four is an
    // error even if the frame would decode.
    EXPECT_EQ(coded[i].size() % 4, 0u);
  }
  EXPECT_EQ(codec.Send(ICM_COMPRESS_END), ICERR_OK);

  // The coded frames are kept and decoded again for each output kind, with the same codec instance
  // that compressed them, so a begin must replace whatever the previous run left behind.
  for (const FormatKind out : OutputsOf(streamKind)) {
    SCOPED_TRACE(::testing::Message() << "output kind " << out);
    HeaderBlock output = RawHeader(out, width, height);
    ASSERT_EQ(Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(output.get())), ICERR_OK);
    ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(output.get())), ICERR_OK);
    for (int i = 0; i < 2; ++i) {
      Bytes decoded;
      ASSERT_EQ(DecompressOne(codec, stream.get(), coded[i], output.get(), decoded), ICERR_OK);
      // The reference is computed from the source frame and not from the coded bytes.
      // StreamContent gives the pixels the stream holds after any conversion of the input, and
      // DecodedOutput turns those into the output kind. The loss of an RGB to YUY2 conversion is
      // thus part of the expected frame, while the coding itself may lose nothing.
      const Bytes expected = DecodedOutput(
          streamKind, out, width, height, StreamContent(c.input, streamKind, width, height, frames[i]));
      EXPECT_EQ(FirstDifference(decoded, expected), -1) << "frame " << i;
    }
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_END), ICERR_OK);
  }
}

TEST_F(RoundTripTest, EveryPairAndMethodAtKernelBoundaries) {
  // 24-bit rows of widths 1 to 9 cover every row padding; 381 to 384 every remainder of the
  // block-wise passes; heights 1 to 5 the frames shorter than the predictors' heads.
  const LONG widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 381, 382, 383, 384};
  const LONG heights[] = {1, 2, 3, 4, 5};
  for (const StreamCase& c : kStreamCases) {
    Settings(std::string("[general]\nenable_rgba=1\n") + c.settings);
    for (const LONG width : widths) {
      for (const LONG height : heights) {
        // A YUY2 pixel pair shares its chroma in four bytes, so odd widths have no such stream;
        // RGB streams run through all the widths.
        if (IsYuvStream(c) && width % 2 != 0) continue;
        RoundTrip(c, width, height);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// With a threshold of 4, a frame of 4 lines is still predicted as a whole, while 5 and 9 lines are
// split into fields, both times with an odd line count that makes the fields unequal. The widths
// are all even, so no case has to be skipped for YUY2 streams.
TEST_F(RoundTripTest, FieldProcessingAtTheThresholdAndOneLineAbove) {
  for (const StreamCase& c : kStreamCases) {
    Settings(std::string("[general]\nenable_rgba=1\nfield_threshold=4\n") + c.settings);
    for (const LONG width : {6, 8, 384}) {
      for (const LONG height : {4, 5, 9}) {
        RoundTrip(c, width, height);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The stream does not record the field decision: a decoder whose threshold decides the
// other way restores a different frame for the methods that look at the line above.
TEST_F(RoundTripTest, BothSidesApplyTheFieldRule) {
  const struct {
    FormatKind input;
    const char* settings;
    // Tells whether decoding with the other field decision must give a different frame.
    bool looksAbove;
  } cases[] = {
      {KIND_YUY2, "yuy2method=0\n", false},
      {KIND_YUY2, "yuy2method=1\n", true},
      {KIND_YUY2, "yuy2method=2\n", true},
      {KIND_RGB24, "rgbmethod=65\n", true},
      {KIND_RGB24, "rgbmethod=64\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // The frame has 5 lines, so this threshold of 4 makes the compressor split the fields.
    Settings(std::string("[general]\nfield_threshold=4\n") + c.settings);
    HeaderBlock input = RawHeader(c.input, 16, 5);
    HeaderBlock stream = Propose(input.get());
    const Bytes frame = MakeFrame(FrameBytes(c.input, 16, 5), 7);
    Codec codec;
    Bytes coded;
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
    ASSERT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);

    const FormatKind streamKind = ClassifyFormat(stream.get());
    const FormatKind out = OutputsOf(streamKind).front();
    // Computed once, outside the threshold loop, since the right answer does not depend on how the
    // decoder is set.
    const Bytes expected =
        DecodedOutput(streamKind, out, 16, 5, StreamContent(c.input, streamKind, 16, 5, frame));
    // Threshold 4 repeats the compressor's decision. With 5 the same 5 lines no longer exceed the
    // threshold, and the decoder treats the frame as a whole.
    for (const int threshold : {4, 5}) {
      Settings("[general]\nfield_threshold=" + std::to_string(threshold) + "\n");
      HeaderBlock output = RawHeader(out, 16, 5);
      Bytes decoded;
      // The settings have just changed, so each pass starts its own run with a new begin.
      ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(output.get())), ICERR_OK);
      ASSERT_EQ(DecompressOne(codec, stream.get(), coded, output.get(), decoded), ICERR_OK);
      // Equality is expected for every method at 4, and at 5 only for those that do not look at
      // the line above. The decode above reports ICERR_OK either way: a mismatch shows in the
      // pixels, not in the result code.
      EXPECT_EQ(decoded == expected, threshold == 4 || !c.looksAbove) << threshold;
    }
  }
}

// Here the decompressor gets an uncompressed frame as its input. The frame is its own stream
// content, so DecodedOutput is applied to it directly, without StreamContent.
TEST_F(RoundTripTest, RawYuvInputIsConvertedToRgb) {
  for (const FormatKind input : {KIND_YUY2, KIND_UYVY}) {
    for (const LONG width : {2, 4, 6, 10, 382, 384}) {
      for (const FormatKind out : OutputsOf(input)) {
        SCOPED_TRACE(::testing::Message() << input << " " << width << " " << out);
        const LONG height = 3;
        HeaderBlock in = RawHeader(input, width, height);
        HeaderBlock output = RawHeader(out, width, height);
        const Bytes frame = MakeFrame(FrameBytes(input, width, height), width);
        Codec codec;
        Bytes decoded;
        ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(in.get()), P(output.get())), ICERR_OK);
        ASSERT_EQ(DecompressOne(codec, in.get(), frame, output.get(), decoded), ICERR_OK);
        EXPECT_EQ(FirstDifference(decoded, DecodedOutput(input, out, width, height, frame)), -1);
      }
    }
  }
}

TEST_F(RoundTripTest, Rgb24ToRawYuy2IsAConversionOnly) {
  for (const LONG width : {2, 6, 382}) {
    SCOPED_TRACE(width);
    const LONG height = 3;
    HeaderBlock input = RawHeader(KIND_RGB24, width, height);
    HeaderBlock output = RawHeader(KIND_YUY2, width, height);
    const Bytes frame = MakeFrame(FrameBytes(KIND_RGB24, width, height), 3);
    Codec codec;
    Bytes converted;
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(output.get())), ICERR_OK);
    ASSERT_EQ(CompressOne(codec, input.get(), frame, output.get(), converted), ICERR_OK);
    // YUY2 takes two bytes a pixel, and even widths fill whole 32-bit words without padding: 6 x 3
    // gives 36 bytes.
    EXPECT_EQ(output->biSizeImage, static_cast<DWORD>(2 * width * height));
    EXPECT_EQ(converted, StreamContent(KIND_RGB24, KIND_YUY2, width, height, frame));
  }
}

// A UYVY frame and the YUY2 frame with the same pixels make the same stream; an RGB source
// coded as YUY2 makes the stream of its converted frame.
TEST_F(RoundTripTest, EqualPixelsMakeEqualStreams) {
  for (const char* method : {"yuy2method=0\n", "yuy2method=1\n", "yuy2method=2\n"}) {
    SCOPED_TRACE(method);
    // With rgbmethod=-1 the RGB source is coded as YUY2 by the method that yuy2method names, so
    // all three sources go through the same coding.
    Settings(std::string("[general]\nrgbmethod=-1\n") + method);
    const LONG width = 22, height = 6;
    const Bytes rgb = MakeFrame(FrameBytes(KIND_RGB24, width, height), 5);
    // The YUY2 frame is derived from the RGB one and the UYVY frame from that, so the three hold
    // equal pixels by construction.
    const Bytes yuy2 = StreamContent(KIND_RGB24, KIND_YUY2, width, height, rgb);
    const Bytes uyvy = UyvyToYuy2Order(yuy2);  // the swap is its own inverse
    const struct {
      FormatKind kind;
      const Bytes* frame;
    } sources[] = {{KIND_YUY2, &yuy2}, {KIND_UYVY, &uyvy}, {KIND_RGB24, &rgb}};
    Bytes streams[3];
    for (int i = 0; i < 3; ++i) {
      HeaderBlock input = RawHeader(sources[i].kind, width, height);
      HeaderBlock stream = Propose(input.get());
      Codec codec;
      ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
      ASSERT_EQ(CompressOne(codec, input.get(), *sources[i].frame, stream.get(), streams[i]),
                ICERR_OK);
    }
    EXPECT_EQ(streams[0], streams[1]);
    EXPECT_EQ(streams[0], streams[2]);
  }
}

// Real photographs at 720 x 576: taller than the default threshold, so the fields are
// predicted apart, and smaller than raw once coded.
TEST_F(RoundTripTest, CorpusPhotographs) {
  Settings("[general]\nenable_rgba=1\n");
  const struct {
    const char* file;
    FormatKind kind;
  } frames[] = {{"flower.yuy2", KIND_YUY2}, {"flower.bgr24", KIND_RGB24},
                {"flower.bgra_alpha", KIND_RGB32}};
  const LONG width = 720, height = 576;
  for (const auto& f : frames) {
    const std::string path = std::string(VINTRELS_CORPUS_DIR) + "/720x576/" + f.file;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file skips the rest of the test, including the photographs after it; a file that
    // is present but too short fails at the size check below.
    if (file == nullptr) GTEST_SKIP() << "no corpus at " << path;
    Bytes frame(FrameBytes(f.kind, width, height));
    const std::size_t read = std::fread(frame.data(), 1, frame.size(), file);
    std::fclose(file);
    ASSERT_EQ(read, frame.size()) << path;

    HeaderBlock input = RawHeader(f.kind, width, height);
    HeaderBlock stream = Propose(input.get());
    const FormatKind streamKind = ClassifyFormat(stream.get());
    Codec codec;
    Bytes coded, decoded;
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
    ASSERT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);
    // Coded frames must stay under three quarters of the raw size; for YUY2 that is 622080 of
    // 829440 bytes.
    EXPECT_LT(coded.size(), frame.size() * 3 / 4) << f.file;
    // The result is compared with the source itself, so the output must be of the source's own
    // kind. RGB24 is named outright, RGB32 relies on being the last output its stream offers, and
    // YUY2 is set by the line after.
    HeaderBlock output = RawHeader(f.kind == KIND_RGB24 ? KIND_RGB24 : OutputsOf(streamKind).back(),
                                   width, height);
    if (f.kind == KIND_YUY2) output = RawHeader(KIND_YUY2, width, height);
    // No decompression begin is sent here and the compression run is still open; the frame must
    // decode all the same.
    ASSERT_EQ(DecompressOne(codec, stream.get(), coded, output.get(), decoded), ICERR_OK);
    EXPECT_TRUE(decoded == frame) << f.file;
  }
}

}  // namespace
}  // namespace vintrels::testing
