/*
 * Checks how raw video is described, laid out and read. A text such as "720x576:yuy2" becomes a
 * FrameLayout, which then sets the sizes of the packed rows in a file and of the rows in a bitmap.
 * The conversions between the two are checked on small frames with bytes that can be followed by
 * hand. The reader takes an opened input and a layout, and hands out bitmap frames until the data
 * ends or a partial frame is found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/files/frames.h"
#include "cli/files/raw_frames.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

using testing::RandomBytes;
using testing::TempDir;
using testing::WriteFileBytes;

using Bytes = std::vector<std::uint8_t>;

// Includes the smallest sizes: uyvy needs a pair of pixels, while bgr24 takes a single one and
// bgra an odd width.
TEST(RawSpec, ParsesSizesAndFormats) {
  struct Case {
    const char* text;
    int width, height;
    PixelFormat format;
  } cases[] = {{"720x576:yuy2", 720, 576, PixelFormat::Yuy2},
               {"2x1:uyvy", 2, 1, PixelFormat::Uyvy},
               {"1x1:bgr24", 1, 1, PixelFormat::Bgr24},
               {"1921x3:bgra", 1921, 3, PixelFormat::Bgra}};
  for (const Case& c : cases) {
    FrameLayout g;
    Status status = ParseRawDescription(c.text, g);
    ASSERT_TRUE(status.ok()) << c.text << ": " << status.error;
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(g.format, c.format);
  }
}

// Each text should reach one particular check. 40000x2 is a small frame with too long a side,
// while 32768x32768:bgra has allowed sides but takes 4 GiB.
TEST(RawSpec, RefusesBadDescriptions) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {{"720x576", "expected WIDTHxHEIGHT:FORMAT"},
               {"720:yuy2", "expected WIDTHxHEIGHT:FORMAT"},
               {"x576:yuy2", "expected WIDTHxHEIGHT:FORMAT"},
               {"-2x576:yuy2", "expected WIDTHxHEIGHT:FORMAT"},
               {"720x576:nv21", "unknown raw format \"nv21\""},
               {"0x576:bgr24", "has no pixels"},
               {"721x576:yuy2", "need an even width"},
               {"40000x2:bgr24", "at most 32768 pixels"},
               {"32768x32768:bgra", "at most 1 GiB"}};
  for (const Case& c : cases) {
    FrameLayout g;
    Status status = ParseRawDescription(c.text, g);
    ASSERT_FALSE(status.ok()) << c.text;
    EXPECT_NE(status.error.find(c.message), std::string::npos) << c.text << ": " << status.error;
  }
}

TEST(Frames, BitmapRowsArePaddedAndBottomUpForRgb) {
  // Two rows of 3 RGB pixels: the bitmap rows are 12 bytes, the last file row first.
  FrameLayout g{PixelFormat::Bgr24, 3, 2};
  EXPECT_EQ(PackedFrameBytes(g), 18u);
  // 3 pixels of 3 bytes make 9, rounded up to a multiple of 4.
  EXPECT_EQ(BitmapRowBytes(g), 12u);
  Bytes packed(18);
  for (int i = 0; i < 18; ++i) packed[i] = static_cast<std::uint8_t>(i + 1);
  // The 0xEE filling shows that the padding is written as zeros and not just left alone.
  Bytes bitmap(BitmapFrameBytes(g), 0xEE);
  // The last argument says that the file is top-down, so its first row, 1 to 9, lands last in the
  // bitmap.
  PackedToBitmap(packed.data(), bitmap.data(), g, true);
  Bytes expected = {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0,
                    1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  EXPECT_EQ(bitmap, expected);
  Bytes back(18);
  BitmapToPacked(bitmap.data(), back.data(), g, true);
  EXPECT_EQ(back, packed);
  // A bottom-up file is already in bitmap order.
  PackedToBitmap(packed.data(), bitmap.data(), g, false);
  EXPECT_EQ(Bytes(bitmap.begin(), bitmap.begin() + 9), Bytes(packed.begin(), packed.begin() + 9));
}

// The flag works the other way round than for RGB: YUV bitmaps are top-down, so a top-down file is
// copied and a bottom-up one has its rows reversed.
TEST(Frames, YuvBitmapsKeepTheFileOrderUnlessItIsBottomUp) {
  FrameLayout g{PixelFormat::Yuy2, 2, 2};
  Bytes packed = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes bitmap(8);
  PackedToBitmap(packed.data(), bitmap.data(), g, true);
  EXPECT_EQ(bitmap, packed);
  PackedToBitmap(packed.data(), bitmap.data(), g, false);
  EXPECT_EQ(bitmap, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
}

// Swaps the two bytes of each pair, so the same call serves both directions.
TEST(Frames, SwapsYuy2AndUyvy) {
  Bytes yuy2 = {1, 2, 3, 4};
  Bytes uyvy(4);
  SwapYuvOrder(yuy2.data(), uyvy.data(), 4);
  EXPECT_EQ(uyvy, (Bytes{2, 1, 4, 3}));
}

TEST(RawReader, ReadsWholeFramesAndRefusesLeftovers) {
  TempDir dir;
  // Rows of 12 bytes need no padding, and the reader is opened as bottom-up, so each bitmap frame
  // equals its 24 bytes of the file.
  FrameLayout g{PixelFormat::Bgra, 3, 2};
  Bytes data = RandomBytes(3 * 24, 5);
  WriteFileBytes(dir.File("ok.raw"), data);
  InputFile input;
  ASSERT_TRUE(OpenInput(dir.File("ok.raw"), input).ok());
  RawReader reader;
  ASSERT_TRUE(OpenRawReader(input, g, false, reader).ok());
  EXPECT_EQ(EstimateRawFrames(reader), 3);
  Bytes frame(BitmapFrameBytes(g));
  int count = 0;
  for (;;) {
    // The end of the data is no error: the status stays ok and got stays false.
    bool got = false;
    ASSERT_TRUE(ReadRawFrame(reader, frame.data(), got).ok());
    if (!got) break;
    EXPECT_EQ(frame, Bytes(data.begin() + 24 * count, data.begin() + 24 * (count + 1)));
    ++count;
  }
  EXPECT_EQ(count, 3);

  // 50 bytes are two frames of 24 and 2 over. The size is known, so opening already refuses them.
  WriteFileBytes(dir.File("bad.raw"), Bytes(50));
  InputFile bad;
  ASSERT_TRUE(OpenInput(dir.File("bad.raw"), bad).ok());
  RawReader badReader;
  Status status = OpenRawReader(bad, g, true, badReader);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("not a multiple of the 24 bytes"), std::string::npos) << status.error;
  EXPECT_NE(status.error.find("2 bytes left over"), std::string::npos) << status.error;
}

TEST(RawReader, FindsALeftoverOnAStreamOfUnknownSize) {
  TempDir dir;
  FrameLayout g{PixelFormat::Yuy2, 2, 1};
  WriteFileBytes(dir.File("s.raw"), Bytes(10));
  InputFile input;
  ASSERT_TRUE(OpenInput(dir.File("s.raw"), input).ok());
  // With no size to divide, opening has to succeed, and the leftover shows only while reading: 10
  // bytes give two frames of 4, then 2 bytes.
  input.size = -1;  // as for a pipe
  RawReader reader;
  ASSERT_TRUE(OpenRawReader(input, g, true, reader).ok());
  Bytes frame(4);
  // Starts as true so that the loop makes its first read; a clean end would stop it with an ok
  // status and fail the test.
  bool got = true;
  Status status = Status::Ok();
  while (status.ok() && got) status = ReadRawFrame(reader, frame.data(), got);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error.find("2 bytes left over"), std::string::npos) << status.error;
}

}  // namespace
}  // namespace vintrels::cli
