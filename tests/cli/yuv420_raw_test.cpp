// The tool's 4:2:0 raw layouts (i420, yv12, nv12), run as a user runs the program: coded and
// decoded back byte for byte, between the three layouts, from a 4:2:0 y4m file, and checked by
// verify; an odd width refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sample i of line `line` of plane 0 (Y), 1 (U) or 2 (V) of a 4:2:0 frame.
std::uint8_t& At(Bytes& f, const std::string& layout, int w, int h, int plane, int line, int i) {
  // Offsets are within a single frame. Chroma lines round up, so 6x5 has 30 luma bytes and planes
  // of 3 by 3, 9 bytes each. The width must be even, as w / 2 drops an odd last column.
  const std::size_t luma = static_cast<std::size_t>(w) * h;
  const std::size_t chroma = static_cast<std::size_t>(w / 2) * ((h + 1) / 2);
  if (plane == 0) return f[static_cast<std::size_t>(line) * w + i];
  // U and V alternate in one plane whose lines are w bytes long: U falls on even offsets, V on odd
  // ones.
  if (layout == "nv12") return f[luma + static_cast<std::size_t>(line) * w + 2 * i + plane - 1];
  // True for U in i420 and for V in yv12, the plane stored right after luma; the other one starts
  // a further `chroma` bytes on.
  const bool first = (plane == 1) == (layout == "i420");
  return f[(first ? luma : luma + chroma) + static_cast<std::size_t>(line) * (w / 2) + i];
}

// Takes the frame by value because At returns a mutable reference. It moves single samples and
// does no arithmetic on them, so equal layouts give back an exact copy.
Bytes Relayout(Bytes f, const std::string& from, const std::string& to, int w, int h) {
  Bytes out(f.size());
  for (int plane = 0; plane < 3; ++plane) {
    for (int line = 0; line < (plane == 0 ? h : (h + 1) / 2); ++line) {
      for (int i = 0; i < (plane == 0 ? w : w / 2); ++i) {
        At(out, to, w, h, plane, line, i) = At(f, from, w, h, plane, line, i);
      }
    }
  }
  return out;
}

Bytes Frames(std::size_t bytes, int count) {
  Bytes out(bytes * count);
  std::uint32_t state = 7;
  for (std::size_t k = 0; k < out.size(); ++k) {
    // Unsigned wraparound is intended, and the fixed start value makes each call with the same
    // size return the same bytes.
    state = state * 1664525u + 1013904223u;
    // A slow ramp plus noise of 0 to 7, wrapping at 256.
    out[k] = static_cast<std::uint8_t>(k / 3 + ((state >> 24) & 7));
  }
  return out;
}

class Yuv420Raw : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, and the test body is then not run.
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    std::filesystem::create_directory(config);
  }
  int Run(const std::vector<std::string>& args) {
    const testing::RunResult r = testing::RunCli(args, "", {"VINTRELS_CONFIG_DIR=" + config});
    // Also prints when a test expects the failure, as the odd-width one does.
    if (r.exitCode != 0) std::printf("stderr: %s\n", r.err.c_str());
    return r.exitCode;
  }
  std::string F(const std::string& name) { return dir.File(name); }

  testing::TempDir dir;
  std::string config;
};

TEST_F(Yuv420Raw, EachLayoutComesBackExactlyAndInTheOthers) {
  const char* layouts[] = {"i420", "yv12", "nv12"};
  // 40x290 is coded as two fields (taller than the threshold of 288), 6x5 has a lone last line.
  const int sizes[][2] = {{64, 48}, {6, 5}, {40, 290}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    // For 6x5 this is 30 + 3 * 3 * 2 = 48 bytes.
    const std::size_t frame = static_cast<std::size_t>(w) * h + (w / 2) * ((h + 1) / 2) * 2;
    for (const std::string from : layouts) {
      SCOPED_TRACE(from + " " + std::to_string(w) + "x" + std::to_string(h));
      const Bytes input = Frames(frame, 2);
      testing::WriteFileBytes(F("in." + from), input);
      const std::string raw = std::to_string(w) + "x" + std::to_string(h) + ":" + from;
      ASSERT_EQ(Run({"encode", "-q", "-y", "--raw", raw, F("in." + from), F("out.avi")}), 0);
      ASSERT_EQ(Run({"verify", "-q", "--raw", raw, F("in." + from)}), 0);
      for (const std::string to : layouts) {
        // Only the output file's extension tells decode which layout to write.
        ASSERT_EQ(Run({"decode", "-q", "-y", F("out.avi"), F("back." + to)}), 0) << to;
        const Bytes back = testing::ReadFileBytes(F("back." + to));
        // Must stop here on a mismatch, since the slices below would run past the end of a shorter
        // result.
        ASSERT_EQ(back.size(), input.size()) << to;
        // Compared frame by frame because Relayout handles just one.
        for (int f = 0; f < 2; ++f) {
          const Bytes one(input.begin() + f * frame, input.begin() + (f + 1) * frame);
          const Bytes got(back.begin() + f * frame, back.begin() + (f + 1) * frame);
          EXPECT_EQ(got, Relayout(one, from, to, w, h)) << "to " << to << ", frame " << f;
        }
      }
    }
  }
}

TEST_F(Yuv420Raw, A420Y4mDecodesToItsPlanes) {
  const int w = 32, h = 16;
  const std::size_t frame = static_cast<std::size_t>(w) * h * 3 / 2;
  const Bytes planes = Frames(frame, 1);
  std::string header = "YUV4MPEG2 W32 H16 F25:1 Ip C420jpeg\nFRAME\n";
  // Sized once and copied into: GCC 12 warns falsely on an insert after a short vector.
  Bytes y4m(header.size() + planes.size());
  std::copy(header.begin(), header.end(), y4m.begin());
  // The planes follow the FRAME line in Y, U, V order, which is also i420's, so the decoded file
  // can be compared without Relayout.
  std::copy(planes.begin(), planes.end(), y4m.begin() + static_cast<std::ptrdiff_t>(header.size()));
  testing::WriteFileBytes(F("in.y4m"), y4m);
  ASSERT_EQ(Run({"encode", "-q", "-y", F("in.y4m"), F("out.avi")}), 0);
  ASSERT_EQ(Run({"decode", "-q", "-y", F("out.avi"), F("back.i420")}), 0);
  EXPECT_EQ(testing::ReadFileBytes(F("back.i420")), planes);
}

TEST_F(Yuv420Raw, AnOddWidthIsRefused) {
  // 4584 bytes, enough for one frame whether chroma is 31 samples wide (4512) or 32 (4560), so the
  // input is not too short.
  testing::WriteFileBytes(F("in.i420"), Bytes(63 * 48 * 3 / 2 + 48));
  EXPECT_NE(Run({"encode", "-q", "-y", "--raw", "63x48:i420", F("in.i420"), F("out.avi")}), 0);
  // A refused run must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(F("out.avi")));
}

}  // namespace
}  // namespace vintrels::cli
