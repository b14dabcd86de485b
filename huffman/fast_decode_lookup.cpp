#include "huffman/fast_decode_lookup.h"

#include <cstddef>

#include "huffman/decode_table.h"

namespace vintrels {

namespace {

constexpr std::uint32_t kIndexMask = kFastLookupSize - 1;

FastEntry Entry(unsigned used, unsigned count, std::uint32_t symbols, unsigned nextTable) {
  return FastEntry{used} | FastEntry{count} << kFastCountShift |
         FastEntry{symbols} << kFastSymbolShift |
         FastEntry{nextTable} << kFastTableShift;
}

}  // namespace

void BuildFastDecodeLookup(const DecodeTable (&tables)[3], const std::uint8_t (&lengths)[3][256],
                           FastDecodeLookup& lookup) {
  // Each channel's symbol and length for every index followed by zero bits, looked up once;
  // the entries then chain these.
  std::uint8_t firstSymbol[3][kFastLookupSize];
  std::uint8_t firstLength[3][kFastLookupSize];
  // Per channel: the bits that all its long codes (longer than an index) share, and those
  // bits' value; -1 when it has none.
  int shared[3];
  std::uint32_t sharedValue[3] = {};
  for (int channel = 0; channel < 3; ++channel) {
    std::uint32_t lowest = kIndexMask, highest = 0;
    bool any = false;
    for (std::uint32_t index = 0; index < kFastLookupSize; ++index) {
      const std::uint8_t symbol =
          LookupSymbol(tables[channel], index << (32 - kFastLookupBits));
      firstSymbol[channel][index] = symbol;
      firstLength[channel][index] = lengths[channel][symbol];
      if (lengths[channel][symbol] > kFastLookupBits) {
        any = true;
        if (index < lowest) lowest = index;
        highest = index;
      }
    }
    // The bits that the lowest and the highest share are shared by all between them.
    int bits = 0;
    while (any && bits < kFastLookupBits &&
           ((lowest ^ highest) >> (kFastLookupBits - 1 - bits) & 1) == 0) {
      ++bits;
    }
    shared[channel] = any ? bits : -1;
    sharedValue[channel] = any && bits > 0 ? lowest >> (kFastLookupBits - bits) : 0;
  }
  for (int c = 0; c < kFastCycles; ++c) {
    const FastCycleShape& shape = kFastCycleShapes[c];
    const auto phases = static_cast<unsigned>(shape.phases);
    for (unsigned phase = 0; phase < 4; ++phase) lookup.hopBits[c][phase] = 0;
    // The symbols from `used` bits into `index` on, at `phase`, after `count` already taken.
    const auto fill = [&](std::uint32_t index, unsigned used, unsigned phase, unsigned count,
                          std::uint32_t symbols) {
      for (; count < kFastSymbolsPerEntry; ++count) {
        const int channel = shape.channels[(phase + count) % phases];
        // The bits after the ones used, then zeros: only a code that ends inside the index
        // is taken, and such a code is the same whatever follows it.
        const std::uint32_t rest = (index << used) & kIndexMask;
        const unsigned length = firstLength[channel][rest];
        if (used + length > kFastLookupBits) break;
        symbols |= std::uint32_t{firstSymbol[channel][rest]} << (8 * count);
        used += length;
      }
      return Entry(used, count, symbols, ((phase + count) % phases) << kFastLookupBits);
    };
    for (unsigned phase = 0; phase < phases; ++phase) {
      const int channel = shape.channels[phase];
      const unsigned own = phase << kFastLookupBits;
      const unsigned second = (phases + phase) << kFastLookupBits;
      const int hop = shared[channel];
      FastEntry* entries =
          lookup.entries + std::size_t(shape.firstTable + phase) * kFastLookupSize;
      for (std::uint32_t index = 0; index < kFastLookupSize; ++index) {
        if (firstLength[channel][index] <= kFastLookupBits) {
          entries[index] = fill(index, 0, phase, 0, 0);
        } else if (hop > 0) {
          entries[index] = Entry(static_cast<unsigned>(hop), 0, 0, second);
        } else {
          entries[index] = Entry(0, 0, phase, own);
        }
      }
      if (hop <= 0) continue;
      lookup.hopBits[c][phase] = static_cast<std::uint8_t>(hop);
      // The second table: windows that begin with the shared bits, then its index.
      FastEntry* hopEntries =
          lookup.entries + std::size_t(shape.firstTable + phases + phase) * kFastLookupSize;
      for (std::uint32_t index = 0; index < kFastLookupSize; ++index) {
        const std::uint32_t window = sharedValue[channel] << (32 - hop) |
                                     index << (32 - hop - kFastLookupBits);
        const std::uint8_t symbol = LookupSymbol(tables[channel], window);
        const unsigned length = lengths[channel][symbol];
        if (length > static_cast<unsigned>(hop) + kFastLookupBits) {
          hopEntries[index] =
              Entry(0, 0, phase | static_cast<std::uint32_t>(hop) << 8, second);
        } else if (length < static_cast<unsigned>(hop)) {
          // Not a window a code of the first table leads to (a short code begins with the
          // shared bits); never looked up, filled so that it is a valid entry.
          hopEntries[index] =
              Entry(0, 0, phase | static_cast<std::uint32_t>(hop) << 8, second);
        } else {
          hopEntries[index] = fill(index, length - static_cast<unsigned>(hop), phase, 1, symbol);
        }
      }
    }
  }
}

}  // namespace vintrels
