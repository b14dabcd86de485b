// 4:2:0 frames (I420 and IYUV, YV12, NV12) through DriverProc as a host sends them: the
// questions a host asks first, every YUY2 method on frames coded whole and as two fields,
// sizes at the edges, exact round trips back to every 4:2:0 layout, and 4:2:2 streams given
// out as 4:2:0.
#include <gtest/gtest.h>

#include <string>

#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

using Yuv420Test = DriverTest;

// One 4:2:0 layout under test. The fourcc goes into the headers a host would send, the kind gives
// the frame's byte count, and the order tells At where each plane lies. The name serves only the
// failure messages.
struct Layout {
  const char* name;
  DWORD fourcc;
  FormatKind kind;
  Yuv420Order order;
};
// I420 and IYUV share a kind and an order and differ only in the fourcc, so both rows must behave
// alike. The tests also use this table for the output side, which makes each row a source and a
// target.
const Layout kLayouts[] = {
    {"I420", FOURCC_I420, KIND_I420, Yuv420Order::kI420},
    {"IYUV", FOURCC_IYUV, KIND_I420, Yuv420Order::kI420},
    {"YV12", FOURCC_YV12, KIND_YV12, Yuv420Order::kYv12},
    {"NV12", FOURCC_NV12, KIND_NV12, Yuv420Order::kNv12},
};
// The proposed stream header must carry these same values, so they double as the yuy2method
// setting and the expected method byte.
const int kMethods[] = {METHOD_LEFT, METHOD_GRADIENT, METHOD_MEDIAN};

// A 4:2:0 pixel takes 12 bits on average: 8 of luma, plus two chroma samples of 8 bits shared by
// four pixels.
HeaderBlock Header(const Layout& layout, LONG width, LONG height) {
  return RawHeader(layout.fourcc, 12, width, height);
}

// One sample of a 4:2:0 frame: plane 0 luma, 1 U, 2 V.
std::uint8_t At(const Bytes& frame, Yuv420Order order, LONG width, LONG height, int plane,
                std::size_t line, std::size_t i) {
  // Luma rows are packed at exactly width bytes. For chroma, line and i count chroma samples, not
  // pixels, and the step between samples lets one formula read separate planes as well as NV12's
  // interleaved pairs. The caller keeps all indices in range, as nothing is checked here.
  const auto w = static_cast<std::size_t>(width);
  const Yuv420Planes p = PlanesOf(order, w, static_cast<std::size_t>(height));
  if (plane == 0) return frame[line * w + i];
  return frame[(plane == 1 ? p.u : p.v) + line * p.chromaPitch + i * p.chromaStep];
}

// Every sample of `a` (in order `ao`) equals that of `b` (in `bo`).
bool SameSamples(const Bytes& a, Yuv420Order ao, const Bytes& b, Yuv420Order bo, LONG width,
                 LONG height) {
  // Compares by sample position rather than by byte, so frames of different layouts can be equal.
  // Both buffers must already hold a full frame of the given size.
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (At(a, ao, width, height, 0, y, x) != At(b, bo, width, height, 0, y, x)) return false;
    }
  }
  for (int plane = 1; plane <= 2; ++plane) {
    // The chroma line count rounds up for an odd height, so the last chroma line, which belongs to
    // a single luma line, is compared too.
    for (std::size_t c = 0; c < ChromaLineCount(h); ++c) {
      for (std::size_t i = 0; i < w / 2; ++i) {
        if (At(a, ao, width, height, plane, c, i) != At(b, bo, width, height, plane, c, i)) {
          return false;
        }
      }
    }
  }
  return true;
}

TEST_F(Yuv420Test, NegotiatesAsTheYuy2StreamItTravelsIn) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    HeaderBlock input = Header(layout, 320, 240);
    HeaderBlock yuy2 = RawHeader(KIND_YUY2, 320, 240);
    EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get())), ICERR_OK);
    HeaderBlock proposal = Propose(input.get());
    HeaderBlock yuy2Proposal = Propose(yuy2.get());
    EXPECT_EQ(ClassifyFormat(proposal.get()), KIND_CODED_YUY2);
    // The same stream header as for YUY2 frames of the size, bound included.
    EXPECT_EQ(std::memcmp(proposal.get(), yuy2Proposal.get(), proposal.size()), 0);
    // The input paired with its own proposal must be accepted before the size answers for that
    // pair mean anything.
    EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(proposal.get())), ICERR_OK);
    EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input.get()), P(proposal.get())),
              Send(ICM_COMPRESS_GET_SIZE, P(yuy2.get()), P(yuy2Proposal.get())));
    // Without an output header the codec has to work the bound out from the input alone, and it
    // must still match the one for YUY2.
    EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input.get())),
              Send(ICM_COMPRESS_GET_SIZE, P(yuy2.get())));
    // Out of the stream: asked for, never proposed.
    HeaderBlock output = Header(layout, 320, 240);
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(proposal.get()), P(output.get())), ICERR_OK);
    // The proposed header is a temporary that lives until the end of the full expression, so its
    // pointer must not be kept for a later line.
    EXPECT_EQ(ClassifyFormat(ProposeDecompressed(proposal.get()).get()), KIND_YUY2);
    // Not a raw-to-raw pair, nor a conversion of raw YUY2.
    EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(yuy2.get())), ICERR_BADFORMAT);
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(yuy2.get()), P(output.get())), ICERR_BADFORMAT);
    EXPECT_EQ(Send(ICM_DECOMPRESS_QUERY, P(input.get()), P(yuy2.get())), ICERR_BADFORMAT);
  }
}

TEST_F(Yuv420Test, RefusesWhatThe422KindsRefuse) {
  struct Refusal {
    const char* what;
    LONG width, height;
    WORD bitCount;
  };
  // Each row spoils one property and leaves the others acceptable, so a refusal can be traced to
  // that property. The 16-bit row, for instance, has the valid size 320x240.
  const Refusal refusals[] = {
      {"odd width", 321, 240, 12}, {"width 1", 1, 2, 12},       {"no height", 320, 0, 12},
      {"top-down", 320, -240, 12}, {"16-bit count", 320, 240, 16}, {"no width", 0, 240, 12},
  };
  for (const Layout& layout : kLayouts) {
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(::testing::Message() << layout.name << ", " << r.what);
      HeaderBlock input = RawHeader(layout.fourcc, r.bitCount, r.width, r.height);
      // All three questions must give the same refusal. The last two normally answer with a
      // positive size, so a host that skips the query still has to see the error there.
      EXPECT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get())), ICERR_BADFORMAT);
      EXPECT_EQ(Send(ICM_COMPRESS_GET_FORMAT, P(input.get())), ICERR_BADFORMAT);
      EXPECT_EQ(Send(ICM_COMPRESS_GET_SIZE, P(input.get())), ICERR_BADFORMAT);
    }
  }
}

TEST_F(Yuv420Test, EveryMethodComesBackExactlyInEveryLayout) {
  // Small sizes reach the edges: a single line, odd heights whose last chroma line has one luma
  // line, and the narrowest legal width. No height exceeds 288, so that threshold keeps every
  // frame whole, while threshold 3 splits those of 4 lines or more.
  const LONG sizes[][2] = {{2, 1}, {2, 2}, {2, 3}, {4, 4}, {6, 5}, {8, 8}, {382, 253}, {384, 256}};
  for (const char* threshold : {"288", "3"}) {  // frames whole, then (from 4 lines) as fields
    for (const int method : kMethods) {
      Settings(std::string("[general]\nfield_threshold=") + threshold +
               "\nyuy2method=" + std::to_string(method) + "\n");
      for (const Layout& layout : kLayouts) {
        for (const auto& size : sizes) {
          const LONG width = size[0], height = size[1];
          SCOPED_TRACE(::testing::Message() << layout.name << " " << width << "x" << height
                                            << ", method " << method << ", threshold " << threshold);
          HeaderBlock input = Header(layout, width, height);
          HeaderBlock stream = Propose(input.get());
          // Proves that the setting reached the stream, since otherwise the loop could test one
          // method three times. A header of only 40 bytes has no method byte to read and counts as
          // method 0.
          ASSERT_EQ(stream.get()->biSize > 40 ? stream.bytes()[kMethodByte] : 0, method);
          const Bytes frame = MakeFrame(FrameBytes(layout.kind, width, height),
                                        static_cast<std::uint32_t>(width * 7 + height),
                                        method == METHOD_LEFT ? Pattern::kNoise : Pattern::kSmooth);
          Codec codec;
          ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
          Bytes coded;
          ASSERT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);
          codec.Send(ICM_COMPRESS_END);

          // The 4:2:2 stream repeats each chroma sample on both of its lines.
          HeaderBlock yuy2 = RawHeader(KIND_YUY2, width, height);
          Bytes lines;
          ASSERT_EQ(DecompressOne(codec, stream.get(), coded, yuy2.get(), lines), ICERR_OK);
          // The split needs a height strictly above the threshold: with 3, a frame of 3 lines
          // stays whole and one of 4 is coded as fields.
          const bool fields = height > std::stol(threshold);
          const ChromaLines placement = ChromaLinesOf(fields, static_cast<std::uint64_t>(height));
          const auto w = static_cast<std::size_t>(width);
          for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
            const std::size_t c = ChromaLineOf(placement, y);
            for (std::size_t i = 0; i < w / 2; ++i) {
              // YUY2 stores two pixels as Y U Y V, so chroma sample i of a line has its U at byte
              // 4i + 1 and its V at 4i + 3, in rows of 2w bytes.
              ASSERT_EQ(lines[y * 2 * w + 4 * i + 1], At(frame, layout.order, width, height, 1, c, i));
              ASSERT_EQ(lines[y * 2 * w + 4 * i + 3], At(frame, layout.order, width, height, 2, c, i));
            }
          }
          // The way back averages two chroma lines, which is exact here because both hold the same
          // value v and (v + v + 1) / 2 is v in integer division.
          for (const Layout& out : kLayouts) {
            HeaderBlock output = Header(out, width, height);
            Bytes decoded;
            ASSERT_EQ(DecompressOne(codec, stream.get(), coded, output.get(), decoded), ICERR_OK)
                << out.name;
            EXPECT_TRUE(SameSamples(decoded, out.order, frame, layout.order, width, height))
                << "decoded to " << out.name;
          }
        }
      }
    }
  }
}

TEST_F(Yuv420Test, A422StreamGivesTheRoundedAverageOfEachChromaPair) {
  const LONG width = 6, height = 8;
  for (const char* threshold : {"288", "3"}) {
    Settings(std::string("[general]\nfield_threshold=") + threshold + "\n");
    HeaderBlock input = RawHeader(KIND_YUY2, width, height);
    HeaderBlock stream = Propose(input.get());
    // Noise makes the two chroma lines of a pair differ, so a wrong pairing or a wrong rounding
    // shows up in the result.
    const Bytes frame = MakeFrame(FrameBytes(KIND_YUY2, width, height), 5, Pattern::kNoise);
    Codec codec;
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
    Bytes coded;
    ASSERT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);
    const bool fields = std::string(threshold) == "3";
    for (const Layout& out : kLayouts) {
      SCOPED_TRACE(::testing::Message() << out.name << ", threshold " << threshold);
      HeaderBlock output = Header(out, width, height);
      Bytes decoded;
      ASSERT_EQ(DecompressOne(codec, stream.get(), coded, output.get(), decoded), ICERR_OK);
      for (std::size_t c = 0; c < 4; ++c) {
        // Frame lines 2c and 2c + 1; field lines 4(c/2) + c%2 and two below.
        const std::size_t a = fields ? 4 * (c / 2) + c % 2 : 2 * c;
        const std::size_t b = a + (fields ? 2 : 1);
        for (std::size_t i = 0; i < 3; ++i) {
          for (int plane = 1; plane <= 2; ++plane) {
            const int offset = plane == 1 ? 1 : 3;
            // A YUY2 line is 12 bytes at width 6. Halves round up: samples 10 and 13 give 24 / 2 =
            // 12.
            const int want = (frame[a * 12 + 4 * i + offset] + frame[b * 12 + 4 * i + offset] + 1) / 2;
            ASSERT_EQ(At(decoded, out.order, width, height, plane, c, i), want)
                << "plane " << plane << ", chroma line " << c;
          }
        }
      }
      // Luma fills the first width * height bytes in every layout and sits at the even bytes of
      // YUY2, so one check covers all outputs. It must come through unchanged, as only chroma is
      // averaged.
      for (std::size_t k = 0; k < static_cast<std::size_t>(width * height); ++k) {
        ASSERT_EQ(decoded[k], frame[2 * k]);
      }
    }
  }
}

TEST_F(Yuv420Test, AFrameSmallerThanItsPlanesIsRefused) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    HeaderBlock input = Header(layout, 16, 5);
    HeaderBlock stream = Propose(input.get());
    Codec codec;
    ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
    // w * h * 3 / 2 leaves out half a chroma line of each plane for an odd height.
    input.get()->biSizeImage = 16 * 5 * 3 / 2;
    const Bytes frame = MakeFrame(FrameBytes(layout.kind, 16, 5), 3, Pattern::kNoise);
    Bytes coded;
    // The frame buffer is whole and only the header's size is short. At 16x5 there are 80 luma
    // bytes and two planes of 3 chroma lines by 8 bytes, 128 in all, against the 120 claimed. The
    // size changed after the begin call, so it has to be checked for each frame.
    EXPECT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_BADFORMAT);
    input.get()->biSizeImage = static_cast<DWORD>(FrameBytes(layout.kind, 16, 5));
    // The same instance takes the frame once the size is right, without a new begin call, so a
    // refused frame must not end the sequence.
    EXPECT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);
  }
}

}  // namespace
}  // namespace vintrels::testing
