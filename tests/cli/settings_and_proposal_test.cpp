// What the tool takes from the settings file when a value is out of range (the default, with a
// warning, as hosts take it), and what it allocates before a frame's bytes arrive (nothing for
// frames: learning the stream's header costs no frame's scratch).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

class SettingsFileRule : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
    testing::WriteFileBytes(dir.File("in.yuy2"), testing::SmoothBytes(64, 48, 2, 0, 3));
  }
  RunResult Run(const std::vector<std::string>& args, const std::string& stdinPath = "") {
    return testing::RunCli(args, stdinPath, {"VINTRELS_CONFIG_DIR=" + config});
  }

  TempDir dir;
  std::string config;
};

TEST_F(SettingsFileRule, OutOfRangeValuesCodeWithTheDefaultAndAWarning) {
  const struct {
    const char* file;
    const char* warning;
  } cases[] = {
      {"[general]\nthreads=-1\n", "threads = -1 is out of range (0 to 64)"},
      {"[general]\nthreads=65\n", "threads = 65 is out of range (0 to 64)"},
      {"[general]\nfield_threshold=0\n", "field_threshold = 0 is out of range (1 to 16384)"},
      {"[debug]\nkernels=7\n", "kernels = 7 is out of range (-1 to 2)"},
      {"[general]\nyuy2method=9\n", "yuy2method = 9 is no method of YUY2 streams"},
  };
  RunResult reference = Run({"encode", "-q", "--tables", "builtin", "--raw", "64x48:yuy2",
                             dir.File("in.yuy2"), dir.File("reference.avi")});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::WriteFileText(config + "/vintrels.ini", c.file);
    for (const char* jobs : {"1", "2"}) {
      RunResult encoded = Run({"encode", "-q", "-j", jobs, "--tables", "builtin", "--raw",
                               "64x48:yuy2", dir.File("in.yuy2"), dir.File("out.avi"), "-y"});
      ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
      EXPECT_NE(encoded.err.find(c.warning), std::string::npos) << encoded.err;
      // The default's file, byte for byte.
      EXPECT_EQ(testing::ReadFileBytes(dir.File("out.avi")),
                testing::ReadFileBytes(dir.File("reference.avi")));
    }
    RunResult verified = Run({"verify", "-q", "--raw", "64x48:yuy2", dir.File("in.yuy2")});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_NE(verified.err.find(c.warning), std::string::npos) << verified.err;
  }
}

#if defined(__linux__)


TEST_F(SettingsFileRule, NothingIsAllocatedForAFrameBeforeItsBytesArrive) {
  // Each input announces frames of hundreds of megabytes and holds none: the run learns the
  // stream's header and ends at the missing frame, having taken no frame's memory (it took
  // 266 MB and 528 MB while the header came from an encoder with its scratch).
  testing::WriteFileText(dir.File("huge.y4m"),
                         "YUV4MPEG2 W11584 H11584 F25:1 Ip A1:1 C422\nFRAME\n");
  testing::WriteFileBytes(dir.File("short.rgba"), std::vector<std::uint8_t>(100, 7));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string stdinPath;
  } cases[] = {
      {"y4m header", {"encode", "-q", "-j", "1", dir.File("huge.y4m"), dir.File("a.avi")}, ""},
      {"piped raw RGBA",
       {"encode", "-q", "-j", "1", "--raw", "11584x11584:rgba", "-", dir.File("b.avi")},
       dir.File("short.rgba")},
      {"y4m header, built-in tables",
       {"encode", "-q", "-j", "4", "--tables", "builtin", dir.File("huge.y4m"),
        dir.File("c.avi")},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int exitCode = -1;
    const long peak = testing::PeakKilobytesOfRun(c.args, c.stdinPath,
                                                  {"VINTRELS_CONFIG_DIR=" + config}, exitCode);
    ASSERT_GT(peak, 0);
    // 3: the input is cut inside its first frame; 1 on a machine whose free memory cannot
    // hold even one such frame, refused before any work.
    EXPECT_TRUE(exitCode == 3 || exitCode == 1) << exitCode;
    EXPECT_LT(peak, 100 * 1024) << "peak of " << peak / 1024 << " MB";
  }
}

#endif

}  // namespace
}  // namespace vintrels::cli
