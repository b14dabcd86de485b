// A file over 4 GiB through the OpenDML indexes: raw frames over 4 GiB, generated on the
// fly and never stored, coded into an AVI over 4 GiB, decoded and compared as they stream.
// It takes a minute or two and about 6 GB of disk, so it runs only with
// VINTRELS_LARGE_TESTS=1 (and carries the CTest label "large").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/files/avi_reader.h"
#include "cli/support/test_support.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 1100;  // 4.56 GB of YUY2
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 2;

std::string selfPath;

// Noise the codec cannot shrink, different in every frame, the same in every run.
void MakeFrame(int index, std::vector<std::uint8_t>& frame) {
  frame.resize(kFrameBytes);
  std::uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(index + 1);
  for (std::size_t i = 0; i < kFrameBytes; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&frame[i], &state, 8);
  }
}

int Generate() {
  std::vector<std::uint8_t> frame;
  for (int f = 0; f < kFrames; ++f) {
    MakeFrame(f, frame);
    if (std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Check() {
  std::vector<std::uint8_t> expected, got(kFrameBytes);
  for (int f = 0; f < kFrames; ++f) {
    MakeFrame(f, expected);
    if (std::fread(got.data(), 1, got.size(), stdin) != got.size()) {
      std::fprintf(stderr, "decoded stream ends in frame %d\n", f);
      return 1;
    }
    if (got != expected) {
      std::fprintf(stderr, "decoded frame %d differs\n", f);
      return 1;
    }
  }
  if (std::fgetc(stdin) != EOF) {
    std::fprintf(stderr, "decoded stream has more than %d frames\n", kFrames);
    return 1;
  }
  return 0;
}

int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

TEST(LargeFile, RoundTripsBeyondFourGibibytesThroughTheOpenDmlIndexes) {
  const char* enabled = std::getenv("VINTRELS_LARGE_TESTS");
  if (!enabled || std::string(enabled) != "1") {
    GTEST_SKIP() << "set VINTRELS_LARGE_TESTS=1 to run (needs about 6 GB of disk)";
  }
  testing::TempDir dir;
  const std::string avi = dir.File("large.avi");
  const std::string cli = Quote(testing::CliPath());
  const std::string config = "VINTRELS_CONFIG_DIR=" + Quote(dir.path) + " ";
  const std::string layout = std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":yuy2";

  ASSERT_EQ(Shell(Quote(selfPath) + " --generate | " + config + cli + " encode -q -j 8 --raw " +
                  layout + " - " + Quote(avi)),
            0);
  const std::uintmax_t size = fs::file_size(avi);
  EXPECT_GT(size, std::uintmax_t{4} << 30);

  AviFile file;
  Status status = OpenAvi(avi, file);
  ASSERT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(file.indexKind, AviIndexKind::OpenDml);
  EXPECT_EQ(file.frames.size(), static_cast<std::size_t>(kFrames));
  EXPECT_GE(file.riffCount, 5);
  EXPECT_EQ(file.odmlFrames, static_cast<std::uint32_t>(kFrames));
  EXPECT_EQ(file.streamLength, static_cast<std::uint32_t>(kFrames));
  EXPECT_LT(file.mainHeaderFrames, static_cast<std::uint32_t>(kFrames));  // the first RIFF's
  EXPECT_GT(file.frames.back().offset, std::uint64_t{4} << 30);

  ASSERT_EQ(Shell(config + cli + " decode -q -j 8 --raw yuy2 " + Quote(avi) + " - | " +
                  Quote(selfPath) + " --check"),
            0);
}

}  // namespace
}  // namespace vintrels::cli

int main(int argc, char** argv) {
  vintrels::cli::selfPath = std::filesystem::absolute(argv[0]).string();
  if (argc == 2 && std::string(argv[1]) == "--generate") return vintrels::cli::Generate();
  if (argc == 2 && std::string(argv[1]) == "--check") return vintrels::cli::Check();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
