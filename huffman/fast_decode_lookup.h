// A direct lookup for the fast decoders: the next kFastLookupBits bits of the stream index an
// entry that holds up to four whole symbols, the bits they take and their count. A stream's
// channels follow a fixed cycle (YUY2: 0 1 0 2; RGB: 0 1 2 or 1 0 2; RGBA: 0 1 2 2 or 1 0 2 2),
// so each position in a cycle has its own table and a lookup can hold the next channels'
// symbols too. Built once per stream beside the sub-tables it is derived from.
#pragma once

#include <cstdint>

namespace vintrels {

struct DecodeTable;

// 11 bits: a lookup holds about 2.5 symbols of the photos' codes (10 bits: 2.3). A cycle's
// three or four phase tables of 16 KiB then fill the 48 KiB first-level cache and more, yet
// the three-chain decoders measured 2-4% faster than with 10 bits (the one-chain ones the
// same); three lookups fit the 33 bits a 64-bit peek guarantees, two a 32-bit one.
constexpr int kFastLookupBits = 11;
constexpr int kFastLookupSize = 1 << kFastLookupBits;
constexpr int kFastSymbolsPerEntry = 4;

// Entry: the bits of its index it uses in bits 0..7 (so that a shift by the entry itself
// moves the stream on: a shift takes its count's low six bits), its symbols' count in bits
// 8..15, the symbols in bits 16..47 (the first lowest), and in bits 48..63 the table of the
// next lookup, as the index of its first entry from the cycle's first table. The chain from
// one lookup to the next is then a shift by the entry and a shift for the index, with the next
// table's address taken beside it.
//
// Codes longer than the index: a phase whose channel has them gets a second table, indexed by
// the bits after the part that all its long codes share (hopBits of them), which decodes
// codes up to hopBits + kFastLookupBits long. The first table's entry for them takes those
// bits, gives no symbol and names the second table. Longer codes still ("held" entries:
// count 0, no bits) are taken from the sub-tables: such an entry names its own table, so
// that lookups after it find it again and change nothing, and its symbol bits hold its phase
// (bits 16..23) and the bits of the code its table's index begins after (bits 24..31).
using FastEntry = std::uint64_t;
constexpr int kFastCountShift = 8;
constexpr int kFastSymbolShift = 16;
constexpr int kFastTableShift = 48;

enum FastCycle : int {
  FAST_CYCLE_YUY2 = 0,        // Y0 U Y1 V
  FAST_CYCLE_RGB = 1,         // B G R
  FAST_CYCLE_RGB_DECORR = 2,  // G B R
  FAST_CYCLE_RGBA = 3,        // B G R A
  FAST_CYCLE_RGBA_DECORR = 4, // G B R A
  kFastCycles = 5,
};

struct FastCycleShape {
  int phases;          // 3 or 4 symbols per group or pixel
  int channels[4];     // channel of each phase
  int firstTable;      // index of phase 0's table in FastDecodeLookup::entries
};

// A cycle's tables: its phases' tables, then the second table of each phase.
constexpr FastCycleShape kFastCycleShapes[kFastCycles] = {
    {4, {0, 1, 0, 2}, 0},  {3, {0, 1, 2, 0}, 8},  {3, {1, 0, 2, 0}, 14},
    {4, {0, 1, 2, 2}, 20}, {4, {1, 0, 2, 2}, 28},
};
constexpr int kFastTables = 36;
// A cycle's eight tables at most, named by their first entry in the entry's 16 bits.
static_assert((8 << kFastLookupBits) <= (1 << (64 - kFastTableShift)), "next-table field");

struct FastDecodeLookup {
  // Table t at [t * kFastLookupSize, (t + 1) * kFastLookupSize).
  FastEntry entries[kFastTables * kFastLookupSize];
  // Per cycle and phase: the bits its second table's index begins after; 0 when it has none.
  std::uint8_t hopBits[kFastCycles][4];
};

// Derives every cycle's tables from the three channels' sub-tables and code lengths by
// looking each table index up as a window followed by zero bits: a symbol is taken only when
// its code lies wholly inside the index, so the entry gives what the sub-tables give for every
// window that starts with those bits.
void BuildFastDecodeLookup(const DecodeTable (&tables)[3], const std::uint8_t (&lengths)[3][256],
                           FastDecodeLookup& lookup);

}  // namespace vintrels
