// The tool's files hold what the library codes: every frame of an AVI written by
// `vintrels encode` is the bytes an encoder of the library gives for the same frames in the
// file's stream (tables fitted to the input included), with the built-in tables the header is
// the library's own proposal, and the frames decode back through a decoder of the library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/files/avi_reader.h"
#include "cli/support/test_support.h"
#include "vintrels/vintrels.h"

namespace vintrels::cli {
namespace {

using testing::ReadFileBytes;
using testing::RunCli;
using testing::SmoothBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// One row of the test table. `options` is what the tool gets on its command line, while `method`
// and `toYuy2` are the same choice in the library's terms; the two have to agree or the streams
// will differ. With empty `options`, `method` states the tool's default for that format.
struct ToolCase {
  const char* name;
  const char* format;  // of the raw frames
  int bytesPerPixel;
  int layout;          // the library's layout of the same frames as bitmaps
  std::vector<std::string> options;
  int method;
  int toYuy2;
};

// Raw frames are packed and top-down; the bitmaps the codec takes are bottom-up for RGB, with
// 24-bit rows padded to 4 bytes.
std::vector<std::uint8_t> ToBitmap(const std::uint8_t* packed, int width, int height,
                                   int bytesPerPixel, bool bottomUp) {
  // `line` counts the pixel bytes of a row and `row` adds the padding. For 18 pixels of 3 bytes,
  // line is 54 and (54 + 3) & ~3 gives 56; rows of 36 or 72 bytes stay as they are.
  const std::size_t line = static_cast<std::size_t>(width) * bytesPerPixel;
  const std::size_t row = (line + 3) & ~std::size_t{3};
  // Zero filling sets the padding bytes, which the copy below does not touch. Decoded frames are
  // compared with this buffer whole, padding included.
  std::vector<std::uint8_t> bitmap(row * height, 0);
  for (int y = 0; y < height; ++y) {
    // For a bottom-up bitmap of height 5, packed row 0 goes to bitmap row 4 and row 4 to row 0.
    std::memcpy(&bitmap[(bottomUp ? height - 1 - y : y) * row], packed + y * line, line);
  }
  return bitmap;
}

TEST(ToolAndLibraryTest, TheToolsFilesAreTheLibrarysStreams) {
  if (testing::CliPath().empty()) GTEST_SKIP() << "the vintrels program is not built";
  const ToolCase cases[] = {
      {"yuy2-median", "yuy2", 2, VINTRELS_LAYOUT_YUY2, {}, VINTRELS_METHOD_MEDIAN, 0},
      {"yuy2-gradient", "yuy2", 2, VINTRELS_LAYOUT_YUY2, {"--yuy2-method", "gradient"},
       VINTRELS_METHOD_GRADIENT, 0},
      {"uyvy-left", "uyvy", 2, VINTRELS_LAYOUT_UYVY, {"--yuy2-method", "left"},
       VINTRELS_METHOD_LEFT, 0},
      {"bgr24-default", "bgr24", 3, VINTRELS_LAYOUT_BGR24, {}, VINTRELS_METHOD_GRADIENT_DECORR, 0},
      {"bgr24-left-decorr", "bgr24", 3, VINTRELS_LAYOUT_BGR24, {"--rgb-method", "left-decorr"},
       VINTRELS_METHOD_LEFT_DECORR, 0},
      {"bgr24-convert", "bgr24", 3, VINTRELS_LAYOUT_BGR24, {"--rgb-method", "convert"},
       VINTRELS_METHOD_MEDIAN, 1},
      {"bgra-left", "bgra", 4, VINTRELS_LAYOUT_BGRA, {"--rgb-method", "left"},
       VINTRELS_METHOD_LEFT, 0},
  };
  // The width is even, as the YUV formats need, and makes 24-bit rows of 54 bytes, so that the
  // padding is exercised too.
  constexpr int width = 18, height = 5, frames = 3;
  int fittedStreams = 0;
  for (const ToolCase& c : cases) {
    // Each case runs twice, since the header can be predicted from the options alone only with the
    // built-in tables.
    for (const bool builtin : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (builtin ? ", built-in tables" : ", fitted tables"));
      TempDir dir;
      std::vector<std::uint8_t> raw;
      for (int f = 0; f < frames; ++f) {
        const std::vector<std::uint8_t> frame = SmoothBytes(width, height, c.bytesPerPixel, f, 7);
        raw.insert(raw.end(), frame.begin(), frame.end());
      }
      WriteFileBytes(dir.File("in.raw"), raw);
      std::vector<std::string> args = {"encode", "-q", "--raw",
                                       std::to_string(width) + "x" + std::to_string(height) + ":" +
                                           c.format,
                                       dir.File("in.raw"), dir.File("out.avi")};
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (builtin) args.insert(args.end(), {"--tables", "builtin"});
      // The configuration folder is the test's own empty-handed one, so settings of the user
      // running the test do not change the output.
      const testing::RunResult run = RunCli(args, "", {"VINTRELS_CONFIG_DIR=" + dir.path});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      AviFile avi;
      ASSERT_TRUE(OpenAvi(dir.File("out.avi"), avi).ok());
      ASSERT_EQ(avi.frames.size(), static_cast<std::size_t>(frames));

      vintrels_encoder_options options;
      vintrels_encoder_options_init(&options);
      options.method = c.method;
      options.to_yuy2 = c.toYuy2;
      vintrels_encoder* proposer = nullptr;
      // This encoder exists only to give the header that the library proposes from size, layout
      // and options, without having seen a frame.
      ASSERT_EQ(vintrels_encoder_create(width, height, c.layout, &options, &proposer), VINTRELS_OK);
      std::vector<std::uint8_t> proposal(1024);
      std::size_t headerSize = 0, bound = 0;
      ASSERT_EQ(vintrels_encoder_header(proposer, proposal.data(), proposal.size(), &headerSize),
                VINTRELS_OK);
      // The buffer is larger than needed; it is cut to the size reported so that the comparison
      // with the file's header is exact.
      proposal.resize(headerSize);
      vintrels_encoder_destroy(proposer);
      if (builtin) {
        EXPECT_EQ(avi.info.format, proposal);
      } else if (avi.info.format != proposal) {
        // A fitted header may still equal the proposal, so a difference is counted rather than
        // required in every case.
        ++fittedStreams;
      }
      const std::vector<std::uint8_t>& header = avi.info.format;
      vintrels_encoder* encoder = nullptr;
      // The encoder is built from the header stored in the file, not from the proposal. It thus
      // codes with the file's tables, fitted ones included, and its bytes can be compared with the
      // stored frames.
      ASSERT_EQ(vintrels_encoder_create_for_stream(header.data(), header.size(), c.layout, &options,
                                                   &encoder),
                VINTRELS_OK);
      // The bound is the largest size a coded frame can have; each output buffer below is
      // allocated at that size and then cut to what was written.
      ASSERT_EQ(vintrels_encoder_max_frame_size(encoder, &bound), VINTRELS_OK);
      vintrels_decoder* decoder = nullptr;
      // A stream converted to YUY2 is asked back as BGR24, the layout of its input, and the others
      // in their own layout.
      ASSERT_EQ(vintrels_decoder_create(header.data(), header.size(),
                                        c.toYuy2 ? VINTRELS_LAYOUT_BGR24 : c.layout, nullptr,
                                        &decoder),
                VINTRELS_OK);
      std::size_t decodedSize = 0;
      ASSERT_EQ(vintrels_decoder_frame_size(decoder, &decodedSize), VINTRELS_OK);
      // This is the packed size, used to step through `raw`; for bgr24 it is 18 x 5 x 3 = 270
      // bytes, while the padded bitmap takes 280.
      const std::size_t frameBytes = static_cast<std::size_t>(width) * height * c.bytesPerPixel;
      for (int f = 0; f < frames; ++f) {
        const std::vector<std::uint8_t> bitmap =
            ToBitmap(raw.data() + f * frameBytes, width, height, c.bytesPerPixel,
                     c.layout == VINTRELS_LAYOUT_BGR24 || c.layout == VINTRELS_LAYOUT_BGRA);
        std::vector<std::uint8_t> coded(bound);
        std::size_t codedSize = 0;
        ASSERT_EQ(vintrels_encode_frame(encoder, bitmap.data(), bitmap.size(), coded.data(),
                                        coded.size(), &codedSize),
                  VINTRELS_OK);
        coded.resize(codedSize);
        std::vector<std::uint8_t> stored;
        ASSERT_TRUE(ReadAviFrame(avi, static_cast<std::size_t>(f), stored).ok());
        // The tool may have coded its frames on several threads, yet the bytes must match those of
        // one encoder taking the frames in order.
        EXPECT_EQ(stored, coded) << "frame " << f;
        std::vector<std::uint8_t> decoded(decodedSize);
        ASSERT_EQ(vintrels_decode_frame(decoder, stored.data(), stored.size(), decoded.data(),
                                        decoded.size()),
                  VINTRELS_OK);
        // Going from RGB to YUY2 drops colour detail, so the converted case need not give its
        // input back. Its decoding must still succeed.
        if (!c.toYuy2) {
          EXPECT_EQ(decoded, bitmap) << "frame " << f;
        }
      }
      vintrels_decoder_destroy(decoder);
      vintrels_encoder_destroy(encoder);
    }
  }
  // Tables fitted to these frames code them smaller than the built-in ones in most streams.
  EXPECT_GT(fittedStreams, 0);
}

}  // namespace
}  // namespace vintrels::cli
