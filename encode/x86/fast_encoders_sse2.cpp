// Huffman coders that store whole words without a branch. The portable coders test for a
// full word after every symbol, a branch that goes either way at random; here the codes of a
// whole group or pixel are joined first (they nearly always fit in 32 bits together) and the
// accumulator's top word is stored after each join whether it is full or not: the output
// position simply does not move until it is. The residuals (left differences, and the
// decorrelation) are taken in SSE2 blocks ahead of the coder, small enough to stay in the
// first-level cache beside the code tables.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encode/rgb_residual_order.h"
#include "encode/x86_kernels.h"

namespace vintrels::x86 {
namespace {

// x86 is little-endian: the format's words are plain 32-bit stores.
inline void StoreWord(std::uint8_t* at, std::uint32_t word) { std::memcpy(at, &word, 4); }

// One channel's codes, right-aligned, as the coders use them. Codes are joined by
// multiplying with 2^length rather than shifting: without BMI2 every variable shift ties up
// CL, and the joins are off the accumulator's dependency chain anyway.
struct Code {
  std::uint32_t bits;
  std::uint32_t length;  // 0..31
};

// `Word` is the width the codes of a group are joined in: 64 bits on x86-64, 32 on 32-bit
// x86, where 64-bit products and shifts take several instructions each.
template <class Word>
struct ChannelCodes {
  Code code[kSymbols];
  Word scale[kSymbols];  // 2^length
};

template <class Word>
struct Codes {
  ChannelCodes<Word> channel[kChannels];
};

// The coders take the top `length` bits of each left-aligned code, as the portable ones do,
// so whatever lies below a code in the table is ignored here too. A length is a 5-bit field.
// Always inlined: the 64-bit mingw-w64 GCC 12 drops the call when it is not (its
// interprocedural side-effect analysis takes the function for one without effects), and
// the coders then run on uninitialised codes.
template <class Word>
[[gnu::always_inline]] inline void PrepareCodes(const EncodeTableSet& tables, Codes<Word>& codes) {
  for (int c = 0; c < kChannels; ++c) {
    for (int s = 0; s < kSymbols; ++s) {
      const std::uint32_t length = tables.channel[c].lengths[s] & 0x1Fu;
      const std::uint64_t left = tables.channel[c].codes[s];
      codes.channel[c].code[s] = {static_cast<std::uint32_t>(left >> (32 - length)), length};
      codes.channel[c].scale[s] = Word{1} << length;
    }
  }
}

// Bytes the unchecked path may touch for one group or pixel: at most four words come out of
// four codes of up to 31 bits on top of 31 pending ones, and the last of them is stored at
// most 12 bytes on.
constexpr std::ptrdiff_t kGroupRoom = 16;

// The writers keep 0..31 pending bits. Put appends `length` (0..32) right-aligned bits and
// needs 4 writable bytes at `out`: it stores the word being filled whatever it holds and moves
// on only when it is full. Bit 5 of the new pending count says whether it is: arithmetic on it
// rather than a test, so that no compiler turns it back into a branch that goes either way at
// random. Hold appends bits that do not fill the word, without storing.
//
// Writer64 keeps its bits right-aligned: the pending ones are the accumulator's low `pending`
// bits (older bits above them are left to shift out), so a code goes in with one shift and an
// or, and the word to store is read off at `pending - 32`.
struct Writer64 {
  using Word = std::uint64_t;
  std::uint64_t accumulator = 0;
  unsigned pending = 0;
  std::uint8_t* out;

  explicit Writer64(std::uint8_t* at) : out(at) {}

  void Put(std::uint64_t value, unsigned length) {
    accumulator = (accumulator << length) | value;
    pending += length;
    // Below a full word the count wraps; what it stores then is stored again, complete,
    // once the word fills.
    StoreWord(out, static_cast<std::uint32_t>(accumulator >> ((pending - 32) & 63)));
    out += (pending & 32) >> 3;
    pending &= 31;
  }

  void Hold(std::uint32_t value, unsigned length) {
    accumulator = (accumulator << length) | value;
    pending += length;
  }

  std::uint32_t Top() const { return static_cast<std::uint32_t>(accumulator << (32 - pending)); }
};

// Writer32 keeps the pending bits at the top of its accumulator, zeros below.
struct Writer32 {
  using Word = std::uint32_t;
  std::uint32_t accumulator = 0;
  unsigned pending = 0;
  std::uint8_t* out;

  explicit Writer32(std::uint8_t* at) : out(at) {}

  void Put(std::uint32_t value, unsigned length) {
    const std::uint32_t left = value << ((32 - length) & 31);  // 0 when length is 0
    const std::uint32_t word = accumulator | (left >> pending);
    // What does not fit the word: left << (32 - pending), in two steps so that a pending
    // count of 0 gives 0 rather than an undefined shift.
    const std::uint32_t rest = (left << 1) << (31 - pending);
    StoreWord(out, word);
    pending += length;
    const std::uint32_t full = 0u - (pending >> 5);  // all ones when the word is full
    accumulator = (rest & full) | (word & ~full);
    out += 4 & full;
    pending &= 31;
  }

  void Hold(std::uint32_t value, unsigned length) {
    accumulator |= (value << ((32 - length) & 31)) >> pending;
    pending += length;
  }

  std::uint32_t Top() const { return accumulator; }
};

// The codes of one group or pixel, in coding order; `channel` gives the channel of each
// symbol. Joined, they fit one append unless they add up to more than 32 bits, which the
// long codes of rare symbols take. In the joins the products wrap, but only where the
// codes are too long to be joined anyway.
template <class Writer, std::size_t kCount>
inline void PutGroup(Writer& writer, const Codes<typename Writer::Word>& codes, const int* channel,
                     const std::uint8_t (&symbol)[kCount]) {
  using Word = typename Writer::Word;
  const auto& first = codes.channel[channel[0]];
  Word joined = first.code[symbol[0]].bits;
  unsigned length = first.code[symbol[0]].length;
  // Unrolled whatever the optimisation level: the DLLs are built with -O2.
#pragma GCC unroll 4
  for (std::size_t k = 1; k < kCount; ++k) {
    const auto& next = codes.channel[channel[k]];
    joined = joined * next.scale[symbol[k]] + next.code[symbol[k]].bits;
    length += next.code[symbol[k]].length;
  }
  if (length <= 32) [[likely]] {
    writer.Put(joined, length);
  } else {
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kCount; ++k) {
      const Code code = codes.channel[channel[k]].code[symbol[k]];
      writer.Put(code.bits, code.length);
    }
  }
}

// The careful append for the last words before the output end: false, with nothing written
// at or past `end`, when a full word does not fit. Otherwise as Put, which it calls only
// where the 4 bytes it stores are there.
template <class Writer>
[[nodiscard]] inline bool PutChecked(Writer& writer, Code code, const std::uint8_t* end) {
  if (end - writer.out < 4) {
    if (writer.pending + code.length >= 32) return false;
    writer.Hold(code.bits, code.length);  // below a full word nothing is stored
    return true;
  }
  writer.Put(code.bits, code.length);
  return true;
}

// One more word for pending bits; nullptr when it does not fit. `codes` is where the
// writer began, after word 0.
template <class Writer>
std::uint8_t* Finish(Writer& writer, const std::uint8_t* codes, const std::uint8_t* end,
                     std::uint64_t* codeBits) {
  if (writer.pending != 0 && end - writer.out < 4) return nullptr;
  if (codeBits != nullptr) {
    *codeBits = 8 * static_cast<std::uint64_t>(writer.out - codes) + writer.pending;
  }
  if (writer.pending == 0) return writer.out;
  StoreWord(writer.out, writer.Top());
  return writer.out + 4;
}

#if defined(__x86_64__) || defined(_M_X64)
using HostWriter = Writer64;
#else
using HostWriter = Writer32;
#endif

// How many groups the unchecked path may code from here: each moves the output by at most
// kGroupRoom bytes and touches nothing beyond that.
inline std::size_t RoomyGroups(const std::uint8_t* out, const std::uint8_t* end) {
  return end - out >= kGroupRoom ? static_cast<std::size_t>((end - out) / kGroupRoom) : 0;
}

inline std::uint8_t Diff(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint8_t>(a - b);
}

// Byte offsets of Y0, U, Y1, V within one group of the source layout.
struct Yuy2Order {
  static constexpr int y0 = 0, u = 1, y1 = 2, v = 3;
};
struct UyvyOrder {
  static constexpr int y0 = 1, u = 0, y1 = 3, v = 2;
};

// Groups per block of left residuals: 4 KiB, which stays in the first-level cache beside
// the code tables.
constexpr std::size_t kBlockGroups = 1024;

// Left residuals of `bytes` bytes from `from`, which lies at least one group into the frame:
// luma predicted from 2 bytes back, chroma from 4, in the source layout.
template <class Order>
void LeftResiduals(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  constexpr bool kLumaEven = Order::y0 == 0;
  const __m128i luma = _mm_set1_epi16(kLumaEven ? 0x00FF : static_cast<short>(0xFF00));
  std::size_t i = 0;
  for (; bytes - i >= 16; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i back2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i - 2));
    const __m128i back4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i - 4));
    const __m128i left = _mm_or_si128(_mm_and_si128(luma, back2), _mm_andnot_si128(luma, back4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_sub_epi8(x, left));
  }
  for (; i < bytes; ++i) {
    const bool isLuma = (i & 1u) == (kLumaEven ? 0u : 1u);
    // From the place itself back: i - 4 alone would wrap below zero for the first bytes.
    to[i] = Diff(from[i], *(from + i - (isLuma ? 2 : 4)));
  }
}

// Left differences of `bytes` bytes from `from`, which lies at least one pixel into the
// frame and on a pixel boundary; when decorrelating, the green difference taken off blue and
// red as well. `bytes` is a whole number of pixels.
template <std::size_t kPixelBytes, bool kDecorr>
void RgbResiduals(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
  auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  auto store = [](std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  };
  std::size_t i = 0;
  if constexpr (kDecorr && kPixelBytes == 3) {
    // 48 bytes, 16 pixels, a period of the 3-byte layout: blue sits where the byte offset is
    // 0 mod 3, red where it is 2 mod 3. Green lies one byte after blue and one before red,
    // also across the vector boundaries, so the shifted differences are put together from
    // neighbouring vectors; nothing outside the 48 bytes (and 3 before them) is read.
    const __m128i blue0 = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    const __m128i blue1 = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    const __m128i blue2 = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    // 16 is 1 mod 3: the red bytes of each vector fall where the next vector has its blue.
    const __m128i red0 = blue1, red1 = blue2, red2 = blue0;
    for (; bytes - i >= 48; i += 48) {
      const std::uint8_t* x = from + i;
      const __m128i d0 = _mm_sub_epi8(load(x), load(x - 3));
      const __m128i d1 = _mm_sub_epi8(load(x + 16), load(x + 13));
      const __m128i d2 = _mm_sub_epi8(load(x + 32), load(x + 29));
      // The difference one byte on (under blue) and one byte back (under red).
      const __m128i next0 = _mm_or_si128(_mm_srli_si128(d0, 1), _mm_slli_si128(d1, 15));
      const __m128i next1 = _mm_or_si128(_mm_srli_si128(d1, 1), _mm_slli_si128(d2, 15));
      const __m128i next2 = _mm_srli_si128(d2, 1);
      const __m128i back0 = _mm_slli_si128(d0, 1);
      const __m128i back1 = _mm_or_si128(_mm_slli_si128(d1, 1), _mm_srli_si128(d0, 15));
      const __m128i back2 = _mm_or_si128(_mm_slli_si128(d2, 1), _mm_srli_si128(d1, 15));
      store(to + i, _mm_sub_epi8(_mm_sub_epi8(d0, _mm_and_si128(blue0, next0)),
                                 _mm_and_si128(red0, back0)));
      store(to + i + 16, _mm_sub_epi8(_mm_sub_epi8(d1, _mm_and_si128(blue1, next1)),
                                      _mm_and_si128(red1, back1)));
      store(to + i + 32, _mm_sub_epi8(_mm_sub_epi8(d2, _mm_and_si128(blue2, next2)),
                                      _mm_and_si128(red2, back2)));
    }
  } else {
    for (; bytes - i >= 16; i += 16) {
      __m128i d = _mm_sub_epi8(load(from + i), load(from + i - kPixelBytes));
      if constexpr (kDecorr) {
        // Green (byte 1 of each 4-byte pixel) under blue and red (bytes 0 and 2).
        const __m128i green = _mm_and_si128(_mm_srli_epi32(d, 8), _mm_set1_epi32(0xFF));
        d = _mm_sub_epi8(d, _mm_or_si128(green, _mm_slli_epi32(green, 16)));
      }
      store(to + i, d);
    }
  }
  // The bytes after the last whole block. Where the blocks decorrelate they are whole pixels
  // (48 bytes of 3-byte pixels, 16 of 4-byte ones), so `i` is on a pixel boundary there; the
  // plain 16-byte blocks of 3-byte pixels may end inside a pixel.
  for (std::size_t p = i; p < bytes; ++p) to[p] = Diff(from[p], *(from + p - kPixelBytes));
  if constexpr (kDecorr) {
    for (std::size_t p = i; p < bytes; p += kPixelBytes) {
      to[p] = Diff(to[p], to[p + 1]);
      to[p + 2] = Diff(to[p + 2], to[p + 1]);
    }
  }
}

inline std::uint32_t Word0(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return std::uint32_t{b0} | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16 |
         std::uint32_t{b3} << 24;
}

// Where the YUV coder takes each block's symbols from: Symbols(at, bytes) gives those of the
// frame's bytes [at, at + bytes), at at least one group in, in the source layout: the bytes
// themselves, or their left residuals made in `residuals` (kStagedBlockBytes). The coder calls
// it through a pointer, once a block, so that every source runs the one compiled coding loop.
struct SymbolSource {
  const std::uint8_t* (*symbols)(void* context, std::size_t at, std::size_t bytes,
                                 std::uint8_t* residuals);
  void* context;
  std::uint32_t word0;  // the first group, Y0 U Y1 V
};

struct InPlace {
  const std::uint8_t* frame;
};

template <class Order, bool kLeft>
const std::uint8_t* InPlaceSymbols(void* source, std::size_t at, std::size_t bytes,
                                   std::uint8_t* residuals) {
  const std::uint8_t* from = static_cast<const InPlace*>(source)->frame + at;
  if constexpr (!kLeft) return from;
  LeftResiduals<Order>(from, residuals, bytes);
  return residuals;
}

template <class Writer, class Order>
std::uint8_t* EncodeYuvFrom(const EncodeTableSet& tables, std::size_t groups,
                            const SymbolSource& source, std::uint8_t* out,
                            const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  if (groups == 0) {
    if (codeBits != nullptr) *codeBits = 0;
    return out;
  }
  if (outEnd - out < 4) return nullptr;
  StoreWord(out, source.word0);

  Codes<typename Writer::Word> codes;
  PrepareCodes(tables, codes);
  static constexpr int kChannelOf[4] = {0, 1, 0, 2};  // Y0, U, Y1, V
  Writer writer(out + 4);
  std::size_t at = 4;
  const std::size_t last = 4 * groups;
  static_assert(4 * kBlockGroups <= kStagedBlockBytes);
  alignas(16) std::uint8_t residuals[4 * kBlockGroups];
  while (at < last) {
    const std::size_t remaining = (last - at) / 4;
    const std::size_t count = remaining < kBlockGroups ? remaining : kBlockGroups;
    const std::uint8_t* symbols = source.symbols(source.context, at, 4 * count, residuals);
    std::size_t k = 0;
    for (std::size_t roomy; k < count && (roomy = RoomyGroups(writer.out, outEnd)) > 0;) {
      const std::size_t stop = count - k < roomy ? count : k + roomy;
      for (; k < stop; ++k) {
        const std::uint8_t* g = symbols + 4 * k;
        const std::uint8_t s[4] = {g[Order::y0], g[Order::u], g[Order::y1], g[Order::v]};
        PutGroup(writer, codes, kChannelOf, s);
      }
    }
    for (; k < count; ++k) {
      const std::uint8_t* g = symbols + 4 * k;
      const std::uint8_t s[4] = {g[Order::y0], g[Order::u], g[Order::y1], g[Order::v]};
      for (int c = 0; c < 4; ++c) {
        if (!PutChecked(writer, codes.channel[kChannelOf[c]].code[s[c]], outEnd)) return nullptr;
      }
    }
    at += 4 * count;
  }
  return Finish(writer, out + 4, outEnd, codeBits);
}

template <class Writer, class Order, bool kLeft>
std::uint8_t* EncodeYuv(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                        const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  const std::size_t groups = srcEnd > src ? static_cast<std::size_t>(srcEnd - src) / 4 : 0;
  InPlace inPlace{src};
  const SymbolSource source{
      &InPlaceSymbols<Order, kLeft>, &inPlace,
      groups == 0 ? 0 : Word0(src[Order::y0], src[Order::u], src[Order::y1], src[Order::v])};
  return EncodeYuvFrom<Writer, Order>(tables, groups, source, out, outEnd, codeBits);
}

// A 4:2:0 frame's left residuals taken straight from its planes, in the spread frame's
// Y0 U Y1 V order, with no 4:2:2 line made in between. The spread frame's luma is the luma
// plane in memory order, so a luma sample's left neighbour is the byte before it there; a
// chroma sample's is the sample before it on its chroma line, or, for a line's first pair,
// the last one of the chroma line the line above (in memory) takes.
class Yuv420Residuals {
 public:
  explicit Yuv420Residuals(const Yuv420Frame& frame) : frame_(frame), pairs_(frame.width / 2) {}

  std::uint32_t FirstGroup() const {
    const std::size_t g = frame_.first, row = g / pairs_, pair = g - row * pairs_;
    const std::uint8_t* y = frame_.frame + row * frame_.width + 2 * pair;
    const std::size_t chroma = Chroma(row) + pair * frame_.planes.chromaStep;
    return Word0(y[0], frame_.frame[frame_.planes.u + chroma], y[1],
                                frame_.frame[frame_.planes.v + chroma]);
  }

  static const std::uint8_t* SymbolsOf(void* residuals, std::size_t at, std::size_t bytes,
                                       std::uint8_t* to) {
    static_cast<const Yuv420Residuals*>(residuals)->Make(at / 4, bytes / 4, to);
    return to;
  }

 private:
  std::size_t Chroma(std::size_t row) const {
    return ChromaLineOf(frame_.lines, row) * frame_.planes.chromaPitch;
  }

  // Groups [at, at + count) from group `first`, at least one in.
  void Make(std::size_t at, std::size_t count, std::uint8_t* to) const {
    std::size_t g = frame_.first + at;
    while (count > 0) {
      const std::size_t row = g / pairs_, pair = g - row * pairs_;
      const std::size_t n = std::min(pairs_ - pair, count);
      if (frame_.planes.chromaStep == 2) {
        Line<2>(row, pair, pair + n, to);
      } else {
        Line<1>(row, pair, pair + n, to);
      }
      g += n;
      to += 4 * n;
      count -= n;
    }
  }

  // Pairs [from, end) of line `row`; not the frame's first pair.
  template <std::size_t kStep>
  void Line(std::size_t row, std::size_t from, std::size_t end, std::uint8_t* to) const {
    auto load = [](const std::uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto load8 = [](const std::uint8_t* p) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    };
    const std::uint8_t* y = frame_.frame + row * frame_.width;
    const std::size_t chroma = Chroma(row);
    const std::uint8_t* u = frame_.frame + frame_.planes.u + chroma;
    const std::uint8_t* v = frame_.frame + frame_.planes.v + chroma;
    std::size_t i = from;
    if (i == 0) {
      // row > 0: the chroma before is the last pair of the line above.
      const std::size_t before = Chroma(row - 1) + (pairs_ - 1) * kStep;
      to[0] = Diff(y[0], y[-1]);
      to[1] = Diff(u[0], frame_.frame[frame_.planes.u + before]);
      to[2] = Diff(y[1], y[0]);
      to[3] = Diff(v[0], frame_.frame[frame_.planes.v + before]);
      to += 4;
      i = 1;
    }
    for (; i + 8 <= end; i += 8, to += 32) {
      const __m128i luma = _mm_sub_epi8(load(y + 2 * i), load(y + 2 * i - 1));
      __m128i uv;
      if constexpr (kStep == 2) {
        // NV12 holds the pairs as U V already.
        uv = _mm_sub_epi8(load(u + 2 * i), load(u + 2 * i - 2));
      } else {
        uv = _mm_unpacklo_epi8(_mm_sub_epi8(load8(u + i), load8(u + i - 1)),
                               _mm_sub_epi8(load8(v + i), load8(v + i - 1)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(luma, uv));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi8(luma, uv));
    }
    for (; i < end; ++i, to += 4) {
      to[0] = Diff(y[2 * i], y[2 * i - 1]);
      to[1] = Diff(u[i * kStep], u[(i - 1) * kStep]);
      to[2] = Diff(y[2 * i + 1], y[2 * i]);
      to[3] = Diff(v[i * kStep], v[(i - 1) * kStep]);
    }
  }

  const Yuv420Frame& frame_;
  std::size_t pairs_;
};

std::uint8_t* EncodeYuv420FromPlanes(const EncodeTableSet& tables, const Yuv420Frame& frame,
                                     std::uint8_t* out, const std::uint8_t* outEnd,
                                     std::uint64_t* codeBits) {
  const std::size_t total = frame.width / 2 * frame.height;
  if (frame.first >= total) {
    if (codeBits != nullptr) *codeBits = 0;
    return out;
  }
  Yuv420Residuals residuals(frame);
  const SymbolSource source{&Yuv420Residuals::SymbolsOf, &residuals, residuals.FirstGroup()};
  return EncodeYuvFrom<HostWriter, Yuy2Order>(
      tables, std::min(total - frame.first, frame.count), source, out, outEnd, codeBits);
}

// Where the RGB coder takes each block's residuals from: the left differences (and the green
// taken off blue and red) of frame bytes [at, at + bytes), at least one pixel in, in the byte
// order of the source's pixels: B G R (A) for a frame, R G B (A) for a top-down picture, which
// the coder then reads with blue and red changed places (`kSwapped`). A decorrelated residual
// is the same in either order: green comes off both.
struct ResidualSource {
  void (*residuals)(void* context, std::size_t at, std::size_t bytes, std::uint8_t* out);
  void* context;
  const std::uint8_t* firstPixel;
};

template <std::size_t kPixelBytes, bool kDecorr>
void InPlaceResiduals(void* source, std::size_t at, std::size_t bytes, std::uint8_t* out) {
  RgbResiduals<kPixelBytes, kDecorr>(static_cast<const InPlace*>(source)->frame + at, out, bytes);
}

// A top-down picture's residuals taken where its pixels lie: within a line the left neighbour
// is the same pixel as in the turned-over frame; a line's first pixel follows the last pixel
// of the frame line before it, the picture line below.
template <std::size_t kPixelBytes, bool kDecorr>
void TopDownResiduals(void* source, std::size_t at, std::size_t bytes, std::uint8_t* out) {
  const TopDownFrame& frame = *static_cast<const TopDownFrame*>(source);
  const std::size_t lineBytes = frame.lineBytes;
  at += frame.first * kPixelBytes;
  while (bytes > 0) {
    const std::size_t j = at / lineBytes, x = at - j * lineBytes;
    const std::size_t n = std::min(lineBytes - x, bytes);
    const std::uint8_t* line = frame.picture + (frame.lineCount - 1 - j) * lineBytes;
    std::size_t done = 0;
    if (x == 0) {
      // j > 0: no block starts at the frame's first pixel.
      const std::uint8_t* before = line + 2 * lineBytes - kPixelBytes;
      for (std::size_t c = 0; c < kPixelBytes; ++c) out[c] = Diff(line[c], before[c]);
      if constexpr (kDecorr) {
        out[0] = Diff(out[0], out[1]);
        out[2] = Diff(out[2], out[1]);
      }
      done = kPixelBytes;
    }
    if (n > done) RgbResiduals<kPixelBytes, kDecorr>(line + x + done, out + done, n - done);
    // The picture is read from its bottom line up, which the processor does not foresee: the
    // same bytes of the line read next are fetched while this one is coded.
    if (j + 1 < frame.lineCount) {
      for (std::size_t k = 0; k < n; k += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(line - lineBytes + x + k), _MM_HINT_T0);
      }
    }
    at += n;
    out += n;
    bytes -= n;
  }
}

template <class Writer, std::size_t kPixelBytes, bool kDecorr, bool kSwapped>
std::uint8_t* EncodeRgbFrom(const EncodeTableSet& tables, std::size_t pixels,
                            const ResidualSource& source, std::uint8_t* out,
                            const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  constexpr bool kAlpha = kPixelBytes == 4;
  constexpr std::size_t kSymbolsPerPixel = kAlpha ? 4 : 3;
  // Where slot (B, G, R, A) of a pixel lies in the source's bytes.
  constexpr std::size_t kBlue = kSwapped ? 2 : 0, kRed = kSwapped ? 0 : 2;
  if (pixels == 0) {
    if (codeBits != nullptr) *codeBits = 0;
    return out;
  }
  if (outEnd - out < 4) return nullptr;
  const std::uint8_t* src = source.firstPixel;
  // RGBA: the pixel as it stands; RGB: a zero byte, then B, G, R.
  StoreWord(out, kAlpha ? Word0(src[kBlue], src[1], src[kRed], src[3])
                        : Word0(0, src[kBlue], src[1], src[kRed]));

  Codes<typename Writer::Word> codes;
  PrepareCodes(tables, codes);
  // The residuals below stand in slot order; their symbols go out in coding order.
  constexpr const int (&order)[4] = kRgbCodingOrder<kDecorr>;
  static constexpr int kChannelOf[4] = {kRgbSlotChannel[order[0]], kRgbSlotChannel[order[1]],
                                        kRgbSlotChannel[order[2]], kRgbSlotChannel[order[3]]};
  Writer writer(out + 4);
  std::size_t at = kPixelBytes;
  const std::size_t last = kPixelBytes * pixels;
  constexpr std::size_t kBlockPixels = 4 * kBlockGroups / kPixelBytes;
  static_assert(kPixelBytes * kBlockPixels <= kStagedBlockBytes);
  alignas(16) std::uint8_t residuals[kPixelBytes * kBlockPixels];
  // A pixel's symbols in coding order from its residuals.
  auto place = [](int slot) -> std::size_t {
    return slot == 0 ? kBlue : slot == 2 ? kRed : static_cast<std::size_t>(slot);
  };
  static constexpr std::size_t kPlaceOf[4] = {place(order[0]), place(order[1]), place(order[2]),
                                              place(order[3])};
  auto symbols = [](const std::uint8_t* d, std::uint8_t(&s)[kSymbolsPerPixel]) {
    s[0] = d[kPlaceOf[0]];
    s[1] = d[kPlaceOf[1]];
    s[2] = d[kPlaceOf[2]];
    if constexpr (kAlpha) s[3] = d[kPlaceOf[3]];
  };
  while (at < last) {
    const std::size_t remaining = (last - at) / kPixelBytes;
    const std::size_t count = remaining < kBlockPixels ? remaining : kBlockPixels;
    source.residuals(source.context, at, kPixelBytes * count, residuals);
    std::size_t k = 0;
    for (std::size_t roomy; k < count && (roomy = RoomyGroups(writer.out, outEnd)) > 0;) {
      const std::size_t stop = count - k < roomy ? count : k + roomy;
      for (; k < stop; ++k) {
        std::uint8_t s[kSymbolsPerPixel];
        symbols(residuals + kPixelBytes * k, s);
        PutGroup(writer, codes, kChannelOf, s);
      }
    }
    for (; k < count; ++k) {
      std::uint8_t s[kSymbolsPerPixel];
      symbols(residuals + kPixelBytes * k, s);
      for (std::size_t c = 0; c < kSymbolsPerPixel; ++c) {
        if (!PutChecked(writer, codes.channel[kChannelOf[c]].code[s[c]], outEnd)) return nullptr;
      }
    }
    at += kPixelBytes * count;
  }
  return Finish(writer, out + 4, outEnd, codeBits);
}

template <class Writer, std::size_t kPixelBytes, bool kDecorr>
std::uint8_t* EncodeRgb(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                        const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  const std::size_t pixels =
      srcEnd > src ? static_cast<std::size_t>(srcEnd - src) / kPixelBytes : 0;
  InPlace inPlace{src};
  const ResidualSource source{&InPlaceResiduals<kPixelBytes, kDecorr>, &inPlace, src};
  return EncodeRgbFrom<Writer, kPixelBytes, kDecorr, false>(tables, pixels, source, out, outEnd,
                                                            codeBits);
}

template <std::size_t kPixelBytes, bool kDecorr>
std::uint8_t* EncodeTopDown(const EncodeTableSet& tables, const TopDownFrame& frame,
                            std::uint8_t* out, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  const std::size_t total = frame.lineBytes / kPixelBytes * frame.lineCount;
  if (frame.first >= total) {
    if (codeBits != nullptr) *codeBits = 0;
    return out;
  }
  TopDownFrame picture = frame;
  const std::size_t perLine = frame.lineBytes / kPixelBytes;
  const std::size_t j = frame.first / perLine;
  const ResidualSource source{
      &TopDownResiduals<kPixelBytes, kDecorr>, &picture,
      frame.picture + (frame.lineCount - 1 - j) * frame.lineBytes +
          (frame.first - j * perLine) * kPixelBytes};
  return EncodeRgbFrom<HostWriter, kPixelBytes, kDecorr, true>(
      tables, std::min(total - frame.first, frame.count), source, out, outEnd, codeBits);
}

}  // namespace

std::uint8_t* EncodeYuv420Left(const EncodeTableSet& tables, const Yuv420Frame& frame,
                               std::uint8_t* out, const std::uint8_t* outEnd,
                               std::uint64_t* codeBits) {
  return EncodeYuv420FromPlanes(tables, frame, out, outEnd, codeBits);
}

std::uint8_t* EncodeTopDownRgb24(const EncodeTableSet& tables, const TopDownFrame& frame,
                                 std::uint8_t* out, const std::uint8_t* outEnd,
                                 std::uint64_t* codeBits) {
  return EncodeTopDown<3, false>(tables, frame, out, outEnd, codeBits);
}

std::uint8_t* EncodeTopDownRgb24Decorr(const EncodeTableSet& tables, const TopDownFrame& frame,
                                       std::uint8_t* out, const std::uint8_t* outEnd,
                                       std::uint64_t* codeBits) {
  return EncodeTopDown<3, true>(tables, frame, out, outEnd, codeBits);
}

std::uint8_t* EncodeTopDownRgba(const EncodeTableSet& tables, const TopDownFrame& frame,
                                std::uint8_t* out, const std::uint8_t* outEnd,
                                std::uint64_t* codeBits) {
  return EncodeTopDown<4, false>(tables, frame, out, outEnd, codeBits);
}

std::uint8_t* EncodeTopDownRgbaDecorr(const EncodeTableSet& tables, const TopDownFrame& frame,
                                      std::uint8_t* out, const std::uint8_t* outEnd,
                                      std::uint64_t* codeBits) {
  return EncodeTopDown<4, true>(tables, frame, out, outEnd, codeBits);
}

std::uint8_t* EncodeYuy2Left(const EncodeTableSet& tables, const std::uint8_t* src,
                             std::uint8_t* out, const std::uint8_t* srcEnd,
                             const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeYuv<HostWriter, Yuy2Order, true>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeYuy2(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeYuv<HostWriter, Yuy2Order, false>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeUyvyLeft(const EncodeTableSet& tables, const std::uint8_t* src,
                             std::uint8_t* out, const std::uint8_t* srcEnd,
                             const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeYuv<HostWriter, UyvyOrder, true>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeUyvy(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeYuv<HostWriter, UyvyOrder, false>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeRgb24(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                          const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeRgb<HostWriter, 3, false>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeRgb24Decorr(const EncodeTableSet& tables, const std::uint8_t* src,
                                std::uint8_t* out, const std::uint8_t* srcEnd,
                                const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeRgb<HostWriter, 3, true>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeRgba(const EncodeTableSet& tables, const std::uint8_t* src, std::uint8_t* out,
                         const std::uint8_t* srcEnd, const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeRgb<HostWriter, 4, false>(tables, src, out, srcEnd, outEnd, codeBits);
}

std::uint8_t* EncodeRgbaDecorr(const EncodeTableSet& tables, const std::uint8_t* src,
                               std::uint8_t* out, const std::uint8_t* srcEnd,
                               const std::uint8_t* outEnd, std::uint64_t* codeBits) {
  return EncodeRgb<HostWriter, 4, true>(tables, src, out, srcEnd, outEnd, codeBits);
}

namespace {

template <class W>
constexpr CoderSet kCoders = {
    EncodeYuv<W, Yuy2Order, false>, EncodeYuv<W, Yuy2Order, true>, EncodeYuv<W, UyvyOrder, false>,
    EncodeYuv<W, UyvyOrder, true>,  EncodeRgb<W, 3, false>,        EncodeRgb<W, 3, true>,
    EncodeRgb<W, 4, false>,         EncodeRgb<W, 4, true>,
};

}  // namespace

const CoderSet& CodersWith32BitWriter() { return kCoders<Writer32>; }
const CoderSet& CodersWith64BitWriter() { return kCoders<Writer64>; }

}  // namespace vintrels::x86
