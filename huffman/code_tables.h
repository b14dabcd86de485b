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

// Decodes one run-length coded table of 256 lengths. Returns the position after it, or
// nullptr when the text ends before 256 lengths are assigned or a run passes symbol 255.
[[nodiscard]] const std::uint8_t* ReadCodeLengths(const std::uint8_t* position,
                                                  const std::uint8_t* end,
                                                  std::uint8_t (&lengths)[kSymbols]);

// Fills one channel's lengths and left-aligned codes. Valid only when every symbol has a
// length of 1 to 31 and the lengths fill the code space exactly.
CodeBuild BuildCodes(const TableSource& source, std::uint8_t (&lengths)[kSymbols],
                     std::uint32_t (&codes)[kSymbols]);

// Builds channels 0, 1 and 2 in that order, each from what the previous build returned.
// Valid only when all three are.
CodeBuild BuildEncodeTables(const TableSource& source, EncodeTableSet& tables);

// The longest code length in a set, for sizing worst-case outputs.
int LongestCode(const EncodeTableSet& tables);

}  // namespace vintrels
