// The fast Huffman decoders' body, compiled once per instruction set (decode/x86/*.cpp).
// Everything here has internal linkage, so that code built for AVX2 is never shared with a
// caller built for SSE2. Assumes a little-endian host (x86).
//
// The stream is read through a bit buffer as wide as a register, at least 33 bits after each
// refill on 64-bit hosts (32 on 32-bit hosts): enough for three (two) lookups of
// kFastLookupBits bits, each of which yields up to four symbols (huffman/fast_decode_lookup.h).
// Codes longer than the lookup go on through a second table, longer ones still take the
// sub-tables of the reference decoder. The left restore
// runs over each chunk of symbols while it is still in the first-level cache. Decoding is
// bound by the chain from one lookup to the next: load, shift by the length, index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include "decode/bit_reader.h"
#include "decode/decoders.h"
#include "huffman/decode_table.h"

namespace vintrels::x86 {
namespace {

// 64-bit hosts read 64 bits at a time. VINTRELS_NARROW_WINDOW builds the 32-bit hosts' path
// on any host, for the tests.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(VINTRELS_NARROW_WINDOW)
#define VINTRELS_WIDE_WINDOW 1
#endif

#if defined(VINTRELS_WIDE_WINDOW)
using Window = std::uint64_t;
constexpr int kLookupsPerPeek = 3;  // 3 x 11 bits fit the 33 bits a peek guarantees
#else
using Window = std::uint32_t;
constexpr int kLookupsPerPeek = 2;  // 2 x 11 bits fit a 32-bit window
#endif
constexpr int kWindowBits = 8 * sizeof(Window);
static_assert(kLookupsPerPeek * kFastLookupBits <= (kWindowBits == 64 ? 33 : 32),
              "a peek holds the bits of its lookups");
constexpr std::size_t kSymbolsPerPeek = kLookupsPerPeek * kFastSymbolsPerEntry;

inline std::uint32_t Load32(const std::uint8_t* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline void Store32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// The sub-table lookup of the reference decoder, for the long codes.
inline std::uint8_t LookupLong(const DecodeTable& table, std::uint32_t window) {
  return SubTableSymbol(table, window);
}

// The stream as the reference decoder sees it: the data (a partial last word padded with zero
// bytes), then zero bits without end. Near the end of the data the last few bytes are copied
// into a zero-filled buffer, so that no read goes past the data. The decoding loop keeps
// `bit` in a register and hands it back before Refill().
struct StreamReader {
  // Starts at bit 32: word 0 holds the raw first group or pixel.
  StreamReader(const std::uint8_t* data, std::size_t bytes)
      : start(data), base(data), end(data + bytes), words(bytes / 4), bit(32) {
    SetLimit();
  }

  // True when every symbol so far was read from the words wholly inside the data (a partial
  // last word lacks its stream's first bits).
  bool EndsInside() const {
    const std::size_t from = inTail ? tailStart : static_cast<std::size_t>(base - start);
    return !ranOut && 8 * from + bit <= 32 * (static_cast<std::size_t>(end - start) / 4);
  }

  // The next bits, at least 33 of them on 64-bit hosts, 32 on 32-bit ones.
  static Window PeekAt(const std::uint8_t* base, std::size_t bit) {
    const std::uint8_t* at = base + 4 * (bit >> 5);
#if defined(VINTRELS_WIDE_WINDOW)
    std::uint64_t pair;
    std::memcpy(&pair, at, sizeof pair);
    // Word i in the high half, word i + 1 in the low half: stream order.
    pair = (pair << 32) | (pair >> 32);
    return pair << (bit & 31);
#else
    const unsigned b = bit & 31;
    return (Load32(at) << b) | ((Load32(at + 4) >> 1) >> (31 - b));
#endif
  }

  static std::uint32_t Peek32At(const std::uint8_t* base, std::size_t bit) {
    return static_cast<std::uint32_t>(PeekAt(base, bit) >> (kWindowBits - 32));
  }

  // True while bits other than the endless zeros remain; then a peek, and another one up to
  // 2 x kFastLookupBits bits further on, stay inside the buffer.
  bool Ready() { return bit < limit || Refill(); }

  // Positions are kept small by moving the base on, so they cannot wrap on 32-bit hosts.
  static constexpr std::size_t kRebaseBits = std::size_t{1} << 24;

  void SetLimit() {
    limit = words >= 3 ? 32 * (words - 2) : 0;
    if (limit > kRebaseBits) limit = kRebaseBits;
  }

  bool Refill() {
    if (inTail) return false;
    const std::size_t word = bit >> 5;
    if (word + 3 <= words) {
      base += 4 * word;
      words -= word;
      bit &= 31;
      SetLimit();
      return true;
    }
    // Here word + 3 > words, so at most two whole words and a partial one are left.
    const auto present = static_cast<std::size_t>(end - base);
    const std::size_t left = 4 * word < present ? present - 4 * word : 0;
    std::memset(tail, 0, sizeof tail);
    if (left > 0) std::memcpy(tail, base + 4 * word, left);
    tailStart = static_cast<std::size_t>(base - start) + 4 * word;
    base = tail;
    bit &= 31;
    // A partial word's bytes are its low ones, which come last in stream order.
    limit = 32 * ((left + 3) / 4);
    inTail = true;
    return bit < limit;
  }

  const std::uint8_t* start;
  const std::uint8_t* base;
  const std::uint8_t* end;
  std::size_t words;  // whole words from base to end
  std::size_t bit;    // position from base
  std::size_t limit;  // positions below it need no check
  bool inTail = false;
  std::size_t tailStart = 0;  // where the tail's first byte lies in the data
  bool ranOut = false;        // a symbol was decoded with no bits left
  alignas(8) std::uint8_t tail[64];
};

template <int kCycle>
inline unsigned NextPhase(unsigned phase) {
  constexpr unsigned kPhases = kFastCycleShapes[kCycle].phases;
  return phase + 1 == kPhases ? 0 : phase + 1;
}

// The fields of a lookup entry (huffman/fast_decode_lookup.h).
using Entry = FastEntry;
inline unsigned EntryBits(Entry entry) { return static_cast<unsigned>(entry) & 0xFFu; }
inline unsigned EntryCount(Entry entry) {
  return static_cast<unsigned>(entry >> kFastCountShift) & 0xFFu;
}
inline std::uint32_t EntrySymbols(Entry entry) {
  return static_cast<std::uint32_t>(entry >> kFastSymbolShift);
}
inline std::size_t EntryNext(Entry entry) {
  return static_cast<std::size_t>(entry >> kFastTableShift);
}
// A code longer than the lookups reach: taken from the sub-tables, from where it begins.
inline bool EntryHeld(Entry entry) { return (entry & 0xFFFFu) == 0; }
inline unsigned HeldPhase(Entry entry) { return EntrySymbols(entry) & 0xFFu; }
inline unsigned HeldBack(Entry entry) { return (EntrySymbols(entry) >> 8) & 0xFFu; }

template <int kCycle>
const Entry* CycleTables(const DecodeTableSet& tables) {
  return tables.fastLookup.entries +
         std::size_t(kFastCycleShapes[kCycle].firstTable) * kFastLookupSize;
}

// A loop's state as a place in the stream: the table of the next lookup (as its offset from
// the cycle's first) and the position. In a second table the position is hopBits into a
// code: the place is where that code begins.
template <int kCycle>
inline unsigned PhaseAt(const DecodeTableSet& tables, std::size_t tableOffset,
                        std::size_t& position) {
  constexpr unsigned kPhases = kFastCycleShapes[kCycle].phases;
  unsigned table = static_cast<unsigned>(tableOffset >> kFastLookupBits);
  if (table >= kPhases) {
    table -= kPhases;
    position -= tables.fastLookup.hopBits[kCycle][table];
  }
  return table;
}

struct NoProgress {
  void operator()(std::size_t) const {}
};

#if defined(VINTRELS_WIDE_WINDOW)
// The loop of the 64-bit hosts, one refill and up to kLookupsPerPeek lookups a step: a bit
// buffer refilled by whole words without a branch. It holds the stream bits from the position
// up to word `next` (at least 33 of them after each refill), so the next lookup waits only for
// a shift and an or, not for a load at the new position.
template <int kCycle>
struct WideStretch {
  std::uint64_t buffer;
  unsigned held;  // stream bits in the buffer
  std::size_t next;  // the next word to load, counted from the base
  const Entry* table;  // the next lookup's table: the next load needs no add after the shift
  std::uint8_t* out;

  void Start(const std::uint8_t* base, std::size_t bit, const Entry* phaseTable,
             std::uint8_t* to) {
    buffer = StreamReader::PeekAt(base, bit);
    held = 64 - static_cast<unsigned>(bit & 31);
    next = (bit >> 5) + 2;
    table = phaseTable;
    out = to;
  }

  std::size_t Bit() const { return 32 * next - held; }

  // The refill may load the two words at next; a long code after two lookups may then end
  // 53 bits on from a position 33 bits before the buffer's end, and the buffer starts afresh
  // there: two words more.
  static constexpr std::size_t kStepWords = 4;

  // Needs next + kStepWords <= the words from base, and kSymbolsPerPeek + 4 bytes of room at
  // out: each lookup stores four bytes, of which its count are symbols; the next store
  // overwrites the rest.
  void Step(const std::uint8_t* base, const DecodeTableSet& tables, const Entry* cycle) {
    constexpr FastCycleShape kShape = kFastCycleShapes[kCycle];
    std::uint64_t pair;
    std::memcpy(&pair, base + 4 * next, sizeof pair);
    pair = (pair << 32) | (pair >> 32);
    buffer |= (pair >> (held & 63)) & (0 - static_cast<std::uint64_t>(held < 64));
    const unsigned more = (64 - held) >> 5;  // whole words that now fit: 0, 1 or 2
    next += more;
    held += 32 * more;
    for (int k = 0; k < kLookupsPerPeek; ++k) {
      const Entry entry = table[buffer >> (64 - kFastLookupBits)];
      if (EntryHeld(entry)) {
        // A long code, from the sub-tables; then the buffer starts afresh after it.
        std::size_t at = Bit() - HeldBack(entry);
        const unsigned phase = HeldPhase(entry);
        const int channel = kShape.channels[phase];
        const std::uint8_t symbol =
            LookupLong(tables.decodeTables[channel], StreamReader::Peek32At(base, at));
        *out++ = symbol;
        at += tables.decodeLengths[channel][symbol];
        Start(base, at, cycle + (NextPhase<kCycle>(phase) << kFastLookupBits), out);
        return;
      }
      Store32(out, EntrySymbols(entry));
      out += EntryCount(entry);
      const unsigned used = EntryBits(entry);
      buffer <<= used;
      held -= used;
      table = cycle + EntryNext(entry);
    }
  }
};
#endif

// Decodes exactly n symbols (a whole number of cycles) into out, starting at phase 0. Writes
// nothing at or beyond out + capacity (capacity >= n); bytes from n on may be overwritten.
// After each step of the fast loops, progress(count) is told that out[0, count) is final,
// so that a restore can run beside the decoding.
template <int kCycle, class Progress = NoProgress>
void DecodeSymbols(StreamReader& in, const DecodeTableSet& tables, std::uint8_t* out,
                   std::size_t n, std::size_t capacity, Progress progress = {}) {
  constexpr FastCycleShape kShape = kFastCycleShapes[kCycle];
  const Entry* cycle = CycleTables<kCycle>(tables);
  std::size_t pos = 0;
  std::size_t tableOffset = 0;  // the next lookup's table, from the cycle's first
  // Locals, so that the stores to `out` cannot be taken to change them.
  const std::uint8_t* base = in.base;
  std::size_t bit = in.bit;
  std::size_t limit = in.limit;
  // Each lookup stores four bytes, of which `count` are symbols; the rest are overwritten
  // by the next store.
#if defined(VINTRELS_WIDE_WINDOW)
  if (!in.inTail && (bit >> 5) + 4 <= in.words) {
    const std::size_t words = in.words;
    WideStretch<kCycle> stretch;
    stretch.Start(base, bit, cycle, out);
    while (pos + kSymbolsPerPeek <= n && pos + kSymbolsPerPeek + 4 <= capacity &&
           stretch.next + WideStretch<kCycle>::kStepWords <= words) {
      stretch.Step(base, tables, cycle);
      pos = static_cast<std::size_t>(stretch.out - out);
      progress(pos);
    }
    bit = stretch.Bit();
    tableOffset = PhaseAt<kCycle>(tables, static_cast<std::size_t>(stretch.table - cycle), bit)
                  << kFastLookupBits;
  }
#endif
  while (pos + kSymbolsPerPeek <= n && pos + kSymbolsPerPeek + 4 <= capacity) {
    if (bit >= limit) {
      // The refill moves the base on by whole words: from a code's start, which lies no
      // further back than a second table's bits.
      tableOffset = PhaseAt<kCycle>(tables, tableOffset, bit) << kFastLookupBits;
      in.bit = bit;
      const bool more = in.Refill();
      base = in.base;
      bit = in.bit;
      limit = in.limit;
      if (!more) break;
    }
    Window window = StreamReader::PeekAt(base, bit);
    for (int k = 0; k < kLookupsPerPeek; ++k) {
      const Entry entry =
          cycle[tableOffset + static_cast<std::size_t>(window >> (kWindowBits - kFastLookupBits))];
      if (EntryHeld(entry)) {
        // A long code: the sub-tables, from a fresh peek where it begins.
        const unsigned phase = HeldPhase(entry);
        bit -= HeldBack(entry);
        const int channel = kShape.channels[phase];
        const std::uint8_t symbol =
            LookupLong(tables.decodeTables[channel], StreamReader::Peek32At(base, bit));
        out[pos++] = symbol;
        bit += tables.decodeLengths[channel][symbol];
        tableOffset = NextPhase<kCycle>(phase) << kFastLookupBits;
        break;
      }
      Store32(out + pos, EntrySymbols(entry));
      pos += EntryCount(entry);
      const unsigned used = EntryBits(entry);
      window <<= used;
      bit += used;
      tableOffset = EntryNext(entry);
    }
    progress(pos);
  }
  // The last few symbols one by one; past the data every window is zero, and so is every
  // symbol's code from then on.
  unsigned phase = PhaseAt<kCycle>(tables, tableOffset, bit);
  in.bit = bit;
  for (; pos < n; phase = NextPhase<kCycle>(phase)) {
    const DecodeTable& table = tables.decodeTables[kShape.channels[phase]];
    if (in.Ready()) {
      const std::uint8_t symbol = LookupLong(table, StreamReader::Peek32At(in.base, in.bit));
      in.bit += tables.decodeLengths[kShape.channels[phase]][symbol];
      out[pos++] = symbol;
    } else {
      out[pos++] = LookupLong(table, 0);
      in.ranOut = true;
    }
  }
}

// ---- Runs of symbols from any place in the stream ----------------------------------------

// One symbol as the serial reader decodes it at `position`, which it then holds one word past
// the data.
inline std::uint8_t SerialSymbol(const DecodeTableSet& tables, int channel,
                                 const std::uint8_t* data, std::size_t bytes,
                                 std::uint64_t& position) {
  return StreamBits(data, bytes).SymbolAt(tables.decodeTables[channel],
                                          tables.decodeLengths[channel], position);
}

// DecodeSymbols' loops from any place, up to a stop bit. The loops run while every word they
// may read lies inside the data and every symbol they may start lies below the stop bit (a
// step advances less than two words); the serial reader's steps finish the run.
template <int kCycle>
SymbolRun DecodeRunOf(const DecodeTableSet& tables, const std::uint8_t* data, std::size_t bytes,
                      StreamPlace from, std::uint64_t stopBit, std::uint8_t* out,
                      std::size_t capacity) {
  constexpr FastCycleShape kShape = kFastCycleShapes[kCycle];
  if (from.phase >= static_cast<unsigned>(kShape.phases)) return {from, 0};
  const Entry* cycle = CycleTables<kCycle>(tables);
  std::uint64_t position = from.bit;
  unsigned phase = from.phase;
  std::size_t pos = 0;
  const std::uint64_t usable = std::uint64_t{bytes / 4} < (stopBit >> 5) ? bytes / 4 : stopBit >> 5;
#if defined(VINTRELS_WIDE_WINDOW)
  if ((position >> 5) + 4 <= usable && kSymbolsPerPeek + 4 <= capacity) {
    WideStretch<kCycle> stretch;
    stretch.Start(data, static_cast<std::size_t>(position), cycle + (phase << kFastLookupBits),
                  out);
    const std::uint8_t* room = out + (capacity - kSymbolsPerPeek - 4);
    while (stretch.out <= room && stretch.next + WideStretch<kCycle>::kStepWords <= usable) {
      stretch.Step(data, tables, cycle);
    }
    pos = static_cast<std::size_t>(stretch.out - out);
    std::size_t bit = stretch.Bit();
    phase = PhaseAt<kCycle>(tables, static_cast<std::size_t>(stretch.table - cycle), bit);
    position = bit;
  }
#else
  // Positions count from the start of a segment, so that they stay small on 32-bit hosts.
  constexpr std::size_t kSegmentWords = std::size_t{1} << 19;
  while (pos + kSymbolsPerPeek + 4 <= capacity && (position >> 5) + 4 <= usable) {
    const auto first = static_cast<std::size_t>(position >> 5);
    const auto words = static_cast<std::size_t>(
        usable - first < kSegmentWords ? usable - first : std::uint64_t{kSegmentWords});
    const std::uint8_t* base = data + 4 * first;
    std::size_t bit = static_cast<std::size_t>(position & 31);
    std::size_t tableOffset = phase << kFastLookupBits;
    while (pos + kSymbolsPerPeek + 4 <= capacity && (bit >> 5) + 4 <= words) {
      Window window = StreamReader::PeekAt(base, bit);
      for (int k = 0; k < kLookupsPerPeek; ++k) {
        const Entry entry = cycle[tableOffset + static_cast<std::size_t>(
                                                    window >> (kWindowBits - kFastLookupBits))];
        if (EntryHeld(entry)) {
          const unsigned longPhase = HeldPhase(entry);
          bit -= HeldBack(entry);
          const int channel = kShape.channels[longPhase];
          const std::uint8_t symbol =
              LookupLong(tables.decodeTables[channel], StreamReader::Peek32At(base, bit));
          out[pos++] = symbol;
          bit += tables.decodeLengths[channel][symbol];
          tableOffset = NextPhase<kCycle>(longPhase) << kFastLookupBits;
          break;
        }
        Store32(out + pos, EntrySymbols(entry));
        pos += EntryCount(entry);
        const unsigned used = EntryBits(entry);
        window <<= used;
        bit += used;
        tableOffset = EntryNext(entry);
      }
    }
    // A segment ends at a code's start, so that the next one's base lies before it.
    phase = PhaseAt<kCycle>(tables, tableOffset, bit);
    position = (std::uint64_t{first} << 5) + bit;
  }
#endif
  while (position < stopBit && pos < capacity) {
    out[pos++] = SerialSymbol(tables, kShape.channels[phase], data, bytes, position);
    phase = NextPhase<kCycle>(phase);
  }
  return {{position, phase}, pos};
}

#if defined(VINTRELS_WIDE_WINDOW)
// The step of several stretches in one loop: the stream peeked afresh at the position each
// step, so that a stretch's state is its position, its next lookup's table and its output,
// three registers where the buffered stretch needs five; with three stretches and more, the
// buffered ones no longer fit the registers.
template <int kCycle>
struct PeekStretch {
  std::size_t position;
  const Entry* table;
  std::uint8_t* out;

  void Start(const std::uint8_t*, std::size_t bit, const Entry* phaseTable, std::uint8_t* to) {
    position = bit;
    table = phaseTable;
    out = to;
  }

  std::size_t Bit() const { return position; }
  std::size_t NextWord() const { return (position >> 5) + 2; }

  // As WideStretch::Step, with NextWord() for its next. A held entry names its own table and
  // takes no bits, so the lookups after it find it again and change nothing: one test after
  // the last lookup finds it. Nothing else in the step branches: a code longer than the
  // first table reaches goes on through its second table, and a branch on the entries would
  // be mispredicted at random, each time throwing away the other stretches' steps in flight.
  void Step(const std::uint8_t* base, const DecodeTableSet& tables, const Entry* cycle) {
    std::uint64_t buffer = StreamReader::PeekAt(base, position);
    Entry entry = 0;
    for (int k = 0; k < kLookupsPerPeek; ++k) {
      entry = table[buffer >> (64 - kFastLookupBits)];
      Store32(out, EntrySymbols(entry));
      out += EntryCount(entry);
      buffer <<= entry & 63;  // EntryBits, of which a shift takes the low six bits anyway
      position += EntryBits(entry);
      table = cycle + EntryNext(entry);
      // The table's address is ready before the index: left to itself, the compiler adds
      // the two before the load, a step more on the chain.
      asm("" : "+r"(table));
    }
    if (EntryHeld(entry)) [[unlikely]] {
      const unsigned phase = HeldPhase(entry);
      const std::uint64_t taken = LongCode(tables, base, position - HeldBack(entry), phase);
      *out++ = static_cast<std::uint8_t>(taken);
      position = static_cast<std::size_t>(taken >> 8);
      table = cycle + (NextPhase<kCycle>(phase) << kFastLookupBits);
    }
  }

  // Kept out of line, so that the loop's registers are the stretches'. Its answer comes in
  // one register, with no record to pass through memory: the position after the long code
  // at `position`, above its symbol.
  [[gnu::noinline, gnu::cold]] static std::uint64_t LongCode(const DecodeTableSet& tables,
                                                             const std::uint8_t* base,
                                                             std::size_t position,
                                                             unsigned phase) {
    const int channel = kFastCycleShapes[kCycle].channels[phase];
    const std::uint8_t symbol =
        LookupLong(tables.decodeTables[channel], StreamReader::Peek32At(base, position));
    return std::uint64_t{position + tables.decodeLengths[channel][symbol]} << 8 | symbol;
  }
};

// A step moves a stretch less than this many bits on (two lookups and a long code) and
// writes at most kSymbolsPerPeek symbols, plus a store's slack.
constexpr std::size_t kStepBits = 2 * kFastLookupBits + 31;

// A run's stretch and how far it may step without a check.
template <int kCycle>
struct RunLane {
  PeekStretch<kCycle> stretch;
  std::size_t usable = 0;  // words from the data's start that it may read
  const std::uint8_t* room = nullptr;  // the last place a step may start writing

  bool CanStep() const { return (stretch.out <= room) & (stretch.NextWord() + 2 <= usable); }

  // The steps it can surely take from here: each step's start must pass CanStep.
  std::size_t Steps() const {
    if (!CanStep()) return 0;
    const std::size_t symbols = static_cast<std::size_t>(room - stretch.out) / kSymbolsPerPeek;
    const std::size_t bits = (32 * (usable - 4) + 31 - stretch.position) / kStepBits;
    return 1 + (symbols < bits ? symbols : bits);
  }
};

// The lanes are separate objects, not an array, so that each stays in registers. Steps
// are counted out ahead, so that the loop keeps no limits in registers.
template <int kCycle, class... Lanes>
void StepTogether(const std::uint8_t* data, const DecodeTableSet& tables, const Entry* cycle,
                  Lanes&... lanes) {
  for (;;) {
    std::size_t steps = SIZE_MAX;
    ((steps = lanes.Steps() < steps ? lanes.Steps() : steps), ...);
    if (steps == 0) return;
    do {
      (lanes.stretch.Step(data, tables, cycle), ...);
    } while (--steps != 0);
  }
}
#endif

// kRuns runs in one loop, each stepping in turn while all of them can; then the runs that
// cannot step on are finished by the serial reader's steps, and the others are handed back
// at the boundary they reached. On 32-bit hosts, whose registers do not hold several
// stretches, the runs are decoded one after another.
template <int kCycle, int kRuns>
void DecodeRunsOf(const DecodeTableSet& tables, const std::uint8_t* data, std::size_t bytes,
                  SymbolRunRequest* runs) {
#if defined(VINTRELS_WIDE_WINDOW)
  constexpr FastCycleShape kShape = kFastCycleShapes[kCycle];
  const Entry* cycle = CycleTables<kCycle>(tables);
  const std::size_t fullWords = bytes / 4;
  RunLane<kCycle> lane[kRuns];
  bool fast = true;
  for (int i = 0; i < kRuns; ++i) {
    const SymbolRunRequest& run = runs[i];
    const std::uint64_t stopWord = run.stopBit >> 5;
    lane[i].usable = static_cast<std::size_t>(fullWords < stopWord ? fullWords : stopWord);
    if (run.from.phase >= static_cast<unsigned>(kShape.phases) ||
        (run.from.bit >> 5) + 4 > lane[i].usable || run.capacity < kSymbolsPerPeek + 4) {
      fast = false;
      continue;
    }
    lane[i].room = run.out + (run.capacity - kSymbolsPerPeek - 4);
    lane[i].stretch.Start(data, static_cast<std::size_t>(run.from.bit),
                          cycle + (run.from.phase << kFastLookupBits), run.out);
  }
  if (!fast) {
    // The runs near their ends are finished on their own; the others wait for the next call.
    for (int i = 0; i < kRuns; ++i) {
      SymbolRunRequest& run = runs[i];
      if (run.from.phase < static_cast<unsigned>(kShape.phases) &&
          (run.from.bit >> 5) + 4 <= lane[i].usable && run.capacity >= kSymbolsPerPeek + 4) {
        run.result = {run.from, 0};
      } else {
        run.result = DecodeRunOf<kCycle>(tables, data, bytes, run.from, run.stopBit, run.out,
                                         run.capacity);
      }
    }
    return;
  }
  {
    // Copies in locals of their own, which the compiler keeps in registers.
    auto l0 = lane[0];
    if constexpr (kRuns == 1) {
      StepTogether<kCycle>(data, tables, cycle, l0);
      lane[0] = l0;
    } else {
      auto l1 = lane[1];
      if constexpr (kRuns == 2) {
        StepTogether<kCycle>(data, tables, cycle, l0, l1);
      } else {
        auto l2 = lane[2];
        if constexpr (kRuns == 3) {
          StepTogether<kCycle>(data, tables, cycle, l0, l1, l2);
        } else {
          static_assert(kRuns == 4, "one to four runs");
          auto l3 = lane[3];
          StepTogether<kCycle>(data, tables, cycle, l0, l1, l2, l3);
          lane[3] = l3;
        }
        lane[2] = l2;
      }
      lane[1] = l1;
      lane[0] = l0;
    }
  }
  for (int i = 0; i < kRuns; ++i) {
    SymbolRunRequest& run = runs[i];
    const auto& stretch = lane[i].stretch;
    std::size_t bit = stretch.Bit();
    const unsigned phase =
        PhaseAt<kCycle>(tables, static_cast<std::size_t>(stretch.table - cycle), bit);
    const StreamPlace at{bit, phase};
    const auto written = static_cast<std::size_t>(stretch.out - run.out);
    if (lane[i].CanStep()) {
      run.result = {at, written};
      continue;
    }
    const SymbolRun rest = DecodeRunOf<kCycle>(tables, data, bytes, at, run.stopBit,
                                               run.out + written, run.capacity - written);
    run.result = {rest.end, written + rest.symbols};
  }
#else
  for (int i = 0; i < kRuns; ++i) {
    runs[i].result = DecodeRunOf<kCycle>(tables, data, bytes, runs[i].from, runs[i].stopBit,
                                         runs[i].out, runs[i].capacity);
  }
#endif
}

template <int kCycle>
void DecodeRunsOfCycle(const DecodeTableSet& tables, const std::uint8_t* data, std::size_t bytes,
                       SymbolRunRequest* runs, std::size_t count) {
  for (; count >= 4; count -= 4, runs += 4) DecodeRunsOf<kCycle, 4>(tables, data, bytes, runs);
  if (count == 3) DecodeRunsOf<kCycle, 3>(tables, data, bytes, runs);
  if (count == 2) DecodeRunsOf<kCycle, 2>(tables, data, bytes, runs);
  if (count == 1) DecodeRunsOf<kCycle, 1>(tables, data, bytes, runs);
}

inline void DecodeRuns(const DecodeTableSet& tables, FastCycle cycle, const std::uint8_t* data,
                       const std::uint8_t* dataEnd, SymbolRunRequest* runs, std::size_t count) {
  const std::size_t bytes = dataEnd > data ? static_cast<std::size_t>(dataEnd - data) : 0;
  switch (cycle) {
    case FAST_CYCLE_YUY2: return DecodeRunsOfCycle<FAST_CYCLE_YUY2>(tables, data, bytes, runs, count);
    case FAST_CYCLE_RGB: return DecodeRunsOfCycle<FAST_CYCLE_RGB>(tables, data, bytes, runs, count);
    case FAST_CYCLE_RGB_DECORR:
      return DecodeRunsOfCycle<FAST_CYCLE_RGB_DECORR>(tables, data, bytes, runs, count);
    case FAST_CYCLE_RGBA: return DecodeRunsOfCycle<FAST_CYCLE_RGBA>(tables, data, bytes, runs, count);
    case FAST_CYCLE_RGBA_DECORR:
      return DecodeRunsOfCycle<FAST_CYCLE_RGBA_DECORR>(tables, data, bytes, runs, count);
    default:
      for (std::size_t i = 0; i < count; ++i) runs[i].result = {runs[i].from, 0};
  }
}

inline SymbolRun DecodeRun(const DecodeTableSet& tables, FastCycle cycle,
                           const std::uint8_t* data, const std::uint8_t* dataEnd,
                           StreamPlace from, std::uint64_t stopBit, std::uint8_t* out,
                           std::size_t capacity) {
  const std::size_t bytes = dataEnd > data ? static_cast<std::size_t>(dataEnd - data) : 0;
  switch (cycle) {
    case FAST_CYCLE_YUY2:
      return DecodeRunOf<FAST_CYCLE_YUY2>(tables, data, bytes, from, stopBit, out, capacity);
    case FAST_CYCLE_RGB:
      return DecodeRunOf<FAST_CYCLE_RGB>(tables, data, bytes, from, stopBit, out, capacity);
    case FAST_CYCLE_RGB_DECORR:
      return DecodeRunOf<FAST_CYCLE_RGB_DECORR>(tables, data, bytes, from, stopBit, out,
                                                capacity);
    case FAST_CYCLE_RGBA:
      return DecodeRunOf<FAST_CYCLE_RGBA>(tables, data, bytes, from, stopBit, out, capacity);
    case FAST_CYCLE_RGBA_DECORR:
      return DecodeRunOf<FAST_CYCLE_RGBA_DECORR>(tables, data, bytes, from, stopBit, out,
                                                 capacity);
    default:
      return {from, 0};
  }
}

// Symbols are decoded in chunks that fit the first-level cache beside the lookup, each a
// whole number of 3- and 4-symbol cycles.
constexpr std::size_t kChunkSymbols = 3072;
constexpr std::size_t kChunkSlack = 16;

// Left restore of YUY2 groups from `symbols` into `out` (the same buffer, or apart), 16 bytes
// (four groups) per step: prefix sums within the vector (luma over every second byte, each
// chroma over every fourth), then the samples of the group before the step added to every
// lane. Those grow by the step's own sums, so the chain from one step to the next is one add
// (it was the add and the shuffle that picks the last group: 2.4x slower). y, u and v are the
// previous group's Y1, U and V on entry and the last group's on return.
inline void RestoreLeftYuy2Run(const std::uint8_t* symbols, std::size_t bytes, std::uint8_t* out,
                               std::uint32_t& y, std::uint32_t& u, std::uint32_t& v) {
  std::size_t i = 0;
  if (bytes >= 16) {
    const __m128i lumaBytes = _mm_set1_epi16(0x00FF);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i carry = _mm_set1_epi32(static_cast<int>(y | u << 8 | y << 16 | v << 24));
    for (; i + 16 <= bytes; i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + i));
      x = _mm_add_epi8(x, _mm_and_si128(_mm_slli_si128(x, 2), lumaBytes));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, carry));
      // Y1 U Y1 V of the step's last group, in every group.
      const __m128i last = _mm_shuffle_epi32(x, 0xFF);
      carry = _mm_add_epi8(carry, _mm_or_si128(_mm_andnot_si128(lowByte, last),
                                               _mm_and_si128(_mm_srli_epi32(last, 16), lowByte)));
    }
    const std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(carry));
    y = last & 0xFF;
    u = (last >> 8) & 0xFF;
    v = last >> 24;
  }
  for (; i + 4 <= bytes; i += 4) {
    const std::uint32_t y0 = (symbols[i] + y) & 0xFF;
    y = (symbols[i + 2] + y0) & 0xFF;
    u = (symbols[i + 1] + u) & 0xFF;
    v = (symbols[i + 3] + v) & 0xFF;
    Store32(out + i, y0 | u << 8 | y << 16 | v << 24);
  }
}

// In place, after the group before `at`.
inline void RestoreLeftYuy2(std::uint8_t* at, std::size_t bytes) {
  const std::uint8_t* previous = at - 4;
  std::uint32_t y = previous[2], u = previous[1], v = previous[3];
  RestoreLeftYuy2Run(at, bytes, at, y, u, v);
}

// The decoders answer whether the frame's codes ended inside its data.
template <bool kLeft>
bool DecodeYuvFast(const DecodeTableSet& tables, const std::uint8_t* data,
                   const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  const std::size_t groups = outEnd > out ? static_cast<std::size_t>(outEnd - out) / 4 : 0;
  const std::size_t bytes = dataEnd > data ? static_cast<std::size_t>(dataEnd - data) : 0;
  if (groups == 0) return true;
  if (bytes < 4) return false;
  std::memcpy(out, data, 4);
  StreamReader in(data, bytes);
  const std::size_t symbols = 4 * (groups - 1);
  if constexpr (!kLeft) {
    DecodeSymbols<FAST_CYCLE_YUY2>(in, tables, out + 4, symbols, symbols);
  } else {
    // Measured: one pass over the frame after decoding is as fast as restoring chunk by
    // chunk while the chunk is in the cache, and simpler.
    DecodeSymbols<FAST_CYCLE_YUY2>(in, tables, out + 4, symbols, symbols);
    RestoreLeftYuy2(out + 4, symbols);
  }
  return in.EndsInside();
}

// Left restore (and decorrelation) of whole pixels from `n` symbols into `to`, with b, g, r, a
// the previous pixel's components on entry and the last one's on return. Reads nothing at or
// past symbols + readable (at least n) and writes only the n / kPerPixel pixels.
template <bool kStreamAlpha, std::size_t kOutBytes, bool kDecorr>
void RestoreRgbRun(const std::uint8_t* chunk, std::size_t n, std::size_t readable,
                   std::uint8_t* to, std::size_t writable, std::uint8_t& b, std::uint8_t& g,
                   std::uint8_t& r, std::uint8_t& a) {
  constexpr std::size_t kPerPixel = kStreamAlpha ? 4 : 3;
  const std::uint8_t* outEnd = to + writable;
  (void)readable;  // without SSSE3 only the pixels are read
  (void)outEnd;
  std::size_t i = 0;
#if defined(__SSSE3__)
  // Four pixels per step: symbols into pixel order with green's change added, prefix sums
  // over the pixels, then the pixel before the step added to each. A step reads 16 bytes of
  // the chunk (its slack covers the last) and stores 16 bytes, which for 24-bit pixels
  // reach 4 bytes into the next step's pixels.
  {
    constexpr std::int8_t z = -1;  // a shuffle index that gives 0
    __m128i order, green, last;
    if constexpr (kOutBytes == 3) {
      order = kDecorr ? _mm_setr_epi8(1, 0, 2, 4, 3, 5, 7, 6, 8, 10, 9, 11, z, z, z, z)
                      : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, z, z, z, z);
      green = _mm_setr_epi8(0, z, 0, 3, z, 3, 6, z, 6, 9, z, 9, z, z, z, z);
      last = _mm_setr_epi8(9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, z, z, z, z);
    } else if constexpr (!kStreamAlpha) {
      order = kDecorr ? _mm_setr_epi8(1, 0, 2, z, 4, 3, 5, z, 7, 6, 8, z, 10, 9, 11, z)
                      : _mm_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z);
      green = _mm_setr_epi8(0, z, 0, z, 3, z, 3, z, 6, z, 6, z, 9, z, 9, z);
      last = _mm_setr_epi8(12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15);
    } else {
      order = kDecorr ? _mm_setr_epi8(1, 0, 2, 3, 5, 4, 6, 7, 9, 8, 10, 11, 13, 12, 14, 15)
                      : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      green = _mm_setr_epi8(0, z, 0, z, 4, z, 4, z, 8, z, 8, z, 12, z, 12, z);
      last = _mm_setr_epi8(12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15);
    }
    const auto bb = static_cast<char>(b), gg = static_cast<char>(g), rr = static_cast<char>(r),
               aa = static_cast<char>(a);
    __m128i carry = kOutBytes == 3
                        ? _mm_setr_epi8(bb, gg, rr, bb, gg, rr, bb, gg, rr, bb, gg, rr, 0, 0, 0, 0)
                        : _mm_setr_epi8(bb, gg, rr, aa, bb, gg, rr, aa, bb, gg, rr, aa, bb, gg,
                                        rr, aa);
    std::size_t steps = 0;
    for (; i + 4 * kPerPixel <= n &&
           i + 16 <= readable &&
           static_cast<std::size_t>(outEnd - to) >= 16 + (kOutBytes == 3 ? 4 : 0);
         i += 4 * kPerPixel, to += 4 * kOutBytes, ++steps) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + i));
      __m128i y = _mm_shuffle_epi8(x, order);
      if constexpr (kDecorr) y = _mm_add_epi8(y, _mm_shuffle_epi8(x, green));
      if constexpr (kOutBytes == 3) {
        y = _mm_add_epi8(y, _mm_slli_si128(y, 3));
        y = _mm_add_epi8(y, _mm_slli_si128(y, 6));
      } else {
        y = _mm_add_epi8(y, _mm_slli_si128(y, 4));
        y = _mm_add_epi8(y, _mm_slli_si128(y, 8));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_add_epi8(y, carry));
      // The chain from step to step is one add, as in the YUY2 restore.
      carry = _mm_add_epi8(carry, _mm_shuffle_epi8(y, last));
    }
    if (steps > 0) {
      b = to[-static_cast<std::ptrdiff_t>(kOutBytes)];
      g = to[1 - static_cast<std::ptrdiff_t>(kOutBytes)];
      r = to[2 - static_cast<std::ptrdiff_t>(kOutBytes)];
      if constexpr (kStreamAlpha) a = to[-1];
    }
  }
#endif
  for (; i < n; i += kPerPixel, to += kOutBytes) {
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
}

// kStreamAlpha: four symbols per pixel; kOutBytes: 3 or 4 (a fourth byte of 0 without alpha).
template <bool kStreamAlpha, std::size_t kOutBytes, bool kDecorr>
bool DecodeRgbFast(const DecodeTableSet& tables, const std::uint8_t* data,
                   const std::uint8_t* dataEnd, std::uint8_t* out, std::uint8_t* outEnd) {
  constexpr int kCycle = kStreamAlpha ? (kDecorr ? FAST_CYCLE_RGBA_DECORR : FAST_CYCLE_RGBA)
                                      : (kDecorr ? FAST_CYCLE_RGB_DECORR : FAST_CYCLE_RGB);
  constexpr std::size_t kPerPixel = kStreamAlpha ? 4 : 3;
  const std::size_t pixels =
      outEnd > out ? static_cast<std::size_t>(outEnd - out) / kOutBytes : 0;
  const std::size_t bytes = dataEnd > data ? static_cast<std::size_t>(dataEnd - data) : 0;
  if (pixels == 0) return true;
  if (bytes < 4) return false;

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
    RestoreRgbRun<kStreamAlpha, kOutBytes, kDecorr>(chunk, n, sizeof chunk, to,
                                                    static_cast<std::size_t>(outEnd - to), b, g,
                                                    r, a);
    to += n / kPerPixel * kOutBytes;
    done += n;
  }
  return in.EndsInside();
}

inline void RestoreLeftRun(LeftRestore kind, const std::uint8_t* symbols, std::size_t units,
                           std::uint8_t* out, std::uint8_t (&last)[4]) {
  if (kind == LEFT_YUY2) {
    std::uint32_t y = last[0], u = last[1], v = last[3];
    RestoreLeftYuy2Run(symbols, 4 * units, out, y, u, v);
    last[0] = static_cast<std::uint8_t>(y);
    last[1] = static_cast<std::uint8_t>(u);
    last[3] = static_cast<std::uint8_t>(v);
    return;
  }
  const auto rgb = [&](auto alpha, auto outBytes, auto decorr) {
    constexpr bool kAlpha = decltype(alpha)::value;
    constexpr std::size_t kOut = decltype(outBytes)::value;
    constexpr std::size_t kPerPixel = kAlpha ? 4 : 3;
    std::uint8_t a = kAlpha ? last[3] : 0;
    RestoreRgbRun<kAlpha, kOut, decltype(decorr)::value>(symbols, kPerPixel * units,
                                                          kPerPixel * units, out, kOut * units,
                                                          last[0], last[1], last[2], a);
    last[3] = a;
  };
  using No = std::false_type;
  using Yes = std::true_type;
  using Three = std::integral_constant<std::size_t, 3>;
  using Four = std::integral_constant<std::size_t, 4>;
  switch (kind) {
    case LEFT_RGB24: return rgb(No{}, Three{}, No{});
    case LEFT_RGB24_DECORR: return rgb(No{}, Three{}, Yes{});
    case LEFT_RGB32: return rgb(No{}, Four{}, No{});
    case LEFT_RGB32_DECORR: return rgb(No{}, Four{}, Yes{});
    case LEFT_RGBA: return rgb(Yes{}, Four{}, No{});
    case LEFT_RGBA_DECORR: return rgb(Yes{}, Four{}, Yes{});
    default: return;
  }
}

}  // namespace
}  // namespace vintrels::x86
