// Code-length tables and the codes they define, for both directions of the codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels {

constexpr int kSymbols = 256;
constexpr int kChannels = 3;

// Where one channel's code lengths come from: a run-length coded table text (the text ends
// at `end`; nothing at or beyond it is ever read), or one of the legacy tables that carry an
// explicit code list.
enum TableSelector : int {
  TABLE_TEXT = 0,
  LEGACY_TABLES_YUY2 = -1,
  LEGACY_TABLES_RGB = -2,
  LEGACY_TABLES_CHROMA = -3,
};

struct TableSource {
  int selector = TABLE_TEXT;
  const std::uint8_t* position = nullptr;
  const std::uint8_t* end = nullptr;

  static TableSource Text(const std::uint8_t* position, const std::uint8_t* end) {
    return {TABLE_TEXT, position, end};
  }
  static TableSource Legacy(TableSelector selector) { return {selector, nullptr, nullptr}; }
};

// The outcome of building one channel: where the next channel's lengths start, and whether
// this channel's table may be used at all. An invalid table never codes or decodes a frame.
struct [[nodiscard]] CodeBuild {
  TableSource next;
  bool valid = false;
};

struct EncodeTable {
  std::uint8_t lengths[kSymbols];
  std::uint32_t codes[kSymbols];  // left-aligned: the first code bit is bit 31
};

struct EncodeTableSet {
  EncodeTable channel[kChannels];
};

// Lengths are 5-bit fields; 0 means "no code", which no usable table has.
constexpr int kMaxCodeLength = 31;

// Decodes one run-length coded table of 256 lengths. Returns the position after it, or
// nullptr when the text ends before 256 lengths are assigned or a run passes symbol 255
// (the lengths are then incomplete). Never reads at or past `end`.
[[nodiscard]] const std::uint8_t* ReadCodeLengths(const std::uint8_t* position,
                                                  const std::uint8_t* end,
                                                  std::uint8_t (&lengths)[kSymbols]);

// Gives every symbol with a nonzero length its canonical code: the longest codes take the
// lowest values, starting at all zeros, and within one length codes rise with the symbol.
// Symbols of length 0 are left alone. Returns false, writing nothing, unless the nonzero
// lengths are at most 31 and fill the code space exactly (the sum of 2^-length is 1):
// for any other lengths the assignment would not come out even.
[[nodiscard]] bool AssignCanonicalCodes(const std::uint8_t (&lengths)[kSymbols],
                                        std::uint32_t (&codes)[kSymbols]);

// True when the codes of the symbols with a nonzero length (at most 31) are left-aligned,
// prefix-free and together cover every 32-bit window exactly once.
[[nodiscard]] bool CodesFillCodeSpace(const std::uint8_t (&lengths)[kSymbols],
                                      const std::uint32_t (&codes)[kSymbols]);

// Fills one channel's lengths and left-aligned codes. Valid only when every symbol has a
// length of 1 to 31 and the lengths fill the code space exactly; an invalid build leaves
// every length and code 0. The next source of a text whose runs could not be read is an
// empty text, so a chained build fails too.
CodeBuild BuildCodes(const TableSource& source, std::uint8_t (&lengths)[kSymbols],
                     std::uint32_t (&codes)[kSymbols]);

// Builds channels 0, 1 and 2 in that order, each from what the previous build returned.
// Valid only when all three are; otherwise all three are left as invalid builds leave them.
CodeBuild BuildEncodeTables(const TableSource& source, EncodeTableSet& tables);

// The longest code length in a set, for sizing worst-case outputs.
int LongestCode(const EncodeTableSet& tables);

}  // namespace vintrels
