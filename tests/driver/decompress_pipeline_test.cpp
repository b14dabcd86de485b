// The decompression handlers: implicit and repeated begins, frames cut short, the field swap,
// top-down requests, and what the handlers refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec/codec_instance.h"
#include "codec/decompress_pipeline.h"
#include "tests/driver/stream_cases.h"

namespace vintrels::testing {
namespace {

using DecompressPipelineTest = DriverTest;

// One compressed stream of one frame, and what it decodes to in each output.
struct Stream {
  // The initializer list builds these members in declaration order: the header is proposed from
  // the input, so the input must stay first.
  HeaderBlock input;
  HeaderBlock header;
  Bytes frame;
  Bytes coded;

  // Runs a whole compression with a codec of its own, so tests share no instance with it. The
  // settings in force at this moment decide the proposed header, so a test that wants a particular
  // method calls Settings first. The checks are EXPECT because gtest's ASSERT macros return and
  // cannot be used in a constructor.
  Stream(FormatKind kind, LONG width, LONG height, std::uint32_t seed = 1)
      : input(RawHeader(kind, width, height)), header(Propose(input.get())),
        frame(MakeFrame(FrameBytes(kind, width, height), seed)) {
    Codec codec;
    EXPECT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(header.get())), ICERR_OK);
    EXPECT_EQ(CompressOne(codec, input.get(), frame, header.get(), coded), ICERR_OK);
  }
  // Builds the reference without the handlers under test. The input and stream kinds are
  // classified separately because a converting method can make them differ: StreamContent first
  // turns the source frame into what the stream carries, then DecodedOutput renders that in the
  // requested kind.
  Bytes Expected(FormatKind out) const {
    const FormatKind kind = ClassifyFormat(input.get());
    const FormatKind stream = ClassifyFormat(header.get());
    const LONG w = input.get()->biWidth, h = input.get()->biHeight;
    return DecodedOutput(stream, out, w, h, StreamContent(kind, stream, w, h, frame));
  }
};

TEST_F(DecompressPipelineTest, FramesBeginByThemselves) {
  Stream s(KIND_YUY2, 32, 4);
  HeaderBlock output = RawHeader(KIND_RGB24, 32, 4);
  Codec codec;
  Bytes decoded;
  // No begin has been sent, so the frame message has to set the stream up itself. The same call
  // after the end message below shows that this works again on a used instance.
  ASSERT_EQ(DecompressOne(codec, s.header.get(), s.coded, output.get(), decoded), ICERR_OK);
  EXPECT_EQ(decoded, s.Expected(KIND_RGB24));
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS_END), ICERR_OK);
  ASSERT_EQ(DecompressOne(codec, s.header.get(), s.coded, output.get(), decoded), ICERR_OK);
  EXPECT_EQ(decoded, s.Expected(KIND_RGB24));

  // A refused begin leaves the instance unbegun: the next frame tries again and fails again.
  HeaderBlock uyvy = RawHeader(KIND_UYVY, 32, 4);
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(s.header.get()), P(uyvy.get())), ICERR_BADFORMAT);
  EXPECT_EQ(DecompressOne(codec, s.header.get(), s.coded, uyvy.get(), decoded), ICERR_BADFORMAT);
  EXPECT_EQ(DecompressOne(codec, s.header.get(), s.coded, uyvy.get(), decoded), ICERR_BADFORMAT);
}

// Frames whose headers change begin again for the new pair, never into the old buffers.
TEST_F(DecompressPipelineTest, ChangedHeadersBeginAgain) {
  // With this setting the RGB24 source is carried as a YUY2 stream, which is why the list below
  // can ask for the large stream as YUY2.
  Settings("[general]\nrgbmethod=-1\n");
  Stream small(KIND_YUY2, 8, 2, 1);
  Stream large(KIND_RGB24, 64, 16, 2);
  Settings("");
  Stream rgb(KIND_RGB24, 64, 16, 3);
  Codec codec;
  HeaderBlock smallOut = RawHeader(KIND_RGB32, 8, 2);
  ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(small.header.get()), P(smallOut.get())),
            ICERR_OK);
  // Only the first entry matches the explicit begin. The next grows the output from 8 * 2 * 4 = 64
  // bytes to 64 * 16 * 4 = 4096, the third changes nothing but the output kind, and the rest
  // switch streams and sizes in both directions. The entries point at the streams above and own
  // nothing.
  const struct {
    Stream* stream;
    FormatKind out;
  } frames[] = {{&small, KIND_RGB32}, {&large, KIND_RGB32}, {&large, KIND_YUY2},
                {&rgb, KIND_RGB24},   {&small, KIND_YUY2},  {&rgb, KIND_RGB32}};
  for (const auto& f : frames) {
    HeaderBlock output = RawHeader(f.out, f.stream->input->biWidth, f.stream->input->biHeight);
    Bytes decoded;
    ASSERT_EQ(DecompressOne(codec, f.stream->header.get(), f.stream->coded, output.get(), decoded),
              ICERR_OK);
    EXPECT_EQ(decoded, f.stream->Expected(f.out));
  }
}

// An instance keeps the tables of its last stream for the next begin with the same table
// text; a stream with other tables, of the same kind and size, must get its own.
TEST_F(DecompressPipelineTest, KeptTablesServeOnlyTheSameTableText) {
  Stream first(KIND_RGB24, 64, 16, 4);
  Settings("[general]\nrgbmethod=-1\n");
  Stream second(KIND_RGB24, 64, 16, 5);
  Settings("");
  // Checks the premise: if both settings proposed the same header, alternating between the streams
  // would prove nothing about the tables.
  ASSERT_NE(Bytes(first.header.bytes(), first.header.bytes() + first.header->biSize),
            Bytes(second.header.bytes(), second.header.bytes() + second.header->biSize));
  HeaderBlock output = RawHeader(KIND_RGB24, 64, 16);
  Codec codec;
  // The order covers reuse (first, first), a change, a change back, another change, and reuse of
  // the second tables. The end after each frame forces a new begin for the next one, where the
  // choice between kept and new tables is made.
  for (Stream* s : {&first, &first, &second, &first, &second, &second}) {
    Bytes decoded;
    ASSERT_EQ(DecompressOne(codec, s->header.get(), s->coded, output.get(), decoded), ICERR_OK);
    EXPECT_EQ(decoded, s->Expected(KIND_RGB24));
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_END), ICERR_OK);
  }
}

TEST_F(DecompressPipelineTest, OutputSizeIsSetForEveryFrame) {
  Stream yuv(KIND_YUY2, 6, 3);
  const Bytes raw = MakeFrame(FrameBytes(KIND_UYVY, 6, 3), 4);
  HeaderBlock rawInput = RawHeader(KIND_UYVY, 6, 3);
  const struct {
    BITMAPINFOHEADER* input;
    const Bytes* data;
    FormatKind out;
    // Worked out by hand for 6 by 3 pixels: a 24-bit row is 18 bytes padded to 20, so three rows
    // take 60, while YUY2 takes 36 and RGB32 takes 72.
    DWORD size;
  } cases[] = {
      {yuv.header.get(), &yuv.coded, KIND_YUY2, 6 * 3 * 2},
      {yuv.header.get(), &yuv.coded, KIND_RGB24, 20 * 3},  // rows padded to 4 bytes
      {yuv.header.get(), &yuv.coded, KIND_RGB32, 6 * 3 * 4},
      {rawInput.get(), &raw, KIND_RGB24, 20 * 3},
      {rawInput.get(), &raw, KIND_RGB32, 6 * 3 * 4},
  };
  Codec codec;
  for (const auto& c : cases) {
    HeaderBlock output = RawHeader(c.out, 6, 3);
    // A wrong value for every case, so a handler that left the field alone would fail the check.
    output->biSizeImage = 1;
    Bytes decoded;
    ASSERT_EQ(DecompressOne(codec, c.input, *c.data, output.get(), decoded), ICERR_OK);
    EXPECT_EQ(output->biSizeImage, c.size);
  }
}

// The frame's stated size bounds every read; words beyond it read as zero.
TEST_F(DecompressPipelineTest, FramesCutShortAreNotReadPast) {
  Stream s(KIND_RGB24, 64, 8);
  HeaderBlock output = RawHeader(KIND_RGB24, 64, 8);
  Codec codec;
  // Half a frame, then one 32-bit word and a byte of the next, then two sizes shorter than a
  // single word, where even the first word is incomplete.
  for (const std::size_t size : {s.coded.size() / 2, std::size_t{5}, std::size_t{3},
                                 std::size_t{1}}) {
    // A separate copy of just the kept bytes, so a read beyond the stated size leaves the
    // allocation instead of finding the rest of the real frame.
    Bytes cut(s.coded.begin(), s.coded.begin() + static_cast<std::ptrdiff_t>(size));
    Bytes decoded;
    // Only the answer is checked, since the pixels whose codes were cut away have no expected
    // value.
    EXPECT_EQ(DecompressOne(codec, s.header.get(), cut, output.get(), decoded), ICERR_OK) << size;
  }
  // Without a stated size nothing says where the host's data ends: even a whole frame is
  // refused, and the output is left alone.
  s.header->biSizeImage = 0;
  GuardedBuffer out(FrameBytes(KIND_RGB24, 64, 8));
  const Bytes before = out.Contents();
  ICDECOMPRESS record = {0, s.header.get(), s.coded.data(), output.get(), out.data(), 0};
  // The coded bytes are complete here, so the missing size is the sole reason for the refusal.
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS, P(&record), sizeof record), ICERR_BADFORMAT);
  EXPECT_EQ(out.Contents(), before);
}

// Decodes `data` into an output buffer that starts with `fill`; the pixels its codes did not
// reach go to *missing.
Bytes DecompressInto(const Codec& codec, BITMAPINFOHEADER* input, const Bytes& data,
                     BITMAPINFOHEADER* output, std::uint8_t fill, std::uint64_t* missing) {
  input->biSizeImage = static_cast<DWORD>(data.size());
  Bytes source = data;
  GuardedBuffer out(FrameBytes(ClassifyFormat(output), output->biWidth, output->biHeight), fill);
  ICDECOMPRESS record = {0, input, source.data(), output, out.data(), 0};
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS, P(&record), sizeof record), ICERR_OK);
  EXPECT_TRUE(out.GuardIntact());
  *missing = reinterpret_cast<CodecInstance*>(codec.id())->lastFrameMissingPixels;
  return out.Contents();
}

// A frame of 1 to 3 bytes, shorter than its raw first word, decodes as every cut frame does,
// as if zero bits followed its bytes: the picture of those bytes followed by zeros, whatever
// the output buffer or the instance's scratch held before and at every thread count, with
// every pixel counted as missing.
TEST_F(DecompressPipelineTest, FramesShorterThanAWordDecodeAsIfZerosFollowed) {
  for (const StreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    // An odd width gives 24-bit bitmaps padded rows.
    const LONG width = IsYuvStream(c) ? 46 : 45, height = 5;
    const std::string base = std::string("[general]\nenable_rgba=1\n") + c.settings;
    Settings(base + "threads=1\n");
    HeaderBlock input = RawHeader(c.input, width, height);
    HeaderBlock stream = StreamHeader(c, input.get());
    Bytes whole;
    {
      Codec codec;
      ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
      ASSERT_EQ(CompressOne(codec, input.get(),
                            MakeFrame(FrameBytes(c.input, width, height), 5, Pattern::kNoise),
                            stream.get(), whole),
                ICERR_OK);
    }
    ASSERT_GE(whole.size(), 8u);
    for (const FormatKind out : OutputsOf(ClassifyFormat(stream.get()))) {
      SCOPED_TRACE(out);
      HeaderBlock output = RawHeader(out, width, height);
      for (std::size_t size = 1; size < 4; ++size) {
        SCOPED_TRACE(size);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        Bytes followed = cut;
        followed.resize(8, 0);
        std::uint64_t missing = 0;
        Settings(base + "threads=1\n");
        const Bytes expected =
            DecompressInto(Codec(), stream.get(), followed, output.get(), 0, &missing);
        for (const char* threads : {"1", "8"}) {
          SCOPED_TRACE(threads);
          Settings(base + "threads=" + threads + "\n");
          for (const std::uint8_t fill : {0x00, 0xFF}) {
            EXPECT_EQ(DecompressInto(Codec(), stream.get(), cut, output.get(), fill, &missing),
                      expected);
            EXPECT_EQ(missing, static_cast<std::uint64_t>(width * height));
          }
          // After a whole frame, whose picture is left in the instance's scratch.
          Codec codec;
          std::uint64_t none = 1;
          DecompressInto(codec, stream.get(), whole, output.get(), 0x33, &none);
          EXPECT_EQ(none, 0u);
          EXPECT_EQ(DecompressInto(codec, stream.get(), cut, output.get(), 0x33, &missing),
                    expected);
          EXPECT_EQ(missing, static_cast<std::uint64_t>(width * height));
        }
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(DecompressPipelineTest, RawInputSmallerThanItsFrameIsRefused) {
  HeaderBlock input = RawHeader(KIND_YUY2, 8, 2);
  HeaderBlock output = RawHeader(KIND_RGB24, 8, 2);
  Codec codec;
  Bytes decoded;
  // An 8 by 2 YUY2 frame takes 8 * 2 * 2 = 32 bytes, so this is short by exactly one.
  Bytes shortFrame(31, 7);
  input->biSizeImage = 31;
  GuardedBuffer out(FrameBytes(KIND_RGB24, 8, 2));
  ICDECOMPRESS record = {0, input.get(), shortFrame.data(), output.get(), out.data(), 0};
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS, P(&record), sizeof record), ICERR_BADFORMAT);
}

TEST_F(DecompressPipelineTest, NullPointersAreRefused) {
  Stream s(KIND_YUY2, 8, 2);
  HeaderBlock output = RawHeader(KIND_YUY2, 8, 2);
  GuardedBuffer out(FrameBytes(KIND_YUY2, 8, 2));
  const ICDECOMPRESS full = {0, s.header.get(), s.coded.data(), output.get(), out.data(), 0};
  const struct {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and the table can
    // stay a simple aggregate.
    void (*change)(ICDECOMPRESS&);
    LRESULT answer;
  } cases[] = {
      {"complete", [](ICDECOMPRESS&) {}, ICERR_OK},
      {"no input header", [](ICDECOMPRESS& r) { r.lpbiInput = nullptr; }, ICERR_BADFORMAT},
      {"no input", [](ICDECOMPRESS& r) { r.lpInput = nullptr; }, ICERR_BADFORMAT},
      {"no output header", [](ICDECOMPRESS& r) { r.lpbiOutput = nullptr; }, ICERR_BADFORMAT},
      {"no output", [](ICDECOMPRESS& r) { r.lpOutput = nullptr; }, ICERR_BADFORMAT},
  };
  // One instance serves all cases. The complete record comes first and shows that the baseline is
  // accepted, so each later refusal comes from the one pointer cleared in a fresh copy of it.
  Codec codec;
  for (const auto& c : cases) {
    ICDECOMPRESS record = full;
    c.change(record);
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS, P(&record), sizeof record), c.answer) << c.name;
  }
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS, 0, 0), ICERR_BADFORMAT);
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(s.header.get()), 0), ICERR_BADFORMAT);
  EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, 0, P(output.get())), ICERR_BADFORMAT);
  EXPECT_TRUE(out.GuardIntact());
}

TEST_F(DecompressPipelineTest, AllocationFailureAtBeginIsReported) {
  // A YUY2 stream to padded 24-bit rows takes the decoded frame and the packed rows.
  Stream s(KIND_YUY2, 6, 4);
  HeaderBlock output = RawHeader(KIND_RGB24, 6, 4);
  Bytes decoded;
  // Tables, decoded frame, packed rows: each allocation fails once.
  for (int allowed = 0; allowed < 3; ++allowed) {
    // A new instance each round, so no tables or buffers from an earlier round reduce the number
    // of allocations that begin has to make.
    Codec codec;
    FailAllocationsAfterForTesting(allowed);
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(s.header.get()), P(output.get())), ICERR_MEMORY)
        << allowed;
    // The frame's own begin fails the same way, and the next one tries again.
    FailAllocationsAfterForTesting(0);
    // The answer is the memory error because a decompression frame begins by itself and passes on
    // that begin's failure. A compression frame without a begun stream answers ICERR_BADFORMAT
    // instead.
    EXPECT_EQ(DecompressOne(codec, s.header.get(), s.coded, output.get(), decoded), ICERR_MEMORY);
    FailAllocationsAfterForTesting(-1);
    // With the limit lifted, the same instance must recover without an explicit begin or end.
    ASSERT_EQ(DecompressOne(codec, s.header.get(), s.coded, output.get(), decoded), ICERR_OK);
    EXPECT_EQ(decoded, s.Expected(KIND_RGB24));
  }
}

// Lines 2k and 2k + 1 of the bitmap rows exchanged; a last line without a partner stays.
Bytes SwappedRows(const Bytes& rows, std::size_t rowBytes) {
  Bytes swapped = rows;
  const std::size_t lines = rows.size() / rowBytes;
  // With 5 lines, k takes 0 and 2 and the loop stops at 4, leaving the last line as first copied.
  // Reading from the untouched original means a pair needs no temporary row.
  for (std::size_t k = 0; k + 1 < lines; k += 2) {
    std::copy_n(rows.begin() + (k + 1) * rowBytes, rowBytes, swapped.begin() + k * rowBytes);
    std::copy_n(rows.begin() + k * rowBytes, rowBytes, swapped.begin() + (k + 1) * rowBytes);
  }
  return swapped;
}

TEST_F(DecompressPipelineTest, FieldSwapAboveTheThreshold) {
  // 4 lines equal the threshold and must stay unswapped, 5 are the first above it and leave one
  // line without a partner, and 6 pair up completely.
  for (const LONG height : {4, 5, 6}) {
    for (const FormatKind kind : {KIND_YUY2, KIND_RGB24}) {
      SCOPED_TRACE(::testing::Message() << height << " lines, kind " << kind);
      Settings("[general]\nfield_threshold=4\n");
      Stream s(kind, 6, height);  // 6 pixels: padded 24-bit rows
      // Turned on only after the stream was compressed, so the swap can come from decompression
      // alone.
      Settings("[general]\nfield_threshold=4\n[debug]\ndecomp_swap_fields=1\n");
      for (const FormatKind out : OutputsOf(ClassifyFormat(s.header.get()))) {
        HeaderBlock output = RawHeader(out, 6, height);
        Codec codec;
        Bytes decoded;
        ASSERT_EQ(DecompressOne(codec, s.header.get(), s.coded, output.get(), decoded), ICERR_OK);
        const Bytes plain = s.Expected(out);
        // The row length includes the padding, so whole bitmap rows change places. The comparison
        // is strict, as the threshold itself does not swap.
        EXPECT_EQ(decoded, height > 4 ? SwappedRows(plain, RowBytes(out, 6)) : plain) << out;
      }
    }
  }
  // Raw input is only converted, never swapped.
  HeaderBlock raw = RawHeader(KIND_YUY2, 6, 6);
  HeaderBlock output = RawHeader(KIND_RGB24, 6, 6);
  const Bytes frame = MakeFrame(FrameBytes(KIND_YUY2, 6, 6), 3);
  Codec codec;
  Bytes decoded;
  // The swap setting from the loop still holds and 6 lines exceed the threshold of 4, so a swap of
  // raw input would show up here.
  ASSERT_EQ(DecompressOne(codec, raw.get(), frame, output.get(), decoded), ICERR_OK);
  EXPECT_EQ(decoded, DecodedOutput(KIND_YUY2, KIND_RGB24, 6, 6, frame));
}

TEST_F(DecompressPipelineTest, SwapFieldLines) {
  const struct {
    std::size_t lines;
    const char* before;
    const char* after;
  } cases[] = {
      {4, "aabbccdd", "bbaaddcc"},
      {5, "aabbccddee", "bbaaddccee"},
      {1, "aa", "aa"},
      {0, "", ""},
  };
  for (const auto& c : cases) {
    std::string buffer = c.before;
    auto* start = reinterpret_cast<std::uint8_t*>(buffer.data());
    // Works in place on a half-open range with lines of 2 bytes, so each doubled letter is one
    // line. For the empty case both ends are equal and nothing may be touched.
    SwapFieldLines(start, start + buffer.size(), 2);
    EXPECT_EQ(buffer, c.after) << c.lines;
  }
}

TEST_F(DecompressPipelineTest, TopDownRequests) {
  Stream s(KIND_RGB24, 8, 4);
  for (const bool ignore : {false, true}) {
    SCOPED_TRACE(ignore);
    Settings(ignore ? "[debug]\nignore_topdown=1\n" : "");
    // A negative height is how a bitmap header asks for top-down rows.
    HeaderBlock output = RawHeader(KIND_RGB24, 8, -4);
    Codec codec;
    EXPECT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(s.header.get()), P(output.get())),
              ignore ? ICERR_OK : ICERR_BADFORMAT);
    for (int frame = 0; frame < 2; ++frame) {
      // An answered frame has rewritten the height to 4, so without this reset the second round
      // would be an ordinary bottom-up request.
      output->biHeight = -4;
      Bytes decoded;
      EXPECT_EQ(DecompressOne(codec, s.header.get(), s.coded, output.get(), decoded),
                ignore ? ICERR_OK : ICERR_BADFORMAT);
      if (!ignore) continue;
      // Answered bottom-up, and the header says so.
      EXPECT_EQ(output->biHeight, 4);
      // The reference is built from the input's positive height, so a match proves that the rows
      // really are bottom-up and not just labelled so.
      EXPECT_EQ(decoded, s.Expected(KIND_RGB24));
    }
  }
}

}  // namespace
}  // namespace vintrels::testing
