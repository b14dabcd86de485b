// The bit reader shared by the decoder kernels. Each symbol forms its 32-bit window from the two
// stream words around the bit position; words at or beyond the end of the data read as zero
// (a partial last word as its present bytes, the rest zero), so nothing past the input is read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "huffman/decode_table.h"

namespace vintrels {

inline std::uint32_t LoadWordLe(const std::uint8_t* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
  }
  return word;
}

struct BitReader {
  const std::uint8_t* data;
  std::size_t bytes;
  std::size_t fullWords;  // words that lie wholly inside the data
  std::size_t word = 1;   // bit position: word index and bit 0..31 counted from the word's top
  unsigned bit = 0;

  BitReader(const std::uint8_t* begin, const std::uint8_t* end)
      : data(begin),
        bytes(end > begin ? static_cast<std::size_t>(end - begin) : 0),
        fullWords(bytes / 4) {}

  // True while the next four symbols can take the unchecked path: a symbol advances at most
  // 31 bits (lengths are 5-bit), so four of them start within words word..word+3 and read at
  // most up to word+4.
  bool NextFourInside() const { return word + 4 < fullWords; }

  std::uint32_t WordAt(std::size_t i) const {
    if (i < fullWords) return LoadWordLe(data + 4 * i);
    if (i != fullWords) return 0;
    std::uint32_t partial = 0;
    for (std::size_t k = 0; k < bytes % 4; ++k) {
      partial |= static_cast<std::uint32_t>(data[4 * i + k]) << (8 * k);
    }
    return partial;
  }

  // True when every bit read so far lay in the words wholly inside the data. A partial last
  // word holds its stream's later bits: its first ones are missing.
  bool EndsInside() const { return word < fullWords || (word == fullWords && bit == 0); }

  static std::uint32_t Window(std::uint32_t high, std::uint32_t low, unsigned bit) {
    // Two shifts for the low word keep every shift count below 32, also at bit 0.
    return (high << bit) | ((low >> 1) >> (31 - bit));
  }

  void Advance(unsigned length) {
    bit += length;
    word += bit >> 5;
    bit &= 31;
  }

  // Unchecked: only while NextFourInside() held at the start of the group.
  std::uint8_t NextInside(const DecodeTable& table, const std::uint8_t* lengths) {
    const std::uint8_t* at = data + 4 * word;
    const std::uint8_t symbol =
        LookupSymbol(table, Window(LoadWordLe(at), LoadWordLe(at + 4), bit));
    Advance(lengths[symbol]);
    return symbol;
  }

  std::uint8_t NextChecked(const DecodeTable& table, const std::uint8_t* lengths) {
    const std::uint8_t symbol =
        LookupSymbol(table, Window(WordAt(word), WordAt(word + 1), bit));
    Advance(lengths[symbol]);
    // Past the data every window is zero; holding the position there keeps it from growing
    // without bound on a stream that is cut short or corrupt.
    if (word > fullWords + 1) word = fullWords + 1;
    return symbol;
  }
};

// One symbol at any bit position, as NextChecked reads it there: the window from the words
// around the position (zero past the data), the advance, and the hold one word past the data.
inline std::uint8_t DecodeSymbolAt(const BitReader& reader, const DecodeTable& table,
                                   const std::uint8_t* lengths, std::uint64_t& position) {
  const std::uint64_t word = position >> 5;
  const auto wordAt = [&](std::uint64_t i) {
    return i <= reader.fullWords ? reader.WordAt(static_cast<std::size_t>(i)) : 0u;
  };
  const std::uint8_t symbol = LookupSymbol(
      table, BitReader::Window(wordAt(word), wordAt(word + 1), static_cast<unsigned>(position & 31)));
  position += lengths[symbol];
  const std::uint64_t held = std::uint64_t{reader.fullWords} + 1;
  if ((position >> 5) > held) position = (held << 5) | (position & 31);
  return symbol;
}

// Symbol sources for a decoder's per-group step: the same step body runs unchecked while the
// group's words are inside the data, then checked for the tail.
template <bool kChecked>
struct SymbolSource {
  BitReader& reader;
  const DecodeTableSet& tables;

  std::uint8_t operator()(int channel) {
    if constexpr (kChecked) {
      return reader.NextChecked(tables.decodeTables[channel], tables.decodeLengths[channel]);
    } else {
      return reader.NextInside(tables.decodeTables[channel], tables.decodeLengths[channel]);
    }
  }
};

// Runs `step(next, groupOut)` for `groups` output groups of `groupBytes` each, after the raw
// first one. At most four symbols are read per group. Answers whether the codes ended inside
// the data.
template <class Step>
bool DecodeGroups(BitReader& reader, const DecodeTableSet& tables, std::uint8_t* out,
                  std::size_t groupBytes, std::size_t groups, Step&& step) {
  SymbolSource<false> inside{reader, tables};
  SymbolSource<true> checked{reader, tables};
  std::size_t g = 0;
  for (; g < groups && reader.NextFourInside(); ++g) step(inside, out + g * groupBytes);
  for (; g < groups; ++g) step(checked, out + g * groupBytes);
  return reader.EndsInside();
}

}  // namespace vintrels
