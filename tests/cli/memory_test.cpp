// The tool's memory: what a run takes before its frames arrive, the bound it keeps under a
// limit, and failed allocations, which end a command with a message and leave no file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/files/frames.h"
#include "cli/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define VINTRELS_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VINTRELS_TEST_SANITIZED 1
#endif
#endif

// A failing allocator for the commands run in this process: once armed, every allocation of
// at least `failFrom` bytes throws, on every thread or on all but the test's own.
namespace {
std::atomic<std::size_t> failFrom{0};
std::atomic<bool> failOnWorkersOnly{false};
std::thread::id testThread;
}  // namespace

namespace {
void* Allocate(std::size_t size) noexcept {
  const std::size_t from = failFrom.load(std::memory_order_relaxed);
  if (from != 0 && size >= from &&
      (!failOnWorkersOnly.load(std::memory_order_relaxed) ||
       std::this_thread::get_id() != testThread)) {
    return nullptr;
  }
  return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}
}  // namespace

// Every form, so that what one form allocates another never frees (the sanitizers check).
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// The pair is malloc and free underneath, which GCC cannot see through the replacement.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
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

Bytes RawFrames(int width, int height, int bytesPerPixel, int frames) {
  Bytes out;
  for (int f = 0; f < frames; ++f) {
    Bytes frame = SmoothBytes(width, height, bytesPerPixel, f, 7);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

class Memory : public ::testing::Test {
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
  RunResult RunLimited(std::uint64_t megabytes, const std::vector<std::string>& args) {
    return testing::RunCliWithAddressSpace(megabytes * 1024, args, Environment());
  }
  std::string F(const std::string& name) const { return dir.File(name); }

  TempDir dir;
  std::string config;
};

// An address-space limit cannot be set on a program built with AddressSanitizer, whose
// shadow memory alone takes terabytes of it.
#if defined(VINTRELS_TEST_SANITIZED)
#define SKIP_UNDER_ADDRESS_LIMITS() GTEST_SKIP() << "no address-space limit under AddressSanitizer"
#else
#define SKIP_UNDER_ADDRESS_LIMITS() \
  do {                              \
  } while (0)
#endif

#if defined(__linux__)


TEST_F(Memory, AHugeFrameCostsNothingUntilItsBytesArrive) {
  // 47 bytes that promise 268 MB frames: no worker allocates for a frame that is not there,
  // whatever -j (eight workers took 2 GB and more), and the stream's header is proposed
  // without a frame's scratch.
  WriteFileText(F("huge.y4m"), "YUV4MPEG2 W11584 H11584 F25:1 Ip A1:1 C422\nFRAME\n");
  int exitCode = -1;
  const long peak =
      testing::PeakKilobytesOfRun({"encode", "-q", "-j", "8", F("huge.y4m"), F("out.avi")}, "",
                                  Environment(), exitCode);
  ASSERT_GT(peak, 0);
  // 3: the input is cut inside its first frame; 1 where the free memory cannot hold even one
  // such frame, refused before any work.
  EXPECT_TRUE(exitCode == 3 || exitCode == 1) << exitCode;
  EXPECT_LT(peak, 400 * 1024) << "peak of " << peak / 1024 << " MB";
  EXPECT_FALSE(fs::exists(F("out.avi")));
}

TEST_F(Memory, HugeFramesLeaveFewerWorkersWithinALimit) {
  SKIP_UNDER_ADDRESS_LIMITS();
  // Frames of 8 MB: one worker takes about 100 MB, so 150 MB leave room for one.
  WriteFileBytes(F("in.yuy2"), RawFrames(2048, 2048, 2, 3));
  ASSERT_EQ(Run({"encode", "-q", "-j", "1", "--raw", "2048x2048:yuy2", F("in.yuy2"),
                 F("free.avi")})
                .exitCode,
            0);
  for (const char* command : {"encode", "decode"}) {
    SCOPED_TRACE(command);
    const bool encode = std::string(command) == "encode";
    RunResult r =
        encode ? RunLimited(150, {"encode", "-v", "-j", "4", "--raw", "2048x2048:yuy2",
                                  F("in.yuy2"), F("limited.avi")})
               : RunLimited(150, {"decode", "-v", "-j", "4", F("free.avi"), F("back.yuy2")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("at a time, not 4"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the address space limit (ulimit -v)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": 1 worker, 1 frame in flight"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFileBytes(F("limited.avi")), ReadFileBytes(F("free.avi")));
  EXPECT_EQ(ReadFileBytes(F("back.yuy2")), ReadFileBytes(F("in.yuy2")));
}

TEST_F(Memory, AFrameThatDoesNotFitAloneIsRefusedBeforeAnyWork) {
  SKIP_UNDER_ADDRESS_LIMITS();
  Bytes frame(2 * 11584 * 64, 0x80);
  std::string header = "YUV4MPEG2 W11584 H11584 F25:1 C422\nFRAME\n";
  Bytes y4m(header.begin(), header.end());
  y4m.insert(y4m.end(), frame.begin(), frame.end());
  WriteFileBytes(F("huge.y4m"), y4m);
  WriteFileBytes(F("in.yuy2"), RawFrames(2048, 2048, 2, 1));
  ASSERT_EQ(Run({"encode", "-q", "--raw", "2048x2048:yuy2", F("in.yuy2"), F("small.avi")})
                .exitCode,
            0);
  const std::vector<std::string> before = dir.Entries();
  struct Case {
    std::uint64_t megabytes;
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{400, {"encode", F("huge.y4m"), F("out.avi")}},
                        Case{400, {"verify", F("huge.y4m")}},
                        Case{60, {"decode", F("small.avi"), F("out.y4m")}}}) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = RunLimited(c.megabytes, c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("not enough memory for one frame"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("takes about"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Entries(), before);
  }
}

// Whatever the plan accepts completes: every command at limits from too small to ample and at
// several -j, on 720p frames (the codec's own threads, the workers' stacks and the allocator's
// arenas all count under an address-space limit). A run either is refused before any work,
// saying what one frame needs, or writes what it writes without a limit.
TEST_F(Memory, EveryRunThePlanAcceptsCompletes) {
  SKIP_UNDER_ADDRESS_LIMITS();
  const std::string header = "YUV4MPEG2 W1280 H720 F25:1 Ip A1:1 C420jpeg\n";
  Bytes y4m(header.begin(), header.end());
  for (int f = 0; f < 3; ++f) {
    const std::string mark = "FRAME\n";
    const Bytes planes = SmoothBytes(1280, 1080, 1, f, 7);  // 1.5 bytes a pixel
    y4m.insert(y4m.end(), mark.begin(), mark.end());
    y4m.insert(y4m.end(), planes.begin(), planes.end());
  }
  WriteFileBytes(F("in.y4m"), y4m);
  WriteFileBytes(F("in.bgra"), RawFrames(1280, 720, 4, 2));
  ASSERT_EQ(Run({"encode", "-q", F("in.y4m"), F("in.avi")}).exitCode, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@name" a file of the folder, "@out" the output
    const char* output;             // its extension, nullptr for none
  };
  const std::vector<Case> cases = {
      {"encode builtin", {"encode", "-y", "--tables", "builtin", "@in.y4m", "@out"}, ".avi"},
      {"encode fitted", {"encode", "-y", "@in.y4m", "@out"}, ".avi"},
      {"encode rgba", {"encode", "-y", "--raw", "1280x720:bgra", "@in.bgra", "@out"}, ".avi"},
      {"verify", {"verify", "@in.y4m"}, nullptr},
      {"decode y4m", {"decode", "-y", "@in.avi", "@out"}, ".y4m"},
      {"decode bgra", {"decode", "-y", "@in.avi", "@out"}, ".bgra"},
  };
  auto argsOf = [&](const Case& c, const std::string& out, const std::string& jobs) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      if (a == "@out") {
        args.push_back(out);
      } else {
        args.push_back(a[0] == '@' ? F(a.substr(1)) : a);
      }
      if (args.size() == 1) {
        args.push_back("-v");
        if (!jobs.empty()) args.insert(args.end(), {"-j", jobs});  // else one a core
      }
    }
    return args;
  };
  int accepted = 0, refused = 0;
  for (const Case& c : cases) {
    const std::string free = F(std::string("free") + (c.output ? c.output : ""));
    RunResult unlimited = Run(argsOf(c, free, "8"));
    ASSERT_EQ(unlimited.exitCode, 0) << c.name << ": " << unlimited.err;
    for (const std::uint64_t megabytes : {60, 100, 150, 200, 300, 500}) {
      for (const std::string jobs : {"", "1", "2", "8"}) {
        SCOPED_TRACE(std::string(c.name) + " under " + std::to_string(megabytes) + " MB, -j " +
                     (jobs.empty() ? "by default" : jobs));
        const std::string out = F(std::string("limited") + (c.output ? c.output : ""));
        fs::remove(out);
        RunResult r = RunLimited(megabytes, argsOf(c, out, jobs));
        EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err;
        if (r.exitCode == 0) {
          ++accepted;
          EXPECT_NE(r.err.find("memory             at most"), std::string::npos) << r.err;
          if (c.output) {
            EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(free));
          }
        } else {
          ++refused;
          EXPECT_EQ(r.exitCode, 1) << r.err;
          EXPECT_NE(r.err.find("not enough memory for one frame"), std::string::npos) << r.err;
          EXPECT_FALSE(fs::exists(out));
        }
      }
    }
  }
  // The limits span both outcomes.
  EXPECT_GT(accepted, 80);
  EXPECT_GT(refused, 0);
}

#endif  // __linux__

// Commands run in this process, with the allocator above failing every large allocation:
// each ends with "out of memory" and status 1, and leaves nothing behind.
struct FailCase {
  const char* name;
  std::vector<std::string> args;  // "@name" is a file of the test folder
  bool workersOnly;
};

class FailedAllocation : public Memory, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailedAllocation, EndsTheCommandWithAMessage) {
  WriteFileBytes(F("in.yuy2"), RawFrames(1024, 1024, 2, 3));
  ASSERT_EQ(Run({"encode", "-q", "--raw", "1024x1024:yuy2", F("in.yuy2"), F("in.avi")}).exitCode,
            0);
  const std::vector<std::string> before = dir.Entries();
  std::vector<std::string> argv = {"vintrels"};
  for (const std::string& a : GetParam().args) argv.push_back(a[0] == '@' ? F(a.substr(1)) : a);
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  setenv("VINTRELS_CONFIG_DIR", config.c_str(), 1);
  ::testing::internal::CaptureStderr();
  testThread = std::this_thread::get_id();
  failOnWorkersOnly = GetParam().workersOnly;
  failFrom = std::size_t{1} << 20;  // a frame is 2 MB
  const int code = RunVintrels(static_cast<int>(argv.size()), pointers.data());
  failFrom = 0;
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("VINTRELS_CONFIG_DIR");

  EXPECT_EQ(code, 1) << err;
  EXPECT_NE(err.find("out of memory"), std::string::npos) << err;
  EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
  EXPECT_EQ(dir.Entries(), before) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FailedAllocation,
    ::testing::Values(
        FailCase{"EncodeFittingTables", {"encode", "-q", "-j", "1", "--raw", "1024x1024:yuy2",
                                         "@in.yuy2", "@out.avi"}, false},
        FailCase{"EncodeIntoItsOutput", {"encode", "-q", "-j", "1", "--tables", "builtin",
                                         "--raw", "1024x1024:yuy2", "@in.yuy2", "@out.avi"},
                 false},
        FailCase{"EncodeOnWorkers", {"encode", "-q", "-j", "4", "--tables", "builtin", "--raw",
                                     "1024x1024:yuy2", "@in.yuy2", "@out.avi"}, true},
        FailCase{"Decode", {"decode", "-q", "-j", "1", "@in.avi", "@out.y4m"}, false},
        FailCase{"DecodeOnWorkers", {"decode", "-q", "-j", "4", "@in.avi", "@out.y4m"}, true},
        FailCase{"Verify", {"verify", "-q", "-j", "1", "--raw", "1024x1024:yuy2", "@in.yuy2"},
                 false},
        FailCase{"VerifyOnWorkers", {"verify", "-q", "-j", "4", "--raw", "1024x1024:yuy2",
                                     "@in.yuy2"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vintrels::cli
