// Hosts that call the codec from many threads: instances of their own on each thread while the
// settings file changes under them, and the first calls of a process arriving all at once.
// These are the tests the ThreadSanitizer build runs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

constexpr int kThreads = 8;

// Holds every thread until all have arrived, so that their first calls overlap.
class StartLine {
 public:
  explicit StartLine(int count) : waiting_(count) {}
  void Arrive() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

// Log lines from any thread.
struct SharedLog {
  std::mutex mutex;
  std::string text;
  static void Collect(const char* line, void* context) {
    auto* log = static_cast<SharedLog*>(context);
    std::lock_guard<std::mutex> guard(log->mutex);
    log->text += line;
  }
};

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class ThreadsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    SetLogSinkForTesting(SharedLog::Collect, &shared);
  }
  SharedLog shared;
};

// One host thread's stream: open, ask, begin, code frames, decode them back, close. False
// when any answer or frame is not what the same stream gives alone.
bool RunStream(FormatKind kind, LONG width, LONG height, std::uint32_t seed) {
  Codec codec;
  if (!codec.ok()) return false;
  HeaderBlock input = RawHeader(kind, width, height);
  if (codec.Send(ICM_COMPRESS_QUERY, P(input.get())) != ICERR_OK) return false;
  // The method may change between the size answer and the header; the header still fits
  // the block of the answered size.
  const LRESULT headerSize = codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get()));
  if (headerSize <= 0) return false;
  HeaderBlock header(static_cast<std::size_t>(headerSize));
  if (codec.Send(ICM_COMPRESS_GET_FORMAT, P(input.get()), P(header.get())) != ICERR_OK ||
      !header.GuardIntact() ||
      codec.Send(ICM_COMPRESS_QUERY, P(input.get()), P(header.get())) != ICERR_OK) {
    return false;
  }
  const LRESULT bound = codec.Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(header.get()));
  if (bound <= 0 || codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(header.get())) != ICERR_OK) {
    return false;
  }
  const FormatKind stream = ClassifyFormat(header.get());
  const FormatKind outKind = stream == KIND_CODED_YUY2 ? KIND_YUY2
                             : stream == KIND_CODED_RGB ? KIND_RGB24
                                                        : KIND_RGB32;
  HeaderBlock output = RawHeader(outKind, width, height);
  bool same = codec.Send(ICM_DECOMPRESS_QUERY, P(header.get()), P(output.get())) == ICERR_OK &&
              codec.Send(ICM_DECOMPRESS_BEGIN, P(header.get()), P(output.get())) == ICERR_OK;
  for (std::uint32_t f = 0; f < 3 && same; ++f) {
    const Bytes frame = MakeFrame(FrameBytes(kind, width, height), seed + f);
    Bytes coded, decoded;
    same = CompressOne(codec, input.get(), frame, header.get(), coded,
                       static_cast<std::size_t>(bound)) == ICERR_OK &&
           DecompressOne(codec, header.get(), coded, output.get(), decoded) == ICERR_OK &&
           decoded == DecodedOutput(stream, outKind, width, height,
                                    StreamContent(kind, stream, width, height, frame));
  }
  codec.Send(ICM_COMPRESS_END);
  codec.Send(ICM_DECOMPRESS_END);
  return same;
}

TEST_F(ThreadsTest, InstancesOnEightThreadsWhileTheSettingsChange) {
  Settings("[debug]\nlog=1\n[general]\nenable_rgba=1\n");
  std::atomic<bool> done{false};
  // As the configuration dialogs of two hosts write it: each key on its own, the file
  // replaced whole. The field thresholds give every frame below the same field decision, so
  // each stream still decodes to exactly what it coded.
  auto rewrite = [&](unsigned first) {
    const char* methods[] = {"0", "1", "2"};
    const char* rgbMethods[] = {"0", "64", "65", "-1"};
    for (unsigned round = first; !done.load(); ++round) {
      platform::WriteProfileString("general", "yuy2method", methods[round % 3]);
      platform::WriteProfileString("general", "rgbmethod", rgbMethods[round % 4]);
      platform::WriteProfileString("general", "field_threshold", round % 2 ? "100" : "288");
      platform::WriteProfileString("debug", "full_size_buffer", round % 3 ? "1" : "0");
      platform::WriteProfileString("debug", "rgboutput", round % 2 ? "1" : "0");
    }
  };
  std::thread writers[] = {std::thread(rewrite, 0), std::thread(rewrite, 1)};
  constexpr FormatKind kKinds[] = {KIND_YUY2, KIND_UYVY, KIND_RGB24, KIND_RGB32};
  bool same[kThreads];
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      same[t] = true;
      for (int round = 0; round < 16; ++round) {
        same[t] = same[t] && RunStream(kKinds[(t + round) % 4], 22 + 2 * t, 9 + round,
                                       static_cast<std::uint32_t>(100 * t + round));
      }
    });
  }
  for (std::thread& host : hosts) host.join();
  done.store(true);
  for (std::thread& writer : writers) writer.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(same[t]) << "thread " << t;
}

// The first calls of a process: each thread's first setting read with a host default
// detects the host, and each thread's first log call reads the switch.
TEST_F(ThreadsTest, FirstCallsOfTheProcessAtOnce) {
  Settings("[debug]\nlog=1\n");
  SetModuleNameForTesting("C:\\Apps\\Premiere.exe");
  HeaderBlock input = RawHeader(KIND_YUY2, 32, 8);
  const HeaderBlock stream = Propose(input.get());
  for (int round = 0; round < 20; ++round) {
    ResetHostDetectionForTesting();
    ResetLogForTesting();
    shared.text.clear();
    StartLine start(kThreads);
    bool rgb[kThreads] = {};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
      hosts.emplace_back([&, t] {
        HeaderBlock header = CopyHeader(stream.get());
        HeaderBlock proposal;
        start.Arrive();
        // The host's default: compressed YUY2 is offered as 24-bit RGB.
        rgb[t] = Send(ICM_DECOMPRESS_GET_FORMAT, P(header.get()), P(proposal.get())) ==
                     ICERR_OK &&
                 ClassifyFormat(proposal.get()) == KIND_RGB24;
        Send(ICM_COMPRESS_QUERY, P(input.get()));
      });
    }
    for (std::thread& host : hosts) host.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(rgb[t]) << "round " << round << " thread " << t;
    // Threads that detect at the same time may each print the detection's two texts; no
    // line is lost and none counted twice.
    const int names = Occurrences(shared.text, "App name is Premiere.exe; ");
    EXPECT_GE(names, 1) << shared.text;
    EXPECT_EQ(Occurrences(shared.text, "flags=1\n"), names) << shared.text;
    EXPECT_EQ(Occurrences(shared.text, "CompressQuery: "), kThreads) << shared.text;
    EXPECT_EQ(LogCountsForTesting().formatted, 2 * names + kThreads);
  }
}

// The same with the lines going to the console (standard error here): it is set up once.
TEST_F(ThreadsTest, FirstLogCallsToTheConsoleAtOnce) {
  Settings("[debug]\nlog=1\n");
  SetLogSinkForTesting(nullptr, nullptr);
  HeaderBlock input = RawHeader(KIND_RGB24, 4, 2);
  for (int round = 0; round < 5; ++round) {
    ResetLogForTesting();
    StartLine start(kThreads);
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
      hosts.emplace_back([&] {
        start.Arrive();
        Send(ICM_COMPRESS_QUERY, P(input.get()));
      });
    }
    for (std::thread& host : hosts) host.join();
    EXPECT_EQ(LogCountsForTesting().consoleSetUps, 1);
    EXPECT_EQ(LogCountsForTesting().formatted, kThreads);
  }
}

}  // namespace
}  // namespace vintrels::testing
