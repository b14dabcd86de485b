// What a library user relies on beyond single calls: no settings file is read, handles on
// separate threads do not disturb each other, a create that runs out of memory fails cleanly
// at any allocation, and the layouts convert as documented.
#include <gtest/gtest.h>

#include <thread>

#include "tests/api/api_support.h"
#include "tests/platform/temp_config_dir.h"

namespace vintrels::testing {
namespace {

// Encodes and decodes small generated frames through the C API and holds the resulting bytes
// against a reference made in the same test: an earlier encode, the source picture, another layout
// or the driver's own output. The out-of-memory test instead looks at what a create returns while
// allocations are made to fail. Two hooks are state of the whole process, the log sink and the
// allocation limit, so the test that sets one also puts it back before it goes on. Handles follow
// one order throughout: create, use, destroy, with the decoder built from the header bytes that
// the encoder gave.
TEST(SettingsFileTest, IsNeverConsulted) {
  const std::vector<std::uint8_t> frame = MakeFrame(VINTRELS_LAYOUT_YUY2, 8, 12, 4);
  // The reference is encoded before the settings directory exists, so whatever a settings file
  // could change would show as a difference from it.
  const ApiStream plain = EncodeThroughApi(VINTRELS_LAYOUT_YUY2, 8, 12, nullptr, {frame});
  TempConfigDir config;
  // Every key that would change a stream or a decoded frame, and the log.
  config.Write("[general]\nyuy2method=0\nrgbmethod=-1\nfield_threshold=2\nenable_rgba=0\n"
               "[debug]\nlog=1\nfull_size_buffer=0\nrgboutput=1\nignore_topdown=1\n"
               "decomp_swap_fields=1\n");
  ResetLogForTesting();
  // The sink holds this string's address as its context, so the string has to live until the sink
  // is taken away at the end of the test.
  std::string logged;
  SetLogSinkForTesting(
      [](const char* text, void* context) { static_cast<std::string*>(context)->append(text); },
      &logged);
  const ApiStream again = EncodeThroughApi(VINTRELS_LAYOUT_YUY2, 8, 12, nullptr, {frame});
  EXPECT_EQ(again.header, plain.header);
  EXPECT_EQ(again.frames, plain.frames);
  // The file asks for yuy2method 0, yet the header must still name the median, which is what null
  // options give for YUY2.
  EXPECT_EQ(again.header[kMethodByte], METHOD_MEDIAN);
  EXPECT_EQ(DecodeThroughApi(again.header, again.frames[0], VINTRELS_LAYOUT_YUY2, nullptr), frame);
  // A stream with alpha gets a round trip of its own, because enable_rgba in the file concerns no
  // YUY2 stream.
  const std::vector<std::uint8_t> rgba = MakeFrame(VINTRELS_LAYOUT_BGRA, 4, 3, 1);
  const ApiStream alpha = EncodeThroughApi(VINTRELS_LAYOUT_BGRA, 4, 3, nullptr, {rgba});
  EXPECT_EQ(DecodeThroughApi(alpha.header, alpha.frames[0], VINTRELS_LAYOUT_BGRA, nullptr), rgba);
  // Two checks on the log: no text reached the sink, and none was even formatted on the way to it.
  EXPECT_EQ(logged, "");
  EXPECT_EQ(LogCountsForTesting().formatted, 0);
  SetLogSinkForTesting(nullptr, nullptr);
}

TEST(ThreadsTest, SeparateHandlesOnSeparateThreads) {
  // One entry for each of the eight threads. YUY2 and BGR24 stand here twice, so two handles of
  // the same layout also run at the same time.
  constexpr int kLayouts[] = {VINTRELS_LAYOUT_YUY2, VINTRELS_LAYOUT_UYVY, VINTRELS_LAYOUT_BGR24,
                              VINTRELS_LAYOUT_BGRA, VINTRELS_LAYOUT_RGB24, VINTRELS_LAYOUT_RGBA,
                              VINTRELS_LAYOUT_YUY2, VINTRELS_LAYOUT_BGR24};
  // Each thread's stream alone, first, to compare with.
  std::vector<ApiStream> alone;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < 8; ++i) {
    pictures.push_back(MakeFrame(kLayouts[i], 64, 40, static_cast<std::uint32_t>(i)));
    alone.push_back(EncodeThroughApi(kLayouts[i], 64, 40, nullptr, {pictures[i]}));
  }
  // Each thread writes only its own element, so no lock is needed. The main thread reads them
  // after the joins and makes the assertions there.
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // The rest is captured by reference and outlives the threads, since they are joined before the
    // test returns.
    threads.emplace_back([&, i] {
      vintrels_encoder* encoder = nullptr;
      vintrels_decoder* decoder = nullptr;
      // The decoder is created second, so on this path at most the encoder exists and it alone is
      // destroyed.
      if (vintrels_encoder_create(64, 40, kLayouts[i], nullptr, &encoder) != VINTRELS_OK ||
          vintrels_decoder_create(alone[i].header.data(), alone[i].header.size(), kLayouts[i],
                                  nullptr, &decoder) != VINTRELS_OK) {
        ++failures[i];
        vintrels_encoder_destroy(encoder);
        return;
      }
      std::vector<std::uint8_t> coded(alone[i].frames[0].size() + 4096);
      std::vector<std::uint8_t> decoded(pictures[i].size());
      // The same two handles code the same picture 50 times. Anything a handle carried over from
      // one frame to the next would change the bytes of a later round.
      for (int round = 0; round < 50; ++round) {
        std::size_t size = 0;
        // The chain stops at its first failure, so a round counts once at most, and the decoder is
        // only given bytes already found equal to the reference.
        if (vintrels_encode_frame(encoder, pictures[i].data(), pictures[i].size(), coded.data(),
                                  coded.size(), &size) != VINTRELS_OK ||
            std::vector<std::uint8_t>(coded.begin(), coded.begin() + size) != alone[i].frames[0] ||
            vintrels_decode_frame(decoder, coded.data(), size, decoded.data(), decoded.size()) !=
                VINTRELS_OK ||
            decoded != pictures[i]) {
          ++failures[i];
        }
      }
      vintrels_encoder_destroy(encoder);
      vintrels_decoder_destroy(decoder);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(failures[i], 0) << "thread " << i;
}

// Every allocation of a create, made to fail in turn: the create answers OUT_OF_MEMORY and
// leaves nothing behind (the leak checker of the sanitizer build sees the rest).
TEST(OutOfMemoryTest, EveryAllocationOfACreate) {
  // No frames are coded here: only the header is wanted, for the creates further down that start
  // from a stream. It is made while no allocation limit is set.
  const ApiStream yuy2 = EncodeThroughApi(VINTRELS_LAYOUT_YUY2, 6, 4, nullptr, {});
  for (int layout : {VINTRELS_LAYOUT_YUY2, VINTRELS_LAYOUT_RGB24, VINTRELS_LAYOUT_RGBA}) {
    int failed = 0;
    // With 0 allowed the first allocation fails, with 1 the second, and so on. A create that makes
    // n allocations therefore fails n times and succeeds when n are allowed, which ends the loop.
    for (int allowed = 0;; ++allowed) {
      FailAllocationsAfterForTesting(allowed);
      vintrels_encoder* encoder = nullptr;
      const int result = vintrels_encoder_create(6, 4, layout, nullptr, &encoder);
      // The limit is lifted before the result is looked at, so that it covers the create alone and
      // not the destroy or the assertions.
      FailAllocationsAfterForTesting(-1);
      if (result == VINTRELS_OK) {
        vintrels_encoder_destroy(encoder);
        break;
      }
      EXPECT_EQ(result, VINTRELS_ERROR_OUT_OF_MEMORY) << allowed;
      EXPECT_EQ(encoder, nullptr);
      // Ends the test at the 20th failure. Without it, a create that never succeeded would keep
      // the loop running.
      ASSERT_LT(++failed, 20);
    }
    // At least two different allocations must have failed, otherwise the hook was not reaching the
    // create and the loop proved nothing.
    EXPECT_GT(failed, 1) << layout;
  }
  {
    int failed = 0;
    for (int allowed = 0;; ++allowed) {
      FailAllocationsAfterForTesting(allowed);
      vintrels_encoder* encoder = nullptr;
      // RGB24 input into a YUY2 stream, so this create also has to set up for a conversion that
      // the creates above do not need.
      const int result = vintrels_encoder_create_for_stream(
          yuy2.header.data(), yuy2.header.size(), VINTRELS_LAYOUT_RGB24, nullptr, &encoder);
      FailAllocationsAfterForTesting(-1);
      if (result == VINTRELS_OK) {
        vintrels_encoder_destroy(encoder);
        break;
      }
      EXPECT_EQ(result, VINTRELS_ERROR_OUT_OF_MEMORY) << allowed;
      ASSERT_LT(++failed, 20);
    }
    EXPECT_GT(failed, 1);
  }
  // The same YUY2 header, decoded once in its own family and once with conversion to RGB.
  for (int layout : {VINTRELS_LAYOUT_YUY2, VINTRELS_LAYOUT_RGB24}) {
    int failed = 0;
    for (int allowed = 0;; ++allowed) {
      FailAllocationsAfterForTesting(allowed);
      vintrels_decoder* decoder = nullptr;
      const int result = vintrels_decoder_create(yuy2.header.data(), yuy2.header.size(), layout,
                                                 nullptr, &decoder);
      FailAllocationsAfterForTesting(-1);
      if (result == VINTRELS_OK) {
        vintrels_decoder_destroy(decoder);
        break;
      }
      EXPECT_EQ(result, VINTRELS_ERROR_OUT_OF_MEMORY) << allowed;
      ASSERT_LT(++failed, 20);
    }
    EXPECT_GT(failed, 1) << layout;
  }
}

// One stream decoded into every layout it allows, each checked against the others.
TEST(LayoutsTest, OneStreamInEveryLayout) {
  // Ten pixels of 24 bits make 30 bytes, which a bitmap row pads to 32, so the bitmap and the
  // packed layout differ in size as well as in order.
  constexpr int w = 10, h = 3;
  const std::vector<std::uint8_t> bgr = MakeFrame(VINTRELS_LAYOUT_BGR24, w, h, 9);
  const ApiStream rgb = EncodeThroughApi(VINTRELS_LAYOUT_BGR24, w, h, nullptr, {bgr});
  const auto bgra = DecodeThroughApi(rgb.header, rgb.frames[0], VINTRELS_LAYOUT_BGRA, nullptr);
  const auto rgb24 = DecodeThroughApi(rgb.header, rgb.frames[0], VINTRELS_LAYOUT_RGB24, nullptr);
  const auto rgba = DecodeThroughApi(rgb.header, rgb.frames[0], VINTRELS_LAYOUT_RGBA, nullptr);
  EXPECT_EQ(ToBitmap(rgb24, w, h, 3), bgr);
  // Without alpha in the stream: 0 in the bitmap, as Windows bitmaps have it; opaque in RGBA.
  std::vector<std::uint8_t> opaque = rgba;
  // Alpha is the fourth byte of each pixel. It is checked in the decoded picture and then cleared
  // in the copy, so that the copy can be compared whole with the BGRA bitmap, where it is 0.
  for (std::size_t i = 3; i < opaque.size(); i += 4) {
    EXPECT_EQ(rgba[i], 255);
    opaque[i] = 0;
  }
  EXPECT_EQ(ToBitmap(opaque, w, h, 4), bgra);
  // Rows of RGB24 and RGBA have no padding, so pixel i starts at 3 * i in one and 4 * i in the
  // other, across row ends too.
  for (std::size_t i = 0; i < w * h; ++i) {
    EXPECT_EQ(bgra[4 * i + 3], 0);
    EXPECT_EQ(rgb24[3 * i], rgba[4 * i]);
  }

  // A YUY2 stream as UYVY: the same bytes, pairs exchanged; from UYVY input, YUY2 out.
  const std::vector<std::uint8_t> uyvy = MakeFrame(VINTRELS_LAYOUT_UYVY, w, h, 5);
  const ApiStream yuv = EncodeThroughApi(VINTRELS_LAYOUT_UYVY, w, h, nullptr, {uyvy});
  const auto yuy2 = DecodeThroughApi(yuv.header, yuv.frames[0], VINTRELS_LAYOUT_YUY2, nullptr);
  ASSERT_EQ(yuy2.size(), uyvy.size());
  // UYVY stores U Y V Y and YUY2 stores Y U Y V, so byte 0 of one is byte 1 of the other, and the
  // same holds for each following pair.
  for (std::size_t i = 0; i < uyvy.size(); i += 2) {
    EXPECT_EQ(yuy2[i], uyvy[i + 1]);
    EXPECT_EQ(yuy2[i + 1], uyvy[i]);
  }
  // Its RGB is the codec's own conversion, as DriverProc delivers it.
  const CodecOptions options = ToolOptions(METHOD_MEDIAN, METHOD_GRADIENT_DECORR, 288);
  // The source was never RGB, so there is no original to compare with and the driver's conversion
  // serves as the reference.
  EXPECT_EQ(DecodeThroughApi(yuv.header, yuv.frames[0], VINTRELS_LAYOUT_BGR24, nullptr),
            DecompressThroughDriver(yuv.header, yuv.frames[0], KIND_RGB24, options));
  EXPECT_EQ(DecodeThroughApi(yuv.header, yuv.frames[0], VINTRELS_LAYOUT_BGRA, nullptr),
            DecompressThroughDriver(yuv.header, yuv.frames[0], KIND_RGB32, options));
}

// Raw 4:2:2 headers are streams too: their frames are converted to RGB as the codec does.
TEST(LayoutsTest, RawYuvHeadersConvertToRgb) {
  constexpr int w = 8, h = 4;
  BITMAPINFOHEADER raw = RawBitmap(KIND_UYVY, w, h);
  // The header is the bare structure, with no tables after it, since raw frames are not Huffman
  // coded.
  const std::vector<std::uint8_t> header(reinterpret_cast<std::uint8_t*>(&raw),
                                         reinterpret_cast<std::uint8_t*>(&raw) + sizeof raw);
  const std::vector<std::uint8_t> frame = MakeFrame(VINTRELS_LAYOUT_UYVY, w, h, 2);
  vintrels_stream_info info{};
  info.struct_size = sizeof info;
  ASSERT_EQ(vintrels_stream_info_get(header.data(), header.size(), &info), VINTRELS_OK);
  EXPECT_EQ(info.stream, VINTRELS_STREAM_RAW_UYVY);
  const CodecOptions options = ToolOptions(METHOD_MEDIAN, METHOD_GRADIENT_DECORR, 288);
  // The picture itself is passed as the coded frame: in a raw stream the two are the same bytes.
  EXPECT_EQ(DecodeThroughApi(header, frame, VINTRELS_LAYOUT_BGR24, nullptr),
            DecompressThroughDriver(header, frame, KIND_RGB24, options));

  vintrels_decoder* decoder = nullptr;
  // A raw stream is refused for YUY2 output, although a coded stream allows it. The next create
  // shows that the same header is accepted for RGBA.
  EXPECT_EQ(vintrels_decoder_create(header.data(), header.size(), VINTRELS_LAYOUT_YUY2, nullptr,
                                    &decoder),
            VINTRELS_ERROR_UNSUPPORTED);
  ASSERT_EQ(vintrels_decoder_create(header.data(), header.size(), VINTRELS_LAYOUT_RGBA, nullptr,
                                    &decoder),
            VINTRELS_OK);
  std::size_t size = 0;
  ASSERT_EQ(vintrels_decoder_frame_size(decoder, &size), VINTRELS_OK);
  ExactBuffer out(size);
  // The frame has 8 * 4 * 2 = 64 bytes and 63 are handed over, so even one missing byte must be
  // reported and not read.
  ExactBuffer cut(frame.data(), frame.size() - 1);
  EXPECT_EQ(vintrels_decode_frame(decoder, cut.data(), cut.size(), out.data(), size),
            VINTRELS_ERROR_INPUT_TOO_SHORT);
  vintrels_decoder_destroy(decoder);
}

// Buffers at every small misalignment: the caller's memory need not be aligned for anything.
TEST(LayoutsTest, UnalignedBuffers) {
  for (int layout : {VINTRELS_LAYOUT_YUY2, VINTRELS_LAYOUT_BGR24, VINTRELS_LAYOUT_RGBA}) {
    const std::vector<std::uint8_t> frame = MakeFrame(layout, 12, 5, 8);
    const ApiStream reference = EncodeThroughApi(layout, 12, 5, nullptr, {frame});
    for (std::size_t offset = 1; offset < 8; ++offset) {
      SCOPED_TRACE(offset);
      vintrels_encoder* encoder = nullptr;
      ASSERT_EQ(vintrels_encoder_create(12, 5, layout, nullptr, &encoder), VINTRELS_OK);
      std::size_t bound = 0, headerSize = 0, coded = 0;
      ASSERT_EQ(vintrels_encoder_max_frame_size(encoder, &bound), VINTRELS_OK);
      // A null buffer of size 0 only asks for the header's length. The second call, with a buffer
      // of that length, writes the bytes.
      ASSERT_EQ(vintrels_encoder_header(encoder, nullptr, 0, &headerSize), VINTRELS_OK);
      // Each buffer is longer by the offset and its data starts that far in, so the data still
      // ends where the buffer ends.
      ExactBuffer in(frame.size() + offset), out(bound + offset), header(headerSize + offset);
      std::memcpy(in.data() + offset, frame.data(), frame.size());
      ASSERT_EQ(vintrels_encoder_header(encoder, header.data() + offset, headerSize, &headerSize),
                VINTRELS_OK);
      ASSERT_EQ(vintrels_encode_frame(encoder, in.data() + offset, frame.size(),
                                      out.data() + offset, bound, &coded),
                VINTRELS_OK);
      // Only the first coded bytes count, as the buffer has room for the largest possible frame.
      // They must equal the reference at each offset.
      EXPECT_EQ(std::vector<std::uint8_t>(out.data() + offset, out.data() + offset + coded),
                reference.frames[0]);
      // The encoder is gone before the decoder is made, so the decoder has nothing but the header
      // and frame bytes to work from.
      vintrels_encoder_destroy(encoder);

      vintrels_decoder* decoder = nullptr;
      ASSERT_EQ(vintrels_decoder_create(header.data() + offset, headerSize, layout, nullptr,
                                        &decoder),
                VINTRELS_OK);
      ExactBuffer decoded(frame.size() + offset);
      ASSERT_EQ(vintrels_decode_frame(decoder, out.data() + offset, coded, decoded.data() + offset,
                                      frame.size()),
                VINTRELS_OK);
      EXPECT_EQ(std::vector<std::uint8_t>(decoded.data() + offset, decoded.data() + offset +
                                                                       frame.size()),
                frame);
      vintrels_decoder_destroy(decoder);
    }
  }
}

}  // namespace
}  // namespace vintrels::testing
