// How every command ends: one table of exit statuses, cut inputs met one way, and SIGINT or
// SIGTERM stopping each command with what it wrote so far complete.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/files/avi_reader.h"
#include "cli/files/frames.h"
#include "cli/support/test_support.h"

namespace vintrels::cli {
namespace {

namespace fs = std::filesystem;
using testing::MakeY4m;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::SmoothBytes;
using testing::TempDir;
using testing::WriteFileBytes;

using Bytes = std::vector<std::uint8_t>;

class ExitStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
    config = dir.File(".config");
    fs::create_directory(config);
  }

  std::vector<std::string> Environment() const { return {"VINTRELS_CONFIG_DIR=" + config}; }

  RunResult Run(const std::vector<std::string>& args, const std::string& stdinPath = "") {
    return testing::RunCli(args, stdinPath, Environment());
  }

  std::string F(const std::string& name) const { return dir.File(name); }

  // Entries of the test folder that start with a dot (pending outputs), but the settings.
  std::vector<std::string> Hidden() const {
    std::vector<std::string> names;
    for (const std::string& name : dir.Entries()) {
      if (name[0] == '.' && name != ".config") names.push_back(name);
    }
    return names;
  }

  TempDir dir;
  std::string config;
};

// --- the table ---------------------------------------------------------------------------

struct StatusCase {
  const char* name;
  std::vector<std::string> args;  // "@name" is a file of the test folder
  int status;
};

class StatusTable : public ExitStatus, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTable, IsTheOneOfTheManualPage) {
  WriteFileBytes(F("in.y4m"), MakeY4m(16, 4, 2));
  ASSERT_EQ(Run({"encode", "-q", F("in.y4m"), F("in.avi")}).exitCode, 0);
  const Bytes avi = ReadFileBytes(F("in.avi"));
  WriteFileBytes(F("cut.avi"), Bytes(avi.begin(), avi.end() - 40));
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(a[0] == '@' ? F(a.substr(1)) : a);
  const RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, GetParam().status) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusTable,
    ::testing::Values(
        StatusCase{"Help", {"encode", "--help"}, 0},
        // A wrong command line, bad values among it: 2.
        StatusCase{"UnknownCommand", {"transcode", "@in.y4m"}, 2},
        StatusCase{"UnknownOption", {"encode", "--colour", "@in.y4m", "@out.avi"}, 2},
        StatusCase{"MissingArgument", {"encode", "@in.y4m"}, 2},
        StatusCase{"BadMethod", {"encode", "--yuy2-method", "foo", "@in.y4m", "@out.avi"}, 2},
        StatusCase{"NoJobs", {"encode", "-j", "0", "@in.y4m", "@out.avi"}, 2},
        StatusCase{"NoRate", {"encode", "--rate", "0", "@in.y4m", "@out.avi"}, 2},
        StatusCase{"RawWithoutLayout", {"encode", "--raw", "640x480", "@in.y4m", "@out.avi"}, 2},
        StatusCase{"BadProgress", {"encode", "--progress=xml", "@in.y4m", "@out.avi"}, 2},
        StatusCase{"BadTables", {"encode", "--tables", "foo", "@in.y4m", "@out.avi"}, 2},
        StatusCase{"StrictAndKeepGoing", {"decode", "--strict", "--keep-going", "@in.avi",
                                          "@out.y4m"}, 2},
        StatusCase{"UnknownOutputKind", {"decode", "@in.avi", "@out.txt"}, 2},
        StatusCase{"UnknownSetting", {"settings", "foo", "bar"}, 2},
        StatusCase{"BadSettingValue", {"settings", "threads", "99"}, 2},
        StatusCase{"SettingWithoutValue", {"settings", "log"}, 2},
        // Any other error: 1.
        StatusCase{"MissingInput", {"encode", "@none.y4m", "@out.avi"}, 1},
        StatusCase{"TakenOutput", {"encode", "@in.y4m", "@in.avi"}, 1},
        // Damaged input, gone past or refused: 3.
        StatusCase{"DamagedDecoded", {"decode", "@cut.avi", "@out.y4m"}, 3},
        StatusCase{"DamagedKeptGoing", {"decode", "--keep-going", "@cut.avi", "@out.y4m"}, 0},
        StatusCase{"DamagedRefused", {"decode", "--strict", "@cut.avi", "@out.y4m"}, 3},
        StatusCase{"DamagedInfoRefused", {"info", "--strict", "@cut.avi"}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- cut inputs --------------------------------------------------------------------------

struct CutCase {
  const char* name;
  bool raw;   // raw frames, else y4m
  bool pipe;  // on standard input, else a file
};

class CutInput : public ExitStatus, public ::testing::WithParamInterface<CutCase> {};

// A y4m stream cut inside a frame and raw frames whose last one is cut, from a file or a
// pipe: the whole frames are coded (or verified), a warning says where the input ends, and
// the status is 3; 0 with --keep-going; --strict refuses the input and writes nothing.
TEST_P(CutInput, KeepsTheWholeFramesWarnsAndSaysSo) {
  const CutCase& c = GetParam();
  const FrameLayout geometry{PixelFormat::Yuy2, 16, 4};
  Bytes whole, two;
  for (int f = 0; f < 3; ++f) {
    const Bytes frame = SmoothBytes(geometry.width, geometry.height, 2, f, 5);
    whole.insert(whole.end(), frame.begin(), frame.end());
    if (f < 2) two.insert(two.end(), frame.begin(), frame.end());
  }
  if (!c.raw) {
    whole = MakeY4m(16, 4, 3);
    two = MakeY4m(16, 4, 2);
  }
  WriteFileBytes(F("cut.in"), Bytes(whole.begin(), whole.end() - 20));
  std::vector<std::string> lead = {"-q", "-y"};
  if (c.raw) lead.insert(lead.end(), {"--raw", "16x4:yuy2"});
  const std::string input = c.pipe ? "-" : F("cut.in");
  const std::string stdinPath = c.pipe ? F("cut.in") : "";
  const std::string back = F(c.raw ? "back.yuy2" : "back.y4m");

  for (const char* rule : {"", "--keep-going", "--strict"}) {
    SCOPED_TRACE(*rule ? rule : "default");
    std::vector<std::string> args = {"encode"};
    args.insert(args.end(), lead.begin(), lead.end());
    if (*rule) args.push_back(rule);
    fs::remove(F("out.avi"));
    args.insert(args.end(), {input, F("out.avi")});
    RunResult r = Run(args, stdinPath);
    EXPECT_EQ(r.exitCode, std::string(rule) == "--keep-going" ? 0 : 3) << r.err;
    if (std::string(rule) == "--strict") {
      EXPECT_NE(r.err.find("error:"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(F("out.avi")));
      EXPECT_TRUE(Hidden().empty());
    } else {
      EXPECT_NE(r.err.find("2 whole frames"), std::string::npos) << r.err;
      ASSERT_EQ(Run({"decode", "-q", "-y", F("out.avi"), back}).exitCode, 0);
      EXPECT_EQ(ReadFileBytes(back), two);
    }

    args[0] = "verify";
    args.erase(args.begin() + 2);  // -y
    args.pop_back();
    r = Run(args, stdinPath);
    EXPECT_EQ(r.exitCode, std::string(rule) == "--keep-going" ? 0 : 3) << r.err;
    if (std::string(rule) != "--strict") {
      EXPECT_NE(r.err.find("2 whole frames before it were verified"), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("2 frames"), std::string::npos) << r.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CutInput,
                         ::testing::Values(CutCase{"Y4mFile", false, false},
                                           CutCase{"Y4mPipe", false, true},
                                           CutCase{"RawFile", true, false},
                                           CutCase{"RawPipe", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- signals -----------------------------------------------------------------------------

#if !defined(_WIN32)

struct SignalCase {
  const char* name;
  int signal;
  int status;
};
constexpr SignalCase kSignals[] = {{"INT", SIGINT, 130}, {"TERM", SIGTERM, 143}};

// A pending folder of pictures (hidden, beside its target) that holds a finished picture.
bool PendingPicture(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.' || name == ".config" || !entry.is_directory(ec)) continue;
    for (const auto& file : fs::directory_iterator(entry.path(), ec)) {
      if (file.path().extension() == ".png") return true;
    }
  }
  return false;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ExitStatus, DecodeToPicturesKeepsThePicturesDecodedSoFar) {
  constexpr int kFrames = 150;
  WriteFileBytes(F("in.y4m"), MakeY4m(96, 64, kFrames));
  ASSERT_EQ(Run({"encode", "-q", F("in.y4m"), F("in.avi")}).exitCode, 0);
  const RunResult all = Run({"decode", "-q", F("in.avi"), F("all") + "/"});
  if (all.exitCode != 0 && all.err.find("no PNG support") != std::string::npos) {
    GTEST_SKIP() << "no PNG support";
  }
  ASSERT_EQ(all.exitCode, 0) << all.err;
  for (const bool pattern : {false, true}) {
    for (const SignalCase& s : kSignals) {
      SCOPED_TRACE(std::string(pattern ? "pattern, " : "folder, ") + s.name);
      fs::remove_all(F("out"));
      const std::string target = pattern ? F("out") + "/f%06d.png" : F("out") + "/";
      if (pattern) fs::create_directory(F("out"));
      const RunResult r = testing::RunCliSignalled(
          {"decode", "-q", "-j", "1", F("in.avi"), target}, s.signal,
          [&] { return PendingPicture(dir.path); }, "", Environment());
      EXPECT_EQ(r.exitCode, s.status) << r.err;
      EXPECT_NE(r.err.find("decoded so far are in"), std::string::npos) << r.err;
      const std::vector<std::string> written = Listing(F("out"));
      EXPECT_GT(written.size(), 0u);
      EXPECT_LT(written.size(), static_cast<std::size_t>(kFrames));
      for (std::size_t i = 0; i < written.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, pattern ? "f%06zu.png" : "frame%06zu.png", i);
        ASSERT_EQ(written[i], name);
        std::snprintf(name, sizeof name, "frame%06zu.png", i);
        EXPECT_EQ(ReadFileBytes(F("out") + "/" + written[i]),
                  ReadFileBytes(F("all") + "/" + name))
            << written[i];
      }
      EXPECT_TRUE(Hidden().empty());
    }
  }
}

// Written to a pipe whose reader is slow, the output still ends with a whole frame.
TEST_F(ExitStatus, DecodeToAPipeEndsWithAWholeFrame) {
  constexpr int kFrames = 30;
  WriteFileBytes(F("in.y4m"), MakeY4m(320, 240, kFrames));
  ASSERT_EQ(Run({"encode", "-q", F("in.y4m"), F("in.avi")}).exitCode, 0);
  const std::size_t frameBytes = 320 * 240 * 2;
  for (const bool raw : {false, true}) {
    const std::string pipe = F(raw ? "pipe.yuy2" : "pipe.y4m");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const Bytes whole = raw ? Bytes() : ReadFileBytes(F("in.y4m"));
    const std::size_t header = raw ? 0 : std::string(whole.begin(), whole.end()).find("FRAME");
    for (const SignalCase& s : kSignals) {
      SCOPED_TRACE(std::string(raw ? "raw, " : "y4m, ") + s.name);
      std::atomic<bool> started{false};
      Bytes got;
      std::thread reader([&] {
        const int fd = open(pipe.c_str(), O_RDONLY);
        if (fd < 0) return;
        std::uint8_t buffer[65536];
        for (;;) {
          const ssize_t n = read(fd, buffer, sizeof buffer);
          if (n <= 0) break;
          got.insert(got.end(), buffer, buffer + n);
          if (!started && got.size() >= 4 * sizeof buffer) {
            started = true;
            // The writer blocks on the full pipe while the signal comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          }
        }
        close(fd);
      });
      const RunResult r = testing::RunCliSignalled({"decode", "-q", "-j", "1", F("in.avi"), pipe},
                                                   s.signal, [&] { return started.load(); }, "",
                                                   Environment());
      reader.join();
      EXPECT_EQ(r.exitCode, s.status) << r.err;
      EXPECT_NE(r.err.find("decoded so far are in"), std::string::npos) << r.err;
      const std::size_t frame = raw ? frameBytes : frameBytes + 6;  // "FRAME\n"
      ASSERT_GE(got.size(), header + frame);
      EXPECT_EQ((got.size() - header) % frame, 0u) << got.size();
      EXPECT_LT(got.size(), header + kFrames * frame);
      if (!raw) {
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
      } else {
        const Bytes first = SmoothBytes(320, 240, 2, 0, 1);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), got.begin()));
      }
    }
  }
}

TEST_F(ExitStatus, InfoEndsWithTheSignalsStatus) {
  // Frames large enough that info, which decodes a few to measure the built-in tables'
  // cost, is still at work when the signal comes.
  WriteFileBytes(F("in.y4m"), MakeY4m(640, 480, 8));
  ASSERT_EQ(Run({"encode", "-q", F("in.y4m"), F("in.avi")}).exitCode, 0);
  for (const SignalCase& s : kSignals) {
    SCOPED_TRACE(s.name);
    const RunResult r = testing::RunCliSignalled({"info", F("in.avi")}, s.signal,
                                                 [] { return true; }, "", Environment());
    EXPECT_EQ(r.exitCode, s.status) << r.err;
  }
}

// A stream on a pipe that stays open, as a capture's does: `pieces` written one after
// another, `pause` apart, then held open until the test is done.
class HeldPipe {
 public:
  HeldPipe(const std::string& path, const std::vector<Bytes>& pieces,
           std::chrono::milliseconds pause = std::chrono::milliseconds(0))
      : path_(path) {
    // A reader that is gone (killed) ends the writing, not the test program.
    signal(SIGPIPE, SIG_IGN);
    mkfifo(path.c_str(), 0600);
    writer_ = std::thread([this, pieces, pause] {
      const int fd = open(path_.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (p > 0) std::this_thread::sleep_for(pause);
        const Bytes& bytes = pieces[p];
        for (std::size_t at = 0; at < bytes.size();) {
          const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
      }
      written_ = true;
      // Held open until the test is done (or long enough for any reader).
      for (int i = 0; i < 500 && !done_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      close(fd);
    });
  }
  ~HeldPipe() {
    done_ = true;
    writer_.join();
    unlink(path_.c_str());
  }
  bool Written() const { return written_; }

 private:
  std::string path_;
  std::atomic<bool> written_{false}, done_{false};
  std::thread writer_;
};

// The part of a y4m stream before its first frame, and its frames.
std::size_t Y4mHeaderBytes(const Bytes& y4m) {
  return std::string(y4m.begin(), y4m.end()).find("FRAME");
}

// Ctrl-C or SIGTERM during encode's first pass, which counts the frames for the code tables:
// the frames read so far are coded into a valid file, or, when none was, nothing is written
// and the message says so.
TEST_F(ExitStatus, EncodeStopsInItsCountingPass) {
  const Bytes three = MakeY4m(64, 48, 3);
  const Bytes header(three.begin(),
                     three.begin() + static_cast<std::ptrdiff_t>(Y4mHeaderBytes(three)));
  for (const SignalCase& s : kSignals) {
    for (const bool frames : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (frames ? ", three frames" : ", no frame"));
      fs::remove(F("out.avi"));
      for (const char* command : {"encode", "verify"}) {
        HeldPipe pipe(F("in.pipe"), {frames ? three : header});
        std::vector<std::string> args = {command, "-q", "-"};
        if (std::string(command) == "encode") args.push_back(F("out.avi"));
        const RunResult r = testing::RunCliSignalled(
            args, s.signal, [&] { return pipe.Written(); }, F("in.pipe"), Environment());
        EXPECT_EQ(r.exitCode, s.status) << command << ": " << r.err;
        if (!frames) {
          EXPECT_NE(r.err.find("before any frame was"), std::string::npos) << r.err;
        }
      }
      EXPECT_TRUE(Hidden().empty());
      if (!frames) {
        EXPECT_FALSE(fs::exists(F("out.avi")));
      }
      // The signal may come before or after the frames are read: what was read is coded.
      if (fs::exists(F("out.avi"))) {
        ASSERT_EQ(Run({"decode", "-q", "-y", F("out.avi"), F("back.y4m")}).exitCode, 0);
        const Bytes back = ReadFileBytes(F("back.y4m"));
        EXPECT_EQ((back.size() - header.size()) % (6 + 64 * 48 * 2), 0u);
        EXPECT_TRUE(back.size() <= three.size() &&
                    std::equal(back.begin(), back.end(), three.begin()));
      }
    }
  }
}

// --- a killed run ---------------------------------------------------------------------

// A capture killed outright (SIGKILL: no handler runs) leaves its frames in the file it was
// writing, which encode named at the start; decode and info read it as a damaged file.
TEST_F(ExitStatus, AKilledEncodeLeavesAFileTheToolReads) {
  constexpr int kWidth = 64, kHeight = 48;
  const Bytes clip = MakeY4m(kWidth, kHeight, 9);
  const std::size_t header = Y4mHeaderBytes(clip);
  const std::size_t frame = 6 + kWidth * kHeight * 2;
  // Four frames, then one more after the writer's checkpoint interval, then four more.
  auto part = [&](std::size_t from, std::size_t to) {
    return Bytes(clip.begin() + static_cast<std::ptrdiff_t>(from),
                 clip.begin() + static_cast<std::ptrdiff_t>(to));
  };
  HeldPipe pipe(F("in.pipe"),
                {part(0, header + 4 * frame), part(header + 4 * frame, header + 5 * frame),
                 part(header + 5 * frame, clip.size())},
                std::chrono::milliseconds(1200));
  std::string pending;
  auto fiveFramesOnDisk = [&] {
    for (const std::string& name : Hidden()) {
      AviFile avi;
      if (OpenAvi(F(name), avi, AviDamage::Recover).ok() && avi.frames.size() >= 5) {
        pending = name;
        return true;
      }
    }
    return false;
  };
  const RunResult r = testing::RunCliSignalled(
      {"encode", "-j", "1", "--tables", "builtin", "-", F("out.avi")}, SIGKILL, fiveFramesOnDisk,
      F("in.pipe"), Environment());
  ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
  ASSERT_FALSE(pending.empty());
  EXPECT_FALSE(fs::exists(F("out.avi")));
  EXPECT_NE(r.err.find("the frames go to " + F(pending)), std::string::npos) << r.err;

  const RunResult info = Run({"info", F(pending)});
  EXPECT_EQ(info.exitCode, 3) << info.err;
  EXPECT_NE(info.out.find("damage"), std::string::npos) << info.out;
  const RunResult back = Run({"decode", "-q", F(pending), F("back.y4m")});
  EXPECT_EQ(back.exitCode, 3) << back.err;
  const Bytes decoded = ReadFileBytes(F("back.y4m"));
  ASSERT_GE(decoded.size(), header + 5 * frame);
  EXPECT_EQ((decoded.size() - header) % frame, 0u);
  EXPECT_TRUE(decoded.size() <= clip.size() &&
              std::equal(decoded.begin(), decoded.end(), clip.begin()));
  // The checksums come at the end: a file a crash left behind is checked by decoding.
  const RunResult verify = Run({"verify", F(pending)});
  EXPECT_EQ(verify.exitCode, 3) << verify.err;
  EXPECT_NE(verify.out.find("the file carries no checksums"), std::string::npos) << verify.out;
}

#endif

}  // namespace
}  // namespace vintrels::cli
