#include "huffman/fast_decode_lookup.h"

#include <cstddef>

#include "huffman/decode_table.h"

namespace vintrels {

void BuildFastDecodeLookup(const DecodeTable (&tables)[3], const std::uint8_t (&lengths)[3][256],
                           FastDecodeLookup& lookup) {
  constexpr int kSymbolsPerEntry = 3;
  constexpr std::uint32_t kIndexMask = kFastLookupSize - 1;
  // Each channel's symbol and length for every index followed by zero bits, looked up once;
  // the entries then chain these.
  std::uint8_t firstSymbol[3][kFastLookupSize];
  std::uint8_t firstLength[3][kFastLookupSize];
  for (int channel = 0; channel < 3; ++channel) {
    for (std::uint32_t index = 0; index < kFastLookupSize; ++index) {
      const std::uint8_t symbol =
          LookupSymbol(tables[channel], index << (32 - kFastLookupBits));
      firstSymbol[channel][index] = symbol;
      firstLength[channel][index] = lengths[channel][symbol];
    }
  }
  for (const FastCycleShape& shape : kFastCycleShapes) {
    for (int phase = 0; phase < shape.phases; ++phase) {
      std::uint32_t* entries =
          lookup.entries + std::size_t(shape.firstTable + phase) * kFastLookupSize;
      for (std::uint32_t index = 0; index < kFastLookupSize; ++index) {
        std::uint32_t symbols = 0;
        int used = 0;
        int count = 0;
        for (; count < kSymbolsPerEntry; ++count) {
          const int channel = shape.channels[(phase + count) % shape.phases];
          // The bits after the ones used, then zeros: only a code that ends inside the index
          // is taken, and such a code is the same whatever follows it.
          const std::uint32_t rest = (index << used) & kIndexMask;
          const int length = firstLength[channel][rest];
          if (used + length > kFastLookupBits) break;
          symbols |= std::uint32_t{firstSymbol[channel][rest]} << (8 * count);
          used += length;
        }
        const int next = (phase + count) % shape.phases;
        entries[index] = symbols | (std::uint32_t(count) << kFastCountShift) |
                         (std::uint32_t(next) << kFastPhaseShift) |
                         (std::uint32_t(used) << kFastLengthShift);
      }
    }
  }
}

}  // namespace vintrels
