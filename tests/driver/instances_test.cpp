// Several opens at once: each instance codes its frames with its own stream's tables,
// whatever the others do in between, on whichever thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

using InstancesTest = DriverTest;

// A stream, begun on its own instance, with frames and what they code to when alone.
struct StreamRun {
  HeaderBlock input;
  HeaderBlock header;
  FormatKind out;
  std::vector<Bytes> frames;
  std::vector<Bytes> aloneCoded;
  std::vector<Bytes> aloneDecoded;

  StreamRun(FormatKind kind, LONG width, LONG height, FormatKind outKind)
      : input(RawHeader(kind, width, height)), header(Propose(input.get())), out(outKind) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      frames.push_back(MakeFrame(FrameBytes(kind, width, height), i + 10 * width,
                                 i % 2 ? Pattern::kNoise : Pattern::kSmooth));
    }
    Codec alone;
    EXPECT_EQ(alone.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(header.get())), ICERR_OK);
    HeaderBlock output = Output();
    for (const Bytes& frame : frames) {
      Bytes coded, decoded;
      EXPECT_EQ(CompressOne(alone, input.get(), frame, header.get(), coded), ICERR_OK);
      EXPECT_EQ(DecompressOne(alone, header.get(), coded, output.get(), decoded), ICERR_OK);
      aloneCoded.push_back(coded);
      aloneDecoded.push_back(decoded);
    }
  }
  HeaderBlock Output() const { return RawHeader(out, input.get()->biWidth, input.get()->biHeight); }
};

// Three streams with three different table sets (YUY2 median, RGB gradient, RGBA left).
class ThreeStreams : public InstancesTest {
 protected:
  void SetUp() override {
    InstancesTest::SetUp();
    Settings("[general]\nenable_rgba=1\n");
    runs.push_back(std::make_unique<StreamRun>(KIND_YUY2, 64, 6, KIND_RGB24));
    runs.push_back(std::make_unique<StreamRun>(KIND_RGB24, 30, 7, KIND_RGB32));
    Settings("[general]\nenable_rgba=1\nrgbmethod=0\n");
    runs.push_back(std::make_unique<StreamRun>(KIND_RGB32, 17, 5, KIND_RGB32));
  }
  // Each stream's compression and decompression begun on its own instance.
  void BeginAll(Codec (&codecs)[3]) {
    for (int r = 0; r < 3; ++r) {
      ASSERT_EQ(codecs[r].Send(ICM_COMPRESS_BEGIN, P(runs[r]->input.get()), P(runs[r]->header.get())),
                ICERR_OK);
      HeaderBlock output = runs[r]->Output();
      ASSERT_EQ(codecs[r].Send(ICM_DECOMPRESS_BEGIN, P(runs[r]->header.get()), P(output.get())),
                ICERR_OK);
    }
  }
  std::vector<std::unique_ptr<StreamRun>> runs;
};

TEST_F(ThreeStreams, InterleavedFramesCodeAsAlone) {
  Codec codecs[3];
  ASSERT_NO_FATAL_FAILURE(BeginAll(codecs));
  // Every message switches instance; compression and decompression alternate too.
  for (std::size_t i = 0; i < 4; ++i) {
    for (int r = 0; r < 3; ++r) {
      StreamRun& run = *runs[r];
      Bytes coded, decoded;
      ASSERT_EQ(CompressOne(codecs[r], run.input.get(), run.frames[i], run.header.get(), coded),
                ICERR_OK);
      EXPECT_EQ(coded, run.aloneCoded[i]) << r << " " << i;
      HeaderBlock output = run.Output();
      ASSERT_EQ(DecompressOne(codecs[r], run.header.get(),
                              run.aloneCoded[(i + 1) % 4], output.get(), decoded),
                ICERR_OK);
      EXPECT_EQ(decoded, run.aloneDecoded[(i + 1) % 4]) << r << " " << i;
    }
  }
}

TEST_F(ThreeStreams, ConcurrentThreadsCodeAsAlone) {
  // Begun on this thread; the frames then run on three threads at once.
  Codec codecs[3];
  ASSERT_NO_FATAL_FAILURE(BeginAll(codecs));
  bool same[3] = {true, true, true};
  std::vector<std::thread> threads;
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&, r] {
      StreamRun& run = *runs[r];
      HeaderBlock header = CopyHeader(run.header.get());
      HeaderBlock output = run.Output();
      for (int repeat = 0; repeat < 20; ++repeat) {
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
          Bytes coded, decoded;
          same[r] = same[r] &&
                    CompressOne(codecs[r], run.input.get(), run.frames[i], header.get(), coded) ==
                        ICERR_OK &&
                    coded == run.aloneCoded[i] &&
                    DecompressOne(codecs[r], header.get(), coded, output.get(), decoded) ==
                        ICERR_OK &&
                    decoded == run.aloneDecoded[i];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(same[r]) << r;
}

// An instance opened where a closed one lived is a new instance: it has no stream until it
// begins, and then only its own.
TEST_F(ThreeStreams, ReusedMemoryIsANewInstance) {
  for (int round = 0; round < 3; ++round) {
    StreamRun& first = *runs[round];
    StreamRun& second = *runs[(round + 1) % 3];
    {
      Codec codec;
      ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(first.input.get()), P(first.header.get())),
                ICERR_OK);
      Bytes coded;
      ASSERT_EQ(CompressOne(codec, first.input.get(), first.frames[0], first.header.get(), coded),
                ICERR_OK);
    }
    Codec codec;
    Bytes coded;
    EXPECT_EQ(CompressOne(codec, first.input.get(), first.frames[0], first.header.get(), coded,
                          1 << 16),
              ICERR_BADFORMAT);
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(second.input.get()), P(second.header.get())),
              ICERR_OK);
    ASSERT_EQ(CompressOne(codec, second.input.get(), second.frames[1], second.header.get(), coded),
              ICERR_OK);
    EXPECT_EQ(coded, second.aloneCoded[1]);
  }
}

}  // namespace
}  // namespace vintrels::testing
