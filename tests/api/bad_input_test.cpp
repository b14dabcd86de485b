// Every call answers bad input with an error and writes nothing outside the buffers it is
// given: null pointers, sizes the codec cannot code, option values out of range, headers cut
// short or damaged, and buffers one byte too small. Buffers are of exact size, so that the
// sanitizers see any access past them; where a call must write nothing at all, a guard shows
// it without them.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/api/api_support.h"

namespace vintrels::testing {
namespace {

// The packed layouts, 4:2:2 and RGB. The planar ones appear only in the frame size test.
constexpr int kLayouts[] = {VINTRELS_LAYOUT_YUY2,  VINTRELS_LAYOUT_UYVY, VINTRELS_LAYOUT_BGR24,
                            VINTRELS_LAYOUT_BGRA,  VINTRELS_LAYOUT_RGB24, VINTRELS_LAYOUT_RGBA};

// An encoder with its header and one coded frame, for the tests that need a stream.
struct Stream {
  // Owned by this struct and destroyed with it, so a Stream must not be copied.
  vintrels_encoder* encoder = nullptr;
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> frame;     // the picture
  std::vector<std::uint8_t> coded;     // the frame coded
  Stream(int layout, int width, int height) {
    EXPECT_EQ(vintrels_encoder_create(width, height, layout, nullptr, &encoder), VINTRELS_OK);
    frame = MakeFrame(layout, width, height, 7);
    // The helper codes with an encoder of its own, so the member has coded nothing yet when a test
    // gets it. Both are made with null options for the same size and layout, which is why the
    // tests may compare the member's output with `header` and `coded`.
    const ApiStream api = EncodeThroughApi(layout, width, height, nullptr, {frame});
    header = api.header;
    // at() throws when the helper returned no frame, which ends the test at the cause instead of
    // reading past an empty vector.
    coded = api.frames.at(0);
  }
  ~Stream() { vintrels_encoder_destroy(encoder); }
};

TEST(ErrorTextTest, EveryCodeHasItsOwnText) {
  std::set<std::string> texts;
  // Walks up from the lowest code to VINTRELS_OK, so it relies on the codes being consecutive. A
  // gap would show up as "unknown error".
  for (int code = VINTRELS_ERROR_INTERNAL; code <= VINTRELS_OK; ++code) {
    const std::string text = vintrels_error_text(code);
    EXPECT_NE(text, "unknown error") << code;
    // insert() reports false for a text that is there already, so two codes that share one fail
    // here.
    EXPECT_TRUE(texts.insert(text).second) << text;
  }
  // The neighbours just outside the range on both sides, then the lowest int: a lookup that
  // negates the code to get an index would overflow on that one.
  EXPECT_STREQ(vintrels_error_text(1), "unknown error");
  EXPECT_STREQ(vintrels_error_text(VINTRELS_ERROR_INTERNAL - 1), "unknown error");
  EXPECT_STREQ(vintrels_error_text(std::numeric_limits<int>::min()), "unknown error");
}

TEST(VersionTest, TextAndNumberAreTheHeadersVersion) {
  // The functions answer from the library, the macros from the header this test was compiled with;
  // the two have to agree.
  EXPECT_EQ(vintrels_version(), VINTRELS_VERSION_NUMBER);
  EXPECT_EQ(std::string(vintrels_version_string()),
            std::to_string(VINTRELS_VERSION_MAJOR) + "." + std::to_string(VINTRELS_VERSION_MINOR) +
                "." + std::to_string(VINTRELS_VERSION_PATCH));
}

TEST(FrameSizeTest, SizesOfEachLayoutAndTheSizesRefused) {
  struct Row {
    int layout, width, height;
    int result;
    std::size_t size;
  };
  // Worked sizes: YUY2 at 6x3 is 6 * 2 * 3 = 36; BGR24 at 5x3 has 15 bytes per line in rows of 16,
  // so 48, where packed RGB24 has 45. I420 at 6x3 is 18 luma bytes and two planes of 3x2, so 30.
  // The refused 65536x65536 is 2^32 pixels, which a 32-bit product would wrap to 0.
  const Row rows[] = {
      {VINTRELS_LAYOUT_YUY2, 6, 3, VINTRELS_OK, 36},
      {VINTRELS_LAYOUT_UYVY, 2, 1, VINTRELS_OK, 4},
      {VINTRELS_LAYOUT_BGR24, 5, 3, VINTRELS_OK, 16 * 3},  // rows padded to 4 bytes
      {VINTRELS_LAYOUT_RGB24, 5, 3, VINTRELS_OK, 15 * 3},  // packed
      {VINTRELS_LAYOUT_BGRA, 5, 3, VINTRELS_OK, 60},
      {VINTRELS_LAYOUT_RGBA, 5, 3, VINTRELS_OK, 60},
      {VINTRELS_LAYOUT_I420, 6, 3, VINTRELS_OK, 18 + 2 * 3 * 2},  // (3 + 1) / 2 chroma lines
      {VINTRELS_LAYOUT_YV12, 2, 1, VINTRELS_OK, 4},
      {VINTRELS_LAYOUT_NV12, 4, 4, VINTRELS_OK, 24},
      {VINTRELS_LAYOUT_NV12, 5, 4, VINTRELS_ERROR_FRAME_SIZE, 0},
      {VINTRELS_LAYOUT_I420, 4, -4, VINTRELS_ERROR_FRAME_SIZE, 0},
      {VINTRELS_LAYOUT_YUY2, 5, 3, VINTRELS_ERROR_FRAME_SIZE, 0},  // pixel pairs
      {VINTRELS_LAYOUT_UYVY, 1, 1, VINTRELS_ERROR_FRAME_SIZE, 0},
      {VINTRELS_LAYOUT_BGR24, 0, 3, VINTRELS_ERROR_FRAME_SIZE, 0},
      {VINTRELS_LAYOUT_BGR24, 3, 0, VINTRELS_ERROR_FRAME_SIZE, 0},
      {VINTRELS_LAYOUT_BGR24, 3, -4, VINTRELS_ERROR_FRAME_SIZE, 0},  // top-down bitmaps
      {VINTRELS_LAYOUT_RGBA, 65536, 65536, VINTRELS_ERROR_FRAME_SIZE, 0},
      {VINTRELS_LAYOUT_RGBA, std::numeric_limits<int32_t>::max(), 1, VINTRELS_ERROR_FRAME_SIZE, 0},
      {0, 4, 4, VINTRELS_ERROR_INVALID_ARGUMENT, 0},
      {10, 4, 4, VINTRELS_ERROR_INVALID_ARGUMENT, 0},
  };
  for (const Row& row : rows) {
    // A marker: a refused call has to leave it, while a call that succeeds replaces it with the
    // row's size.
    std::size_t size = 12345;
    EXPECT_EQ(vintrels_frame_size(row.layout, row.width, row.height, &size), row.result)
        << row.layout << " " << row.width << "x" << row.height;
    EXPECT_EQ(size, row.result == VINTRELS_OK ? row.size : 12345u);
  }
  EXPECT_EQ(vintrels_frame_size(VINTRELS_LAYOUT_YUY2, 2, 2, nullptr), VINTRELS_ERROR_NULL_POINTER);
}

TEST(EncoderCreateTest, RefusesWhatItCannotCodeAndLeavesTheHandleAlone) {
  vintrels_encoder_options options;
  struct Row {
    const char* what;
    int layout, width, height;
    int method, toYuy2, tables, threads;
    int result;
  };
  // Short name that keeps the table narrow. The four numbers after the height are method, to_yuy2,
  // tables and threads.
  const int d = VINTRELS_METHOD_DEFAULT;
  // A number that names no method, 3 or -1, is an invalid argument; a real method that does not
  // fit the stream's pixel format is unsupported. The same split holds for the layouts: 0 is
  // invalid, while alpha or 4:2:2 input with to_yuy2 is unsupported. For "too many pixels", 46341
  // is the smallest side whose square, 2147488281, is past the largest 32-bit int, 2147483647.
  const Row rows[] = {
      {"no layout", 0, 4, 4, d, 0, 0, 0, VINTRELS_ERROR_INVALID_ARGUMENT},
      {"odd 4:2:2 width", VINTRELS_LAYOUT_YUY2, 3, 4, d, 0, 0, 0, VINTRELS_ERROR_FRAME_SIZE},
      {"odd width to YUY2", VINTRELS_LAYOUT_BGR24, 3, 4, d, 1, 0, 0, VINTRELS_ERROR_FRAME_SIZE},
      {"no pixels", VINTRELS_LAYOUT_BGRA, 0, 4, d, 0, 0, 0, VINTRELS_ERROR_FRAME_SIZE},
      {"top-down", VINTRELS_LAYOUT_BGRA, 4, -4, d, 0, 0, 0, VINTRELS_ERROR_FRAME_SIZE},
      {"too many pixels", VINTRELS_LAYOUT_RGB24, 46341, 46341, d, 0, 0, 0,
       VINTRELS_ERROR_FRAME_SIZE},
      {"no method", VINTRELS_LAYOUT_YUY2, 4, 4, 3, 0, 0, 0, VINTRELS_ERROR_INVALID_ARGUMENT},
      {"no method either", VINTRELS_LAYOUT_RGB24, 4, 4, -1, 0, 0, 0,
       VINTRELS_ERROR_INVALID_ARGUMENT},
      {"RGB method for YUV", VINTRELS_LAYOUT_UYVY, 4, 4, VINTRELS_METHOD_LEFT_DECORR, 0, 0, 0,
       VINTRELS_ERROR_UNSUPPORTED},
      {"YUV method for RGB", VINTRELS_LAYOUT_BGR24, 4, 4, VINTRELS_METHOD_MEDIAN, 0, 0, 0,
       VINTRELS_ERROR_UNSUPPORTED},
      {"RGB method to YUY2", VINTRELS_LAYOUT_BGR24, 4, 4, VINTRELS_METHOD_GRADIENT_DECORR, 1, 0, 0,
       VINTRELS_ERROR_UNSUPPORTED},
      {"alpha to YUY2", VINTRELS_LAYOUT_RGBA, 4, 4, d, 1, 0, 0, VINTRELS_ERROR_UNSUPPORTED},
      {"YUV to YUY2", VINTRELS_LAYOUT_YUY2, 4, 4, d, 1, 0, 0, VINTRELS_ERROR_UNSUPPORTED},
      {"no such tables", VINTRELS_LAYOUT_YUY2, 4, 4, d, 0, 4, 0, VINTRELS_ERROR_INVALID_ARGUMENT},
      {"stream-only tables", VINTRELS_LAYOUT_YUY2, 4, 4, d, 0, VINTRELS_TABLES_OWN, 0,
       VINTRELS_ERROR_INVALID_ARGUMENT},
      {"trained tables", VINTRELS_LAYOUT_RGBA, 4, 4, d, 0, VINTRELS_TABLES_TRAINED, 0,
       VINTRELS_OK},
      {"negative threads", VINTRELS_LAYOUT_YUY2, 4, 4, d, 0, 0, -1,
       VINTRELS_ERROR_INVALID_ARGUMENT},
      {"many threads", VINTRELS_LAYOUT_YUY2, 4, 4, d, 0, 0, 64, VINTRELS_OK},
  };
  for (const Row& row : rows) {
    // Done again for each row, so that nothing set for one case reaches the next and struct_size
    // is filled in.
    vintrels_encoder_options_init(&options);
    options.method = row.method;
    options.to_yuy2 = row.toYuy2;
    options.tables = row.tables;
    options.threads = row.threads;
    // An address that is never followed. It tells a handle left alone from one set to null, which
    // a null start value could not.
    auto* const untouched = reinterpret_cast<vintrels_encoder*>(0x1234);
    vintrels_encoder* encoder = untouched;
    EXPECT_EQ(vintrels_encoder_create(row.width, row.height, row.layout, &options, &encoder),
              row.result)
        << row.what;
    // The proposal alone refuses the same, and gives the encoder's header.
    std::size_t proposedSize = 0;
    // Null with capacity 0 is the size query, so this checks the result code without a buffer.
    EXPECT_EQ(vintrels_encoder_propose_header(row.width, row.height, row.layout, &options,
                                              nullptr, 0, &proposedSize),
              row.result)
        << row.what;
    if (row.result == VINTRELS_OK) {
      EXPECT_NE(encoder, untouched);
      std::size_t size = 0;
      // The size is needed for the buffers below, so the test stops here when the query fails.
      ASSERT_EQ(vintrels_encoder_header(encoder, nullptr, 0, &size), VINTRELS_OK);
      ASSERT_EQ(proposedSize, size) << row.what;
      std::vector<std::uint8_t> header(size), proposed(size);
      ASSERT_EQ(vintrels_encoder_header(encoder, header.data(), size, &size), VINTRELS_OK);
      // A block of exactly the proposed size: the proposal must fit without a byte to spare and
      // match the header of the real encoder.
      ExactBuffer exact(size);
      EXPECT_EQ(vintrels_encoder_propose_header(row.width, row.height, row.layout, &options,
                                                exact.data(), exact.size(), &proposedSize),
                VINTRELS_OK);
      EXPECT_EQ(exact.Contents(), header) << row.what;
      // One byte short: the call still reports the full size, so that a caller can allocate and
      // repeat, but writes nothing, not even a part.
      GuardedBytes shortBuffer(size - 1);
      EXPECT_EQ(vintrels_encoder_propose_header(row.width, row.height, row.layout, &options,
                                                shortBuffer.data(), shortBuffer.size(),
                                                &proposedSize),
                VINTRELS_ERROR_BUFFER_TOO_SMALL);
      EXPECT_EQ(proposedSize, size);
      EXPECT_TRUE(shortBuffer.Untouched());
      vintrels_encoder_destroy(encoder);
    } else {
      EXPECT_EQ(encoder, untouched) << row.what;
    }
  }
  EXPECT_EQ(vintrels_encoder_create(4, 4, VINTRELS_LAYOUT_YUY2, nullptr, nullptr),
            VINTRELS_ERROR_NULL_POINTER);
  std::size_t size = 0;
  EXPECT_EQ(vintrels_encoder_propose_header(4, 4, VINTRELS_LAYOUT_YUY2, nullptr, nullptr, 0,
                                            nullptr),
            VINTRELS_ERROR_NULL_POINTER);
  // Null is a size query only with capacity 0; with a capacity of 8 it is an error.
  EXPECT_EQ(vintrels_encoder_propose_header(4, 4, VINTRELS_LAYOUT_YUY2, nullptr, nullptr, 8,
                                            &size),
            VINTRELS_ERROR_NULL_POINTER);
  // Destroying or initialising null does nothing; the check is that both calls return.
  vintrels_encoder_destroy(nullptr);
  vintrels_encoder_options_init(nullptr);
}

TEST(EncoderCreateTest, OptionRecordsOfOtherSizes) {
  // A record of a later version: the fields this version knows are read, the rest not.
  struct Later {
    // Has to be the first member, so that the address passed as an options record is the start of
    // the longer one.
    vintrels_encoder_options known;
    int added[4];
  } later;
  vintrels_encoder_options_init(&later.known);
  // Says that the record is longer than this version's. `added` is left unset, as the library has
  // no use for it.
  later.known.struct_size = sizeof later;
  // Not the default for YUY2, which is the median method, so the byte checked below shows that the
  // field was really read.
  later.known.method = VINTRELS_METHOD_LEFT;
  vintrels_encoder* encoder = nullptr;
  ASSERT_EQ(vintrels_encoder_create(4, 2, VINTRELS_LAYOUT_YUY2, &later.known, &encoder),
            VINTRELS_OK);
  std::vector<std::uint8_t> header(512);
  std::size_t size = 0;
  ASSERT_EQ(vintrels_encoder_header(encoder, header.data(), header.size(), &size), VINTRELS_OK);
  EXPECT_EQ(header[kMethodByte], METHOD_LEFT);
  vintrels_encoder_destroy(encoder);

  vintrels_encoder_options small;
  vintrels_encoder_options_init(&small);
  // A record that was never initialised, and one that lacks only the last byte. Both are refused
  // instead of being read past their stated end.
  for (std::size_t bytes : {std::size_t{0}, sizeof small - 1}) {
    small.struct_size = bytes;
    EXPECT_EQ(vintrels_encoder_create(4, 2, VINTRELS_LAYOUT_YUY2, &small, &encoder),
              VINTRELS_ERROR_INVALID_ARGUMENT);
  }
  vintrels_decoder_options decoding;
  vintrels_decoder_options_init(&decoding);
  // Too short for the decoder's record; the next call restores the size, so that only the thread
  // count is wrong there.
  decoding.struct_size = 4;
  Stream stream(VINTRELS_LAYOUT_YUY2, 4, 2);
  vintrels_decoder* decoder = nullptr;
  EXPECT_EQ(vintrels_decoder_create(stream.header.data(), stream.header.size(),
                                    VINTRELS_LAYOUT_YUY2, &decoding, &decoder),
            VINTRELS_ERROR_INVALID_ARGUMENT);
  vintrels_decoder_options_init(&decoding);
  decoding.threads = -2;
  EXPECT_EQ(vintrels_decoder_create(stream.header.data(), stream.header.size(),
                                    VINTRELS_LAYOUT_YUY2, &decoding, &decoder),
            VINTRELS_ERROR_INVALID_ARGUMENT);
  // Neither refused call has touched the handle.
  EXPECT_EQ(decoder, nullptr);
}

TEST(EncoderCreateTest, ForAStreamRefusesHeadersAndLayoutsItCannotCodeInto) {
  Stream yuv(VINTRELS_LAYOUT_YUY2, 4, 2);
  Stream rgb(VINTRELS_LAYOUT_BGR24, 4, 2);
  Stream rgba(VINTRELS_LAYOUT_RGBA, 4, 2);
  // A well-formed header of uncompressed video: long enough to be read, but not a stream of this
  // codec.
  BITMAPINFOHEADER raw = RawBitmap(KIND_YUY2, 4, 2);
  const std::vector<std::uint8_t> rawHeader(reinterpret_cast<std::uint8_t*>(&raw),
                                            reinterpret_cast<std::uint8_t*>(&raw) + sizeof raw);
  struct Row {
    const std::vector<std::uint8_t>* header;
    int layout;
    int result;
  };
  // The kind of the stream decides. A YUY2 stream takes both 4:2:2 layouts and 24-bit RGB, which
  // is converted, but no alpha. An RGB stream takes neither 4:2:2 nor alpha, and an RGBA stream
  // needs alpha. Unlike these, layout 0 is wrong for any stream and gives another code.
  const Row rows[] = {
      {&yuv.header, VINTRELS_LAYOUT_UYVY, VINTRELS_OK},
      {&yuv.header, VINTRELS_LAYOUT_RGB24, VINTRELS_OK},  // converted, lossy
      {&yuv.header, VINTRELS_LAYOUT_BGRA, VINTRELS_ERROR_UNSUPPORTED},
      {&rgb.header, VINTRELS_LAYOUT_BGR24, VINTRELS_OK},
      {&rgb.header, VINTRELS_LAYOUT_YUY2, VINTRELS_ERROR_UNSUPPORTED},
      {&rgb.header, VINTRELS_LAYOUT_RGBA, VINTRELS_ERROR_UNSUPPORTED},
      {&rgba.header, VINTRELS_LAYOUT_BGRA, VINTRELS_OK},
      {&rgba.header, VINTRELS_LAYOUT_RGB24, VINTRELS_ERROR_UNSUPPORTED},
      {&rgba.header, 0, VINTRELS_ERROR_INVALID_ARGUMENT},
      {&rawHeader, VINTRELS_LAYOUT_YUY2, VINTRELS_ERROR_BAD_HEADER},
  };
  for (const Row& row : rows) {
    // Each row gets a copy of exact size, so that a read past the header's end is seen.
    ExactBuffer header(row.header->data(), row.header->size());
    vintrels_encoder* encoder = nullptr;
    EXPECT_EQ(vintrels_encoder_create_for_stream(header.data(), header.size(), row.layout,
                                                 nullptr, &encoder),
              row.result)
        << row.layout;
    // A handle exists exactly when the call succeeded; destroying it is then right in both cases,
    // as null is accepted.
    EXPECT_EQ(encoder != nullptr, row.result == VINTRELS_OK);
    vintrels_encoder_destroy(encoder);
  }
  // Runs from an empty header up to one that lacks only its last byte. Each length is a block of
  // its own, so that reading a field before checking the length is seen.
  for (std::size_t size = 0; size < rgb.header.size(); ++size) {
    ExactBuffer cut(rgb.header.data(), size);
    vintrels_encoder* encoder = nullptr;
    EXPECT_EQ(vintrels_encoder_create_for_stream(cut.data(), size, VINTRELS_LAYOUT_BGR24, nullptr,
                                                 &encoder),
              VINTRELS_ERROR_BAD_HEADER)
        << size;
  }
  // Any byte changed: refused, or frames that stay within the buffers.
  for (std::size_t at = 0; at < rgb.header.size(); ++at) {
    std::vector<std::uint8_t> damaged = rgb.header;
    // In the first 48 bytes the top bit flips, which changes a number strongly: the low byte of
    // width 4 turns it into 132, the high byte makes it negative. Behind them the whole byte is
    // inverted.
    damaged[at] ^= at < 48 ? 0x80 : 0xFF;
    ExactBuffer header(damaged.data(), damaged.size());
    vintrels_encoder* encoder = nullptr;
    // A refusal is a good answer for a damaged header; only the accepted ones have to show that
    // they can code a frame.
    if (vintrels_encoder_create_for_stream(header.data(), header.size(), VINTRELS_LAYOUT_BGR24,
                                           nullptr, &encoder) != VINTRELS_OK) {
      continue;
    }
    std::size_t frameSize = 0, bound = 0, coded = 0;
    vintrels_stream_info info{};
    info.struct_size = sizeof info;
    // The size is read from the damaged header, because the damage may have changed it; a picture
    // of the old 4x2 could be too short for this encoder.
    ASSERT_EQ(vintrels_stream_info_get(header.data(), header.size(), &info), VINTRELS_OK);
    ASSERT_EQ(vintrels_frame_size(VINTRELS_LAYOUT_BGR24, info.width, info.height, &frameSize),
              VINTRELS_OK);
    ASSERT_EQ(vintrels_encoder_max_frame_size(encoder, &bound), VINTRELS_OK);
    // A changed width or height can ask for a huge picture: bit 23 set in the width gives 8388612
    // pixels per line. Above 1 MiB the frame is skipped to keep the test quick; the size queries
    // have still run.
    if (frameSize <= (std::size_t{1} << 20)) {
      // Noise is the worst case for the codes, so it puts the most strain on the bound.
      const std::vector<std::uint8_t> picture = MakePicture(frameSize, 3, true);
      ExactBuffer in(picture.data(), picture.size()), out(bound);
      EXPECT_EQ(vintrels_encode_frame(encoder, in.data(), in.size(), out.data(), bound, &coded),
                VINTRELS_OK);
    }
    vintrels_encoder_destroy(encoder);
  }
  vintrels_encoder* encoder = nullptr;
  EXPECT_EQ(vintrels_encoder_create_for_stream(nullptr, 100, VINTRELS_LAYOUT_YUY2, nullptr,
                                               &encoder),
            VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_encoder_create_for_stream(yuv.header.data(), yuv.header.size(),
                                               VINTRELS_LAYOUT_YUY2, nullptr, nullptr),
            VINTRELS_ERROR_NULL_POINTER);
}

TEST(EncoderHeaderTest, SizeQueryExactBufferAndOneByteShort) {
  // Width 5 is odd, so the layout's rows are padded.
  Stream stream(VINTRELS_LAYOUT_BGR24, 5, 3);
  std::size_t size = 0;
  // The query must agree with the header that another encoder of the same settings gave.
  ASSERT_EQ(vintrels_encoder_header(stream.encoder, nullptr, 0, &size), VINTRELS_OK);
  ASSERT_EQ(size, stream.header.size());

  ExactBuffer exact(size);
  std::size_t written = 0;
  EXPECT_EQ(vintrels_encoder_header(stream.encoder, exact.data(), exact.size(), &written),
            VINTRELS_OK);
  EXPECT_EQ(written, size);
  EXPECT_EQ(exact.Contents(), stream.header);
  std::size_t bound = 0;
  ASSERT_EQ(vintrels_encoder_max_frame_size(stream.encoder, &bound), VINTRELS_OK);
  BITMAPINFOHEADER record;
  // Copied out, since a byte buffer need not be aligned for the record.
  std::memcpy(&record, exact.data(), sizeof record);
  // The header announces the worst-case frame size in biSizeImage, so a reader of the stream can
  // allocate from it.
  EXPECT_EQ(record.biSizeImage, bound);

  GuardedBytes shortBuffer(size - 1);
  // Reset, because it already holds the size from the call above; without this the check below
  // would prove nothing.
  written = 0;
  EXPECT_EQ(vintrels_encoder_header(stream.encoder, shortBuffer.data(), shortBuffer.size(),
                                    &written),
            VINTRELS_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(written, size);  // what it needs
  EXPECT_TRUE(shortBuffer.Untouched());

  EXPECT_EQ(vintrels_encoder_header(nullptr, exact.data(), exact.size(), &written),
            VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_encoder_header(stream.encoder, exact.data(), exact.size(), nullptr),
            VINTRELS_ERROR_NULL_POINTER);
  // With a capacity of 10, null is a missing buffer and no longer a size query.
  EXPECT_EQ(vintrels_encoder_header(stream.encoder, nullptr, 10, &written),
            VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_encoder_max_frame_size(stream.encoder, nullptr), VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_encoder_max_frame_size(nullptr, &written), VINTRELS_ERROR_NULL_POINTER);
}

TEST(EncodeFrameTest, NullsShortInputAndEveryTooSmallBuffer) {
  for (int layout : kLayouts) {
    SCOPED_TRACE(layout);
    Stream stream(layout, 6, 3);
    const std::size_t frameSize = stream.frame.size();
    ExactBuffer in(stream.frame.data(), frameSize);
    std::size_t bound = 0;
    ASSERT_EQ(vintrels_encoder_max_frame_size(stream.encoder, &bound), VINTRELS_OK);
    ExactBuffer out(bound);
    // A marker. The refused calls below must leave it, so that a caller never takes a length from
    // a failed call.
    std::size_t coded = 77;
    // One argument is null in each of these four calls and the others are valid, so the error can
    // only come from that one.
    EXPECT_EQ(vintrels_encode_frame(nullptr, in.data(), frameSize, out.data(), bound, &coded),
              VINTRELS_ERROR_NULL_POINTER);
    EXPECT_EQ(vintrels_encode_frame(stream.encoder, nullptr, frameSize, out.data(), bound, &coded),
              VINTRELS_ERROR_NULL_POINTER);
    EXPECT_EQ(vintrels_encode_frame(stream.encoder, in.data(), frameSize, nullptr, bound, &coded),
              VINTRELS_ERROR_NULL_POINTER);
    EXPECT_EQ(vintrels_encode_frame(stream.encoder, in.data(), frameSize, out.data(), bound,
                                    nullptr),
              VINTRELS_ERROR_NULL_POINTER);
    // A block that really is one byte short, not just a smaller number, so that reading the full
    // frame anyway is seen.
    ExactBuffer shortIn(stream.frame.data(), frameSize - 1);
    EXPECT_EQ(vintrels_encode_frame(stream.encoder, shortIn.data(), shortIn.size(), out.data(),
                                    bound, &coded),
              VINTRELS_ERROR_INPUT_TOO_SHORT);
    EXPECT_EQ(coded, 77u);

    // Every capacity below the frame's size is refused inside the buffer; its exact size is
    // enough.
    const std::size_t needed = stream.coded.size();
    // Starts at 0, where ExactBuffer still gives a real pointer, so the answer has to be about the
    // capacity. Each step has its own block, so that one byte written past any of these ends is
    // seen.
    for (std::size_t capacity = 0; capacity < needed; ++capacity) {
      ExactBuffer small(capacity);
      EXPECT_EQ(vintrels_encode_frame(stream.encoder, in.data(), frameSize, small.data(), capacity,
                                      &coded),
                VINTRELS_ERROR_BUFFER_TOO_SMALL)
          << capacity;
      EXPECT_EQ(coded, 77u);
    }
    // Only the guard is checked here, not the usable bytes: the coded length is known only after
    // coding, so the encoder may have filled part of the buffer before it ran out.
    GuardedBytes oneShort(needed - 1);
    EXPECT_EQ(vintrels_encode_frame(stream.encoder, in.data(), frameSize, oneShort.data(),
                                    oneShort.size(), &coded),
              VINTRELS_ERROR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(oneShort.GuardIntact());
    // The other side of the limit: a capacity of exactly the coded length has to do, without
    // demanding the worst-case bound.
    ExactBuffer exact(needed);
    ASSERT_EQ(vintrels_encode_frame(stream.encoder, in.data(), frameSize, exact.data(), needed,
                                    &coded),
              VINTRELS_OK);
    EXPECT_EQ(exact.Contents(), stream.coded);
    // A refused frame leaves the encoder as it was: the next frame is coded as before.
    ASSERT_EQ(vintrels_encode_frame(stream.encoder, in.data(), frameSize, out.data(), bound,
                                    &coded),
              VINTRELS_OK);
    // `out` has room for the bound, so only the first `coded` bytes are compared.
    EXPECT_EQ(std::vector<std::uint8_t>(out.data(), out.data() + coded), stream.coded);
  }
}

TEST(EncodeFrameTest, NoiseFitsTheWorstCaseBuffer) {
  for (int layout : kLayouts) {
    SCOPED_TRACE(layout);
    vintrels_encoder* encoder = nullptr;
    // The width is even, as the 4:2:2 layouts need, and 34x9 gives the noise some rows to run
    // over.
    ASSERT_EQ(vintrels_encoder_create(34, 9, layout, nullptr, &encoder), VINTRELS_OK);
    std::size_t bound = 0;
    ASSERT_EQ(vintrels_encoder_max_frame_size(encoder, &bound), VINTRELS_OK);
    const std::vector<std::uint8_t> noise = MakeFrame(layout, 34, 9, 3, /*noise=*/true);
    ExactBuffer in(noise.data(), noise.size());
    // No larger than the promised bound, so a worst case estimated too low fails as an error or as
    // a write past the block.
    ExactBuffer out(bound);
    std::size_t coded = 0;
    EXPECT_EQ(vintrels_encode_frame(encoder, in.data(), in.size(), out.data(), bound, &coded),
              VINTRELS_OK);
    EXPECT_LE(coded, bound);
    // Coded frames are made of whole 4-byte words.
    EXPECT_EQ(coded % 4, 0u);
    vintrels_encoder_destroy(encoder);
  }
}

TEST(DecoderCreateTest, NullsLayoutsAndStreamsItDoesNotDecodeTo) {
  Stream yuv(VINTRELS_LAYOUT_YUY2, 4, 2);
  Stream rgb(VINTRELS_LAYOUT_BGR24, 4, 2);
  Stream rgba(VINTRELS_LAYOUT_BGRA, 4, 2);
  struct Row {
    const std::vector<std::uint8_t>* header;
    int layout;
    int result;
  };
  // Decoding accepts more than encoding: a YUY2 or RGB stream can be given out with an alpha
  // channel, although no alpha picture can be coded into it. An RGBA stream goes only to layouts
  // with alpha, and RGB streams are not converted to 4:2:2. The layouts 0 and 99 do not exist,
  // which is a different error.
  const Row rows[] = {
      {&yuv.header, VINTRELS_LAYOUT_YUY2, VINTRELS_OK},
      {&yuv.header, VINTRELS_LAYOUT_UYVY, VINTRELS_OK},
      {&yuv.header, VINTRELS_LAYOUT_RGBA, VINTRELS_OK},
      {&rgb.header, VINTRELS_LAYOUT_YUY2, VINTRELS_ERROR_UNSUPPORTED},
      {&rgb.header, VINTRELS_LAYOUT_UYVY, VINTRELS_ERROR_UNSUPPORTED},
      {&rgb.header, VINTRELS_LAYOUT_BGRA, VINTRELS_OK},
      {&rgba.header, VINTRELS_LAYOUT_BGR24, VINTRELS_ERROR_UNSUPPORTED},
      {&rgba.header, VINTRELS_LAYOUT_RGB24, VINTRELS_ERROR_UNSUPPORTED},
      {&rgba.header, VINTRELS_LAYOUT_YUY2, VINTRELS_ERROR_UNSUPPORTED},
      {&rgba.header, VINTRELS_LAYOUT_RGBA, VINTRELS_OK},
      {&rgba.header, 0, VINTRELS_ERROR_INVALID_ARGUMENT},
      {&rgba.header, 99, VINTRELS_ERROR_INVALID_ARGUMENT},
  };
  for (const Row& row : rows) {
    ExactBuffer header(row.header->data(), row.header->size());
    vintrels_decoder* decoder = nullptr;
    EXPECT_EQ(vintrels_decoder_create(header.data(), header.size(), row.layout, nullptr, &decoder),
              row.result)
        << row.layout;
    // The handle stays null on a refusal, so the destroy call below needs no condition.
    EXPECT_EQ(decoder != nullptr, row.result == VINTRELS_OK);
    vintrels_decoder_destroy(decoder);
  }
  vintrels_decoder* decoder = nullptr;
  EXPECT_EQ(vintrels_decoder_create(nullptr, 100, VINTRELS_LAYOUT_YUY2, nullptr, &decoder),
            VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_decoder_create(yuv.header.data(), yuv.header.size(), VINTRELS_LAYOUT_YUY2,
                                    nullptr, nullptr),
            VINTRELS_ERROR_NULL_POINTER);
  // As for the encoder: null is accepted and nothing happens.
  vintrels_decoder_destroy(nullptr);
  vintrels_decoder_options_init(nullptr);
}

// A header cut anywhere is refused; so is one whose size field says more than is there.
TEST(DecoderCreateTest, HeadersCutShort) {
  // One layout for each kind of stream: YUY2, RGB and RGBA.
  for (int layout : {VINTRELS_LAYOUT_YUY2, VINTRELS_LAYOUT_BGR24, VINTRELS_LAYOUT_BGRA}) {
    Stream stream(layout, 4, 2);
    // Begins with no bytes at all and ends one byte before the full header, so the cuts fall in
    // the record as well as in the table text.
    for (std::size_t size = 0; size < stream.header.size(); ++size) {
      ExactBuffer cut(stream.header.data(), size);
      vintrels_decoder* decoder = nullptr;
      EXPECT_EQ(vintrels_decoder_create(cut.data(), size, layout, nullptr, &decoder),
                VINTRELS_ERROR_BAD_HEADER)
          << size;
      EXPECT_EQ(decoder, nullptr);
      vintrels_stream_info info{};
      info.struct_size = sizeof info;
      // The description has to refuse the same headers as the decoder; otherwise a program could
      // be told about a stream that it cannot open.
      EXPECT_EQ(vintrels_stream_info_get(cut.data(), size, &info), VINTRELS_ERROR_BAD_HEADER)
          << size;
    }
  }
}

// Any byte of a header changed: refused, or a decoder whose frames stay in their buffers.
TEST(DecoderCreateTest, DamagedHeadersNeverReachOutsideTheBuffers) {
  for (int layout : {VINTRELS_LAYOUT_YUY2, VINTRELS_LAYOUT_BGR24, VINTRELS_LAYOUT_RGBA}) {
    Stream stream(layout, 6, 3);
    // Counted per layout and checked at the end, so that the loop cannot pass without having tried
    // both outcomes.
    int accepted = 0, refused = 0, large = 0;
    for (std::size_t at = 0; at < stream.header.size(); ++at) {
      std::vector<std::uint8_t> damaged = stream.header;
      damaged[at] ^= at < 48 ? 0x80 : 0xFF;  // the record's fields, then the table text
      ExactBuffer header(damaged.data(), damaged.size());
      // Even positions ask for 32-bit pixels, odd ones for 24-bit, so both output widths meet
      // damage. An RGBA stream is refused at the odd positions as long as its header still says
      // alpha.
      const int out = at % 2 == 0 ? VINTRELS_LAYOUT_BGRA : VINTRELS_LAYOUT_RGB24;
      vintrels_decoder* decoder = nullptr;
      const int result = vintrels_decoder_create(header.data(), header.size(), out, nullptr,
                                                 &decoder);
      if (result != VINTRELS_OK) {
        // Errors are negative, as the loop in ErrorTextTest also assumes.
        EXPECT_LT(result, 0);
        EXPECT_EQ(decoder, nullptr);
        ++refused;
        continue;
      }
      ++accepted;
      std::size_t size = 0;
      ASSERT_EQ(vintrels_decoder_frame_size(decoder, &size), VINTRELS_OK);
      // A damaged size field can ask for frames of many megabytes: one of them is enough.
      if (size > (std::size_t{1} << 20) && ++large > 1) {
        vintrels_decoder_destroy(decoder);
        continue;
      }
      // The coded frame is undamaged but no longer fits the header: the decoder may now expect
      // other dimensions or other codes and still has to stop at the end of the data.
      ExactBuffer data(stream.coded.data(), stream.coded.size());
      ExactBuffer picture(size);
      const int decoded =
          vintrels_decode_frame(decoder, data.data(), data.size(), picture.data(), size);
      // The picture may be wrong and the data may be too short. Any other result, such as an
      // internal error or a complaint about a buffer of the size the decoder asked for, is a
      // failure.
      EXPECT_TRUE(decoded == VINTRELS_OK || decoded == VINTRELS_ERROR_INPUT_TOO_SHORT) << decoded;
      vintrels_decoder_destroy(decoder);
    }
    // If every header were refused, no frame would have been decoded and the loop would have shown
    // little; if none were, the damage would have gone unnoticed.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
  }
}

TEST(DecodeFrameTest, NullsShortFramesAndBuffersOneByteShort) {
  for (int layout : kLayouts) {
    SCOPED_TRACE(layout);
    Stream stream(layout, 6, 3);
    vintrels_decoder* decoder = nullptr;
    ExactBuffer header(stream.header.data(), stream.header.size());
    ASSERT_EQ(vintrels_decoder_create(header.data(), header.size(), layout, nullptr, &decoder),
              VINTRELS_OK);
    std::size_t size = 0;
    ASSERT_EQ(vintrels_decoder_frame_size(decoder, &size), VINTRELS_OK);
    // For the layout it was coded from, the decoded picture is as large as the original.
    EXPECT_EQ(size, stream.frame.size());
    EXPECT_EQ(vintrels_decoder_frame_size(decoder, nullptr), VINTRELS_ERROR_NULL_POINTER);
    EXPECT_EQ(vintrels_decoder_frame_size(nullptr, &size), VINTRELS_ERROR_NULL_POINTER);
    ExactBuffer data(stream.coded.data(), stream.coded.size());
    ExactBuffer out(size);
    EXPECT_EQ(vintrels_decode_frame(nullptr, data.data(), data.size(), out.data(), size),
              VINTRELS_ERROR_NULL_POINTER);
    EXPECT_EQ(vintrels_decode_frame(decoder, nullptr, data.size(), out.data(), size),
              VINTRELS_ERROR_NULL_POINTER);
    EXPECT_EQ(vintrels_decode_frame(decoder, data.data(), data.size(), nullptr, size),
              VINTRELS_ERROR_NULL_POINTER);
    // No bytes at all is an error, although the pointer is valid; from one byte on a frame
    // decodes, as the loop below shows.
    EXPECT_EQ(vintrels_decode_frame(decoder, data.data(), 0, out.data(), size),
              VINTRELS_ERROR_INPUT_TOO_SHORT);
    GuardedBytes oneShort(size - 1);
    EXPECT_EQ(vintrels_decode_frame(decoder, data.data(), data.size(), oneShort.data(),
                                    oneShort.size()),
              VINTRELS_ERROR_BUFFER_TOO_SMALL);
    // The picture's size is known before decoding starts, so here nothing may be written at all,
    // unlike in the encoder's test, where a part may be.
    EXPECT_TRUE(oneShort.Untouched());

    // A frame cut anywhere still decodes, reading nothing past what it was given, and says
    // how many of its pixels the codes did not reach: fewer as more of the frame is there.
    std::uint64_t missing = 0, before = 6 * 3;
    // No frame has been decoded yet, and the refused calls above have not counted anything either.
    EXPECT_EQ(vintrels_decoder_missing_pixels(decoder, &missing), VINTRELS_OK);
    EXPECT_EQ(missing, 0u);
    for (std::size_t cut = 1; cut < stream.coded.size(); ++cut) {
      ExactBuffer part(stream.coded.data(), cut);
      EXPECT_EQ(vintrels_decode_frame(decoder, part.data(), cut, out.data(), size), VINTRELS_OK)
          << cut;
      ASSERT_EQ(vintrels_decoder_missing_pixels(decoder, &missing), VINTRELS_OK);
      // `before` starts at 18, all pixels of the 6x3 picture, and follows the last result, so one
      // more byte can never lose a pixel.
      EXPECT_LE(missing, before) << cut;
      // The last word may end in unused bits, so a cut inside it need not lose a pixel. With 40
      // coded bytes, cuts up to 36 have to report some missing, while 37 to 39 may report none.
      if (cut + 4 <= stream.coded.size()) {
        EXPECT_GT(missing, 0u) << cut;
      }
      before = missing;
    }
    // And the whole frame afterwards is the picture again.
    ASSERT_EQ(vintrels_decode_frame(decoder, data.data(), data.size(), out.data(), size),
              VINTRELS_OK);
    // The cut frames before must leave nothing behind in the decoder that alters a later whole
    // frame.
    EXPECT_EQ(out.Contents(), stream.frame);
    ASSERT_EQ(vintrels_decoder_missing_pixels(decoder, &missing), VINTRELS_OK);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(vintrels_decoder_missing_pixels(nullptr, &missing), VINTRELS_ERROR_NULL_POINTER);
    EXPECT_EQ(vintrels_decoder_missing_pixels(decoder, nullptr), VINTRELS_ERROR_NULL_POINTER);
    vintrels_decoder_destroy(decoder);
  }
}

// Decodes `data` into an exact buffer that starts with `fill`; the missing pixels in *missing.
std::vector<std::uint8_t> DecodeInto(vintrels_decoder* decoder,
                                     const std::vector<std::uint8_t>& data, std::uint8_t fill,
                                     std::uint64_t* missing) {
  // Asks the decoder for the size, so the helper works for each layout and width.
  std::size_t size = 0;
  EXPECT_EQ(vintrels_decoder_frame_size(decoder, &size), VINTRELS_OK);
  ExactBuffer in(data.data(), data.size());
  // A byte the decoder does not write keeps `fill`, so two runs with different fills would give
  // different pictures.
  ExactBuffer out(size, fill);
  EXPECT_EQ(vintrels_decode_frame(decoder, in.data(), in.size(), out.data(), out.size()),
            VINTRELS_OK);
  // The count belongs to the frame decoded last, so it is read before the decoder is used again.
  EXPECT_EQ(vintrels_decoder_missing_pixels(decoder, missing), VINTRELS_OK);
  return out.Contents();
}

// A frame of 1 to 3 bytes, shorter than its raw first word, decodes as every cut frame does,
// as if zero bits followed its bytes: the picture of those bytes followed by zeros, on a fresh
// decoder whose buffer starts with other bytes, after a whole frame (whose picture the
// decoder's own buffers then hold), at threads 1 and 8, with every pixel missing.
TEST(DecodeFrameTest, FramesShorterThanAWordDecodeAsIfZerosFollowed) {
  // Covers the 4:2:2, RGB and alpha streams with the left, gradient and median methods, and also
  // RGB layouts whose stream is YUY2, where decoding converts the colours at the end.
  const struct {
    int layout, method, toYuy2;
  } rows[] = {
      {VINTRELS_LAYOUT_YUY2, VINTRELS_METHOD_MEDIAN, 0},
      {VINTRELS_LAYOUT_UYVY, VINTRELS_METHOD_LEFT, 0},
      {VINTRELS_LAYOUT_YUY2, VINTRELS_METHOD_GRADIENT, 0},
      {VINTRELS_LAYOUT_BGR24, VINTRELS_METHOD_GRADIENT_DECORR, 0},
      {VINTRELS_LAYOUT_BGR24, VINTRELS_METHOD_MEDIAN, 1},
      {VINTRELS_LAYOUT_RGB24, VINTRELS_METHOD_LEFT, 0},
      {VINTRELS_LAYOUT_RGB24, VINTRELS_METHOD_LEFT, 1},
      {VINTRELS_LAYOUT_BGRA, VINTRELS_METHOD_LEFT_DECORR, 0},
      {VINTRELS_LAYOUT_RGBA, VINTRELS_METHOD_GRADIENT_DECORR, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.layout << ", method " << row.method
                                      << (row.toYuy2 ? ", to yuy2" : ""));
    // An odd width gives BGR24 padded rows.
    const bool yuv = row.layout == VINTRELS_LAYOUT_YUY2 || row.layout == VINTRELS_LAYOUT_UYVY ||
                     row.toYuy2 != 0;
    // A YUY2 stream codes pixel pairs and needs the even width. With 45 pixels a BGR24 line has
    // 135 bytes in a row of 136.
    const int width = yuv ? 46 : 45, height = 5;
    vintrels_encoder_options options;
    vintrels_encoder_options_init(&options);
    options.method = row.method;
    options.to_yuy2 = row.toYuy2;
    const ApiStream stream = EncodeThroughApi(row.layout, width, height, &options,
                                              {MakeFrame(row.layout, width, height, 9, true)});
    ASSERT_EQ(stream.frames.size(), 1u);
    const std::vector<std::uint8_t>& whole = stream.frames[0];
    // Makes sure that the cuts below are real ones and that the whole frame is longer than one
    // word.
    ASSERT_GE(whole.size(), 8u);
    // Each call gives a fresh decoder, owned by a unique_ptr that destroys it when it goes out of
    // scope, also when an ASSERT leaves the test early.
    auto create = [&](int threads) {
      vintrels_decoder_options chosen;
      vintrels_decoder_options_init(&chosen);
      chosen.threads = threads;
      vintrels_decoder* decoder = nullptr;
      EXPECT_EQ(vintrels_decoder_create(stream.header.data(), stream.header.size(), row.layout,
                                        &chosen, &decoder),
                VINTRELS_OK);
      return std::unique_ptr<vintrels_decoder, void (*)(vintrels_decoder*)>(
          decoder, vintrels_decoder_destroy);
    };
    for (std::size_t size = 1; size < 4; ++size) {
      SCOPED_TRACE(size);
      const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
      std::vector<std::uint8_t> followed = cut;
      // The reference frame: the cut bytes, then zeros up to two full words. A cut of 3 bytes gets
      // 5 zeros, so its first word is complete and it does not take the short path under test.
      followed.resize(8, 0);
      std::uint64_t missing = 0;
      // Decoded serially. The temporary decoder lives until the end of this statement, so the
      // pointer is valid during the call. The count in `missing` is not used here; the calls below
      // overwrite it.
      const std::vector<std::uint8_t> expected =
          DecodeInto(create(1).get(), followed, 0, &missing);
      for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        // A byte left unwritten would differ from the expected picture with at least one of the
        // two fills.
        for (const std::uint8_t fill : {0x00, 0xFF}) {
          EXPECT_EQ(DecodeInto(create(threads).get(), cut, fill, &missing), expected);
          // Not one pixel was reached: 46 * 5 = 230 of them, or 45 * 5 = 225.
          EXPECT_EQ(missing, static_cast<std::uint64_t>(width) * height);
        }
        const auto decoder = create(threads);
        // Starts at 1, so that the 0 checked below must have been written by the call.
        std::uint64_t none = 1;
        DecodeInto(decoder.get(), whole, 0x33, &none);
        EXPECT_EQ(none, 0u);
        // The same decoder again, whose buffers now hold the whole picture: if the short frame
        // skipped some of its work, parts of that picture would show through.
        EXPECT_EQ(DecodeInto(decoder.get(), cut, 0x33, &missing), expected);
        EXPECT_EQ(missing, static_cast<std::uint64_t>(width) * height);
      }
    }
  }
}

TEST(StreamInfoTest, DescribesEachStreamAndRefusesBadRecords) {
  struct Row {
    int layout;
    int toYuy2;
    int tables;
    int stream, method, natural;
  };
  // The method is left at its default, so the rows show what it becomes: median for YUY2 streams,
  // also for those converted from RGB, and gradient with decorrelation for RGB and RGBA. The
  // natural layout depends on the stream, not on the input: UYVY gives YUY2, RGB24 gives BGR24 and
  // RGBA gives BGRA.
  const Row rows[] = {
      {VINTRELS_LAYOUT_UYVY, 0, VINTRELS_TABLES_BUILTIN, VINTRELS_STREAM_YUY2,
       VINTRELS_METHOD_MEDIAN, VINTRELS_LAYOUT_YUY2},
      {VINTRELS_LAYOUT_RGB24, 0, VINTRELS_TABLES_TRAINED, VINTRELS_STREAM_RGB,
       VINTRELS_METHOD_GRADIENT_DECORR, VINTRELS_LAYOUT_BGR24},
      {VINTRELS_LAYOUT_RGB24, 1, VINTRELS_TABLES_TRAINED, VINTRELS_STREAM_YUY2,
       VINTRELS_METHOD_MEDIAN, VINTRELS_LAYOUT_YUY2},
      {VINTRELS_LAYOUT_RGBA, 0, VINTRELS_TABLES_BUILTIN, VINTRELS_STREAM_RGBA,
       VINTRELS_METHOD_GRADIENT_DECORR, VINTRELS_LAYOUT_BGRA},
      {VINTRELS_LAYOUT_RGBA, 0, VINTRELS_TABLES_TRAINED, VINTRELS_STREAM_RGBA,
       VINTRELS_METHOD_GRADIENT_DECORR, VINTRELS_LAYOUT_BGRA},
  };
  for (const Row& row : rows) {
    vintrels_encoder_options options;
    vintrels_encoder_options_init(&options);
    options.to_yuy2 = row.toYuy2;
    options.tables = row.tables;
    // Without frames the helper returns just the header, which is all the description needs.
    const ApiStream api = EncodeThroughApi(row.layout, 10, 6, &options, {});
    ExactBuffer header(api.header.data(), api.header.size());
    vintrels_stream_info info{};
    // The caller has to state the record's size first; the call uses it to tell how far it may
    // write.
    info.struct_size = sizeof info;
    ASSERT_EQ(vintrels_stream_info_get(header.data(), header.size(), &info), VINTRELS_OK);
    EXPECT_EQ(info.width, 10);
    EXPECT_EQ(info.height, 6);
    EXPECT_EQ(info.stream, row.stream);
    EXPECT_EQ(info.method, row.method);
    EXPECT_EQ(info.natural_layout, row.natural);
    // Read back from the header, so the choice between built-in and trained tables can be told
    // from the stream alone.
    EXPECT_EQ(info.tables, row.tables);
  }
  const ApiStream api = EncodeThroughApi(VINTRELS_LAYOUT_YUY2, 4, 2, nullptr, {});
  vintrels_stream_info info{};
  // A record of 1.0 ends before `tables`: it is filled as far as it goes, nothing behind it.
  info.struct_size = offsetof(vintrels_stream_info, tables) - 1;
  // One byte less than the shortest accepted record, so the fields before `tables` would not all
  // fit.
  EXPECT_EQ(vintrels_stream_info_get(api.header.data(), api.header.size(), &info),
            VINTRELS_ERROR_INVALID_ARGUMENT);
  info.struct_size = offsetof(vintrels_stream_info, tables);
  // A marker behind the end of the short record. It has to survive, because in a program built
  // with that record other data could be there.
  info.tables = -77;
  EXPECT_EQ(vintrels_stream_info_get(api.header.data(), api.header.size(), &info), VINTRELS_OK);
  EXPECT_EQ(info.width, 4);
  EXPECT_EQ(info.natural_layout, VINTRELS_LAYOUT_YUY2);
  EXPECT_EQ(info.tables, -77);
  // The size stays as the caller set it and is not raised to the library's own.
  EXPECT_EQ(info.struct_size, offsetof(vintrels_stream_info, tables));
  // Full size again, so that the errors below come from the null pointers and the header, not from
  // the record.
  info.struct_size = sizeof info;
  EXPECT_EQ(vintrels_stream_info_get(nullptr, 100, &info), VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_stream_info_get(api.header.data(), api.header.size(), nullptr),
            VINTRELS_ERROR_NULL_POINTER);
  // A raw bitmap header that is no stream at all.
  BITMAPINFOHEADER raw = RawBitmap(KIND_RGB24, 4, 2);
  // The header is complete and readable, but describes uncompressed video, so it is refused for
  // its content and not for its length.
  EXPECT_EQ(vintrels_stream_info_get(&raw, sizeof raw, &info), VINTRELS_ERROR_BAD_HEADER);
}

}  // namespace
}  // namespace vintrels::testing
