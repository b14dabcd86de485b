/*
 * Checks the fitter that turns symbol counts into code lengths under a limit, and the run-length
 * text that carries those lengths. Counts from a set of extreme shapes go through the fitter, its
 * text goes through the table builders of both directions, and a random frame is coded and decoded
 * with the result. Optimality is judged against a separate, unlimited Huffman construction, whose
 * cost no limited code can beat. The built-in and trained texts are then held to the rules for
 * text size and complete codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "decode/decoders.h"
#include "encode/encoders.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"
#include "huffman/table_fitter.h"
#include "huffman/trained_tables.h"
#include "core/test_support.h"

namespace vintrels {
namespace {

using namespace test;
using Counts = std::uint64_t[kSymbols];

// The cost of an unlimited Huffman code (any optimal one), the cost to beat, and the longest
// code of the one built here.
struct Huffman {
  std::uint64_t cost = 0;
  int longest = 0;
};

// Merges the two lightest nodes until one is left. Each merge adds one bit to every symbol below
// it, so the cost is the sum of the merged weights. Weights 1, 1 and 2 merge to 2 and then to 4, a
// cost of 6, which equals 1 * 2 + 1 * 2 + 2 * 1.
Huffman UnlimitedHuffman(const std::uint64_t (&weights)[kSymbols]) {
  using Node = std::pair<std::uint64_t, int>;  // weight, height
  // std::greater puts the smallest pair on top. Among equal weights the lower tree comes first,
  // which keeps the longest code short.
  std::priority_queue<Node, std::vector<Node>, std::greater<>> heap;
  for (const std::uint64_t w : weights) heap.push({w, 0});
  Huffman h;
  while (heap.size() > 1) {
    const Node a = heap.top();
    heap.pop();
    const Node b = heap.top();
    heap.pop();
    h.cost += a.first + b.first;
    heap.push({a.first + b.first, std::max(a.second, b.second) + 1});
  }
  h.longest = heap.top().second;
  return h;
}

// The caller passes scaled weights below 2^32, so with 256 symbols and lengths of at most 31 the
// sum stays below 2^45. Raw counts near 2^64 would wrap here.
std::uint64_t Cost(const std::uint64_t (&counts)[kSymbols], const std::uint8_t (&lengths)[kSymbols]) {
  std::uint64_t cost = 0;
  for (int s = 0; s < kSymbols; ++s) cost += counts[s] * lengths[s];
  return cost;
}

// Tests that the code is complete: the shares 2^-length must add up to exactly 1, here scaled by
// 2^32. 256 codes of 8 bits give 256 * 2^24 = 2^32. A smaller sum leaves bit patterns without a
// symbol, and a larger one cannot be a prefix code.
bool FillsCodeSpace(const std::uint8_t (&lengths)[kSymbols], int longest) {
  std::uint64_t sum = 0;
  for (const int length : lengths) {
    // A length of 0 is refused too, so every symbol must have a code, even one that was never
    // counted.
    if (length < 1 || length > longest) return false;
    sum += std::uint64_t{1} << (32 - length);
  }
  return sum == std::uint64_t{1} << 32;
}

// The count is a function of the symbol, so a test can rotate the same shape by a different amount
// for each channel.
struct Histogram {
  std::string name;
  std::function<std::uint64_t(int symbol)> count;
};

// Shapes that push a fitter to its edges: lengths beyond the limit, symbols never seen,
// weights that overflow naive sums, and lookups that outgrow their storage.
std::vector<Histogram> Adversarial() {
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> random(kSymbols);
  for (auto& r : random) r = rng() % 1000;
  // The huge counts pass 2^64 as soon as two are added. The geometric shape halves from 2^63 at
  // symbol 0 down to 1 at symbol 63 and beyond, which asks for very uneven lengths.
  return {
      {"one dominant symbol", [](int s) { return s == 0 ? 1000000000u : 0u; }},
      {"dominant with a tail", [](int s) { return s == 0 ? 1u << 30 : s % 3 == 0 ? 1u : 0u; }},
      {"uniform", [](int) { return 12345u; }},
      {"two symbols", [](int s) { return s == 7 || s == 200 ? 500u : 0u; }},
      {"empty channel", [](int) { return 0u; }},
      {"all counts huge", [](int s) { return ~std::uint64_t{0} - static_cast<unsigned>(s); }},
      {"huge and small", [](int s) { return s < 2 ? ~std::uint64_t{0} : std::uint64_t(s); }},
      {"geometric", [](int s) { return std::uint64_t{1} << (63 - std::min(s, 63)); }},
      {"fibonacci",
       [](int s) {
         std::uint64_t a = 1, b = 1;
         // Symbol 255 counts 1, 254 counts 1, 253 counts 2, 252 counts 3 and so on, the series
         // that makes a Huffman tree as deep as possible. Stopping after 90 steps keeps both
         // numbers within 64 bits; all symbols up to 165 share the last value.
         for (int i = 0; i < 255 - s && i < 90; ++i) {
           const std::uint64_t next = a + b;
           a = b;
           b = next;
         }
         return a;
       }},
      {"residual shaped", [](int s) {
         // Takes the symbol as a wrapped difference, so 1 and 255 are both at distance 1 from zero
         // and get the same count.
         const int d = std::min(s, 256 - s);
         return static_cast<std::uint64_t>(1e9 * std::exp(-d / 3.0));
       }},
      {"random", [random](int s) { return random[static_cast<std::size_t>(s)]; }},
  };
}

TEST(TableFitter, AdversarialHistogramsGiveValidTablesThatDecode) {
  for (const Histogram& h : Adversarial()) {
    SCOPED_TRACE(h.name);
    ChannelCounts counts;
    for (int c = 0; c < kChannels; ++c) {
      // A different shape in each channel, so the chaining of the three tables is tested too.
      for (int s = 0; s < kSymbols; ++s) counts.counts[c][s] = h.count((s + 85 * c) % kSymbols);
    }
    auto tables = std::make_unique<FittedTables>();
    ASSERT_TRUE(FitTables(counts, *tables));

    const TableText text = tables->Text();
    ASSERT_GE(text.size, 4u);
    // The only zero is the terminator, so a reader that stops at the first zero sees all three
    // channels.
    EXPECT_EQ(std::count(text.bytes, text.bytes + text.size, 0), 1) << "a zero before the end";
    EXPECT_EQ(text.bytes[text.length()], 0);
    std::size_t expectedLength = 0;
    for (const auto& lengths : tables->lengths) {
      EXPECT_TRUE(FillsCodeSpace(lengths, kFittedLongestCode));
      expectedLength += CodeLengthTextSize(lengths);
    }
    EXPECT_EQ(text.length(), expectedLength);

    // The unchanged builders of both directions accept it, from an exact-size copy.
    const Bytes copy(text.bytes, text.bytes + text.size);
    // The end leaves out the terminator, which is the last byte of the copy.
    const TableSource source = TableSource::Text(copy.data(), copy.data() + copy.size() - 1);
    EncodeTableSet encode;
    auto decode = std::make_unique<DecodeTableSet>();
    ASSERT_TRUE(BuildEncodeTables(source, encode).valid);
    const CodeBuild build = BuildDecodeTables(source, *decode);
    ASSERT_TRUE(build.valid);
    // The three channels are read one after another, so stopping exactly at the terminator shows
    // that none of them took too few or too many bytes.
    EXPECT_EQ(build.next.position, copy.data() + copy.size() - 1);
    for (int c = 0; c < kChannels; ++c) {
      EXPECT_TRUE(std::equal(std::begin(encode.channel[c].lengths),
                             std::end(encode.channel[c].lengths), tables->lengths[c]));
    }

    // Random frames reach nearly every symbol of every channel, long codes included, through
    // the unchanged kernels and back.
    const Bytes frame = Random(4 * 4000, 11);
    // Both pairs work on groups of 4 bytes, so one frame of 4 * 4000 bytes suits them both.
    const std::pair<EncodeKernel, DecodeKernel> kernels[] = {{EncodeYuy2, DecodeYuy2},
                                                             {EncodeRgbaDecorr, DecodeRgbaDecorr}};
    for (const auto& [encoder, decoder] : kernels) {
      Bytes out(static_cast<std::size_t>(EncodedSizeBound(frame.size(), 4, LongestCode(encode))));
      const std::uint8_t* end = encoder(encode, frame.data(), out.data(),
                                        frame.data() + frame.size(), out.data() + out.size(),
                                        nullptr);
      ASSERT_NE(end, nullptr);
      // Cut to the coded size, so the decoder gets the true end of the stream and not the spare
      // room of the bound.
      const Bytes stream(out.data(), out.data() + (end - out.data()));
      Bytes decoded(frame.size());
      decoder(*decode, stream.data(), stream.data() + stream.size(), decoded.data(),
              decoded.data() + decoded.size());
      EXPECT_EQ(decoded, frame);
    }
  }
}

TEST(TableFitter, LengthsAreOptimalUnderTheLimit) {
  for (const Histogram& h : Adversarial()) {
    SCOPED_TRACE(h.name);
    Counts counts;
    for (int s = 0; s < kSymbols; ++s) counts[s] = h.count(s);
    // What the fitter itself weighs: counts scaled below 2^32, never-seen symbols as one.
    const std::uint64_t largest = *std::max_element(std::begin(counts), std::end(counts));
    // The largest count decides the shift: 1000000000 has 30 bits and is left alone, while a count
    // of 2^64 - 1 is shifted by 32. This must follow the fitter's own scaling, or the costs below
    // would measure a different problem.
    const int shift = std::max(0, static_cast<int>(std::bit_width(largest)) - 32);
    Counts weights;
    // Small counts beside huge ones become 1 as well: 200 >> 32 is 0.
    for (int s = 0; s < kSymbols; ++s) weights[s] = std::max<std::uint64_t>(counts[s] >> shift, 1);

    std::uint64_t previous = ~std::uint64_t{0};
    // The limits must rise, because each cost is compared with the one of the tighter limit before
    // it.
    for (const int limit : {8, 9, 12, 16, 20, 26, 31}) {
      std::uint8_t lengths[kSymbols];
      ASSERT_TRUE(FitCodeLengths(counts, limit, lengths));
      EXPECT_TRUE(FillsCodeSpace(lengths, limit)) << "limit " << limit;
      const std::uint64_t cost = Cost(weights, lengths);
      EXPECT_GE(cost, UnlimitedHuffman(weights).cost);
      EXPECT_LE(cost, previous) << "a looser limit never costs more";
      previous = cost;
    }
    // With room for every length an unlimited code needs, nothing is lost to the limit.
    std::uint8_t lengths[kSymbols];
    ASSERT_TRUE(FitCodeLengths(counts, 31, lengths));
    const Huffman unlimited = UnlimitedHuffman(weights);
    // If the unlimited tree goes deeper than 31 levels, the limit may cost something and equality
    // cannot be demanded.
    if (unlimited.longest <= 31) {
      EXPECT_EQ(Cost(weights, lengths), unlimited.cost);
    }
  }
  std::uint8_t lengths[kSymbols];
  Counts counts = {};
  // 7 bits give 128 codes, too few for 256 symbols, so no fit exists. A limit of 32 is refused at
  // the other end.
  EXPECT_FALSE(FitCodeLengths(counts, 7, lengths));
  EXPECT_FALSE(FitCodeLengths(counts, 32, lengths));
}

// 256 symbols in 8 bits leave one choice: every code 8 bits long, however skewed the counts.
TEST(TableFitter, TightestLimitIsTheFlatCode) {
  Counts counts;
  for (int s = 0; s < kSymbols; ++s) counts[s] = std::uint64_t{1} << (s % 40);
  std::uint8_t lengths[kSymbols];
  ASSERT_TRUE(FitCodeLengths(counts, 8, lengths));
  EXPECT_TRUE(std::all_of(std::begin(lengths), std::end(lengths), [](int l) { return l == 8; }));
}

TEST(TableFitter, TextIsTheShortestRunLengthForm) {
  struct Case {
    const char* name;
    Bytes lengths;
    Bytes text;
  };
  Bytes all8(kSymbols, 8);
  Bytes mixed(kSymbols, 9);
  mixed[0] = 1;
  mixed[1] = 2;
  mixed[2] = 3;
  mixed[3] = 3;
  std::fill(mixed.begin() + 4, mixed.begin() + 12, 10);  // a run of 8: two bytes
  // A run of up to 7 fits in one byte as run * 32 + length, so two symbols of length 3 give 0x43.
  // A longer run has the length alone and then a count byte. In the mixed case the last run covers
  // 256 - 12 = 244 symbols, which is 0xF4.
  const Case cases[] = {
      // 256 symbols: a run of 255 and one of 1, three bytes (the count byte is never 0).
      {"one length", all8, Hex("08 FF 28")},
      {"mixed", mixed, Hex("21 22 43 0A 08 09 F4")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t lengths[kSymbols];
    std::copy(c.lengths.begin(), c.lengths.end(), lengths);
    // A run takes at most two bytes and covers at least one symbol, so no text can be longer than
    // this.
    Bytes out(2 * kSymbols);
    const std::size_t size = WriteCodeLengthText(lengths, out.data());
    out.resize(size);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(CodeLengthTextSize(lengths), size);
    std::uint8_t back[kSymbols];
    // The reader returns where it stopped; that it is the end of the text shows that every byte
    // was needed.
    EXPECT_EQ(ReadCodeLengths(out.data(), out.data() + out.size(), back), out.data() + out.size());
    EXPECT_TRUE(std::equal(std::begin(back), std::end(back), lengths));
  }
}

TEST(TableFitter, BuiltinLengthsNeedNoLongerText) {
  for (const TableText* text : {&yuy2LeftTables, &yuy2GradientTables, &yuy2MedianTables,
                                &rgbLeftTables, &rgbLeftDecorrTables, &rgbGradientDecorrTables}) {
    std::uint8_t lengths[kChannels][kSymbols];
    ASSERT_TRUE(TextLengths(*text, lengths));
    std::size_t size = 0;
    for (const auto& channel : lengths) size += CodeLengthTextSize(channel);
    // Holds the built-in texts to the writer's size over all three channels. The terminator is
    // counted on neither side.
    EXPECT_EQ(size, text->length());
  }
}

TEST(TableFitter, CodedBitsAreCountTimesLength) {
  ChannelCounts counts;
  counts.counts[0][0] = 10;
  counts.counts[1][255] = 3;
  counts.counts[2][1] = 2;
  std::uint8_t lengths[kChannels][kSymbols];
  ASSERT_TRUE(TextLengths(yuy2MedianTables, lengths));
  // The literal 3 pins the length that the YUY2 median table gives to symbol 1 of the third
  // channel; changing that table can break this line.
  EXPECT_EQ(CodedBits(counts, lengths), 10u * lengths[0][0] + 3u * lengths[1][255] + 2u * 3);
  EXPECT_EQ(counts.Total(), 15u);
  ChannelCounts twice = counts;
  twice.Add(counts);
  EXPECT_EQ(twice.Total(), 30u);
}

// The trained texts go into headers like the built-in ones: valid in both directions, codes no
// longer than the built-in tables', and short enough for a proposed header.
TEST(TrainedTables, AreValidTexts) {
  for (const TableText* text :
       {&trainedYuy2LeftTables, &trainedYuy2GradientTables, &trainedYuy2MedianTables,
        &trainedRgbLeftTables, &trainedRgbLeftDecorrTables, &trainedRgbGradientDecorrTables,
        &trainedRgbaLeftTables, &trainedRgbaLeftDecorrTables, &trainedRgbaGradientDecorrTables}) {
    std::uint8_t lengths[kChannels][kSymbols];
    ASSERT_TRUE(TextLengths(*text, lengths));
    // Each channel must be a complete code within the limit of the fitter, not merely one that the
    // builders accept.
    for (const auto& channel : lengths) EXPECT_TRUE(FillsCodeSpace(channel, kFittedLongestCode));
    const TableSource source = TableSource::Text(text->bytes, text->bytes + text->length());
    EncodeTableSet encode;
    auto decode = std::make_unique<DecodeTableSet>();
    EXPECT_TRUE(BuildEncodeTables(source, encode).valid);
    EXPECT_TRUE(BuildDecodeTables(source, *decode).valid);
    EXPECT_LE(text->size, 400u);
  }
}

}  // namespace
}  // namespace vintrels
