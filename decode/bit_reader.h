// The stream's bit-level rules in one place, as functions of a bit position (StreamBits), and
// the serial decoders' reader over them. Each symbol forms its 32-bit window from the two
// stream words around the bit position; words at or beyond the end of the data read as zero
// (a partial last word as its present bytes, the rest zero), so nothing past the input is read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "huffman/decode_table.h"

namespace vintrels {
// Internal linkage: the vector kernels' files, built for other instruction sets, include this
// too, and no code built for one of them may stand in for another's.
namespace {

inline std::uint32_t LoadWordLe(const std::uint8_t* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
  }
  return word;
}

// The sub-table lookup of a 32-bit window (huffman/decode_table.h), in this file's linkage.
inline std::uint8_t SubTableSymbol(const DecodeTable& table, std::uint32_t window) {
  window |= 1u;
  const int j = 31 - __builtin_clz(window);
  window &= ~(1u << j);
  const std::uint8_t* sub = table.subTables[j];
  return sub[1 + (window >> sub[0])];
}

// The bit-level rules of the stream, as functions of a bit position alone: the 32-bit window
// at a position, read from the two words around it (word i + 1 even at bit 0); words at or
// beyond the end of the data read as zero (a partial last word as its present bytes, the rest
// zero), so nothing past the input is read; and a position that runs past the data is held
// one word beyond it, so that it cannot grow without bound on a stream that is cut short or
// corrupt. The serial decoders, the pieces' searches and the vector decoders' slow paths all
// read through it.
struct StreamBits {
  const std::uint8_t* data;
  std::size_t bytes;
  std::size_t fullWords;  // words that lie wholly inside the data

  StreamBits() : data(nullptr), bytes(0), fullWords(0) {}
  StreamBits(const std::uint8_t* begin, std::size_t size)
      : data(begin), bytes(size), fullWords(size / 4) {}

  std::uint32_t WordAt(std::uint64_t i) const {
    if (i < fullWords) return LoadWordLe(data + 4 * static_cast<std::size_t>(i));
    if (i != fullWords) return 0;
    std::uint32_t partial = 0;
    for (std::size_t k = 0; k < bytes % 4; ++k) {
      partial |= static_cast<std::uint32_t>(data[4 * fullWords + k]) << (8 * k);
    }
    return partial;
  }

  static std::uint32_t Window(std::uint32_t high, std::uint32_t low, unsigned bit) {
    // Two shifts for the low word keep every shift count below 32, also at bit 0.
    return (high << bit) | ((low >> 1) >> (31 - bit));
  }

  std::uint32_t WindowAt(std::uint64_t position) const {
    const std::uint64_t word = position >> 5;
    return Window(WordAt(word), WordAt(word + 1), static_cast<unsigned>(position & 31));
  }

  // Only where both words lie wholly inside the data: (position >> 5) + 1 < fullWords.
  std::uint32_t WindowInside(std::uint64_t position) const {
    const std::uint8_t* at = data + 4 * static_cast<std::size_t>(position >> 5);
    return Window(LoadWordLe(at), LoadWordLe(at + 4), static_cast<unsigned>(position & 31));
  }

  void Hold(std::uint64_t& position) const {
    const std::uint64_t held = std::uint64_t{fullWords} + 1;
    if ((position >> 5) > held) position = (held << 5) | (position & 31);
  }

  // One symbol at `position`, exactly as the serial decoders read it there; the position
  // advances by its length and is held past the data.
  std::uint8_t SymbolAt(const DecodeTable& table, const std::uint8_t* lengths,
                        std::uint64_t& position) const {
    const std::uint8_t symbol = SubTableSymbol(table, WindowAt(position));
    position += lengths[symbol];
    Hold(position);
    return symbol;
  }

  // The same where both words of the window lie wholly inside the data.
  std::uint8_t SymbolInside(const DecodeTable& table, const std::uint8_t* lengths,
                            std::uint64_t& position) const {
    const std::uint8_t symbol = SubTableSymbol(table, WindowInside(position));
    position += lengths[symbol];
    return symbol;
  }
};

// The serial decoders' reader: the stream's rules with the position kept as a word index and
// a bit, which the unchecked path advances without a 64-bit position.
struct BitReader {
  StreamBits stream;
  std::size_t fullWords;
  std::size_t word = 1;  // bit position: word index and bit 0..31 counted from the word's top
  unsigned bit = 0;

  BitReader(const std::uint8_t* begin, const std::uint8_t* end)
      : stream(begin, end > begin ? static_cast<std::size_t>(end - begin) : 0),
        fullWords(stream.fullWords) {}

  // True while the next four symbols can take the unchecked path: a symbol advances at most
  // 31 bits (lengths are 5-bit), so four of them start within words word..word+3 and read at
  // most up to word+4.
  bool NextFourInside() const { return word + 4 < fullWords; }

  // True when every bit read so far lay in the words wholly inside the data. A partial last
  // word holds its stream's later bits: its first ones are missing.
  bool EndsInside() const { return word < fullWords || (word == fullWords && bit == 0); }

  void Advance(unsigned length) {
    bit += length;
    word += bit >> 5;
    bit &= 31;
  }

  // Unchecked: only while NextFourInside() held at the start of the group.
  std::uint8_t NextInside(const DecodeTable& table, const std::uint8_t* lengths) {
    const std::uint8_t* at = stream.data + 4 * word;
    const std::uint8_t symbol =
        SubTableSymbol(table, StreamBits::Window(LoadWordLe(at), LoadWordLe(at + 4), bit));
    Advance(lengths[symbol]);
    return symbol;
  }

  std::uint8_t NextChecked(const DecodeTable& table, const std::uint8_t* lengths) {
    std::uint64_t position = (std::uint64_t{word} << 5) | bit;
    const std::uint8_t symbol = stream.SymbolAt(table, lengths, position);
    word = static_cast<std::size_t>(position >> 5);
    bit = static_cast<unsigned>(position & 31);
    return symbol;
  }
};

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

}  // namespace
}  // namespace vintrels
