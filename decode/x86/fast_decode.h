// The fast Huffman decoders' body, compiled once per instruction set (decode/x86/*.cpp).
// Everything here has internal linkage, so that code built for AVX2 is never shared with a
// caller built for SSE2. Assumes a little-endian host (x86).
//
// The stream is read through a bit buffer as wide as a register: one unaligned load gives the
// next 33 or more bits (64-bit hosts; 32 on 32-bit hosts), enough for three lookups of
// kFastLookupBits bits, each of which yields up to three symbols. Codes longer than the lookup
// take the sub-tables of the reference decoder. Symbols go into a small buffer that the left
// restore then turns into pixels while both are in the first-level cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "huffman/decode_table.h"

namespace vintrels::x86 {
namespace {

#if defined(__x86_64__) || defined(_M_X64)
using Window = std::uint64_t;
constexpr int kLookupsPerPeek = 3;  // 3 x 11 bits fit the 33 bits a peek guarantees
#else
using Window = std::uint32_t;
constexpr int kLookupsPerPeek = 2;  // 2 x 11 bits fit a 32-bit window
#endif
constexpr int kWindowBits = 8 * sizeof(Window);
constexpr int kSymbolsPerEntry = 3;
constexpr std::size_t kSymbolsPerPeek = kLookupsPerPeek * kSymbolsPerEntry;

inline std::uint32_t Load32(const std::uint8_t* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline void Store32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// The sub-table lookup of the reference decoder, for the long codes.
inline std::uint8_t LookupLong(const DecodeTable& table, std::uint32_t window) {
  window |= 1u;
  const int j = 31 - __builtin_clz(window);
  window &= ~(1u << j);
  const std::uint8_t* sub = table.subTables[j];
  return sub[1 + (window >> sub[0])];
}

// The stream as the reference decoder sees it: the data (a partial last word padded with zero
// bytes), then zero bits without end. Near the end of the data the last few bytes are copied
// into a zero-filled buffer, so that no read goes past the data.
class StreamReader {
 public:
  // Starts at bit 32: word 0 holds the raw first group or pixel.
  StreamReader(const std::uint8_t* data, std::size_t bytes)
      : base_(data), end_(data + bytes), words_(bytes / 4), bit_(32) {
    SetLimit();
  }

  // True while bits other than the endless zeros remain; then a peek, and another one up to
  // 2 x kFastLookupBits bits further on, stay inside the buffer.
  bool Ready() { return bit_ < limit_ || Refill(); }

  Window Peek() const {
    const std::uint8_t* at = base_ + 4 * (bit_ >> 5);
#if defined(__x86_64__) || defined(_M_X64)
    std::uint64_t pair;
    std::memcpy(&pair, at, sizeof pair);
    // Word i in the high half, word i + 1 in the low half: stream order.
    pair = (pair << 32) | (pair >> 32);
    return pair << (bit_ & 31);
#else
    const unsigned b = bit_ & 31;
    return (Load32(at) << b) | ((Load32(at + 4) >> 1) >> (31 - b));
#endif
  }

  // The 32 bits at the position, for the sub-tables.
  std::uint32_t Peek32() const {
    return static_cast<std::uint32_t>(Peek() >> (kWindowBits - 32));
  }

  void Skip(unsigned bits) { bit_ += bits; }

 private:
  // Positions are kept small by moving the base on, so they cannot wrap on 32-bit hosts.
  static constexpr std::size_t kRebaseBits = std::size_t{1} << 24;

  void SetLimit() {
    limit_ = words_ >= 3 ? 32 * (words_ - 2) : 0;
    if (limit_ > kRebaseBits) limit_ = kRebaseBits;
  }

  bool Refill() {
    if (inTail_) return false;
    const std::size_t word = bit_ >> 5;
    if (word + 3 <= words_) {
      base_ += 4 * word;
      words_ -= word;
      bit_ &= 31;
      SetLimit();
      return true;
    }
    // Here word + 3 > words_, so at most two whole words and a partial one are left.
    const auto present = static_cast<std::size_t>(end_ - base_);
    const std::size_t left = 4 * word < present ? present - 4 * word : 0;
    std::memset(tail_, 0, sizeof tail_);
    if (left > 0) std::memcpy(tail_, base_ + 4 * word, left);
    base_ = tail_;
    bit_ &= 31;
    // A partial word's bytes are its low ones, which come last in stream order.
    limit_ = 32 * ((left + 3) / 4);
    inTail_ = true;
    return bit_ < limit_;
  }

  const std::uint8_t* base_;
  const std::uint8_t* end_;
  std::size_t words_;  // whole words from base_ to end_
  std::size_t bit_;    // position from base_
  std::size_t limit_;  // positions below it need no check
  bool inTail_ = false;
  alignas(8) std::uint8_t tail_[64];
};

template <int kCycle>
inline unsigned NextPhase(unsigned phase, unsigned count) {
  constexpr unsigned kPhases = kFastCycleShapes[kCycle].phases;
  if constexpr (kPhases == 4) {
    return (phase + count) & 3u;
  } else {
    phase += count;
    return phase >= kPhases ? phase - kPhases : phase;
  }
}

template <int kCycle>
inline std::uint8_t LongSymbol(StreamReader& in, const DecodeTableSet& tables, unsigned phase) {
  const int channel = kFastCycleShapes[kCycle].channels[phase];
  const std::uint8_t symbol = LookupLong(tables.decodeTables[channel], in.Peek32());
  in.Skip(tables.decodeLengths[channel][symbol]);
  return symbol;
}

// Decodes exactly n symbols (a whole number of cycles) into out, starting at phase 0. Writes
// nothing at or beyond out + capacity (capacity >= n); bytes from n on may be overwritten.
template <int kCycle>
void DecodeSymbols(StreamReader& in, const DecodeTableSet& tables, std::uint8_t* out,
                   std::size_t n, std::size_t capacity) {
  constexpr FastCycleShape kShape = kFastCycleShapes[kCycle];
  const std::uint32_t* lookup =
      tables.fastLookup.entries + std::size_t(kShape.firstTable) * kFastLookupSize;
  std::size_t pos = 0;
  unsigned phase = 0;
  // Each lookup stores four bytes, of which `count` are symbols; the rest are overwritten
  // by the next store.
  while (pos + kSymbolsPerPeek <= n && pos + kSymbolsPerPeek + 4 <= capacity && in.Ready()) {
    Window window = in.Peek();
    for (int k = 0; k < kLookupsPerPeek; ++k) {
      const std::uint32_t entry =
          lookup[phase * kFastLookupSize + (window >> (kWindowBits - kFastLookupBits))];
      const unsigned count = entry >> kFastCountShift;
      if (count == 0) {
        out[pos++] = LongSymbol<kCycle>(in, tables, phase);
        phase = NextPhase<kCycle>(phase, 1);
        break;
      }
      Store32(out + pos, entry);
      pos += count;
      const unsigned length = (entry >> kFastLengthShift) & 15u;
      window <<= length;
      in.Skip(length);
      phase = NextPhase<kCycle>(phase, count);
    }
  }
  // The last few symbols one by one; past the data every window is zero, and so is every
  // symbol's code from then on.
  for (; pos < n; phase = NextPhase<kCycle>(phase, 1)) {
    if (in.Ready()) {
      out[pos++] = LongSymbol<kCycle>(in, tables, phase);
    } else {
      out[pos++] = LookupLong(tables.decodeTables[kShape.channels[phase]], 0);
    }
  }
}

// Symbols are decoded in chunks that fit the first-level cache beside the lookup, each a
// whole number of 3- and 4-symbol cycles.
constexpr std::size_t kChunkSymbols = 3072;
constexpr std::size_t kChunkSlack = 16;

template <bool kLeft>
void DecodeYuvFast(const DecodeTableSet& tables, const std::uint8_t* data,
                   const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  const std::size_t groups = outEnd > out ? static_cast<std::size_t>(outEnd - out) / 4 : 0;
  const std::size_t bytes = dataEnd > data ? static_cast<std::size_t>(dataEnd - data) : 0;
  if (groups == 0 || bytes < 4) return;
  std::memcpy(out, data, 4);
  StreamReader in(data, bytes);
  const std::size_t symbols = 4 * (groups - 1);
  if constexpr (!kLeft) {
    DecodeSymbols<FAST_CYCLE_YUY2>(in, tables, out + 4, symbols, symbols);
  } else {
    alignas(16) std::uint8_t chunk[kChunkSymbols + kChunkSlack];
    std::uint8_t y = out[2], u = out[1], v = out[3];
    std::uint8_t* to = out + 4;
    for (std::size_t done = 0; done < symbols;) {
      const std::size_t n = symbols - done < kChunkSymbols ? symbols - done : kChunkSymbols;
      DecodeSymbols<FAST_CYCLE_YUY2>(in, tables, chunk, n, sizeof chunk);
      for (std::size_t i = 0; i < n; i += 4, to += 4) {
        const auto y0 = static_cast<std::uint8_t>(chunk[i] + y);
        y = static_cast<std::uint8_t>(chunk[i + 2] + y0);
        u = static_cast<std::uint8_t>(chunk[i + 1] + u);
        v = static_cast<std::uint8_t>(chunk[i + 3] + v);
        Store32(to, std::uint32_t{y0} | std::uint32_t{u} << 8 | std::uint32_t{y} << 16 |
                        std::uint32_t{v} << 24);
      }
      done += n;
    }
  }
}

// kStreamAlpha: four symbols per pixel; kOutBytes: 3 or 4 (a fourth byte of 0 without alpha).
template <bool kStreamAlpha, std::size_t kOutBytes, bool kDecorr>
void DecodeRgbFast(const DecodeTableSet& tables, const std::uint8_t* data,
                   const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  constexpr int kCycle = kStreamAlpha ? (kDecorr ? FAST_CYCLE_RGBA_DECORR : FAST_CYCLE_RGBA)
                                      : (kDecorr ? FAST_CYCLE_RGB_DECORR : FAST_CYCLE_RGB);
  constexpr std::size_t kPerPixel = kStreamAlpha ? 4 : 3;
  const std::size_t pixels =
      outEnd > out ? static_cast<std::size_t>(outEnd - out) / kOutBytes : 0;
  const std::size_t bytes = dataEnd > data ? static_cast<std::size_t>(dataEnd - data) : 0;
  if (pixels == 0 || bytes < 4) return;

  constexpr std::size_t kFirst = kStreamAlpha ? 0 : 1;
  std::uint8_t b = data[kFirst], g = data[kFirst + 1], r = data[kFirst + 2];
  std::uint8_t a = kStreamAlpha ? data[3] : 0;
  out[0] = b;
  out[1] = g;
  out[2] = r;
  if constexpr (kOutBytes == 4) out[3] = a;

  StreamReader in(data, bytes);
  alignas(16) std::uint8_t chunk[kChunkSymbols + kChunkSlack];
  std::uint8_t* to = out + kOutBytes;
  const std::size_t symbols = kPerPixel * (pixels - 1);
  for (std::size_t done = 0; done < symbols;) {
    const std::size_t n = symbols - done < kChunkSymbols ? symbols - done : kChunkSymbols;
    DecodeSymbols<kCycle>(in, tables, chunk, n, sizeof chunk);
    for (std::size_t i = 0; i < n; i += kPerPixel, to += kOutBytes) {
      if constexpr (kDecorr) {
        const std::uint8_t dG = chunk[i];
        g = static_cast<std::uint8_t>(g + dG);
        b = static_cast<std::uint8_t>(b + chunk[i + 1] + dG);
        r = static_cast<std::uint8_t>(r + chunk[i + 2] + dG);
      } else {
        b = static_cast<std::uint8_t>(b + chunk[i]);
        g = static_cast<std::uint8_t>(g + chunk[i + 1]);
        r = static_cast<std::uint8_t>(r + chunk[i + 2]);
      }
      if constexpr (kStreamAlpha) a = static_cast<std::uint8_t>(a + chunk[i + 3]);
      if constexpr (kOutBytes == 4) {
        Store32(to, std::uint32_t{b} | std::uint32_t{g} << 8 | std::uint32_t{r} << 16 |
                        std::uint32_t{a} << 24);
      } else {
        to[0] = b;
        to[1] = g;
        to[2] = r;
      }
    }
    done += n;
  }
}

}  // namespace
}  // namespace vintrels::x86
