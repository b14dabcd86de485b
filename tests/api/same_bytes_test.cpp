// The library codes exactly what the codec codes for a host: the same header and the same
// frame bytes as DriverProc with the same options, and frames that decode back exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "huffman/builtin_tables.h"
#include "tests/api/api_support.h"

namespace vintrels::testing {
namespace {

// Codes the same pictures twice, once through the C API and once through the driver, and compares
// headers, frames and decoded pictures byte for byte. A table of cases drives the main test, and
// small helpers translate a case into the driver's terms: its bitmap kind, its pair of methods,
// and a bitmap in place of packed RGB. The later tests replace the generated header by one built
// by hand or taken from another encoder, which both sides must then follow, and the last one
// repeats the comparison on pictures read from disk.
struct Case {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  int layout;
  int method;  // VINTRELS_METHOD_DEFAULT or a method
  // Converts RGB input to a YUY2 stream. This loses colour detail, so such a case is compared with
  // the driver but not with its source.
  bool toYuy2;
  int width, height;
  // Frames higher than this are coded as two fields: 11 rows with a threshold of 4 are, 253 rows
  // with 288 are not.
  int fieldThreshold;
};

// Every method of every input layout, with widths whose 24-bit rows are padded, frames that
// are coded as two fields, and the sizes around the kernels' block edges.
const Case kCases[] = {
    {"yuy2_left", VINTRELS_LAYOUT_YUY2, VINTRELS_METHOD_LEFT, false, 16, 8, 288},
    {"yuy2_gradient", VINTRELS_LAYOUT_YUY2, VINTRELS_METHOD_GRADIENT, false, 382, 7, 288},
    {"yuy2_median", VINTRELS_LAYOUT_YUY2, VINTRELS_METHOD_MEDIAN, false, 384, 253, 288},
    {"yuy2_median_fields", VINTRELS_LAYOUT_YUY2, VINTRELS_METHOD_DEFAULT, false, 38, 11, 4},
    {"yuy2_gradient_fields", VINTRELS_LAYOUT_YUY2, VINTRELS_METHOD_GRADIENT, false, 6, 9, 8},
    {"uyvy_left", VINTRELS_LAYOUT_UYVY, VINTRELS_METHOD_LEFT, false, 2, 1, 288},
    {"uyvy_median", VINTRELS_LAYOUT_UYVY, VINTRELS_METHOD_MEDIAN, false, 30, 6, 288},
    {"bgr24_left", VINTRELS_LAYOUT_BGR24, VINTRELS_METHOD_LEFT, false, 5, 3, 288},
    {"bgr24_left_decorr", VINTRELS_LAYOUT_BGR24, VINTRELS_METHOD_LEFT_DECORR, false, 7, 4, 288},
    {"bgr24_gradient_decorr", VINTRELS_LAYOUT_BGR24, VINTRELS_METHOD_DEFAULT, false, 381, 13, 288},
    {"bgr24_gradient_fields", VINTRELS_LAYOUT_BGR24, VINTRELS_METHOD_GRADIENT_DECORR, false, 9, 10, 3},
    {"bgr24_to_yuy2_median", VINTRELS_LAYOUT_BGR24, VINTRELS_METHOD_MEDIAN, true, 10, 4, 288},
    {"bgr24_to_yuy2_left", VINTRELS_LAYOUT_BGR24, VINTRELS_METHOD_LEFT, true, 12, 5, 288},
    {"bgra_left", VINTRELS_LAYOUT_BGRA, VINTRELS_METHOD_LEFT, false, 3, 2, 288},
    {"bgra_left_decorr", VINTRELS_LAYOUT_BGRA, VINTRELS_METHOD_LEFT_DECORR, false, 17, 5, 288},
    {"bgra_gradient_decorr", VINTRELS_LAYOUT_BGRA, VINTRELS_METHOD_DEFAULT, false, 64, 9, 2},
    {"rgb24_default", VINTRELS_LAYOUT_RGB24, VINTRELS_METHOD_DEFAULT, false, 9, 5, 288},
    {"rgb24_left", VINTRELS_LAYOUT_RGB24, VINTRELS_METHOD_LEFT, false, 383, 6, 288},
    {"rgb24_to_yuy2", VINTRELS_LAYOUT_RGB24, VINTRELS_METHOD_GRADIENT, true, 8, 3, 288},
    {"rgba_gradient_decorr", VINTRELS_LAYOUT_RGBA, VINTRELS_METHOD_GRADIENT_DECORR, false, 11, 7, 288},
    {"rgba_left", VINTRELS_LAYOUT_RGBA, VINTRELS_METHOD_LEFT, false, 1, 1, 288},
};

// Found by GoogleTest through the argument's namespace, so it has to stay in the namespace of
// Case. Without it a failure would print the raw bytes of the structure.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SameBytesTest : public ::testing::TestWithParam<Case> {};

// The driver takes bitmaps only, so packed RGB24 and RGBA map to the kinds of BGR24 and BGRA, and
// their pixels must go through ToBitmap first. The default branch covers both 32-bit layouts.
FormatKind BitmapKindOf(int layout) {
  switch (layout) {
    case VINTRELS_LAYOUT_YUY2: return KIND_YUY2;
    case VINTRELS_LAYOUT_UYVY: return KIND_UYVY;
    case VINTRELS_LAYOUT_BGR24:
    case VINTRELS_LAYOUT_RGB24: return KIND_RGB24;
    default: return KIND_RGB32;
  }
}

bool IsPackedRgb(int layout) {
  return layout == VINTRELS_LAYOUT_RGB24 || layout == VINTRELS_LAYOUT_RGBA;
}

// The driver takes one method for YUV and one for RGB input, where the library takes a single one.
// The case's method goes to the family that codes the stream and the other keeps its default. So
// bgr24_left gives median and left, while bgr24_to_yuy2_left gives left and the conversion. The
// library's method values are passed on unchanged, which relies on both sets of constants having
// the same values.
CodecOptions DriverOptions(const Case& c) {
  const bool yuvLayout = c.layout == VINTRELS_LAYOUT_YUY2 || c.layout == VINTRELS_LAYOUT_UYVY;
  const int yuy2 = (yuvLayout || c.toYuy2) && c.method != VINTRELS_METHOD_DEFAULT ? c.method
                                                                                   : METHOD_MEDIAN;
  int rgb = !yuvLayout && !c.toYuy2 && c.method != VINTRELS_METHOD_DEFAULT
                ? c.method
                : METHOD_GRADIENT_DECORR;
  // Comes last because it overrides the RGB method chosen above: for the driver, conversion is
  // itself a choice of RGB method.
  if (c.toYuy2) rgb = METHOD_CONVERT_YUY2;
  return ToolOptions(yuy2, rgb, c.fieldThreshold);
}

TEST_P(SameBytesTest, HeaderAndFramesAreTheDriversAndDecodeBack) {
  const Case& c = GetParam();
  // Two different frames go through one encoder, so the second also shows whether anything left
  // over from the first reaches its bytes.
  const std::vector<std::vector<std::uint8_t>> frames = {
      MakeFrame(c.layout, c.width, c.height, 1), MakeFrame(c.layout, c.width, c.height, 2, true)};
  const int channels = c.layout == VINTRELS_LAYOUT_RGBA ? 4 : 3;
  std::vector<std::vector<std::uint8_t>> bitmaps;
  for (const auto& frame : frames) {
    // Only packed RGB is rearranged for the driver. The other layouts are already what it expects
    // and go in as they are.
    bitmaps.push_back(IsPackedRgb(c.layout) ? ToBitmap(frame, c.width, c.height, channels) : frame);
  }

  vintrels_encoder_options options;
  // Fills in every default first, so the fields set below are the only ones that differ from them.
  vintrels_encoder_options_init(&options);
  options.method = c.method;
  options.to_yuy2 = c.toYuy2 ? 1 : 0;
  options.field_threshold = c.fieldThreshold;
  const ApiStream api = EncodeThroughApi(c.layout, c.width, c.height, &options, frames);
  const CodecOptions codecOptions = DriverOptions(c);
  const DriverStream driver =
      CompressThroughDriver(BitmapKindOf(c.layout), c.width, c.height, codecOptions, bitmaps);
  // Without this, two empty headers would compare as equal and the test would pass with nothing
  // coded.
  ASSERT_FALSE(api.header.empty());
  EXPECT_EQ(api.header, driver.header);
  // Stops the test on unequal counts, because the loops below index both lists with the same
  // number.
  ASSERT_EQ(api.frames.size(), driver.frames.size());
  for (std::size_t i = 0; i < api.frames.size(); ++i) {
    EXPECT_EQ(api.frames[i], driver.frames[i]) << "frame " << i;
  }

  vintrels_decoder_options decoding;
  vintrels_decoder_options_init(&decoding);
  // The decoder is given the threshold the frames were coded with, as the driver is through its
  // options.
  decoding.field_threshold = c.fieldThreshold;
  // The driver's decoded bitmap in the stream's own layout, and the library's.
  const bool yuvStream = c.toYuy2 || BitmapKindOf(c.layout) == KIND_YUY2 ||
                         BitmapKindOf(c.layout) == KIND_UYVY;
  // A stream from UYVY input is compared as YUY2, because both inputs give the same kind of
  // stream. For packed RGB the bitmap layout of the same depth is used, so that the driver can
  // deliver it too.
  const int bitmapLayout = yuvStream                              ? VINTRELS_LAYOUT_YUY2
                           : BitmapKindOf(c.layout) == KIND_RGB32 ? VINTRELS_LAYOUT_BGRA
                                                                  : VINTRELS_LAYOUT_BGR24;
  for (std::size_t i = 0; i < api.frames.size(); ++i) {
    const std::vector<std::uint8_t> mine =
        DecodeThroughApi(api.header, api.frames[i], bitmapLayout, &decoding);
    const std::vector<std::uint8_t> theirs = DecompressThroughDriver(
        driver.header, driver.frames[i], yuvStream ? KIND_YUY2 : BitmapKindOf(bitmapLayout),
        codecOptions);
    EXPECT_EQ(mine, theirs) << "frame " << i;
    if (!c.toYuy2) {
      // Lossless: the layout it was coded from comes back byte for byte.
      EXPECT_EQ(DecodeThroughApi(api.header, api.frames[i], c.layout, &decoding), frames[i])
          << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SameBytesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Replaces the running number that GoogleTest would put at the end of
                           // each test's name, so a single case can be picked by name.
                           return std::string(info.param.name);
                         });

// The older header layouts hosts still hand over: a bare 40-byte record (the legacy tables
// of its depth), and the method in the low bits of the bit count with the tables at byte 40.
TEST(OlderHeadersTest, DecodeAsTheyWereCoded) {
  const struct {
    int layout;
    // The depth plus the method in the low three bits: 20 is 16 + 4 for median, 27 is 24 + 3 for
    // gradient with decorrelation, 33 is 32 + 1 for left. A plain 16, 24 or 32 names no method,
    // and left is expected for it.
    WORD bitCount;
    const TableText* tables;  // null: a bare header
    int stream, method;
  } rows[] = {
      {VINTRELS_LAYOUT_YUY2, 16, nullptr, VINTRELS_STREAM_YUY2, VINTRELS_METHOD_LEFT},
      {VINTRELS_LAYOUT_BGR24, 24, nullptr, VINTRELS_STREAM_RGB, VINTRELS_METHOD_LEFT},
      {VINTRELS_LAYOUT_BGRA, 32, nullptr, VINTRELS_STREAM_RGBA, VINTRELS_METHOD_LEFT},
      {VINTRELS_LAYOUT_YUY2, 17, &yuy2LeftTables, VINTRELS_STREAM_YUY2, VINTRELS_METHOD_LEFT},
      {VINTRELS_LAYOUT_UYVY, 20, &yuy2MedianTables, VINTRELS_STREAM_YUY2, VINTRELS_METHOD_MEDIAN},
      {VINTRELS_LAYOUT_BGR24, 27, &rgbGradientDecorrTables, VINTRELS_STREAM_RGB,
       VINTRELS_METHOD_GRADIENT_DECORR},
      {VINTRELS_LAYOUT_BGRA, 33, &rgbLeftTables, VINTRELS_STREAM_RGBA, VINTRELS_METHOD_LEFT},
  };
  constexpr int width = 14, height = 6;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bitCount);
    // The kind given here hardly matters, as compression and bit count are replaced right below.
    // The call supplies the dimensions and the rest of the record.
    BITMAPINFOHEADER record = RawBitmap(KIND_RGB24, width, height);
    record.biCompression = FOURCC_QVNT;
    record.biBitCount = row.bitCount;
    std::vector<std::uint8_t> header(sizeof record + (row.tables ? row.tables->size : 0));
    // The size field counts the tables as well as the record, so it has to be set before the
    // record is copied into the header.
    record.biSize = static_cast<DWORD>(header.size());
    std::memcpy(header.data(), &record, sizeof record);
    if (row.tables) std::memcpy(header.data() + sizeof record, row.tables->bytes, row.tables->size);

    const std::vector<std::uint8_t> frame = MakeFrame(row.layout, width, height, row.bitCount);
    // The options are the same for all rows although the headers name different methods. The
    // frames must still decode under each row's own header.
    const DriverStream driver = CompressThroughDriver(
        BitmapKindOf(row.layout), width, height, ToolOptions(METHOD_MEDIAN, METHOD_LEFT, 288),
        {frame}, &header);
    ASSERT_EQ(driver.frames.size(), 1u);
    vintrels_stream_info info{};
    info.struct_size = sizeof info;
    ASSERT_EQ(vintrels_stream_info_get(header.data(), header.size(), &info), VINTRELS_OK);
    EXPECT_EQ(info.stream, row.stream);
    EXPECT_EQ(info.method, row.method);
    EXPECT_EQ(DecodeThroughApi(header, driver.frames[0], row.layout, nullptr), frame);
    // And coded into them by the library, byte for byte as the driver does.
    const ApiStream api = EncodeIntoStream(header, row.layout, nullptr, {frame});
    // The library has to keep a given header as it is and not rewrite it in the newer form.
    EXPECT_EQ(api.header, header);
    EXPECT_EQ(api.frames, driver.frames);
  }
}

// A header of the caller's: tables other than the method's own (as tables fitted to the
// content are), and the stream another encoder began.
TEST(StreamHeadersTest, FramesCodedIntoAGivenHeaderAreTheDrivers) {
  constexpr int width = 22, height = 7;
  const ApiStream proposed = EncodeThroughApi(VINTRELS_LAYOUT_YUY2, width, height, nullptr, {});
  // The test depends on a median stream: the tables put in below must belong to a different
  // method.
  ASSERT_EQ(proposed.header[kMethodByte], METHOD_MEDIAN);
  // Keeps the record and the four bytes after it, and drops the tables, which start at byte 44.
  std::vector<std::uint8_t> header(proposed.header.begin(), proposed.header.begin() + 44);
  header.insert(header.end(), yuy2GradientTables.bytes,
                yuy2GradientTables.bytes + yuy2GradientTables.size);
  // Rounds the length up to a multiple of four with zero bytes: 85 would become 88, and 88 would
  // stay.
  header.resize((header.size() + 3) & ~std::size_t{3}, 0);
  const auto biSize = static_cast<std::uint32_t>(header.size());
  // The size is the record's first field. It is written after the padding, so that it covers the
  // whole header.
  std::memcpy(header.data(), &biSize, sizeof biSize);

  for (int layout : {VINTRELS_LAYOUT_YUY2, VINTRELS_LAYOUT_UYVY}) {
    const std::vector<std::uint8_t> frame = MakeFrame(layout, width, height, 11);
    const ApiStream api = EncodeIntoStream(header, layout, nullptr, {frame});
    const DriverStream driver =
        CompressThroughDriver(BitmapKindOf(layout), width, height,
                              ToolOptions(METHOD_MEDIAN, METHOD_GRADIENT_DECORR, 288), {frame},
                              &header);
    EXPECT_EQ(api.header, header);
    EXPECT_EQ(api.frames, driver.frames);
    // The frames must differ from those coded with the method's own tables. If they were equal,
    // the given tables had been ignored and the comparison with the driver would say little.
    EXPECT_NE(api.frames, EncodeThroughApi(layout, width, height, nullptr, {frame}).frames);
    EXPECT_EQ(DecodeThroughApi(header, api.frames[0], layout, nullptr), frame);
  }

  // Into the stream of another encoder: the same frames as that encoder's.
  const std::vector<std::uint8_t> rgb = MakeFrame(VINTRELS_LAYOUT_RGB24, 10, 4, 5);
  vintrels_encoder_options lossy;
  vintrels_encoder_options_init(&lossy);
  lossy.to_yuy2 = 1;
  const ApiStream first = EncodeThroughApi(VINTRELS_LAYOUT_RGB24, 10, 4, &lossy, {rgb});
  // No options are passed, so the request to convert to YUY2 can only come from the first
  // encoder's header.
  EXPECT_EQ(EncodeIntoStream(first.header, VINTRELS_LAYOUT_RGB24, nullptr, {rgb}).frames,
            first.frames);
}

// Real photographs, every method of their family, and each frame decoded in the layouts a
// program asks for: the same bytes as the driver's, and the picture back.
TEST(CorpusTest, PhotographsCodeAsTheDriverCodesThem) {
  const struct {
    const char* file;
    int layout;
    std::vector<int> methods;
  } files[] = {
      {"kite.yuy2", VINTRELS_LAYOUT_YUY2,
       {VINTRELS_METHOD_LEFT, VINTRELS_METHOD_GRADIENT, VINTRELS_METHOD_MEDIAN}},
      {"forest.bgr24", VINTRELS_LAYOUT_BGR24,
       {VINTRELS_METHOD_LEFT, VINTRELS_METHOD_LEFT_DECORR, VINTRELS_METHOD_GRADIENT_DECORR}},
      {"flower.bgra_alpha", VINTRELS_LAYOUT_BGRA, {VINTRELS_METHOD_GRADIENT_DECORR}},
  };
  // With 576 rows and the default threshold of 288, these pictures are coded as two fields.
  constexpr int width = 720, height = 576;
  for (const auto& f : files) {
    const std::string path = std::string(VINTRELS_CORPUS_DIR) + "/720x576/" + f.file;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file skips the whole test, including the files after it in the list, and does not
    // count as a failure.
    if (file == nullptr) GTEST_SKIP() << "no corpus at " << path;
    std::vector<std::uint8_t> frame(FrameSize(f.layout, width, height));
    const std::size_t read = std::fread(frame.data(), 1, frame.size(), file);
    // Closed before the length is checked, because a failed assertion returns from the test at
    // once.
    std::fclose(file);
    ASSERT_EQ(read, frame.size()) << path;
    for (int method : f.methods) {
      SCOPED_TRACE(std::string(f.file) + " method " + std::to_string(method));
      vintrels_encoder_options options;
      vintrels_encoder_options_init(&options);
      options.method = method;
      const ApiStream api = EncodeThroughApi(f.layout, width, height, &options, {frame});
      const bool yuv = f.layout == VINTRELS_LAYOUT_YUY2;
      // As in the table-driven test, the method goes to the family of the file and the other
      // family keeps its default.
      const CodecOptions codec = ToolOptions(yuv ? method : METHOD_MEDIAN,
                                             yuv ? METHOD_GRADIENT_DECORR : method, 288);
      const DriverStream driver =
          CompressThroughDriver(BitmapKindOf(f.layout), width, height, codec, {frame});
      EXPECT_EQ(api.header, driver.header);
      ASSERT_EQ(api.frames.size(), 1u);
      ASSERT_EQ(driver.frames.size(), 1u);
      // Compared as a plain true or false, so a mismatch in a large frame is reported without its
      // contents.
      EXPECT_TRUE(api.frames[0] == driver.frames[0]);
      EXPECT_TRUE(DecodeThroughApi(api.header, api.frames[0], f.layout, nullptr) == frame);
    }
  }
}

}  // namespace
}  // namespace vintrels::testing
