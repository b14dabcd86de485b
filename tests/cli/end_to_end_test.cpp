// The built program, run as a user runs it, on small generated fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "cli/files/avi_format.h"
#include "cli/files/avi_reader.h"
#include "cli/files/avi_writer.h"
#include "cli/files/byte_order.h"
#include "cli/files/frames.h"
#include "cli/files/png_io.h"
#include "cli/files/y4m.h"
#include "cli/support/json_reader.h"
#include "cli/support/test_support.h"

#if defined(VINTRELS_HAVE_PNG)
#include <png.h>
#endif

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::SmoothBytes;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

using Bytes = std::vector<std::uint8_t>;

// Copies the parts in order into a new vector and leaves its arguments alone. That is why callers
// can write `out = Concat({out, more})`: the old value of `out` is read in full before the result
// replaces it. An empty list gives an empty vector, and an empty part adds nothing.
Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Turns characters into bytes one for one, with no terminating zero, so captured output or a
// literal can be compared directly with what ReadFileBytes returns.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Gives the fixture generator a default seed. The tests lean on its output being repeatable: a
// 3-frame file from here must start with the same bytes as the 2-frame file of the same size and
// seed, which is how the cut-input test gets its expected result.
Bytes MakeY4m(int width, int height, int frames, std::uint32_t seed = 1) {
  return testing::MakeY4m(width, height, frames, seed);
}

// Packs the frames back to back with no header, marker or row padding, since that is all a raw
// file holds. The frame index goes to SmoothBytes along with the seed. An 8x4 bgr24 layout gives 8
// * 4 * 3 = 96 bytes a frame, so two frames are 192 bytes.
Bytes MakeRaw(const FrameLayout& g, int frames, std::uint32_t seed = 3) {
  Bytes out;
  for (int f = 0; f < frames; ++f) {
    out = Concat({out, SmoothBytes(g.width, g.height, BytesPerPixel(g.format), f, seed)});
  }
  return out;
}

// The base of the command-line tests. GoogleTest builds a new fixture object for every test, so a
// test has its own folder and its own settings folder, and no file or setting carries over from
// one test to the next.
class Cli : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp at once and GoogleTest then leaves out the test body, so no test
  // runs with `config` unset. The settings folder must exist before a test writes vintrels.ini
  // into it or calls the settings command.
  void SetUp() override {
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
  }

  // Starts the program with its settings folder pointed into the test folder, so the settings of
  // the person running the tests cannot change a result. Tests that build a shell command
  // themselves bypass this method and have to set the same variable in that command.
  RunResult Run(const std::vector<std::string>& args, const std::string& stdinPath = "") {
    return testing::RunCli(args, stdinPath, {"VINTRELS_CONFIG_DIR=" + config});
  }

  // Uses EXPECT, so a failed run is recorded and the test goes on to its next check. Both streams
  // are printed because the failure is located here, not at the caller; loops add SCOPED_TRACE to
  // tell which pass it was.
  void ExpectOk(const RunResult& r) {
    EXPECT_EQ(r.exitCode, 0) << "stderr: " << r.err << "\nstdout: " << r.out;
  }

  // The files of the test folder but the settings folder.
  std::vector<std::string> Files() {
    // std::remove only moves the kept names to the front and returns their new end; erase then
    // cuts the rest. The settings folder is dropped because SetUp always makes it, and the tests
    // want to compare just the files they or the program wrote.
    std::vector<std::string> names = dir.Entries();
    names.erase(std::remove(names.begin(), names.end(), ".config"), names.end());
    return names;
  }

  // Puts a name under the test folder. The name may hold more than a plain file name: tests pass
  // picture patterns such as "in/p%03d.png", and "out/" with its trailing slash to name a folder.
  std::string F(const std::string& name) { return dir.File(name); }

  TempDir dir;
  // The path of the settings folder, set in SetUp. It is used both as the value of
  // VINTRELS_CONFIG_DIR and as the place where tests write or read vintrels.ini.
  std::string config;
};

struct MethodCase {
  // Becomes the last part of the test's name, so it must be unique within its suite and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  const char* option;  // "--yuy2-method=..." or "--rgb-method=..."
};

// --- y4m -------------------------------------------------------------------------------

class Y4mRoundTrip : public Cli, public ::testing::WithParamInterface<MethodCase> {};

// Both picture sizes run within one test and reuse the same file names, so the second pass needs
// -y to replace out.avi and back.y4m from the first.
TEST_P(Y4mRoundTrip, GivesTheSameFileBack) {
  // 290 lines are coded as two fields, 20 as one picture.
  for (auto [w, h] : {std::pair{66, 20}, std::pair{40, 290}}) {
    WriteFileBytes(F("in.y4m"), MakeY4m(w, h, 3));
    ExpectOk(Run({"encode", "-q", "-y", GetParam().option, F("in.y4m"), F("out.avi")}));
    ExpectOk(Run({"decode", "-q", "-y", F("out.avi"), F("back.y4m")}));
    // Compares the whole file, not just the pixels: the stream header and the frame markers that
    // decode writes must match the input's too.
    EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m"))) << w << "x" << h;
  }
}

// The lambda builds the test name from the case's `name`; without it GoogleTest would number the
// cases and a failure would not say which method broke.
INSTANTIATE_TEST_SUITE_P(Methods, Y4mRoundTrip,
                         ::testing::Values(MethodCase{"Left", "--yuy2-method=left"},
                                           MethodCase{"Gradient", "--yuy2-method=gradient"},
                                           MethodCase{"Median", "--yuy2-method=median"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A "-" stands for standard input in encode and for standard output in decode. Since the captured
// output is compared as a whole, one stray message on standard output would corrupt the video and
// fail the test.
TEST_F(Cli, Y4mOnStandardInputAndOutput) {
  WriteFileBytes(F("in.y4m"), MakeY4m(32, 8, 2));
  ExpectOk(Run({"encode", "-q", "-", F("out.avi")}, F("in.y4m")));
  // With "-" there is no file extension to choose the output kind from; the stream is expected to
  // come out as Y4M.
  RunResult r = Run({"decode", "-q", F("out.avi"), "-"});
  ExpectOk(r);
  EXPECT_EQ(Text(r.out), ReadFileBytes(F("in.y4m")));
}

#if !defined(_WIN32)
// A reader that stops early (`| head`) ends the tool quietly, as it would any other program.
TEST_F(Cli, AClosedOutputPipeEndsQuietly) {
  // Large enough to outlast the pipe. A 64x32 frame is 64 * 32 * 2 = 4096 bytes plus 6 for its
  // marker, so 40 frames are about 164 KB. Linux pipes hold 64 KiB by default, so decode still has
  // data to write when head has taken its 100 bytes and gone.
  WriteFileBytes(F("in.y4m"), MakeY4m(64, 32, 40));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("out.avi")}));
  // The variable is set by hand because this command does not go through Run. Only the error
  // stream of decode goes to err.txt; its standard output must stay connected to head.
  const std::string command = "VINTRELS_CONFIG_DIR='" + config + "' '" + testing::CliPath() +
                              "' decode -q '" + F("out.avi") + "' - 2>'" + F("err.txt") +
                              "' | head -c 100 >/dev/null";
  // A shell pipeline returns the status of its last command, here head, so this proves that the
  // pipeline ran and not how decode ended. The empty err.txt checked below is the real test.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes said = ReadFileBytes(F("err.txt"));
  EXPECT_TRUE(said.empty()) << std::string(said.begin(), said.end());
}
#endif

// An input cut inside a frame (a pipe that ended early) keeps the whole frames before it.
TEST_F(Cli, AnInputCutInsideAFrameKeepsTheWholeFrames) {
  // One 16x4 frame takes 16 * 4 * 2 = 128 bytes plus a 6-byte marker. Cutting 20 bytes leaves the
  // third frame with its marker and 108 of its 128 bytes, so two frames are whole.
  const Bytes whole = MakeY4m(16, 4, 3);
  const Bytes two = MakeY4m(16, 4, 2);
  const Bytes cut(whole.begin(), whole.end() - 20);
  WriteFileBytes(F("cut.y4m"), cut);
  // Both routes are tried because a file's length can be known before reading, while a pipe shows
  // its cut only when the data runs out. The outcome must be the same.
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "standard input" : "file");
    RunResult r = pipe ? Run({"encode", "-q", "-y", "-", F("out.avi")}, F("cut.y4m"))
                       : Run({"encode", "-q", "-y", F("cut.y4m"), F("out.avi")});
    EXPECT_EQ(r.exitCode, 3) << r.err;  // a cut input is damage
    EXPECT_NE(r.err.find("2 whole frames"), std::string::npos) << r.err;
    // Although encode reported damage, the file it left must decode with status 0: the damage was
    // in the input and the AVI file itself is complete.
    ExpectOk(Run({"decode", "-q", "-y", F("out.avi"), F("back.y4m")}));
    EXPECT_EQ(ReadFileBytes(F("back.y4m")), two);
  }
}

#if !defined(_WIN32)
// Ctrl-C (or a kill) during an encode keeps what was coded so far as a valid file, and the
// exit status says which signal ended it.
TEST_F(Cli, AnInterruptedEncodeKeepsTheFramesCodedSoFar) {
  // Five frames are fewer than the 8 that tables are fitted to on longer inputs, so the signal
  // arrives while the fitting sample may still be filling. Frames held back for it must be coded
  // as well, not dropped.
  const Bytes frames = MakeY4m(16, 4, 5);
  WriteFileBytes(F("in.y4m"), frames);
  // Shells report a command ended by a signal as 128 plus the signal's number: SIGINT is 2, giving
  // 130, and SIGTERM is 15, giving 143. The program is expected to end with the same statuses.
  for (const auto& [name, status] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    SCOPED_TRACE(name);
    // The input stays open after its frames, as a capture would, until the signal comes.
    const std::string script =
        "rm -f '" + F("pipe") + "'; mkfifo '" + F("pipe") + "'; VINTRELS_CONFIG_DIR='" + config +
        "' '" + testing::CliPath() + "' encode -q -y - '" + F("out.avi") + "' <'" + F("pipe") +
        "' 2>'" + F("err.txt") + "' & pid=$!; exec 3>'" + F("pipe") + "'; cat '" + F("in.y4m") +
        "' >&3; sleep 1; kill -" + name + " $pid; wait $pid; code=$?; exec 3>&-; exit $code";
    // In the script, descriptor 3 holds the pipe's write end open after cat is done, so encode
    // sees no end of input before the signal. The sleep gives it time to take in the frames. Bash
    // starts background commands of a script with SIGINT ignored, so the INT pass works only if
    // the program installs its own handler.
    WriteFileText(F("interrupt.sh"), script);
    const int result = std::system(("bash '" + F("interrupt.sh") + "'").c_str());
    // On POSIX systems std::system returns a wait status, not an exit code. WEXITSTATUS has a
    // meaning only when WIFEXITED holds, hence the ASSERT before it.
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), status);
    const Bytes said = ReadFileBytes(F("err.txt"));
    EXPECT_NE(std::string(said.begin(), said.end()).find("5 frames coded so far"),
              std::string::npos)
        << std::string(said.begin(), said.end());
    ExpectOk(Run({"decode", "-q", "-y", F("out.avi"), F("back.y4m")}));
    // All five frames must come back, so none may be lost between the reader, the coder and the
    // closing of the file when the signal interrupts the run.
    EXPECT_EQ(ReadFileBytes(F("back.y4m")), frames);
  }
}
#endif

#if !defined(_WIN32)
// A named pipe that no program writes to yet: encode says it waits, and goes on when a writer
// comes; info refuses it at once, since an AVI file cannot be read from a pipe.
TEST_F(Cli, ANamedPipeWithoutAWriterIsWaitedForAndSaidSo) {
  const Bytes frames = MakeY4m(16, 4, 2);
  WriteFileBytes(F("in.y4m"), frames);
  // The writer sleeps for a second before it opens the pipe, so encode meets a pipe without a
  // writer. `timeout 20` turns a hang into a failure with its own status, 124. The status is saved
  // before `wait`, which would otherwise overwrite it while collecting the background writer.
  const std::string script =
      "rm -f '" + F("pipe") + "'; mkfifo '" + F("pipe") + "'; (sleep 1; cat '" + F("in.y4m") +
      "' >'" + F("pipe") + "') & VINTRELS_CONFIG_DIR='" + config + "' timeout 20 '" +
      testing::CliPath() + "' encode -q -y '" + F("pipe") + "' '" + F("out.avi") + "' 2>'" +
      F("err.txt") + "'; code=$?; wait; exit $code";
  WriteFileText(F("wait.sh"), script);
  const int result = std::system(("bash '" + F("wait.sh") + "'").c_str());
  ASSERT_TRUE(WIFEXITED(result));
  const Bytes said = ReadFileBytes(F("err.txt"));
  const std::string err(said.begin(), said.end());
  EXPECT_EQ(WEXITSTATUS(result), 0) << err;
  // The message must name the pipe, so that a user facing a silent terminal knows which input the
  // program is waiting for.
  EXPECT_NE(err.find("waiting for " + F("pipe")), std::string::npos) << err;
  ExpectOk(Run({"decode", "-q", "-y", F("out.avi"), F("back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), frames);

  // No writer ever comes: without the refusal this would wait until the timeout.
  const std::string info = "VINTRELS_CONFIG_DIR='" + config + "' timeout 20 '" +
                           testing::CliPath() + "' info '" + F("pipe") + "' 2>'" +
                           F("err.txt") + "'";
  // The pipe made by the script above is still there and now has no writer. If info tried to open
  // and read it, timeout would end the run with 124 and the expected status 1 would not appear.
  const int refused = std::system(info.c_str());
  ASSERT_TRUE(WIFEXITED(refused));
  EXPECT_EQ(WEXITSTATUS(refused), 1);
  const Bytes infoSaid = ReadFileBytes(F("err.txt"));
  EXPECT_NE(std::string(infoSaid.begin(), infoSaid.end()).find("is a pipe"), std::string::npos);
}
#endif

// Frames that grow when coded are worth a word, and a hint at what may help.
TEST_F(Cli, EncodeWarnsWhenFramesGrow) {
  // 64 * 32 * 2 * 3 = 12288 random bytes, exactly three YUY2 frames. Uniformly random bytes have
  // no pattern to predict, so coding cannot shrink them.
  WriteFileBytes(F("noise.yuy2"), testing::RandomBytes(64 * 32 * 2 * 3, 9));
  // The built-in tables are fixed before the frames are seen, so their code lengths cannot adapt
  // to the noise. The run has -q and the test still expects the warning: -q does not silence it.
  RunResult noise = Run({"encode", "-q", "--tables", "builtin", "--raw", "64x32:yuy2",
                         F("noise.yuy2"), F("noise.avi")});
  ExpectOk(noise);
  EXPECT_NE(noise.err.find("mostly noise"), std::string::npos) << noise.err;
  // The counterpart with smooth pictures: without it, a program that printed the hint on every run
  // would pass.
  WriteFileBytes(F("in.y4m"), MakeY4m(64, 32, 3));
  RunResult smooth = Run({"encode", "-q", F("in.y4m"), F("smooth.avi")});
  ExpectOk(smooth);
  EXPECT_EQ(smooth.err.find("mostly noise"), std::string::npos) << smooth.err;
}

// --- raw frames ---------------------------------------------------------------------------

struct RawCase {
  const char* name;
  // Has the form WIDTHxHEIGHT:FORMAT. The same string goes to ParseRawDescription and to the
  // program's --raw, so the test and the program agree on the frame size.
  const char* layout;
  // One complete argument with its value, as in "--rgb-method=left", because it is passed to the
  // program as a single word.
  const char* method;
  // The format without a size: the AVI file already records width and height, so decode needs no
  // more than the byte layout.
  const char* decodeAs;
};

class RawRoundTrip : public Cli, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawRoundTrip, GivesTheSameFramesBack) {
  FrameLayout g;
  // An ASSERT, because a layout that failed to parse would leave `g` without the size that the
  // next line needs to make the frames.
  ASSERT_TRUE(ParseRawDescription(GetParam().layout, g).ok());
  WriteFileBytes(F("in.raw"), MakeRaw(g, 3));
  ExpectOk(Run({"encode", "-q", "--raw", GetParam().layout, GetParam().method, F("in.raw"),
                F("out.avi")}));
  ExpectOk(Run({"decode", "-q", "--raw", GetParam().decodeAs, F("out.avi"), F("back.raw")}));
  // Raw files carry no header, so equal files mean that every pixel byte came back in place and
  // that no row padding leaked into the output.
  EXPECT_EQ(ReadFileBytes(F("back.raw")), ReadFileBytes(F("in.raw")));
}

// The sizes are chosen for their edges. 36x300 and 31x290 exceed the default threshold of 288
// lines and are coded as two fields. A 30-pixel bgr24 row has 90 bytes and is padded to 92 in a
// bitmap. The 17x5 cases are odd in both directions, which YUY2 would not allow because its pixels
// share colour in pairs.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RawRoundTrip,
    ::testing::Values(
        RawCase{"Yuy2Left", "34x6:yuy2", "--yuy2-method=left", "yuy2"},
        RawCase{"Yuy2Gradient", "34x6:yuy2", "--yuy2-method=gradient", "yuy2"},
        RawCase{"Yuy2Median", "36x300:yuy2", "--yuy2-method=median", "yuy2"},
        RawCase{"UyvyMedian", "36x6:uyvy", "--yuy2-method=median", "uyvy"},
        RawCase{"UyvyGradient", "36x6:uyvy", "--yuy2-method=gradient", "uyvy"},
        // 3 * 30 bytes is no multiple of 4: the bitmap rows are padded.
        RawCase{"Bgr24Left", "30x7:bgr24", "--rgb-method=left", "bgr24"},
        RawCase{"Bgr24LeftDecorr", "30x7:bgr24", "--rgb-method=left-decorr", "bgr24"},
        RawCase{"Bgr24GradientDecorr", "31x290:bgr24", "--rgb-method=gradient-decorr", "bgr24"},
        RawCase{"BgraLeft", "17x5:bgra", "--rgb-method=left", "bgra"},
        RawCase{"BgraLeftDecorr", "17x5:bgra", "--rgb-method=left-decorr", "bgra"},
        RawCase{"BgraGradientDecorr", "17x5:bgra", "--rgb-method=gradient-decorr", "bgra"},
        // RGB byte order, as most programs outside Windows write raw RGB.
        RawCase{"Rgb24GradientDecorr", "30x7:rgb24", "--rgb-method=gradient-decorr", "rgb24"},
        RawCase{"Rgb24Left", "30x7:rgb24", "--rgb-method=left", "rgb24"},
        RawCase{"RgbaLeftDecorr", "17x5:rgba", "--rgb-method=left-decorr", "rgba"}),
    [](const auto& info) { return std::string(info.param.name); });

// Row order is tested in two steps: a mismatch between encode and decode must turn the picture
// over, and the same option on both sides must cancel out.
TEST_F(Cli, RawFromStandardInputAndBottomUpRows) {
  FrameLayout g{PixelFormat::Bgr24, 8, 4};
  Bytes frames = MakeRaw(g, 2);
  WriteFileBytes(F("in.raw"), frames);
  ExpectOk(Run({"encode", "-q", "--raw", "8x4:bgr24", "--bottom-up", "-", F("a.avi")},
               F("in.raw")));
  // Read bottom-up, written top-down: every frame comes back upside down.
  ExpectOk(Run({"decode", "-q", "--raw", "bgr24", F("a.avi"), F("top.raw")}));
  Bytes top = ReadFileBytes(F("top.raw"));
  // An ASSERT, since the comparisons below index into `top` by the input's offsets and would run
  // past its end if the output were shorter.
  ASSERT_EQ(top.size(), frames.size());
  // 8 pixels of 3 bytes. Four such rows make the 96 bytes a frame that the offsets below step by.
  const std::size_t row = 24;
  for (std::size_t f = 0; f < 2; ++f) {
    for (std::size_t r = 0; r < 4; ++r) {
      // Row r of the input must be row 3 - r of the output within the same frame. For f = 1 and r
      // = 0, input bytes 96 to 119 are compared with output bytes 168 to 191. Frames keep their
      // order; only the rows in them are reversed.
      EXPECT_TRUE(std::equal(frames.begin() + f * 96 + r * row, frames.begin() + f * 96 + (r + 1) * row,
                             top.begin() + f * 96 + (3 - r) * row));
    }
  }
  // With --bottom-up on both sides the two reversals cancel and the original bytes return.
  ExpectOk(Run({"decode", "-q", "--raw", "bgr24", "--bottom-up", F("a.avi"), F("bottom.raw")}));
  EXPECT_EQ(ReadFileBytes(F("bottom.raw")), frames);
}

// The raw layout can be named by the output's extension instead of --raw.
TEST_F(Cli, RawOutputLayoutFollowsTheFileName) {
  WriteFileBytes(F("in.y4m"), MakeY4m(16, 4, 2));
  // The upper-case extension is deliberate: the program must take .AVI as it takes .avi, both when
  // naming the output here and when reading it below.
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("y.AVI")}));
  for (const char* layout : {"yuy2", "uyvy", "bgr24", "bgra", "rgb24", "rgba"}) {
    SCOPED_TRACE(layout);
    ExpectOk(Run({"decode", "-q", "--raw", layout, F("y.AVI"), F("given.raw")}));
    // Without --raw the layout comes from the extension, for example named.uyvy, and the result
    // must equal the file for which --raw named the layout.
    ExpectOk(Run({"decode", "-q", F("y.AVI"), F(std::string("named.") + layout)}));
    EXPECT_EQ(ReadFileBytes(F(std::string("named.") + layout)), ReadFileBytes(F("given.raw")));
    // These decode runs have no -y, so a leftover given.raw would make the next pass refuse to
    // write. The named files need no such cleaning because their names differ from pass to pass.
    std::remove(F("given.raw").c_str());
  }
}

// rgb24 and rgba are bgr24 and bgra with red and blue exchanged, both ways.
TEST_F(Cli, RgbByteOrderIsBgrWithRedAndBlueExchanged) {
  for (const auto& [layout, bgrLayout, bytes] :
       {std::tuple{"rgb24", "bgr24", 3}, std::tuple{"rgba", "bgra", 4}}) {
    SCOPED_TRACE(layout);
    // Bgr24 and Bgra serve here just for their size, 3 or 4 bytes a pixel. The generated bytes
    // have no colour meaning of their own; it is the --raw argument that makes the program read
    // them as rgb24 or rgba.
    FrameLayout g{bytes == 3 ? PixelFormat::Bgr24 : PixelFormat::Bgra, 6, 3};
    Bytes rgb = MakeRaw(g, 2);
    WriteFileBytes(F("in.rgb"), rgb);
    ExpectOk(Run({"encode", "-q", "-y", "--raw", std::string("6x3:") + layout, F("in.rgb"),
                  F("a.avi")}));
    // The file holds no note of the order the input had, so asking for a .bgr24 or .bgra file must
    // show the exchange: byte 0 of each pixel goes to place 2 and byte 2 to place 0.
    ExpectOk(Run({"decode", "-q", "-y", F("a.avi"), F(std::string("out.") + bgrLayout)}));
    Bytes bgr = ReadFileBytes(F(std::string("out.") + bgrLayout));
    ASSERT_EQ(bgr.size(), rgb.size());
    for (std::size_t i = 0; i < rgb.size(); i += bytes) {
      ASSERT_EQ(bgr[i], rgb[i + 2]) << i;
      ASSERT_EQ(bgr[i + 1], rgb[i + 1]) << i;
      ASSERT_EQ(bgr[i + 2], rgb[i]) << i;
      // The fourth byte is alpha, which must stay where it is when red and blue change places.
      if (bytes == 4) {
        ASSERT_EQ(bgr[i + 3], rgb[i + 3]) << i;
      }
    }
  }
}

TEST_F(Cli, YuvStreamsDecodeToRgbAndRgbaStreamsToRgb) {
  WriteFileBytes(F("in.y4m"), MakeY4m(16, 4, 1));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("y.avi")}));
  ExpectOk(Run({"decode", "-q", "--raw", "bgr24", F("y.avi"), F("y.rgb")}));
  // 16 * 4 pixels of 3 bytes, 192 in all. Only the size is checked, since the conversion from YUV
  // to RGB is not the subject here.
  EXPECT_EQ(ReadFileBytes(F("y.rgb")).size(), 16u * 4 * 3);
  FrameLayout g{PixelFormat::Bgra, 8, 2};
  Bytes rgba = MakeRaw(g, 1);
  WriteFileBytes(F("in.bgra"), rgba);
  ExpectOk(Run({"encode", "-q", "--raw", "8x2:bgra", F("in.bgra"), F("a.avi")}));
  ExpectOk(Run({"decode", "-q", "--raw", "bgr24", F("a.avi"), F("a.rgb")}));
  Bytes rgb = ReadFileBytes(F("a.rgb"));
  ASSERT_EQ(rgb.size(), 8u * 2 * 3);
  for (std::size_t i = 0; i < 16; ++i) {
    // The 8x2 picture has 16 pixels. Pixel i starts at byte 3 * i without alpha and at 4 * i with
    // it, so for i = 5 bytes 15 to 17 must equal bytes 20 to 22 of the source, and byte 23, its
    // alpha, is left out.
    EXPECT_TRUE(std::equal(rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3, rgba.begin() + 4 * i));
  }
  // --drop-alpha codes the same pictures as a 24-bit stream.
  ExpectOk(Run({"encode", "-q", "--drop-alpha", "--raw", "8x2:bgra", F("in.bgra"), F("d.avi")}));
  ExpectOk(Run({"decode", "-q", "--raw", "bgr24", F("d.avi"), F("d.rgb")}));
  EXPECT_EQ(ReadFileBytes(F("d.rgb")), rgb);
  // Decoding to bgr24 gives the same result for both files, so the pixels alone cannot prove that
  // alpha was dropped at encode time. The stream type that info prints can.
  RunResult info = Run({"info", F("d.avi")});
  EXPECT_NE(info.out.find("RGB (24-bit)"), std::string::npos) << info.out;
}

// --- PNG sequences -----------------------------------------------------------------------

#if defined(VINTRELS_HAVE_PNG)

void WritePictures(const std::string& pattern, int width, int height, bool alpha, int count) {
  // Numbers the pictures from 0, so the pattern p%03d.png gives p000.png first. The ASSERT ends
  // this helper alone and not the test that called it; the failure is still recorded.
  for (int f = 0; f < count; ++f) {
    Bytes pixels = SmoothBytes(width, height, alpha ? 4 : 3, f, 11);
    ASSERT_TRUE(WritePng(PngPatternName(pattern, static_cast<std::uint64_t>(f)), pixels.data(),
                         width, height, alpha).ok());
  }
}

// Pairs the pictures of two patterns by number, both counted from 0: in/p000.png is set against
// out/frame000000.png. It compares decoded pixels and not file bytes, because two PNG files can
// hold the same picture with different compression.
void ExpectSamePictures(const std::string& patternA, const std::string& patternB, int count) {
  for (int f = 0; f < count; ++f) {
    PngImage a, b;
    ASSERT_TRUE(ReadPng(PngPatternName(patternA, static_cast<std::uint64_t>(f)), a).ok());
    Status status = ReadPng(PngPatternName(patternB, static_cast<std::uint64_t>(f)), b);
    ASSERT_TRUE(status.ok()) << status.error;
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.alpha, b.alpha);
    EXPECT_EQ(a.pixels, b.pixels) << "picture " << f;
  }
}

class PngRoundTrip : public Cli, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(PngRoundTrip, GivesTheSamePicturesBack) {
  for (bool alpha : {false, true}) {
    // Made new for both passes and removed at their end, so the pictures with alpha are never read
    // together with leftovers of the pass without it. A width of 29 gives 87-byte RGB rows, which
    // need padding to 88 in a bitmap.
    fs::create_directory(F("in"));
    WritePictures(F("in/p%03d.png"), 29, 9, alpha, 3);
    ExpectOk(Run({"encode", "-q", "-y", GetParam().option, F("in/p%03d.png"), F("a.avi")}));
    // The test never creates "out": the trailing slash tells decode that a folder is meant, and
    // decode has to make it and choose the frame names itself.
    ExpectOk(Run({"decode", "-q", "-y", F("a.avi"), F("out/")}));
    ExpectSamePictures(F("in/p%03d.png"), F("out/frame%06d.png"), 3);
    // A folder reads the same as its pattern.
    ExpectOk(Run({"encode", "-q", "-y", GetParam().option, F("in"), F("b.avi")}));
    // Equal AVI files show that reading a folder finds the same pictures in the same order as the
    // pattern, not merely that both decode.
    EXPECT_EQ(ReadFileBytes(F("a.avi")), ReadFileBytes(F("b.avi")));
    fs::remove_all(F("in"));
    fs::remove_all(F("out"));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, PngRoundTrip,
                         ::testing::Values(MethodCase{"Left", "--rgb-method=left"},
                                           MethodCase{"LeftDecorr", "--rgb-method=left-decorr"},
                                           MethodCase{"GradientDecorr",
                                                      "--rgb-method=gradient-decorr"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Converting to YUY2 needs an even width, since two neighbouring pixels share their colour
// samples; the pictures are therefore 16 wide.
TEST_F(Cli, PngToYuy2IsLossyAndPngOutputOfYuvStreamsIsRgb) {
  WritePictures(F("p%d.png"), 16, 4, false, 2);
  ExpectOk(Run({"encode", "-q", "--rgb-method", "convert", F("p%d.png"), F("c.avi")}));
  RunResult info = Run({"info", F("c.avi")});
  EXPECT_NE(info.out.find("YUY2"), std::string::npos) << info.out;
  ExpectOk(Run({"decode", "-q", F("c.avi"), F("out%02d.png")}));
  PngImage image;
  // The pattern out%02d.png counts from 0, so out01.png is the second and last of the two
  // pictures. Reading it shows that the numbering advanced.
  ASSERT_TRUE(ReadPng(F("out01.png"), image).ok());
  EXPECT_FALSE(image.alpha);
  EXPECT_EQ(image.width, 16);
  // verify promises a bit-exact round trip, so it must refuse an input that would first be
  // converted with loss, and say why.
  RunResult verify = Run({"verify", "--rgb-method", "convert", F("p%d.png")});
  EXPECT_NE(verify.exitCode, 0);
  EXPECT_NE(verify.err.find("lossy"), std::string::npos) << verify.err;
}

#endif

// --- threads -------------------------------------------------------------------------------

TEST_F(Cli, EveryThreadCountWritesTheSameBytes) {
  // 23 is a multiple of none of the job counts 2, 8 and 13, so the last round of work is always a
  // partial one: with 8 jobs, two full rounds and then 7 frames.
  WriteFileBytes(F("in.y4m"), MakeY4m(48, 16, 23));
  // The reference: one job and no settings file. All later Y4M encodes of this test must equal it
  // byte for byte, so neither frame order nor tables may depend on how the work is shared out.
  ExpectOk(Run({"encode", "-q", "-j", "1", F("in.y4m"), F("j1.avi")}));
  for (const char* jobs : {"2", "8", "13"}) {
    ExpectOk(Run({"encode", "-q", "-y", "-j", jobs, F("in.y4m"), F("jn.avi")}));
    EXPECT_EQ(ReadFileBytes(F("jn.avi")), ReadFileBytes(F("j1.avi"))) << "-j " << jobs;
    ExpectOk(Run({"decode", "-q", "-y", "-j", jobs, F("jn.avi"), F("back.y4m")}));
    EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m"))) << "-j " << jobs;
  }
  // The codec's own threads per frame, alone and with frames in parallel.
  for (const char* threads : {"1", "3", "16", "0"}) {
    // Rewrites the settings file for the following encode and decode runs. The thread count inside
    // a frame can be set nowhere else in this test, while -j sets how many frames run at once.
    WriteFileText(config + "/vintrels.ini", std::string("[general]\nthreads=") + threads + "\n");
    for (const char* jobs : {"1", "4"}) {
      ExpectOk(Run({"encode", "-q", "-y", "-j", jobs, F("in.y4m"), F("jn.avi")}));
      EXPECT_EQ(ReadFileBytes(F("jn.avi")), ReadFileBytes(F("j1.avi")))
          << "threads=" << threads << " -j " << jobs;
      ExpectOk(Run({"decode", "-q", "-y", "-j", jobs, F("jn.avi"), F("back.y4m")}));
      EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m")))
          << "threads=" << threads << " -j " << jobs;
    }
  }
  // The same check for 32-bit frames, with 17 frames so that 8 jobs leave one over. The option is
  // written as "-j1" here, so the joined form is tried as well as the separate one.
  FrameLayout g{PixelFormat::Bgra, 20, 6};
  WriteFileBytes(F("in.raw"), MakeRaw(g, 17));
  ExpectOk(Run({"encode", "-q", "-j1", "--raw", "20x6:bgra", F("in.raw"), F("r1.avi")}));
  ExpectOk(Run({"encode", "-q", "-j8", "--raw", "20x6:bgra", F("in.raw"), F("r8.avi")}));
  EXPECT_EQ(ReadFileBytes(F("r1.avi")), ReadFileBytes(F("r8.avi")));
}

// --- info, verify ------------------------------------------------------------------------------

TEST_F(Cli, InfoDescribesTheStream) {
  WriteFileBytes(F("in.y4m"), MakeY4m(40, 10, 4));
  // The built-in tables are asked for by name because fitted ones are the default, and one of the
  // phrases expected below belongs to the built-in ones.
  ExpectOk(Run({"encode", "-q", "--yuy2-method", "gradient", "--tables", "builtin", F("in.y4m"),
                F("a.avi")}));
  RunResult r = Run({"info", F("a.avi")});
  ExpectOk(r);
  // The duration follows from the frame rate: 4 frames at 25 a second are 0.16 s. The threshold
  // line shows that the default of 288 is recorded in the file too, not just a value the user
  // chose.
  for (const char* words : {"40x10, 4 frames, 0.16 s", "25/1 = 25.000 frames/s",
                            "YUY2 (4:2:2)", "gradient", "16 bits per pixel", "the built-in tables of this method",
                            "threshold 288 (recorded in the file)", "OpenDML, 1 RIFF",
                            "bytes a frame on average", "bits per pixel"}) {
    EXPECT_NE(r.out.find(words), std::string::npos) << words << "\n" << r.out;
  }
}

// Fitted tables are the default: smaller files that decode like any other, whose info tells
// what the built-in tables would have cost; `--tables builtin` keeps the method's own.
TEST_F(Cli, FittedTablesAreSmallerAndReadLikeAnyStream) {
  // Twelve frames, more than the 8 that fitting looks at, so that info has a real sample to
  // report: "measured on 8 of 12 frames".
  WriteFileBytes(F("in.y4m"), MakeY4m(64, 24, 12));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("fitted.avi")}));
  ExpectOk(Run({"encode", "-q", "--tables", "builtin", F("in.y4m"), F("builtin.avi")}));
  ExpectOk(Run({"encode", "-q", "--tables", "fitted", F("in.y4m"), F("again.avi")}));
  // Naming the default must change nothing, which also shows that fitting the same frames twice
  // gives the same tables.
  EXPECT_EQ(ReadFileBytes(F("again.avi")), ReadFileBytes(F("fitted.avi")));
  // Must be strictly smaller. The fitted file has to store its own tables as well, so the frames
  // must save more than those tables take.
  EXPECT_LT(ReadFileBytes(F("fitted.avi")).size(), ReadFileBytes(F("builtin.avi")).size());
  for (const char* name : {"fitted.avi", "builtin.avi"}) {
    ExpectOk(Run({"decode", "-q", "-y", F(name), F("back.y4m")}));
    EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m"))) << name;
  }
  RunResult info = Run({"info", F("fitted.avi")});
  ExpectOk(info);
  for (const char* words : {"fitted (own tables", "the built-in tables would take",
                            "measured on 8 of 12 frames"}) {
    EXPECT_NE(info.out.find(words), std::string::npos) << words << "\n" << info.out;
  }
  info = Run({"info", F("builtin.avi")});
  EXPECT_NE(info.out.find("the built-in tables of this method"), std::string::npos) << info.out;
  // A file that already uses the built-in tables has nothing to compare them with, so the estimate
  // must be absent.
  EXPECT_EQ(info.out.find("would take"), std::string::npos) << info.out;

  RunResult verify = Run({"verify", F("in.y4m")});
  ExpectOk(verify);
  EXPECT_NE(verify.out.find("tables fitted to 8 frames"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("with the built-in tables"), std::string::npos) << verify.out;
  verify = Run({"verify", "--tables", "builtin", F("in.y4m")});
  EXPECT_NE(verify.out.find("the built-in ones"), std::string::npos) << verify.out;
  // An unknown value must end the run with the list of accepted ones, instead of falling back to
  // the default unnoticed.
  RunResult bad = Run({"encode", "-q", "--tables", "own", F("in.y4m"), F("x.avi")});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("--tables takes fitted, trained or builtin"), std::string::npos)
      << bad.err;

  // The trained tables, as the codec proposes them with "tables" = trained.
  ExpectOk(Run({"encode", "-q", "--tables", "trained", F("in.y4m"), F("trained.avi")}));
  ExpectOk(Run({"decode", "-q", "-y", F("trained.avi"), F("back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m")));
  verify = Run({"verify", "--tables", "trained", F("in.y4m")});
  EXPECT_NE(verify.out.find("tables the trained ones"), std::string::npos) << verify.out;
  // Stores "trained" in the settings file, so that the next encode has two conflicting wishes and
  // the command line must win.
  ExpectOk(Run({"settings", "tables", "trained"}));
  ExpectOk(Run({"encode", "-q", "--tables", "builtin", F("in.y4m"), F("setting.avi")}));
  EXPECT_EQ(ReadFileBytes(F("setting.avi")), ReadFileBytes(F("builtin.avi")))
      << "the tool's own choice, not the settings file's";
}

// A pipe is fitted on its first frames, kept for coding: every frame arrives, in order.
TEST_F(Cli, FittedTablesFromAPipe) {
  // Eleven frames are more than the fitting sample: the first ones are read for the tables and
  // then coded, and the rest follow from the pipe. A frame skipped or coded twice at that joint
  // would show in the comparison.
  WriteFileBytes(F("in.y4m"), MakeY4m(32, 8, 11));
  ExpectOk(Run({"encode", "-q", "-", F("piped.avi")}, F("in.y4m")));
  ExpectOk(Run({"decode", "-q", F("piped.avi"), F("back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m")));
  // Three frames: the pipe ends before the usual sample of 8 is full, so the tables must be fitted
  // to what there is.
  WriteFileBytes(F("short.y4m"), MakeY4m(32, 8, 3));
  ExpectOk(Run({"encode", "-q", "-", F("short.avi")}, F("short.y4m")));
  ExpectOk(Run({"decode", "-q", F("short.avi"), F("short-back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("short-back.y4m")), ReadFileBytes(F("short.y4m")));
  FrameLayout g{PixelFormat::Bgr24, 13, 5};
  WriteFileBytes(F("in.raw"), MakeRaw(g, 10));
  ExpectOk(Run({"encode", "-q", "--raw", "13x5:bgr24", "-", F("raw.avi")}, F("in.raw")));
  // The same frames from a file, where reading can start over after fitting. Both AVI files are
  // judged by what they decode to, not against each other.
  ExpectOk(Run({"encode", "-q", "--raw", "13x5:bgr24", F("in.raw"), F("file.avi")}));
  for (const char* name : {"raw.avi", "file.avi"}) {
    ExpectOk(Run({"decode", "-q", "-y", "--raw", "bgr24", F(name), F("back.raw")}));
    EXPECT_EQ(ReadFileBytes(F("back.raw")), ReadFileBytes(F("in.raw"))) << name;
  }
}

TEST_F(Cli, VerifyReportsABitExactRoundTrip) {
  WriteFileBytes(F("in.y4m"), MakeY4m(40, 10, 4));
  // Three jobs for four frames, so the last round is not full. The method in the expected text,
  // median, is the default for YUY2 input.
  RunResult r = Run({"verify", "-j", "3", F("in.y4m")});
  ExpectOk(r);
  for (const char* words : {"4 frames of 40x10 yuy2, median: bit-exact", "ratio", "encode",
                            "decode", "frames/s"}) {
    EXPECT_NE(r.out.find(words), std::string::npos) << words << "\n" << r.out;
  }
  FrameLayout g{PixelFormat::Uyvy, 20, 6};
  WriteFileBytes(F("in.uyvy"), MakeRaw(g, 2));
  ExpectOk(Run({"verify", "--raw", "20x6:uyvy", F("in.uyvy")}));
  // verify must leave no output file behind, so the folder holds just the two inputs, listed by
  // name. The braces contain a comma that the macro would take as the start of another argument;
  // the extra parentheses around the vector prevent that.
  EXPECT_TRUE(Files() == (std::vector<std::string>{"in.uyvy", "in.y4m"}));
}

// --- field threshold -----------------------------------------------------------------------------

TEST_F(Cli, AFieldThresholdIsRecordedWarnedAboutAndUsedToDecode) {
  // 240 lines: one picture with the default threshold, two fields with 200.
  WriteFileBytes(F("in.y4m"), MakeY4m(32, 240, 2));
  RunResult encode = Run({"encode", "-q", "--field-threshold", "200", F("in.y4m"), F("a.avi")});
  ExpectOk(encode);
  // Other programs read the file with their own threshold. With the usual 288 they would take 240
  // lines for one picture while the file holds two fields, so the user must be told which setting
  // to use.
  EXPECT_NE(encode.err.find("warning"), std::string::npos) << encode.err;
  EXPECT_NE(encode.err.find("\"field_threshold\" = 200"), std::string::npos) << encode.err;
  AviFile avi;
  // Looks at the file through the reader library instead of the program's own printout, to prove
  // that the value is stored in the stream data.
  ASSERT_TRUE(OpenAvi(F("a.avi"), avi).ok());
  std::int32_t recorded = 0;
  ASSERT_TRUE(ReadFieldThresholdRecord(avi.info.streamData, recorded));
  EXPECT_EQ(recorded, 200);
  RunResult info = Run({"info", F("a.avi")});
  EXPECT_NE(info.out.find("threshold 200 (recorded in the file)"), std::string::npos) << info.out;
  // No threshold is given here, so decode must pick up the 200 from the record to treat the frames
  // as fields again.
  ExpectOk(Run({"decode", "-q", F("a.avi"), F("back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m")));
  // Decoded with the default threshold, as a host with default settings would, it differs.
  ExpectOk(Run({"decode", "-q", "--field-threshold", "288", F("a.avi"), F("wrong.y4m")}));
  // The wrong result is wanted: it proves that a threshold of 200 really changed the coding, so
  // that the good decode above depended on the record.
  EXPECT_NE(ReadFileBytes(F("wrong.y4m")), ReadFileBytes(F("in.y4m")));

  // A threshold that changes nothing for these frames gets a record but no warning.
  RunResult same = Run({"encode", "-q", "--field-threshold", "250", F("in.y4m"), F("b.avi")});
  ExpectOk(same);
  // 240 lines lie below both 250 and the default 288, so the frames are one picture under either
  // value and another program reads them correctly.
  EXPECT_EQ(same.err.find("warning"), std::string::npos) << same.err;
}

TEST_F(Cli, TheSettingsFileThresholdIsTheDefault) {
  // 120 lines are above this threshold of 100, so the frame is coded as two fields, which would
  // not happen with the default.
  WriteFileText(config + "/vintrels.ini", "[general]\nfield_threshold=100\n");
  WriteFileBytes(F("in.y4m"), MakeY4m(32, 120, 1));
  RunResult encode = Run({"encode", "-q", F("in.y4m"), F("a.avi")});
  ExpectOk(encode);
  EXPECT_NE(encode.err.find("threshold of 100"), std::string::npos) << encode.err;
  ExpectOk(Run({"decode", "-q", F("a.avi"), F("back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m")));
  // The user's file is read, never written.
  EXPECT_EQ(ReadFileBytes(config + "/vintrels.ini"),
            Text("[general]\nfield_threshold=100\n"));
}

// The keys a user sets for hosts (methods, tables) apply to the tool too: the command line
// first, then the settings file, then the default.
TEST_F(Cli, TheSettingsFilesOptionsApplyBelowTheCommandLine) {
  WriteFileBytes(F("in.y4m"), MakeY4m(40, 10, 3));
  FrameLayout g{PixelFormat::Bgr24, 18, 4};
  WriteFileBytes(F("in.raw"), MakeRaw(g, 2));
  const std::vector<std::string> yuv = {F("in.y4m")};
  const std::vector<std::string> rgb = {"--raw", "18x4:bgr24", F("in.raw")};
  auto encode = [&](const std::vector<std::string>& options,
                    const std::vector<std::string>& input, const std::string& name) {
    // Options go before the input and the output goes last. -y is needed because the helper writes
    // the same names again and again; the caller keeps the returned bytes, not the file, which may
    // be replaced by the next call.
    std::vector<std::string> args = {"encode", "-q", "-y"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), input.begin(), input.end());
    args.push_back(F(name));
    ExpectOk(Run(args));
    return ReadFileBytes(F(name));
  };
  // The two results of the plain defaults. Both go through plain.avi, so just the returned copies
  // remain usable later.
  const Bytes plainYuv = encode({}, yuv, "plain.avi");
  const Bytes plainRgb = encode({}, rgb, "plain.avi");
  struct Case {
    const char* key;
    const char* value;
    std::vector<std::string> same;      // the options that code the same file
    std::vector<std::string> defaults;  // the options that stand over the file's value
    // Picks the input the key acts on: the method keys affect one kind of stream each, so
    // yuy2method needs the Y4M file and rgbmethod the RGB frames. The tables key is tried with
    // both.
    bool rgbInput;
  } cases[] = {
      {"yuy2method", "left", {"--yuy2-method", "left"}, {"--yuy2-method", "median"}, false},
      {"yuy2method", "gradient", {"--yuy2-method", "gradient"}, {"--yuy2-method=median"}, false},
      {"rgbmethod", "left-decorr", {"--rgb-method", "left-decorr"},
       {"--rgb-method", "gradient-decorr"}, true},
      {"rgbmethod", "convert", {"--rgb-method", "convert"}, {"--rgb-method", "gradient-decorr"},
       true},
      {"tables", "trained", {"--tables", "trained"}, {"--tables", "fitted"}, false},
      {"tables", "builtin", {"--tables", "builtin"}, {"--tables", "fitted"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    // The previous case left its key in the file. Without the removal, `given` would not come from
    // the command line alone. Removing a file that is not there is no error, which covers the
    // first pass.
    fs::remove(config + "/vintrels.ini");
    const std::vector<std::string>& input = c.rgbInput ? rgb : yuv;
    const Bytes given = encode(c.same, input, "given.avi");
    // Guards the comparisons that follow: if the option gave the same bytes as the default, the
    // setting could be ignored and the test would still pass.
    EXPECT_NE(given, c.rgbInput ? plainRgb : plainYuv);
    ExpectOk(Run({"settings", c.key, c.value}));
    // With no option on the command line the settings file decides, and the file must equal the
    // one made with the option.
    EXPECT_EQ(encode({}, input, "file.avi"), given);
    // The setting is still stored, but the default value given as an option outranks it and brings
    // the plain bytes back.
    EXPECT_EQ(encode(c.defaults, input, "over.avi"), c.rgbInput ? plainRgb : plainYuv);
  }

  // -v says where each option came from.
  fs::remove(config + "/vintrels.ini");
  // Sets two keys so that one report can show all three origins: the YUY2 method is overridden on
  // the command line, the tables come from the file, and the RGB method is left at its default.
  ExpectOk(Run({"settings", "yuy2method", "left", "tables", "trained"}));
  RunResult verbose = Run({"encode", "-v", "-y", "--yuy2-method", "gradient", F("in.y4m"),
                           F("v.avi")});
  ExpectOk(verbose);
  for (const char* words :
       {"vintrels encode: yuy2 method", "gradient (command line)",
        "trained (settings file: tables = trained)", "gradient with decorrelation (default)",
        "field threshold    288 (default)", "threads per frame", "kernels", "log"}) {
    EXPECT_NE(verbose.err.find(words), std::string::npos) << words << "\n" << verbose.err;
  }
  RunResult verify = Run({"verify", "-v", F("in.y4m")});
  ExpectOk(verify);
  EXPECT_NE(verify.out.find("left: bit-exact"), std::string::npos) << verify.out;
  // The message quotes the stored form: the settings command was given "left" but the file holds
  // the number 0.
  EXPECT_NE(verify.err.find("left (settings file: yuy2method = 0)"), std::string::npos)
      << verify.err;

  // A value the tool cannot take is said and left for the default.
  WriteFileText(config + "/vintrels.ini", "[general]\nyuy2method=7\ntables=own\n");
  RunResult odd = Run({"encode", "-q", "-y", F("in.y4m"), F("odd.avi")});
  ExpectOk(odd);
  // Both keys are unusable, so the method and the tables must fall back together and give the same
  // bytes as a run without a settings file.
  EXPECT_EQ(ReadFileBytes(F("odd.avi")), plainYuv);
  EXPECT_NE(odd.err.find("yuy2method = 7 is no method of YUY2 streams"), std::string::npos)
      << odd.err;
  EXPECT_NE(odd.err.find("tables = own names no tables"), std::string::npos) << odd.err;
}

// The file's convert is lossy: the tool says so, verify refuses it, and 32-bit frames keep
// the default method as they do in hosts.
TEST_F(Cli, TheSettingsFilesLossyConvertIsSaid) {
  FrameLayout g{PixelFormat::Bgr24, 18, 4};
  WriteFileBytes(F("in.raw"), MakeRaw(g, 2));
  FrameLayout ga{PixelFormat::Bgra, 18, 4};
  WriteFileBytes(F("in.bgra"), MakeRaw(ga, 2));
  // Made before the key is stored, as the reference for the 32-bit check at the end of the test.
  ExpectOk(Run({"encode", "-q", "--raw", "18x4:bgra", F("in.bgra"), F("plain.avi")}));
  ExpectOk(Run({"settings", "rgbmethod", "convert"}));
  // Encoding goes ahead with status 0, since the user chose the conversion, but the loss must be
  // announced even under -q. The word "convert" is kept in the file as -1, hence the number in the
  // message.
  RunResult encode = Run({"encode", "-q", "--raw", "18x4:bgr24", F("in.raw"), F("lossy.avi")});
  ExpectOk(encode);
  EXPECT_NE(encode.err.find("warning: the settings file's rgbmethod = -1 converts 24-bit RGB"),
            std::string::npos)
      << encode.err;
  RunResult verify = Run({"verify", "--raw", "18x4:bgr24", F("in.raw")});
  EXPECT_NE(verify.exitCode, 0);
  EXPECT_NE(verify.err.find("the settings file's rgbmethod = -1 (convert) is lossy"),
            std::string::npos)
      << verify.err;
  // A lossless method on the command line outranks the file's convert, so verify has no reason
  // left to refuse.
  ExpectOk(Run({"verify", "-q", "--rgb-method", "left", "--raw", "18x4:bgr24", F("in.raw")}));
  RunResult alpha = Run({"encode", "-q", "--raw", "18x4:bgra", F("in.bgra"), F("alpha.avi")});
  ExpectOk(alpha);
  EXPECT_EQ(ReadFileBytes(F("alpha.avi")), ReadFileBytes(F("plain.avi")));
  // The conversion does not touch 32-bit frames, so a warning here would be false; under -q the
  // error stream must be empty.
  EXPECT_EQ(alpha.err, "");
}

// The keys that only mean something inside a host change nothing in the tool's files and
// frames, and -v says why; the user's file is read, never written, and nothing is left in
// the temporary folder. The log switch is the file's.
TEST_F(Cli, TheSettingsFilesHostKeysChangeNothing) {
  // 290 lines are coded as two fields with the default threshold, so a field swap would show.
  WriteFileBytes(F("in.y4m"), MakeY4m(40, 290, 2));
  FrameLayout g{PixelFormat::Bgra, 18, 4};
  WriteFileBytes(F("in.raw"), MakeRaw(g, 2));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("plain.avi")}));
  ExpectOk(Run({"encode", "-q", "--raw", "18x4:bgra", F("in.raw"), F("plain-rgb.avi")}));

  const std::string hostile =
      "[general]\nenable_rgba=0\n"
      "[debug]\nrgboutput=1\nignore_topdown=1\ndecomp_swap_fields=1\nfull_size_buffer=0\n"
      "log=1\n";
  WriteFileText(config + "/vintrels.ini", hostile);
  // A temporary folder of its own, so that whatever a run forgets there can be found at the end of
  // the test.
  const std::string tmp = F("tmp");
  fs::create_directory(tmp);
  // Used instead of Run because TMPDIR has to be passed along with the settings folder.
  auto run = [&](const std::vector<std::string>& args) {
    return testing::RunCli(args, "", {"VINTRELS_CONFIG_DIR=" + config, "TMPDIR=" + tmp});
  };
  RunResult encode = run({"encode", "-q", "-v", F("in.y4m"), F("a.avi")});
  ExpectOk(encode);
  EXPECT_EQ(ReadFileBytes(F("a.avi")), ReadFileBytes(F("plain.avi")));
  // The log switch is the file's: the codec prints its lines.
  EXPECT_NE(encode.err.find("CompressBegin: field threshold = 288 lines, field processing "
                            "enabled"),
            std::string::npos)
      << encode.err;
  // The trailing colon and space matter: the program prints its reason after them, so the text
  // must be there as more than a bare list of keys.
  for (const char* key : {"enable_rgba = 0: ", "rgboutput = 1: ", "ignore_topdown = 1: ",
                          "decomp_swap_fields = 1: ", "full_size_buffer = 0: "}) {
    EXPECT_NE(encode.err.find(std::string("ignored from the settings file: ") + key),
              std::string::npos)
        << key << "\n" << encode.err;
  }
  EXPECT_NE(encode.err.find("log                on (settings file: log = 1)"), std::string::npos)
      << encode.err;
  // The 32-bit frames are the ones that enable_rgba=0 could affect, so they get their own
  // comparison with the file made before the settings were written.
  ExpectOk(run({"encode", "-q", "--raw", "18x4:bgra", F("in.raw"), F("rgb.avi")}));
  EXPECT_EQ(ReadFileBytes(F("rgb.avi")), ReadFileBytes(F("plain-rgb.avi")));
  // A field swap during decoding would exchange the lines of these two-field frames, and the
  // result would differ from the input.
  ExpectOk(run({"decode", "-q", F("a.avi"), F("back.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("back.y4m")), ReadFileBytes(F("in.y4m")));
  ExpectOk(run({"decode", "-q", "--raw", "bgra", F("rgb.avi"), F("back.raw")}));
  EXPECT_EQ(ReadFileBytes(F("back.raw")), ReadFileBytes(F("in.raw")));

  EXPECT_EQ(ReadFileBytes(config + "/vintrels.ini"), Text(hostile));
  EXPECT_TRUE(fs::is_empty(tmp));
}

// decode -v and info say where the field threshold came from.
TEST_F(Cli, TheFieldThresholdsOriginIsSaid) {
  // 24 lines: one picture with the default threshold and two fields with 20, so the two files made
  // from this input are coded differently.
  WriteFileBytes(F("in.y4m"), MakeY4m(32, 24, 1));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("plain.avi")}));
  // As a Video for Windows host writes it: without the tool's record.
  Bytes plain = ReadFileBytes(F("plain.avi"));
  // The search goes byte by byte, as the tag's place is not known, and stops where four bytes no
  // longer fit. Overwriting the tag alone keeps all sizes and offsets valid, so a reader meets an
  // unknown record and passes over it. The break keeps chance matches in later frame data
  // untouched.
  for (std::size_t i = 0; i + 4 <= plain.size(); ++i) {
    if (Get32(&plain[i]) == kFieldRecordTag) {
      Put32(&plain[i], Fourcc("othr"));
      break;
    }
  }
  WriteFileBytes(F("plain.avi"), plain);
  ExpectOk(Run({"encode", "-q", "--field-threshold", "20", F("in.y4m"), F("fields.avi")}));
  struct Case {
    const char* settings;  // the settings file, or nothing
    const char* file;
    std::vector<std::string> options;
    const char* decodeSays;
    // Null where info is not run: a threshold given to decode on the command line is no property
    // of the file.
    const char* infoSays;
  } cases[] = {
      {"", "plain.avi", {}, "288 (default)",
       "threshold 288 (the default, as the file records none and the settings file names none)"},
      {"[general]\nfield_threshold=500\n", "plain.avi", {},
       "500 (settings file: field_threshold = 500)",
       "threshold 500 (from the settings file, as the file records none)"},
      {"[general]\nfield_threshold=500\n", "fields.avi", {}, "20 (recorded in the file)",
       "threshold 20 (recorded in the file)"},
      {"", "fields.avi", {"--field-threshold", "300"}, "300 (command line)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.settings);
    WriteFileText(config + "/vintrels.ini", c.settings);
    std::vector<std::string> args = {"decode", "-v", "-y"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {F(c.file), F("back.y4m")});
    RunResult decode = Run(args);
    ExpectOk(decode);
    // The four spaces are part of the program's layout, which pads the label to a fixed column. In
    // the last case the threshold of 300 does not fit a file coded with 20, so the test checks the
    // message and the status, not the frames.
    EXPECT_NE(decode.err.find(std::string("field threshold    ") + c.decodeSays),
              std::string::npos)
        << decode.err;
    if (c.infoSays) {
      RunResult info = Run({"info", F(c.file)});
      EXPECT_NE(info.out.find(c.infoSays), std::string::npos) << info.out;
    }
  }
}

// --- settings ----------------------------------------------------------------------------------

TEST_F(Cli, SettingsShowsTheFileAndSetsKeysAsTheDialogDoes) {
  RunResult show = Run({"settings"});
  ExpectOk(show);
  EXPECT_NE(show.out.find(config + "/vintrels.ini"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("field_threshold"), std::string::npos) << show.out;

  // One command takes several pairs of key and value. The pairs are chosen so that the stored form
  // differs from the typed word, as the lines checked below show.
  ExpectOk(Run({"settings", "field_threshold", "50", "yuy2method", "left", "rgbmethod",
                "convert", "enable_rgba", "on", "log", "off"}));
  // Reads the file anew at each call, so the snapshots before and after a command can be compared.
  auto settingsText = [&] {
    Bytes bytes = ReadFileBytes(config + "/vintrels.ini");
    return std::string(bytes.begin(), bytes.end());
  };
  std::string file = settingsText();
  // The stored forms: 50 is padded to three digits, left becomes 0, convert becomes -1, and on and
  // off become 1 and 0. Hosts read the same file, so the spelling matters.
  for (const char* line : {"field_threshold=050", "yuy2method=0", "rgbmethod=-1",
                           "enable_rgba=1", "log=0"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
  }
  // Unchecking a host-defaulted box removes its key.
  ExpectOk(Run({"settings", "enable_rgba", "off"}));
  std::string after = settingsText();
  // Turning enable_rgba off deletes the key, while "log off" above was written as log=0. The two
  // switches are not stored alike.
  EXPECT_EQ(after.find("enable_rgba"), std::string::npos) << after;
  show = Run({"settings"});
  EXPECT_NE(show.out.find("converted to YUY2"), std::string::npos) << show.out;

  struct Bad {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {{{"settings", "field_threshold", "0"}, "from 1 to 16384"},
             {{"settings", "field_threshold", "16385"}, "from 1 to 16384"},
             {{"settings", "field_threshold", "12x"}, "from 1 to 16384"},
             {{"settings", "yuy2method", "gradient-decorr"}, "choose one of"},
             {{"settings", "rgbmethod", "2"}, "choose one of"},
             {{"settings", "log", "maybe"}, "on or off"},
             {{"settings", "ignore_topdown", "1"}, "not one of the configuration dialog"},
             {{"settings", "colour", "1"}, "unknown setting"},
             {{"settings", "log", "1", "field_threshold", "-5"}, "from 1 to 16384"}};
  // The list tries both ends of the threshold range, 0 and 16385 being one step outside it, a
  // number followed by a letter, and a YUY2 setting given an RGB method.
  for (const Bad& b : bad) {
    RunResult r = Run(b.args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
  // Nothing of a refused command was written, not even its good pairs.
  std::string last = settingsText();
  // The last bad command holds a good pair first, log 1. The file still says log=0 from before, so
  // writing the pairs one at a time would show here as a change.
  EXPECT_EQ(last, after);
}

// --- files written by other programs ---------------------------------------------------------

Bytes Chunk(std::uint32_t id, const Bytes& data) {
  // Writes the 8-byte RIFF chunk header, the id and then the length. The length counts the data
  // alone: the zero byte added after odd data keeps the next chunk on an even offset but is not
  // counted. 1001 bytes of data give a length of 1001 and a chunk of 8 + 1001 + 1 = 1010 bytes.
  Bytes out(8);
  Put32(out.data(), id);
  Put32(out.data() + 4, static_cast<std::uint32_t>(data.size()));
  out = Concat({out, data});
  if (data.size() % 2) out.push_back(0);
  return out;
}

// Builds a RIFF or LIST chunk, whose data is a four-byte type followed by whole chunks. The length
// counts the type but not the 8 header bytes: a list with one empty chunk has length 4 + 8 = 12
// and takes 20 bytes. No padding is needed, as the children come from Chunk or List and have even
// sizes.
Bytes List(std::uint32_t head, std::uint32_t type, const std::vector<Bytes>& children) {
  Bytes body(4);
  Put32(body.data(), type);
  body = Concat({body, Concat(children)});
  Bytes out(8);
  Put32(out.data(), head);
  Put32(out.data() + 4, static_cast<std::uint32_t>(body.size()));
  return Concat({out, body});
}

// The frames of one of our files, rewritten as an AVI 1.0 file with JUNK, 'idx1' and no
// OpenDML parts; `dropSecond` adds an empty chunk (a dropped frame) after the first.
Bytes AsPlainAvi(const std::string& path, bool dropSecond) {
  AviFile avi;
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and this
  // function returns one.
  EXPECT_TRUE(OpenAvi(path, avi).ok());
  // The stream header is zero except for the type, the handler and the two numbers of the frame
  // rate. Its frame count stays 0, so a reader has to get the number of frames from the index or
  // the chunks.
  Bytes strh(56, 0);
  Put32(strh.data(), kVids);
  Put32(strh.data() + 4, Fourcc("qvnt"));
  Put32(strh.data() + 20, avi.info.scale);
  Put32(strh.data() + 24, avi.info.rate);
  Bytes hdrl = List(kList, kHdrl, {Chunk(kAvih, Bytes(56, 0)),
                                   List(kList, kStrl, {Chunk(kStrh, strh),
                                                       Chunk(kStrf, avi.info.format)})});
  std::vector<Bytes> chunks;
  Bytes idx1;
  // Index offsets are counted from the 'movi' type code, which takes four bytes, so the first
  // chunk is at 4.
  std::uint32_t offset = 4;
  for (std::size_t i = 0; i < avi.frames.size(); ++i) {
    Bytes data;
    EXPECT_TRUE(ReadAviFrame(avi, i, data).ok());
    std::vector<Bytes> these = {Chunk(kVideoChunk, data)};
    // An empty video chunk is how AVI files mark a dropped frame: it has an index entry and a
    // place in time, and the player shows the previous picture again.
    if (dropSecond && i == 0) these.push_back(Chunk(kVideoChunk, {}));
    for (const Bytes& chunk : these) {
      // One 16-byte index entry: id, flags, offset and length. The length is read back from the
      // chunk's own header, so it leaves out the header and the padding byte.
      Bytes entry(16);
      Put32(entry.data(), kVideoChunk);
      Put32(entry.data() + 4, kKeyFrameFlag);
      Put32(entry.data() + 8, offset);
      Put32(entry.data() + 12, Get32(chunk.data() + 4));
      idx1 = Concat({idx1, entry});
      // Moves on by the full chunk, header and padding included. After a first chunk with 5 bytes
      // of data the next offset is 4 + 8 + 5 + 1 = 18.
      offset += static_cast<std::uint32_t>(chunk.size());
      chunks.push_back(chunk);
    }
  }
  // The JUNK chunk has an odd length on purpose: a reader that forgets the padding byte after it
  // would look for the 'movi' list one byte too early.
  return List(kRiff, kAvi, {hdrl, Chunk(kJunk, Bytes(1001, 0)), List(kList, kMovi, chunks),
                            Chunk(kIdx1, idx1)});
}

// Covers the older AVI layout first without and then with a dropped frame, so a failure tells
// whether the layout or the repeated frame is at fault.
TEST_F(Cli, DecodesPlainAviFilesAndRepeatsDroppedFrames) {
  WriteFileBytes(F("in.y4m"), MakeY4m(24, 6, 3));
  ExpectOk(Run({"encode", "-q", F("in.y4m"), F("ours.avi")}));
  WriteFileBytes(F("plain.avi"), AsPlainAvi(F("ours.avi"), false));
  ExpectOk(Run({"decode", "-q", F("plain.avi"), F("plain.y4m")}));
  EXPECT_EQ(ReadFileBytes(F("plain.y4m")), ReadFileBytes(F("in.y4m")));
  RunResult info = Run({"info", F("plain.avi")});
  EXPECT_NE(info.out.find("idx1"), std::string::npos) << info.out;

  WriteFileBytes(F("dropped.avi"), AsPlainAvi(F("ours.avi"), true));
  ExpectOk(Run({"decode", "-q", "--raw", "yuy2", F("dropped.avi"), F("dropped.raw")}));
  Bytes raw = ReadFileBytes(F("dropped.raw"));
  const std::size_t frame = 24 * 6 * 2;
  // Three coded frames and one dropped frame make four frames in the output; a decoder that
  // skipped the empty chunk would write three.
  ASSERT_EQ(raw.size(), 4 * frame);
  EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + frame, raw.begin() + frame));
  // A range that starts on the dropped frame starts with the frame it repeats.
  ExpectOk(Run({"decode", "-q", "--frames", "1:3", "--raw", "yuy2", F("dropped.avi"),
                F("range.raw")}));
  // The range 1:3 leaves out its end, so it covers frames 1 and 2, bytes 288 to 863 of the full
  // output. Frame 1 is the empty chunk, so decode must go back to frame 0 for its picture.
  EXPECT_EQ(ReadFileBytes(F("range.raw")), Bytes(raw.begin() + frame, raw.begin() + 3 * frame));
}

// --- bad input ----------------------------------------------------------------------------------

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "@name" is a file of the test folder
  // A part of the expected error text. It is specific to the case, so a run that fails for another
  // reason does not count as a pass.
  const char* message;
};

class BadInput : public Cli, public ::testing::WithParamInterface<BadCase> {
 protected:
  // Makes all inputs for every case, needed or not, so the table of cases can stay plain data. It
  // is called from the test body, after SetUp has prepared the settings folder.
  void MakeInputs() {
    WriteFileBytes(F("good.y4m"), MakeY4m(16, 4, 2));
    Bytes good = ReadFileBytes(F("good.y4m"));
    // The second frame, number 1, lacks 5 of its 128 bytes.
    WriteFileBytes(F("cut.y4m"), Bytes(good.begin(), good.end() - 5));
    // A header and a marker without any pixels are enough: the format must be refused from the
    // header, before a frame is read.
    WriteFileText(F("c444.y4m"), "YUV4MPEG2 W16 H4 F25:1 C444\nFRAME\n");
    WriteFileText(F("c420p10.y4m"), "YUV4MPEG2 W16 H4 F25:1 C420p10\nFRAME\n");
    WriteFileText(F("mangled.y4m"), "YUV4MPEG2 W16 H4 F25:1 C422\nFRAMEX\n");
    WriteFileText(F("notvideo.bin"), "hello, this is no video");
    // 84 bytes fit both uses of this file: three 7x2 frames of YUY2 at 28 bytes, or two of bgr24
    // at 42. The odd width is then the one thing wrong.
    WriteFileBytes(F("odd.raw"), Bytes(7 * 2 * 2 * 3, 1));
    // An 8x2 YUY2 frame has 32 bytes, so 100 bytes are three frames with 4 bytes left over.
    WriteFileBytes(F("short.raw"), Bytes(100, 1));
    // A recognisable content instead of a video, so that an overwritten or emptied file can be
    // told from an untouched one.
    WriteFileText(F("existing.avi"), "keep me");
    WriteFileText(F("existing.y4m"), "keep me");
    ASSERT_EQ(Run({"encode", "-q", F("good.y4m"), F("good.avi")}).exitCode, 0);
    Bytes avi = ReadFileBytes(F("good.avi"));
    WriteFileBytes(F("cut.avi"), Bytes(avi.begin(), avi.end() - 100));
    Bytes damaged = avi;
    // The first frame's chunk header in 'movi'.
    std::size_t movi = 0;
    // Finds the 'movi' list first and starts the second search there. The chunk id can also occur
    // earlier, since an OpenDML index in the stream header names the chunks it covers.
    for (std::size_t i = 0; i + 4 <= damaged.size(); ++i) {
      if (Get32(&damaged[i]) == kMovi) {
        movi = i;
        break;
      }
    }
    for (std::size_t i = movi; i + 4 <= damaged.size(); ++i) {
      if (Get32(&damaged[i]) == kVideoChunk) {
        movi = i;
        break;
      }
    }
    // Only the id is changed. The index still points at this place, so a reader that compares the
    // two finds a chunk that is not a video frame.
    Put32(&damaged[movi], Fourcc("junk"));
    WriteFileBytes(F("damaged.avi"), damaged);
    WriteFileBytes(F("rgb.raw"), MakeRaw(FrameLayout{PixelFormat::Bgr24, 8, 2}, 1));
    ASSERT_EQ(Run({"encode", "-q", "--raw", "8x2:bgr24", F("rgb.raw"), F("rgb.avi")}).exitCode, 0);
#if defined(VINTRELS_HAVE_PNG)
    // 48 bytes, enough for both shapes used: 3x4 and 4x3 RGB pictures take 36 bytes each. mix0 and
    // mix1 have the same number of pixels, so they can be told apart only by width and height.
    Bytes wide(4 * 3 * 2 * 2, 7);
    ASSERT_TRUE(WritePng(F("one.png"), wide.data(), 3, 4, false).ok());
    ASSERT_TRUE(WritePng(F("mix0.png"), wide.data(), 4, 3, false).ok());
    ASSERT_TRUE(WritePng(F("mix1.png"), wide.data(), 3, 4, false).ok());
#endif
  }
};

TEST_P(BadInput, FailsWithItsMessageAndLeavesNothingBehind) {
  MakeInputs();
  // Taken after the inputs exist, so the comparison below sees just what the failing command added
  // or removed, including a half-written output.
  std::vector<std::string> before = Files();
  std::vector<std::string> args;
  // A leading @ turns the rest into a path in the test folder; other arguments, such as options
  // and "-", pass unchanged. "@no/out.avi" names a folder that does not exist.
  for (const std::string& a : GetParam().args) args.push_back(a[0] == '@' ? F(a.substr(1)) : a);
  RunResult r = Run(args);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(Files(), before) << r.err;
  // The list of names would stay the same if an existing file were overwritten, so the contents
  // are checked too.
  EXPECT_EQ(ReadFileBytes(F("existing.avi")), Text("keep me"));
  EXPECT_EQ(ReadFileBytes(F("existing.y4m")), Text("keep me"));
}

// One test for each refusal, named after its cause. The block for PNG builds begins with its own
// comma, which keeps the argument list valid whether or not the block is compiled in.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        // encode and verify keep the whole frames of a cut input (exit_status_test.cpp);
        // --strict refuses it.
        BadCase{"TruncatedY4m", {"verify", "--strict", "@cut.y4m"}, "frame 1 has"},
        BadCase{"MalformedY4m", {"encode", "@mangled.y4m", "@out.avi"}, "does not start with FRAME"},
        // What no 4:2:2 stream holds without loss, with the conversion that works.
        BadCase{"Chroma444", {"encode", "@c444.y4m", "@out.avi"},
                "4:4:4, which a 4:2:2 stream cannot hold without loss: convert it to 8-bit 4:2:2 "
                "first, to C422 (pixel format yuv422p)"},
        BadCase{"TenBit420", {"verify", "@c420p10.y4m"},
                "10-bit samples; only 8-bit samples are coded: convert it to 8 bits first, to "
                "C420jpeg (pixel format yuv420p)"},
        BadCase{"UnknownInput", {"encode", "@notvideo.bin", "@out.avi"}, "cannot tell what"},
        BadCase{"RawSizeMismatch",
                {"encode", "--strict", "--raw", "8x2:yuy2", "@short.raw", "@out.avi"},
                "not a multiple of the 32 bytes"},
        BadCase{"RawOddWidth", {"encode", "--raw", "7x2:yuy2", "@odd.raw", "@out.avi"},
                "need an even width"},
        BadCase{"ConvertOddWidth",
                {"encode", "--raw", "7x2:bgr24", "--rgb-method", "convert", "@odd.raw", "@out.avi"},
                "the width 7 is odd"},
        BadCase{"RawBadSpec", {"encode", "--raw", "8x2", "@short.raw", "@out.avi"},
                "WIDTHxHEIGHT:FORMAT"},
        BadCase{"OutputExists", {"encode", "@good.y4m", "@existing.avi"}, "use -y"},
        BadCase{"OutputIsInput", {"encode", "-y", "@good.y4m", "@good.y4m"}, "is the input"},
        BadCase{"OutputFolderMissing", {"encode", "@good.y4m", "@no/out.avi"}, "does not exist"},
        BadCase{"EncodeToStdout", {"encode", "@good.y4m", "-"}, "must be a file"},
        BadCase{"BadMethod", {"encode", "--yuy2-method", "best", "@good.y4m", "@out.avi"},
                "choose one of left, gradient, median"},
        BadCase{"BadThreshold", {"encode", "--field-threshold", "0", "@good.y4m", "@out.avi"},
                "from 1 to 16384"},
        BadCase{"BadRate", {"encode", "--rate", "fast", "@good.y4m", "@out.avi"}, "bad frame rate"},
        BadCase{"BadJobs", {"encode", "-j", "0", "@good.y4m", "@out.avi"}, "from 1 to 256"},
        BadCase{"UnknownOption", {"encode", "--colour", "@good.y4m", "@out.avi"}, "unknown option"},
        BadCase{"MissingInput", {"encode", "@nothing.y4m", "@out.avi"}, "cannot open"},
        // Damaged files are read up to the damage unless --strict (damage_test.cpp).
        BadCase{"TruncatedAvi", {"decode", "--strict", "@cut.avi", "@out.y4m"}, "truncated"},
        BadCase{"DamagedAvi", {"decode", "--strict", "@damaged.avi", "@out.y4m"}, "corrupt"},
        BadCase{"NotAnAvi", {"decode", "@good.y4m", "@out.y4m"}, "not an AVI file"},
        BadCase{"InfoTruncated", {"info", "--strict", "@cut.avi"}, "truncated"},
        BadCase{"Y4mFromRgb", {"decode", "@rgb.avi", "@out.y4m"}, "needs a YUY2 stream"},
        BadCase{"RawYuvFromRgb", {"decode", "--raw", "uyvy", "@rgb.avi", "@out.raw"},
                "needs a YUY2 stream"},
        BadCase{"UnknownOutputKind", {"decode", "@good.avi", "@out.txt"}, "cannot tell what to write"},
        BadCase{"RawUnderAnotherLayoutsName", {"decode", "--raw", "bgr24", "@good.avi", "@out.rgba"},
                "name it .bgr24"},
        BadCase{"RawUnderAY4mName", {"decode", "--raw", "yuy2", "@good.avi", "@out.y4m"},
                "writes raw yuy2 frames"},
        BadCase{"EncodeToAnotherKind", {"encode", "@good.y4m", "@out.mkv"}, "name the output .avi"},
        BadCase{"MissingOutput", {"encode", "@good.y4m"}, "OUTPUT.avi is missing"},
        BadCase{"ExtraArgument", {"info", "@good.avi", "@more.avi"}, "one argument too many"},
        BadCase{"DecodeOutputExists", {"decode", "@good.avi", "@existing.y4m"}, "use -y"},
        BadCase{"VerifyTruncated", {"verify", "--strict", "@cut.y4m"}, "truncated"}
#if defined(VINTRELS_HAVE_PNG)
        ,
        BadCase{"PngOddWidthToYuy2", {"encode", "--rgb-method", "convert", "@one.png", "@out.avi"},
                "odd"},
        BadCase{"PngSizesDiffer", {"encode", "@mix%d.png", "@out.avi"}, "unlike the first"},
        BadCase{"PngMissing", {"encode", "@none%d.png", "@out.avi"}, "no picture matches"}
#endif
        ),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(VINTRELS_HAVE_PNG)
// Writes the picture with libpng directly, because WritePng has no parameter for the bit depth.
TEST_F(Cli, SixteenBitPicturesAreRefused) {
  std::FILE* file = std::fopen(F("deep.png").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 2, 2, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One row of 2 pixels with 3 channels of 2 bytes each, 12 bytes. It is written twice to fill the
  // 2x2 picture.
  Bytes row(2 * 3 * 2, 9);
  for (int y = 0; y < 2; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Destroying libpng's structures does not close the file. It has to be closed here so that all
  // bytes are on disk before the program reads it.
  std::fclose(file);
  RunResult r = Run({"encode", F("deep.png"), F("out.avi")});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("16-bit RGB picture; only 8-bit pictures"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("convert it to 8 bits first"), std::string::npos) << r.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"deep.png"});
}
#endif

// Help that was asked for goes to standard output with status 0, while the same kind of text after
// a mistake goes to standard error with another status.
TEST_F(Cli, EveryCommandHasHelp) {
  for (const char* command : {"encode", "decode", "info", "verify", "settings"}) {
    RunResult r = Run({command, "--help"});
    ExpectOk(r);
    EXPECT_NE(r.out.find(std::string("usage: vintrels ") + command), std::string::npos) << r.out;
  }
  RunResult none = Run({});
  EXPECT_NE(none.exitCode, 0);
  EXPECT_NE(none.err.find("commands:"), std::string::npos);
  RunResult wrong = Run({"transcode"});
  EXPECT_NE(wrong.exitCode, 0);
  EXPECT_NE(wrong.err.find("unknown command"), std::string::npos);
  RunResult missing = Run({"encode", F("x.y4m")});
  // A mistake in the command line has its own status, 2. The input x.y4m does not exist either, so
  // the arguments must be checked before the file is opened.
  EXPECT_EQ(missing.exitCode, 2);
}

// The test captures standard error, so it is not a terminal. A progress line that redraws itself
// with carriage returns would fill a log with rubbish; the closing summary is still wanted, and -q
// removes that as well.
TEST_F(Cli, NoProgressLineWhenTheOutputIsNoTerminal) {
  WriteFileBytes(F("in.y4m"), MakeY4m(16, 4, 2));
  RunResult r = Run({"encode", F("in.y4m"), F("a.avi")});
  ExpectOk(r);
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  EXPECT_NE(r.err.find("ratio"), std::string::npos);  // the summary
  RunResult quiet = Run({"encode", "-q", "-y", F("in.y4m"), F("a.avi")});
  EXPECT_EQ(quiet.err, "");
}

// The lines of `text` that are JSON objects, parsed; every other line is left alone.
std::vector<testing::JsonValue> JsonLines(const std::string& text) {
  std::vector<testing::JsonValue> objects;
  std::size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline is kept: find then returns npos, the largest value, and min
    // brings it down to the end of the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] == '{') {
      testing::JsonValue value;
      std::string error;
      // A line that starts like an object but does not parse is a failure, not a line to skip.
      EXPECT_TRUE(testing::ParseJson(line, value, error)) << error << "\n" << line;
      objects.push_back(value);
    }
    start = end + 1;
  }
  return objects;
}

// --progress=json: one object a line, the last one when the run is done; -q alone, or
// --progress=none, keeps standard error quiet.
TEST_F(Cli, ProgressForPrograms) {
  WriteFileBytes(F("in.y4m"), MakeY4m(32, 8, 3));
  // The size of the pixels, 1536 bytes. The Y4M header and frame markers are left out, so the
  // program must count frame data and not file length.
  const double raw = 3 * 32 * 8 * 2;
  struct Case {
    std::vector<std::string> args;
    const char* command;
    bool decoding;
  } cases[] = {
      {{"encode", "-q", "--progress=json", F("in.y4m"), F("a.avi")}, "encode", false},
      {{"decode", "-q", "--progress", "json", F("a.avi"), F("back.y4m")}, "decode", true},
      {{"verify", "-q", "--progress=json", F("in.y4m")}, "verify", false},
  };
  // The order of the cases matters: decode reads the a.avi that the encode case has just written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RunResult r = Run(c.args);
    ExpectOk(r);
    const std::vector<testing::JsonValue> objects = JsonLines(r.err);
    ASSERT_FALSE(objects.empty()) << r.err;
    // With -q nothing but the objects.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              static_cast<std::ptrdiff_t>(objects.size()))
        << r.err;
    const testing::JsonValue& last = objects.back();
    EXPECT_EQ(last.At("command")->text, c.command);
    EXPECT_EQ(last.At("frames")->number, 3);
    EXPECT_EQ(last.At("total_frames")->number, 3);
    // The uncompressed side depends on the direction: it is the output for decode and the input
    // for encode and verify. The other side has no fixed size to expect, so it only has to be
    // above zero.
    EXPECT_EQ(last.At(c.decoding ? "bytes_out" : "bytes_in")->number, raw);
    EXPECT_GT(last.At(c.decoding ? "bytes_in" : "bytes_out")->number, 0);
    EXPECT_GE(last.At("elapsed_seconds")->number, 0);
    // Only the type is checked, since the speed differs from run to run.
    EXPECT_EQ(last.At("frames_per_second")->kind, testing::JsonValue::Number);
    EXPECT_TRUE(last.At("done")->boolean);
  }
  // Without -q, so this shows that --progress=none removes the progress and leaves the summary.
  RunResult none = Run({"encode", "-y", "--progress=none", F("in.y4m"), F("a.avi")});
  ExpectOk(none);
  EXPECT_EQ(none.err.find('{'), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("ratio"), std::string::npos) << none.err;  // the summary
  RunResult bad = Run({"encode", "-y", "--progress=bar", F("in.y4m"), F("a.avi")});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("--progress takes auto, json or none, not \"bar\""), std::string::npos)
      << bad.err;
}

#if !defined(_WIN32)
// Into a log, a plain line every few seconds: a run that waits on its input still shows it
// lives, without the carriage returns of a terminal.
TEST_F(Cli, ALogGetsAPlainProgressLine) {
  const Bytes frames = MakeY4m(32, 8, 3);
  WriteFileBytes(F("in.y4m"), frames);
  // The length of the header and the first frame, found by taking off the two last frames. Each is
  // 32 * 8 * 2 = 512 bytes plus the 6 of "FRAME" and its newline.
  const std::size_t firstFrame = frames.size() - 2 * (32 * 8 * 2 + 6);
  // Sends one whole frame, pauses, then sends the rest; tail counts bytes from 1, hence the + 1.
  // The pause must outlast the interval between progress lines. Built-in tables are needed because
  // fitting would hold the first frame back to wait for more.
  const std::string script =
      "{ head -c " + std::to_string(firstFrame) + " '" + F("in.y4m") + "'; sleep 6; tail -c +" +
      std::to_string(firstFrame + 1) + " '" + F("in.y4m") + "'; } | VINTRELS_CONFIG_DIR='" +
      config + "' '" + testing::CliPath() + "' encode --tables builtin - '" + F("out.avi") +
      "' 2>'" + F("err.txt") + "'";
  // encode is the last command of the pipeline, so this status is its own.
  ASSERT_EQ(std::system(script.c_str()), 0);
  const Bytes said = ReadFileBytes(F("err.txt"));
  const std::string err(said.begin(), said.end());
  EXPECT_NE(err.find("vintrels encode: 1 frame, "), std::string::npos) << err;
  EXPECT_NE(err.find(" frames/s, ratio "), std::string::npos) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  EXPECT_EQ(err.find('\033'), std::string::npos) << err;
}
#endif

// info --json: what info prints, as one object whose every field --help names.
TEST_F(Cli, InfoAsJson) {
  WriteFileBytes(F("in.y4m"), MakeY4m(64, 24, 12));
  // The byte E9 is no valid UTF-8 by itself, so the JSON must hold the replacement character
  // U+FFFD, the bytes EF BF BD, in its place. The dot after it is no hexadecimal digit and so ends
  // the escape. A threshold of 20 makes the 24-line frames two fields.
  ExpectOk(Run({"encode", "-q", "--field-threshold", "20", F("in.y4m"), F("caf\xE9.avi")}));
  RunResult r = Run({"info", "--json", F("caf\xE9.avi")});
  ExpectOk(r);
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  testing::JsonValue info;
  std::string error;
  ASSERT_TRUE(testing::ParseJson(r.out, info, error)) << error << "\n" << r.out;
  // The name's Latin-1 byte cannot stand in JSON.
  EXPECT_EQ(info.At("file")->text, F("caf\xEF\xBF\xBD.avi"));
  struct Number {
    // A dotted path leads into nested objects: "method.code" is the field `code` of the object
    // `method`.
    const char* path;
    double value;
  } numbers[] = {{"width", 64},
                 {"height", 24},
                 {"frames", 12},
                 {"duration_seconds", 0.48},
                 {"rate_numerator", 25},
                 {"rate_denominator", 1},
                 {"frames_per_second", 25},
                 {"method.code", 2},
                 {"real_depth_bits", 16},
                 {"tables.builtin_cost.measured_frames", 8},
                 {"fields.threshold", 20},
                 {"index.riff_count", 1},
                 {"raw_bytes", 12 * 64 * 24 * 2}};
  for (const Number& n : numbers) {
    ASSERT_NE(info.At(n.path), nullptr) << n.path;
    // An exact comparison, also for 12 / 25 = 0.48: the number must be printed with enough digits
    // to read back as the same double.
    EXPECT_EQ(info.At(n.path)->number, n.value) << n.path;
  }
  struct Word {
    const char* path;
    const char* value;
  } words[] = {{"stream.kind", "yuy2"},   {"stream.fourcc", "QVNT"}, {"method.name", "median"},
               {"method.header_layout", "current"}, {"tables.kind", "fitted"},
               {"fields.origin", "recorded"},        {"index.kind", "opendml"}};
  for (const Word& w : words) {
    ASSERT_NE(info.At(w.path), nullptr) << w.path;
    EXPECT_EQ(info.At(w.path)->text, w.value) << w.path;
  }
  EXPECT_TRUE(info.At("fields.coded_as_fields")->boolean);
  // With the default of 288 another program would take the 24 lines for one picture, so the object
  // has to say that the threshold is needed.
  EXPECT_TRUE(info.At("fields.other_programs_need_threshold")->boolean);
  EXPECT_TRUE(info.At("tables.valid")->boolean);
  // The same numbers as the text.
  RunResult text = Run({"info", F("caf\xE9.avi")});
  const double coded = info.At("coded_bytes")->number;
  // Works the ratio out from the JSON numbers and looks for it, to three decimals, in the text, so
  // the two forms of output cannot drift apart.
  EXPECT_NE(text.out.find(Format("%.3f:1", static_cast<double>(12 * 64 * 24 * 2) / coded)),
            std::string::npos)
      << text.out;

  // Every field is named in the help text, which documents them.
  const std::string help = Run({"info", "--help"}).out;
  // A list of objects still to visit, starting with the whole answer. It holds pointers into
  // `info`, so `info` must not be parsed into again until the loop is done.
  std::vector<std::pair<std::string, const testing::JsonValue*>> pending = {{"", &info}};
  while (!pending.empty()) {
    const testing::JsonValue* object = pending.back().second;
    pending.pop_back();
    // Bound by reference on purpose: the address of `value` is stored for later, and a copy would
    // be gone at the end of the pass.
    for (const auto& [name, value] : object->fields) {
      EXPECT_NE(help.find(name), std::string::npos) << name;
      if (value.kind == testing::JsonValue::Object) pending.push_back({name, &value});
    }
  }

  // A raw stream has no method, tables or fields; built-in tables have no cost.
  FrameLayout g{PixelFormat::Bgr24, 18, 4};
  WriteFileBytes(F("in.raw"), MakeRaw(g, 2));
  ExpectOk(Run({"encode", "-q", "--tables", "builtin", "--raw", "18x4:bgr24", F("in.raw"),
                F("rgb.avi")}));
  ASSERT_TRUE(testing::ParseJson(Run({"info", "--json", F("rgb.avi")}).out, info, error)) << error;
  EXPECT_EQ(info.At("stream.kind")->text, "rgb");
  EXPECT_EQ(info.At("method.name")->text, "gradient-decorr");
  EXPECT_EQ(info.At("tables.kind")->text, "builtin");
  // The key is still there with the value null, so a program reading the object can rely on the
  // same set of names for every file.
  EXPECT_EQ(info.At("tables.builtin_cost")->kind, testing::JsonValue::Null);
  EXPECT_EQ(info.At("fields.origin")->text, "recorded");  // every file of the tool records it
  EXPECT_EQ(info.At("source")->kind, testing::JsonValue::Null);
  EXPECT_EQ(info.At("display")->kind, testing::JsonValue::Null);

  // An uncompressed capture, written as other programs write one.
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 18;
  header.biHeight = 4;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  // 18 pixels of 3 bytes are 54, and bitmap rows are padded to a multiple of 4, so a row takes 56
  // bytes and the four rows 224.
  header.biSizeImage = 56 * 4;
  AviVideoInfo capture;
  const auto* headerBytes = reinterpret_cast<const std::uint8_t*>(&header);
  // The stream format is kept as plain bytes, so the header is copied as it lies in memory.
  capture.format.assign(headerBytes, headerBytes + sizeof header);
  capture.handler = 0;
  capture.rate = 25;
  capture.scale = 1;
  capture.width = 18;
  capture.height = 4;
  {
    // The calls depend on each other in this order: create the output, begin the AVI, append
    // frames, finish the AVI and commit. The block ends the lifetime of writer and output before
    // info opens the file.
    PendingOutput output;
    ASSERT_TRUE(CreatePendingOutput(F("capture.avi"), false, {}, output).ok());
    AviWriter writer;
    ASSERT_TRUE(BeginAvi(writer, output, capture).ok());
    const Bytes frame(56 * 4, 7);
    ASSERT_TRUE(AppendAviFrame(writer, frame.data(), static_cast<std::uint32_t>(frame.size())).ok());
    ASSERT_TRUE(FinishAvi(writer).ok());
    ASSERT_TRUE(CommitOutput(output).ok());
  }
  r = Run({"info", "--json", F("capture.avi")});
  ExpectOk(r);
  ASSERT_TRUE(testing::ParseJson(r.out, info, error)) << error << "\n" << r.out;
  EXPECT_EQ(info.At("stream.kind")->text, "raw-rgb24");
  EXPECT_FALSE(info.At("stream.coded")->boolean);
  // These parts describe coded streams. An uncompressed one must give null for them and not
  // made-up defaults.
  for (const char* none : {"method", "tables", "fields"}) {
    EXPECT_EQ(info.At(none)->kind, testing::JsonValue::Null) << none;
  }
  EXPECT_EQ(info.At("real_depth_bits")->number, 24);
}

// --- real pictures ----------------------------------------------------------------------------

TEST_F(Cli, CorpusFramesRoundTrip) {
  // The path is fixed when the tests are built. The pictures may be absent on a given machine, in
  // which case the test is reported as skipped and not as failed.
  const std::string corpus = VINTRELS_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  struct Entry {
    const char* file;
    const char* layout;
  } entries[] = {{"/720x576/flower.yuy2", "720x576:yuy2"},
                 {"/720x576/forest.bgr24", "720x576:bgr24"},
                 {"/720x576/kite.bgra_alpha", "720x576:bgra"}};
  for (const Entry& e : entries) {
    // Passes over a picture that is not there, so a corpus with some of the files can still be
    // used.
    if (!fs::exists(corpus + e.file)) continue;
    // verify codes and decodes without leaving a file, which suits large pictures. With 576 lines
    // they are above the default threshold, so they are coded as two fields. Raw files have no
    // header, so the size and layout have to be given.
    RunResult r = Run({"verify", "--raw", e.layout, "--bottom-up", corpus + e.file});
    ExpectOk(r);
    EXPECT_NE(r.out.find("bit-exact"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vintrels::cli
