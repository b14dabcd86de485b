// Decoder lookup: a 32-bit window, the position of its highest one bit picks a sub-table,
// the bits below it index that sub-table.
#pragma once

#include <cstdint>

#include "huffman/code_tables.h"
#include "huffman/fast_decode_lookup.h"

namespace vintrels {

constexpr int kDecodeStorage = 3230;

struct DecodeTable {
  // Each entry points at a shift byte followed by 2^k symbol bytes: into `storage`, or at the
  // one-entry fallback (fallbackShift, fallbackSymbol) for positions that no code uses.
  const std::uint8_t* subTables[32];
  std::uint8_t fallback[2];  // [0] fallbackShift (31), [1] fallbackSymbol
  std::uint8_t storage[kDecodeStorage];

  DecodeTable() = default;
  // The references point into the table itself, so a copy would point into the original.
  DecodeTable(const DecodeTable&) = delete;
  DecodeTable& operator=(const DecodeTable&) = delete;
};

struct DecodeTableSet {
  DecodeTable decodeTables[kChannels];
  std::uint8_t decodeLengths[kChannels][kSymbols];
  // For the fast decoders; BuildDecodeTables fills it from the two fields above.
  FastDecodeLookup fastLookup;
};

// Lays the sub-tables out from codes: the symbols with a nonzero length must have
// left-aligned codes that cover the code space exactly (symbols of length 0 get no entry).
// Returns false, with every window sent to the fallback, when they do not or when the
// sub-tables would not fit in `storage`.
[[nodiscard]] bool FillDecodeTable(const std::uint8_t (&lengths)[kSymbols],
                                   const std::uint32_t (&codes)[kSymbols], DecodeTable& table);

// Builds one channel. Invalid when the codes are not a valid table or the sub-tables would
// not fit in `storage`; an invalid table is left unusable (all lengths 0, every window sent
// to the fallback) and must not be looked up.
CodeBuild BuildDecodeTable(const TableSource& source, std::uint8_t (&lengths)[kSymbols],
                           DecodeTable& table);

// Builds all three channels, chained as the encoder's tables are. Valid only when all three
// are; otherwise all three are left unusable.
CodeBuild BuildDecodeTables(const TableSource& source, DecodeTableSet& tables);

// Whether BuildDecodeTables would give a valid set, without keeping the tables or building
// the fast lookup: header checks ask this at every query, so it must stay cheap.
CodeBuild CheckDecodeTables(const TableSource& source);

// The symbol whose code starts at bit 31 of the window.
inline std::uint8_t LookupSymbol(const DecodeTable& table, std::uint32_t window) {
  window |= 1u;
  const int j = 31 - __builtin_clz(window);
  window &= ~(1u << j);
  const std::uint8_t* sub = table.subTables[j];
  return sub[1 + (window >> sub[0])];
}

}  // namespace vintrels
