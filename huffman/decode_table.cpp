/*
 * Turns left-aligned prefix codes into the sub-tables that LookupSymbol reads with one shift and
 * one index, and chains that work over three channels. BuildDecodeTable gets lengths and codes
 * from BuildCodes, then FillDecodeTable measures, places and fills the sub-tables. Each build
 * hands on the source for the next channel even when its own table is unusable, so channels must
 * be built in order.
 */
#include "huffman/decode_table.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>

namespace vintrels {
namespace {

constexpr int kPositions = 32;
// LookupSymbol clears the leading one bit before it shifts, so the rest is below 2^31 and a shift
// of 31 gives index 0.
constexpr std::uint8_t kFallbackShift = 31;

// A code of 0 has no one bit and would give -1, so callers set it aside first.
int LeadingPosition(std::uint32_t code) { return 31 - std::countl_zero(code); }

// Every window then reaches the one-entry fallback, so even a lookup made by mistake stays
// inside the table.
void SendAllToFallback(DecodeTable& table) {
  table.fallback[0] = kFallbackShift;
  table.fallback[1] = 0;
  std::fill(std::begin(table.subTables), std::end(table.subTables), table.fallback);
}

void MakeUnusable(std::uint8_t (&lengths)[kSymbols], DecodeTable& table) {
  std::fill(std::begin(lengths), std::end(lengths), 0);
  SendAllToFallback(table);
}

}  // namespace

bool FillDecodeTable(const std::uint8_t (&lengths)[kSymbols],
                     const std::uint32_t (&codes)[kSymbols], DecodeTable& table) {
  // A complete prefix-free code is what makes every sub-table entry written exactly once
  // and every tail length below fit its sub-table.
  if (!CodesFillCodeSpace(lengths, codes)) {
    SendAllToFallback(table);
    return false;
  }

  int longestTail[kPositions];
  std::fill(std::begin(longestTail), std::end(longestTail), -1);
  int fallbackSymbol = kSymbols - 1;
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    if (lengths[symbol] == 0) continue;
    const std::uint32_t code = codes[symbol];
    if (code == 0) {
      // The all-zero code has no leading one. Windows that start with it have their highest one
      // below every other code's, at positions without a sub-table, so the fallback entry decodes
      // them.
      fallbackSymbol = symbol;
      continue;
    }
    const int position = LeadingPosition(code);
    // Bits of the code after its leading one: 00101 has length 5 and position 29, so the tail is 5
    // + 29 - 32 = 2 bits.
    const int tail = lengths[symbol] + position - 32;
    longestTail[position] = std::max(longestTail[position], tail);
  }

  // Sizes first, so that a layout that does not fit leaves no half-built table.
  std::size_t offsets[kPositions] = {};
  std::size_t used = 0;
  for (int position = 0; position < kPositions; ++position) {
    if (longestTail[position] < 0) continue;
    const std::size_t size = (std::size_t{1} << longestTail[position]) + 1;
    // The sum used never exceeds kDecodeStorage, so this subtraction cannot wrap.
    if (size > kDecodeStorage - used) {
      SendAllToFallback(table);
      return false;
    }
    offsets[position] = used;
    used += size;
  }

  table.fallback[0] = kFallbackShift;
  table.fallback[1] = static_cast<std::uint8_t>(fallbackSymbol);
  for (int position = 0; position < kPositions; ++position) {
    if (longestTail[position] < 0) {
      table.subTables[position] = table.fallback;
      continue;
    }
    std::uint8_t* sub = table.storage + offsets[position];
    // This equals 32 minus the longest code length here, so it is at least 1 and the low bit that
    // LookupSymbol sets never reaches the index.
    sub[0] = static_cast<std::uint8_t>(position - longestTail[position]);
    table.subTables[position] = sub;
  }

  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    const std::uint32_t code = codes[symbol];
    if (lengths[symbol] == 0 || code == 0) continue;
    const int position = LeadingPosition(code);
    const int tail = lengths[symbol] + position - 32;
    const int longest = longestTail[position];
    std::uint8_t* entries = table.storage + offsets[position] + 1;
    // A shorter tail fills every entry it prefixes: with a longest tail of 3, code 00101 starts at
    // 2^27 >> 26 = 2 and fills entries 2 and 3.
    const std::uint32_t first = (code - (std::uint32_t{1} << position)) >> (position - longest);
    std::fill_n(entries + first, std::size_t{1} << (longest - tail),
                static_cast<std::uint8_t>(symbol));
  }
  return true;
}

CodeBuild BuildDecodeTable(const TableSource& source, std::uint8_t (&lengths)[kSymbols],
                           DecodeTable& table) {
  std::uint32_t codes[kSymbols] = {};
  CodeBuild build = BuildCodes(source, lengths, codes);
  if (build.valid && !FillDecodeTable(lengths, codes, table)) build.valid = false;
  if (!build.valid) MakeUnusable(lengths, table);
  return build;
}

CodeBuild BuildDecodeTables(const TableSource& source, DecodeTableSet& tables) {
  TableSource next = source;
  bool valid = true;
  for (int channel = 0; channel < kChannels; ++channel) {
    const CodeBuild build =
        BuildDecodeTable(next, tables.decodeLengths[channel], tables.decodeTables[channel]);
    next = build.next;
    valid = valid && build.valid;
  }
  // The set is used as a whole, so one bad channel makes every channel unusable.
  if (!valid) {
    for (int channel = 0; channel < kChannels; ++channel) {
      MakeUnusable(tables.decodeLengths[channel], tables.decodeTables[channel]);
    }
  }
  // Runs last because it looks symbols up through the pointers and lengths as they finally stand,
  // cleared or not.
  BuildFastDecodeLookup(tables.decodeTables, tables.decodeLengths, tables.fastLookup);
  return {next, valid};
}

CodeBuild CheckDecodeTables(const TableSource& source) {
  TableSource next = source;
  bool valid = true;
  std::uint8_t lengths[kSymbols];
  // One table serves all channels in turn, since each build sets all 32 pointers again.
  DecodeTable table;
  for (int channel = 0; channel < kChannels; ++channel) {
    const CodeBuild build = BuildDecodeTable(next, lengths, table);
    next = build.next;
    valid = valid && build.valid;
  }
  return {next, valid};
}

}  // namespace vintrels
