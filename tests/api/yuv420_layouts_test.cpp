// The 4:2:0 layouts of the library (I420, YV12, NV12): coded as the 4:2:2 stream their frames
// spread to, byte for byte what the YUY2 layout codes for that spread frame, back exactly in
// every 4:2:0 layout, and counted by the table fitter as the YUY2 frame they code.
#include <gtest/gtest.h>

#include <vector>

#include "tests/api/api_support.h"

namespace vintrels::testing {
namespace {

using Frame = std::vector<std::uint8_t>;

// The layouts that each test walks through. SampleOf tells NV12 and I420 apart by name and treats
// whatever is left as YV12, so a layout added here needs its own branch there first.
const int kYuv420Layouts[] = {VINTRELS_LAYOUT_I420, VINTRELS_LAYOUT_YV12, VINTRELS_LAYOUT_NV12};

// Sample i of line `line` of plane 0 (Y), 1 (U) or 2 (V), written here apart from the codec.
std::uint8_t& SampleOf(Frame& f, int layout, int w, int h, int plane, int line, int i) {
  const std::size_t luma = static_cast<std::size_t>(w) * h;
  // Chroma has half the width and half the height, with the height rounded up so that an odd last
  // line keeps its own chroma: 6x5 gives 30 luma samples and 3 * 3 = 9 in each chroma plane.
  const std::size_t chroma = static_cast<std::size_t>(w / 2) * ((h + 1) / 2);
  if (plane == 0) return f[static_cast<std::size_t>(line) * w + i];
  // U and V alternate in one plane whose lines are w bytes long, so plane - 1 puts U on the even
  // bytes and V on the odd ones.
  if (layout == VINTRELS_LAYOUT_NV12) return f[luma + static_cast<std::size_t>(line) * w + 2 * i + plane - 1];
  // True for the chroma plane stored right after luma: U in I420, V in YV12.
  const bool first = (plane == 1) == (layout == VINTRELS_LAYOUT_I420);
  return f[(first ? luma : luma + chroma) + static_cast<std::size_t>(line) * (w / 2) + i];
}

// The YUY2 frame a 4:2:0 frame is coded as: lines 2c and 2c+1 share chroma line c, or, coded
// as fields with a height that is a multiple of 4, lines 4k+f and 4k+2+f share line 2k+f.
Frame Spread(Frame f, int layout, int w, int h, bool fields) {
  // The frame arrives by value because SampleOf needs a non-const reference. YUY2 takes two bytes
  // per pixel.
  Frame yuy2(static_cast<std::size_t>(w) * h * 2);
  const bool byField = fields && h % 4 == 0;
  for (int y = 0; y < h; ++y) {
    const int c = byField ? 2 * (y / 4) + y % 2 : y / 2;
    for (int i = 0; i < w / 2; ++i) {
      std::uint8_t* pair = &yuy2[static_cast<std::size_t>(y) * 2 * w + 4 * i];
      pair[0] = SampleOf(f, layout, w, h, 0, y, 2 * i);
      pair[1] = SampleOf(f, layout, w, h, 1, c, i);
      pair[2] = SampleOf(f, layout, w, h, 0, y, 2 * i + 1);
      pair[3] = SampleOf(f, layout, w, h, 2, c, i);
    }
  }
  return yuy2;
}

// Moves each sample to its place in another 4:2:0 layout without changing its value. The output
// can take the input's size because all three layouts hold the same number of samples.
Frame Relayout(Frame f, int from, int to, int w, int h) {
  Frame out(f.size());
  for (int plane = 0; plane < 3; ++plane) {
    const int lines = plane == 0 ? h : (h + 1) / 2;
    const int samples = plane == 0 ? w : w / 2;
    for (int line = 0; line < lines; ++line) {
      for (int i = 0; i < samples; ++i) {
        SampleOf(out, to, w, h, plane, line, i) = SampleOf(f, from, w, h, plane, line, i);
      }
    }
  }
  return out;
}

// One encoder's output. The header is kept apart from the frame because Decode and FittedHeader
// both create their objects from it.
struct Coded {
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> frame;
};

Coded Encode(int layout, int w, int h, int method, int threshold, const Frame& frame) {
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.method = method;
  options.field_threshold = threshold;
  vintrels_encoder* encoder = nullptr;
  Coded coded;
  EXPECT_EQ(vintrels_encoder_create(w, h, layout, &options, &encoder), VINTRELS_OK);
  // EXPECT_EQ does not leave the function, so a failed create must return here, with an empty
  // result, before the null encoder is used.
  if (encoder == nullptr) return coded;
  std::size_t size = 0;
  // This call, with no buffer, only asks for the size; the second one fills the header and has its
  // status checked.
  vintrels_encoder_header(encoder, nullptr, 0, &size);
  coded.header.resize(size);
  EXPECT_EQ(vintrels_encoder_header(encoder, coded.header.data(), size, &size), VINTRELS_OK);
  std::size_t bound = 0;
  EXPECT_EQ(vintrels_encoder_max_frame_size(encoder, &bound), VINTRELS_OK);
  ExactBuffer in(frame.data(), frame.size());
  ExactBuffer out(bound);
  std::size_t used = 0;
  EXPECT_EQ(vintrels_encode_frame(encoder, in.data(), in.size(), out.data(), out.size(), &used),
            VINTRELS_OK);
  // The buffer has the size of the worst case, so only the bytes reported as used are kept;
  // otherwise comparing two coded frames would also compare the unused tail.
  coded.frame.assign(out.data(), out.data() + used);
  vintrels_encoder_destroy(encoder);
  return coded;
}

// Decodes into any layout, not just the one encoded from. The tests pass the same threshold here
// as to Encode.
Frame Decode(const Coded& coded, int layout, int threshold) {
  vintrels_decoder_options options;
  vintrels_decoder_options_init(&options);
  options.field_threshold = threshold;
  vintrels_decoder* decoder = nullptr;
  EXPECT_EQ(vintrels_decoder_create(coded.header.data(), coded.header.size(), layout, &options,
                                    &decoder),
            VINTRELS_OK);
  if (decoder == nullptr) return {};
  std::size_t size = 0;
  EXPECT_EQ(vintrels_decoder_frame_size(decoder, &size), VINTRELS_OK);
  ExactBuffer data(coded.frame.data(), coded.frame.size());
  ExactBuffer out(size);
  EXPECT_EQ(vintrels_decode_frame(decoder, data.data(), data.size(), out.data(), out.size()),
            VINTRELS_OK);
  vintrels_decoder_destroy(decoder);
  return out.Contents();
}

// Fits tables to a single frame, starting from the header of an already coded stream, and returns
// the resulting header, so that two fits can be compared byte for byte.
std::vector<std::uint8_t> FittedHeader(const Coded& coded, int layout, int threshold,
                                       const Frame& frame) {
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.field_threshold = threshold;
  vintrels_table_fitter* fitter = nullptr;
  EXPECT_EQ(vintrels_table_fitter_create(coded.header.data(), coded.header.size(), layout,
                                         &options, &fitter),
            VINTRELS_OK);
  if (fitter == nullptr) return {};
  ExactBuffer in(frame.data(), frame.size());
  EXPECT_EQ(vintrels_table_fitter_add_frame(fitter, in.data(), in.size()), VINTRELS_OK);
  std::size_t size = 0;
  vintrels_table_fitter_header(fitter, nullptr, 0, &size);
  std::vector<std::uint8_t> header(size);
  EXPECT_EQ(vintrels_table_fitter_header(fitter, header.data(), size, &size), VINTRELS_OK);
  vintrels_table_fitter_destroy(fitter);
  return header;
}

TEST(Yuv420Layouts, CodeTheSpreadFrameAndComeBackExactlyInEveryLayout) {
  // With threshold 4, heights 48 and 8 take the field pairing in Spread, while 5 and 290 exceed
  // the threshold but are not multiples of 4 and keep the pairing of adjacent lines. The odd
  // heights 1 and 5 leave a last chroma line that serves one luma line.
  const int sizes[][2] = {{2, 1}, {6, 5}, {64, 48}, {8, 8}, {40, 290}};
  for (const int threshold : {VINTRELS_DEFAULT_FIELD_THRESHOLD, 4}) {
    for (const int method : {VINTRELS_METHOD_LEFT, VINTRELS_METHOD_GRADIENT, VINTRELS_METHOD_MEDIAN}) {
      for (const int layout : kYuv420Layouts) {
        for (const auto& size : sizes) {
          const int w = size[0], h = size[1];
          SCOPED_TRACE(::testing::Message() << "layout " << layout << " " << w << "x" << h
                                            << " method " << method << " threshold " << threshold);
          const Frame frame = MakeFrame(layout, w, h, static_cast<std::uint32_t>(w + h + method));
          // Checks the size before SampleOf indexes the frame: 6x5 must be 30 + 3 * 3 * 2 = 48
          // bytes.
          ASSERT_EQ(frame.size(), static_cast<std::size_t>(w) * h + (w / 2) * ((h + 1) / 2) * 2);
          const Frame spread = Spread(frame, layout, w, h, h > threshold);
          const Coded coded = Encode(layout, w, h, method, threshold, frame);
          const Coded asYuy2 = Encode(VINTRELS_LAYOUT_YUY2, w, h, method, threshold, spread);
          EXPECT_EQ(coded.header, asYuy2.header);
          EXPECT_EQ(coded.frame, asYuy2.frame);
          EXPECT_EQ(Decode(coded, VINTRELS_LAYOUT_YUY2, threshold), spread);
          for (const int out : kYuv420Layouts) {
            // Spreading only repeats chroma lines, so going back to 4:2:0 must lose nothing, even
            // where the output layout differs from the input one.
            EXPECT_EQ(Decode(coded, out, threshold), Relayout(frame, layout, out, w, h)) << out;
          }
          EXPECT_EQ(FittedHeader(coded, layout, threshold, frame),
                    FittedHeader(asYuy2, VINTRELS_LAYOUT_YUY2, threshold, spread));
        }
      }
    }
  }
}

TEST(Yuv420Layouts, A422StreamComesOutAsTheRoundedAverageOfEachPair) {
  const int w = 4, h = 4;
  // Noise makes the two chroma lines of a pair differ, so that averaging them can be told from
  // copying either one.
  const Frame yuy2 = MakeFrame(VINTRELS_LAYOUT_YUY2, w, h, 9, /*noise=*/true);
  const Coded coded = Encode(VINTRELS_LAYOUT_YUY2, w, h, VINTRELS_METHOD_MEDIAN,
                             VINTRELS_DEFAULT_FIELD_THRESHOLD, yuy2);
  for (const int layout : kYuv420Layouts) {
    Frame out = Decode(coded, layout, VINTRELS_DEFAULT_FIELD_THRESHOLD);
    // 16 luma samples and two chroma planes of 4 each.
    ASSERT_EQ(out.size(), 24u);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 2; ++i) {
        const std::size_t a = static_cast<std::size_t>(2 * c) * 8 + 4 * i;
        const std::size_t b = a + 8;
        // Halves round up: 10 and 11 give 11. The sum is computed as int, so 255 + 255 + 1 does
        // not wrap.
        EXPECT_EQ(SampleOf(out, layout, w, h, 1, c, i), (yuy2[a + 1] + yuy2[b + 1] + 1) / 2);
        EXPECT_EQ(SampleOf(out, layout, w, h, 2, c, i), (yuy2[a + 3] + yuy2[b + 3] + 1) / 2);
      }
    }
  }
}

}  // namespace
}  // namespace vintrels::testing
