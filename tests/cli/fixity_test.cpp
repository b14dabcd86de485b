// The checksums of the decoded frames that encode keeps: a flipped bit in a stored frame is
// found and named by frame, by decode and by verify; a file without them verifies by
// decoding; other readers skip them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/files/avi_reader.h"
#include "cli/files/byte_order.h"
#include "cli/files/frame_checksums.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFileBytes;
using Bytes = std::vector<std::uint8_t>;

// Several expected messages below spell this count out as 5, and the damaged frame is index 2, so
// a change here needs those texts changed too.
constexpr int kFrames = 5;

TEST(FrameChecksums, Crc32cOfTheCheckString) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
  // 0xE3069283 is the published check value of CRC-32C for the nine digits.
  EXPECT_EQ(Crc32c(bytes, check.size()), 0xE3069283u);
  // Continued in pieces of every length, it is the same.
  for (std::size_t cut = 0; cut <= check.size(); ++cut) {
    // The third argument is the sum of the bytes before the piece. Cuts at 0 and 9 make one piece
    // empty, so an empty piece must leave the sum as it was.
    EXPECT_EQ(Crc32c(bytes + cut, check.size() - cut, Crc32c(bytes, cut)), 0xE3069283u) << cut;
  }
  // The processor's instruction, where it runs, gives the reference's sums.
  const Bytes noise = testing::RandomBytes(1000, 3);
  // Nine starts cover every offset from an 8-byte boundary. The sizes run 0, 1, 2, 3, 5, 7, 10, 14
  // and so on, dense where short tails matter. The nonzero seed compares continued sums as well.
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t size = 0; start + size <= noise.size(); size += 1 + size / 3) {
      ASSERT_EQ(Crc32c(noise.data() + start, size, 0x1234u),
                Crc32cPortable(noise.data() + start, size, 0x1234u))
          << start << " " << size;
    }
  }
  // Checks the reference against the known value too, since the loop above shows only that the two
  // functions agree.
  EXPECT_EQ(Crc32cPortable(bytes, check.size()), 0xE3069283u);
  // The largest value shows that all 32 bits survive the round trip.
  Bytes chunk = BuildFrameChecksums({1, 2, 0xFFFFFFFFu});
  std::vector<std::uint32_t> back;
  ASSERT_TRUE(ParseFrameChecksums(chunk, back));
  EXPECT_EQ(back, (std::vector<std::uint32_t>{1, 2, 0xFFFFFFFFu}));
  // One byte short, the chunk must be refused. The vector still holds the three sums parsed
  // before, so finding it empty shows that a failed parse clears it.
  chunk.pop_back();
  EXPECT_FALSE(ParseFrameChecksums(chunk, back));
  EXPECT_TRUE(back.empty());
}

// One kind of stream. bytesPerPixel has to fit layout, because Encode sizes the raw input by it.
// described can differ from layout: uyvy input is reported as yuy2 and rgb24 as bgr24.
struct FixityCase {
  const char* name;
  const char* layout;  // --raw
  std::vector<std::string> options;
  int bytesPerPixel;
  const char* described;  // what verify says the frames decode to
};

class Fixity : public ::testing::TestWithParam<FixityCase> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
  }
  // Points the program at the test's own configuration folder, so that settings of the user
  // running the tests cannot change the results.
  RunResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(args, "", {"VINTRELS_CONFIG_DIR=" + config});
  }
  std::string F(const std::string& name) { return dir.File(name); }

  // Encodes kFrames frames of `layout` into a.avi.
  void Encode(const FixityCase& c) {
    // The width is even, as yuy2 and uyvy need, yet a bgr24 row of 62 * 3 = 186 bytes is no
    // multiple of 4, so its bitmap rows are padded to 188.
    const int width = 62, height = 30;
    Bytes raw;
    for (int f = 0; f < kFrames; ++f) {
      const Bytes frame = testing::SmoothBytes(width, height, c.bytesPerPixel, f, 7);
      raw.insert(raw.end(), frame.begin(), frame.end());
    }
    WriteFileBytes(F("in.raw"), raw);
    std::vector<std::string> args = {"encode", "-q", "--raw", c.layout};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(F("in.raw"));
    args.push_back(F("a.avi"));
    const RunResult r = Run(args);
    // ASSERT returns from the function it stands in, so this helper has to return void.
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // a.avi with one bit of frame `frame`'s codes flipped, as bad.avi.
  void FlipABit(std::size_t frame) {
    Bytes file = ReadFileBytes(F("a.avi"));
    AviFile avi;
    // The file is parsed only to learn where the frame's codes lie; the flip is made in the raw
    // bytes.
    ASSERT_TRUE(OpenAviBytes(file.data(), file.size(), "a.avi", avi).ok());
    ASSERT_GT(avi.frames.size(), frame);
    // Changes bit 3 of the middle byte of the codes. No size or offset moves, so the index still
    // holds, and the stored checksums stay those of the intact frames.
    file[avi.frames[frame].offset + avi.frames[frame].size / 2] ^= 0x08;
    WriteFileBytes(F("bad.avi"), file);
  }

  TempDir dir;
  std::string config;
};

// The intact file goes first, to show that the later complaints come from the flipped bit alone.
TEST_P(Fixity, AFlippedBitIsFoundAndNamedByFrame) {
  const FixityCase& c = GetParam();
  Encode(c);
  RunResult r = Run({"verify", F("a.avi")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(Format("5 frames of 62x30 %s, all match their checksums", c.described)),
            std::string::npos)
      << r.out;
  r = Run({"info", F("a.avi")});
  EXPECT_NE(r.out.find("checksums     CRC-32C of each of 5 frames"), std::string::npos) << r.out;
  r = Run({"decode", "-q", "--raw", "bgra", F("a.avi"), F("good.bgra")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // An empty stderr also covers streams converted to bgra here: conversion on output must not
  // upset the checksums.
  EXPECT_EQ(r.err, "");

  // Frames are numbered from 0 in the messages, so index 2 is "frame 2", the third of five.
  FlipABit(2);
  r = Run({"verify", F("bad.avi")});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.out.find("1 frame not matching its checksum: frame 2"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("frame 2 does not match its checksum"), std::string::npos) << r.err;
  // The frame before the damaged one must not be blamed.
  EXPECT_EQ(r.err.find("frame 1 does"), std::string::npos) << r.err;
  // decode to the stream's own layout and to another one.
  for (const char* layout : {"bgra", "bgr24"}) {
    // Both passes write back.raw; -y lets the second replace what the first may have left.
    r = Run({"decode", "-q", "-y", "--raw", layout, F("bad.avi"), F("back.raw")});
    EXPECT_EQ(r.exitCode, 3) << layout << ": " << r.err;
    EXPECT_NE(r.err.find("frame 2 does not match its checksum"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 frame of 5 does not match its checksum"), std::string::npos) << r.err;
  }
  // With --keep-going the mismatch is still reported, but no longer fails the command.
  r = Run({"decode", "-q", "--keep-going", "--raw", "bgra", F("bad.avi"), F("going.bgra")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("frame 2 does not match its checksum"), std::string::npos) << r.err;
  // With --strict the mismatch fails the command and no output file may remain.
  r = Run({"decode", "-q", "--strict", "--raw", "bgra", F("bad.avi"), F("strict.bgra")});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_FALSE(fs::exists(F("strict.bgra")));
  r = Run({"verify", "--strict", F("bad.avi")});
  EXPECT_EQ(r.exitCode, 3) << r.err;
}

// The checksums are of decoded frames, not of the source, so even the lossy conversion of bgr24 to
// yuy2 has to verify. Each name becomes part of a test name and must be unique, with letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(
    Streams, Fixity,
    ::testing::Values(FixityCase{"Yuy2", "62x30:yuy2", {}, 2, "yuy2"},
                      FixityCase{"Uyvy", "62x30:uyvy", {}, 2, "yuy2"},
                      FixityCase{"Bgr24", "62x30:bgr24", {}, 3, "bgr24"},
                      FixityCase{"Rgb24TopDown", "62x30:rgb24", {}, 3, "bgr24"},
                      FixityCase{"Bgra", "62x30:bgra", {}, 4, "bgra"},
                      FixityCase{"ConvertedLossily", "62x30:bgr24", {"--rgb-method", "convert"},
                                 3, "yuy2"}),
    [](const ::testing::TestParamInfo<FixityCase>& info) { return std::string(info.param.name); });

// Runs its tests once each through TEST_F, where GetParam has no value, so they hand Encode a case
// of their own.
class FixityFiles : public Fixity {};

// As a host writes it: the frames and no checksums of ours (here hidden in a 'JUNK' chunk).
TEST_F(FixityFiles, AFileWithoutChecksumsVerifiesByDecoding) {
  Encode({"Yuy2", "62x30:yuy2", {}, 2, "yuy2"});
  Bytes file = ReadFileBytes(F("a.avi"));
  bool renamed = false;
  // Searches at every byte offset, without parsing the file. Only the four bytes of the chunk's
  // name are replaced, so sizes and frame offsets stay valid.
  for (std::size_t i = 0; i + 4 <= file.size(); ++i) {
    if (Get32(&file[i]) == kChecksumChunk) {
      Put32(&file[i], Fourcc("JUNK"));
      renamed = true;
    }
  }
  // Without this, a file that never had the chunk would pass as one whose chunk was hidden.
  ASSERT_TRUE(renamed);
  WriteFileBytes(F("host.avi"), file);
  RunResult r = Run({"verify", F("host.avi")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("5 frames of 62x30 yuy2 decoded; the file carries no checksums"),
            std::string::npos)
      << r.out;
  r = Run({"info", F("host.avi")});
  EXPECT_NE(r.out.find("checksums     none"), std::string::npos) << r.out;
  r = Run({"info", "--json", F("host.avi")});
  EXPECT_NE(r.out.find("\"checksums\":null"), std::string::npos) << r.out;
  r = Run({"decode", "-q", "--raw", "yuy2", F("host.avi"), F("back.yuy2")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The yuy2 path is lossless, so the output equals the raw input byte for byte.
  EXPECT_EQ(ReadFileBytes(F("back.yuy2")), ReadFileBytes(F("in.raw")));
}

// Decoded with another field threshold than the one recorded, the frames are other frames:
// the checksums are left out, and said to be.
TEST_F(FixityFiles, AnotherFieldThresholdLeavesThemUnchecked) {
  // Encode passes no threshold here, so the 288 expected below is what the program records by
  // itself.
  Encode({"Yuy2", "62x30:yuy2", {}, 2, "yuy2"});
  const RunResult r = Run({"decode", "-q", "--field-threshold", "10", "--raw", "yuy2",
                           F("a.avi"), F("fields.yuy2")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("field threshold 288 it records, not 10: they are not checked"),
            std::string::npos)
      << r.err;
}

// GStreamer's demuxer skips the chunk and gives the coded frames as the tool's reader does.
TEST_F(FixityFiles, OtherReadersSkipTheChecksums) {
  if (std::system("gst-launch-1.0 --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gst-launch-1.0 is not installed (gstreamer1.0-tools, gstreamer1.0-plugins-good)";
  }
  Encode({"Yuy2", "62x30:yuy2", {}, 2, "yuy2"});
  // filesink writes the demuxed buffers one after another, so frames.bin holds the coded frames
  // with no chunk headers between them.
  const std::string demux = "gst-launch-1.0 -q filesrc location='" + F("a.avi") +
                            "' ! avidemux ! filesink location='" + F("frames.bin") +
                            "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(demux.c_str()), 0) << demux;
  AviFile avi;
  ASSERT_TRUE(OpenAvi(F("a.avi"), avi).ok());
  // With no checksum chunk in the file there would be nothing to skip, and the comparison would
  // prove nothing.
  ASSERT_FALSE(avi.checksumChunk.empty());
  Bytes all, frame;
  for (std::size_t i = 0; i < avi.frames.size(); ++i) {
    ASSERT_TRUE(ReadAviFrame(avi, i, frame).ok());
    all.insert(all.end(), frame.begin(), frame.end());
  }
  // Equal bytes mean that nothing of the checksum chunk got into the stream and no frame was lost.
  EXPECT_EQ(ReadFileBytes(F("frames.bin")), all);
}

}  // namespace
}  // namespace vintrels::cli
