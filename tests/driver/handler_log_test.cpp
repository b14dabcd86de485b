// The lines the queries and begins print with logging on, word for word; frames print none.
#include <gtest/gtest.h>

#include <string>

#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

// Turns logging on and compares the text gathered in logged with the exact lines that the codec's
// messages print. The fixture writes log=1 first, then runs host detection so that its one-time
// line is out of the way, and empties logged last. The text builds up from message to message, so
// the tests clear it before the part they check. Settings replaces the whole settings text, so a
// test that changes another option has to repeat log=1 to keep logging on.
class HandlerLogTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Settings("[debug]\nlog=1\n");
    DetectHost();  // its line comes once, at the first setting with a host default
    logged.clear();
  }
};

TEST_F(HandlerLogTest, CompressionLines) {
  HeaderBlock input = RawHeader(KIND_YUY2, 320, 240);
  Send(ICM_COMPRESS_QUERY, P(input.get()));
  EXPECT_EQ(logged, "CompressQuery: input = YUY2, 16 bits, output = (null)\n");

  HeaderBlock stream = Propose(input.get());
  logged.clear();
  Send(ICM_COMPRESS_QUERY, P(input.get()), P(stream.get()));
  // The stream prints as 16 bits although the biBitCount of a proposed YUY2 stream is 24: the
  // figure agrees with the depth in byte 41 of the header.
  EXPECT_EQ(logged, "CompressQuery: input = YUY2, 16 bits, output = QVNT, 16 bits, method 2\n");

  Codec codec;
  logged.clear();
  ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  // An accepted begin adds a second line about fields. The 240 lines here do not exceed the
  // threshold of 288, so it says disabled.
  EXPECT_EQ(logged,
            "CompressBegin: input = YUY2, 16 bits, output = QVNT, 16 bits, method 2\n"
            "CompressBegin: field threshold = 288 lines, field processing disabled\n");

  logged.clear();
  Bytes coded;
  ASSERT_EQ(CompressOne(codec, input.get(), MakeFrame(FrameBytes(KIND_YUY2, 320, 240), 1),
                        stream.get(), coded),
            ICERR_OK);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_END), ICERR_OK);
  EXPECT_EQ(logged, "");

  // A refused begin prints its first line only.
  HeaderBlock rgb16 = RawHeader(BI_RGB, 16, 8, 8);
  EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(rgb16.get()), P(stream.get())), ICERR_BADFORMAT);
  // BI_RGB is 0 and prints as a number, while the other formats print as their four letters. No
  // clear is needed before this begin, as logged was just found empty.
  EXPECT_EQ(logged, "CompressBegin: input = 0, 16 bits, output = QVNT, 16 bits, method 2\n");
}

TEST_F(HandlerLogTest, FieldProcessingIsReportedAboveTheThreshold) {
  Settings("[general]\nfield_threshold=4\n[debug]\nlog=1\n");
  // The two heights sit on either side of the comparison: 4 lines equal the threshold and stay
  // disabled, 5 exceed it and are enabled.
  for (const LONG height : {4, 5}) {
    HeaderBlock input = RawHeader(KIND_RGB24, 8, height);
    HeaderBlock stream = Propose(input.get());
    HeaderBlock output = RawHeader(KIND_RGB24, 8, height);
    const char* state = height > 4 ? "enabled" : "disabled";
    Codec codec;
    logged.clear();
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
    // Only part of the text is searched for, because the begin prints its format line first.
    // Compression and decompression must report the same state for the same height.
    EXPECT_NE(logged.find(std::string("field threshold = 4 lines, field processing ") + state),
              std::string::npos);
    logged.clear();
    ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(output.get())), ICERR_OK);
    EXPECT_NE(logged.find(std::string("field threshold = 4 lines, field processing ") + state),
              std::string::npos);
  }
}

TEST_F(HandlerLogTest, DecompressionLines) {
  HeaderBlock stream = Propose(RawHeader(KIND_YUY2, 320, 240).get());
  HeaderBlock output = RawHeader(KIND_RGB24, 320, -240);
  logged.clear();
  Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(output.get()));
  EXPECT_EQ(logged, "DecompressQuery: input = QVNT, 16 bits, method 2, output = 0, 24 bits\n");

  // Without ignore_topdown a negative height is refused, so the output is turned bottom-up for
  // this begin to succeed. The Top-Down line is still printed: it reports the setting, not the
  // header's height.
  output->biHeight = 240;
  Codec codec;
  logged.clear();
  ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(output.get())), ICERR_OK);
  EXPECT_EQ(logged,
            "DecompressBegin: input = QVNT, 16 bits, method 2, output = 0, 24 bits\n"
            "DecompressBegin: Top-Down output requests are processed normal.\n"
            "DecompressBegin: field threshold = 288 lines, field processing disabled\n");

  Settings("[debug]\nlog=1\nignore_topdown=1\n");
  // With ignore_topdown=1 the same begin accepts the negative height, which it would otherwise
  // refuse.
  output->biHeight = -240;
  logged.clear();
  ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(output.get())), ICERR_OK);
  EXPECT_NE(logged.find("Top-Down output requests are converted to bottum-up.\n"),
            std::string::npos);

  // The extended query prints the same line; a refused begin only its first.
  HeaderBlock uyvy = RawHeader(KIND_UYVY, 320, 240);
  ICDECOMPRESSEX ex = {};
  ex.lpbiSrc = stream.get();
  ex.lpbiDst = uyvy.get();
  logged.clear();
  // The answer is not checked, only the line, which is printed although UYVY is no valid output
  // for this stream.
  Send(ICM_DECOMPRESSEX_QUERY, P(&ex));
  EXPECT_EQ(logged, "DecompressQuery: input = QVNT, 16 bits, method 2, output = UYVY, 16 bits\n");
  logged.clear();
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(uyvy.get())), ICERR_BADFORMAT);
  EXPECT_EQ(logged, "DecompressBegin: input = QVNT, 16 bits, method 2, output = UYVY, 16 bits\n");
}

TEST_F(HandlerLogTest, RecognisedHostIsNamedOnce) {
  SetModuleNameForTesting("C:\\Apps\\premiere.exe");
  ResetHostDetectionForTesting();
  HeaderBlock stream = Propose(RawHeader(KIND_YUY2, 16, 4).get());
  HeaderBlock output;
  // Cleared after the proposal, so the host's line must come from the first of the two
  // decompression questions, and the second must add nothing. The name is printed without its
  // directory.
  logged.clear();
  Send(ICM_DECOMPRESS_GET_FORMAT, P(stream.get()), P(output.get()));
  Send(ICM_DECOMPRESS_GET_FORMAT, P(stream.get()), P(output.get()));
  EXPECT_EQ(logged, "App name is premiere.exe; flags=1\n");
}

TEST_F(HandlerLogTest, NothingWithLoggingOff) {
  Settings("");
  ResetLogForTesting();
  HeaderBlock input = RawHeader(KIND_YUY2, 16, 4);
  HeaderBlock stream = Propose(input.get());
  Codec codec;
  Send(ICM_COMPRESS_QUERY, P(input.get()), P(stream.get()));
  codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get()));
  Send(ICM_DECOMPRESS_QUERY, P(stream.get()));
  EXPECT_EQ(logged, "");
  // An empty logged could also mean that lines were built and then dropped; the counter shows that
  // none was even formatted.
  EXPECT_EQ(LogCountsForTesting().formatted, 0);
}

}  // namespace
}  // namespace vintrels::testing
