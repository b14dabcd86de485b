// Frames coded and decoded on several threads, through DriverProc: the same bytes and the
// same pictures as the serial path for every thread count, several instances on several
// host threads at once, and the threads ended with the last instance.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/thread_pool.h"
#include "tests/driver/stream_cases.h"

namespace vintrels::testing {
namespace {

using FrameThreadsTest = DriverTest;

struct Coded {
  Bytes frames[2];
};

// Two frames (smooth, noise) of one stream, compressed in one run.
Coded CompressFrames(const StreamCase& c, LONG width, LONG height, const Bytes (&frames)[2]) {
  Coded coded;
  HeaderBlock input = RawHeader(c.input, width, height);
  HeaderBlock stream = StreamHeader(c, input.get());
  // The instance lives for this one call. If no other is open, its close also ends the frame
  // threads, and the next call has to start them again.
  Codec codec;
  EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
  for (int i = 0; i < 2; ++i) {
    // EXPECT is used because the fatal ASSERT macros work only in functions that return void.
    EXPECT_EQ(CompressOne(codec, input.get(), frames[i], stream.get(), coded.frames[i]), ICERR_OK);
  }
  return coded;
}

// Returns two pictures for each output of the stream, grouped by output in the order of OutputsOf.
// Results compare equal only when that order is the same.
std::vector<Bytes> DecompressFrames(const StreamCase& c, LONG width, LONG height,
                                    const Coded& coded) {
  std::vector<Bytes> pictures;
  HeaderBlock input = RawHeader(c.input, width, height);
  HeaderBlock stream = StreamHeader(c, input.get());
  for (const FormatKind out : OutputsOf(ClassifyFormat(stream.get()))) {
    HeaderBlock output = RawHeader(out, width, height);
    // A new instance for each output, so no decoder state passes from one output format to the
    // next.
    Codec codec;
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(output.get())), ICERR_OK);
    for (const Bytes& data : coded.frames) {
      pictures.emplace_back();
      EXPECT_EQ(DecompressOne(codec, stream.get(), data, output.get(), pictures.back()), ICERR_OK);
    }
  }
  return pictures;
}

// Every stream case, at sizes with odd widths, a partial last group, fields and none, coded
// and decoded with 1 to 16 threads: the bytes and pictures of the serial path.
TEST_F(FrameThreadsTest, EveryThreadCountGivesTheSerialBytesAndPictures) {
  // Only 162 x 121 is higher than its threshold (121 against 100) and is coded by fields. The
  // other sizes stay below 288.
  const struct {
    LONG width, height;
    const char* threshold;
    bool everyCount;  // 2 to 16 threads; else a few
  } sizes[] = {{383, 7, "288", true},
               {162, 121, "100", true},
               {384, 37, "288", false},
               {50, 3, "288", false}};
  // Without it the last close in each helper call would stop the threads, and they would be
  // started anew for each stream.
  Codec keeper;  // keeps the frame threads from ending with each stream's instance
  for (const StreamCase& c : kStreamCases) {
    for (const auto& size : sizes) {
      // YUV streams need an even width, so 383 is left to the RGB streams. The YUV streams get
      // their full run of 2 to 16 threads at 162 x 121.
      if (IsYuvStream(c) && size.width % 2 != 0) continue;
      SCOPED_TRACE(::testing::Message() << c.name << ", " << size.width << " x " << size.height);
      const std::string base = std::string("[general]\nenable_rgba=1\nfield_threshold=") +
                               size.threshold + "\n" + c.settings;
      const Bytes frames[2] = {
          MakeFrame(FrameBytes(c.input, size.width, size.height), 3, Pattern::kSmooth),
          MakeFrame(FrameBytes(c.input, size.width, size.height), 4, Pattern::kNoise)};
      // One thread is the serial path. Its bytes and pictures are the reference for all the thread
      // counts below.
      Settings(base + "threads=1\n");
      const Coded serial = CompressFrames(c, size.width, size.height, frames);
      const std::vector<Bytes> pictures = DecompressFrames(c, size.width, size.height, serial);
      for (int threads = 2; threads <= 16; ++threads) {
        if (!size.everyCount && threads != 2 && threads != 7 && threads != 16) continue;
        SCOPED_TRACE(threads);
        Settings(base + "threads=" + std::to_string(threads) + "\n");
        const Coded coded = CompressFrames(c, size.width, size.height, frames);
        EXPECT_EQ(coded.frames[0], serial.frames[0]);
        EXPECT_EQ(coded.frames[1], serial.frames[1]);
        // Decodes the serial bytes, not the ones just coded, so a difference in coding cannot show
        // up as a decoding failure as well.
        EXPECT_EQ(DecompressFrames(c, size.width, size.height, serial), pictures);
        // Stops at the first thread count that fails, since each mismatch prints whole frames.
        // Failures raised inside the helpers count here too.
        if (HasFailure()) return;
      }
    }
  }
}

// Photographs at their real size, automatic threads against the serial path; both sizes
// decode in pieces.
TEST_F(FrameThreadsTest, CorpusPhotographsWithAutomaticThreads) {
  const struct {
    const char* file;
    FormatKind kind;
    const char* settings;
    LONG width, height;
  } cases[] = {{"720x576/flower.yuy2", KIND_YUY2, "yuy2method=2\n", 720, 576},
               {"720x576/flower.yuy2", KIND_YUY2, "yuy2method=0\n", 720, 576},
               {"720x576/flower.bgr24", KIND_RGB24, "rgbmethod=65\n", 720, 576},
               {"720x576/flower.bgr24", KIND_RGB24, "rgbmethod=64\n", 720, 576},
               {"1920x1080/kite.yuy2", KIND_YUY2, "yuy2method=2\n", 1920, 1080},
               {"1920x1080/kite.yuy2", KIND_YUY2, "yuy2method=1\n", 1920, 1080},
               {"1920x1080/forest.bgr24", KIND_RGB24, "rgbmethod=65\n", 1920, 1080},
               {"1920x1080/forest.bgr24", KIND_RGB24, "rgbmethod=0\n", 1920, 1080}};
  for (const auto& f : cases) {
    SCOPED_TRACE(std::string(f.file) + " " + f.settings);
    const std::string path = std::string(VINTRELS_CORPUS_DIR) + "/" + f.file;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // The skip returns from the whole test, so one file that cannot be opened also leaves out the
    // cases after it.
    if (file == nullptr) GTEST_SKIP() << "no corpus at " << path;
    // Rows of 3 * 720 = 2160 and 3 * 1920 = 5760 bytes are already multiples of 4, so a packed
    // file can be read straight into bitmap rows.
    Bytes frame(FrameBytes(f.kind, f.width, f.height));
    const std::size_t read = std::fread(frame.data(), 1, frame.size(), file);
    std::fclose(file);
    ASSERT_EQ(read, frame.size());
    const StreamCase c{f.file, f.kind, f.settings, 0};
    const Bytes frames[2] = {frame, frame};
    Settings(std::string("[general]\nthreads=1\n") + f.settings);
    const Coded serial = CompressFrames(c, f.width, f.height, frames);
    const std::vector<Bytes> pictures = DecompressFrames(c, f.width, f.height, serial);
    // Leaving out the "threads" key gives the value 0, which means an automatic count.
    Settings(std::string("[general]\n") + f.settings);
    EXPECT_EQ(CompressFrames(c, f.width, f.height, frames).frames[0], serial.frames[0]);
    EXPECT_EQ(DecompressFrames(c, f.width, f.height, serial), pictures);
  }
}

// Host threads, each with its own instances, code and decode at the same time on the shared
// frame threads; every frame comes out as it does alone.
TEST_F(FrameThreadsTest, InstancesOnSeveralHostThreadsAtOnce) {
  // All host threads read the same settings file, so it holds the methods for both streams and the
  // cases carry no settings of their own. Writing it while the threads run would change their
  // streams.
  Settings("[general]\nthreads=4\nyuy2method=2\nrgbmethod=65\n");
  const StreamCase cases[] = {{"yuy2", KIND_YUY2, "", 0}, {"rgb", KIND_RGB24, "", 0}};
  const LONG width = 320, height = 240;
  struct Expected {
    Bytes frames[2];
    Coded coded;
    std::vector<Bytes> pictures;
  } expected[2];
  // The reference results are made before any host thread starts, while this thread alone uses the
  // codec.
  for (int k = 0; k < 2; ++k) {
    expected[k].frames[0] = MakeFrame(FrameBytes(cases[k].input, width, height), 1 + k);
    expected[k].frames[1] =
        MakeFrame(FrameBytes(cases[k].input, width, height), 3 + k, Pattern::kNoise);
    expected[k].coded = CompressFrames(cases[k], width, height, expected[k].frames);
    expected[k].pictures = DecompressFrames(cases[k], width, height, expected[k].coded);
  }
  std::vector<std::thread> hosts;
  // One counter for each host thread. Each thread writes only its own element, so no lock is
  // needed.
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    hosts.emplace_back([&, t] {
      // Three of the six host threads code YUY2 and three code RGB, so both kinds of work meet on
      // the shared threads.
      const int k = t % 2;
      for (int round = 0; round < 4; ++round) {
        const Coded coded = CompressFrames(cases[k], width, height, expected[k].frames);
        if (coded.frames[0] != expected[k].coded.frames[0] ||
            coded.frames[1] != expected[k].coded.frames[1]) {
          ++failures[t];
        }
        if (DecompressFrames(cases[k], width, height, coded) != expected[k].pictures) {
          ++failures[t];
        }
      }
    });
  }
  // The lambdas hold references to the locals of this test, and the counters may be read only when
  // all the threads are done.
  for (std::thread& host : hosts) host.join();
  EXPECT_EQ(failures, std::vector<int>(6, 0));
}

TEST_F(FrameThreadsTest, TheThreadsEndWithTheLastInstanceAndAtFree) {
  Settings("[general]\nthreads=4\n");
  const StreamCase c{"yuy2", KIND_YUY2, "yuy2method=2\n", 0};
  const Bytes frames[2] = {MakeFrame(FrameBytes(KIND_YUY2, 256, 64), 1),
                           MakeFrame(FrameBytes(KIND_YUY2, 256, 64), 2)};
  // Repeating the cycle shows that the threads can be started again after they have ended.
  for (int cycle = 0; cycle < 20; ++cycle) {
    {
      Codec keeper;  // an instance that stays open while another codes
      CompressFrames(c, 256, 64, frames);
      // The instance inside CompressFrames is closed by now, and the keeper alone holds the
      // threads. Closing it at the end of the block must bring the count to 0.
      EXPECT_GT(platform::SharedThreadPool().WorkerCount(), 0u);
    }
    EXPECT_EQ(platform::SharedThreadPool().WorkerCount(), 0u);
  }
  // No other instance is open during this call, so the threads end with it. The next call, made
  // while "open" exists, starts them again and leaves them running.
  CompressFrames(c, 256, 64, frames);
  Codec open;
  CompressFrames(c, 256, 64, frames);
  EXPECT_GT(platform::SharedThreadPool().WorkerCount(), 0u);
  // DRV_FREE ends the threads although an instance is still open. That instance is closed
  // afterwards, at the end of the test, with no threads left.
  EXPECT_EQ(Send(DRV_FREE), 1);
  EXPECT_EQ(platform::SharedThreadPool().WorkerCount(), 0u);
}

TEST_F(FrameThreadsTest, SmallFramesStaySerialUnlessAskedAndTheSettingIsRead) {
  // A count of 1 or a negative one stays serial however large the frame is. A positive count is
  // taken as given, even for 100 bytes.
  EXPECT_EQ(platform::ThreadsForFrame(1, 1u << 30), 1u);
  EXPECT_EQ(platform::ThreadsForFrame(-3, 1u << 30), 1u);
  EXPECT_EQ(platform::ThreadsForFrame(5, 100), 5u);
  // With 0 the frame size decides: 1000 bytes stay on one thread, while a very large frame may use
  // up to the number of processors.
  EXPECT_EQ(platform::ThreadsForFrame(0, 1000), 1u);
  const unsigned automatic = platform::ThreadsForFrame(0, 1u << 30);
  EXPECT_GE(automatic, 1u);
  EXPECT_LE(automatic, platform::ProcessorCount());
  // The fixture starts with an empty settings folder, so this is the default. The second source is
  // created after the file is written and reads 6 from it.
  EXPECT_EQ(OptionSource().Threads(), 0);
  Settings("[general]\nthreads=6\n");
  EXPECT_EQ(OptionSource().Threads(), 6);
}

}  // namespace
}  // namespace vintrels::testing
