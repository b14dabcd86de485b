// Every decompression kernel set against the portable one, on the same inputs: each case runs
// the portable kernel and the variant on exact-size copies of its input and compares every
// output byte, including the ones the kernels must leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "decode/kernel_set.h"
#include "decode/yuy2_to_yuv420.h"
#include "encode/encoders.h"
#include "encode/predictors.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"
#include "core/test_support.h"

// The fast decoders' body once more, built here with the 32-bit hosts' bit window, so that the
// 32-bit Windows build's path is checked on this host too.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define VINTRELS_NARROW_WINDOW 1
#include "decode/x86/fast_decode.h"
// This marks that the x86 templates are available, so the blocks below that use them drop out on
// other processors. VINTRELS_NARROW_WINDOW has to be defined ahead of the include, because a
// header sees only the macros that stand before it.
#define VINTRELS_TEST_NARROW_WINDOW 1
#endif

namespace vintrels {
namespace {

using namespace test;
using platform::KernelLevel;

// The levels above portable that this processor runs.
std::vector<KernelLevel> FastLevels() {
  // The list rises from SSE2 to AVX2 and relies on the enumerators being ordered by strength,
  // since a level counts as runnable when it is not above the detected one. On a processor without
  // either it is empty, and the tests that need a vector level skip themselves on that.
  std::vector<KernelLevel> levels;
  for (KernelLevel level : {KernelLevel::kSse2, KernelLevel::kAvx2}) {
    if (level <= platform::DetectedKernelLevel()) levels.push_back(level);
  }
  return levels;
}

std::string LevelName(KernelLevel level) { return platform::KernelLevelName(level); }

#if defined(VINTRELS_TEST_NARROW_WINDOW)
// The portable set with the decoders of the 32-bit window.
const DecodeKernelSet& NarrowWindowKernels() {
  // The set starts as a copy of the portable one, so a member that is not replaced below still
  // points at its portable kernel. It is built once, on the first call, and lives until the
  // program ends, which lets FastDecoderSets hand out its address.
  static const DecodeKernelSet kNarrow = [] {
    DecodeKernelSet set = PortableDecodeKernels();
    set.decodeYuy2 = x86::DecodeYuvFast<false>;
    set.decodeYuy2Left = x86::DecodeYuvFast<true>;
    set.decodeRgb24 = x86::DecodeRgbFast<false, 3, false>;
    set.decodeRgb24Decorr = x86::DecodeRgbFast<false, 3, true>;
    set.decodeRgb32 = x86::DecodeRgbFast<false, 4, false>;
    set.decodeRgb32Decorr = x86::DecodeRgbFast<false, 4, true>;
    set.decodeRgba = x86::DecodeRgbFast<true, 4, false>;
    set.decodeRgbaDecorr = x86::DecodeRgbFast<true, 4, true>;
    set.decodeRun = x86::DecodeRun;
    set.decodeRuns = x86::DecodeRuns;
    set.restoreLeftRun = x86::RestoreLeftRun;
    set.decodeRgbTopDown = x86::DecodeRgbTopDown;
    return set;
  }();
  return kNarrow;
}
#endif

// The decoders to check against the portable ones: every fast level, and the 32-bit window.
std::vector<std::pair<std::string, const DecodeKernelSet*>> FastDecoderSets() {
  // Each entry is a name for failure messages and a pointer to a set that the list does not own.
  // Where the 32-bit window is compiled in, its entry is added without asking for the processor's
  // level, so there the list is never empty and the skips that test it do not fire.
  std::vector<std::pair<std::string, const DecodeKernelSet*>> sets;
  for (KernelLevel level : FastLevels()) sets.push_back({LevelName(level), &DecodeKernelsFor(level)});
#if defined(VINTRELS_TEST_NARROW_WINDOW)
  sets.push_back({"32-bit window", &NarrowWindowKernels()});
#endif
  return sets;
}

// Outputs are filled with this value before a kernel runs. A byte that the portable kernel leaves
// alone keeps it, so a variant that writes a different value there shows up in the plain
// comparison of whole buffers, without a separate check of the untouched bytes.
constexpr std::uint8_t kUnwritten = 0xEE;

// An exact-size heap copy, placed `offset` bytes into its allocation so that starts at every
// alignment are tried; the sanitizer build sees any access past its end.
class Buffer {
 public:
  // The allocation holds exactly `offset` plus the data, so end() is also the end of the heap
  // block and a read or write one byte further leaves it. With offset 0 the start coincides with
  // the block's start as well. Empty data gives begin() == end(), which kernels must accept as an
  // empty range.
  Buffer(const Bytes& bytes, std::size_t offset)
      : storage_(std::make_unique<std::uint8_t[]>(bytes.size() + offset)),
        begin_(storage_.get() + offset),
        size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), begin_);
  }
  std::uint8_t* begin() { return begin_; }
  std::uint8_t* end() { return begin_ + size_; }
  Bytes bytes() const { return Bytes(begin_, begin_ + size_); }

 private:
  // This member has to stay declared before begin_: members are initialised in declaration order,
  // whatever the order in the initialiser list, and begin_ is computed from storage_.get().
  std::unique_ptr<std::uint8_t[]> storage_;
  std::uint8_t* begin_;
  std::size_t size_;
};

// ---- Tables ----------------------------------------------------------------------------

// A table text of three channels, each symbol's length written as a run of one.
Bytes TableTextOf(const std::vector<std::vector<std::uint8_t>>& channels) {
  // The length sits in the low five bits beside the run of one in 0x20, so length 8 becomes 0x28
  // and the longest, 31, becomes 0x3F. A length of 32 would run into the run's bits. The channels
  // follow each other with no separator, so each must give a length for the full set of symbols.
  Bytes text;
  for (const auto& lengths : channels) {
    for (std::uint8_t length : lengths) text.push_back(static_cast<std::uint8_t>(0x20 | length));
  }
  return text;
}

// Random complete code lengths: leaves of a binary tree split at random. With `deep`, the
// tree first grows a branch down to 31 bits, the longest code the builders accept.
std::vector<std::uint8_t> RandomLengths(std::mt19937& rng, bool deep, int shortBias) {
  // Splitting a leaf of depth d replaces it by two of depth d + 1, which leaves the sum of
  // 2^-length at 1. Starting from the single root of depth 0, the lengths therefore form a
  // complete prefix code after each step, and no repair is needed at the end.
  std::vector<std::uint8_t> leaves = {0};
  if (deep) {
    // The last leaf is split again and again: {0} becomes {1, 1}, then {1, 2, 2}, and so on to one
    // leaf of each depth from 1 to 30 and two of depth 31. That uses 32 leaves, and the loop below
    // splits the shallower ones until there are enough.
    while (leaves.back() < kMaxCodeLength) {
      const std::uint8_t depth = leaves.back();
      leaves.back() = static_cast<std::uint8_t>(depth + 1);
      leaves.push_back(static_cast<std::uint8_t>(depth + 1));
    }
  }
  while (leaves.size() < kSymbols) {
    // Splitting the shallowest of a few picks keeps many codes short.
    std::size_t pick = rng() % leaves.size();
    // With shortBias 0 the first pick stands and the tree grows unevenly. Each further draw
    // replaces the pick only when it is strictly shallower, so a bias of 8 takes the shallowest of
    // nine draws and keeps the lengths close to those of a balanced tree, which is 8 bits for 256
    // symbols.
    for (int k = 0; k < shortBias; ++k) {
      const std::size_t other = rng() % leaves.size();
      if (leaves[other] < leaves[pick]) pick = other;
    }
    // A leaf at the limit cannot be split, so another is drawn. The loop still ends: a complete
    // tree with its leaves all at the limit would have far more leaves than there are symbols, so
    // a shallower one is there to be found.
    if (leaves[pick] >= kMaxCodeLength) continue;
    // The increment comes first so that the copy appended below has the new depth too. A picked
    // leaf of 3 turns into two of 4; appending before incrementing would leave a 3 and a 4 and
    // break the completeness of the code.
    ++leaves[pick];
    leaves.push_back(leaves[pick]);
  }
  // Without the shuffle, a symbol's length would depend on when its leaf was made, and the branch
  // of a deep tree would sit at the low symbols. The standard does not fix how std::shuffle uses
  // the generator, so the tables may differ from one standard library to another, though not from
  // run to run.
  std::shuffle(leaves.begin(), leaves.end(), rng);
  return leaves;
}

// The two forms of a table are told apart by `text` alone: when it is not empty, TablesFor builds
// from it and ignores `source`. A case made from a text therefore leaves `source` at its default,
// and a built-in one leaves `text` empty.
struct TableCase {
  std::string name;
  Bytes text;  // empty: `source` is a built-in or legacy table
  TableSource source;
};

std::vector<TableCase> AllTableCases() {
  std::vector<TableCase> cases;
  for (const NamedSource& named : AllTableSources()) cases.push_back({named.name, {}, named.source});
  // One generator with a fixed seed runs through the shapes, so the tables are the same in each
  // run but the three channels of a case differ. Adding a shape in the middle changes the tables
  // of the ones after it, as they draw from the same sequence.
  std::mt19937 rng(4242);
  const struct {
    const char* name;
    bool deep;
    int shortBias;
  } shapes[] = {{"random", false, 0}, {"random short", false, 3}, {"random deep", true, 0},
                {"random deep short", true, 4}, {"random very short", false, 8}};
  for (const auto& shape : shapes) {
    cases.push_back({shape.name,
                     TableTextOf({RandomLengths(rng, shape.deep, shape.shortBias),
                                  RandomLengths(rng, shape.deep, shape.shortBias),
                                  RandomLengths(rng, shape.deep, shape.shortBias)}),
                     {}});
  }
  // Every symbol 8 bits: no lookup holds two symbols.
  cases.push_back({"flat 8 bits",
                   TableTextOf({std::vector<std::uint8_t>(256, 8), std::vector<std::uint8_t>(256, 8),
                                std::vector<std::uint8_t>(256, 8)}),
                   {}});
  return cases;
}

struct Tables {
  EncodeTableSet encode{};
  std::unique_ptr<DecodeTableSet> decode = std::make_unique<DecodeTableSet>();
};

// The text stays in the case; its source points into it.
std::unique_ptr<Tables> TablesFor(const TableCase& c) {
  // Both tables are built from one source, which is what makes the encoder's streams readable by
  // the decoder tables. The checks are EXPECT rather than ASSERT because a fatal assertion returns
  // without a value and compiles only in a void function; the same holds for the other helpers
  // here that return something.
  auto tables = std::make_unique<Tables>();
  const TableSource source =
      c.text.empty() ? c.source : TableSource::Text(c.text.data(), c.text.data() + c.text.size());
  EXPECT_TRUE(BuildEncodeTables(source, tables->encode).valid) << c.name;
  EXPECT_TRUE(BuildDecodeTables(source, *tables->decode).valid) << c.name;
  return tables;
}

// ---- Decoders --------------------------------------------------------------------------

struct DecoderCase {
  const char* name;
  // A pointer to a member rather than to a function: the case names the kernel, and `set.*decode`
  // fetches it from whichever set is being checked. That keeps one list of cases for the portable
  // set, each vector level and the 32-bit window.
  DecodeKernel DecodeKernelSet::*decode;
  std::size_t outBytes;  // per output group or pixel
  EncodeKernel encode;   // writes the streams it reads
  std::size_t srcBytes;
};

// Rgb32 and Rgb32Decorr read the same streams as their 24-bit counterparts, hence the 24-bit
// encoders and 3 source bytes beside 4 output bytes. Tests look the entries up by name, and
// SymbolRunFromTheStartIsTheSerialDecoding takes entry 0 and needs it to be Yuy2 without
// prediction.
const DecoderCase kDecoders[] = {
    {"Yuy2", &DecodeKernelSet::decodeYuy2, 4, EncodeYuy2, 4},
    {"Yuy2Left", &DecodeKernelSet::decodeYuy2Left, 4, EncodeYuy2Left, 4},
    {"Rgb24", &DecodeKernelSet::decodeRgb24, 3, EncodeRgb24, 3},
    {"Rgb24Decorr", &DecodeKernelSet::decodeRgb24Decorr, 3, EncodeRgb24Decorr, 3},
    {"Rgb32", &DecodeKernelSet::decodeRgb32, 4, EncodeRgb24, 3},
    {"Rgb32Decorr", &DecodeKernelSet::decodeRgb32Decorr, 4, EncodeRgb24Decorr, 3},
    {"Rgba", &DecodeKernelSet::decodeRgba, 4, EncodeRgba, 4},
    {"RgbaDecorr", &DecodeKernelSet::decodeRgbaDecorr, 4, EncodeRgbaDecorr, 4},
};

// The decoded bytes, and in *inside the decoder's answer: whether the codes ended inside.
Bytes RunDecoder(DecodeKernel decode, const DecodeTableSet& tables, const Bytes& data,
                 std::size_t outSize, std::size_t offset, bool* inside = nullptr) {
  // Input and output are moved by different amounts so that their alignments do not go in step:
  // offsets 0, 1 and 3 place the output at 0, 5 and 15. A kernel that aligns one pointer and
  // assumes the other follows would be caught by that.
  Buffer in(data, offset);
  Buffer out(Bytes(outSize, kUnwritten), (offset * 5) % 16);
  const bool answer = decode(tables, in.begin(), in.end(), out.begin(), out.end());
  if (inside != nullptr) *inside = answer;
  return out.bytes();
}

// Compares every fast level with the portable decoder, bytes and answer; returns false on
// the first mismatch.
bool SameAsPortable(const DecoderCase& d, const DecodeTableSet& tables, const Bytes& data,
                    std::size_t outSize, const std::string& what, bool* portableInside = nullptr) {
  // The portable decoder runs once, at offset 0, and its bytes and answer are the standard for
  // each set and offset. The first mismatch is reported and ends the comparison; callers return on
  // false, so one broken kernel gives one message instead of thousands.
  bool expectedInside = false;
  const Bytes expected =
      RunDecoder(PortableDecodeKernels().*d.decode, tables, data, outSize, 0, &expectedInside);
  if (portableInside != nullptr) *portableInside = expectedInside;
  for (const auto& [name, kernels] : FastDecoderSets()) {
    for (std::size_t offset : {0, 1, 3}) {
      bool inside = false;
      const Bytes got = RunDecoder(kernels->*d.decode, tables, data, outSize, offset, &inside);
      if (got != expected || inside != expectedInside) {
        ADD_FAILURE() << d.name << " at " << name << ", " << what << ", "
                      << data.size() << " data bytes, " << outSize << " output bytes, offset "
                      << offset << (got != expected ? ": other bytes" : ": other answer");
        return false;
      }
    }
  }
  return true;
}

// Smooth pictures give short codes, noise long ones.
Bytes SourceFrame(std::size_t bytes, std::uint32_t seed, bool noise) {
  std::mt19937 rng(seed);
  Bytes frame(bytes);
  // The smooth picture is a walk that moves by -2 to 2 per byte, with the four byte places 30
  // apart, so they start near 128, 158, 188 and 218 and wrap at 256. For three-byte pixels the
  // offsets shift against the channels from pixel to pixel. The walk draws from the generator even
  // when noise is asked for.
  int walk = 128;
  for (std::size_t i = 0; i < bytes; ++i) {
    walk += static_cast<int>(rng() % 5) - 2;
    frame[i] = noise ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(walk + (i % 4) * 30);
  }
  return frame;
}

Bytes Encode(const DecoderCase& d, const EncodeTableSet& tables, const Bytes& src) {
  // The buffer is sized from the longest code in these very tables, so a deep table with 31-bit
  // codes gets the room it needs. A null end is the encoder's failure; it is recorded, and the
  // stream becomes empty so that no length is computed from a null pointer.
  Bytes out(EncodedSizeBound(src.size(), d.srcBytes, LongestCode(tables)));
  std::uint8_t* end = d.encode(tables, src.data(), out.data(), src.data() + src.size(),
                               out.data() + out.size(), nullptr);
  EXPECT_NE(end, nullptr);
  out.resize(end == nullptr ? 0 : static_cast<std::size_t>(end - out.data()));
  return out;
}

// Group counts from the minimum up across the vector widths and the decoders' chunk of 3072
// symbols (768 YUV groups, 1024 RGB pixels, 768 RGBA pixels).
const std::size_t kGroupCounts[] = {1,  2,  3,  4,  5,  7,   8,   9,   15,  16,   17,   31,  32,
                                    33, 63, 64, 65, 100, 767, 768, 769, 1023, 1024, 1025, 2100};

// The inputs here are well formed: each stream comes from the matching encoder and the output has
// exactly the size of the frame. So besides equality with the portable decoder, the answer itself
// is known to be true. The seed goes up with each frame, so no two of them share their random
// draws.
TEST(DecodeKernelSets, EncodedFramesOfEveryTableAndLength) {
  if (FastDecoderSets().empty()) GTEST_SKIP() << "no vector level on this processor";
  std::uint32_t seed = 1;
  for (const TableCase& tc : AllTableCases()) {
    const auto tables = TablesFor(tc);
    for (const DecoderCase& d : kDecoders) {
      for (std::size_t groups : kGroupCounts) {
        for (bool noise : {false, true}) {
          const Bytes src = SourceFrame(groups * d.srcBytes, seed++, noise);
          const Bytes stream = Encode(d, tables->encode, src);
          bool inside = false;
          if (!SameAsPortable(d, *tables->decode, stream, groups * d.outBytes,
                              tc.name + (noise ? ", noise" : ", smooth"), &inside)) {
            return;
          }
          // A whole frame's codes end inside its data.
          ASSERT_TRUE(inside) << d.name << ", " << tc.name << ", " << groups << " groups";
        }
      }
    }
  }
}

// Streams cut at every length, and outputs that end inside a group.
TEST(DecodeKernelSets, TruncatedStreamsAndPartialGroups) {
  if (FastDecoderSets().empty()) GTEST_SKIP() << "no vector level on this processor";
  for (const TableCase& tc : AllTableCases()) {
    const auto tables = TablesFor(tc);
    for (const DecoderCase& d : kDecoders) {
      // A frame of 40 groups is small enough to try each cut from no byte to the whole stream. The
      // output grows by cut % outBytes at the same time: for 4-byte groups, a cut of 7 asks for
      // 163 bytes, 40 groups and 3 bytes of another, so the ends of both buffers are tried in many
      // combinations.
      const std::size_t pixels = 40;
      const Bytes stream = Encode(d, tables->encode, SourceFrame(pixels * d.srcBytes, 9, true));
      for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        if (!SameAsPortable(d, *tables->decode, Bytes(stream.begin(), stream.begin() + cut),
                            pixels * d.outBytes + cut % d.outBytes, tc.name + ", cut")) {
          return;
        }
      }
    }
  }
}

TEST(DecodeKernelSets, GarbageAndOutputFarBeyondTheData) {
  if (FastDecoderSets().empty()) GTEST_SKIP() << "no vector level on this processor";
  std::uint32_t seed = 500;
  for (const TableCase& tc : AllTableCases()) {
    const auto tables = TablesFor(tc);
    for (const DecoderCase& d : kDecoders) {
      // The short sizes lie on both sides of the 4-byte words that a stream is made of, down to no
      // data and to less than the raw first word. The larger ones let a vector decoder enter its
      // main loop before it runs into the end.
      for (std::size_t dataSize : {0, 3, 4, 5, 7, 8, 9, 11, 12, 13, 16, 20, 31, 97, 1000}) {
        // Even 1000 bytes hold far fewer codes than 20000 output bytes ask for, so most of such an
        // output is decoded after the data has ended. The portable decoder defines what must stand
        // there. Sizes 1 and 23 end inside a group.
        for (std::size_t outSize : {0, 1, 4, 23, 300, 4096, 20000}) {
          if (!SameAsPortable(d, *tables->decode, Random(dataSize, seed++), outSize,
                              tc.name + ", garbage")) {
            return;
          }
        }
      }
      // All-ones data: the code of all ones, which is often the longest of one length.
      if (!SameAsPortable(d, *tables->decode, Bytes(64, 0xFF), 2000, tc.name + ", ones")) return;
    }
  }
}

// ---- Corpus frames ---------------------------------------------------------------------

struct CorpusCase {
  const char* file;
  const char* decoder;
  const TableText* tables;
};

TEST(DecodeKernelSets, CorpusFrames) {
  if (FastDecoderSets().empty()) GTEST_SKIP() << "no vector level on this processor";
  // The decoder is given by name and the table by address, and the pairs are chosen so that each
  // of the eight decoders sees a real picture. Rgb32 and Rgb32Decorr take a bgr24 file, since
  // their streams come from 24-bit frames.
  const CorpusCase cases[] = {
      {"flower.yuy2", "Yuy2Left", &yuy2LeftTables},
      {"forest.yuy2", "Yuy2", &yuy2MedianTables},
      {"kite.yuy2", "Yuy2Left", &yuy2GradientTables},
      {"flower.bgr24", "Rgb24", &rgbLeftTables},
      {"forest.bgr24", "Rgb24Decorr", &rgbLeftDecorrTables},
      {"kite.bgr24", "Rgb32Decorr", &rgbGradientDecorrTables},
      {"flower.bgr24", "Rgb32", &rgbLeftTables},
      {"flower.bgra_alpha", "RgbaDecorr", &rgbGradientDecorrTables},
      {"kite.bgra_alpha", "Rgba", &rgbLeftTables},
  };
  for (const CorpusCase& c : cases) {
    const Bytes src = ReadCorpus("720x576/" + std::string(c.file));
    // GTEST_SKIP returns from the whole test, so the first absent frame also leaves out the cases
    // after it. Cases already compared keep their failures.
    if (src.empty()) GTEST_SKIP() << "no corpus frame " << c.file;
    const DecoderCase* d = nullptr;
    for (const DecoderCase& candidate : kDecoders) {
      if (std::string(candidate.name) == c.decoder) d = &candidate;
    }
    // The lookup leaves a null pointer when the name matches no entry, as after a renamed decoder.
    // This stops the test before the pointer is used.
    ASSERT_NE(d, nullptr);
    const TableCase tc{c.file, {}, TextSource(*c.tables)};
    const auto tables = TablesFor(tc);
    const Bytes stream = Encode(*d, tables->encode, src);
    // What is counted is a unit of the decoder, not always a pixel: for YUY2 srcBytes is 4, so a
    // 720 x 576 frame of 829440 bytes gives 207360 groups of two pixels. Multiplying by outBytes
    // then gives the output size for each kind.
    const std::size_t pixels = src.size() / d->srcBytes;
    EXPECT_TRUE(SameAsPortable(*d, *tables->decode, stream, pixels * d->outBytes, c.file));
    // Cut in the middle: the rest of the frame decodes from zero bits.
    EXPECT_TRUE(SameAsPortable(*d, *tables->decode, Bytes(stream.begin(), stream.begin() + stream.size() / 2),
                               pixels * d->outBytes, std::string(c.file) + " cut"));
  }
}

// ---- Symbol runs from any place ----------------------------------------------------------

struct RunCycleCase {
  const char* name;
  FastCycle cycle;
  EncodeKernel encode;  // writes streams of this cycle
  std::size_t srcBytes;
};

// The order matters: SymbolRunsOfCorpusFrames picks entries 0, 2 and 4 by index. There is no
// output size per group, because a run writes one byte per symbol and leaves prediction and pixel
// layout to a later step.
const RunCycleCase kRunCycles[] = {
    {"Yuy2", FAST_CYCLE_YUY2, EncodeYuy2, 4},
    {"Rgb", FAST_CYCLE_RGB, EncodeRgb24, 3},
    {"RgbDecorr", FAST_CYCLE_RGB_DECORR, EncodeRgb24Decorr, 3},
    {"Rgba", FAST_CYCLE_RGBA, EncodeRgba, 4},
    {"RgbaDecorr", FAST_CYCLE_RGBA_DECORR, EncodeRgbaDecorr, 4},
};

struct RunOutcome {
  SymbolRun run;
  Bytes symbols;  // the ones the run says it wrote
};

// On exact-size copies of the data and of the output; the run may overwrite output bytes past
// its symbols, never past `capacity`.
RunOutcome RunOnce(DecodeRunKernel kernel, const DecodeTableSet& tables, FastCycle cycle,
                   const Bytes& data, std::size_t offset, StreamPlace from, std::uint64_t stop,
                   std::size_t capacity) {
  Buffer in(data, offset);
  Buffer out(Bytes(capacity, kUnwritten), (offset * 5) % 16);
  const SymbolRun run = kernel(tables, cycle, in.begin(), in.end(), from, stop, out.begin(), capacity);
  Bytes symbols = out.bytes();
  // Bytes after the run's symbols may differ between correct kernels, so they are cut off before
  // the comparison. The minimum keeps a kernel that reports more symbols than fit from growing the
  // vector; the wrong count is still compared, since `run` is returned unchanged.
  symbols.resize(std::min(run.symbols, capacity));
  return {run, symbols};
}

// The run driven to its end through decodeRuns, as the pieces drive it, in one call after
// another beside `together - 1` other runs of the same data (from the first coded bit, with
// capacities that end them at other times): each run on an exact-size output of its own.
RunOutcome RunTogether(DecodeRunsKernel kernel, const DecodeTableSet& tables, FastCycle cycle,
                       const Bytes& data, std::size_t offset, StreamPlace from,
                       std::uint64_t stop, std::size_t capacity, unsigned together) {
  // The runs read one shared input buffer, and only the outputs are separate. A run that writes
  // outside its own slice of a call therefore leaves its heap block or spoils bytes that it wrote
  // earlier.
  Buffer in(data, offset);
  struct Driven {
    std::unique_ptr<Buffer> out;
    StreamPlace from, at;
    std::uint64_t stop;
    std::size_t capacity, written = 0;
    bool done = false;
  };
  std::vector<Driven> runs(together);
  for (unsigned k = 0; k < together; ++k) {
    Driven& d = runs[k];
    // Run 0 is the one whose result is returned; the others are company. Their capacities are
    // 1034, 2031, 3028 and 4025 symbols for k from 1 to 4, so as runs drop out, the kernel is
    // called with ever fewer requests and has to handle the changing batch sizes.
    d.from = d.at = k == 0 ? from : StreamPlace{32, 0};
    d.stop = k == 0 ? stop : UINT64_MAX;
    d.capacity = k == 0 ? capacity : 37 + 997 * k;
    d.out = std::make_unique<Buffer>(Bytes(d.capacity, kUnwritten), (offset * 5 + k) % 16);
  }
  for (int calls = 0;; ++calls) {
    std::vector<SymbolRunRequest> requests;
    std::vector<Driven*> of;
    // A request is made only for runs that have not ended, and `of` remembers which run each one
    // belongs to, as positions shift when a run drops out. Its pointers stay valid because `runs`
    // keeps its size throughout.
    for (Driven& d : runs) {
      if (d.done) continue;
      SymbolRunRequest r;
      r.from = d.at;
      r.stopBit = d.stop;
      // A run resumes where it stopped: the output moves on by what was written and the capacity
      // shrinks by the same amount. After 300 of 1034 symbols the next request starts at byte 300
      // with room for 734, and with the place and phase that the last call returned.
      r.out = d.out->begin() + d.written;
      r.capacity = d.capacity - d.written;
      requests.push_back(r);
      of.push_back(&d);
    }
    if (requests.empty()) break;
    kernel(tables, cycle, in.begin(), in.end(), requests.data(), requests.size());
    bool ended = false;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      Driven& d = *of[i];
      const SymbolRun& got = requests[i].result;
      EXPECT_LE(got.symbols, d.capacity - d.written);
      // The minimum keeps `written` from passing the capacity even when the check above has
      // failed. Otherwise the subtraction for the next request would wrap to a huge capacity and
      // the kernel would write far outside the buffer.
      d.written += std::min(got.symbols, d.capacity - d.written);
      d.at = got.end;
      // A run that stands still with room left and its stop ahead has a phase outside the
      // cycle: it decodes nothing, as the single run does.
      const bool still = got.symbols == 0 && d.at.bit < d.stop && d.written < d.capacity;
      // A run is over at its stop, with a full output, or in a phase that its cycle does not have.
      // Standing still counts only when the run was alone in the call: beside others it may have
      // made no progress because the call returned when another run ended, so it gets a further
      // call.
      d.done = d.at.bit >= d.stop || d.written == d.capacity ||
               d.at.phase >= static_cast<unsigned>(kFastCycleShapes[cycle].phases) ||
               (still && requests.size() == 1);
      ended = ended || d.done;
    }
    EXPECT_TRUE(ended) << "a call of decodeRuns ended none of its runs";
    // The contract checked here is that a call ends at least one of its runs, so the number of
    // calls cannot exceed the number of runs. A kernel that breaks it would keep this loop going
    // for good, so the loop leaves after recording the failure.
    if (!ended || calls > 100000) break;
  }
  Bytes symbols = runs[0].out->bytes();
  symbols.resize(runs[0].written);
  return {{runs[0].at, runs[0].written}, symbols};
}

bool RunSameAsPortable(const RunCycleCase& c, const DecodeTableSet& tables, const Bytes& data,
                       StreamPlace from, std::uint64_t stop, std::size_t capacity,
                       const std::string& what) {
  // The portable single run is the reference for both forms, the single run and the runs driven
  // together. Place, phase, symbol count and symbols must agree: a wrong end place would do no
  // harm here but would start the next piece of a stream at the wrong bit.
  const RunOutcome expected =
      RunOnce(PortableDecodeKernels().decodeRun, tables, c.cycle, data, 0, from, stop, capacity);
  EXPECT_LE(expected.run.symbols, capacity);
  // The description is put together only when a comparison fails. This function is called a great
  // many times, and building the string for each passing case would cost more than many of the
  // short runs.
  const auto describe = [&](const std::string& set, std::size_t offset) {
    return std::string(c.name) + " at " + set + ", " + what + ", " + std::to_string(data.size()) +
           " data bytes, from bit " + std::to_string(from.bit) + " phase " +
           std::to_string(from.phase) + ", stop " + std::to_string(stop) + ", capacity " +
           std::to_string(capacity) + ", offset " + std::to_string(offset);
  };
  for (const auto& [name, kernels] : FastDecoderSets()) {
    for (std::size_t offset : {0, 3}) {
      const RunOutcome got =
          RunOnce(kernels->decodeRun, tables, c.cycle, data, offset, from, stop, capacity);
      if (got.run.end.bit != expected.run.end.bit || got.run.end.phase != expected.run.end.phase ||
          got.run.symbols != expected.run.symbols || got.symbols != expected.symbols) {
        ADD_FAILURE() << describe(name, offset) << ": ended at bit " << got.run.end.bit
                      << " phase " << got.run.end.phase << " after " << got.run.symbols
                      << " symbols, the portable run at bit " << expected.run.end.bit
                      << " phase " << expected.run.end.phase << " after "
                      << expected.run.symbols;
        return false;
      }
    }
    if (kernels->decodeRuns == nullptr) continue;
    // Two, three and five runs at once (five: a batch of four and one), in turn from case to
    // case, which keeps the tests' time within bounds.
    static unsigned turn = 0;
    constexpr unsigned kTogether[] = {2, 3, 5};
    {
      // The counter is static and keeps turning over calls and tests, so neighbouring cases get 2,
      // 3 and 5 runs in turn. Which count a case gets depends on the calls before it, so running
      // one test on its own can pair them differently. The offset follows from the count: 2, 3 and
      // 1.
      const unsigned together = kTogether[turn++ % 3];
      const RunOutcome got = RunTogether(kernels->decodeRuns, tables, c.cycle, data, together % 4,
                                         from, stop, capacity, together);
      if (got.run.end.bit != expected.run.end.bit || got.run.end.phase != expected.run.end.phase ||
          got.run.symbols != expected.run.symbols || got.symbols != expected.symbols) {
        ADD_FAILURE() << describe(name, together % 4) << ", " << together
                      << " runs together: ended at bit " << got.run.end.bit << " phase "
                      << got.run.end.phase << " after " << got.run.symbols
                      << " symbols, the portable run at bit " << expected.run.end.bit
                      << " phase " << expected.run.end.phase << " after "
                      << expected.run.symbols;
        return false;
      }
    }
  }
  return true;
}

// The places where the serial decoder starts a symbol, every `step` symbols.
std::vector<StreamPlace> SymbolPlaces(const DecodeTableSet& tables, FastCycle cycle,
                                      const Bytes& data, std::size_t symbols, std::size_t step) {
  // The decoder is called for one symbol at a time, so `at` is a true code boundary after each
  // step. The first place is the first coded bit and the place after the last symbol is added as
  // well: 10 symbols in steps of 4 give the places before symbols 0, 4 and 8 and the one after
  // symbol 9.
  std::vector<StreamPlace> places;
  StreamPlace at{32, 0};
  std::uint8_t symbol;
  for (std::size_t k = 0; k < symbols; ++k) {
    if (k % step == 0) places.push_back(at);
    at = DecodeSymbolRun(tables, cycle, data.data(), data.data() + data.size(), at, UINT64_MAX,
                         &symbol, 1).end;
  }
  places.push_back(at);
  return places;
}

// The reference itself: from the first coded bit, the serial decoder's symbols.
TEST(DecodeKernelSets, SymbolRunFromTheStartIsTheSerialDecoding) {
  for (const TableCase& tc : AllTableCases()) {
    const auto tables = TablesFor(tc);
    const Bytes src = SourceFrame(4 * 300, 17, false);
    const Bytes stream = Encode(kDecoders[0], tables->encode, src);
    // The first group of 4 bytes is stored raw in the 32 bits before the start place, so 1200
    // source bytes leave 1196 coded symbols. EncodeYuy2 codes the samples without prediction,
    // which is why the symbols can be compared with the source bytes directly. 1196 is 299 whole
    // groups, so the phase must be back at 0.
    Bytes symbols(src.size() - 4);
    const SymbolRun run =
        DecodeSymbolRun(*tables->decode, FAST_CYCLE_YUY2, stream.data(),
                        stream.data() + stream.size(), {32, 0}, UINT64_MAX, symbols.data(),
                        symbols.size());
    EXPECT_EQ(run.symbols, symbols.size()) << tc.name;
    EXPECT_EQ(symbols, Bytes(src.begin() + 4, src.end())) << tc.name;
    EXPECT_EQ(run.end.phase, 0u) << tc.name;
    EXPECT_LE(run.end.bit, 8 * stream.size()) << tc.name;
  }
}

// Starts at code boundaries (with their phases) and off them, stops before, at, inside and
// past the data, capacities from none to more than the stream holds.
TEST(DecodeKernelSets, SymbolRunsFromEveryKindOfPlace) {
  if (FastDecoderSets().empty()) GTEST_SKIP() << "no vector level on this processor";
  std::uint32_t seed = 3000;
  for (const TableCase& tc : AllTableCases()) {
    const auto tables = TablesFor(tc);
    for (const RunCycleCase& c : kRunCycles) {
      const unsigned phases = static_cast<unsigned>(kFastCycleShapes[c.cycle].phases);
      for (std::size_t groups : {1, 7, 100, 2100}) {
        // The seed starts even and goes up once for each of the four sizes, so the noise always
        // falls on 1 and 100 groups and the smooth walk on 7 and 2100. Another size in the list,
        // or another draw from the seed, would change that pairing.
        const bool noise = seed % 2 == 0;
        const Bytes src = SourceFrame(groups * c.srcBytes, seed++, noise);
        // Encode reads only the encoder and the source size of a case, so a decoder case with a
        // null decode member is enough to borrow it. It must not be passed on to the functions
        // that run a decoder.
        const DecoderCase encoder{c.name, nullptr, 0, c.encode, c.srcBytes};
        const Bytes stream = Encode(encoder, tables->encode, src);
        const std::uint64_t dataBits = 8 * std::uint64_t{stream.size()};
        // The first group is raw and has no symbols, so a frame of one group has none at all. The
        // capacities tried below then include several zeros, and such streams hold nothing after
        // their first word.
        const std::size_t symbols = (groups - 1) * phases;
        const std::vector<StreamPlace> boundaries =
            SymbolPlaces(*tables->decode, c.cycle, stream, symbols, symbols / 3 + 1);
        std::vector<StreamPlace> starts = boundaries;
        starts.push_back({0, 0});                          // the raw first word
        starts.push_back({69, 2 % phases});                // off any boundary
        // This start lies 40 bits before the end, in the last phase of the cycle, so the run
        // crosses the end of the data within a few symbols. A stream of 40 bits or fewer starts at
        // bit 1 instead, as the subtraction would wrap or give the raw start again.
        starts.push_back({dataBits > 40 ? dataBits - 40 : 1, phases - 1});
        starts.push_back({dataBits + 7, 1});               // past the data
        starts.push_back({std::uint64_t{1} << 40, 0});     // far past it
        for (const StreamPlace& from : starts) {
          // Half way between the start and the end of the data, or 5 bits after the start when
          // that is at or past the end. From bit 32 of a 1000-bit stream the stop is 516, which
          // usually falls inside a code and so tests where the run ends around its stop.
          const std::uint64_t middle = from.bit + (dataBits > from.bit ? (dataBits - from.bit) / 2 : 5);
          // The comparison in `dataBits - 32 * (dataBits > 64)` counts as 0 or 1, so only streams
          // longer than 64 bits get a stop one word before their end; for a single word the stop
          // stays at 32. Stops at from.bit and just after it cover runs that may do nothing or
          // only one symbol.
          for (std::uint64_t stop : {dataBits, dataBits - 32 * (dataBits > 64), middle, from.bit,
                                     from.bit + 1, from.bit + 100, std::uint64_t{UINT64_MAX}}) {
            if (!RunSameAsPortable(c, *tables->decode, stream, from, stop, symbols + 64,
                                   tc.name + (noise ? ", noise" : ", smooth"))) {
              return;
            }
          }
          // With no stop in the way, only the capacity ends these runs. The odd small values end
          // inside a group and below a vector's width, where a kernel that stores several symbols
          // at a time has to go over to single ones.
          for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{7},
                                       std::size_t{13}, symbols / 2, symbols}) {
            if (!RunSameAsPortable(c, *tables->decode, stream, from, UINT64_MAX, capacity,
                                   tc.name + (noise ? ", noise" : ", smooth"))) {
              return;
            }
          }
        }
      }
    }
  }
}

TEST(DecodeKernelSets, SymbolRunsOverCutAndGarbageData) {
  if (FastDecoderSets().empty()) GTEST_SKIP() << "no vector level on this processor";
  std::uint32_t seed = 7000;
  for (const TableCase& tc : AllTableCases()) {
    const auto tables = TablesFor(tc);
    for (const RunCycleCase& c : kRunCycles) {
      const unsigned phases = static_cast<unsigned>(kFastCycleShapes[c.cycle].phases);
      std::vector<Bytes> inputs;
      for (std::size_t size : {0, 3, 4, 5, 8, 13, 31, 97, 1000}) inputs.push_back(Random(size, seed++));
      inputs.push_back(Bytes(64, 0xFF));
      // A valid stream cut inside a word: the partial word reads as its bytes.
      const DecoderCase encoder{c.name, nullptr, 0, c.encode, c.srcBytes};
      const Bytes stream = Encode(encoder, tables->encode, SourceFrame(200 * c.srcBytes, seed++, true));
      // Two thirds of the stream plus one byte, in bytes and not in words, so the cut can leave
      // one to three bytes of a word. The plus one also keeps a short stream from becoming empty.
      inputs.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 2 / 3 + 1));
      for (const Bytes& data : inputs) {
        const std::uint64_t dataBits = 8 * std::uint64_t{data.size()};
        // The places are fixed or computed from the size alone, so with no data they still exist:
        // half of 0 bits is 0 and the last one is bit 7. Phases are taken modulo the cycle or from
        // its end, so that the invalid phase is tried only in the separate check below.
        for (StreamPlace from : {StreamPlace{0, 0}, StreamPlace{5, 1 % phases},
                                 StreamPlace{32, 0}, StreamPlace{40, phases - 1},
                                 StreamPlace{dataBits / 2, 0}, StreamPlace{dataBits + 7, 0}}) {
          for (std::uint64_t stop : {dataBits, dataBits + 64, std::uint64_t{100},
                                     std::uint64_t{UINT64_MAX}}) {
            for (std::size_t capacity : {0, 1, 23, 600}) {
              if (!RunSameAsPortable(c, *tables->decode, data, from, stop, capacity,
                                     tc.name + ", garbage")) {
                return;
              }
            }
          }
          // A phase outside the cycle decodes nothing.
          if (!RunSameAsPortable(c, *tables->decode, data, {from.bit, 4}, UINT64_MAX, 50,
                                 tc.name + ", bad phase")) {
            return;
          }
        }
      }
    }
  }
}

TEST(DecodeKernelSets, SymbolRunsOfCorpusFrames) {
  if (FastDecoderSets().empty()) GTEST_SKIP() << "no vector level on this processor";
  const struct {
    const char* file;
    std::size_t cycle;  // index into kRunCycles
    const TableText* tables;
  } cases[] = {{"forest.yuy2", 0, &yuy2MedianTables},
               {"kite.bgr24", 2, &rgbGradientDecorrTables},
               {"flower.bgra_alpha", 4, &rgbGradientDecorrTables}};
  for (const auto& k : cases) {
    const Bytes src = ReadCorpus("720x576/" + std::string(k.file));
    if (src.empty()) GTEST_SKIP() << "no corpus frame " << k.file;
    const RunCycleCase& c = kRunCycles[k.cycle];
    const TableCase tc{k.file, {}, TextSource(*k.tables)};
    const auto tables = TablesFor(tc);
    const DecoderCase encoder{c.name, nullptr, 0, c.encode, c.srcBytes};
    const Bytes stream = Encode(encoder, tables->encode, src);
    const std::size_t symbols = src.size() / c.srcBytes * kFastCycleShapes[c.cycle].phases;
    const std::uint64_t dataBits = 8 * std::uint64_t{stream.size()};
    // Eight pieces as the threads cut them: each from a boundary to the next one's bit.
    const std::vector<StreamPlace> places =
        SymbolPlaces(*tables->decode, c.cycle, stream, symbols, symbols / 8 + 1);
    // Each piece starts with the bit and phase of one place and stops at the bit of the next, with
    // a capacity large enough not to end it early. So it is the stop alone that has to end the run
    // at the same symbol as in the portable kernel.
    for (std::size_t k2 = 0; k2 + 1 < places.size(); ++k2) {
      EXPECT_TRUE(RunSameAsPortable(c, *tables->decode, stream, places[k2], places[k2 + 1].bit,
                                    symbols, k.file));
    }
    // The whole frame once more as a single run. Its capacity is larger than the number of
    // symbols, so the run is ended by the stop at the end of the data.
    EXPECT_TRUE(RunSameAsPortable(c, *tables->decode, stream, {32, 0}, dataBits, symbols + 8,
                                  k.file));
  }
}

// ---- Left restores of decoded symbols ----------------------------------------------------

TEST(DecodeKernelSets, LeftRestoresOfSymbolRuns) {
  if (FastDecoderSets().empty()) GTEST_SKIP() << "no vector level on this processor";
  // The two counts differ where a pixel gains a byte that has no symbol: the RGB32 kinds read 3
  // symbols and write 4 bytes. Input and output sizes below are computed separately from them,
  // since a shared size would hide a kernel that reads too far.
  const struct {
    LeftRestore kind;
    std::size_t symbolsPer, bytesPer;
  } kinds[] = {{LEFT_YUY2, 4, 4}, {LEFT_RGB24, 3, 3}, {LEFT_RGB24_DECORR, 3, 3},
               {LEFT_RGB32, 3, 4}, {LEFT_RGB32_DECORR, 3, 4}, {LEFT_RGBA, 4, 4},
               {LEFT_RGBA_DECORR, 4, 4}, {LEFT_RGB24_TO_RGB, 3, 3},
               {LEFT_RGB24_DECORR_TO_RGB, 3, 3}, {LEFT_RGB32_TO_RGBA, 3, 4},
               {LEFT_RGB32_DECORR_TO_RGBA, 3, 4}, {LEFT_RGBA_TO_RGBA, 4, 4},
               {LEFT_RGBA_DECORR_TO_RGBA, 4, 4}};
  std::uint32_t seed = 11000;
  for (const auto& k : kinds) {
    for (std::size_t units : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 100, 1000}) {
      const Bytes symbols = Random(units * k.symbolsPer, seed++);
      const Bytes start = Random(4, seed++);
      // The last four bytes are both input and output: they hold the pixel before the run and
      // afterwards the last restored one, so that a following run can go on from it. Each kernel
      // gets a fresh copy of the same random start, or the second would continue from the first
      // one's end.
      std::uint8_t expectedLast[4] = {start[0], start[1], start[2], start[3]};
      Buffer in(symbols, 0);
      Buffer expected(Bytes(units * k.bytesPer, kUnwritten), 0);
      PortableDecodeKernels().restoreLeftRun(k.kind, in.begin(), units, expected.begin(),
                                             expectedLast);
      for (const auto& [name, kernels] : FastDecoderSets()) {
        for (std::size_t offset : {0, 1, 3}) {
          Buffer from(symbols, offset);
          Buffer got(Bytes(units * k.bytesPer, kUnwritten), offset * 5 % 16);
          std::uint8_t last[4] = {start[0], start[1], start[2], start[3]};
          kernels->restoreLeftRun(k.kind, from.begin(), units, got.begin(), last);
          EXPECT_EQ(got.bytes(), expected.bytes())
              << "kind " << k.kind << " at " << name << ", " << units << " units";
          // The unused byte of YUY2 is left as it was.
          EXPECT_TRUE(std::equal(last, last + 4, expectedLast))
              << "kind " << k.kind << " at " << name << ", " << units << " units";
          // The checks above do not return, so this stops after the first kernel that differs. It
          // looks at the whole test, so a failure recorded at any earlier point of it would end
          // the loops as well.
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// The restores are the decoders' own: decoding the symbols and restoring them gives what the
// decoder gives.
TEST(DecodeKernelSets, LeftRestoreOfDecodedSymbolsIsTheDecoder) {
  const struct {
    const char* decoder;
    FastCycle cycle;
    LeftRestore kind;
  } cases[] = {{"Yuy2Left", FAST_CYCLE_YUY2, LEFT_YUY2},
               {"Rgb24", FAST_CYCLE_RGB, LEFT_RGB24},
               {"Rgb24Decorr", FAST_CYCLE_RGB_DECORR, LEFT_RGB24_DECORR},
               {"Rgb32", FAST_CYCLE_RGB, LEFT_RGB32},
               {"Rgb32Decorr", FAST_CYCLE_RGB_DECORR, LEFT_RGB32_DECORR},
               {"Rgba", FAST_CYCLE_RGBA, LEFT_RGBA},
               {"RgbaDecorr", FAST_CYCLE_RGBA_DECORR, LEFT_RGBA_DECORR}};
  const TableCase tc{"rgbLeftDecorr", {}, TextSource(rgbLeftDecorrTables)};
  const auto tables = TablesFor(tc);
  for (const auto& c : cases) {
    const DecoderCase* d = nullptr;
    for (const DecoderCase& candidate : kDecoders) {
      if (std::string(candidate.name) == c.decoder) d = &candidate;
    }
    ASSERT_NE(d, nullptr);
    const std::size_t pixels = 500;
    const Bytes stream = Encode(*d, tables->encode, SourceFrame(pixels * d->srcBytes, 5, false));
    const Bytes expected =
        RunDecoder(PortableDecodeKernels().*d->decode, *tables->decode, stream, pixels * d->outBytes, 0);
    const std::size_t phases = static_cast<std::size_t>(kFastCycleShapes[c.cycle].phases);
    // The raw first pixel or group has no symbols, which leaves 499 units to decode and restore.
    // The restored output starts one unit in, behind a copy of the decoder's own first unit, so
    // the two steps together have to rebuild the remaining 499.
    Bytes symbols((pixels - 1) * phases);
    for (const DecodeKernelSet* kernels : {&PortableDecodeKernels(), &SelectedDecodeKernels()}) {
      kernels->decodeRun(*tables->decode, c.cycle, stream.data(), stream.data() + stream.size(),
                         {32, 0}, UINT64_MAX, symbols.data(), symbols.size());
      Bytes got(expected.size());
      std::copy_n(expected.begin(), d->outBytes, got.begin());  // the raw first one
      std::uint8_t last[4] = {};
      if (c.kind == LEFT_YUY2) {
        // Within a YUY2 group the nearest luma to the next group is the second one, so it is byte
        // 2 that goes into last[0], while U and V come from bytes 1 and 3. For a first group 10,
        // 80, 11, 81 that gives 11, 80, 0, 81, with last[2] unused.
        last[0] = expected[2], last[1] = expected[1], last[3] = expected[3];
      } else {
        std::copy_n(expected.begin(), d->outBytes == 4 ? 4 : 3, last);
      }
      kernels->restoreLeftRun(c.kind, symbols.data(), pixels - 1, got.data() + d->outBytes, last);
      EXPECT_EQ(got, expected) << c.decoder;
    }
  }
}

// ---- Left RGB decoders into the top-down picture ---------------------------------------

// The bitmap decoder's frame, its last line first, each pixel R G B (A), alpha opaque for a
// stream without it; and every set's answer the decoder's, on whole, cut and garbage data.
TEST(DecodeKernelSets, TopDownLeftDecodersAreTheBitmapDecoderTurnedOver) {
  // `opaque` is set for the two RGB32 kinds only: their streams carry no alpha, and the top-down
  // picture must have 255 there. The RGBA kinds keep the alpha they decoded, and the 24-bit ones
  // have no fourth byte.
  const struct {
    const char* decoder;
    LeftRestore kind;
    bool opaque;
  } cases[] = {{"Rgb24", LEFT_RGB24, false},      {"Rgb24Decorr", LEFT_RGB24_DECORR, false},
               {"Rgb32", LEFT_RGB32, true},       {"Rgb32Decorr", LEFT_RGB32_DECORR, true},
               {"Rgba", LEFT_RGBA, false},        {"RgbaDecorr", LEFT_RGBA_DECORR, false}};
  // Lines within a vector step, across steps, and across the decoders' chunk of symbols.
  const struct {
    std::size_t width, lines;
  } shapes[] = {{1, 1}, {1, 4},  {2, 3},  {3, 2},   {4, 5},    {5, 1},    {7, 3},   {8, 2},
                {9, 4}, {17, 3}, {40, 5}, {700, 2}, {1023, 2}, {1025, 3}, {2000, 2}};
  std::vector<TableCase> tableCases = AllTableCases();
  std::uint32_t seed = 31000;
  for (const TableCase& tc : tableCases) {
    const auto tables = TablesFor(tc);
    for (const auto& c : cases) {
      const DecoderCase* d = nullptr;
      for (const DecoderCase& candidate : kDecoders) {
        if (std::string(candidate.name) == c.decoder) d = &candidate;
      }
      ASSERT_NE(d, nullptr);
      const std::size_t bytesPer = d->outBytes;
      for (const auto& shape : shapes) {
        const std::size_t pixels = shape.width * shape.lines;
        const bool noise = seed % 2 == 0;
        const Bytes stream =
            Encode(*d, tables->encode, SourceFrame(pixels * d->srcBytes, seed++, noise));
        const Bytes garbage = Random(stream.size(), seed++);
        // Besides the whole stream: half of it, 5 bytes, which is the raw first word and one byte
        // of codes, 3 bytes, which is less than that word, and random bytes of the same length.
        // Cut streams put the end of the data inside the picture, where the line order of the
        // output makes it easy to stop in the wrong place.
        for (const Bytes& data : {stream, Bytes(stream.begin(), stream.begin() + stream.size() / 2),
                                  Bytes(stream.begin(), stream.begin() + std::min<std::size_t>(
                                                                             stream.size(), 5)),
                                  Bytes(stream.begin(), stream.begin() + std::min<std::size_t>(
                                                                             stream.size(), 3)),
                                  garbage}) {
          bool frameInside = false;
          const Bytes frame = RunDecoder(PortableDecodeKernels().*d->decode, *tables->decode,
                                         data, pixels * bytesPer, 0, &frameInside);
          Bytes expected = frame;
          // With fewer than 4 bytes there is not even a raw first pixel. The expected picture then
          // stays what the bitmap decoder left in its buffer, with no channels exchanged and no
          // alpha set, so the top-down kernels must treat such data in the same way.
          if (data.size() >= 4) {
            for (std::size_t y = 0; y < shape.lines; ++y) {
              for (std::size_t x = 0; x < shape.width; ++x) {
                // The lines are counted from the other end while the pixels of a line keep their
                // order. For 2 pixels by 3 lines, the second pixel of the top line, index 1, comes
                // from (3 - 1 - 0) * 2 + 1 = 5, the last pixel of the bitmap. Below, the outer two
                // channels change places.
                const std::uint8_t* from = &frame[((shape.lines - 1 - y) * shape.width + x) * bytesPer];
                std::uint8_t* to = &expected[(y * shape.width + x) * bytesPer];
                to[0] = from[2], to[1] = from[1], to[2] = from[0];
                if (bytesPer == 4) to[3] = c.opaque ? 0xFF : from[3];
              }
            }
          }
          std::vector<std::pair<std::string, const DecodeKernelSet*>> sets = FastDecoderSets();
          // The portable set is checked too, because the expected picture comes from its bitmap
          // decoder and not from its decodeRgbTopDown. The test therefore has work to do even on a
          // processor with no vector level and has no skip.
          sets.insert(sets.begin(), {"portable", &PortableDecodeKernels()});
          for (const auto& [name, kernels] : sets) {
            for (std::size_t offset : {0, 3}) {
              Buffer in(data, offset);
              Buffer got(Bytes(pixels * bytesPer, kUnwritten), (offset * 5) % 16);
              const bool inside = kernels->decodeRgbTopDown(
                  c.kind, *tables->decode, in.begin(), in.end(), got.begin(), shape.width,
                  shape.lines);
              ASSERT_EQ(got.bytes(), expected)
                  << c.decoder << " at " << name << ", " << tc.name << ", " << shape.width
                  << "x" << shape.lines << ", " << data.size() << " data bytes";
              ASSERT_EQ(inside, frameInside)
                  << c.decoder << " at " << name << ", " << tc.name << ", " << shape.width
                  << "x" << shape.lines << ", " << data.size() << " data bytes";
            }
          }
        }
      }
    }
  }
  // No pixels: every set answers as the decoders do for no output, whatever the data.
  std::vector<std::pair<std::string, const DecodeKernelSet*>> sets = FastDecoderSets();
  sets.insert(sets.begin(), {"portable", &PortableDecodeKernels()});
  const auto tables = TablesFor(tableCases[0]);
  for (const auto& [name, kernels] : sets) {
    for (const auto& c : cases) {
      for (const std::size_t dataBytes : {0, 2, 8}) {
        Buffer in(Random(dataBytes, seed++), 0);
        std::uint8_t none = 0;
        // A frame can be empty through either dimension, so both 3 x 0 and 0 x 3 are tried. The
        // output is a single byte on the stack, which a kernel that computes a size from only one
        // dimension would overrun. The answer has to be true even with no data.
        EXPECT_TRUE(kernels->decodeRgbTopDown(c.kind, *tables->decode, in.begin(), in.end(),
                                              &none, 3, 0) &&
                    kernels->decodeRgbTopDown(c.kind, *tables->decode, in.begin(), in.end(),
                                              &none, 0, 3))
            << c.decoder << " at " << name << ", " << dataBytes << " data bytes";
      }
    }
  }
}

// ---- Restores --------------------------------------------------------------------------

struct RestoreCase {
  const char* name;
  RestoreKernel DecodeKernelSet::*restore;
};
const RestoreCase kRestores[] = {{"RestoreGradient", &DecodeKernelSet::restoreGradient},
                                 {"RestoreMedian", &DecodeKernelSet::restoreMedian}};

bool RestoreSameAsPortable(const RestoreCase& r, const Bytes& frame, std::size_t stride) {
  // The restores work in place, so each run needs a fresh copy of the residuals; a buffer that has
  // been restored once cannot serve again. The expected result is computed once and compared with
  // each level at three starts.
  Buffer expected(frame, 0);
  (PortableDecodeKernels().*r.restore)(expected.begin(), expected.end(), stride);
  for (KernelLevel level : FastLevels()) {
    for (std::size_t offset : {0, 1, 7}) {
      Buffer got(frame, offset);
      (DecodeKernelsFor(level).*r.restore)(got.begin(), got.end(), stride);
      if (got.bytes() != expected.bytes()) {
        ADD_FAILURE() << r.name << " at " << LevelName(level) << ", " << frame.size()
                      << " bytes, stride " << stride << ", offset " << offset;
        return false;
      }
    }
  }
  return true;
}

TEST(DecodeKernelSets, RestoresOfEveryLengthAndStride) {
  if (FastLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  std::uint32_t seed = 77;
  for (const RestoreCase& r : kRestores) {
    // The strides are not limited to those of real pictures: they include 0, odd values, values
    // below a pixel group and both sides of 16, 32 and 64. A row above that lies closer than a
    // vector's width is the hard case, as the block then depends on bytes it is about to restore
    // itself.
    for (std::size_t stride : {0, 1, 2, 3, 4, 5, 6, 8, 12, 15, 16, 17, 20, 31, 32, 33, 36, 40, 63,
                               64, 65, 100, 128, 1440}) {
      for (std::size_t n = 0; n < 220; ++n) {
        if (!RestoreSameAsPortable(r, Random(n, seed++), stride)) return;
      }
      for (std::size_t n : {1000, 2 * 1440 + 7, 10 * 1440}) {
        if (!RestoreSameAsPortable(r, Random(n, seed++), stride)) return;
      }
    }
    // Strides too large to add a block to.
    for (std::size_t stride : {SIZE_MAX - 4, SIZE_MAX}) {
      if (!RestoreSameAsPortable(r, Random(100, seed++), stride)) return;
    }
  }
}

// The median restore in parts, in order, at group borders and off them, from the buffer
// itself and from residuals kept apart: the whole restore.
TEST(DecodeKernelSets, MedianRestoreInParts) {
  std::uint32_t seed = 13000;
  // The portable set heads the list because restoreMedianPart is a kernel of its own, checked here
  // against the whole restore by RestoreMedian. The test is useful without a vector level and so
  // does not skip.
  std::vector<const DecodeKernelSet*> sets = {&PortableDecodeKernels()};
  for (KernelLevel level : FastLevels()) sets.push_back(&DecodeKernelsFor(level));
  for (std::size_t stride : {0, 4, 6, 8, 40, 64, 1440}) {
    for (std::size_t n : {0, 3, 4, 7, 12, 50, 301, 4 * 1440 + 2, 20 * 1440}) {
      const Bytes frame = Random(n, seed++);
      Buffer expected(frame, 0);
      RestoreMedian(expected.begin(), expected.end(), stride);
      for (const DecodeKernelSet* kernels : sets) {
        for (bool apart : {false, true}) {
          std::mt19937 rng(seed++);
          Buffer got(frame, 1);
          if (apart) {
            // Only the raw first group is there; the rest comes from the residuals.
            std::fill(got.begin() + std::min<std::size_t>(n, 4), got.end(), kUnwritten);
          }
          for (std::size_t from = 0; from < n;) {
            // A part has up to 96 bytes, and half of them end on a group border. Rounding down can
            // fall behind the start: from 10, a draw of 1 gives 11 and rounds to 8, so the next
            // line raises it to 11 again. That keeps each part at least one byte long and the loop
            // moving.
            std::size_t to = from + rng() % 97;
            if (rng() % 2 == 0) to = to / 4 * 4;
            to = std::min(std::max(to, from + 1), n);
            // The part's residuals are copied into a buffer of exactly their size, so a kernel
            // that reads residuals from beyond its part leaves the heap block. When working in
            // place, the kernel gets the same position in the frame instead, where the later bytes
            // are still residuals.
            const Bytes residuals(frame.begin() + static_cast<std::ptrdiff_t>(from),
                                  frame.begin() + static_cast<std::ptrdiff_t>(to));
            Buffer part(residuals, 0);
            // The parts are done in ascending order, because the bytes before `from` must already
            // be restored when a part starts: the prediction takes its neighbours from there. The
            // whole buffer is passed along with the range, so the kernel can reach the row above a
            // part.
            kernels->restoreMedianPart(got.begin(), got.end(), from, to, stride,
                                       apart ? part.begin() : got.begin() + from);
            from = to;
          }
          ASSERT_EQ(got.bytes(), expected.bytes())
              << "stride " << stride << ", " << n << " bytes, " << (apart ? "apart" : "in place");
        }
      }
    }
  }
}

TEST(DecodeKernelSets, RestoresOfCorpusFrames) {
  if (FastLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  const Bytes yuy2 = ReadCorpus("720x576/forest.yuy2");
  const Bytes bgr = ReadCorpus("720x576/forest.bgr24");
  if (yuy2.empty() || bgr.empty()) GTEST_SKIP() << "corpus frames not available";
  for (const RestoreCase& r : kRestores) {
    // One line is the stride of a progressive frame and two lines that of an interlaced one, where
    // the row above belongs to the same field. For a width of 720 that is 1440 and 2880 bytes in
    // YUY2, and 2160 and 4320 in 24-bit RGB.
    for (std::size_t lines : {1, 2}) {
      EXPECT_TRUE(RestoreSameAsPortable(r, yuy2, lines * 720 * 2));
      EXPECT_TRUE(RestoreSameAsPortable(r, bgr, lines * 720 * 3));
    }
  }
}

// The fast median restores take several rows at once and guess the carry into each row from
// the row above them; these pictures make the guess wrong and keep it wrong (rows flat each but
// all different keep the left chain alive through the whole row, and past the bytes a redo
// keeps), or wrong for a stretch and then right, so that corrections cascade down a band.
// Smooth pictures without noise keep a wrong carry's error the same over long stretches, which
// the restores check a block at a time: gradients every way, wrapping at 255 to 0, with a
// noisy sample now and then, rows that are one smooth curve each lifted by a random amount.
Bytes MedianTestPicture(int kind, std::size_t stride, std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes picture(n);
  // One entry per row and one more for a partial last row: 130 bytes in rows of 64 need entries 0,
  // 1 and 2. The maximum avoids dividing by a stride of 0, for which the code below treats the
  // whole picture as row 0.
  std::vector<std::size_t> flatUntil(n / std::max<std::size_t>(stride, 1) + 1);
  for (auto& f : flatUntil) f = rng() % (stride + 1);
  std::vector<int> lift(flatUntil.size());
  for (auto& l : lift) l = static_cast<int>(rng() % 16);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = stride == 0 ? 0 : i / stride;
    const std::size_t x = stride == 0 ? i : i % stride;
    // 37 is odd, so row * 37 modulo 256 takes 256 different values before it repeats, and
    // neighbouring rows are never alike; row 7 gives 259, which wraps to 3. The offset from i % 4
    // sets the samples of a group apart.
    const auto rowValue = static_cast<std::uint8_t>(row * 37 + (i % 4) * 50);
    switch (kind) {
      case 0: picture[i] = static_cast<std::uint8_t>(90 + i % 4); break;  // flat
      case 1: picture[i] = static_cast<std::uint8_t>(rng()); break;      // noise
      case 2: picture[i] = rowValue; break;                               // rows flat, all different
      case 3: picture[i] = static_cast<std::uint8_t>(row % 2 ? 250 : 3); break;  // alternating
      case 4: picture[i] = static_cast<std::uint8_t>(x * 7 + (x >> 5)); break;   // every row alike
      case 5:  // flat for a stretch of each row, then noise
        picture[i] = x < flatUntil[row] ? rowValue : static_cast<std::uint8_t>(rng());
        break;
      case 6:  // a smooth walk
        picture[i] = static_cast<std::uint8_t>(128 + 40 * ((x / 64 + row / 3) % 3) + rng() % 3);
        break;
      case 7:  // a ramp along each row, each row lifted by its own amount
        picture[i] = static_cast<std::uint8_t>(40 + x / 24 + lift[row] + (i % 4) * 20);
        break;
      case 8:  // a curve along each row, each row lifted
        picture[i] = static_cast<std::uint8_t>(
            4 * lift[row] + 30 * std::sin(static_cast<double>(x) / 100) + (i % 4) * 30);
        break;
      case 9:  // a vertical gradient, wrapping
        picture[i] = static_cast<std::uint8_t>(row * 5 + (i % 4) * 60);
        break;
      case 10:  // a horizontal gradient, wrapping
        picture[i] = static_cast<std::uint8_t>(x / 3 + (i % 4) * 60);
        break;
      case 11:  // diagonal gradients, wrapping, each channel its own way
        // Even bytes, the luma, rise along both axes; odd bytes rise along the row and fall from
        // row to row. The subtraction is unsigned and may wrap, but the cast keeps the low 8 bits:
        // x 0 in row 1 gives 253 before the offset. The offset belongs to the odd bytes only.
        picture[i] = static_cast<std::uint8_t>(i % 2 == 0 ? x / 5 + row * 2 : x / 9 - row * 3 + (i % 4) * 40);
        break;
      case 12:  // flat rows, each its own value
        picture[i] = static_cast<std::uint8_t>(row * 11 + (i % 2) * 100);
        break;
      default:  // a gradient with a noisy sample now and then
        picture[i] = rng() % 300 == 0 ? static_cast<std::uint8_t>(rng())
                                      : static_cast<std::uint8_t>(x / 16 + row / 2 + (i % 4) * 30);
        break;
    }
  }
  return picture;
}

TEST(DecodeKernelSets, MedianRestoreOfPicturesThatDefeatTheCarryGuess) {
  if (FastLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  std::uint32_t seed = 4100;
  // Rows of every block tail, narrower and wider than what a redo keeps, lines and fields.
  // Rows past the kept bytes and the buffer of residuals worked out ahead (16384 + 256) take
  // the serial restore when a redo runs long.
  for (std::size_t stride : {60, 64, 68, 72, 76, 100, 256, 260, 268, 1440, 2052, 2056, 2060, 5000,
                             6000, 16640, 16644}) {
    for (std::size_t rows : {1, 2, 3, 4, 9, 10, 17, 25}) {
      for (int kind = 0; kind < 14; ++kind) {
        // Long strides with many rows are run only for the three kinds named here, and the longest
        // strides only with 10 and 17 rows. The seed is not advanced for skipped cases, so
        // changing these limits changes the random pictures of the cases that follow.
        if (stride > 2100 && rows > 17 && kind != 2 && kind != 5 && kind != 7) continue;  // keeps it quick
        if (stride > 16000 && rows != 10 && rows != 17) continue;
        for (std::size_t extra : {0, 2}) {
          // The 2 extra bytes add half a group of a further row, so the restore has to deal with a
          // last row that is shorter than a block and even than a group.
          const std::size_t n = rows * stride + extra;
          const Bytes picture = MedianTestPicture(kind, stride, n, seed++);
          Bytes residuals(n);
          // The picture itself is never compared. It goes through the predictor so that the
          // residuals lead the restore back through just these values, and the reference is the
          // serial RestoreMedian on the same residuals. Random residuals would not produce such
          // long, regular stretches.
          PredictMedianYuy2(picture.data(), residuals.data(), picture.data() + n, stride);
          Buffer expected(residuals, 0);
          RestoreMedian(expected.begin(), expected.end(), stride);
          const std::string what = "kind " + std::to_string(kind) + ", stride " +
                                   std::to_string(stride) + ", " + std::to_string(n) + " bytes";
          for (KernelLevel level : FastLevels()) {
            const DecodeKernelSet& kernels = DecodeKernelsFor(level);
            Buffer whole(residuals, 3);
            kernels.restoreMedian(whole.begin(), whole.end(), stride);
            ASSERT_EQ(whole.bytes(), expected.bytes()) << LevelName(level) << ", " << what;
            // In parts of several rows, cut at rows and off them, in place and apart.
            for (bool apart : {false, true}) {
              std::mt19937 rng(seed++);
              Buffer got(residuals, 1);
              if (apart) std::fill(got.begin() + std::min<std::size_t>(n, 4), got.end(), kUnwritten);
              for (std::size_t from = 0; from < n;) {
                // A part can span up to five rows, enough for a kernel to take several at once,
                // and half of them end on a row border. With rows of 64, from 100 and a draw of
                // 20, the end 120 rounds down to 64, and the next line lifts it to 101.
                std::size_t to = from + rng() % (5 * stride + 1);
                if (rng() % 2 == 0) to = to / stride * stride;
                to = std::min(std::max(to, from + 1), n);
                Buffer part(Bytes(residuals.begin() + static_cast<std::ptrdiff_t>(from),
                                  residuals.begin() + static_cast<std::ptrdiff_t>(to)),
                            0);
                kernels.restoreMedianPart(got.begin(), got.end(), from, to, stride,
                                          apart ? part.begin() : got.begin() + from);
                from = to;
              }
              ASSERT_EQ(got.bytes(), expected.bytes())
                  << LevelName(level) << ", " << what << (apart ? ", apart" : ", in place");
            }
          }
        }
      }
    }
  }
}

// ---- Median decoder and restore in one call ----------------------------------------------

bool FusedSameAsPortable(const DecodeTableSet& tables, const Bytes& data, std::size_t outSize,
                         std::size_t stride, const std::string& what) {
  // The buffer starts with random bytes and not with one constant, because the restore runs over
  // the whole output, including bytes that the decoder may have left alone at the end. The
  // one-call kernel must treat those as the two steps do, and a constant fill could hide a
  // difference. The seed comes from the sizes, so runs repeat.
  const Bytes prefill = Random(outSize, static_cast<std::uint32_t>(outSize + stride));
  Buffer in(data, 0);
  Buffer expected(prefill, 0);
  const DecodeKernelSet& portable = PortableDecodeKernels();
  const bool inside =
      portable.decodeYuy2(tables, in.begin(), in.end(), expected.begin(), expected.end());
  portable.restoreMedian(expected.begin(), expected.end(), stride);
  {
    // The portable one-call kernel is held to the two portable steps first, so that they, and not
    // the kernel, are the standard for the vector levels below. It gets its own copy of the same
    // fill.
    Buffer composed(prefill, 0);
    EXPECT_EQ(portable.decodeYuy2Median(tables, in.begin(), in.end(), composed.begin(),
                                        composed.end(), stride),
              inside);
    EXPECT_EQ(composed.bytes(), expected.bytes()) << "portable, " << what;
  }
  for (KernelLevel level : FastLevels()) {
    for (std::size_t offset : {0, 3}) {
      Buffer from(data, offset);
      Buffer got(prefill, offset * 2);
      const bool answer = DecodeKernelsFor(level).decodeYuy2Median(
          tables, from.begin(), from.end(), got.begin(), got.end(), stride);
      if (got.bytes() != expected.bytes() || answer != inside) {
        ADD_FAILURE() << "decodeYuy2Median at " << LevelName(level) << ", " << what << ", "
                      << data.size() << " data bytes, " << outSize << " output bytes, stride "
                      << stride << ", offset " << offset;
        return false;
      }
    }
  }
  return true;
}

Bytes MedianStream(const EncodeTableSet& tables, const Bytes& frame, std::size_t stride) {
  // The stream is made the way the decoder undoes it: the predictor's residuals are encoded, and
  // the same stride has to be given to the restore. Residuals have the frame's size, so the bound
  // for the encoded size is taken from the frame.
  Bytes residuals(frame.size());
  PredictMedianYuy2(frame.data(), residuals.data(), frame.data() + frame.size(), stride);
  Bytes out(EncodedSizeBound(frame.size(), 4, LongestCode(tables)));
  std::uint8_t* end = EncodeYuy2(tables, residuals.data(), out.data(),
                                 residuals.data() + residuals.size(), out.data() + out.size(),
                                 nullptr);
  EXPECT_NE(end, nullptr);
  out.resize(end == nullptr ? 0 : static_cast<std::size_t>(end - out.data()));
  return out;
}

TEST(DecodeKernelSets, FusedMedianOfEveryStrideLengthAndCut) {
  if (FastLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  std::uint32_t seed = 900;
  for (const TableCase& tc : AllTableCases()) {
    const auto tables = TablesFor(tc);
    for (std::size_t width : {2, 3, 4, 6, 8, 10, 16, 17, 40, 64}) {
      for (std::size_t lines : {1, 2, 3, 9}) {
        for (std::size_t fields : {1, 2}) {
          // With two fields the row above is two lines up, so the stride doubles. Odd widths give
          // strides that are not whole groups, such as 6 bytes for width 3. With one line, or two
          // lines in fields, the frame ends before a second row begins.
          const std::size_t stride = 2 * width * fields;
          const bool noise = seed % 3 == 0;
          const Bytes frame = SourceFrame(2 * width * lines, seed++, noise);
          const Bytes stream = MedianStream(tables->encode, frame, stride);
          for (std::size_t extra : {0, 1, 2, 3}) {
            if (!FusedSameAsPortable(*tables->decode, stream, frame.size() + extra, stride,
                                     tc.name)) {
              return;
            }
          }
          if (!FusedSameAsPortable(*tables->decode, Bytes(stream.begin(), stream.begin() + stream.size() / 2),
                                   frame.size(), stride, tc.name + ", cut")) {
            return;
          }
        }
      }
    }
    // These strides do not come from a frame: 0, odd ones, ones within a group or just above it,
    // and one so large that adding to it wraps. 300 random bytes may or may not fill the 600
    // output bytes, depending on the table, so the answer has to match as well.
    for (std::size_t stride : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5},
                               std::size_t{6}, std::size_t{7}, std::size_t{100}, SIZE_MAX}) {
      if (!FusedSameAsPortable(*tables->decode, Random(300, seed++), 600, stride,
                               tc.name + ", garbage")) {
        return;
      }
    }
  }
}

TEST(DecodeKernelSets, FusedMedianOfCorpusFrames) {
  if (FastLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  const Bytes frame = ReadCorpus("720x576/flower.yuy2");
  if (frame.empty()) GTEST_SKIP() << "corpus frame not available";
  const TableCase tc{"yuy2Median", {}, TextSource(yuy2MedianTables)};
  const auto tables = TablesFor(tc);
  for (std::size_t fields : {1, 2}) {
    const std::size_t stride = 720 * 2 * fields;
    const Bytes stream = MedianStream(tables->encode, frame, stride);
    EXPECT_TRUE(FusedSameAsPortable(*tables->decode, stream, frame.size(), stride, "flower"));
    EXPECT_TRUE(FusedSameAsPortable(*tables->decode, Bytes(stream.begin(), stream.begin() + stream.size() / 3),
                                    frame.size(), stride, "flower cut"));
  }
}

// ---- YUV to RGB ------------------------------------------------------------------------

struct ConvertCase {
  // Besides naming the case in messages, the first letter is read by ConversionsOfCorpusFrames: a
  // name that begins with U gets the source with its bytes swapped to UYVY order. A new entry has
  // to keep to that.
  const char* name;
  YuvToRgbKernel DecodeKernelSet::*convert;
  std::size_t pixelBytes;
};
const ConvertCase kConverts[] = {{"Yuy2ToRgb24", &DecodeKernelSet::yuy2ToRgb24, 3},
                                 {"Yuy2ToRgb32", &DecodeKernelSet::yuy2ToRgb32, 4},
                                 {"UyvyToRgb24", &DecodeKernelSet::uyvyToRgb24, 3},
                                 {"UyvyToRgb32", &DecodeKernelSet::uyvyToRgb32, 4},
                                 {"Yuy2ToTopDownRgb24", &DecodeKernelSet::yuy2ToTopDownRgb24, 3},
                                 {"Yuy2ToTopDownRgba", &DecodeKernelSet::yuy2ToTopDownRgba, 4},
                                 {"UyvyToTopDownRgb24", &DecodeKernelSet::uyvyToTopDownRgb24, 3},
                                 {"UyvyToTopDownRgba", &DecodeKernelSet::uyvyToTopDownRgba, 4}};

bool ConvertSameAsPortable(const ConvertCase& c, const Bytes& src, std::size_t width,
                           std::size_t height) {
  const std::size_t line = 2 * width;
  // The output has no spare bytes, so a kernel that writes four bytes for a three-byte pixel, or a
  // whole vector at the end of a line, is caught at the last line. The source has to hold at least
  // 2 * width * height bytes, as its end is computed from these and not from its size.
  const std::size_t outSize = width * height * c.pixelBytes;
  Buffer in(src, 0);
  Buffer expected(Bytes(outSize, kUnwritten), 0);
  (PortableDecodeKernels().*c.convert)(in.begin(), expected.begin(), in.begin() + line * height, line);
  for (KernelLevel level : FastLevels()) {
    for (std::size_t offset : {0, 1, 2}) {
      Buffer from(src, offset);
      Buffer got(Bytes(outSize, kUnwritten), offset * 3);
      (DecodeKernelsFor(level).*c.convert)(from.begin(), got.begin(), from.begin() + line * height,
                                          line);
      if (got.bytes() != expected.bytes()) {
        ADD_FAILURE() << c.name << " at " << LevelName(level) << ", " << width << " x " << height
                      << ", offset " << offset;
        return false;
      }
    }
  }
  return true;
}

TEST(DecodeKernelSets, ConversionsOfEveryWidth) {
  if (FastLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  std::uint32_t seed = 3;
  for (const ConvertCase& c : kConverts) {
    for (std::size_t width = 1; width <= 70; ++width) {
      for (std::size_t height : {1, 2, 3}) {
        if (!ConvertSameAsPortable(c, Random(2 * width * height, seed++), width, height)) return;
      }
    }
    // Extremes of every sample: the clamps at both ends.
    for (std::size_t width : {16, 36, 720}) {
      Bytes extremes(2 * width * 2);
      // The formula gives three zeros and then three 255s, again and again: i * 7 / 3 is 0, 2, 4,
      // 7, 9, 11 for the first six. Against groups of four bytes that repeats after three groups:
      // 0 0 0 255, then 255 255 0 0, then 0 255 255 255, which drives the colour sums beyond both
      // ends.
      for (std::size_t i = 0; i < extremes.size(); ++i) extremes[i] = (i * 7 / 3) % 2 ? 255 : 0;
      EXPECT_TRUE(ConvertSameAsPortable(c, extremes, width, 2));
    }
  }
}

TEST(DecodeKernelSets, ConversionsOfCorpusFrames) {
  if (FastLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  const Bytes yuy2 = ReadCorpus("720x576/kite.yuy2");
  if (yuy2.empty()) GTEST_SKIP() << "corpus frame not available";
  Bytes uyvy = yuy2;
  for (std::size_t i = 0; i + 1 < uyvy.size(); i += 2) std::swap(uyvy[i], uyvy[i + 1]);
  for (const ConvertCase& c : kConverts) {
    EXPECT_TRUE(ConvertSameAsPortable(c, c.name[0] == 'U' ? uyvy : yuy2, 720, 576));
  }
}

// ---- The library's top-down R G B (A) layouts ----------------------------------------------

TEST(DecodeKernelSets, TopDownConversionsAreConversionsTurnedOver) {
  // The two arrays are paired by index, and odd indexes are the four-byte layouts, which
  // pixelBytes below depends on. The functions are called directly and not through a set: this
  // ties the portable top-down layouts to the bitmap ones, and the tests above tie the vector
  // kernels to the portable set.
  const YuvToRgbKernel bitmap[] = {Yuy2ToRgb24, Yuy2ToRgb32, UyvyToRgb24, UyvyToRgb32};
  const YuvToRgbKernel topDown[] = {Yuy2ToTopDownRgb24, Yuy2ToTopDownRgba, UyvyToTopDownRgb24,
                                    UyvyToTopDownRgba};
  std::uint32_t seed = 11;
  for (int k = 0; k < 4; ++k) {
    const std::size_t pixelBytes = k % 2 == 0 ? 3 : 4;
    for (std::size_t width : {1, 2, 7, 16, 33}) {
      for (std::size_t height : {1, 3}) {
        const Bytes src = Random(2 * width * height, seed++);
        const std::size_t line = 2 * width;
        Bytes converted(width * height * pixelBytes), got(converted.size());
        bitmap[k](src.data(), converted.data(), src.data() + src.size(), line);
        topDown[k](src.data(), got.data(), src.data() + src.size(), line);
        Bytes expected = TurnedOver(converted, width * pixelBytes, pixelBytes);
        // The library's RGBA of a stream without alpha is opaque.
        if (pixelBytes == 4) {
          // The bitmap converters write 0 in the fourth byte, so after turning over, the alpha has
          // to be put in by hand before the comparison.
          for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
        }
        EXPECT_EQ(got, expected) << k << ": " << width << " x " << height;
      }
    }
  }
}

struct TopDownRestoreCase {
  const char* name;
  RestoreTopDownKernel DecodeKernelSet::*restore;
  std::size_t pixelBytes;
  bool opaque;  // every fourth byte of the picture 255
};
const TopDownRestoreCase kTopDownRestores[] = {
    {"RestoreGradientTopDownRgb24", &DecodeKernelSet::restoreGradientTopDownRgb24, 3, false},
    {"RestoreGradientTopDownRgba", &DecodeKernelSet::restoreGradientTopDownRgba, 4, false},
    {"RestoreGradientTopDownOpaqueRgba", &DecodeKernelSet::restoreGradientTopDownOpaqueRgba, 4,
     true}};

// Every set's kernel, over the whole frame and in two parts, against RestoreGradient followed
// by the turn-over: the picture, the residuals left as they were, nothing written outside.
bool TopDownRestoreIsRestoreThenTurnOver(const TopDownRestoreCase& c, const Bytes& residuals,
                                         std::size_t lineBytes, std::size_t strideLines) {
  // The frame must consist of whole lines, and lineBytes must not be 0. The expected picture is
  // made by the plain gradient restore followed by the turn-over, so the portable kernel is
  // checked as well as the vector ones.
  const std::size_t lines = residuals.size() / lineBytes;
  Bytes restored = residuals;
  RestoreGradient(restored.data(), restored.data() + restored.size(), strideLines * lineBytes);
  Bytes picture = TurnedOver(restored, lineBytes, c.pixelBytes);
  if (c.opaque) {
    for (std::size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  }
  std::vector<std::pair<std::string, const DecodeKernelSet*>> sets = {
      {"portable", &PortableDecodeKernels()}};
  for (KernelLevel level : FastLevels()) sets.push_back({LevelName(level), &DecodeKernelsFor(level)});
  for (const auto& [level, set] : sets) {
    // The kernel is called twice in both cases. A split at `lines` gives the whole frame and then
    // an empty range; a split at half gives two parts. With a single line, half is 0, so the empty
    // range comes first. An empty range must change nothing.
    for (std::size_t split : {lines, lines / 2}) {
      // Source and picture are separate buffers at different odd starts. The source is compared at
      // the end too, since the second call reads the same residuals: a kernel that used them as
      // working space would harm later parts.
      Buffer frame(residuals, 1);
      Buffer got(Bytes(residuals.size(), kUnwritten), 3);
      (set->*c.restore)(frame.begin(), got.begin(), lineBytes, lines, strideLines, 0, split);
      (set->*c.restore)(frame.begin(), got.begin(), lineBytes, lines, strideLines, split, lines);
      if (frame.bytes() != residuals || got.bytes() != picture) {
        ADD_FAILURE() << c.name << " at " << level << ", " << lineBytes << " x " << lines
                      << ", stride " << strideLines << " lines, split at " << split;
        return false;
      }
    }
  }
  return true;
}

TEST(DecodeKernelSets, TopDownRestoresOfEveryWidthAndStride) {
  std::uint32_t seed = 5;
  for (const TopDownRestoreCase& c : kTopDownRestores) {
    for (std::size_t width = 1; width <= 40; ++width) {
      for (std::size_t lines : {1, 2, 5}) {
        // A stride of 6 lines is more than the tallest frame here has, so no line has one above
        // it. Strides of 1 and 2 are those of frames and fields, and 0 is the degenerate one, for
        // which RestoreGradient decides what is right.
        for (std::size_t strideLines : {0, 1, 2, 6}) {
          const std::size_t lineBytes = width * c.pixelBytes;
          if (!TopDownRestoreIsRestoreThenTurnOver(c, Random(lineBytes * lines, seed++), lineBytes,
                                                   strideLines)) {
            return;
          }
        }
      }
    }
  }
}

TEST(DecodeKernelSets, TopDownRestoresOfCorpusFrames) {
  const Bytes bgr = ReadCorpus("720x576/kite.bgr24");
  if (bgr.empty()) GTEST_SKIP() << "corpus frame not available";
  Bytes bgra;
  for (std::size_t i = 0; i + 3 <= bgr.size(); i += 3) {
    // The corpus frame has no alpha, so the green sample is repeated as the fourth byte. That
    // gives an alpha channel with real picture content, where a constant one would predict to
    // zeros and test little.
    bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], bgr[i + 1]});
  }
  for (const TopDownRestoreCase& c : kTopDownRestores) {
    const Bytes& frame = c.pixelBytes == 3 ? bgr : bgra;
    const std::size_t lineBytes = 720 * c.pixelBytes;
    Bytes residuals(frame.size());
    // The prediction uses two lines as its stride, and the comparison below passes 2 stride lines
    // to match. The residuals are therefore those of a real interlaced frame, mostly small, unlike
    // the random ones of the test above.
    PredictGradient(frame.data(), residuals.data(), frame.data() + frame.size(), 2 * lineBytes);
    EXPECT_TRUE(TopDownRestoreIsRestoreThenTurnOver(c, residuals, lineBytes, 2));
  }
}

struct InPlaceRestoreCase {
  const char* name;
  RestoreInPictureKernel DecodeKernelSet::*restore;
  std::size_t pixelBytes;
  bool opaque;  // every fourth byte of the picture 255
};
// restoreGradientTopDownInPlace stands here twice, with 3 and 4 bytes per pixel: it is told the
// length of a line and a range of byte columns but no pixel size, so one kernel serves both.
// pixelBytes is only used to build the frames.
const InPlaceRestoreCase kInPlaceRestores[] = {
    {"RestoreGradientTopDownInPlace", &DecodeKernelSet::restoreGradientTopDownInPlace, 3, false},
    {"RestoreGradientTopDownInPlace", &DecodeKernelSet::restoreGradientTopDownInPlace, 4, false},
    {"RestoreGradientTopDownOpaqueInPlace", &DecodeKernelSet::restoreGradientTopDownOpaqueInPlace,
     4, true}};

// Every set's kernel on the residual frame turned over (alpha anything for the opaque one),
// over the whole width and in bands of columns cut anywhere in a pixel, all lines at once and
// in two parts, against RestoreGradient followed by the turn-over: the picture, nothing
// written outside it.
bool InPlaceRestoreIsRestoreThenTurnOver(const InPlaceRestoreCase& c, const Bytes& residuals,
                                         std::size_t lineBytes, std::size_t strideLines) {
  Bytes restored = residuals;
  RestoreGradient(restored.data(), restored.data() + restored.size(), strideLines * lineBytes);
  Bytes picture = TurnedOver(restored, lineBytes, c.pixelBytes);
  if (c.opaque) {
    for (std::size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  }
  const std::size_t lines = residuals.size() / lineBytes;
  // The kernel starts from the residuals in the picture's own line and channel order and
  // overwrites them. The opaque kernel's alpha bytes are random residuals here, and its result
  // still has to be 255 in each of them.
  const Bytes start = TurnedOver(residuals, lineBytes, c.pixelBytes);
  std::vector<std::pair<std::string, const DecodeKernelSet*>> sets = {
      {"portable", &PortableDecodeKernels()}};
  for (KernelLevel level : FastLevels()) sets.push_back({LevelName(level), &DecodeKernelsFor(level)});
  // Edges are byte columns, not pixels: a line of 120 bytes is cut at 40 and 61, and in the last
  // banding after its first byte. The shortest line has 3 bytes and gives 0, 1, 2, 3, so the edges
  // stay in order and inside the line.
  const std::vector<std::vector<std::size_t>> bandings = {
      {0, lineBytes}, {0, lineBytes / 3, lineBytes / 2 + 1, lineBytes}, {0, 1, lineBytes}};
  for (const auto& [level, set] : sets) {
    for (const auto& edges : bandings) {
      for (std::size_t split : {lines, lines / 2}) {
        Buffer got(start, lineBytes % 7);
        // The bands of the first part of the lines are finished, from left to right, before the
        // second part begins. Each call thus finds the lines before its own restored over their
        // full width, and the columns to its left restored in its own lines.
        for (const auto& [from, to] : {std::pair{std::size_t{0}, split}, std::pair{split, lines}}) {
          for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
            (set->*c.restore)(got.begin(), lineBytes, lines, strideLines, from, to, edges[b],
                              edges[b + 1]);
          }
        }
        if (got.bytes() != picture) {
          ADD_FAILURE() << c.name << " at " << level << ", " << lineBytes << " x " << lines
                        << ", stride " << strideLines << " lines, " << edges.size() - 1
                        << " bands, split at " << split;
          return false;
        }
      }
    }
  }
  return true;
}

TEST(DecodeKernelSets, InPlaceTopDownRestoresOfEveryWidthStrideAndBand) {
  std::uint32_t seed = 9;
  for (const InPlaceRestoreCase& c : kInPlaceRestores) {
    for (std::size_t width = 1; width <= 40; ++width) {
      for (std::size_t lines : {1, 2, 5}) {
        for (std::size_t strideLines : {0, 1, 2, 6}) {
          const std::size_t lineBytes = width * c.pixelBytes;
          if (!InPlaceRestoreIsRestoreThenTurnOver(c, Random(lineBytes * lines, seed++),
                                                   lineBytes, strideLines)) {
            return;
          }
        }
      }
    }
  }
}

TEST(DecodeKernelSets, InPlaceTopDownRestoresOfCorpusFrames) {
  const Bytes bgr = ReadCorpus("720x576/kite.bgr24");
  if (bgr.empty()) GTEST_SKIP() << "corpus frame not available";
  Bytes bgra;
  for (std::size_t i = 0; i + 3 <= bgr.size(); i += 3) {
    bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], bgr[i + 1]});
  }
  for (const InPlaceRestoreCase& c : kInPlaceRestores) {
    const Bytes& frame = c.pixelBytes == 3 ? bgr : bgra;
    const std::size_t lineBytes = 720 * c.pixelBytes;
    Bytes residuals(frame.size());
    // The residuals are predicted in bitmap order with a stride of two lines;
    // InPlaceRestoreIsRestoreThenTurnOver turns them over itself before it calls the kernels.
    PredictGradient(frame.data(), residuals.data(), frame.data() + frame.size(), 2 * lineBytes);
    EXPECT_TRUE(InPlaceRestoreIsRestoreThenTurnOver(c, residuals, lineBytes, 2));
  }
}

// ---- 4:2:2 to 4:2:0 --------------------------------------------------------------------

// Every set's downsampling of random 4:2:2 lines, over every chroma line at once and in two
// parts, from and into exact-size buffers at odd places, against the portable whole frame.
TEST(DecodeKernelSets, DownsamplingTo420OfEveryWidthHeightAndOrder) {
  std::uint32_t seed = 17;
  // Every width up to 40, then lines of one or two 32-pixel blocks with 16-pixel blocks and a
  // rest behind them.
  std::vector<std::size_t> widths;
  // Widths are even only, since two pixels share a chroma pair. In the second list, 94 is 64 + 16
  // + 14 and 98 is 3 * 32 + 2, so blocks of both sizes are followed by a rest.
  for (std::size_t width = 2; width <= 40; width += 2) widths.push_back(width);
  for (std::size_t width : {46, 48, 62, 64, 94, 98}) widths.push_back(width);
  for (const Yuv420Order order : {Yuv420Order::kI420, Yuv420Order::kYv12, Yuv420Order::kNv12}) {
    for (std::size_t width : widths) {
      for (std::size_t height : {1, 2, 3, 5, 8, 12}) {
        for (const ChromaLines lines : {ChromaLines::Frame, ChromaLines::Fields}) {
          // Of the heights listed, only 8 and 12 are run in fields, because there the height has
          // to be a multiple of 4: each field needs an even number of lines to form its pairs.
          if (lines == ChromaLines::Fields && height % 4 != 0) continue;
          const Yuv420Planes planes = PlanesOf(order, width, height);
          const Bytes yuy2 = Random(2 * width * height, seed++);
          Bytes expected(planes.frameBytes, kUnwritten);
          Yuy2ToYuv420(yuy2.data(), expected.data(), planes, width, height, lines);
          const auto chromaLines = static_cast<std::size_t>(ChromaLineCount(height));
          std::vector<std::pair<std::string, const DecodeKernelSet*>> sets = {
              {"portable", &PortableDecodeKernels()}};
          for (KernelLevel level : FastLevels()) {
            sets.push_back({LevelName(level), &DecodeKernelsFor(level)});
          }
          for (const auto& [level, set] : sets) {
            // The split counts chroma lines, as the kernel's range does. One value gives the whole
            // frame and an empty second range, the other two halves, and together the calls must
            // fill the same bytes as Yuy2ToYuv420 does in one go, leaving any others at the fill
            // value.
            for (std::size_t split : {chromaLines, chromaLines / 2}) {
              Buffer in(yuy2, 1);
              Buffer out(Bytes(planes.frameBytes, kUnwritten), 3);
              set->yuy2ToYuv420(in.begin(), out.begin(), planes, width, height, lines, 0, split);
              set->yuy2ToYuv420(in.begin(), out.begin(), planes, width, height, lines, split,
                                chromaLines);
              ASSERT_EQ(out.bytes(), expected)
                  << level << ", order " << static_cast<int>(order) << ", " << width << " x "
                  << height << ", fields " << (lines == ChromaLines::Fields) << ", split "
                  << split;
              ASSERT_EQ(in.bytes(), yuy2);
            }
          }
        }
      }
    }
  }
}

// In place, every length (odd ones keep their last byte) and start, and lengths of many
// vectors with rests of every size: the bytes of the frame alone change, as the portable swap
// changes them.
TEST(DecodeKernelSets, SwapToUyvyOfEveryLengthAndStart) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 140; ++n) lengths.push_back(n);
  for (std::size_t n : {1023, 1024, 1026, 3840, 7681}) lengths.push_back(n);
  std::uint32_t seed = 31;
  for (const std::size_t n : lengths) {
    // The frame has one byte more at each end than the n to be swapped, and the swap starts at the
    // second byte. For the portable swap the two outer bytes are checked directly; for the others
    // the comparison of whole buffers covers them. With n = 0 only those two bytes exist.
    const Bytes frame = Random(n + 2, seed++);
    Bytes expected = frame;
    Yuy2ToUyvy(expected.data() + 1, n);
    ASSERT_EQ(expected.front(), frame.front());
    ASSERT_EQ(expected.back(), frame.back());
    for (KernelLevel level : FastLevels()) {
      // The swapped range starts one byte behind the buffer's start, so these offsets put it 1, 2,
      // 4 and 33 bytes into the allocation. The last one tests a start beyond a full 32-byte
      // vector.
      for (std::size_t offset : {0, 1, 3, 32}) {
        Buffer buffer(frame, offset);
        DecodeKernelsFor(level).yuy2ToUyvy(buffer.begin() + 1, n);
        ASSERT_EQ(buffer.bytes(), expected) << LevelName(level) << ", " << n << " bytes at "
                                            << offset;
      }
    }
  }
  // Y0 U Y1 V becomes U Y0 V Y1.
  Bytes pair = {0x10, 0x80, 0x11, 0x81};
  Yuy2ToUyvy(pair.data(), pair.size());
  EXPECT_EQ(pair, (Bytes{0x80, 0x10, 0x81, 0x11}));
}

// ---- Dispatch --------------------------------------------------------------------------

// The set's own list of members against what the tests above hold to the portable set at
// every level: the members of the case tables, and those a test of their own takes.
TEST(DecodeKernelSets, EveryMemberIsTestedAndSetAtEveryLevel) {
  std::string untested;
  // The list of members drives the test, so a kernel that is added to the list but to none of the
  // cases below is named in the failure. The lambda is generic because the members have different
  // function types.
  kDecodeKernelMembers.ForEach([&](const auto& member) {
    bool tested = false;
    auto covers = [&](auto field) {
      // Pointers to members of different types cannot be compared, so the comparison is compiled
      // only when the types agree. Agreement is not enough in itself: the decoders, for example,
      // share one type and are told apart by the value.
      if constexpr (std::is_same_v<decltype(field), decltype(member.field)>) {
        tested = tested || field == member.field;
      }
    };
    for (const DecoderCase& c : kDecoders) covers(c.decode);
    for (const RestoreCase& c : kRestores) covers(c.restore);
    for (const ConvertCase& c : kConverts) covers(c.convert);
    for (const TopDownRestoreCase& c : kTopDownRestores) covers(c.restore);
    for (const InPlaceRestoreCase& c : kInPlaceRestores) covers(c.restore);
    covers(&DecodeKernelSet::yuy2ToYuv420);       // DownsamplingTo420*
    covers(&DecodeKernelSet::yuy2ToUyvy);         // SwapToUyvy*
    covers(&DecodeKernelSet::decodeYuy2Median);   // FusedMedian*
    covers(&DecodeKernelSet::decodeRun);          // SymbolRun*
    covers(&DecodeKernelSet::decodeRuns);         // SymbolRunsFromEveryKindOfPlace
    covers(&DecodeKernelSet::restoreLeftRun);     // LeftRestore*
    covers(&DecodeKernelSet::decodeRgbTopDown);   // TopDownLeftDecoders*
    covers(&DecodeKernelSet::restoreMedianPart);  // MedianRestoreInParts
    // The names are gathered in one string, so a single failure lists each member that has no
    // test.
    if (!tested) untested += std::string(" ") + member.name;
    // The levels are not limited to what this processor runs. The pointers are only looked at and
    // never called, so the AVX2 set can be checked for gaps on a machine without AVX2.
    for (KernelLevel level : {KernelLevel::kPortable, KernelLevel::kSse2, KernelLevel::kAvx2}) {
      EXPECT_NE(DecodeKernelsFor(level).*member.field, nullptr)
          << member.name << " at " << LevelName(level);
    }
  });
  EXPECT_EQ(untested, "") << "members no test holds to the portable set";
}

TEST(DecodeKernelSets, OneSetPerLevel) {
  // Sets are compared by address, which shows that the same object is handed out and not an equal
  // copy. Callers here keep pointers to sets, and the selected set has to be the very one of the
  // active level.
  EXPECT_EQ(&DecodeKernelsFor(KernelLevel::kPortable), &PortableDecodeKernels());
  EXPECT_EQ(&SelectedDecodeKernels(), &DecodeKernelsFor(platform::ActiveKernelLevel()));
}

}  // namespace
}  // namespace vintrels
