// Streams whose header carries tables fitted to their own frames are ordinary streams: the
// codec takes them as a host hands them in, codes exactly the symbols the counts predicted,
// and decodes them back to every output.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "encode/residual_histogram.h"
#include "huffman/builtin_tables.h"
#include "huffman/table_fitter.h"
#include "huffman/trained_tables.h"
#include "tests/driver/streams.h"

namespace vintrels::testing {
namespace {

using FittedTablesTest = DriverTest;

// The proposal with its table text replaced, as the tool writes it.
HeaderBlock WithTables(const HeaderBlock& proposal, const TableText& text) {
  // Adding 4 and clearing the low two bits rounds length + 1 up to a multiple of 4: a length of 11
  // gives 12, and a length of 12 gives 16. HeaderBlock starts zeroed, so bytes after the copied
  // text stay 0.
  HeaderBlock header(kTableTextOffset + ((text.length() + 4) & ~std::size_t{3}));
  std::memcpy(header.bytes(), proposal.get(), kTableTextOffset);
  std::memcpy(header.bytes() + kTableTextOffset, text.bytes, text.size);
  // The copied record still holds the biSize of the proposal, which fits the old text. It has to
  // be set again, since the new text may be longer or shorter.
  header->biSize = static_cast<DWORD>(header.size());
  return header;
}

// Picks the pixel layout in which CountResiduals reads the stream content. The stream kind
// decides, not the input: RGB24 input coded as YUY2 is counted as YUY2.
FormatKind CountedLayout(FormatKind stream) {
  return stream == KIND_CODED_YUY2 ? KIND_YUY2 : stream == KIND_CODED_RGB ? KIND_RGB24 : KIND_RGB32;
}

// Bytes of one packed line, without the row padding that RowBytes adds: at width 41 an RGB24 line
// has 123 bytes here and 124 there.
std::size_t StreamLine(FormatKind stream, LONG width) {
  return static_cast<std::size_t>(width) *
         (stream == KIND_CODED_YUY2 ? 2 : stream == KIND_CODED_RGB ? 3 : 4);
}

// Each case takes method and stream kind from the codec's own proposal, counts the residuals of
// one frame, fits tables to them and puts their text in the header. The codec then codes that same
// frame, so the counts predict the exact size of the output.
TEST_F(FittedTablesTest, StreamsWithFittedTablesCodeWhatTheCountsSayAndDecodeExactly) {
  const struct {
    const char* name;
    FormatKind input;
    const char* settings;
  } cases[] = {
      {"yuy2 median", KIND_YUY2, "yuy2method=2\n"},
      {"uyvy gradient", KIND_UYVY, "yuy2method=1\n"},
      {"rgb24 as yuy2 median", KIND_RGB24, "rgbmethod=-1\nyuy2method=2\n"},
      {"rgb24 left", KIND_RGB24, "rgbmethod=0\n"},
      {"rgb24 gradient decorrelated", KIND_RGB24, "rgbmethod=65\n"},
      {"rgba left decorrelated", KIND_RGB32, "rgbmethod=64\n"},
      {"rgba gradient decorrelated", KIND_RGB32, "rgbmethod=65\n"},
  };
  for (const auto& c : cases) {
    // An odd width pads 24-bit rows; field processing at 6 lines and above.
    for (const LONG width : {38, 41}) {
      // YUY2 and UYVY need an even width, and so does RGB24 when "-1" in the settings turns it
      // into a YUY2 stream. RGB32 rows have no padding to cover. Width 41 therefore runs for the
      // two plain RGB24 cases only.
      if ((c.input != KIND_RGB24 || std::strstr(c.settings, "-1")) && width % 2 != 0) continue;
      SCOPED_TRACE(::testing::Message() << c.name << ", width " << width);
      Settings(std::string("[general]\nenable_rgba=1\nfield_threshold=5\n") + c.settings);
      // Nine lines lie above the threshold of 5, so the stream is coded by fields. Changing either
      // number means changing the line distance given to CountResiduals too.
      const LONG height = 9;
      HeaderBlock input = RawHeader(c.input, width, height);
      const HeaderBlock proposal = Propose(input.get());
      const FormatKind streamKind = ClassifyFormat(proposal.get());
      const Bytes frame =
          MakeFrame(FrameBytes(c.input, width, height), static_cast<std::uint32_t>(width));
      // The packed lines as the stream holds them, after any conversion from the input. Both the
      // counting and the expected outputs start from here, not from the frame.
      const Bytes content = StreamContent(c.input, streamKind, width, height, frame);

      ChannelCounts counts;
      std::vector<std::uint8_t> scratch;
      // The distance of two lines makes the line above the previous one of the same field. With a
      // single line the counts would not match what the codec codes.
      CountResiduals(CountedLayout(streamKind), HeaderMethod(*proposal.get()), content.data(),
                     content.data() + content.size(), 2 * StreamLine(streamKind, width), scratch,
                     counts);
      auto fitted = std::make_unique<FittedTables>();
      ASSERT_TRUE(FitTables(counts, *fitted));
      HeaderBlock stream = WithTables(proposal, fitted->Text());

      Codec codec;
      // The query goes without an instance and the begin goes through one, so the replaced header
      // has to pass both checks.
      ASSERT_EQ(Send(ICM_COMPRESS_QUERY, P(input.get()), P(stream.get())), ICERR_OK);
      ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
      Bytes coded;
      ASSERT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);
      // Four bytes come ahead of the counted bits, which then fill whole 32-bit words: 100 bits
      // take 4 words and give 20 bytes, 96 bits take 3 and give 16.
      EXPECT_EQ(coded.size(), 4 + 4 * ((CodedBits(counts, fitted->lengths) + 31) / 32));
      EXPECT_TRUE(stream.GuardIntact());

      // One instance decodes the same coded frame to each output in turn, with a new begin for
      // each output header.
      for (const FormatKind out : OutputsOf(streamKind)) {
        HeaderBlock output = RawHeader(out, width, height);
        ASSERT_EQ(Send(ICM_DECOMPRESS_QUERY, P(stream.get()), P(output.get())), ICERR_OK);
        ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(output.get())), ICERR_OK);
        Bytes decoded;
        ASSERT_EQ(DecompressOne(codec, stream.get(), coded, output.get(), decoded), ICERR_OK);
        EXPECT_EQ(decoded, DecodedOutput(streamKind, out, width, height, content)) << out;
      }
    }
  }
}

// "tables" = trained in [general] makes the proposal carry the trained text of the method
// and stream kind; any other value, or none, the built-in one.
TEST_F(FittedTablesTest, TrainedSettingProposesTheTrainedTables) {
  const struct {
    FormatKind input;
    const char* method;
    const TableText* builtin;
    // RGB24 and RGB32 share the built-in text of a method but have separate trained texts, so the
    // input kind matters only when trained tables are chosen.
    const TableText* trained;
  } cases[] = {
      {KIND_YUY2, "yuy2method=0", &yuy2LeftTables, &trainedYuy2LeftTables},
      {KIND_UYVY, "yuy2method=1", &yuy2GradientTables, &trainedYuy2GradientTables},
      {KIND_YUY2, "yuy2method=2", &yuy2MedianTables, &trainedYuy2MedianTables},
      {KIND_RGB24, "rgbmethod=-1\nyuy2method=2", &yuy2MedianTables, &trainedYuy2MedianTables},
      {KIND_RGB24, "rgbmethod=0", &rgbLeftTables, &trainedRgbLeftTables},
      {KIND_RGB24, "rgbmethod=64", &rgbLeftDecorrTables, &trainedRgbLeftDecorrTables},
      {KIND_RGB24, "rgbmethod=65", &rgbGradientDecorrTables, &trainedRgbGradientDecorrTables},
      {KIND_RGB32, "rgbmethod=0", &rgbLeftTables, &trainedRgbaLeftTables},
      {KIND_RGB32, "rgbmethod=64", &rgbLeftDecorrTables, &trainedRgbaLeftDecorrTables},
      {KIND_RGB32, "rgbmethod=65", &rgbGradientDecorrTables, &trainedRgbaGradientDecorrTables},
  };
  for (const auto& c : cases) {
    // The value is matched without regard to case. The null entry leaves the key out of the file,
    // which must act like an unknown value.
    const char* const values[] = {"trained", "TRAINED", "builtin", "other", nullptr};
    for (const char* value : values) {
      // The first letter is enough to tell the values in this list apart. Another value starting
      // with "t" would be taken for trained.
      const bool trained = value != nullptr && (value[0] == 't' || value[0] == 'T');
      SCOPED_TRACE(::testing::Message() << c.method << ", tables=" << (value ? value : "(none)"));
      Settings(std::string("[general]\nenable_rgba=1\n") + c.method + "\n" +
               (value ? std::string("tables=") + value + "\n" : ""));
      HeaderBlock input = RawHeader(c.input, 16, 4);
      HeaderBlock stream = Propose(input.get());
      const TableText& expected = trained ? *c.trained : *c.builtin;
      // Same rounding as in WithTables: the text length plus one, rounded up to a multiple of 4,
      // after the fixed part of the header.
      EXPECT_EQ(stream->biSize, kTableTextOffset + ((expected.length() + 4) & ~std::size_t{3}));
      EXPECT_EQ(std::memcmp(stream.bytes() + kTableTextOffset, expected.bytes, expected.size), 0);
      // Only the trained proposals go on to a round trip, which shows that the codec accepts its
      // own proposal and restores the frame with it.
      if (!trained) continue;
      const Bytes frame = MakeFrame(FrameBytes(c.input, 16, 4), 3);
      Codec codec;
      Bytes coded, decoded;
      ASSERT_EQ(codec.Send(ICM_COMPRESS_BEGIN, P(input.get()), P(stream.get())), ICERR_OK);
      ASSERT_EQ(CompressOne(codec, input.get(), frame, stream.get(), coded), ICERR_OK);
      const FormatKind streamKind = ClassifyFormat(stream.get());
      // The first output is enough here, since the test above already decodes to each of them.
      const FormatKind out = OutputsOf(streamKind).front();
      HeaderBlock output = RawHeader(out, 16, 4);
      ASSERT_EQ(codec.Send(ICM_DECOMPRESS_BEGIN, P(stream.get()), P(output.get())), ICERR_OK);
      ASSERT_EQ(DecompressOne(codec, stream.get(), coded, output.get(), decoded), ICERR_OK);
      EXPECT_EQ(decoded, DecodedOutput(streamKind, out, 16, 4,
                                       StreamContent(c.input, streamKind, 16, 4, frame)));
    }
  }
}

}  // namespace
}  // namespace vintrels::testing
