// The commands tell one story: the same ratio for a file in encode and info, the header decode
// writes in info, the settings keys the tool follows in `settings`, -v's kernels the ones that
// run, and -j the threads in all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <string>
#include <vector>

#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

using Bytes = std::vector<std::uint8_t>;

// Each test gets its own temporary directory with an empty .config inside, and Run points the tool
// there. Settings stored by one run are therefore seen by the later runs of the same test, and by
// no other test.
class SaysTheSame : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so config stays unset here, and the test body does not run.
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
  }
  RunResult Run(const std::vector<std::string>& args, std::vector<std::string> environment = {}) {
    // Appended last to the by-value list: in a shell command the last assignment of a name wins,
    // so a caller's entry cannot redirect the settings directory.
    environment.push_back("VINTRELS_CONFIG_DIR=" + config);
    return testing::RunCli(args, "", environment);
  }
  std::string F(const std::string& name) const { return dir.File(name); }

  TempDir dir;
  std::string config;
};

// The number after "ratio " in a text, 0 without one.
double RatioIn(const std::string& text) {
  // The 6 skips "ratio " itself, and atof stops at the first character that is no part of a
  // number. Without the word the result is 0, which fails the test's check for more than 1.0.
  const std::size_t at = text.find("ratio ");
  return at == std::string::npos ? 0 : std::atof(text.c_str() + at + 6);
}

// A y4m stream of `chroma` sampling (its tag) whose planes hold smooth values.
Bytes Y4m(const std::string& tags, std::size_t frameBytes, int frames) {
  // The size is fixed at 64x48, so frameBytes has to fit the sampling in the tags: 6144 for 4:2:2,
  // 4608 for 4:2:0, 3072 for mono. The tags bring their own leading space.
  std::string text = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1" + tags + "\n";
  Bytes out(text.begin(), text.end());
  for (int f = 0; f < frames; ++f) {
    const char frame[] = "FRAME\n";
    // Six bytes, to leave out the array's terminating null.
    out.insert(out.end(), frame, frame + 6);
    for (std::size_t i = 0; i < frameBytes; ++i) {
      // A ramp of 0 to 126 over every 64 bytes, one step up every 640 bytes and one per frame. The
      // largest value here is 126 + 9 + 3 = 138, so nothing wraps and the planes stay smooth.
      out.push_back(static_cast<std::uint8_t>((i % 64) * 2 + (i / 640) + f));
    }
  }
  return out;
}

TEST_F(SaysTheSame, EncodeAndInfoGiveOneRatioAndInfoTheHeaderDecodeWrites) {
  const struct {
    const char* name;
    std::string tags;
    std::size_t frameBytes;
  } cases[] = {{"4:2:2", " C422", 64 * 48 * 2},
               {"4:2:0", " C420jpeg XYSCSS=420JPEG", 64 * 48 * 3 / 2},
               {"mono", " Cmono", 64 * 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(F("in.y4m"), Y4m(c.tags, c.frameBytes, 4));
    // Another rate than the stream's: decode writes the file's.
    const RunResult encoded = Run({"encode", "-y", "--rate", "30", F("in.y4m"), F("out.avi")});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    const RunResult info = Run({"info", F("out.avi")});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The two commands report on different streams: encode on stderr, info on stdout.
    const double encodeRatio = RatioIn(encoded.err), infoRatio = RatioIn(info.out);
    EXPECT_GT(encodeRatio, 1.0);
    EXPECT_NEAR(encodeRatio, infoRatio, 0.005) << encoded.err << info.out;

    const RunResult decoded = Run({"decode", "-q", F("out.avi"), "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    // With "-" as output the stream itself is on stdout, so its first line is the Y4M header.
    const std::string header = decoded.out.substr(0, decoded.out.find('\n'));
    // The input says F25:1, so 30 can only come from the rate given to encode and kept in the AVI.
    EXPECT_NE(header.find(" F30:1"), std::string::npos) << header;
    if (std::string(c.name) != "4:2:2") {
      // The newline right behind the header makes a further tag in info's line a failure; the
      // closing quote does the same for the JSON below.
      EXPECT_NE(info.out.find("              " + header + "\n"), std::string::npos)
          << header << "\n" << info.out;
      const RunResult json = Run({"info", "--json", F("out.avi")});
      EXPECT_NE(json.out.find("\"header\":\"" + header + "\""), std::string::npos) << json.out;
    }
  }
}

// Each accepted value is checked twice, in the listing and in the ini file, where kernel names are
// stored as numbers. All rounds share one ini file, so each value must replace the last.
TEST_F(SaysTheSame, SettingsKnowsEveryKeyTheToolFollows) {
  for (const auto& [key, value, stored, listed] :
       {std::tuple{"threads", "1", "threads=1", "serial"},
        std::tuple{"threads", "4", "threads=4", "at most 4 threads a frame"},
        std::tuple{"kernels", "portable", "kernels=0", "at most portable"},
        std::tuple{"kernels", "avx2", "kernels=2", "at most avx2"},
        std::tuple{"kernels", "-1", "kernels=-1", "the best this processor has"}}) {
    SCOPED_TRACE(std::string(key) + " " + value);
    const RunResult set = Run({"settings", key, value});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // Despite its name, this holds the listing the command prints; the ini file is read separately
    // below.
    const std::string file = testing::RunCli({"settings"}, "", {"VINTRELS_CONFIG_DIR=" + config}).out;
    EXPECT_NE(file.find(listed), std::string::npos) << file;
    std::ifstream in(config + "/vintrels.ini");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(ini.find(stored), std::string::npos) << ini;
  }
  // -1 is refused for threads although kernels accepts it above.
  for (const auto& [key, value] : {std::pair{"threads", "65"}, std::pair{"threads", "-1"},
                                   std::pair{"kernels", "neon"}, std::pair{"kernels", "3"}}) {
    EXPECT_EQ(Run({"settings", key, value}).exitCode, 2) << key << " " << value;
  }
  const std::string help = Run({"settings", "--help"}).out;
  EXPECT_NE(help.find("  threads "), std::string::npos) << help;
  EXPECT_NE(help.find("  kernels "), std::string::npos) << help;
}

TEST_F(SaysTheSame, VerboseNamesTheKernelsThatRun) {
  WriteFileBytes(F("in.y4m"), Y4m(" C422", 64 * 48 * 2, 2));
  RunResult r = Run({"encode", "-v", "-y", F("in.y4m"), F("out.avi")},
                    {"VINTRELS_KERNELS=portable"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("kernels            portable"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("VINTRELS_KERNELS=portable"), std::string::npos) << r.err;

  // Written only after the encode, so that run took its choice from the environment alone; this
  // decode is passed no VINTRELS_KERNELS and takes it from the file.
  WriteFileText(config + "/vintrels.ini", "[debug]\nkernels=0\n");
  r = Run({"decode", "-v", "-y", F("out.avi"), F("back.y4m")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("kernels            portable"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kernels = 0"), std::string::npos) << r.err;

  // A name that means nothing is said, not taken silently.
  r = Run({"verify", "-q", F("in.y4m")}, {"VINTRELS_KERNELS=bogus"});
  // An unknown name is a warning, not a failure, and -q does not silence it.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("VINTRELS_KERNELS=bogus names no kernels"), std::string::npos) << r.err;
}

// -j is the threads in all: -j 1 also keeps each frame on one thread, where the codec's
// automatic choice would give a 720x576 frame several.
TEST_F(SaysTheSame, OneJobIsOneThread) {
  WriteFileBytes(F("in.y4m"), testing::MakeY4m(720, 576, 2));
  // The order matters: decode reads the out.avi that encode has just written.
  for (const char* command : {"encode", "decode"}) {
    SCOPED_TRACE(command);
    const RunResult r =
        std::string(command) == "encode"
            ? Run({"encode", "-v", "-y", "-j", "1", F("in.y4m"), F("out.avi")})
            : Run({"decode", "-v", "-y", "-j", "1", F("out.avi"), F("back.y4m")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("threads per frame  1 (-j 1 shared by 1 frame at once)"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace vintrels::cli
