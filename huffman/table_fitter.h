// Code tables fitted to measured symbol counts: the shortest codes a stream can carry for its
// own residuals, in a table text that every decoder of the format reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"

namespace vintrels {

// How often each symbol occurs in each channel.
struct ChannelCounts {
  std::uint64_t counts[kChannels][kSymbols] = {};

  void Add(const ChannelCounts& other);
  std::uint64_t Total() const;
};

// No fitted code is longer than the longest code of the built-in tables, so whatever decodes
// a stream with those decodes one with ours.
constexpr int kFittedLongestCode = 26;

// Three tables of two bytes per symbol at most (every run assigns at least one symbol), and
// the zero that ends the text.
constexpr std::size_t kMaxFittedTextBytes = kChannels * 2 * kSymbols + 1;

// Optimal code lengths for the counts with no code longer than `longestCode` (8 to 31): the
// smallest sum of count x length among the lengths that fill the code space exactly. Every
// symbol gets a code, those never counted too (as if seen once), since a sample never proves
// that a residual cannot occur. Counts above 2^32 are scaled down together first. False only
// for a `longestCode` outside 8..31.
[[nodiscard]] bool FitCodeLengths(const std::uint64_t (&counts)[kSymbols], int longestCode,
                                  std::uint8_t (&lengths)[kSymbols]);

// Bytes of the shortest run-length text for the lengths (each 1..31), no zero byte among them.
std::size_t CodeLengthTextSize(const std::uint8_t (&lengths)[kSymbols]);
// Writes that text and returns its size; `out` holds at least 2 x 256 bytes.
std::size_t WriteCodeLengthText(const std::uint8_t (&lengths)[kSymbols], std::uint8_t* out);

struct FittedTables {
  std::uint8_t lengths[kChannels][kSymbols] = {};
  std::uint8_t bytes[kMaxFittedTextBytes] = {};
  std::size_t size = 0;  // the text with its zero

  TableText Text() const { return {bytes, size}; }
};

// Fits all three channels: for each, the optimal lengths of at most kFittedLongestCode bits
// whose decoder lookup fits its storage (the limit is lowered until it does), then the
// shortest text. The text is checked by building both directions' tables from it. False,
// leaving `tables` empty, only if that check fails, which would be a fault of this code.
[[nodiscard]] bool FitTables(const ChannelCounts& counts, FittedTables& tables);

// Code bits that the counts take with these lengths.
std::uint64_t CodedBits(const ChannelCounts& counts,
                        const std::uint8_t (&lengths)[kChannels][kSymbols]);
// The lengths a table text gives its three channels; false if it is not a valid text.
[[nodiscard]] bool TextLengths(const TableText& text,
                               std::uint8_t (&lengths)[kChannels][kSymbols]);

}  // namespace vintrels
