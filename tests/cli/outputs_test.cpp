// Where the tool writes: a symbolic link is followed and kept (also one that names no file
// yet), -y keeps the replaced file's mode, owner and other names, a device is written as
// standard output is, and a write that fails names the output the user asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

using Bytes = std::vector<std::uint8_t>;

// Gives each test a directory with a three-frame clip, in.y4m, and its coded form, in.avi. Tests
// decode in.avi to the kind of output they examine and compare the result with clip, so they rest
// on coding and decoding giving back the same bytes.
class Outputs : public ::testing::Test {
 protected:
  // gtest does not run the test body after a skip or a fatal failure here, so a test that runs can
  // count on in.avi being there.
  void SetUp() override {
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
    clip = testing::MakeY4m(32, 8, 3);
    WriteFileBytes(F("in.y4m"), clip);
    ASSERT_EQ(Run({"encode", "-q", F("in.y4m"), F("in.avi")}).exitCode, 0);
  }
  // The program is pointed at the test's own, empty settings directory, so settings made elsewhere
  // for the tool do not decide the results.
  RunResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(args, "", {"VINTRELS_CONFIG_DIR=" + config});
  }
  std::string F(const std::string& name) const { return dir.File(name); }

  TempDir dir;
  std::string config;
  // The bytes of in.y4m, which a whole decode of in.avi has to give back.
  Bytes clip;
};

// --frames A:B takes frames A to B-1 for every output, written as a stream of their own.
TEST_F(Outputs, AFrameRangeForEveryOutput) {
  const Bytes five = testing::MakeY4m(32, 8, 5);
  WriteFileBytes(F("five.y4m"), five);
  ASSERT_EQ(Run({"encode", "-q", F("five.y4m"), F("five.avi")}).exitCode, 0);
  // The offset of the first FRAME is also the length of the stream's header line, which every
  // expected part starts with.
  const std::size_t header = std::string(five.begin(), five.end()).find("FRAME");
  // Six bytes of "FRAME\n" and two bytes a pixel: 6 + 512 = 518.
  const std::size_t frame = 6 + 32 * 8 * 2;
  // The expected stream for frames a to b-1: the header line, then one slice of the source. For
  // 1:3 that slice runs from header + 518 to header + 1554.
  auto y4mOf = [&](std::size_t a, std::size_t b) {
    Bytes out(five.begin(), five.begin() + static_cast<std::ptrdiff_t>(header));
    out.insert(out.end(), five.begin() + static_cast<std::ptrdiff_t>(header + a * frame),
               five.begin() + static_cast<std::ptrdiff_t>(header + b * frame));
    return out;
  };
  // An end left out means the clip's end, a start left out means 0, and an end past the last frame
  // is cut to it: 4:99 gives frame 4 alone.
  for (const auto& [range, a, b] : {std::tuple{"1:3", 1u, 3u}, std::tuple{"3:", 3u, 5u},
                                    std::tuple{":2", 0u, 2u}, std::tuple{"4:99", 4u, 5u}}) {
    SCOPED_TRACE(range);
    RunResult r = Run({"decode", "-q", "-y", "--frames", range, F("five.avi"), F("part.y4m")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(F("part.y4m")), y4mOf(a, b));
    r = Run({"decode", "-q", "-y", "--frames", range, F("five.avi"), F("part.yuy2")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Raw yuy2 has no header or FRAME lines, so 1:3 gives exactly 2 * 512 = 1024 bytes.
    EXPECT_EQ(ReadFileBytes(F("part.yuy2")).size(), (b - a) * 32 * 8 * 2);
  }
  fs::create_directory(F("all"));
  fs::create_directory(F("some"));
  const RunResult all = Run({"decode", "-q", F("five.avi"), F("all") + "/f%d.png"});
  // PNG output can be missing from a build, so the exit code is checked only once that message is
  // ruled out.
  if (all.err.find("no PNG support") == std::string::npos) {
    ASSERT_EQ(all.exitCode, 0) << all.err;
    ASSERT_EQ(Run({"decode", "-q", "--frames", "2:4", F("five.avi"), F("some") + "/f%d.png"})
                  .exitCode,
              0);
    // Pictures are numbered from the start of the range, not of the clip: with 2:4, f0 is frame 2
    // and f1 is frame 3.
    EXPECT_EQ(ReadFileBytes(F("some/f0.png")), ReadFileBytes(F("all/f2.png")));
    EXPECT_EQ(ReadFileBytes(F("some/f1.png")), ReadFileBytes(F("all/f3.png")));
    EXPECT_FALSE(fs::exists(F("some/f2.png")));
  }
  // No colon, a start past the last frame (4), an empty range, no numbers, and a negative start:
  // each is refused with exit code 2, unlike an end that is too large.
  for (const char* bad : {"3", "5:", "3:3", "a:b", "-1:2"}) {
    EXPECT_EQ(Run({"decode", "-q", "-y", "--frames", bad, F("five.avi"), F("x.y4m")}).exitCode, 2)
        << bad;
  }
}

#if !defined(_WIN32)
TEST_F(Outputs, ALinkIsFollowedAndKeptEvenWhenItNamesNoFileYet) {
  fs::create_directory(F("elsewhere"));
  // The target is relative, so it counts from the link's directory. Neither target exists yet,
  // which makes both links dangling in the first pass.
  fs::create_symlink("elsewhere/back.y4m", F("link.y4m"));
  fs::create_symlink("elsewhere/coded.avi", F("link.avi"));
  // The order matters: the first pass creates the files that the second replaces with -y.
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "-y, the file there" : "no file yet");
    // The second -q only fills the argument's place when -y is not wanted.
    RunResult r = Run({"decode", "-q", overwrite ? "-y" : "-q", F("in.avi"), F("link.y4m")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(F("link.y4m")));
    EXPECT_EQ(ReadFileBytes(F("elsewhere/back.y4m")), clip);
    r = Run({"encode", "-q", overwrite ? "-y" : "-q", F("in.y4m"), F("link.avi")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(F("link.avi")));
    EXPECT_EQ(ReadFileBytes(F("elsewhere/coded.avi")), ReadFileBytes(F("in.avi")));
  }
  // Without -y, a file the link names is kept.
  EXPECT_EQ(Run({"decode", "-q", F("in.avi"), F("link.y4m")}).exitCode, 1);
}

TEST_F(Outputs, OverwritingKeepsTheFilesModeOwnerAndOtherNames) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "with a hard link" : "one name");
    fs::remove(F("out.y4m"));
    fs::remove(F("other.y4m"));
    WriteFileText(F("out.y4m"), "old");
    // Set outright, so that the umask does not decide the mode the test compares with.
    ASSERT_EQ(chmod(F("out.y4m").c_str(), 0640), 0);
    // Giving a file to another owner takes root's rights, so the owner is checked only then.
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown(F("out.y4m").c_str(), 65534, 65534), 0);
    }
    if (linked) fs::create_hard_link(F("out.y4m"), F("other.y4m"));
    struct stat before;
    ASSERT_EQ(stat(F("out.y4m").c_str(), &before), 0);
    const RunResult r = Run({"decode", "-q", "-y", F("in.avi"), F("out.y4m")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat after;
    ASSERT_EQ(stat(F("out.y4m").c_str(), &after), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(after.st_uid, 65534u);
    }
    EXPECT_EQ(ReadFileBytes(F("out.y4m")), clip);
    if (linked) {
      // The same inode shows that the file was written in place. A new file renamed over out.y4m
      // would leave other.y4m with the old text. With one name only, the inode may change.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(ReadFileBytes(F("other.y4m")), clip);
    }
  }
  // Nothing left beside them.
  for (const std::string& name : dir.Entries()) EXPECT_EQ(name.find(".vintrels-"), std::string::npos);
}

TEST_F(Outputs, ADeviceIsWrittenAsStandardOutputIs) {
  // The device exists already, yet no -y is needed.
  const RunResult toNull = Run({"decode", "-q", F("in.avi"), "/dev/null"});
  EXPECT_EQ(toNull.exitCode, 0) << toNull.err;
  const RunResult toStdout = Run({"decode", "-q", F("in.avi"), "/dev/stdout"});
  EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
  // The comparison is exact, so a message of the tool among the frames on standard output would
  // fail it.
  EXPECT_EQ(Bytes(toStdout.out.begin(), toStdout.out.end()), clip);
}

// A picture that cannot be written (here: past the file size limit, as on a full disk) is
// named as the user will look for it, with the system's reason.
TEST_F(Outputs, AFailedPictureIsNamedWhereTheUserLooks) {
  WriteFileBytes(F("big.y4m"), testing::MakeY4m(320, 240, 2));
  ASSERT_EQ(Run({"encode", "-q", F("big.y4m"), F("big.avi")}).exitCode, 0);
  // The size limit is set inside the child shell, so it binds neither this process nor the encode
  // above. XFSZ is ignored because the signal would otherwise end the program at the first write
  // past the limit; ignored, a state the program inherits, it lets the write fail with "File too
  // large".
  const std::string command = "trap '' XFSZ; ulimit -f 2; VINTRELS_CONFIG_DIR='" + config +
                              "' '" + testing::CliPath() + "' decode -q '" + F("big.avi") +
                              "' '" + F("pics") + "/' 2>'" + F("err.txt") + "'";
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  EXPECT_NE(status, 0);
  const Bytes said = ReadFileBytes(F("err.txt"));
  const std::string err(said.begin(), said.end());
  // Only the message tells whether the build writes PNG, so the skip has to come after the run.
  if (err.find("no PNG support") != std::string::npos) GTEST_SKIP() << "no PNG support";
  EXPECT_NE(err.find("cannot write " + F("pics") + "/frame000000.png: File too large"),
            std::string::npos)
      << err;
  // The name of the temporary file must not show, as the user never asked for it.
  EXPECT_EQ(err.find(".vintrels-"), std::string::npos) << err;
}
#endif

}  // namespace
}  // namespace vintrels::cli
