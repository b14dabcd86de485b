// decode to an uncompressed AVI file: the frames as a host reads them (YUY2, bottom-up BGR24
// or BGRA bitmaps) under headers that say so, which encode takes back to the same coded
// frames; with --frames, after a signal and from a damaged file as the other outputs; read
// by GStreamer's avidemux (which hands every picture on top line first) when gst-launch-1.0
// is installed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/files/avi_format.h"
#include "cli/files/avi_reader.h"
#include "cli/files/byte_order.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFileBytes;

using Bytes = std::vector<std::uint8_t>;

class AviOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
  }
  std::vector<std::string> Environment() const { return {"VINTRELS_CONFIG_DIR=" + config}; }
  RunResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(args, "", Environment());
  }
  std::string F(const std::string& name) const { return dir.File(name); }

  // The video frames of an AVI file as the reader finds them.
  static std::vector<Bytes> FramesOf(const std::string& path) {
    AviFile avi;
    std::vector<Bytes> frames;
    if (!OpenAvi(path, avi).ok()) return frames;
    for (std::size_t i = 0; i < avi.frames.size(); ++i) {
      Bytes data;
      if (!ReadAviFrame(avi, i, data).ok()) break;
      frames.push_back(data);
    }
    return frames;
  }

  TempDir dir;
  std::string config;
};

struct StreamCase {
  const char* name;
  int width;
  int bytesPerPixel;      // of the raw input and of the AVI's frames
  std::uint32_t compression;
  std::size_t rowBytes;   // of the AVI's frames: 24-bit rows padded to 4 bytes
};

// Every kind of stream: written as its bitmaps, and coded back to the same frames.
TEST_F(AviOutput, HoldsTheBitmapsAHostReadsAndEncodesBackToTheSameFrames) {
  constexpr int kHeight = 6, kFrames = 3;
  const StreamCase cases[] = {
      {"yuy2", 34, 2, Fourcc("YUY2"), 68},
      {"bgr24", 33, 3, 0, 100},
      {"bgra", 33, 4, 0, 132},
  };
  const bool haveGStreamer = std::system("gst-launch-1.0 --version >/dev/null 2>&1") == 0;
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes raw;
    for (int i = 0; i < kFrames; ++i) {
      const Bytes frame = testing::SmoothBytes(c.width, kHeight, c.bytesPerPixel, i, 7);
      raw.insert(raw.end(), frame.begin(), frame.end());
    }
    WriteFileBytes(F("in.raw"), raw);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(kHeight);
    ASSERT_EQ(Run({"encode", "-q", "-y", "--raw", size + ":" + c.name, F("in.raw"),
                   F("coded.avi")})
                  .exitCode,
              0);
    RunResult r = Run({"decode", "-y", F("coded.avi"), F("plain.avi")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("AVI ") + c.name), std::string::npos) << r.err;

    AviFile plain;
    ASSERT_TRUE(OpenAvi(F("plain.avi"), plain).ok());
    const Bytes& strf = plain.info.format;
    ASSERT_EQ(strf.size(), 40u);
    EXPECT_EQ(Get32(strf.data() + 4), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(Get32(strf.data() + 8), static_cast<std::uint32_t>(kHeight));  // RGB: bottom-up
    EXPECT_EQ(Get16(strf.data() + 14), 8u * c.bytesPerPixel);
    EXPECT_EQ(Get32(strf.data() + 16), c.compression);
    EXPECT_EQ(Get32(strf.data() + 20), c.rowBytes * kHeight);
    EXPECT_EQ(plain.info.rate, 25u);
    EXPECT_EQ(plain.info.scale, 1u);

    // The frames are the bitmaps: the raw lines, bottom line first for RGB.
    r = Run({"decode", "-q", "-y", "--raw", c.name, F("coded.avi"), F("back.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(ReadFileBytes(F("back.raw")), raw);
    const std::vector<Bytes> frames = FramesOf(F("plain.avi"));
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    const std::size_t line = static_cast<std::size_t>(c.width * c.bytesPerPixel);
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_EQ(frames[i].size(), c.rowBytes * kHeight);
      for (int y = 0; y < kHeight; ++y) {
        const std::size_t row = c.compression == 0 ? kHeight - 1 - y : y;
        const auto from =
            raw.begin() + static_cast<std::ptrdiff_t>((std::size_t(i) * kHeight + y) * line);
        EXPECT_TRUE(std::equal(from, from + static_cast<std::ptrdiff_t>(line),
                               frames[i].begin() + static_cast<std::ptrdiff_t>(row * c.rowBytes)))
            << "frame " << i << ", line " << y;
      }
    }
    // Coded again, the same frames come out.
    r = Run({"encode", "-q", "-y", F("plain.avi"), F("again.avi")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FramesOf(F("again.avi")), FramesOf(F("coded.avi")));

    if (haveGStreamer) {
      const std::string read = "gst-launch-1.0 -q filesrc location='" + F("plain.avi") +
                               "' ! avidemux ! filesink location='" + F("gst.raw") +
                               "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(read.c_str()), 0) << read;
      // avidemux hands bottom-up bitmaps on top line first.
      Bytes all;
      for (const Bytes& frame : frames) {
        for (int y = 0; y < kHeight; ++y) {
          const std::size_t row = c.compression == 0 ? kHeight - 1 - y : y;
          const auto from = frame.begin() + static_cast<std::ptrdiff_t>(row * c.rowBytes);
          all.insert(all.end(), from, from + static_cast<std::ptrdiff_t>(c.rowBytes));
        }
      }
      EXPECT_EQ(ReadFileBytes(F("gst.raw")), all);
    }
  }
}

TEST_F(AviOutput, KeepsTheRateAndAspectTakesARangeAndRefusesRawOptions) {
  WriteFileBytes(F("in.y4m"), testing::MakeY4m(32, 8, 5));
  ASSERT_EQ(Run({"encode", "-q", "--rate", "30000/1001", F("in.y4m"), F("coded.avi")}).exitCode,
            0);
  ASSERT_EQ(Run({"decode", "-q", F("coded.avi"), F("all.avi")}).exitCode, 0);
  const RunResult r = Run({"decode", "-q", "--frames", "1:3", F("coded.avi"), F("part.avi")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<Bytes> all = FramesOf(F("all.avi"));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(FramesOf(F("part.avi")), std::vector<Bytes>(all.begin() + 1, all.begin() + 3));
  AviFile coded, part;
  ASSERT_TRUE(OpenAvi(F("coded.avi"), coded).ok());
  ASSERT_TRUE(OpenAvi(F("part.avi"), part).ok());
  EXPECT_EQ(part.info.properties, coded.info.properties);
  EXPECT_EQ(part.info.rate, 30000u);
  EXPECT_EQ(part.info.scale, 1001u);

  EXPECT_EQ(Run({"decode", "-q", "--bottom-up", F("coded.avi"), F("x.avi")}).exitCode, 2);
  EXPECT_EQ(Run({"decode", "-q", "--raw", "yuy2", F("coded.avi"), F("x.avi")}).exitCode, 2);
  EXPECT_FALSE(fs::exists(F("x.avi")));
}

// A file cut short: the frames before the cut are written, and the status says damage.
TEST_F(AviOutput, ADamagedFileGivesTheFramesBeforeTheDamage) {
  WriteFileBytes(F("in.y4m"), testing::MakeY4m(32, 8, 6));
  ASSERT_EQ(Run({"encode", "-q", F("in.y4m"), F("coded.avi")}).exitCode, 0);
  ASSERT_EQ(Run({"decode", "-q", F("coded.avi"), F("all.avi")}).exitCode, 0);
  Bytes coded = ReadFileBytes(F("coded.avi"));
  AviFile whole;
  ASSERT_TRUE(OpenAvi(F("coded.avi"), whole).ok());
  // Inside the fifth frame's chunk.
  coded.resize(static_cast<std::size_t>(whole.frames[4].offset + whole.frames[4].size / 2));
  WriteFileBytes(F("cut.avi"), coded);
  const RunResult r = Run({"decode", "-q", F("cut.avi"), F("part.avi")});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  const std::vector<Bytes> all = FramesOf(F("all.avi"));
  EXPECT_EQ(FramesOf(F("part.avi")), std::vector<Bytes>(all.begin(), all.begin() + 4));
  EXPECT_EQ(Run({"decode", "-q", "--strict", F("cut.avi"), F("strict.avi")}).exitCode, 3);
  EXPECT_FALSE(fs::exists(F("strict.avi")));
}

#if !defined(_WIN32)
// SIGINT or SIGTERM: a valid file of the frames written so far, status 128 + the signal.
TEST_F(AviOutput, ASignalLeavesAValidFileOfTheFramesSoFar) {
  constexpr int kFrames = 150;
  constexpr std::uintmax_t kFrameBytes = 320 * 240 * 2;
  WriteFileBytes(F("in.y4m"), testing::MakeY4m(320, 240, kFrames));
  ASSERT_EQ(Run({"encode", "-q", F("in.y4m"), F("coded.avi")}).exitCode, 0);
  ASSERT_EQ(Run({"decode", "-q", F("coded.avi"), F("all.avi")}).exitCode, 0);
  const std::vector<Bytes> all = FramesOf(F("all.avi"));
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kFrames));
  // A few frames reached the hidden file the output waits in.
  auto someFramesWritten = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.path, ec)) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.' && entry.path().extension() == ".tmp" &&
          entry.file_size(ec) > 4 * kFrameBytes) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> environment = Environment();
  environment.push_back("VINTRELS_KERNELS=portable");  // slower, so that the signal comes first
  for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
    SCOPED_TRACE(name);
    fs::remove(F("part.avi"));
    const RunResult r = testing::RunCliSignalled(
        {"decode", "-q", "-j", "1", F("coded.avi"), F("part.avi")}, signal, someFramesWritten, "",
        environment);
    EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
    EXPECT_NE(r.err.find("decoded so far are in"), std::string::npos) << r.err;
    AviFile part;
    ASSERT_TRUE(OpenAvi(F("part.avi"), part).ok());  // whole: the default refuses damage
    const std::vector<Bytes> frames = FramesOf(F("part.avi"));
    EXPECT_GE(frames.size(), 4u);
    EXPECT_LT(frames.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(frames, std::vector<Bytes>(all.begin(),
                                         all.begin() + static_cast<std::ptrdiff_t>(frames.size())));
  }
}
#endif

}  // namespace
}  // namespace vintrels::cli
