// A direct lookup for the fast decoders: the next kFastLookupBits bits of the stream index an
// entry that holds up to three whole symbols, their total length and their count. A stream's
// channels follow a fixed cycle (YUY2: 0 1 0 2; RGB: 0 1 2 or 1 0 2; RGBA: 0 1 2 2 or 1 0 2 2),
// so each position in a cycle has its own table and a lookup can hold the next channels'
// symbols too. Built once per stream beside the sub-tables it is derived from.
#pragma once

#include <cstdint>

namespace vintrels {

struct DecodeTable;

// 11 bits: four phase tables of 8 KB each fill a 32 KB first-level cache, and the photos'
// codes are short enough that most lookups still hold two or three symbols.
constexpr int kFastLookupBits = 11;
constexpr int kFastLookupSize = 1 << kFastLookupBits;

// Entry: symbols in bits 0..23 (first symbol lowest), their count in bits 24..25, the phase
// that follows them in bits 26..27 and their total code length in bits 28..31, so that the
// decoder's chain from one lookup to the next is a shift and a mask. A count of 0 means the
// first code is longer than kFastLookupBits: the decoder takes that symbol from the
// sub-tables instead, and the phase field holds the entry's own phase.
constexpr int kFastCountShift = 24;
constexpr int kFastPhaseShift = 26;
constexpr int kFastLengthShift = 28;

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

constexpr FastCycleShape kFastCycleShapes[kFastCycles] = {
    {4, {0, 1, 0, 2}, 0},  {3, {0, 1, 2, 0}, 4},  {3, {1, 0, 2, 0}, 7},
    {4, {0, 1, 2, 2}, 10}, {4, {1, 0, 2, 2}, 14},
};
constexpr int kFastPhaseTables = 18;

struct FastDecodeLookup {
  // Table t at [t * kFastLookupSize, (t + 1) * kFastLookupSize); a cycle's tables follow one
  // another, so a phase's table is found by arithmetic.
  std::uint32_t entries[kFastPhaseTables * kFastLookupSize];
};

// Derives every cycle's tables from the three channels' sub-tables and code lengths by
// looking each table index up as a window followed by zero bits: a symbol is taken only when
// its code lies wholly inside the index, so the entry gives what the sub-tables give for every
// window that starts with those bits.
void BuildFastDecodeLookup(const DecodeTable (&tables)[3], const std::uint8_t (&lengths)[3][256],
                           FastDecodeLookup& lookup);

}  // namespace vintrels
