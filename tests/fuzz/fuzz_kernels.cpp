// Every fast kernel set against the portable one on inputs the fuzzer chooses: the first byte
// picks a member of the kernel sets, the next ones its sizes (widths, strides of lines and of
// fields, lengths, starts and stops, capacities, parts, in place or apart, alignments), its
// code tables (from code lengths the input shapes, so long and one-bit codes occur) and its
// data (pixels, residuals, pictures made to defeat the fast median restore's carry guess,
// valid, cut, damaged or garbage streams). Each set runs on exact-size blocks of its own, so
// the sanitizer sees any access past them, with guard bytes before them for writes; any
// difference in output bytes, answers or bytes outside the documented range aborts.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decode/kernel_set.h"
#include "encode/kernel_set.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"
#include "tests/fuzz/fuzz_input.h"

using namespace vintrels;
using vintrels::fuzz::Input;
using platform::KernelLevel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Frames are capped so that one input stays well under a second with the sanitizers.
constexpr std::size_t kMaxBytes = 1 << 17;
// Payload fills are separate from this value: it is written only in front of a block's bytes and
// is what GuardIntact expects to find there.
constexpr std::uint8_t kGuard = 0xA5;
// The least guard in front of a block. Block adds its alignment offset to it, so with Offset's 0
// to 63 a block has 64 to 127 guard bytes.
constexpr std::size_t kGuardBytes = 64;

// ---- The sets ------------------------------------------------------------------------------

// The fast decoders' body once more, built here with the 32-bit hosts' bit window, so that the
// 32-bit Windows build's path is fuzzed on this host too.
#if defined(__SSE2__) && defined(__x86_64__)
#define VINTRELS_NARROW_WINDOW 1
}  // namespace
#include "decode/x86/fast_decode.h"
namespace {
// Tells DecodeLevels that the narrow-window decoders exist. The unnamed namespace is closed around
// the include above, as the header's own declarations would otherwise land inside it.
#define VINTRELS_FUZZ_NARROW_WINDOW 1
#endif

// One kernel set under the name that failure messages print. Both lists keep the portable set at
// index 0, and the comparison loops rely on that place.
template <class Set>
struct Level {
  const char* name;
  // Not owned. The lists are static and keep only this address, so the set has to live as long as
  // the process.
  const Set* set;
};

// Portable first, then every vector level this processor runs (and the 32-bit window).
const std::vector<Level<DecodeKernelSet>>& DecodeLevels() {
  // Built on the first call and kept. Index 0 supplies the expected results, and most loops start
  // at 1, so a level put in front of the portable one would become the reference.
  static const std::vector<Level<DecodeKernelSet>> levels = [] {
    std::vector<Level<DecodeKernelSet>> all;
    // The comparison below relies on the enumerators' order: a processor detected as kSse2 gets
    // the portable and SSE2 sets and skips AVX2.
    for (KernelLevel level : {KernelLevel::kPortable, KernelLevel::kSse2, KernelLevel::kAvx2}) {
      if (level <= platform::DetectedKernelLevel()) {
        all.push_back({platform::KernelLevelName(level), &DecodeKernelsFor(level)});
      }
    }
#if defined(VINTRELS_FUZZ_NARROW_WINDOW)
    // Static because the list stores its address: a plain local would be gone once the lambda
    // returns.
    static const DecodeKernelSet narrow = [] {
      // Members not replaced below stay portable, so for those this level merely compares the
      // portable kernel with itself.
      DecodeKernelSet set = PortableDecodeKernels();
      set.decodeYuy2 = x86::DecodeYuvFast<false>;
      set.decodeYuy2Left = x86::DecodeYuvFast<true>;
      // The template arguments follow the member's name: true first for the RGBA decoders, then
      // the bytes of an output pixel (3 for RGB24, 4 otherwise, as outBytes in kDecoders), then
      // true for the Decorr ones. A mix-up shows as a kernel difference.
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
    // Last in the list, so the vector levels report a difference they share with it first.
    all.push_back({"32-bit window", &narrow});
#endif
    return all;
  }();
  return levels;
}

// The encoders' list, in the same order but without a 32-bit window entry. It can be shorter than
// DecodeLevels(), so a loop must take its bound from the list it indexes.
const std::vector<Level<EncodeKernelSet>>& EncodeLevels() {
  static const std::vector<Level<EncodeKernelSet>> levels = [] {
    std::vector<Level<EncodeKernelSet>> all;
    for (KernelLevel level : {KernelLevel::kPortable, KernelLevel::kSse2, KernelLevel::kAvx2}) {
      if (level <= platform::DetectedKernelLevel()) {
        all.push_back({platform::KernelLevelName(level), &EncodeKernelsFor(level)});
      }
    }
    return all;
  }();
  return levels;
}

// The member under test, set before each case runs so that Fail can name it without every harness
// passing it along. It points at a name in kCases, which is never freed.
const char* currentMember = "";

// Reports a difference and aborts, which libFuzzer takes as a crash and saves the input for. The
// arguments go to vfprintf unchecked, so they must match the format: %zu for sizes, and a cast to
// unsigned long long for 64-bit values.
[[noreturn]] void Fail(const char* level, const char* format, ...) {
  std::fprintf(stderr, "kernel difference: %s at %s: ", currentMember, level);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::abort();
}

// ---- Blocks --------------------------------------------------------------------------------

// `size` bytes at `offset` into an allocation that ends where they end: a read or write past
// them is a sanitizer report, and guard bytes before them show a write below the start.
class Block {
 public:
  // Leaves no slack behind the payload. With size 10 and offset 5 the allocation is 64 + 5 + 10 =
  // 79 bytes, begin_ is at 69 and end() is the allocation's end, so a read of one byte more is
  // already outside it.
  Block(std::size_t size, std::size_t offset, std::uint8_t fill)
      : storage_(new std::uint8_t[kGuardBytes + offset + size]),
        begin_(storage_.get() + kGuardBytes + offset),
        size_(size) {
    std::memset(storage_.get(), kGuard, kGuardBytes + offset);
    // The expected and the tested output get the same fill, so bytes that neither kernel writes
    // compare equal and a byte written by just one of them shows, unless it happens to write the
    // fill value.
    std::memset(begin_, fill, size);
  }
  // A block holding a copy of `bytes`. Each kernel call gets such a copy, so a kernel that changes
  // its source cannot spoil the next level's input. The copy is skipped for an empty vector, whose
  // data() may be null.
  Block(const Bytes& bytes, std::size_t offset) : Block(bytes.size(), offset, 0) {
    if (!bytes.empty()) std::memcpy(begin_, bytes.data(), bytes.size());
  }
  // Gives a writable pointer even from a const Block: the run lambdas take their output as const
  // Block& and write through it.
  std::uint8_t* begin() const { return begin_; }
  std::uint8_t* end() const { return begin_ + size_; }
  std::size_t size() const { return size_; }
  // A copy of the payload, used to check that a source was left alone and to cut symbol runs to
  // their length.
  Bytes bytes() const { return Bytes(begin_, begin_ + size_); }
  // Blocks of different sizes are never the same. Guards and offsets play no part, so blocks at
  // different alignments can be compared.
  bool Same(const Block& other) const {
    return size_ == other.size_ && (size_ == 0 || std::memcmp(begin_, other.begin_, size_) == 0);
  }
  // Compares all bytes in front of the payload, the alignment offset included, with the guard
  // value.
  bool GuardIntact() const {
    // 128 bytes of reference for guards of at most 64 + 63 = 127. An offset above 64 would make
    // the comparison read past this vector, so Offset's range and this size belong together.
    static const Bytes guard(kGuardBytes + 64, kGuard);
    return std::memcmp(storage_.get(), guard.data(), static_cast<std::size_t>(begin_ - storage_.get())) == 0;
  }
  // Bytes [from, to) of both, cut to the block.
  bool SameIn(const Block& other, std::size_t from, std::size_t to) const {
    // Only the upper end is cut, and to this block's size: `other` must be at least as long. A
    // range that is empty or starts past the end counts as the same.
    to = std::min(to, size_);
    return from >= to || std::memcmp(begin_ + from, other.begin_ + from, to - from) == 0;
  }

 private:
  // Declared before begin_ because members are initialised in declaration order and begin_ is
  // computed from this pointer.
  std::unique_ptr<std::uint8_t[]> storage_;
  std::uint8_t* begin_;
  std::size_t size_;
};

// To be called after a kernel ran and before its blocks go. Sources are passed as well as outputs,
// since a stray write can land in front of either.
void CheckGuards(const char* level, std::initializer_list<const Block*> blocks) {
  for (const Block* b : blocks) {
    if (!b->GuardIntact()) Fail(level, "a byte before a buffer was written");
  }
}

// ---- Values from the input -----------------------------------------------------------------

std::size_t Offset(Input& in) { return in.Byte() % 64; }

// A size up to `limit`: small ones most often, around the vector widths and the decoders'
// chunks, then any, then near the limit.
std::size_t Size(Input& in, std::size_t limit) {
  // The top two bits choose the kind of size and the low six bits carry a value. 0x05 gives 5;
  // 0x45 gives 64 to 1087 from the next word; 0xC3 with a limit of 3200 gives 3200 - 3 = 3197. An
  // exhausted input reads as 0 and gives size 0.
  const std::uint8_t mode = in.Byte();
  std::size_t n = 0;
  switch (mode >> 6) {
    case 0: n = mode & 63; break;
    case 1: n = 64 + in.Word() % 1024; break;
    // Three bytes make a number up to 16,777,215, enough to reach kMaxBytes. The + 1 lets the
    // limit itself occur and keeps a limit of 0 from dividing by zero.
    case 2: n = (std::size_t{in.Word()} << 8 | in.Byte()) % (limit + 1); break;
    default: n = limit > (mode & 63) ? limit - (mode & 63) : 0; break;
  }
  // The first two kinds ignore the limit, so the cut here is what makes it hold for every caller.
  return n < limit ? n : limit;
}

// A small generator for bulk bytes the input only seeds.
struct Noise {
  std::uint64_t state;
  // The + 1 turns seed 0 into state 1. A xorshift state of 0 would stay 0, and an exhausted input
  // gives just that seed.
  explicit Noise(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // One xorshift step. The result is bits 16 to 47 of the new state, and the same seed repeats the
  // same sequence, so a saved input rebuilds the same data.
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
  }
};

// A 32-bit seed from four input bytes; bytes past the input's end count as 0.
std::uint64_t Seed(Input& in) { return std::uint64_t{in.Word()} << 16 | in.Word(); }

// ---- Pictures ------------------------------------------------------------------------------

// `n` bytes in lines of `line` bytes, of a kind the input picks. Besides the input's own
// bytes and noise, these are the structures that defeat a guess of the carry into a line
// from the line above: every line flat but each different, smooth gradients, flat then
// noise, alternating lines, lines all alike.
Bytes Picture(Input& in, std::size_t n, std::size_t line) {
  // The divisions by `line` below need it to be at least 1.
  if (line == 0) line = 1;
  const std::uint8_t kind = in.Byte();
  const std::uint8_t a = in.Byte(), b = in.Byte(), c = in.Byte();
  Noise noise(Seed(in));
  Bytes p(n);
  // One entry per line, and one more for a partial last line. Each value lies between 0 (the whole
  // line is noise) and `line` (the whole line is flat), and only kind 5 uses it.
  std::vector<std::size_t> flatUntil(n / line + 1);
  for (auto& f : flatUntil) f = noise.Next() % (line + 1);
  const std::uint8_t* own = nullptr;
  // Takes 1 to 961 bytes of the input, by the high four bits of `kind`, whatever kind is built.
  // Kind byte 0x30 is 48, so 48 % 12 = 0 picks the input's own bytes and 1 + 3 * 64 = 193 of them
  // are repeated over the picture.
  const std::size_t ownSize = in.Take(1 + (kind >> 4) * 64, own);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = i / line, x = i % line;
    // The factor is made odd, so modulo 256 the line values do not repeat within 256 lines. An
    // even factor would repeat sooner, and a factor of 0 would make the lines all alike.
    const auto rowValue = static_cast<std::uint8_t>(row * (a | 1) + (i % 4) * b);
    std::uint8_t v = 0;
    switch (kind % 12) {
      // The input may have run out before `own` was taken. The modulo needs at least one byte, so
      // the picture is then all zeros.
      case 0: v = ownSize == 0 ? 0 : own[i % ownSize]; break;
      case 1: v = static_cast<std::uint8_t>(noise.Next()); break;
      case 2: v = static_cast<std::uint8_t>(a + (i % 4) * b); break;  // flat
      case 3: v = rowValue; break;                                    // lines flat, all different
      case 4: v = static_cast<std::uint8_t>((x * a >> 4) + row * b + (i % 4) * c); break;  // gradient
      // Flat up to a column drawn for this line, noise from there to its end, so a line's
      // beginning tells nothing about its end.
      case 5: v = x < flatUntil[row] ? rowValue : static_cast<std::uint8_t>(noise.Next()); break;
      case 6: v = row % 2 ? a : b; break;                                           // alternating
      case 7: v = static_cast<std::uint8_t>(x * (a & 15) + (x >> 5) + c); break;     // lines alike
      case 8: v = static_cast<std::uint8_t>(128 + 40 * ((x / 64 + row / 3) % 3) + noise.Next() % 3); break;
      // A diagonal slope of up to 7 a byte, with noise from 0 up to the low two bits of b.
      case 9: v = static_cast<std::uint8_t>((x + row) * (a & 7) + noise.Next() % ((b & 3) + 1)); break;
      // Noise for the first 16 * c bytes of the whole picture and flat lines after it: c = 10
      // gives 160 noisy bytes, however long a line is.
      case 10: v = row * line + x < c * 16u ? static_cast<std::uint8_t>(noise.Next()) : rowValue; break;
      // Rises by a over every 256 bytes, straight across the line ends, while every second line is
      // lifted by c.
      default: v = static_cast<std::uint8_t>((i * a >> 8) + (row & 1) * c); break;  // slow ramp
    }
    p[i] = v;
  }
  // A few poked bytes.
  for (int k = in.Byte() % 4; k > 0 && n > 0; --k) p[in.Word() * 97u % n] = in.Byte();
  return p;
}

// A line length of whole units of `unit` bytes and a line count, their product within the cap.
struct Shape {
  // The bytes of one line and the number of lines. lineBytes is never 0 when it comes from
  // ShapeOf; lines may be 0, which gives an empty frame.
  std::size_t lineBytes, lines;
};
// Callers divide by lineBytes or take a modulo by it, so the width starts at 1 unit. Units here
// are 1 to 4 bytes, so a line has at most 3201 * 4 = 12,804 bytes, and at that width the cap
// leaves 131,072 / 12,804 = 10 lines.
Shape ShapeOf(Input& in, std::size_t unit) {
  std::size_t width = 1 + Size(in, 3200);
  if (width * unit > kMaxBytes) width = kMaxBytes / unit;
  std::size_t lines = Size(in, 64);
  if (lines * width * unit > kMaxBytes) lines = kMaxBytes / (width * unit);
  return {width * unit, lines};
}

// A stride for the frame-wide passes: a line, two under fields, or any.
std::size_t StrideOf(Input& in, std::size_t lineBytes) {
  // Strides need not suit the frame: 0, odd values and strides longer than the frame all occur,
  // and a fast kernel has to agree with the portable one on those too.
  switch (in.Byte() % 8) {
    case 0: case 1: case 2: return lineBytes;
    case 3: case 4: return 2 * lineBytes;
    case 5: return in.Byte() % 70;
    case 6: return in.Word();
    // Either one of the eight largest values, to catch an addition to the stride that wraps, or
    // within 4 bytes of a line. For lines under 4 bytes the second form can wrap as well: 2 + 0 -
    // 4 is SIZE_MAX - 1.
    default: return in.Byte() % 2 ? SIZE_MAX - in.Byte() % 8 : lineBytes + in.Byte() % 9 - 4;
  }
}

// ---- Code tables ---------------------------------------------------------------------------

struct Tables {
  // Encoder and decoder tables built from one source, so that streams written with one half can be
  // read with the other.
  EncodeTableSet encode{};
  DecodeTableSet decode{};
  // The longest code in `encode`, from which EncodedSizeBound works out the room a stream may
  // need. It has to be refreshed whenever the tables are rebuilt.
  int longest = 0;
};

// Complete code lengths: leaves of a binary tree split at places the input seeds. With `deep`
// a branch first grows to 31 bits, the longest code; with `oneBit` one symbol keeps a code of
// one bit and the rest share the other half.
void Lengths(Input& in, std::uint8_t (&lengths)[kSymbols]) {
  // One byte steers it all: bit 0 is `deep`, bit 1 `oneBit`, bits 2 to 4 the bias and bits 5 and 6
  // the order. 0x2B is deep and oneBit with bias 2 and descending lengths. Low bits 111 are taken
  // by the flat set below.
  const std::uint8_t shape = in.Byte();
  Noise noise(Seed(in));
  if (shape % 8 == 7) {
    std::memset(lengths, 8, kSymbols);  // no lookup entry holds two symbols
    return;
  }
  const bool deep = shape & 1, oneBit = shape & 2;
  // How many more leaves are drawn for each split. The shortest one drawn is split, so a high bias
  // gives lengths close to each other and bias 0 the most uneven ones.
  const int bias = (shape >> 2) % 8;
  // The depth of every leaf. A split turns a leaf of depth d into two of depth d + 1, so the sum
  // of 2^-depth stays 1. That keeps the code complete, which PickTables counts on when it aborts
  // on a failed build.
  std::vector<std::uint8_t> leaves = {0};
  std::size_t frozen = 0;  // leaves before this one are never split
  if (oneBit) {
    leaves = {1, 1};
    // Leaf 0 keeps its one-bit code, and every later split happens in the other half of the tree.
    frozen = 1;
  }
  // Splits the last leaf over and over: {1, 1}, {1, 2, 2}, {1, 2, 3, 3} and so on, until two
  // leaves reach kMaxCodeLength. The start {0} and the oneBit start {1, 1} both lead to this
  // chain.
  if (deep) {
    while (leaves.back() < kMaxCodeLength) {
      ++leaves.back();
      leaves.push_back(leaves.back());
    }
  }
  while (leaves.size() < kSymbols) {
    // At least 1, since at most one leaf is frozen and there are then two or more, so the modulo
    // below is defined.
    const std::size_t open = leaves.size() - frozen;
    std::size_t pick = frozen + noise.Next() % open;
    for (int k = 0; k < bias; ++k) {
      const std::size_t other = frozen + noise.Next() % open;
      if (leaves[other] < leaves[pick]) pick = other;
    }
    // A leaf at the longest length cannot be split, so another is drawn. Shorter open leaves
    // always remain: it would take 2^30 or more leaves for all of them to be 31 deep.
    if (leaves[pick] >= kMaxCodeLength) continue;
    ++leaves[pick];
    leaves.push_back(leaves[pick]);
  }
  // Longest codes on the low symbols, on the high ones, or anywhere.
  switch ((shape >> 5) % 4) {
    // Ascending order gives the low symbols the short codes and the high symbols the long ones;
    // the next case sorts the reversed range and so does the opposite.
    case 0: std::sort(leaves.begin(), leaves.end()); break;
    case 1: std::sort(leaves.rbegin(), leaves.rend()); break;
    default:
      // A Fisher-Yates shuffle, which only moves lengths about: the set of lengths stays complete
      // in any order.
      for (std::size_t i = kSymbols - 1; i > 0; --i) std::swap(leaves[i], leaves[noise.Next() % (i + 1)]);
      break;
  }
  std::copy(leaves.begin(), leaves.end(), lengths);
}

// The built-in and legacy sets, built once; or a set of three channels of fuzzed lengths,
// built through the table text as a stream header carries it.
const Tables& PickTables(Input& in) {
  // The result is a reference to static storage. The fixed sets last, but a fuzzed set is
  // overwritten by the next call that picks one, so a harness calls this once per input and keeps
  // no result across inputs.
  static const std::vector<std::unique_ptr<Tables>> fixed = [] {
    std::vector<std::unique_ptr<Tables>> sets;
    const TableSource sources[] = {
        TableSource::Text(yuy2LeftTables.bytes, yuy2LeftTables.bytes + yuy2LeftTables.size),
        TableSource::Text(yuy2MedianTables.bytes, yuy2MedianTables.bytes + yuy2MedianTables.size),
        TableSource::Text(rgbLeftDecorrTables.bytes,
                          rgbLeftDecorrTables.bytes + rgbLeftDecorrTables.size),
        TableSource::Text(rgbGradientDecorrTables.bytes,
                          rgbGradientDecorrTables.bytes + rgbGradientDecorrTables.size),
        TableSource::Legacy(LEGACY_TABLES_YUY2), TableSource::Legacy(LEGACY_TABLES_RGB)};
    for (const TableSource& source : sources) {
      auto t = std::make_unique<Tables>();
      // Both halves must build from the same source; a fixed source that fails is an error in the
      // tables themselves and no matter of the input, so it stops the run.
      if (!BuildEncodeTables(source, t->encode).valid || !BuildDecodeTables(source, t->decode).valid) {
        std::abort();
      }
      t->longest = LongestCode(t->encode);
      sets.push_back(std::move(t));
    }
    return sets;
  }();
  // Reused by every input that brings lengths of its own; both halves and `longest` are replaced
  // together below.
  static Tables fuzzed;
  const std::uint8_t choice = in.Byte();
  // Half of the byte's values pick one of the six fixed sets, by choice modulo 6. An exhausted
  // input reads 0 and gets the first.
  if (choice < 0x80) return *fixed[choice % fixed.size()];
  Bytes text;
  std::uint8_t lengths[kSymbols];
  for (int channel = 0; channel < kChannels; ++channel) {
    // With an even choice each channel draws its own lengths. With an odd one only channel 0 does,
    // and the others reuse what is still in `lengths`.
    if (channel == 0 || !(choice & 1)) Lengths(in, lengths);  // odd: one shape for all three
    // One text byte a symbol, with no attempt to shorten repeats. Lengths up to 31 fit in the low
    // five bits and leave 0x20 untouched: length 8 becomes 0x28.
    for (std::uint8_t length : lengths) text.push_back(static_cast<std::uint8_t>(0x20 | length));
  }
  const TableSource source = TableSource::Text(text.data(), text.data() + text.size());
  if (!BuildEncodeTables(source, fuzzed.encode).valid ||
      !BuildDecodeTables(source, fuzzed.decode).valid) {
    std::abort();  // complete lengths always build
  }
  fuzzed.longest = LongestCode(fuzzed.encode);
  return fuzzed;
}

// ---- Streams -------------------------------------------------------------------------------

Bytes Encoded(EncodeKernel encode, const Tables& t, const Bytes& src, std::size_t groupBytes) {
  // Codes `src` with room for the worst case under these tables. `encode` must read groups of
  // `groupBytes`, as the bound is worked out from that size. The bit count is not wanted here,
  // hence the null last argument.
  Bytes out(static_cast<std::size_t>(EncodedSizeBound(src.size(), groupBytes, t.longest)) + 4);
  std::uint8_t* end = encode(t.encode, src.data(), out.data(), src.data() + src.size(),
                             out.data() + out.size(), nullptr);
  // A null end means that the coder refused for lack of room. The room is the stated bound, so a
  // refusal here means that the bound or the coder is wrong.
  if (end == nullptr) std::abort();
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// A stream of `src` coded by the portable coder, then perhaps cut, damaged or lengthened; or
// garbage.
Bytes Damaged(Input& in, Bytes stream) {
  // The low bits choose the steps, and several can apply: 1 cuts, 2 pokes bytes, 4 appends, and 8
  // picks the appended value. 5 cuts the stream and then adds 0 to 8 zero bytes.
  const std::uint8_t how = in.Byte();
  // The + 1 lets the stream keep its full length, and a cut to 0 bytes is possible too. A word
  // reaches 65,535, so a longer stream is cut somewhere in that first stretch.
  if (how & 1 && !stream.empty()) stream.resize(in.Word() % (stream.size() + 1));
  if (how & 2) {
    // Up to seven bytes are changed. The mask always has its lowest bit set, so no poke leaves its
    // byte as it was.
    for (int k = in.Byte() % 8; k > 0 && !stream.empty(); --k) stream[in.Word() * 13u % stream.size()] ^= in.Byte() | 1;
  }
  // Appended after the pokes, so the new tail is plain zeros or ones.
  if (how & 4) stream.resize(stream.size() + in.Byte() % 9, (how & 8) ? 0xFF : 0x00);
  return stream;
}

Bytes StreamOf(Input& in, const Tables& t, EncodeKernel encode, std::size_t groupBytes,
               const Bytes& src) {
  // One value in eight takes the stream straight from the input and leaves `src` unused. An
  // exhausted input lands here as well and gives an empty stream, a case the decoders have to
  // agree on.
  if (in.Byte() % 8 == 0) {
    const std::uint8_t* bytes = nullptr;
    const std::size_t n = in.Take(Size(in, 4096), bytes);
    return Bytes(bytes, bytes + n);
  }
  return Damaged(in, Encoded(encode, t, src, groupBytes));
}

// ---- Decoders ------------------------------------------------------------------------------

struct DecoderKind {
  // A decoder with the coder that feeds it. Units on the two sides can differ in size: the RGB32
  // decoders turn 3 coded bytes into 4 output bytes, so stream sizes follow srcBytes and output
  // sizes outBytes.
  DecodeKernel DecodeKernelSet::*member;
  std::size_t outBytes;
  EncodeKernel encode;  // writes the streams it reads
  std::size_t srcBytes;
};
// The order is relied on twice: the variants in kCases index it, and FuzzDecodeRgbTopDown takes
// the six RGB entries from index 2 on.
const DecoderKind kDecoders[] = {
    {&DecodeKernelSet::decodeYuy2, 4, EncodeYuy2, 4},
    {&DecodeKernelSet::decodeYuy2Left, 4, EncodeYuy2Left, 4},
    {&DecodeKernelSet::decodeRgb24, 3, EncodeRgb24, 3},
    {&DecodeKernelSet::decodeRgb24Decorr, 3, EncodeRgb24Decorr, 3},
    {&DecodeKernelSet::decodeRgb32, 4, EncodeRgb24, 3},
    {&DecodeKernelSet::decodeRgb32Decorr, 4, EncodeRgb24Decorr, 3},
    {&DecodeKernelSet::decodeRgba, 4, EncodeRgba, 4},
    {&DecodeKernelSet::decodeRgbaDecorr, 4, EncodeRgbaDecorr, 4},
};

// Runs the portable decoder once for the expected bytes and answer, then every other level over
// its own copies of the same stream. Damaged streams matter as much as valid ones: whatever the
// portable decoder makes of them is the rule.
void FuzzDecoder(Input& in, int variant) {
  const DecoderKind& k = kDecoders[variant];
  const Tables& t = PickTables(in);
  const Shape shape = ShapeOf(in, k.srcBytes);
  const std::size_t units = shape.lineBytes * shape.lines / k.srcBytes;
  const Bytes stream = StreamOf(in, t, k.encode, k.srcBytes, Picture(in, units * k.srcBytes, shape.lineBytes));
  // Output of whole units, a partial last one, or far beyond what the data holds.
  std::size_t outSize = units * k.outBytes + in.Byte() % (k.outBytes + 1);
  // One time in 16 the output has nothing to do with the stream, so decoders meet both an output
  // that ends early and one that the data cannot fill.
  if (in.Byte() % 16 == 0) outSize = Size(in, kMaxBytes);
  const std::uint8_t fill = in.Byte();
  Block expectedIn(stream, 0), expected(outSize, 0, fill);
  // The portable run uses offset 0, since the alignment of a block must not influence the result.
  // The bool it returns is compared as strictly as the bytes.
  const bool inside = (DecodeLevels()[0].set->*k.member)(t.decode, expectedIn.begin(), expectedIn.end(),
                                                       expected.begin(), expected.end());
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    // Fresh blocks for each level, each at an alignment of its own taken from the input. The fill
    // equals the expected block's, so output left unwritten has to match too.
    Block data(stream, Offset(in)), got(outSize, Offset(in), fill);
    const bool answer = (DecodeLevels()[l].set->*k.member)(t.decode, data.begin(), data.end(), got.begin(), got.end());
    CheckGuards(DecodeLevels()[l].name, {&data, &got});
    // Both are checked since a decoder can write the right bytes and still report the wrong
    // answer; the message tells which of the two differed.
    if (!got.Same(expected) || answer != inside) {
      Fail(DecodeLevels()[l].name, "%zu data bytes, %zu output bytes: %s", stream.size(), outSize,
           answer != inside ? "other answer" : "other bytes");
    }
  }
}

// The left RGB decoders into the top-down picture, over whole and cut streams.
void FuzzDecodeRgbTopDown(Input& in, int) {
  // In the order of kDecoders from index 2 on, so one pick names both the restore and the matching
  // coder: pick 3 is LEFT_RGB32_DECORR here and decodeRgb32Decorr at index 5 there.
  const LeftRestore kinds[] = {LEFT_RGB24, LEFT_RGB24_DECORR, LEFT_RGB32,
                               LEFT_RGB32_DECORR, LEFT_RGBA, LEFT_RGBA_DECORR};
  const unsigned pick = in.Byte() % 6;
  const DecoderKind& k = kDecoders[2 + pick];  // the same order
  const Tables& t = PickTables(in);
  const Shape shape = ShapeOf(in, k.srcBytes);
  // In pixels, as the kernel takes it. Output sizes use outBytes, which for RGB32 is larger than
  // what a source line holds.
  const std::size_t width = shape.lineBytes / k.srcBytes, lines = shape.lines;
  Bytes stream = StreamOf(in, t, k.encode, k.srcBytes,
                          Picture(in, width * lines * k.srcBytes, shape.lineBytes));
  // A further cut, besides those of Damaged, that favours very short streams. Size never exceeds
  // the limit it is given, so this cannot lengthen the stream.
  if (in.Byte() % 4 == 0) stream.resize(Size(in, stream.size()));
  const std::uint8_t fill = in.Byte();
  Block expectedIn(stream, 0), expected(width * lines * k.outBytes, 0, fill);
  // The kernel gets no end for its output: the picture's size follows from width, lines and kind.
  // A write past it is caught by the block's exact allocation.
  const bool inside = DecodeLevels()[0].set->decodeRgbTopDown(
      kinds[pick], t.decode, expectedIn.begin(), expectedIn.end(), expected.begin(), width, lines);
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block data(stream, Offset(in)), got(width * lines * k.outBytes, Offset(in), fill);
    const bool answer = DecodeLevels()[l].set->decodeRgbTopDown(
        kinds[pick], t.decode, data.begin(), data.end(), got.begin(), width, lines);
    CheckGuards(DecodeLevels()[l].name, {&data, &got});
    if (!got.Same(expected) || answer != inside) {
      Fail(DecodeLevels()[l].name, "kind %d, %zu data bytes, %zux%zu: %s", kinds[pick],
           stream.size(), width, lines, answer != inside ? "other answer" : "other bytes");
    }
  }
}

// decodeYuy2 then restoreMedian, over streams of median residuals of pictures.
void FuzzDecodeMedian(Input& in, int) {
  const Tables& t = PickTables(in);
  const Shape shape = ShapeOf(in, 2);
  // Any stride, matching the lines or not; prediction and both restores get the same one, so an
  // undamaged stream is still a consistent case.
  const std::size_t stride = StrideOf(in, shape.lineBytes);
  const std::size_t n = shape.lineBytes * shape.lines;
  const Bytes picture = Picture(in, n, shape.lineBytes);
  Bytes residuals(n);
  // The portable predictor makes the residuals, which are then coded like a plain YUY2 frame, the
  // form that decodeYuy2Median undoes in one pass.
  PredictMedianYuy2(picture.data(), residuals.data(), picture.data() + n, stride);
  const Bytes stream = StreamOf(in, t, EncodeYuy2, 4, residuals);
  // Up to 3 bytes more than the picture, so the output may end in the middle of a group of four.
  const std::size_t outSize = n + in.Byte() % 4;
  const std::uint8_t fill = in.Byte();
  Block expectedIn(stream, 0), expected(outSize, 0, fill);
  // The portable set's member is the reference here, so the fused pass is compared between the
  // levels and not with a separate decode and restore.
  const bool inside = DecodeLevels()[0].set->decodeYuy2Median(t.decode, expectedIn.begin(), expectedIn.end(),
                                                         expected.begin(), expected.end(), stride);
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block data(stream, Offset(in)), got(outSize, Offset(in), fill);
    const bool answer = DecodeLevels()[l].set->decodeYuy2Median(t.decode, data.begin(), data.end(),
                                                           got.begin(), got.end(), stride);
    CheckGuards(DecodeLevels()[l].name, {&data, &got});
    if (!got.Same(expected) || answer != inside) {
      Fail(DecodeLevels()[l].name, "%zu data bytes, %zu output bytes, stride %zu: %s", stream.size(),
           outSize, stride, answer != inside ? "other answer" : "other bytes");
    }
  }
}

// ---- Symbol runs ---------------------------------------------------------------------------

struct CycleKind {
  // A symbol cycle with the coder that writes streams in it. `srcBytes` is the size of one source
  // unit of that coder.
  FastCycle cycle;
  EncodeKernel encode;
  std::size_t srcBytes;
};
const CycleKind kCycles[] = {{FAST_CYCLE_YUY2, EncodeYuy2, 4},
                             {FAST_CYCLE_RGB, EncodeRgb24, 3},
                             {FAST_CYCLE_RGB_DECORR, EncodeRgb24Decorr, 3},
                             {FAST_CYCLE_RGBA, EncodeRgba, 4},
                             {FAST_CYCLE_RGBA_DECORR, EncodeRgbaDecorr, 4}};

// The stream and everything needed to choose places in it, shared by the single-run and the
// several-run harness.
struct RunSetup {
  // Points into PickTables' static storage, so a second call of PickTables while this is in use
  // could change the tables under the stream.
  const Tables* tables;
  FastCycle cycle;
  // The symbols in one turn of the cycle; a valid phase is below this number, and PlaceOf also
  // tries the number itself.
  unsigned phases;
  Bytes stream;
  std::size_t symbols;  // what the frame holds
};

RunSetup RunStream(Input& in) {
  const CycleKind& c = kCycles[in.Byte() % 5];
  RunSetup s;
  s.tables = &PickTables(in);
  s.cycle = c.cycle;
  s.phases = static_cast<unsigned>(kFastCycleShapes[c.cycle].phases);
  const Shape shape = ShapeOf(in, c.srcBytes);
  const std::size_t units = shape.lineBytes * shape.lines / c.srcBytes;
  s.stream = StreamOf(in, *s.tables, c.encode, c.srcBytes, Picture(in, units * c.srcBytes, shape.lineBytes));
  // The first unit is not coded as symbols: runs start at bit 32, behind it. Ten units in a cycle
  // of four phases leave 9 * 4 = 36 symbols. Zero units are handled apart, as 0 - 1 would wrap
  // around.
  s.symbols = units == 0 ? 0 : (units - 1) * s.phases;
  return s;
}

// Where the serial decoder starts symbol `index`.
StreamPlace Boundary(const RunSetup& s, std::size_t index) {
  // At least one byte, since data() of an empty vector may be null. The portable run decodes at
  // most `index` symbols without a stop, and where it ends is the wanted place; in a cut stream it
  // can end before that many.
  Bytes sink(index == 0 ? 1 : index);
  return DecodeSymbolRun(s.tables->decode, s.cycle, s.stream.data(), s.stream.data() + s.stream.size(),
                         {32, 0}, UINT64_MAX, sink.data(), index).end;
}

// Picks where a run starts: often a true symbol boundary, but also places inside a code, at or
// past the end of the data, and with a phase outside the cycle. All levels must treat such places
// as the portable kernel does.
StreamPlace PlaceOf(Input& in, const RunSetup& s) {
  const std::uint64_t dataBits = 8 * std::uint64_t{s.stream.size()};
  const std::uint8_t how = in.Byte();
  switch (how % 8) {
    case 0: case 1: case 2: return Boundary(s, in.Word() % (s.symbols + 1));
    // Right behind the raw first unit, with the cycle at its beginning, where a whole frame's
    // decoding starts.
    case 3: return {32, 0};
    case 4: return {0, 0};
    // The bit can lie up to 63 past the data, and the phase can equal s.phases, one more than the
    // last valid one. FuzzDecodeRuns has a rule of its own for such a phase.
    case 5: return {in.Word() % (dataBits + 64), static_cast<unsigned>(in.Byte() % (s.phases + 1))};
    // At the end of the data or up to 255 bits past it, where there is nothing left to read.
    case 6: return {dataBits + in.Byte(), in.Byte() % s.phases};
    // `how` is 7 or 15 modulo 16 in this case, so the place is bit 2^39 or 2^47. A kernel that
    // keeps bit positions in 32 bits would take it for bit 0.
    default: return {std::uint64_t{1} << (32 + how % 16), 0};
  }
}

// Picks where a run should stop, which may be no stop at all, the end of the data, a symbol
// boundary, or a bit in the middle of a code.
std::uint64_t StopOf(Input& in, const RunSetup& s, StreamPlace from) {
  const std::uint64_t dataBits = 8 * std::uint64_t{s.stream.size()};
  switch (in.Byte() % 8) {
    case 0: return UINT64_MAX;
    case 1: return dataBits;
    case 2: return Boundary(s, in.Word() % (s.symbols + 1)).bit;
    case 3: return from.bit + in.Byte();
    // A stop at the start itself, and in the next case one bit before it: the run has nothing to
    // do. A start at bit 0 keeps 0, as one less would wrap to the largest stop.
    case 4: return from.bit;
    case 5: return from.bit > 0 ? from.bit - 1 : 0;
    default: return in.Word() % (dataBits + 64);
  }
}

// From more room than the frame has symbols, where the stop or the data ends the run, down to 0 to
// 39 symbols, where the room does.
std::size_t CapacityOf(Input& in, const RunSetup& s) {
  switch (in.Byte() % 4) {
    case 0: return s.symbols + 64;
    case 1: return in.Byte() % 40;
    default: return Size(in, s.symbols + 64);
  }
}

// What one run reported and the symbols it counted, cut to that count so that two outcomes can be
// compared whole.
struct RunOutcome {
  SymbolRun run;
  Bytes symbols;
};

RunOutcome SingleRun(DecodeRunKernel kernel, const RunSetup& s, StreamPlace from, std::uint64_t stop,
                     std::size_t capacity, std::size_t dataOffset, std::size_t outOffset,
                     const char* level) {
  // The output block has exactly `capacity` bytes, so a kernel that stores whole vectors must not
  // let one reach past its room.
  Block data(s.stream, dataOffset), out(capacity, outOffset, 0xEE);
  const SymbolRun run = kernel(s.tables->decode, s.cycle, data.begin(), data.end(), from, stop, out.begin(), capacity);
  CheckGuards(level, {&data, &out});
  // Checked before the resize below, which would otherwise fill up the missing symbols with zeros
  // and hide the false count.
  if (run.symbols > capacity) Fail(level, "a run wrote %zu symbols into room for %zu", run.symbols, capacity);
  Bytes symbols = out.bytes();
  // Drops the bytes after the counted symbols. A kernel may leave anything in the room it did not
  // use, and the comparison does not see it.
  symbols.resize(run.symbols);
  return {run, symbols};
}

// The end's bit and phase matter as much as the symbols, since the next run continues from them.
bool SameRun(const RunOutcome& a, const RunOutcome& b) {
  return a.run.end.bit == b.run.end.bit && a.run.end.phase == b.run.end.phase &&
         a.run.symbols == b.run.symbols && a.symbols == b.symbols;
}

void FuzzDecodeRun(Input& in, int) {
  const RunSetup s = RunStream(in);
  // The order of these draws matters: StopOf places some stops relative to the start chosen here.
  const StreamPlace from = PlaceOf(in, s);
  const std::uint64_t stop = StopOf(in, s, from);
  const std::size_t capacity = CapacityOf(in, s);
  // The portable run goes through SingleRun as well, so its guards and its count are checked like
  // those of the others.
  const RunOutcome expected = SingleRun(DecodeLevels()[0].set->decodeRun, s, from, stop, capacity, 0, 0, "portable");
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    const RunOutcome got = SingleRun(DecodeLevels()[l].set->decodeRun, s, from, stop, capacity,
                                     Offset(in), Offset(in), DecodeLevels()[l].name);
    if (!SameRun(got, expected)) {
      Fail(DecodeLevels()[l].name,
           "%zu data bytes, from bit %llu phase %u, stop %llu, capacity %zu: bit %llu phase %u "
           "%zu symbols, portable bit %llu phase %u %zu symbols",
           s.stream.size(), (unsigned long long)from.bit, from.phase, (unsigned long long)stop,
           capacity, (unsigned long long)got.run.end.bit, got.run.end.phase, got.run.symbols,
           (unsigned long long)expected.run.end.bit, expected.run.end.phase, expected.run.symbols);
    }
  }
}

// Several runs driven to their ends through decodeRuns, call after call, as the pieces drive
// them: each must come out as the portable single run from its place.
void FuzzDecodeRuns(Input& in, int) {
  const RunSetup s = RunStream(in);
  // One to six runs over the same stream, each with its own start, stop and room. They are
  // independent, so they may overlap or be equal.
  const std::size_t count = 1 + in.Byte() % 6;
  struct Request {
    StreamPlace from;
    std::uint64_t stop;
    std::size_t capacity;
  };
  std::vector<Request> requests(count);
  for (Request& r : requests) {
    r.from = PlaceOf(in, s);
    r.stop = StopOf(in, s, r.from);
    r.capacity = CapacityOf(in, s);
  }
  // The reference is the portable decodeRun, a different member from the one under test: driving
  // runs together must give what each would give alone.
  std::vector<RunOutcome> expected;
  for (const Request& r : requests) {
    expected.push_back(SingleRun(DecodeLevels()[0].set->decodeRun, s, r.from, r.stop, r.capacity, 0, 0, "portable"));
  }
  // Starts at the portable level, unlike most loops here, because its decodeRuns has to be checked
  // against the single runs too.
  for (const auto& level : DecodeLevels()) {
    Block data(s.stream, Offset(in));
    // The progress of one run between calls: where to go on in the stream, how many symbols it has
    // so far, and its own exact-size output.
    struct Driven {
      std::unique_ptr<Block> out;
      StreamPlace at;
      std::size_t written = 0;
      bool done = false;
    };
    std::vector<Driven> runs(count);
    for (std::size_t k = 0; k < count; ++k) {
      runs[k].out = std::make_unique<Block>(requests[k].capacity, Offset(in), 0xEE);
      runs[k].at = requests[k].from;
    }
    // Every round hands the unfinished runs to the kernel again, each from where the last call
    // left it, and ends once none is left.
    for (int calls = 0;; ++calls) {
      std::vector<SymbolRunRequest> batch;
      // Maps a place in the batch back to its run. With runs 0 and 2 unfinished, batch entry 1 is
      // run 2.
      std::vector<std::size_t> of;
      for (std::size_t k = 0; k < count; ++k) {
        if (runs[k].done) continue;
        SymbolRunRequest r;
        r.from = runs[k].at;
        r.stopBit = requests[k].stop;
        // Continues behind the symbols already written, with the room reduced by as much; the stop
        // is absolute and stays.
        r.out = runs[k].out->begin() + runs[k].written;
        r.capacity = requests[k].capacity - runs[k].written;
        batch.push_back(r);
        of.push_back(k);
      }
      if (batch.empty()) break;
      if (calls > 100000) Fail(level.name, "runs that never end");
      level.set->decodeRuns(s.tables->decode, s.cycle, data.begin(), data.end(), batch.data(), batch.size());
      bool ended = false;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        Driven& d = runs[of[i]];
        const Request& r = requests[of[i]];
        const SymbolRun& got = batch[i].result;
        // Compared with the room left and before the sum is updated, so that `written` never
        // exceeds the capacity and the subtraction cannot wrap.
        if (got.symbols > r.capacity - d.written) Fail(level.name, "a run wrote past its room");
        d.written += got.symbols;
        d.at = got.end;
        // A run that stands still with room left and its stop ahead has a phase outside the
        // cycle: it decodes nothing, as the single run does.
        const bool still = got.symbols == 0 && d.at.bit < r.stop && d.written < r.capacity;
        // A run is over at its stop, with its room full, or with a phase outside the cycle.
        // Standing still counts only when the run is alone in the batch: among others it may have
        // made no progress just because the call returned for another run that ended.
        d.done = d.at.bit >= r.stop || d.written == r.capacity || d.at.phase >= s.phases ||
                 (still && batch.size() == 1);
        ended = ended || d.done;
      }
      // Demands that each call finishes at least one run, or a driver could loop for ever. With
      // this rule the loop makes at most as many calls as there are runs.
      if (!ended) Fail(level.name, "a call of decodeRuns ended none of its %zu runs", batch.size());
    }
    CheckGuards(level.name, {&data});
    for (std::size_t k = 0; k < count; ++k) {
      CheckGuards(level.name, {runs[k].out.get()});
      Bytes symbols = runs[k].out->bytes();
      symbols.resize(runs[k].written);
      // The last place and the total over all calls form one run, to be compared with the single
      // call's outcome.
      const RunOutcome got{{runs[k].at, runs[k].written}, symbols};
      if (!SameRun(got, expected[k])) {
        Fail(level.name,
             "run %zu of %zu, %zu data bytes, from bit %llu phase %u, stop %llu, capacity %zu: "
             "bit %llu phase %u %zu symbols, the single run bit %llu phase %u %zu symbols",
             k, count, s.stream.size(), (unsigned long long)requests[k].from.bit,
             requests[k].from.phase, (unsigned long long)requests[k].stop, requests[k].capacity,
             (unsigned long long)got.run.end.bit, got.run.end.phase, got.run.symbols,
             (unsigned long long)expected[k].run.end.bit, expected[k].run.end.phase,
             expected[k].run.symbols);
      }
    }
  }
}

void FuzzRestoreLeftRun(Input& in, int) {
  // Symbols read and bytes written for each unit. The RGB32 kinds read 3 symbols and write 4
  // bytes, so input and output are sized separately.
  const struct {
    LeftRestore kind;
    std::size_t symbolsPer, bytesPer;
  } kinds[] = {{LEFT_YUY2, 4, 4},  {LEFT_RGB24, 3, 3}, {LEFT_RGB24_DECORR, 3, 3},
               {LEFT_RGB32, 3, 4}, {LEFT_RGB32_DECORR, 3, 4}, {LEFT_RGBA, 4, 4},
               {LEFT_RGBA_DECORR, 4, 4}, {LEFT_RGB24_TO_RGB, 3, 3},
               {LEFT_RGB24_DECORR_TO_RGB, 3, 3}, {LEFT_RGB32_TO_RGBA, 3, 4},
               {LEFT_RGB32_DECORR_TO_RGBA, 3, 4}, {LEFT_RGBA_TO_RGBA, 4, 4},
               {LEFT_RGBA_DECORR_TO_RGBA, 4, 4}};
  const auto& k = kinds[in.Byte() % (sizeof kinds / sizeof kinds[0])];
  // At most 32,768 units, so that even 4 bytes a unit stay within kMaxBytes.
  const std::size_t units = Size(in, kMaxBytes / 4);
  // The line length only shapes the data: the kernel sees one run without lines.
  const Bytes symbols = Picture(in, units * k.symbolsPer, 4 * (1 + in.Byte()));
  // The unit in front of the run, from which the sums go on. The kernel replaces it with the run's
  // last unit, which is how one run hands over to the next.
  std::uint8_t start[4];
  for (auto& b : start) b = in.Byte();
  const std::uint8_t fill = in.Byte();
  Block expectedIn(symbols, 0), expected(units * k.bytesPer, 0, fill);
  std::uint8_t expectedLast[4];
  std::memcpy(expectedLast, start, 4);
  DecodeLevels()[0].set->restoreLeftRun(k.kind, expectedIn.begin(), units, expected.begin(), expectedLast);
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block from(symbols, Offset(in)), got(units * k.bytesPer, Offset(in), fill);
    std::uint8_t last[4];
    // Each level needs a copy of its own, since the kernel overwrites it. Reusing one would start
    // the second level from the first one's last unit.
    std::memcpy(last, start, 4);
    DecodeLevels()[l].set->restoreLeftRun(k.kind, from.begin(), units, got.begin(), last);
    CheckGuards(DecodeLevels()[l].name, {&from, &got});
    // A wrong last unit would leave this run's bytes right and spoil the one after it, so it is
    // compared on its own.
    if (!got.Same(expected) || std::memcmp(last, expectedLast, 4) != 0) {
      Fail(DecodeLevels()[l].name, "kind %d, %zu units: %s", k.kind, units,
           got.Same(expected) ? "other last unit" : "other bytes");
    }
  }
}

// ---- Restores ------------------------------------------------------------------------------

// Residuals for a restore: the input's own bytes or a picture taken as residuals, or the
// residuals of a picture under the pass the restore inverts.
Bytes Residuals(Input& in, std::size_t n, std::size_t line, std::size_t stride, bool median) {
  // Three times in four the residuals come from a real prediction, so restoring them gives a
  // picture again; otherwise the bytes are arbitrary and the sums wrap freely. The predictors
  // called here are the portable functions, whichever level is tested later.
  const bool predicted = in.Byte() % 4 != 0;
  Bytes picture = Picture(in, n, line);
  if (!predicted) return picture;
  Bytes residuals(n);
  if (median) {
    PredictMedianYuy2(picture.data(), residuals.data(), picture.data() + n, stride);
  } else {
    PredictGradient(picture.data(), residuals.data(), picture.data() + n, stride);
  }
  return residuals;
}

// The whole-frame restores, in place: the residuals are overwritten by the picture, so each level
// starts from its own copy of the frame.
void FuzzRestore(Input& in, int variant) {
  RestoreKernel DecodeKernelSet::*member =
      variant == 0 ? &DecodeKernelSet::restoreGradient : &DecodeKernelSet::restoreMedian;
  // The gradient is tried with units of 1 to 4 bytes; the median works on YUY2 and gets pixels of
  // 2.
  const Shape shape = ShapeOf(in, variant == 0 ? 1 + in.Byte() % 4 : 2);
  const std::size_t stride = StrideOf(in, shape.lineBytes);
  // Up to 3 bytes behind the last whole line, so that the frame's length need not be a multiple of
  // a line or a group.
  const std::size_t n = shape.lineBytes * shape.lines + in.Byte() % 4;
  const Bytes frame = Residuals(in, n, shape.lineBytes, stride, variant == 1);
  Block expected(frame, 0);
  (DecodeLevels()[0].set->*member)(expected.begin(), expected.end(), stride);
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block got(frame, Offset(in));
    (DecodeLevels()[l].set->*member)(got.begin(), got.end(), stride);
    CheckGuards(DecodeLevels()[l].name, {&got});
    if (!got.Same(expected)) Fail(DecodeLevels()[l].name, "%zu bytes, stride %zu", n, stride);
  }
}

// The median restore part after part, in order, from the frame itself or from residuals kept
// apart, every set in step: after each part every frame must be the portable one's around the
// part (a wider stray write shows in the whole frame at the end).
void FuzzRestoreMedianPart(Input& in, int) {
  const Shape shape = ShapeOf(in, 2);
  const std::size_t stride = StrideOf(in, shape.lineBytes);
  const std::size_t n = shape.lineBytes * shape.lines + in.Byte() % 4;
  const Bytes frame = Residuals(in, n, shape.lineBytes, stride, true);
  // Says where a part's residuals come from: a separate block, or the frame itself, where each
  // part is overwritten as it is restored.
  const bool apart = in.Byte() % 2;
  const std::uint8_t fill = in.Byte();
  // One frame per level, kept over all parts, because every part is predicted from lines that the
  // earlier parts restored.
  std::vector<std::unique_ptr<Block>> frames;
  for (std::size_t l = 0; l < DecodeLevels().size(); ++l) {
    frames.push_back(std::make_unique<Block>(frame, l == 0 ? 0 : Offset(in)));
    // Apart, only the raw first group is there; the rest comes from the residuals.
    if (apart && n > 4) std::memset(frames.back()->begin() + 4, fill, n - 4);
  }
  // Drawn once in front of the loop, so parts of the default kind all have one size, 1 to 2332
  // bytes, as they would in a regular split.
  const std::uint8_t unit = in.Byte();
  for (std::size_t from = 0; from < n;) {
    std::size_t to = 0;
    switch (in.Byte() % 6) {
      case 0: to = from + 1 + in.Byte() % 97; break;
      // Ends at a multiple of the stride: from 10 with stride 8 and a zero byte, (1 + 1) * 8 = 16.
      // A stride of 0 counts as 1 to allow the division, and a product that wraps is put right by
      // the clamp below.
      case 1: to = (from / std::max<std::size_t>(stride, 1) + 1 + in.Byte() % 4) * std::max<std::size_t>(stride, 1); break;
      case 2: to = from + (1 + in.Byte() % 8) * std::max<std::size_t>(shape.lineBytes, 1) + in.Byte() % 8; break;
      case 3: to = n; break;
      // Ends on a multiple of four and past `from`: from 5 with a zero word, 9 / 4 * 4 = 8.
      case 4: to = (from + 4 + in.Word() % 4096) / 4 * 4; break;
      default: to = from + 1 + (unit & 0x3F) * 37; break;
    }
    // Every part advances by at least one byte and ends within the frame. The first is what makes
    // the loop end, even for a target that wrapped.
    to = std::min(std::max(to, from + 1), n);
    // Taken from the untouched `frame`, since the frames being restored may hold picture bytes or
    // the fill there by now. The exact size catches a read past the part's residuals.
    const Bytes residuals(frame.begin() + static_cast<std::ptrdiff_t>(from),
                          frame.begin() + static_cast<std::ptrdiff_t>(to));
    // Level 0 goes first in each round, so frames[0] already holds the expected state of this part
    // when the others are compared with it.
    for (std::size_t l = 0; l < DecodeLevels().size(); ++l) {
      Block part(residuals, l == 0 ? 0 : Offset(in));
      Block& f = *frames[l];
      DecodeLevels()[l].set->restoreMedianPart(f.begin(), f.end(), from, to, stride,
                                             apart ? part.begin() : f.begin() + from);
      CheckGuards(DecodeLevels()[l].name, {&f, &part});
      // A window from 64 bytes before the part to 4096 after it, so many small parts do not each
      // cost a whole-frame comparison. The bytes behind matter because in place they are the next
      // parts' residuals.
      if (l > 0 && !f.SameIn(*frames[0], from > 64 ? from - 64 : 0, to + 4096)) {
        Fail(DecodeLevels()[l].name, "%zu bytes, stride %zu, %s, part [%zu, %zu)", n, stride,
             apart ? "apart" : "in place", from, to);
      }
    }
    from = to;
  }
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    if (!frames[l]->Same(*frames[0])) {
      Fail(DecodeLevels()[l].name, "%zu bytes, stride %zu, %s: other bytes away from the parts", n,
           stride, apart ? "apart" : "in place");
    }
  }
}

// ---- Conversions ---------------------------------------------------------------------------

const struct {
  // A conversion and the bytes of its output pixel. The variants in kCases are indexes into this
  // table.
  YuvToRgbKernel DecodeKernelSet::*member;
  std::size_t pixelBytes;
} kConverts[] = {{&DecodeKernelSet::yuy2ToRgb24, 3},        {&DecodeKernelSet::yuy2ToRgb32, 4},
                 {&DecodeKernelSet::uyvyToRgb24, 3},        {&DecodeKernelSet::uyvyToRgb32, 4},
                 {&DecodeKernelSet::yuy2ToTopDownRgb24, 3}, {&DecodeKernelSet::yuy2ToTopDownRgba, 4},
                 {&DecodeKernelSet::uyvyToTopDownRgb24, 3}, {&DecodeKernelSet::uyvyToTopDownRgba, 4}};

void FuzzConvert(Input& in, int variant) {
  const auto& c = kConverts[variant];
  const Shape shape = ShapeOf(in, 2);
  // In pixels, at 2 bytes each in the source.
  const std::size_t width = shape.lineBytes / 2;
  // A partial line after the whole ones is not converted.
  const std::size_t n = shape.lineBytes * shape.lines + (in.Byte() % 4 == 0 ? in.Byte() % shape.lineBytes : 0);
  const Bytes src = Picture(in, n, shape.lineBytes);
  // Room for the whole lines only, so a kernel that converts the partial line as well writes past
  // the block.
  const std::size_t outSize = width * shape.lines * c.pixelBytes;
  const std::uint8_t fill = in.Byte();
  Block expectedIn(src, 0), expected(outSize, 0, fill);
  (DecodeLevels()[0].set->*c.member)(expectedIn.begin(), expected.begin(), expectedIn.end(), shape.lineBytes);
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block from(src, Offset(in)), got(outSize, Offset(in), fill);
    (DecodeLevels()[l].set->*c.member)(from.begin(), got.begin(), from.end(), shape.lineBytes);
    CheckGuards(DecodeLevels()[l].name, {&from, &got});
    if (!got.Same(expected)) Fail(DecodeLevels()[l].name, "width %zu, %zu lines, %zu bytes", width, shape.lines, n);
  }
}

// Cuts of [0, count) into parts in order, as the input picks them.
std::vector<std::size_t> Cuts(Input& in, std::size_t count) {
  // The first cut is 0 and the last is `count`, so neighbouring entries cover the range without
  // gaps.
  std::vector<std::size_t> cuts = {0};
  // Ends even when the input does: a byte past the end reads as 0, and 0 takes all that is left.
  while (cuts.back() < count) {
    const std::uint8_t step = in.Byte();
    // Steps below 0x80 advance by 1 to 7, higher ones by 0 to 6. A step of 9 gives 2 + 1 = 3, and
    // 0x85 gives 133 % 7 = 0, which repeats the cut and so makes an empty part.
    cuts.push_back(step == 0 ? count : std::min(count, cuts.back() + step % 7 + (step >= 0x80 ? 0 : 1)));
  }
  // Makes {0, 0}, one empty part, so a kernel is still called for an empty frame.
  if (count == 0) cuts.push_back(0);
  return cuts;
}

const struct {
  // A restore into a separate top-down picture and the bytes of its pixel, which also set the unit
  // of a line.
  RestoreTopDownKernel DecodeKernelSet::*member;
  std::size_t pixelBytes;
} kTopDownRestores[] = {{&DecodeKernelSet::restoreGradientTopDownRgb24, 3},
                        {&DecodeKernelSet::restoreGradientTopDownRgba, 4},
                        {&DecodeKernelSet::restoreGradientTopDownOpaqueRgba, 4}};

void FuzzRestoreTopDown(Input& in, int variant) {
  const auto& c = kTopDownRestores[variant];
  const Shape shape = ShapeOf(in, c.pixelBytes);
  // Usually a stride of one line or two. One time in four it lies between 0 and two lines more
  // than the frame has, so the line predicted from may not exist.
  const std::size_t strideLines = in.Byte() % 4 == 0 ? in.Byte() % (shape.lines + 3) : 1 + in.Byte() % 2;
  const std::size_t n = shape.lineBytes * shape.lines;
  const Bytes frame = Residuals(in, n, shape.lineBytes, strideLines * shape.lineBytes, false);
  const std::vector<std::size_t> cuts = Cuts(in, shape.lines);
  const std::uint8_t fill = in.Byte();
  Block expectedFrame(frame, 0), expected(n, 0, fill);
  // Every level goes through the same parts in the same order, since a part may need lines that an
  // earlier one restored.
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    (DecodeLevels()[0].set->*c.member)(expectedFrame.begin(), expected.begin(), shape.lineBytes,
                                    shape.lines, strideLines, cuts[k], cuts[k + 1]);
  }
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block from(frame, Offset(in)), got(n, Offset(in), fill);
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      (DecodeLevels()[l].set->*c.member)(from.begin(), got.begin(), shape.lineBytes, shape.lines,
                                      strideLines, cuts[k], cuts[k + 1]);
    }
    CheckGuards(DecodeLevels()[l].name, {&from, &got});
    // Besides the output, the source must come through unchanged, as later parts still read their
    // residuals from it.
    if (!got.Same(expected) || from.bytes() != frame) {
      Fail(DecodeLevels()[l].name, "%zu x %zu, stride %zu lines, %zu parts", shape.lineBytes, shape.lines,
           strideLines, cuts.size() - 1);
    }
  }
}

// The in-place restore of a turned-over picture, in bands of columns cut anywhere.
void FuzzRestoreInPicture(Input& in, int variant) {
  RestoreInPictureKernel DecodeKernelSet::*member =
      variant == 0 ? &DecodeKernelSet::restoreGradientTopDownInPlace
                   : &DecodeKernelSet::restoreGradientTopDownOpaqueInPlace;
  // The first variant is run with pixels of 3 or 4 bytes, the opaque one with 4.
  const Shape shape = ShapeOf(in, variant == 0 ? 3 + in.Byte() % 2 : 4);
  const std::size_t strideLines = in.Byte() % 4 == 0 ? in.Byte() % (shape.lines + 3) : 1 + in.Byte() % 2;
  const std::size_t n = shape.lineBytes * shape.lines;
  const Bytes picture = Residuals(in, n, shape.lineBytes, strideLines * shape.lineBytes, false);
  // Band edges in bytes along a line. They need not fall on whole pixels.
  std::vector<std::size_t> edges = {0};
  // At most eight edges from the input. The one added after the loop closes the last band at or
  // just past the line's end, so the bands cover each line.
  while (edges.back() < shape.lineBytes && edges.size() < 8) {
    const std::uint8_t step = in.Byte();
    edges.push_back(step == 0 ? shape.lineBytes : std::min(shape.lineBytes, edges.back() + 1 + step % 97));
  }
  // A band past the line's end is cut to it.
  edges.push_back(shape.lineBytes + in.Byte() % 3);
  // Parts of lines in order, each in every band.
  const std::vector<std::size_t> cuts = Cuts(in, shape.lines);
  // Lines are the outer loop and bands the inner one: a part of lines is finished in every band
  // before the next part, which may be predicted from it, begins.
  auto restore = [&](const DecodeKernelSet& set, Block& picture) {
    for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
      for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        (set.*member)(picture.begin(), shape.lineBytes, shape.lines, strideLines, cuts[p],
                      cuts[p + 1], edges[k], edges[k + 1]);
      }
    }
  };
  Block expected(picture, 0);
  restore(*DecodeLevels()[0].set, expected);
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block got(picture, Offset(in));
    restore(*DecodeLevels()[l].set, got);
    CheckGuards(DecodeLevels()[l].name, {&got});
    if (!got.Same(expected)) {
      Fail(DecodeLevels()[l].name, "%zu x %zu, stride %zu lines, %zu parts, %zu bands",
           shape.lineBytes, shape.lines, strideLines, cuts.size() - 1, edges.size() - 1);
    }
  }
}

// Width, height, chroma lines and order of a 4:2:0 frame, and parts of `partsOf` (the chroma
// lines or the frame lines).
struct Yuv420Setup {
  // Everything the 4:2:0 harnesses share about a frame, so the readers and the writers of planes
  // agree on where the planes lie.
  std::size_t width, height;
  ChromaLines lines;
  Yuv420Planes planes;
};
Yuv420Setup Yuv420Of(Input& in) {
  // Units of 4 bytes are two YUY2 pixels, so the width is always even. The height may be odd or 0.
  const Shape shape = ShapeOf(in, 4);
  Yuv420Setup s;
  s.width = shape.lineBytes / 2;
  s.height = shape.lines;
  s.lines = ChromaLinesOf(in.Byte() % 2, s.height);
  s.planes = PlanesOf(static_cast<Yuv420Order>(in.Byte() % 3), s.width, s.height);
  return s;
}

void FuzzYuy2ToYuv420(Input& in, int) {
  const Yuv420Setup s = Yuv420Of(in);
  const Bytes yuy2 = Picture(in, 2 * s.width * s.height, 2 * s.width);
  // Parts are counted in chroma lines here, while FuzzYuv420ToYuy2 counts them in frame lines.
  const std::vector<std::size_t> cuts = Cuts(in, static_cast<std::size_t>(ChromaLineCount(s.height)));
  const std::uint8_t fill = in.Byte();
  // Sized by the plane layout's own frameBytes. Bytes that no part writes keep the fill and so
  // must be left alone at every level.
  Block expectedIn(yuy2, 0), expected(s.planes.frameBytes, 0, fill);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    DecodeLevels()[0].set->yuy2ToYuv420(expectedIn.begin(), expected.begin(), s.planes, s.width,
                                     s.height, s.lines, cuts[k], cuts[k + 1]);
  }
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block from(yuy2, Offset(in)), got(s.planes.frameBytes, Offset(in), fill);
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      DecodeLevels()[l].set->yuy2ToYuv420(from.begin(), got.begin(), s.planes, s.width, s.height,
                                       s.lines, cuts[k], cuts[k + 1]);
    }
    CheckGuards(DecodeLevels()[l].name, {&from, &got});
    if (!got.Same(expected)) Fail(DecodeLevels()[l].name, "%zu x %zu", s.width, s.height);
  }
}

// In place over an exact block of any length, odd ones included.
void FuzzYuy2ToUyvy(Input& in, int) {
  const std::size_t n = Size(in, kMaxBytes);
  // The line length is only for the picture's structure: the kernel gets a byte count and no
  // lines.
  const Bytes frame = Picture(in, n, 2 * (1 + in.Byte() % 64));
  Block expected(frame, 0);
  DecodeLevels()[0].set->yuy2ToUyvy(expected.begin(), n);
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) {
    Block got(frame, Offset(in));
    DecodeLevels()[l].set->yuy2ToUyvy(got.begin(), n);
    CheckGuards(DecodeLevels()[l].name, {&got});
    if (!got.Same(expected)) Fail(DecodeLevels()[l].name, "%zu bytes", n);
  }
}

// ---- Encoders ------------------------------------------------------------------------------

// A capacity for a coded frame: the bound, exactly what the portable coder needs, a little
// less or more, or any.
std::size_t OutCapacity(Input& in, std::size_t bound, std::size_t needed) {
  // Needs both sizes because the interesting capacities lie around `needed`: there the vector
  // loops must hand over to careful code and refuse exactly when the portable coder does.
  switch (in.Byte() % 6) {
    case 0: case 1: return bound;
    case 2: return needed;
    // One to eight bytes too few, and never below zero: with needed = 5 the result is 4 less 0 to
    // 4. Nothing is taken off when nothing is needed.
    case 3: return needed > 0 ? needed - 1 - in.Byte() % std::min<std::size_t>(needed, 8) : 0;
    case 4: return needed + in.Byte() % 8;
    default: return Size(in, bound);
  }
}

// Put in the bit count before a call. If one coder sets the count on a refusal and another leaves
// it, the two values differ and the comparison shows it.
constexpr std::uint64_t kNoBits = 0x5A5A5A5A5A5A5A5Aull;

// The outcome of a coder in a form that can be compared: the end is an offset, as each level
// writes to a block of its own.
struct Coded {
  std::ptrdiff_t end;  // -1: refused
  std::uint64_t bits;
};

// Compares a fast coder's outcome with the portable one's: the same answer, bit count and
// (when it fits) the same bytes, nothing written after its end.
void SameCoding(const char* level, const Coded& got, const Block& out, const Coded& expected,
                const Block& expectedOut, std::size_t capacity) {
  // The bit counts must agree on a refusal too, and there kNoBits stands if both coders left the
  // count untouched.
  if (got.end != expected.end || got.bits != expected.bits) {
    Fail(level, "capacity %zu: ended at %td with %llu bits, portable at %td with %llu bits", capacity,
         got.end, (unsigned long long)got.bits, expected.end, (unsigned long long)expected.bits);
  }
  // Compares the whole capacity, where the bytes behind the end must still be the fill. After a
  // refusal the contents are not compared, so a coder may leave a partial stream.
  if (got.end >= 0 && !out.Same(expectedOut)) Fail(level, "capacity %zu: other bytes", capacity);
}

// A coder that reads a whole picture, run as run(level, from, out, offset) at every level on
// exact-size blocks: the portable one's answer, bits and bytes at a capacity the input picks,
// and the picture left as it was.
template <class Run>
void SameCodingAtEveryLevel(Input& in, const Bytes& picture, std::size_t bound, Run run,
                            const char* written) {
  std::size_t needed = 0;
  {
    // A first portable run with all the room of the bound, only to learn the exact size that
    // OutCapacity builds on. Its blocks are gone before the real comparison starts.
    Block from(picture, 0), out(bound, 0, 0);
    const Coded c = run(EncodeLevels()[0], from, out, 0);
    if (c.end < 0) Fail("portable", "refused a frame within its bound");
    needed = static_cast<std::size_t>(c.end);
  }
  const std::size_t capacity = OutCapacity(in, bound, needed);
  const std::uint8_t fill = in.Byte();
  Block expectedIn(picture, 0), expectedOut(capacity, 0, fill);
  const Coded expected = run(EncodeLevels()[0], expectedIn, expectedOut, 0);
  for (std::size_t l = 1; l < EncodeLevels().size(); ++l) {
    Block from(picture, Offset(in)), out(capacity, Offset(in), fill);
    // The offset argument takes a byte from the input even if `run` ignores it; leaving it out
    // would change what all later bytes of an input mean.
    const Coded got = run(EncodeLevels()[l], from, out, Offset(in));
    // Compared by content: the source block may be written to, so only this shows a coder that
    // changes its picture.
    if (from.bytes() != picture) Fail(EncodeLevels()[l].name, "%s", written);
    SameCoding(EncodeLevels()[l].name, got, out, expected, expectedOut, capacity);
  }
}

const struct {
  // A coder and the bytes of its group, from which the size bound and the lengths with a partial
  // last group are made.
  EncodeKernel EncodeKernelSet::*member;
  std::size_t groupBytes;
} kEncoders[] = {{&EncodeKernelSet::encodeYuy2, 4}, {&EncodeKernelSet::encodeYuy2Left, 4},
                 {&EncodeKernelSet::encodeUyvy, 4}, {&EncodeKernelSet::encodeUyvyLeft, 4},
                 {&EncodeKernelSet::encodeRgb24, 3}, {&EncodeKernelSet::encodeRgb24Decorr, 3},
                 {&EncodeKernelSet::encodeRgba, 4}, {&EncodeKernelSet::encodeRgbaDecorr, 4}};

void FuzzEncoder(Input& in, int variant) {
  const auto& e = kEncoders[variant];
  const Tables& t = PickTables(in);
  const Shape shape = ShapeOf(in, e.groupBytes);
  // Whole lines and then up to one byte less than a group, so the coders also meet a tail that is
  // no full group.
  const std::size_t n = shape.lineBytes * shape.lines + in.Byte() % e.groupBytes;
  const Bytes src = Picture(in, n, shape.lineBytes);
  const auto bound = static_cast<std::size_t>(EncodedSizeBound(n, e.groupBytes, t.longest));
  const EncodeKernel portable = EncodeLevels()[0].set->*e.member;
  // Coded once in full beforehand, so that the capacities can be set to the exact size or just
  // below it.
  const std::size_t needed = Encoded(portable, t, src, e.groupBytes).size();
  const std::size_t capacity = OutCapacity(in, bound, needed);
  const std::uint8_t fill = in.Byte();
  auto run = [&](EncodeKernel kernel, const Block& from, const Block& out) {
    // Starts as a refusal with the bit count marked as unset. Only a non-null end turns it into a
    // success.
    Coded c{-1, kNoBits};
    std::uint8_t* end = kernel(t.encode, from.begin(), out.begin(), from.end(), out.end(), &c.bits);
    // Block addresses differ between levels, so the end is kept as a distance from the output's
    // start.
    if (end != nullptr) c.end = end - out.begin();
    return c;
  };
  Block expectedIn(src, 0), expectedOut(capacity, 0, fill);
  const Coded expected = run(portable, expectedIn, expectedOut);
  for (std::size_t l = 1; l < EncodeLevels().size(); ++l) {
    Block from(src, Offset(in)), out(capacity, Offset(in), fill);
    const Coded got = run(EncodeLevels()[l].set->*e.member, from, out);
    CheckGuards(EncodeLevels()[l].name, {&from, &out});
    SameCoding(EncodeLevels()[l].name, got, out, expected, expectedOut, capacity);
  }
}

void FuzzPredict(Input& in, int variant) {
  PredictKernel EncodeKernelSet::*member = variant == 0   ? &EncodeKernelSet::predictGradient
                                           : variant == 1 ? &EncodeKernelSet::predictMedianYuy2
                                                          : &EncodeKernelSet::predictMedianUyvy;
  // As in FuzzRestore, units of 1 to 4 bytes for the gradient and of 2 for the medians.
  const Shape shape = ShapeOf(in, variant == 0 ? 1 + in.Byte() % 4 : 2);
  const std::size_t stride = StrideOf(in, shape.lineBytes);
  const std::size_t n = shape.lineBytes * shape.lines + in.Byte() % 4;
  const Bytes src = Picture(in, n, shape.lineBytes);
  const bool inPlace = variant == 0 && in.Byte() % 2;  // only the gradient may write over its source
  const std::uint8_t fill = in.Byte();
  Block expectedIn(src, 0), expectedOut(n, 0, fill);
  // In place, the source block is also the result. The separate output block is still made, and
  // its guards are checked, but nothing is expected to use it.
  Block& expected = inPlace ? expectedIn : expectedOut;
  (EncodeLevels()[0].set->*member)(expectedIn.begin(), expected.begin(), expectedIn.end(), stride);
  for (std::size_t l = 1; l < EncodeLevels().size(); ++l) {
    Block from(src, Offset(in)), out(n, Offset(in), fill);
    Block& got = inPlace ? from : out;
    (EncodeLevels()[l].set->*member)(from.begin(), got.begin(), from.end(), stride);
    CheckGuards(EncodeLevels()[l].name, {&from, &out});
    // Apart, the source must be unchanged too; in place that test makes no sense, as the result
    // replaces it.
    if (!got.Same(expected) || (!inPlace && from.bytes() != src)) {
      Fail(EncodeLevels()[l].name, "%zu bytes, stride %zu, %s", n, stride, inPlace ? "in place" : "apart");
    }
  }
}

void FuzzRgb24ToYuy2(Input& in, int) {
  const Shape shape = ShapeOf(in, 3);
  int width = static_cast<int>(shape.lineBytes / 3), height = static_cast<int>(shape.lines);
  // A width below zero now and then: `pixels` becomes 0 and the blocks are empty, so any access by
  // a kernel is out of bounds.
  if (in.Byte() % 32 == 0) width = -width;
  const std::size_t pixels = width > 0 ? static_cast<std::size_t>(width) * shape.lines : 0;
  const Bytes src = Picture(in, 3 * pixels, shape.lineBytes);
  const std::uint8_t fill = in.Byte();
  Block expectedIn(src, 0), expected(2 * pixels, 0, fill);
  EncodeLevels()[0].set->rgb24ToYuy2(expectedIn.begin(), expected.begin(), width, height);
  for (std::size_t l = 1; l < EncodeLevels().size(); ++l) {
    Block from(src, Offset(in)), got(2 * pixels, Offset(in), fill);
    EncodeLevels()[l].set->rgb24ToYuy2(from.begin(), got.begin(), width, height);
    CheckGuards(EncodeLevels()[l].name, {&from, &got});
    if (!got.Same(expected)) Fail(EncodeLevels()[l].name, "%d x %d", width, height);
  }
}

// Stream lines in parts, in order or from the last part back: each line reads only its own
// source line and the one it is predicted from.
void FuzzPredictTopDown(Input& in, int variant) {
  PredictTopDownKernel EncodeKernelSet::*member =
      variant == 0 ? &EncodeKernelSet::predictGradientTopDownRgb24 : &EncodeKernelSet::predictGradientTopDownRgba;
  const Shape shape = ShapeOf(in, variant == 0 ? 3 : 4);
  // Mostly 0, 1 or 2 lines, otherwise anything up to two more than the picture has.
  const std::size_t strideLines = in.Byte() % 4 == 0 ? in.Byte() % (shape.lines + 3) : in.Byte() % 3;
  const std::size_t n = shape.lineBytes * shape.lines;
  const Bytes picture = Picture(in, n, shape.lineBytes);
  std::vector<std::size_t> cuts = Cuts(in, shape.lines);
  // The source is separate and already complete, so the parts may be done in any order. The
  // reverse order shows a kernel that wrongly relies on output of an earlier part.
  const bool backwards = in.Byte() % 2;
  const std::uint8_t fill = in.Byte();
  auto run = [&](const Level<EncodeKernelSet>& level, const Block& from, const Block& out) {
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      // Of four cuts, that is three parts, the backward run takes part 2 first (4 - 2 - 0) and
      // part 0 last.
      const std::size_t part = backwards ? cuts.size() - 2 - k : k;
      (level.set->*member)(from.begin(), out.begin(), shape.lineBytes, shape.lines,
                              strideLines, cuts[part], cuts[part + 1]);
    }
  };
  Block expectedIn(picture, 0), expected(n, 0, fill);
  run(EncodeLevels()[0], expectedIn, expected);
  for (std::size_t l = 1; l < EncodeLevels().size(); ++l) {
    Block from(picture, Offset(in)), got(n, Offset(in), fill);
    run(EncodeLevels()[l], from, got);
    CheckGuards(EncodeLevels()[l].name, {&from, &got});
    // The picture is compared as well, since with several parts a changed line could be the source
    // of a later prediction.
    if (!got.Same(expected) || from.bytes() != picture) {
      Fail(EncodeLevels()[l].name, "%zu x %zu, stride %zu lines", shape.lineBytes, shape.lines, strideLines);
    }
  }
}

void FuzzYuv420ToYuy2(Input& in, int) {
  const Yuv420Setup s = Yuv420Of(in);
  const Bytes frame = Picture(in, s.planes.frameBytes, s.width);
  // Cuts fall on any frame line, so two lines that draw on the same chroma can end up in different
  // parts.
  const std::vector<std::size_t> cuts = Cuts(in, s.height);
  const std::uint8_t fill = in.Byte();
  const std::size_t n = 2 * s.width * s.height;
  Block expectedIn(frame, 0), expected(n, 0, fill);
  // Each part's lines go where line `from` is.
  const std::size_t line = 2 * s.width;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    // The kernel expects the place of the part's first line and not the start of the output. With
    // cuts at 0 and 3, the second part starts 3 * line bytes in.
    EncodeLevels()[0].set->yuv420ToYuy2(expectedIn.begin(), s.planes, expected.begin() + cuts[k] * line,
                                        s.width, s.height, s.lines, cuts[k], cuts[k + 1]);
  }
  for (std::size_t l = 1; l < EncodeLevels().size(); ++l) {
    Block from(frame, Offset(in)), got(n, Offset(in), fill);
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      EncodeLevels()[l].set->yuv420ToYuy2(from.begin(), s.planes, got.begin() + cuts[k] * line,
                                          s.width, s.height, s.lines, cuts[k], cuts[k + 1]);
    }
    CheckGuards(EncodeLevels()[l].name, {&from, &got});
    if (!got.Same(expected)) Fail(EncodeLevels()[l].name, "%zu x %zu", s.width, s.height);
  }
}

const struct {
  // A coder over a top-down picture and the bytes of its pixel, which is also its group size for
  // the bound.
  EncodeTopDownKernel EncodeKernelSet::*member;
  std::size_t pixelBytes;
} kTopDownEncoders[] = {{&EncodeKernelSet::encodeTopDownRgb24, 3},
                        {&EncodeKernelSet::encodeTopDownRgb24Decorr, 3},
                        {&EncodeKernelSet::encodeTopDownRgba, 4},
                        {&EncodeKernelSet::encodeTopDownRgbaDecorr, 4}};

// The coders over a top-down picture, the stretch of pixels [first, first + count).
void FuzzEncodeTopDown(Input& in, int variant) {
  const auto& e = kTopDownEncoders[variant];
  const Tables& t = PickTables(in);
  const Shape shape = ShapeOf(in, e.pixelBytes);
  const std::size_t n = shape.lineBytes * shape.lines;
  const Bytes picture = Picture(in, n, shape.lineBytes);
  const std::size_t pixels = n / e.pixelBytes;
  // The whole picture unless the input says otherwise: a count of SIZE_MAX stands for all pixels
  // from `first` on.
  std::size_t first = 0, count = SIZE_MAX;
  if (in.Byte() % 2) {
    // Up to two past the last pixel, so empty stretches and starts outside the picture are covered
    // too.
    first = Size(in, pixels + 2);
    count = in.Byte() % 4 == 0 ? SIZE_MAX : Size(in, pixels + 2);
  }
  // What a correct coder codes. For 100 pixels, first = 90 with no count limit leaves 10, and
  // first = 101 leaves 0; without the inner min that subtraction would wrap and the bound with it.
  const std::size_t codedPixels = std::min(pixels - std::min(first, pixels), count);
  const auto bound = static_cast<std::size_t>(EncodedSizeBound(codedPixels * e.pixelBytes, e.pixelBytes, t.longest));
  // The offset is not needed, but SameCodingAtEveryLevel passes one to every run, so the parameter
  // stays unnamed. Guards are checked here because that helper does not check them.
  auto run = [&](const Level<EncodeKernelSet>& level, const Block& from, const Block& out, std::size_t) {
    const TopDownFrame frame{from.begin(), shape.lineBytes, shape.lines, first, count};
    Coded c{-1, kNoBits};
    std::uint8_t* end = (level.set->*e.member)(t.encode, frame, out.begin(), out.end(), &c.bits);
    if (end != nullptr) c.end = end - out.begin();
    CheckGuards(level.name, {&from, &out});
    return c;
  };
  SameCodingAtEveryLevel(in, picture, bound, run, "the picture was written");
}

// The YUY2 left coder over 4:2:0 planes, the groups [first, first + count).
void FuzzEncodeYuv420Left(Input& in, int) {
  const Tables& t = PickTables(in);
  const Yuv420Setup s = Yuv420Of(in);
  const Bytes picture = Picture(in, s.planes.frameBytes, s.width);
  // A group is two neighbouring pixels of one line, the four bytes of a YUY2 unit. The width is
  // even, so the halving loses nothing.
  const std::size_t groups = s.width / 2 * s.height;
  std::size_t first = 0, count = SIZE_MAX;
  if (in.Byte() % 2) {
    first = Size(in, groups + 2);
    count = in.Byte() % 4 == 0 ? SIZE_MAX : Size(in, groups + 2);
  }
  // Cut to the groups the frame really has, as in FuzzEncodeTopDown, because the bound must follow
  // what is coded and not what was asked for.
  const std::size_t coded = std::min(groups - std::min(first, groups), count);
  const auto bound = static_cast<std::size_t>(EncodedSizeBound(4 * coded, 4, t.longest));
  auto run = [&](const Level<EncodeKernelSet>& level, const Block& from, const Block& out, std::size_t) {
    const Yuv420Frame frame{from.begin(), s.planes, s.width, s.height, s.lines, first, count};
    Coded c{-1, kNoBits};
    std::uint8_t* end = level.set->encodeYuv420Left(t.encode, frame, out.begin(), out.end(), &c.bits);
    if (end != nullptr) c.end = end - out.begin();
    CheckGuards(level.name, {&from, &out});
    return c;
  };
  SameCodingAtEveryLevel(in, picture, bound, run, "the planes were written");
}

// The gradient and median passes over 4:2:0 planes: the whole frame in stretches one after
// another as the pieces take them, or one stretch anywhere.
void FuzzPredictYuv420(Input& in, int variant) {
  PredictYuv420Kernel EncodeKernelSet::*member =
      variant == 0 ? &EncodeKernelSet::predictGradientYuv420 : &EncodeKernelSet::predictMedianYuv420;
  const Yuv420Setup s = Yuv420Of(in);
  const Bytes picture = Picture(in, s.planes.frameBytes, s.width);
  const std::size_t strideLines = in.Byte() % 3;
  const std::size_t groups = s.width / 2 * s.height;
  // Pairs of first group and count. There is always at least one, as Cuts gives two entries even
  // for an empty range, so the message below may use front().
  std::vector<std::pair<std::size_t, std::size_t>> stretches;
  if (in.Byte() % 2) {
    const std::size_t first = Size(in, groups + 2);
    // A single stretch leaves the rest of the output unwritten, and there the fill must survive at
    // every level.
    stretches.push_back({first, in.Byte() % 4 == 0 ? SIZE_MAX : Size(in, groups + 2)});
  } else {
    const std::vector<std::size_t> cuts = Cuts(in, groups);
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      stretches.push_back({cuts[k], cuts[k + 1] - cuts[k]});
    }
  }
  const std::uint8_t fill = in.Byte();
  // The passes write YUY2 residuals, 2 bytes a pixel, whatever the layout of the planes they read.
  const std::size_t n = 2 * s.width * s.height;
  auto run = [&](const Level<EncodeKernelSet>& level, const Block& from, const Block& out) {
    // Each call gets the start of the whole output; which part of the frame it covers is told by
    // `first` and `count` in the frame description alone.
    for (const auto& [first, count] : stretches) {
      const Yuv420Frame frame{from.begin(), s.planes, s.width, s.height, s.lines, first, count};
      (level.set->*member)(frame, out.begin(), strideLines);
    }
    CheckGuards(level.name, {&from, &out});
  };
  Block expectedIn(picture, 0), expected(n, 0, fill);
  run(EncodeLevels()[0], expectedIn, expected);
  for (std::size_t l = 1; l < EncodeLevels().size(); ++l) {
    Block from(picture, Offset(in)), got(n, Offset(in), fill);
    run(EncodeLevels()[l], from, got);
    if (from.bytes() != picture) Fail(EncodeLevels()[l].name, "the planes were written");
    if (!got.Same(expected)) {
      Fail(EncodeLevels()[l].name, "%zu x %zu, stride %zu lines, %zu stretches from group %zu",
           s.width, s.height, strideLines, stretches.size(), stretches.front().first);
    }
  }
}

// ---- The members -----------------------------------------------------------------------------

struct Case {
  // The kernel member's name, which must be spelled as in the kernel sets' own lists, since
  // CheckEveryMemberHasACase compares the text.
  const char* member;
  void (*run)(Input&, int);
  // Passed to `run`, which uses it as an index into its table or to choose between members.
  // Harnesses for a single member ignore it.
  int variant;
};

// Inputs pick an entry by its index modulo the count, so adding, removing or moving one changes
// which member a saved input tests. The variants must keep step with the order of kDecoders,
// kConverts, kEncoders and the other tables.
const Case kCases[] = {
    {"decodeYuy2", FuzzDecoder, 0},
    {"decodeYuy2Left", FuzzDecoder, 1},
    {"decodeRgb24", FuzzDecoder, 2},
    {"decodeRgb24Decorr", FuzzDecoder, 3},
    {"decodeRgb32", FuzzDecoder, 4},
    {"decodeRgb32Decorr", FuzzDecoder, 5},
    {"decodeRgba", FuzzDecoder, 6},
    {"decodeRgbaDecorr", FuzzDecoder, 7},
    {"restoreGradient", FuzzRestore, 0},
    {"restoreMedian", FuzzRestore, 1},
    {"yuy2ToRgb24", FuzzConvert, 0},
    {"yuy2ToRgb32", FuzzConvert, 1},
    {"uyvyToRgb24", FuzzConvert, 2},
    {"uyvyToRgb32", FuzzConvert, 3},
    {"yuy2ToTopDownRgb24", FuzzConvert, 4},
    {"yuy2ToTopDownRgba", FuzzConvert, 5},
    {"uyvyToTopDownRgb24", FuzzConvert, 6},
    {"uyvyToTopDownRgba", FuzzConvert, 7},
    {"restoreGradientTopDownRgb24", FuzzRestoreTopDown, 0},
    {"restoreGradientTopDownRgba", FuzzRestoreTopDown, 1},
    {"restoreGradientTopDownOpaqueRgba", FuzzRestoreTopDown, 2},
    {"yuy2ToYuv420", FuzzYuy2ToYuv420, 0},
    {"yuy2ToUyvy", FuzzYuy2ToUyvy, 0},
    {"decodeYuy2Median", FuzzDecodeMedian, 0},
    {"decodeRun", FuzzDecodeRun, 0},
    {"decodeRuns", FuzzDecodeRuns, 0},
    {"restoreLeftRun", FuzzRestoreLeftRun, 0},
    {"restoreMedianPart", FuzzRestoreMedianPart, 0},
    {"encodeYuy2", FuzzEncoder, 0},
    {"encodeYuy2Left", FuzzEncoder, 1},
    {"encodeUyvy", FuzzEncoder, 2},
    {"encodeUyvyLeft", FuzzEncoder, 3},
    {"encodeRgb24", FuzzEncoder, 4},
    {"encodeRgb24Decorr", FuzzEncoder, 5},
    {"encodeRgba", FuzzEncoder, 6},
    {"encodeRgbaDecorr", FuzzEncoder, 7},
    {"predictGradient", FuzzPredict, 0},
    {"predictMedianYuy2", FuzzPredict, 1},
    {"predictMedianUyvy", FuzzPredict, 2},
    {"rgb24ToYuy2", FuzzRgb24ToYuy2, 0},
    {"predictGradientTopDownRgb24", FuzzPredictTopDown, 0},
    {"predictGradientTopDownRgba", FuzzPredictTopDown, 1},
    {"yuv420ToYuy2", FuzzYuv420ToYuy2, 0},
    {"encodeTopDownRgb24", FuzzEncodeTopDown, 0},
    {"encodeTopDownRgb24Decorr", FuzzEncodeTopDown, 1},
    {"encodeTopDownRgba", FuzzEncodeTopDown, 2},
    {"encodeTopDownRgbaDecorr", FuzzEncodeTopDown, 3},
    {"encodeYuv420Left", FuzzEncodeYuv420Left, 0},
    {"predictGradientYuv420", FuzzPredictYuv420, 0},
    {"predictMedianYuv420", FuzzPredictYuv420, 1},
    {"decodeRgbTopDown", FuzzDecodeRgbTopDown, 0},
    {"restoreGradientTopDownInPlace", FuzzRestoreInPicture, 0},
    {"restoreGradientTopDownOpaqueInPlace", FuzzRestoreInPicture, 1},
};
constexpr std::size_t kCaseCount = sizeof kCases / sizeof kCases[0];
// Compares numbers only, at compile time. Together with the check by name at startup it also rules
// out a duplicate or left-over case, provided that the members' names differ.
static_assert(kCaseCount == kDecodeKernelMembers.size + kEncodeKernelMembers.size,
              "every member of the kernel sets needs a case");

// Every member of both sets has a case of its name, so a new member cannot go unfuzzed.
void CheckEveryMemberHasACase() {
  // Called with each member description of a set. The return leaves only the lambda, so a match
  // goes on to the next member, and a name that is not found ends the process.
  auto check = [](const auto& member) {
    for (const Case& c : kCases) {
      if (std::strcmp(c.member, member.name) == 0) return;
    }
    std::fprintf(stderr, "fuzz_kernels: no case for the kernel member %s\n", member.name);
    std::abort();
  };
  kDecodeKernelMembers.ForEach(check);
  kEncodeKernelMembers.ForEach(check);
}

}  // namespace

// libFuzzer calls this once before the first input. A member without a case thus stops the run at
// once, and the names printed show which levels this machine really compares.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CheckEveryMemberHasACase();
  std::fprintf(stderr, "fuzz_kernels: portable against");
  // Starts at 1, as the portable level is what the others are compared against. The decoders' list
  // is printed because it also has the 32-bit window where that is built.
  for (std::size_t l = 1; l < DecodeLevels().size(); ++l) std::fprintf(stderr, " %s", DecodeLevels()[l].name);
  std::fprintf(stderr, "%s\n", EncodeLevels().size() == 1 ? " (no vector level here)" : "");
  return 0;
}

// The order in which a harness draws its values is the format of the inputs: a draw added or moved
// gives saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // An empty input reads as 0 and so runs the first case with every value 0.
  const Case& c = kCases[in.Byte() % kCaseCount];
  // Set before the run, as Fail reads it and does not return.
  currentMember = c.member;
  c.run(in, c.variant);
  return 0;
}
