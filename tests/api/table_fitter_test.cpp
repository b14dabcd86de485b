// The table fitter counts exactly what the encoder writes: the built-in tables' frame bytes it
// reports are the coded sizes of an encoder of the same stream, and a stream with the fitted
// tables codes each frame into the size the fit predicts and decodes back. Bad input to each
// call; the sample of a clip; the trained tables, the threads of a frame, the log switch and
// the kernels' limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/api/api_support.h"

namespace vintrels::testing {
namespace {

// One stream setup that both parameterised tests run through: the options that shape the stream,
// the frame size, and the height limit that decides between one field and two.
struct FitterCase {
  const char* name;
  int layout;
  int toYuy2;
  int method;
  int width, height;
  int fieldThreshold;  // below the height: two fields
};

// The sizes are small but awkward on purpose: 7 pixels of 3 bytes make rows of 21 bytes, which is
// not a multiple of four. Three cases set the threshold below the height (4 under 8, 3 under 6, 4
// under 8) and so run as two fields; 288 keeps the others in one.
const FitterCase kFitterCases[] = {
    {"yuy2_median", VINTRELS_LAYOUT_YUY2, 0, VINTRELS_METHOD_MEDIAN, 20, 8, 288},
    {"uyvy_gradient_fields", VINTRELS_LAYOUT_UYVY, 0, VINTRELS_METHOD_GRADIENT, 20, 8, 4},
    {"bgr24_left_padded", VINTRELS_LAYOUT_BGR24, 0, VINTRELS_METHOD_LEFT, 7, 5, 288},
    {"rgb24_gradient_decorr", VINTRELS_LAYOUT_RGB24, 0, VINTRELS_METHOD_GRADIENT_DECORR, 9, 6, 288},
    {"rgb24_to_yuy2_left", VINTRELS_LAYOUT_RGB24, 1, VINTRELS_METHOD_LEFT, 10, 6, 3},
    {"bgra_left_decorr", VINTRELS_LAYOUT_BGRA, 0, VINTRELS_METHOD_LEFT_DECORR, 6, 6, 288},
    {"rgba_gradient_decorr_fields", VINTRELS_LAYOUT_RGBA, 0, VINTRELS_METHOD_GRADIENT_DECORR, 6, 8,
     4},
};

// Carries nothing but the parameter, so each test builds and destroys its own fitters.
class TableFitterTest : public ::testing::TestWithParam<FitterCase> {};

// The init call has to come first: it fills in struct_size and the defaults, which the three
// assignments then override. The tables choice stays at its default, the built-in ones, and the
// first test checks that.
vintrels_encoder_options OptionsOf(const FitterCase& c) {
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.method = c.method;
  options.to_yuy2 = c.toYuy2;
  options.field_threshold = c.fieldThreshold;
  return options;
}

// The caller owns the result and must destroy it. The header sits in a buffer that dies when this
// function returns, so a fitter that kept a pointer into it instead of a copy would read freed
// memory in later calls. A failed create is recorded but does not stop the test; the pointer is
// then still null.
vintrels_table_fitter* NewFitter(const std::vector<std::uint8_t>& header, int layout,
                                 const vintrels_encoder_options& options) {
  vintrels_table_fitter* fitter = nullptr;
  ExactBuffer given(header.data(), header.size());
  EXPECT_EQ(vintrels_table_fitter_create(given.data(), given.size(), layout, &options, &fitter),
            VINTRELS_OK);
  return fitter;
}

// struct_size must be set before the call, because the library checks it: one byte less than the
// full struct is refused in the bad input test.
vintrels_table_fit FitOf(vintrels_table_fitter* fitter) {
  vintrels_table_fit fit{};
  fit.struct_size = sizeof fit;
  EXPECT_EQ(vintrels_table_fitter_fit(fitter, &fit), VINTRELS_OK);
  return fit;
}

// Asks twice: a null buffer of capacity 0 returns the needed size, then a buffer of exactly that
// size takes the header. A write of even one byte more would leave the buffer.
std::vector<std::uint8_t> FittedHeader(vintrels_table_fitter* fitter) {
  std::size_t size = 0;
  EXPECT_EQ(vintrels_table_fitter_header(fitter, nullptr, 0, &size), VINTRELS_OK);
  ExactBuffer header(size);
  EXPECT_EQ(vintrels_table_fitter_header(fitter, header.data(), header.size(), &size),
            VINTRELS_OK);
  return header.Contents();
}

// Sums the frames alone. The stream header with its tables is not part of the total, which is what
// makes it comparable to builtin_frame_bytes.
std::uint64_t CodedBytes(const ApiStream& stream) {
  std::uint64_t bytes = 0;
  for (const auto& frame : stream.frames) bytes += frame.size();
  return bytes;
}

// Follows the same three frames along two paths: through an encoder with built-in tables, whose
// sizes are the truth for the fitter's counts, and through an encoder with the fitted tables,
// whose sizes are the truth for its prediction.
TEST_P(TableFitterTest, CountsWhatTheEncoderCodesAndFitsTablesThatCodeToThePrediction) {
  const FitterCase& c = GetParam();
  const vintrels_encoder_options options = OptionsOf(c);
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    // Seeds 1 and 2 give frames without noise and seed 3 one with it, so the counts mix two kinds
    // of content.
    frames.push_back(MakeFrame(c.layout, c.width, c.height, seed, /*noise=*/seed == 3));
  }
  const ApiStream builtin = EncodeThroughApi(c.layout, c.width, c.height, &options, frames);

  // The fitter starts from the header the reference encoder proposed and gets the same options.
  // Other options, such as another field threshold, would make it count a differently coded frame.
  vintrels_table_fitter* fitter = NewFitter(builtin.header, c.layout, options);
  ASSERT_NE(fitter, nullptr);
  for (const auto& frame : frames) {
    ExactBuffer in(frame.data(), frame.size());
    ASSERT_EQ(vintrels_table_fitter_add_frame(fitter, in.data(), in.size()), VINTRELS_OK);
  }
  const vintrels_table_fit fit = FitOf(fitter);
  EXPECT_EQ(fit.frames, frames.size());
  // Exact equality, not an estimate: it holds just when the fitter predicts the same symbols as
  // the encoder and applies the same rounding to every frame.
  EXPECT_EQ(fit.builtin_frame_bytes, CodedBytes(builtin));
  // Tables fitted to these counts can at worst tie with the built-in ones on the same counts.
  EXPECT_LE(fit.fitted_bits, fit.builtin_bits);
  vintrels_stream_info info{};
  info.struct_size = sizeof info;
  ASSERT_EQ(vintrels_stream_info_get(builtin.header.data(), builtin.header.size(), &info),
            VINTRELS_OK);
  EXPECT_EQ(info.tables, VINTRELS_TABLES_BUILTIN);
  const std::size_t builtinText = builtin.header.size() - kTableTextOffset;
  EXPECT_LE(fit.builtin_table_bytes, builtinText);
  // Together with the line above this allows zero to three bytes in the header beyond the table
  // text. If the header holds 100 bytes from the text offset on, a reported size of 97 to 100
  // passes and 96 fails.
  EXPECT_GT(fit.builtin_table_bytes + 4, builtinText);

  const std::vector<std::uint8_t> header = FittedHeader(fitter);
  ASSERT_EQ(vintrels_stream_info_get(header.data(), header.size(), &info), VINTRELS_OK);
  EXPECT_EQ(info.tables, VINTRELS_TABLES_OWN);
  // The same stream: width, height, planes, depth and compression, method and depth bytes.
  EXPECT_EQ(0, std::memcmp(header.data() + 4, builtin.header.data() + 4, 16));
  // These are the four bytes right behind the 40-byte bitmap header. Both comparisons leave out
  // the size field at offset 0, since tables of another length can change it.
  EXPECT_EQ(0, std::memcmp(header.data() + 40, builtin.header.data() + 40, 4));
  // The same frames and options again, but under the fitted header, so a difference in coded size
  // comes from the tables alone.
  const ApiStream fitted = EncodeIntoStream(header, c.layout, &options, frames);
  std::uint64_t bits = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    // One frame alone predicts its own coded size with these tables.
    vintrels_table_fitter* one = NewFitter(builtin.header, c.layout, options);
    ASSERT_EQ(vintrels_table_fitter_add_frame(one, frames[f].data(), frames[f].size()),
              VINTRELS_OK);
    // A sum over three frames could hide two errors that cancel out, so each frame is also counted
    // by a fitter of its own.
    EXPECT_EQ(FitOf(one).builtin_frame_bytes, builtin.frames[f].size()) << f;
    vintrels_table_fitter_destroy(one);
    vintrels_decoder_options decoding;
    vintrels_decoder_options_init(&decoding);
    decoding.field_threshold = c.fieldThreshold;
    // The natural layout is read from the fitted header and used for both decodes. The two results
    // are compared with each other and not with the source frame, because a case that converts RGB
    // to YUY2 does not give its source back.
    vintrels_stream_info described{};
    described.struct_size = sizeof described;
    ASSERT_EQ(vintrels_stream_info_get(header.data(), header.size(), &described), VINTRELS_OK);
    EXPECT_EQ(DecodeThroughApi(header, fitted.frames[f], described.natural_layout, &decoding),
              DecodeThroughApi(builtin.header, builtin.frames[f], described.natural_layout,
                               &decoding))
        << f;
    // Coded sizes are in bytes while the fit is in bits, hence the factor of 8.
    bits += 8 * fitted.frames[f].size();
  }
  // Each fitted frame is its codes' bits rounded to words, plus the raw first word.
  EXPECT_GE(bits, fit.fitted_bits + frames.size() * 32);
  // A frame of 100 code bits is padded to 128 and gains the 32-bit first word: 160 bits, or 100 +
  // 32 + 28. Padding ranges from 0 to 31 bits, so three frames may exceed fitted_bits by 96 to 189
  // bits in total.
  EXPECT_LE(bits, fit.fitted_bits + frames.size() * (32 + 31));
  vintrels_table_fitter_destroy(fitter);
}

// Counting a clip in parts and merging must equal counting it in one go. One fitter sees both
// frames; two others see one each and are then merged into the first.
TEST_P(TableFitterTest, MergedFittersAreOneFitterOfAllTheFrames) {
  const FitterCase& c = GetParam();
  const vintrels_encoder_options options = OptionsOf(c);
  // No frames are encoded here; the call is made for the header it proposes.
  const ApiStream stream = EncodeThroughApi(c.layout, c.width, c.height, &options, {});
  const auto a = MakeFrame(c.layout, c.width, c.height, 11);
  const auto b = MakeFrame(c.layout, c.width, c.height, 12, true);
  // All three share header, layout and options, which a merge requires: the bad input test shows
  // that a different stream or field threshold is refused.
  vintrels_table_fitter* all = NewFitter(stream.header, c.layout, options);
  vintrels_table_fitter* first = NewFitter(stream.header, c.layout, options);
  vintrels_table_fitter* second = NewFitter(stream.header, c.layout, options);
  ASSERT_EQ(vintrels_table_fitter_add_frame(all, a.data(), a.size()), VINTRELS_OK);
  ASSERT_EQ(vintrels_table_fitter_add_frame(all, b.data(), b.size()), VINTRELS_OK);
  ASSERT_EQ(vintrels_table_fitter_add_frame(first, a.data(), a.size()), VINTRELS_OK);
  ASSERT_EQ(vintrels_table_fitter_add_frame(second, b.data(), b.size()), VINTRELS_OK);
  ASSERT_EQ(vintrels_table_fitter_merge(first, second), VINTRELS_OK);
  const vintrels_table_fit merged = FitOf(first), whole = FitOf(all);
  EXPECT_EQ(merged.frames, 2u);
  EXPECT_EQ(merged.builtin_bits, whole.builtin_bits);
  EXPECT_EQ(merged.fitted_bits, whole.fitted_bits);
  EXPECT_EQ(merged.builtin_frame_bytes, whole.builtin_frame_bytes);
  EXPECT_EQ(merged.fitted_table_bytes, whole.fitted_table_bytes);
  // The strongest of the comparisons: equal totals could still hide different tables, whereas
  // equal headers mean the same tables byte for byte.
  EXPECT_EQ(FittedHeader(first), FittedHeader(all));
  EXPECT_EQ(FitOf(second).frames, 1u);  // left as it was
  vintrels_table_fitter_destroy(all);
  // A merge reads its second argument without taking ownership, so both fitters still have to be
  // destroyed.
  vintrels_table_fitter_destroy(first);
  vintrels_table_fitter_destroy(second);
}

// Uses the case's name as the test's suffix. GoogleTest accepts letters, digits and underscores
// there and wants the names unique, which binds new entries in the table too.
INSTANTIATE_TEST_SUITE_P(Streams, TableFitterTest, ::testing::ValuesIn(kFitterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Goes through create, add, fit, header and merge in the order a caller would use them. Each call
// gets one fault at a time, so the expected code belongs to that fault.
TEST(TableFitterBadInputTest, RefusesWhatItCannotCountAndWritesNothingOutside) {
  const ApiStream yuv = EncodeThroughApi(VINTRELS_LAYOUT_YUY2, 8, 4, nullptr, {});
  const ApiStream rgb = EncodeThroughApi(VINTRELS_LAYOUT_BGR24, 8, 4, nullptr, {});
  ExactBuffer header(yuv.header.data(), yuv.header.size());
  // A made-up address that is compared but not dereferenced. Unlike null, it also reveals a failed
  // create that clears its output.
  auto* const untouched = reinterpret_cast<vintrels_table_fitter*>(0x1234);
  vintrels_table_fitter* fitter = untouched;
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);

  EXPECT_EQ(vintrels_table_fitter_create(nullptr, 40, VINTRELS_LAYOUT_YUY2, nullptr, &fitter),
            VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_table_fitter_create(header.data(), header.size(), VINTRELS_LAYOUT_YUY2,
                                         nullptr, nullptr),
            VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_table_fitter_create(header.data(), header.size(), 0, nullptr, &fitter),
            VINTRELS_ERROR_INVALID_ARGUMENT);
  // Too small for the options struct, so it has to be refused before the fields behind it are
  // read.
  options.struct_size = 4;
  EXPECT_EQ(vintrels_table_fitter_create(header.data(), header.size(), VINTRELS_LAYOUT_YUY2,
                                         &options, &fitter),
            VINTRELS_ERROR_INVALID_ARGUMENT);
  // Restores struct_size, otherwise the negative thread count below would be hidden behind the
  // fault just tested.
  vintrels_encoder_options_init(&options);
  options.threads = -1;
  EXPECT_EQ(vintrels_table_fitter_create(header.data(), header.size(), VINTRELS_LAYOUT_YUY2,
                                         &options, &fitter),
            VINTRELS_ERROR_INVALID_ARGUMENT);
  // 32-bit frames into a YUY2 stream, 4:2:2 frames into an RGB stream.
  EXPECT_EQ(vintrels_table_fitter_create(header.data(), header.size(), VINTRELS_LAYOUT_BGRA,
                                         nullptr, &fitter),
            VINTRELS_ERROR_UNSUPPORTED);
  ExactBuffer rgbHeader(rgb.header.data(), rgb.header.size());
  EXPECT_EQ(vintrels_table_fitter_create(rgbHeader.data(), rgbHeader.size(), VINTRELS_LAYOUT_UYVY,
                                         nullptr, &fitter),
            VINTRELS_ERROR_UNSUPPORTED);
  // Cut short, damaged, raw, and the oldest header (no tables of its method to start from).
  EXPECT_EQ(vintrels_table_fitter_create(header.data(), header.size() - 1, VINTRELS_LAYOUT_YUY2,
                                         nullptr, &fitter),
            VINTRELS_ERROR_BAD_HEADER);
  std::vector<std::uint8_t> damaged = yuv.header;
  damaged[kTableTextOffset] = 0;  // no tables at all
  ExactBuffer damagedHeader(damaged.data(), damaged.size());
  EXPECT_EQ(vintrels_table_fitter_create(damagedHeader.data(), damagedHeader.size(),
                                         VINTRELS_LAYOUT_YUY2, nullptr, &fitter),
            VINTRELS_ERROR_BAD_HEADER);
  BITMAPINFOHEADER raw = RawBitmap(KIND_YUY2, 8, 4);
  EXPECT_EQ(vintrels_table_fitter_create(&raw, sizeof raw, VINTRELS_LAYOUT_YUY2, nullptr, &fitter),
            VINTRELS_ERROR_BAD_HEADER);
  BITMAPINFOHEADER oldest = *reinterpret_cast<const BITMAPINFOHEADER*>(yuv.header.data());
  // Leaves the bare 40-byte struct, with the size field lowered to agree. The compression code is
  // still that of the coded stream, unlike in the raw bitmap above, so the answer is unsupported
  // and not a bad header.
  oldest.biSize = sizeof oldest;
  EXPECT_EQ(vintrels_table_fitter_create(&oldest, sizeof oldest, VINTRELS_LAYOUT_YUY2, nullptr,
                                         &fitter),
            VINTRELS_ERROR_UNSUPPORTED);
  // One check for all the failed creates above: had a single one stored something, the marker
  // would be gone.
  EXPECT_EQ(fitter, untouched);

  vintrels_encoder_options_init(&options);
  fitter = NewFitter(yuv.header, VINTRELS_LAYOUT_YUY2, options);
  ASSERT_NE(fitter, nullptr);
  const std::vector<std::uint8_t> frame = MakeFrame(VINTRELS_LAYOUT_YUY2, 8, 4, 3);
  ASSERT_EQ(frame.size(), 64u);
  // 8 by 4 pixels at 2 bytes each are 64 bytes, so this frame is one byte short.
  ExactBuffer shortFrame(frame.data(), 63);
  EXPECT_EQ(vintrels_table_fitter_add_frame(fitter, shortFrame.data(), shortFrame.size()),
            VINTRELS_ERROR_INPUT_TOO_SHORT);
  EXPECT_EQ(vintrels_table_fitter_add_frame(fitter, nullptr, frame.size()),
            VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_table_fitter_add_frame(nullptr, frame.data(), frame.size()),
            VINTRELS_ERROR_NULL_POINTER);
  // Refused frames must leave the counts alone, or a later fit would include half a frame.
  EXPECT_EQ(FitOf(fitter).frames, 0u);  // nothing was counted

  vintrels_table_fit fit{};
  fit.struct_size = sizeof fit - 1;
  EXPECT_EQ(vintrels_table_fitter_fit(fitter, &fit), VINTRELS_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(vintrels_table_fitter_fit(fitter, nullptr), VINTRELS_ERROR_NULL_POINTER);
  // The struct still has the wrong size from above, so this also fixes the order of the checks: a
  // null fitter is reported before a bad struct_size.
  EXPECT_EQ(vintrels_table_fitter_fit(nullptr, &fit), VINTRELS_ERROR_NULL_POINTER);

  std::size_t size = 0;
  ASSERT_EQ(vintrels_table_fitter_header(fitter, nullptr, 0, &size), VINTRELS_OK);
  // One byte too small, with guards around it. The call has to report the full size and still
  // write nothing, not even the part that would fit.
  GuardedBytes small(size - 1);
  std::size_t told = 0;
  EXPECT_EQ(vintrels_table_fitter_header(fitter, small.data(), small.size(), &told),
            VINTRELS_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(told, size);
  EXPECT_TRUE(small.Untouched());
  // Null counts as a size query just with capacity 0. With a capacity of 4 the same null pointer
  // is an error.
  EXPECT_EQ(vintrels_table_fitter_header(fitter, nullptr, 4, &told), VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_table_fitter_header(fitter, small.data(), small.size(), nullptr),
            VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_table_fitter_header(nullptr, nullptr, 0, &told), VINTRELS_ERROR_NULL_POINTER);

  // Merging: another stream, another field threshold, the fitter itself.
  vintrels_table_fitter* other = NewFitter(rgb.header, VINTRELS_LAYOUT_BGR24, options);
  EXPECT_EQ(vintrels_table_fitter_merge(fitter, other), VINTRELS_ERROR_INVALID_ARGUMENT);
  vintrels_table_fitter_destroy(other);
  // Differs from the first fitter in the field threshold alone: 2 is below the height of 4, so its
  // frames would be counted as two fields and the sums would not belong together.
  vintrels_encoder_options fields = options;
  fields.field_threshold = 2;
  other = NewFitter(yuv.header, VINTRELS_LAYOUT_YUY2, fields);
  EXPECT_EQ(vintrels_table_fitter_merge(fitter, other), VINTRELS_ERROR_INVALID_ARGUMENT);
  vintrels_table_fitter_destroy(other);
  // Adding a fitter to itself would count its frames twice.
  EXPECT_EQ(vintrels_table_fitter_merge(fitter, fitter), VINTRELS_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(vintrels_table_fitter_merge(fitter, nullptr), VINTRELS_ERROR_NULL_POINTER);
  EXPECT_EQ(vintrels_table_fitter_merge(nullptr, fitter), VINTRELS_ERROR_NULL_POINTER);
  vintrels_table_fitter_destroy(fitter);
  // Destroying null must be harmless, so callers can clean up after a failed create without a
  // check.
  vintrels_table_fitter_destroy(nullptr);
}

// Lets 0, then 1, then 2 allocations succeed and fails the next one, until a create gets through.
// That visits each allocation in turn, and every failure must give the out-of-memory code and
// leave the handle null.
TEST(TableFitterBadInputTest, EveryAllocationOfACreateMayFail) {
  const ApiStream stream = EncodeThroughApi(VINTRELS_LAYOUT_RGB24, 9, 4, nullptr, {});
  ExactBuffer header(stream.header.data(), stream.header.size());
  int failed = 0;
  for (int allowed = 0;; ++allowed) {
    FailAllocationsAfterForTesting(allowed);
    vintrels_table_fitter* fitter = nullptr;
    const int result = vintrels_table_fitter_create(header.data(), header.size(),
                                                    VINTRELS_LAYOUT_RGB24, nullptr, &fitter);
    // Switched off straight after the call, before the destroy and the checks below run.
    FailAllocationsAfterForTesting(-1);
    if (result == VINTRELS_OK) {
      vintrels_table_fitter_destroy(fitter);
      break;
    }
    EXPECT_EQ(result, VINTRELS_ERROR_OUT_OF_MEMORY) << allowed;
    EXPECT_EQ(fitter, nullptr);
    // Bounds the loop: a create that kept failing would otherwise run forever. The twentieth
    // failure ends the test.
    ASSERT_LT(++failed, 20);
  }
  // Guards against a hook that does nothing, in which case the first create would succeed and the
  // loop would have tested nothing.
  EXPECT_GT(failed, 2);  // the handle, the header's copy, the frame's scratch
}

// The public function and the tool's own FitSample must choose the same frames, so a caller of the
// library gets the tables the tool would fit.
TEST(TableSampleTest, IsTheSampleTheToolCounts) {
  for (const std::uint64_t frames :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{8}, std::uint64_t{9},
        std::uint64_t{80}, std::uint64_t{81}, std::uint64_t{1001}, std::uint64_t{123457}}) {
    std::vector<std::uint64_t> sample;
    std::uint64_t index = 0;
    // The end of the sample is found by asking until the call refuses. A clip of 0 frames refuses
    // at once and gives an empty list.
    for (std::uint64_t i = 0; vintrels_table_sample(frames, i, &index) == VINTRELS_OK; ++i) {
      sample.push_back(index);
    }
    EXPECT_EQ(sample, FitSample(frames)) << frames;
  }
  std::uint64_t index = 77;
  // 100 frames give a sample of (100 + 9) / 10 = 10, numbered 0 to 9, so number 10 is the first
  // one outside. The index must keep its 77.
  EXPECT_EQ(vintrels_table_sample(100, 10, &index), VINTRELS_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(index, 77u);
  EXPECT_EQ(vintrels_table_sample(100, 0, nullptr), VINTRELS_ERROR_NULL_POINTER);
  // The longest clips do not overflow: the last frame is the clip's last.
  const std::uint64_t huge = std::uint64_t{1} << 40;
  // One frame in ten, rounded up: 109951162778 samples for 2^40 frames. A plain product of frame
  // count and sample number would be near 2^77 and not fit 64 bits.
  std::uint64_t count = (huge + 9) / 10;
  ASSERT_EQ(vintrels_table_sample(huge, count - 1, &index), VINTRELS_OK);
  EXPECT_EQ(index, huge - 1);
}

TEST(TrainedTablesTest, AnEncoderProposesTheDriversTrainedStream) {
  // The first method is for YUV and the second for RGB; the loop below gives the API whichever of
  // the two fits the layout.
  CodecOptions codec = ToolOptions(METHOD_GRADIENT, METHOD_LEFT_DECORR, 288);
  codec.trainedTables = true;
  for (const auto& [layout, kind] :
       {std::pair{VINTRELS_LAYOUT_YUY2, KIND_YUY2}, std::pair{VINTRELS_LAYOUT_BGRA, KIND_RGB32},
        std::pair{VINTRELS_LAYOUT_BGR24, KIND_RGB24}}) {
    const bool yuv = kind == KIND_YUY2;
    const std::vector<std::uint8_t> frame = MakeFrame(layout, 12, 6, 5);
    const DriverStream driver = CompressThroughDriver(kind, 12, 6, codec, {frame});
    vintrels_encoder_options options;
    vintrels_encoder_options_init(&options);
    options.method = yuv ? VINTRELS_METHOD_GRADIENT : VINTRELS_METHOD_LEFT_DECORR;
    options.tables = VINTRELS_TABLES_TRAINED;
    const ApiStream api = EncodeThroughApi(layout, 12, 6, &options, {frame});
    // Header and frames are compared separately, so a failure tells a wrong proposal from wrong
    // coding.
    EXPECT_EQ(api.header, driver.header) << layout;
    EXPECT_EQ(api.frames, driver.frames) << layout;
  }
}

// The stream may not depend on the number of threads. The run with one thread is the reference for
// both the coded bytes and the decoding.
TEST(FrameThreadsTest, EveryThreadCountCodesAndDecodesTheSameBytes) {
  // Large enough that the automatic choice and N both split the frame.
  const int width = 640, height = 480;
  const std::vector<std::uint8_t> frame = MakeFrame(VINTRELS_LAYOUT_BGR24, width, height, 9);
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.threads = 1;
  const ApiStream serial = EncodeThroughApi(VINTRELS_LAYOUT_BGR24, width, height, &options,
                                            {frame});
  // 0 leaves the choice to the library, 3 is an odd count, and 64 gives fewer than eight rows of
  // the 480 to a thread.
  for (const int threads : {0, 3, 64}) {
    options.threads = threads;
    const ApiStream threaded = EncodeThroughApi(VINTRELS_LAYOUT_BGR24, width, height, &options,
                                                {frame});
    EXPECT_EQ(threaded.frames, serial.frames) << threads;
    vintrels_decoder_options decoding;
    vintrels_decoder_options_init(&decoding);
    decoding.threads = threads;
    // Decoding the serial stream is enough, since the check above has shown that the threaded one
    // has the same bytes.
    EXPECT_EQ(DecodeThroughApi(serial.header, serial.frames[0], VINTRELS_LAYOUT_BGR24, &decoding),
              frame)
        << threads;
  }
}

// The context is the string handed over with the sink. It must outlive the registration, which is
// why the test removes the sink before its string goes out of scope.
void CollectLine(const char* text, void* context) {
  static_cast<std::string*>(context)->append(text);
}

// The switch is decided once per process, by the first call or the first create. Later calls
// succeed if they agree with that decision and are refused if they do not.
TEST(LogSwitchTest, TheFirstDecisionStandsAndTurnsTheLinesOn) {
  ResetLogForTesting();
  std::string lines;
  SetLogSinkForTesting(&CollectLine, &lines);
  EXPECT_EQ(vintrels_set_log(1), VINTRELS_OK);
  EXPECT_EQ(vintrels_set_log(0), VINTRELS_ERROR_UNSUPPORTED);
  // Any nonzero value means on, so 7 agrees with the 1 that came first.
  EXPECT_EQ(vintrels_set_log(7), VINTRELS_OK);
  // A create after it leaves the switch on, and the stream's begin is logged.
  EncodeThroughApi(VINTRELS_LAYOUT_YUY2, 8, 4, nullptr, {});
  EXPECT_NE(lines.find("CompressBegin"), std::string::npos) << lines;

  // Off by a create that came first.
  ResetLogForTesting();
  lines.clear();
  // With nothing decided yet, this create settles the switch as off. Turning it on is then
  // refused, turning it off agrees, and no line may arrive.
  EncodeThroughApi(VINTRELS_LAYOUT_YUY2, 8, 4, nullptr, {});
  EXPECT_EQ(vintrels_set_log(1), VINTRELS_ERROR_UNSUPPORTED);
  EXPECT_EQ(vintrels_set_log(0), VINTRELS_OK);
  EXPECT_EQ(lines, "");
  SetLogSinkForTesting(nullptr, nullptr);
  // Leaves the switch undecided for whichever test runs next in this process.
  ResetLogForTesting();
}

// In a process of its own: the kernels are chosen once per process, maybe by a test before.
TEST(KernelLimitTest, LimitsTheKernelsOfTheProcessBeforeItsFirstStream) {
  // This style starts the test program anew for the child, so the child has not chosen its kernels
  // yet. A plain fork would inherit a choice made by an earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EQ(vintrels_limit_kernels(-1), VINTRELS_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(vintrels_limit_kernels(VINTRELS_KERNELS_AVX2 + 1), VINTRELS_ERROR_INVALID_ARGUMENT);
  // The exit code names the step that failed, 2 to 5. The late call with AVX2 is expected to
  // return OK and yet change nothing: the level must still be portable at the end, or the child
  // exits with 5.
  EXPECT_EXIT(
      {
        if (vintrels_limit_kernels(VINTRELS_KERNELS_PORTABLE) != VINTRELS_OK) std::exit(2);
        const auto frame = MakeFrame(VINTRELS_LAYOUT_BGR24, 64, 8, 3);
        const ApiStream stream = EncodeThroughApi(VINTRELS_LAYOUT_BGR24, 64, 8, nullptr, {frame});
        // Too late now: the first stream chose the kernels.
        if (vintrels_limit_kernels(VINTRELS_KERNELS_AVX2) != VINTRELS_OK) std::exit(3);
        if (DecodeThroughApi(stream.header, stream.frames.at(0), VINTRELS_LAYOUT_BGR24,
                             nullptr) != frame) {
          std::exit(4);
        }
        std::exit(platform::ActiveKernelLevel() == platform::KernelLevel::kPortable ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vintrels::testing
