#include "huffman/code_tables.h"

#include <algorithm>
#include <iterator>

#include "huffman/builtin_tables.h"

namespace vintrels {
namespace {

// Code-space arithmetic runs in 64 bits: a full code space is 2^32, and a table of 256
// one-bit codes would add up to 2^39.
constexpr std::uint64_t kCodeSpace = std::uint64_t{1} << 32;

// The part of the 32-bit code space that one code of this length (1 to 31) covers.
constexpr std::uint64_t CodeSpan(int length) { return std::uint64_t{1} << (32 - length); }

bool HasZeroLength(const std::uint8_t (&lengths)[kSymbols]) {
  return std::find(std::begin(lengths), std::end(lengths), 0) != std::end(lengths);
}

// The state of every failed build: no symbol has a code, which no usable table allows.
void ClearCodes(std::uint8_t (&lengths)[kSymbols], std::uint32_t (&codes)[kSymbols]) {
  std::fill(std::begin(lengths), std::end(lengths), 0);
  std::fill(std::begin(codes), std::end(codes), 0);
}

CodeBuild Invalid(const TableSource& next, std::uint8_t (&lengths)[kSymbols],
                  std::uint32_t (&codes)[kSymbols]) {
  ClearCodes(lengths, codes);
  return {next, false};
}

CodeBuild BuildTextCodes(const TableSource& source, std::uint8_t (&lengths)[kSymbols],
                         std::uint32_t (&codes)[kSymbols]) {
  const std::uint8_t* after = ReadCodeLengths(source.position, source.end, lengths);
  // Without a readable table there is no position for the next one: hand on an empty text.
  if (after == nullptr) return Invalid(TableSource{}, lengths, codes);
  const TableSource next = TableSource::Text(after, source.end);
  // A symbol without a code could never be written, so its table codes nothing.
  if (HasZeroLength(lengths) || !AssignCanonicalCodes(lengths, codes)) {
    return Invalid(next, lengths, codes);
  }
  return {next, true};
}

// Legacy streams were written with these listed codes, not the canonical ones; the data is
// still checked so that a table that does not decode can never be used.
CodeBuild BuildLegacyCodes(const LegacyTable& table, TableSelector nextSelector,
                           std::uint8_t (&lengths)[kSymbols], std::uint32_t (&codes)[kSymbols]) {
  const TableSource next = TableSource::Legacy(nextSelector);
  const std::uint8_t* text = table.lengthText;
  if (ReadCodeLengths(text, text + table.lengthTextSize, lengths) == nullptr ||
      HasZeroLength(lengths)) {
    return Invalid(next, lengths, codes);
  }
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    const int length = lengths[symbol];
    if (length > kMaxCodeLength) return Invalid(next, lengths, codes);
    const std::uint64_t code = table.codeList[symbol] * CodeSpan(length);
    if (code >= kCodeSpace) return Invalid(next, lengths, codes);  // listed wider than its length
    codes[symbol] = static_cast<std::uint32_t>(code);
  }
  if (!CodesFillCodeSpace(lengths, codes)) return Invalid(next, lengths, codes);
  return {next, true};
}

}  // namespace

const std::uint8_t* ReadCodeLengths(const std::uint8_t* position, const std::uint8_t* end,
                                    std::uint8_t (&lengths)[kSymbols]) {
  if (position == nullptr || end == nullptr) return nullptr;
  int assigned = 0;
  while (assigned < kSymbols) {
    if (position >= end) return nullptr;
    const std::uint8_t x = *position++;
    int run = x >> 5;
    if (run == 0) {
      if (position >= end) return nullptr;
      run = *position++;
      if (run == 0) continue;
    }
    if (run > kSymbols - assigned) return nullptr;
    std::fill_n(lengths + assigned, run, static_cast<std::uint8_t>(x & 0x1F));
    assigned += run;
  }
  return position;
}

bool AssignCanonicalCodes(const std::uint8_t (&lengths)[kSymbols],
                          std::uint32_t (&codes)[kSymbols]) {
  int count[kMaxCodeLength + 1] = {};
  for (const std::uint8_t length : lengths) {
    if (length > kMaxCodeLength) return false;
    ++count[length];
  }
  // The first code of each length: every longer class lies below it.
  std::uint64_t next[kMaxCodeLength + 1] = {};
  std::uint64_t total = 0;
  for (int length = kMaxCodeLength; length >= 1; --length) {
    next[length] = total;
    total += count[length] * CodeSpan(length);
  }
  if (total != kCodeSpace) return false;
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    codes[symbol] = static_cast<std::uint32_t>(next[length]);
    next[length] += CodeSpan(length);
  }
  return true;
}

bool CodesFillCodeSpace(const std::uint8_t (&lengths)[kSymbols],
                        const std::uint32_t (&codes)[kSymbols]) {
  // Sorted by value, the codes must tile [0, 2^32) with no gap and no overlap.
  std::uint64_t keys[kSymbols];
  int used = 0;
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    if (length > kMaxCodeLength || (codes[symbol] & (CodeSpan(length) - 1)) != 0) return false;
    keys[used++] = (std::uint64_t{codes[symbol]} << 8) | static_cast<std::uint64_t>(symbol);
  }
  std::sort(keys, keys + used);
  std::uint64_t covered = 0;
  for (int i = 0; i < used; ++i) {
    if ((keys[i] >> 8) != covered) return false;
    covered += CodeSpan(lengths[keys[i] & 0xFF]);
  }
  return covered == kCodeSpace;
}

CodeBuild BuildCodes(const TableSource& source, std::uint8_t (&lengths)[kSymbols],
                     std::uint32_t (&codes)[kSymbols]) {
  switch (source.selector) {
    case TABLE_TEXT:
      return BuildTextCodes(source, lengths, codes);
    case LEGACY_TABLES_YUY2:
      return BuildLegacyCodes(legacyLumaTable, LEGACY_TABLES_CHROMA, lengths, codes);
    case LEGACY_TABLES_RGB:
      return BuildLegacyCodes(legacyLumaTable, LEGACY_TABLES_RGB, lengths, codes);
    case LEGACY_TABLES_CHROMA:
      return BuildLegacyCodes(legacyChromaTable, LEGACY_TABLES_CHROMA, lengths, codes);
    default:
      return Invalid(TableSource{}, lengths, codes);
  }
}

CodeBuild BuildEncodeTables(const TableSource& source, EncodeTableSet& tables) {
  TableSource next = source;
  bool valid = true;
  for (EncodeTable& table : tables.channel) {
    const CodeBuild build = BuildCodes(next, table.lengths, table.codes);
    next = build.next;
    valid = valid && build.valid;
  }
  // A set is used as a whole, so one bad channel makes every channel unusable.
  if (!valid) {
    for (EncodeTable& table : tables.channel) ClearCodes(table.lengths, table.codes);
  }
  return {next, valid};
}

int LongestCode(const EncodeTableSet& tables) {
  int longest = 0;
  for (const EncodeTable& table : tables.channel) {
    longest = std::max(longest, static_cast<int>(*std::max_element(std::begin(table.lengths),
                                                                   std::end(table.lengths))));
  }
  return longest;
}

}  // namespace vintrels
