/*
 * Checks reading, writing and conversion of YUV4MPEG2 streams, whose planar samples are held in
 * memory as packed YUY2 frames. Most tests write a small stream into a scratch folder, read it
 * back through ReadAll, and compare the frames with a separate conversion of the same random
 * planes. Others work on header lines or plane conversions directly, without a file. Two
 * parameterised suites cover the 4:2:0 and mono layouts and the messages for streams that must be
 * refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/files/y4m.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Reads every frame of a stream in a file; the status of the first failure.
Status ReadAll(const std::string& path, Y4mHeader& header, std::vector<Bytes>& frames) {
  InputFile input;
  VINTRELS_TRY(OpenInput(path, input));
  Y4mReader reader;
  VINTRELS_TRY(ReadY4mHeader(input, reader));
  header = reader.header;
  for (;;) {
    // YUY2 takes two bytes per pixel whatever sampling the file uses, so the buffer is sized from
    // the picture and not from the stored frame.
    Bytes frame(2 * static_cast<std::size_t>(header.width) * header.height);
    bool got = false;
    VINTRELS_TRY(ReadY4mFrame(reader, frame.data(), got));
    // An end of the stream between frames is reported as success with nothing got, while a frame
    // that is cut short is a failure. Frames read before a failure stay in the list.
    if (!got) return Status::Ok();
    frames.push_back(frame);
  }
}

TEST(Y4m, PlanesAndYuy2HoldTheSameSamples) {
  // 4x1: Y0 Y1 Y2 Y3 | U0 U1 | V0 V1  ->  Y0 U0 Y1 V0 Y2 U1 Y3 V1
  Bytes planes = {1, 2, 3, 4, 10, 11, 20, 21};
  // Luma, U and V use separate ranges of values, so a sample put in the wrong place shows which
  // plane it came from.
  Bytes yuy2(8);
  PlanarToYuy2(planes.data(), yuy2.data(), 4, 1);
  EXPECT_EQ(yuy2, (Bytes{1, 10, 2, 20, 3, 11, 4, 21}));
  Bytes back(8);
  Yuy2ToPlanar(yuy2.data(), back.data(), 4, 1);
  EXPECT_EQ(back, planes);
}

TEST(Y4m, ReadsFramesWithParametersAndWritesThemBack) {
  TempDir dir;
  const int w = 6, h = 3;
  // Each frame has 18 luma bytes and two chroma planes of 9, 36 in all; 4:2:2 keeps full chroma
  // height, so the odd height needs no rounding. Different seeds make a repeated or swapped frame
  // visible.
  Bytes a = RandomBytes(2 * w * h, 1), b = RandomBytes(2 * w * h, 2);
  WriteFileBytes(dir.File("in.y4m"),
                 Concat({Text("YUV4MPEG2 W6 H3 F30000:1001 It A10:11 C422 XYSCSS=422\n"),
                         Text("FRAME\n"), a, Text("FRAME Ixyz\n"), b}));
  Y4mHeader header;
  std::vector<Bytes> frames;
  Status status = ReadAll(dir.File("in.y4m"), header, frames);
  // Stops the test here, because the code below indexes the frames.
  ASSERT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(header.width, 6);
  EXPECT_EQ(header.height, 3);
  EXPECT_EQ(header.rateNumerator, 30000u);
  EXPECT_EQ(header.rateDenominator, 1001u);
  ASSERT_EQ(frames.size(), 2u);
  Bytes yuy2(a.size());
  PlanarToYuy2(a.data(), yuy2.data(), w, h);
  // The second frame is checked by the round trip below, which compares the planes of both.
  EXPECT_EQ(frames[0], yuy2);

  EXPECT_EQ(header.interlace, 't');
  EXPECT_EQ(header.aspectNumerator, 10u);
  EXPECT_EQ(header.aspectDenominator, 11u);

  // Written back, the planes are the input's, behind the input's header; the frame
  // parameters are not kept.
  PendingOutput output;
  ASSERT_TRUE(CreatePendingOutput(dir.File("out.y4m"), false, {}, output).ok());
  ASSERT_TRUE(WriteY4mHeader(output, header).ok());
  Bytes scratch;
  // Frames are packed in memory and must be unpacked into planes on the way out, so this exercises
  // the opposite conversion to the one used in reading.
  for (const Bytes& frame : frames) ASSERT_TRUE(WriteY4mFrame(output, header, frame.data(), scratch).ok());
  ASSERT_TRUE(CommitOutput(output).ok());
  EXPECT_EQ(ReadFileBytes(dir.File("out.y4m")),
            Concat({Text("YUV4MPEG2 W6 H3 F30000:1001 It A10:11 C422 XYSCSS=422\n"),
                    Text("FRAME\n"), a, Text("FRAME\n"), b}));

  // A header that knows nothing of its source is the plain one.
  Y4mHeader plain;
  // Only the size is set; the rate 25:1, progressive interlacing and unknown aspect must appear
  // without help.
  plain.width = 6;
  plain.height = 3;
  EXPECT_EQ(Y4mHeaderLine(plain), "YUV4MPEG2 W6 H3 F25:1 Ip A0:0 C422\n");
}

// The recorded text comes back space for space; only what the AVI states itself (the size
// and the rate) is taken from the stream where it differs.
TEST(Y4m, HeaderLinesKeepTheRecordedTextAndTakeTheStreamsRate) {
  Y4mHeader header;
  ASSERT_TRUE(ParseY4mParameters(" W8  H4 C420mpeg2 F24:1 Ib XCOLORRANGE=LIMITED", "x", header).ok());
  EXPECT_EQ(header.sampling, Y4mSampling::C420);
  EXPECT_EQ(header.chromaLines, ChromaLines::Fields);  // interlaced, 4 lines: by field
  EXPECT_EQ(Y4mHeaderLine(header), "YUV4MPEG2 W8  H4 C420mpeg2 F24:1 Ib XCOLORRANGE=LIMITED\n");
  // The new rate must replace the old text where it stands, leaving the double space after W8 and
  // the order of the parameters alone.
  header.rateNumerator = 24000;
  header.rateDenominator = 1001;
  EXPECT_EQ(Y4mHeaderLine(header),
            "YUV4MPEG2 W8  H4 C420mpeg2 F24000:1001 Ib XCOLORRANGE=LIMITED\n");
  Y4mHeader noRate;
  // With no rate in the recorded text none is invented when writing. Once a rate is set below, it
  // has no place to go back to and is added at the end.
  ASSERT_TRUE(ParseY4mParameters(" W8 H4 Cmono", "x", noRate).ok());
  EXPECT_EQ(Y4mHeaderLine(noRate), "YUV4MPEG2 W8 H4 Cmono\n");
  noRate.rateNumerator = 50;
  EXPECT_EQ(Y4mHeaderLine(noRate), "YUV4MPEG2 W8 H4 Cmono F50:1\n");
}

// One picture layout to test; the name becomes the suffix of the test's name.
struct SamplingCase {
  const char* name;
  const char* parameters;
  std::size_t frameBytes;  // of a 6x5 (or 6x8) frame
};

class Y4mSampling420AndMono : public ::testing::TestWithParam<SamplingCase> {};

// 4:2:0 and mono planes go into a YUY2 frame and come back byte for byte; in the YUY2 frame
// each 4:2:0 chroma line stands on the lines it belongs to, and mono has constant chroma.
TEST_P(Y4mSampling420AndMono, PlanesComeBackFromTheYuy2Frame) {
  Y4mHeader header;
  ASSERT_TRUE(ParseY4mParameters(GetParam().parameters, "x", header).ok());
  ASSERT_EQ(Y4mFrameBytes(header), GetParam().frameBytes);
  const Bytes planes = RandomBytes(Y4mFrameBytes(header), 9);
  // Both buffers start filled with 0xEE rather than zero, so bytes that a conversion leaves
  // unwritten are likely to show up as differences.
  Bytes yuy2(2 * static_cast<std::size_t>(header.width) * header.height, 0xEE);
  Y4mPlanesToYuy2(header, planes.data(), yuy2.data());
  Bytes back(planes.size(), 0xEE);
  Yuy2ToY4mPlanes(header, yuy2.data(), back.data());
  EXPECT_EQ(back, planes);
  const std::size_t w = static_cast<std::size_t>(header.width);
  const std::size_t h = static_cast<std::size_t>(header.height);
  for (std::size_t row = 0; row < h; ++row) {
    for (std::size_t x = 0; x < w / 2; ++x) {
      // Four YUY2 bytes hold two pixels as Y U Y V, so U sits at offset 1 and V at offset 3 of
      // each group.
      const std::uint8_t u = yuy2[row * 2 * w + 4 * x + 1];
      const std::uint8_t v = yuy2[row * 2 * w + 4 * x + 3];
      if (header.sampling == Y4mSampling::Mono) {
        EXPECT_EQ(u, 128);
        EXPECT_EQ(v, 128);
        continue;
      }
      const std::size_t c = header.chromaLines == ChromaLines::Fields ? 2 * (row / 4) + row % 2
                                                                       : row / 2;
      // The size of one chroma plane, with the height rounded up. For 6x5 that is 3 * 3 = 9, so U
      // starts at byte 30 and V at byte 39.
      const std::size_t chroma = (h + 1) / 2 * (w / 2);
      EXPECT_EQ(u, planes[w * h + c * (w / 2) + x]) << row;
      EXPECT_EQ(v, planes[w * h + chroma + c * (w / 2) + x]) << row;
    }
  }
}

// The byte counts are luma plus two chroma planes: 30 + 2 * 9 for 6x5 and 48 + 2 * 12 for 6x8,
// while mono has luma alone. A header without a chroma tag must behave as 4:2:0. The names may
// hold only letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(
    Samplings, Y4mSampling420AndMono,
    ::testing::Values(SamplingCase{"C420OddHeight", " W6 H5 F25:1 C420", 30 + 2 * 9},
                      SamplingCase{"NoChromaTag", " W6 H5", 30 + 2 * 9},
                      SamplingCase{"Paldv", " W6 H5 It C420paldv", 30 + 2 * 9},
                      SamplingCase{"InterlacedByField", " W6 H8 It C420jpeg", 48 + 2 * 12},
                      SamplingCase{"Mono", " W6 H5 Cmono", 30}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines ending in CR LF (a file that went through a Windows text tool) read as plain ones.
TEST(Y4m, ReadsHeadersEndingInCrLf) {
  TempDir dir;
  Bytes a = RandomBytes(2 * 4 * 2, 3);
  // Both kinds of line end in CR LF. Comparing the pixels afterwards shows that they are taken
  // from just after the line feed; a byte too many or too few would shift the whole frame.
  WriteFileBytes(dir.File("crlf.y4m"),
                 Concat({Text("YUV4MPEG2 W4 H2 F25:1 C422\r\n"), Text("FRAME\r\n"), a}));
  Y4mHeader header;
  std::vector<Bytes> frames;
  Status status = ReadAll(dir.File("crlf.y4m"), header, frames);
  ASSERT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(header.width, 4);
  ASSERT_EQ(frames.size(), 1u);
  Bytes yuy2(a.size());
  PlanarToYuy2(a.data(), yuy2.data(), 4, 2);
  EXPECT_EQ(frames[0], yuy2);
}

TEST(Y4m, EstimatesTheFramesOfAPlainFile) {
  TempDir dir;
  std::string header = "YUV4MPEG2 W2 H2 F25:1 C422\n";
  WriteFileBytes(dir.File("a.y4m"),
                 Concat({Text(header), Text("FRAME\n"), Bytes(8), Text("FRAME\n"), Bytes(8)}));
  InputFile input;
  ASSERT_TRUE(OpenInput(dir.File("a.y4m"), input).ok());
  Y4mReader reader;
  ASSERT_TRUE(ReadY4mHeader(input, reader).ok());
  // Just the header has been read at this point. Behind it lie 28 bytes: two frames, each of 6
  // header bytes and 8 sample bytes for a 2x2 picture.
  EXPECT_EQ(EstimateY4mFrames(reader), 2);
}

// A stream to refuse, with a piece of the expected message; matching a piece leaves the rest of
// the wording, such as the file's name, free to change.
struct BadStream {
  const char* name;
  std::string bytes;
  const char* message;
};

class Y4mBadInput : public ::testing::TestWithParam<BadStream> {};

TEST_P(Y4mBadInput, IsRefusedWithItsReason) {
  TempDir dir;
  WriteFileText(dir.File("bad.y4m"), GetParam().bytes);
  Y4mHeader header;
  std::vector<Bytes> frames;
  // The whole stream is read, not just its header, so the same test serves faults in later frames.
  Status status = ReadAll(dir.File("bad.y4m"), header, frames);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find(GetParam().message), std::string::npos) << status.error;
}

// A frame of this 4x2 picture in 4:2:2 has 8 + 4 + 4 = 16 bytes, the count named in the messages
// for cut frames below.
const std::string kGood = "YUV4MPEG2 W4 H2 F25:1 C422\n";

// The cases run from the magic word through the header's parameters to the frames. Unsupported
// samplings must name what was found and what to convert to, with mono sent to Cmono and not to
// C422. Cut frames state the bytes present and needed, 12 for a 4x2 frame in 4:2:0, and frames are
// counted from 0, so the second one is "frame 1".
INSTANTIATE_TEST_SUITE_P(
    Cases, Y4mBadInput,
    ::testing::Values(
        BadStream{"NotY4m", "RIFF....", "not a YUV4MPEG2 stream"},
        BadStream{"Empty", "", "not a YUV4MPEG2 stream"},
        BadStream{"MagicPrefixOnly", "YUV4MPEG2X W4 H2 C422\n", "not a YUV4MPEG2 stream"},
        BadStream{"NoNewline", "YUV4MPEG2 W4 H2 C422", "ends before its newline"},
        BadStream{"MagicCutByNewline", "YUV4M\n", "not a YUV4MPEG2 stream"},
        BadStream{"NoWidth", "YUV4MPEG2 H2 C422\n", "lacks the width"},
        BadStream{"NoHeight", "YUV4MPEG2 W4 C422\n", "lacks the height"},
        BadStream{"BadWidth", "YUV4MPEG2 W4x H2 C422\n", "bad width"},
        BadStream{"ZeroHeight", "YUV4MPEG2 W4 H0 C422\n", "bad height"},
        BadStream{"HugeWidth", "YUV4MPEG2 W99999 H2 C422\n", "bad width"},
        BadStream{"BadRate", "YUV4MPEG2 W4 H2 F25 C422\n", "bad frame rate"},
        BadStream{"ZeroRate", "YUV4MPEG2 W4 H2 F0:1 C422\n", "bad frame rate"},
        BadStream{"Chroma411", "YUV4MPEG2 W4 H2 C411\n", "convert it to C422"},
        BadStream{"Chroma444", "YUV4MPEG2 W4 H2 C444\n", "has chroma C444, 4:4:4"},
        BadStream{"Chroma444Alpha", "YUV4MPEG2 W4 H2 C444alpha\n", "has chroma C444alpha, 4:4:4"},
        BadStream{"TenBit", "YUV4MPEG2 W4 H2 C422p10\n", "has chroma C422p10, 10-bit samples"},
        BadStream{"TwelveBit444", "YUV4MPEG2 W4 H2 C444p12\n", "to C422 (pixel format yuv422p)"},
        BadStream{"SixteenBitMono", "YUV4MPEG2 W4 H2 Cmono16\n", "to Cmono (pixel format gray)"},
        BadStream{"OddWidth420", "YUV4MPEG2 W5 H2 C420\n", "pad it to 6"},
        BadStream{"FrameCut420", "YUV4MPEG2 W4 H2 C420\nFRAME\n" + std::string(11, 'a'),
                  "has 11 of its 12 bytes"},
        BadStream{"OddWidth", "YUV4MPEG2 W5 H2 C422\n", "odd width"},
        BadStream{"LongHeader", "YUV4MPEG2 " + std::string(5000, 'X') + "\n", "longer than"},
        BadStream{"NotAFrame", kGood + "FRAMX\n" + std::string(16, 'a'), "does not start with FRAME"},
        BadStream{"FrameHeaderCut", kGood + "FRA", "ends before its newline"},
        BadStream{"FrameCut", kGood + "FRAME\n" + std::string(15, 'a'), "has 15 of its 16 bytes"},
        BadStream{"SecondFrameCut",
                  kGood + "FRAME\n" + std::string(16, 'a') + "FRAME\n" + std::string(3, 'a'),
                  "frame 1 has 3 of its 16 bytes"}),
    [](const ::testing::TestParamInfo<BadStream>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vintrels::cli
