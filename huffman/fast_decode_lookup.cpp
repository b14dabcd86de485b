#include "huffman/fast_decode_lookup.h"

#include <cstddef>

#include "huffman/decode_table.h"

namespace vintrels {

void BuildFastDecodeLookup(const DecodeTable (&tables)[3], const std::uint8_t (&lengths)[3][256],
                           FastDecodeLookup& lookup) {
  constexpr int kSymbolsPerEntry = 3;
  for (const FastCycleShape& shape : kFastCycleShapes) {
    for (int phase = 0; phase < shape.phases; ++phase) {
      std::uint32_t* entries =
          lookup.entries + std::size_t(shape.firstTable + phase) * kFastLookupSize;
      for (std::uint32_t index = 0; index < kFastLookupSize; ++index) {
        const std::uint32_t window = index << (32 - kFastLookupBits);
        std::uint32_t symbols = 0;
        int used = 0;
        int count = 0;
        for (; count < kSymbolsPerEntry; ++count) {
          const int channel = shape.channels[(phase + count) % shape.phases];
          const std::uint8_t symbol = LookupSymbol(tables[channel], window << used);
          const int length = lengths[channel][symbol];
          if (used + length > kFastLookupBits) break;
          symbols |= std::uint32_t{symbol} << (8 * count);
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
