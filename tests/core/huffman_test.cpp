/*
 * Checks the path from compact length texts to codes and on to the encoder and decoder tables.
 * Lengths are read first, canonical or listed legacy codes are assigned to them, and the decoder
 * table is then laid out by the position of the leading one bit in a 32-bit window. Each stage is
 * tested with small examples and with the built-in tables, and encoder and decoder are compared
 * with each other. The last tests feed bad, cut or inconsistent input and require a reported
 * failure that leaves nothing usable behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lengths = std::uint8_t[kSymbols];
using Codes = std::uint32_t[kSymbols];

// Texts are read from exact-size heap copies, so a read at or past the end is caught.
TableSource TextOf(const Bytes& bytes) {
  // The source only borrows the vector's memory, so the vector must outlive every use of it and
  // must not be resized meanwhile.
  return TableSource::Text(bytes.data(), bytes.data() + bytes.size());
}

TableSource TextOf(const TableText& text) {
  return TableSource::Text(text.bytes, text.bytes + text.size);
}

// The left-aligned code written as a bit string, first bit first.
std::uint32_t Code(const std::string& bits) {
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // The first character lands in bit 31, so "011" becomes 0x60000000. Strings may have at most
    // 32 characters.
    if (bits[i] == '1') code |= 1u << (31 - i);
  }
  return code;
}

// 256 lengths given as (count, length) runs.
Bytes Runs(std::initializer_list<std::pair<int, int>> runs) {
  Bytes lengths;
  for (const auto& [count, length] : runs) lengths.insert(lengths.end(), count, length);
  return lengths;
}

// Tests that a prefix code could use up the code space exactly. A code of length n covers 2^(32 -
// n) of the 2^32 windows, so 256 lengths of 8 give 256 * 2^24 = 2^32. A zero length fails, so
// every symbol must have a code. The 64-bit sum cannot overflow, as 256 * 2^31 is only 2^39.
bool FillsCodeSpace(const Lengths& lengths) {
  std::uint64_t sum = 0;
  for (const int length : lengths) {
    if (length < 1 || length > 31) return false;
    sum += std::uint64_t{1} << (32 - length);
  }
  return sum == std::uint64_t{1} << 32;
}

bool AllZero(const Lengths& lengths) {
  return std::all_of(std::begin(lengths), std::end(lengths), [](int v) { return v == 0; });
}

// The state a failed build must leave: no symbol has a length, and every leading position leads to
// the fallback entry, so no old sub-table can be reached.
bool Unusable(const Lengths& lengths, const DecodeTable& table) {
  return AllZero(lengths) && std::all_of(std::begin(table.subTables), std::end(table.subTables),
                                         [&](const std::uint8_t* sub) {
                                           return sub == table.fallback;
                                         });
}

// Bits that follow a code in a window: the extremes, alternating patterns, random words.
std::vector<std::uint32_t> Tails() {
  std::vector<std::uint32_t> tails = {0u, ~0u, 0xAAAAAAAAu, 0x55555555u};
  // The fixed seed yields the same ten tails on each call, so a failure can be repeated.
  std::mt19937 random(20240611);
  for (int i = 0; i < 6; ++i) tails.push_back(static_cast<std::uint32_t>(random()));
  return tails;
}

// Checks that each symbol with a length decodes from any window that begins with its code.
void ExpectEverySymbolDecodes(const Lengths& lengths, const Codes& codes,
                              const DecodeTable& table) {
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    const int length = lengths[symbol];
    // Symbols without a code are skipped; partial alphabets such as the five-symbol example rely
    // on this.
    if (length == 0) continue;
    for (const std::uint32_t tail : Tails()) {
      // The code is left-aligned, so shifting the tail right by its length fills only the bits
      // below it. Code "011" with an all-ones tail gives 0x60000000 | 0x1FFFFFFF = 0x7FFFFFFF.
      const std::uint32_t window = codes[symbol] | (tail >> length);
      ASSERT_EQ(LookupSymbol(table, window), symbol) << "window " << std::hex << window;
    }
  }
}

// Bytes of `storage` that the sub-tables take; also checks that they are laid out one after
// another from the start, in increasing leading position.
int StorageUsed(const DecodeTable& table, int* largestSubTable) {
  int used = 0;
  *largestSubTable = 0;
  for (int position = 0; position < 32; ++position) {
    const std::uint8_t* sub = table.subTables[position];
    // A position without codes of its own shares the fallback and takes no storage.
    if (sub == table.fallback) continue;
    EXPECT_EQ(sub, table.storage + used) << "position " << position;
    // The first byte of a sub-table is its shift, and one symbol byte follows for each pattern of
    // the bits between the leading one and the shift. Position 30 with shift 29 has 2 entries and
    // takes 3 bytes.
    const int entries = 1 << (position - sub[0]);
    *largestSubTable = std::max(*largestSubTable, entries);
    used += entries + 1;
  }
  return used;
}

// --- Reading and assigning --------------------------------------------------------------

TEST(ReadCodeLengths, ExampleTexts) {
  // The low five bits of a byte are a length and the high three a run count; a count of 0 means
  // that the next byte holds the real count. So 22 is one symbol of length 2, and 08 FF is 255
  // symbols of length 8, to which 28 adds the last one.
  const struct {
    Bytes text;
    std::size_t consumed;
    Bytes lengths;
  } cases[] = {
      {{0x22, 0x21, 0x22, 0x00, 0xFD}, 5, Runs({{1, 2}, {1, 1}, {1, 2}, {253, 0}})},
      {{0x08, 0xFF, 0x28}, 3, Runs({{256, 8}})},
      {{0x08, 0x00, 0x08, 0xFF, 0x28}, 5, Runs({{256, 8}})},  // a zero count assigns nothing
      // The run that reaches symbol 255 ends the table; what follows is the next table.
      {{0x08, 0xFF, 0x28, 0x22, 0x21, 0x22, 0x00, 0xFD}, 3, Runs({{256, 8}})},
  };
  for (const auto& c : cases) {
    Lengths lengths;
    const std::uint8_t* after = ReadCodeLengths(c.text.data(), c.text.data() + c.text.size(),
                                                lengths);
    ASSERT_EQ(after, c.text.data() + c.consumed);
    EXPECT_TRUE(std::equal(c.lengths.begin(), c.lengths.end(), lengths));
  }
}

TEST(BuildCodes, IdentityCodesForEightBitLengths) {
  const Bytes text = {0x08, 0xFF, 0x28};
  Lengths lengths;
  Codes codes;
  const CodeBuild build = BuildCodes(TextOf(text), lengths, codes);
  ASSERT_TRUE(build.valid);
  // The next source must start right behind the consumed bytes, since that is how the tables of
  // several channels follow one another in one text.
  EXPECT_EQ(build.next.position, text.data() + 3);
  for (int s = 0; s < kSymbols; ++s) {
    EXPECT_EQ(lengths[s], 8);
    // With equal lengths the codes rise with the symbol number, so each 8-bit code is the symbol
    // itself, moved to the top of the word.
    EXPECT_EQ(codes[s], static_cast<std::uint32_t>(s) << 24);
  }
}

TEST(AssignCanonicalCodes, LongestClassTakesTheLowestCodes) {
  // 22 21 22 00 FD: only three symbols have codes, so the table is not usable for a stream,
  // but the assignment itself is defined for it.
  Lengths lengths = {2, 1, 2};
  Codes codes;
  // The marker value shows which entries were written: symbols without a length must keep it, and
  // so must the whole array when the assignment fails.
  std::fill(std::begin(codes), std::end(codes), 0xDEADBEEFu);
  ASSERT_TRUE(AssignCanonicalCodes(lengths, codes));
  EXPECT_EQ(codes[0], Code("00"));
  EXPECT_EQ(codes[2], Code("01"));
  EXPECT_EQ(codes[1], Code("1"));
  EXPECT_EQ(codes[3], 0xDEADBEEFu);  // no length, no code
  EXPECT_EQ(codes[255], 0xDEADBEEFu);

  const Bytes lengthSets[] = {
      Runs({{1, 2}, {1, 1}, {1, 3}}),  // over-full
      Runs({{1, 2}, {1, 1}}),          // under-full
      Runs({{256, 31}}),               // far under-full
      Runs({{256, 1}}),                // far over-full
      Runs({{1, 1}, {1, 32}}),         // wider than a length field
  };
  for (const Bytes& set : lengthSets) {
    // The short sets fill only the first few entries, so the rest must start at zero to mean "no
    // code".
    Lengths bad = {};
    std::copy(set.begin(), set.end(), bad);
    std::fill(std::begin(codes), std::end(codes), 0xDEADBEEFu);
    EXPECT_FALSE(AssignCanonicalCodes(bad, codes));
    EXPECT_TRUE(std::all_of(std::begin(codes), std::end(codes),
                            [](std::uint32_t c) { return c == 0xDEADBEEFu; }));
  }
}

// --- Built-in tables -------------------------------------------------------------------

struct TextCase {
  const char* name;
  const TableText* text;
  int total;
  int bytes[kChannels];
  int shortest[kChannels];
  int longest[kChannels];
};

const TextCase kTextCases[] = {
    {"yuy2Left", &yuy2LeftTables, 151, {45, 55, 51}, {2, 2, 2}, {17, 26, 26}},
    {"yuy2Gradient", &yuy2GradientTables, 178, {71, 58, 49}, {2, 2, 2}, {23, 26, 23}},
    {"yuy2Median", &yuy2MedianTables, 187, {90, 50, 47}, {2, 2, 1}, {26, 26, 25}},
    {"rgbLeft", &rgbLeftTables, 111, {41, 34, 36}, {3, 2, 2}, {15, 14, 14}},
    {"rgbLeftDecorr", &rgbLeftDecorrTables, 176, {79, 34, 63}, {2, 2, 2}, {26, 14, 26}},
    {"rgbGradientDecorr", &rgbGradientDecorrTables, 217, {83, 60, 74}, {2, 2, 2},
     {25, 21, 25}},
};

TEST(BuiltinTables, TextsReadInTheirStatedLengths) {
  int allTexts = 0;
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    const TableText& text = *c.text;
    ASSERT_EQ(text.length(), static_cast<std::size_t>(c.total));
    ASSERT_EQ(c.bytes[0] + c.bytes[1] + c.bytes[2], c.total);
    // Headers take the text as a string: its only zero byte is the terminator.
    EXPECT_EQ(std::memchr(text.bytes, 0, text.size), text.bytes + text.length());
    allTexts += c.total;

    const std::uint8_t* position = text.bytes;
    // Each channel starts where the previous one ended, so one wrong size would shift all the
    // channels after it.
    for (int channel = 0; channel < kChannels; ++channel) {
      Lengths lengths;
      const std::uint8_t* after = ReadCodeLengths(position, text.bytes + text.size, lengths);
      ASSERT_EQ(after, position + c.bytes[channel]) << "channel " << channel;
      EXPECT_TRUE(FillsCodeSpace(lengths)) << "channel " << channel;
      EXPECT_EQ(*std::min_element(std::begin(lengths), std::end(lengths)), c.shortest[channel]);
      EXPECT_EQ(*std::max_element(std::begin(lengths), std::end(lengths)), c.longest[channel]);
      position = after;
    }
    // After three channels the position must be at the terminator, with no text left over.
    EXPECT_EQ(*position, 0);

    auto tables = std::make_unique<EncodeTableSet>();
    const CodeBuild build = BuildEncodeTables(TextOf(text), *tables);
    ASSERT_TRUE(build.valid);
    EXPECT_EQ(build.next.position, text.bytes + text.length());
    // The longest code of a set is the largest of its three channel maxima, for instance 26 from
    // 17, 26 and 26.
    EXPECT_EQ(LongestCode(*tables), *std::max_element(c.longest, c.longest + kChannels));
  }
  // The six totals are 151 + 178 + 187 + 111 + 176 + 217.
  EXPECT_EQ(allTexts, 1020);
  // Both left-predicted RGB texts code G's left difference with the same table.
  EXPECT_EQ(std::memcmp(rgbLeftTables.bytes + 41, rgbLeftDecorrTables.bytes + 79, 34), 0);
}

// The legacy tables hold a length text without a terminator plus an explicit code list, so reading
// must end exactly at the end of the text.
TEST(BuiltinTables, LegacyTables) {
  const struct {
    const LegacyTable* table;
    std::size_t size;
    int longest;
  } cases[] = {{&legacyLumaTable, 42, 17}, {&legacyChromaTable, 59, 26}};
  for (const auto& c : cases) {
    const LegacyTable& table = *c.table;
    ASSERT_EQ(table.lengthTextSize, c.size);
    Lengths lengths;
    const std::uint8_t* end = table.lengthText + table.lengthTextSize;
    ASSERT_EQ(ReadCodeLengths(table.lengthText, end, lengths), end);
    EXPECT_TRUE(FillsCodeSpace(lengths));
    EXPECT_EQ(*std::min_element(std::begin(lengths), std::end(lengths)), 2);
    EXPECT_EQ(*std::max_element(std::begin(lengths), std::end(lengths)), c.longest);
    for (int s = 0; s < kSymbols; ++s) {
      // Listed codes are right-aligned, so a code of n bits must be below 2^n, or its upper bits
      // would be lost when it is moved to the top.
      EXPECT_LT(unsigned{table.codeList[s]}, 1u << lengths[s]) << "symbol " << s;  // fits
    }
  }
}

TEST(BuildCodes, CodesOfBuiltinAndLegacyTables) {
  // The bit strings check length and value together: the expected length is the size of the
  // string. That matters for codes such as 17 zeros, whose left-aligned value is 0 just like that
  // of 26 zeros.
  const struct {
    TableSource source;
    int channel;
    int symbol;
    std::string bits;
  } cases[] = {
      {TextOf(yuy2LeftTables), 0, 0, "10"},
      {TextOf(yuy2LeftTables), 0, 1, "11"},
      {TextOf(yuy2LeftTables), 0, 255, "011"},
      {TextOf(yuy2LeftTables), 1, 0, "01"},
      {TextOf(yuy2LeftTables), 1, 1, "10"},
      {TextOf(yuy2LeftTables), 1, 255, "11"},
      {TextOf(yuy2LeftTables), 2, 0, "01"},
      {TextOf(yuy2LeftTables), 2, 1, "10"},
      {TextOf(yuy2LeftTables), 2, 255, "11"},
      {TextOf(yuy2MedianTables), 2, 0, "1"},
      {TextOf(yuy2MedianTables), 2, 1, "001"},
      {TextOf(yuy2MedianTables), 2, 255, "01"},
      {TextOf(rgbLeftTables), 0, 0, "011"},
      {TextOf(rgbLeftTables), 0, 1, "100"},
      {TextOf(rgbLeftTables), 0, 255, "111"},
      // Legacy YUY2: luma in channel 0, chroma in channels 1 and 2.
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 0, 0, "11"},
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 0, 1, "1001"},
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 0, 2, "101"},
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 0, 255, "1000"},
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 0, 139, std::string(17, '0')},
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 1, 0, "11"},
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 2, 1, "01"},
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 2, 255, "10"},
      {TableSource::Legacy(LEGACY_TABLES_YUY2), 1, 128, std::string(26, '0')},
      // Legacy RGB: luma in every channel.
      {TableSource::Legacy(LEGACY_TABLES_RGB), 2, 2, "101"},
      {TableSource::Legacy(LEGACY_TABLES_RGB), 1, 139, std::string(17, '0')},
  };
  auto tables = std::make_unique<EncodeTableSet>();
  for (const auto& c : cases) {
    ASSERT_TRUE(BuildEncodeTables(c.source, *tables).valid);
    const EncodeTable& table = tables->channel[c.channel];
    EXPECT_EQ(std::size_t{table.lengths[c.symbol]}, c.bits.size())
        << "channel " << c.channel << " symbol " << c.symbol;
    EXPECT_EQ(table.codes[c.symbol], Code(c.bits))
        << "channel " << c.channel << " symbol " << c.symbol;
  }
}

TEST(BuildCodes, LegacySelectorsChain) {
  // The legacy codes are used as listed, left-aligned.
  struct Listed {
    Lengths lengths;
    Codes codes;
  };
  // Works out the expected legacy tables without BuildCodes, so the two results are independent
  // apart from the length reader.
  auto listed = [](const LegacyTable& table) {
    Listed l;
    EXPECT_NE(ReadCodeLengths(table.lengthText, table.lengthText + table.lengthTextSize,
                              l.lengths),
              nullptr);
    for (int s = 0; s < kSymbols; ++s) {
      // A listed 9 of length 4 is "1001" and becomes 9 << 28 = 0x90000000. A length of 0 would
      // make the shift 32, which is undefined, so every symbol needs a length here.
      l.codes[s] = static_cast<std::uint32_t>(table.codeList[s]) << (32 - l.lengths[s]);
    }
    return l;
  };
  const Listed luma = listed(legacyLumaTable);
  const Listed chroma = listed(legacyChromaTable);

  // The selector after one table names the source of the next. YUY2 gives luma and moves on to
  // chroma, which then repeats, so channels 1 and 2 share one table; the other two selectors
  // repeat themselves from the start.
  const struct {
    TableSelector source;
    TableSelector next;
    const Listed* channel[kChannels];
  } cases[] = {
      {LEGACY_TABLES_YUY2, LEGACY_TABLES_CHROMA, {&luma, &chroma, &chroma}},
      {LEGACY_TABLES_RGB, LEGACY_TABLES_RGB, {&luma, &luma, &luma}},
      {LEGACY_TABLES_CHROMA, LEGACY_TABLES_CHROMA, {&chroma, &chroma, &chroma}},
  };
  auto tables = std::make_unique<EncodeTableSet>();
  for (const auto& c : cases) {
    const CodeBuild build = BuildEncodeTables(TableSource::Legacy(c.source), *tables);
    ASSERT_TRUE(build.valid);
    EXPECT_EQ(build.next.selector, c.next);
    for (int channel = 0; channel < kChannels; ++channel) {
      EXPECT_TRUE(std::equal(std::begin(c.channel[channel]->lengths),
                             std::end(c.channel[channel]->lengths),
                             tables->channel[channel].lengths));
      EXPECT_TRUE(std::equal(std::begin(c.channel[channel]->codes),
                             std::end(c.channel[channel]->codes),
                             tables->channel[channel].codes));
    }
    Lengths lengths;
    Codes codes;
    // A single step is checked as well, because the set build above shows only the selector left
    // after three steps.
    EXPECT_EQ(BuildCodes(TableSource::Legacy(c.source), lengths, codes).next.selector,
              c.source == LEGACY_TABLES_YUY2 ? LEGACY_TABLES_CHROMA : c.source);
  }
  // This sees the tables of the last case, which are chroma in all channels, so the result depends
  // on the order of the cases.
  EXPECT_EQ(LongestCode(*tables), 26);
}

// --- Decoder tables --------------------------------------------------------------------

TEST(DecodeTables, EveryCodeOfEveryBuiltinTableDecodes) {
  std::vector<std::pair<const char*, TableSource>> sources;
  for (const TextCase& c : kTextCases) sources.emplace_back(c.name, TextOf(*c.text));
  sources.emplace_back("legacy YUY2 (luma, chroma, chroma)",
                       TableSource::Legacy(LEGACY_TABLES_YUY2));

  // One set rebuilt from table to table: stale bytes of a larger layout are never reached.
  auto decode = std::make_unique<DecodeTableSet>();
  auto encode = std::make_unique<EncodeTableSet>();
  // Starting at the full capacity works for a minimum, because a layout that needs more than that
  // is refused.
  int leastStorage = kDecodeStorage;
  int mostStorage = 0;
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    const CodeBuild encoded = BuildEncodeTables(source, *encode);
    ASSERT_TRUE(encoded.valid);
    const CodeBuild build = BuildDecodeTables(source, *decode);
    ASSERT_TRUE(build.valid);
    // Both builders must consume the same part of the source, or a reader that goes on from there
    // would depend on which one was used.
    EXPECT_EQ(build.next.selector, encoded.next.selector);
    EXPECT_EQ(build.next.position, encoded.next.position);
    for (int channel = 0; channel < kChannels; ++channel) {
      SCOPED_TRACE(channel);
      const EncodeTable& codes = encode->channel[channel];
      const DecodeTable& table = decode->decodeTables[channel];
      const Lengths& lengths = decode->decodeLengths[channel];
      // The decoder reads its own copy of the lengths to know how many bits to drop, so they must
      // match the encoder's.
      ASSERT_TRUE(std::equal(std::begin(lengths), std::end(lengths), codes.lengths));
      EXPECT_TRUE(FillsCodeSpace(lengths));
      ExpectEverySymbolDecodes(lengths, codes.codes, table);

      // The all-zero window reaches the fallback: the symbol of the all-zero code, which
      // belongs to a code of the longest length.
      const int fallbackSymbol = table.fallback[1];
      // The fallback has the form of a one-entry sub-table: a shift of 31, then one symbol.
      EXPECT_EQ(table.fallback[0], 31);
      EXPECT_EQ(LookupSymbol(table, 0), fallbackSymbol);
      EXPECT_EQ(codes.codes[fallbackSymbol], 0u);
      EXPECT_EQ(lengths[fallbackSymbol], *std::max_element(std::begin(lengths), std::end(lengths)));

      int largestSubTable = 0;
      const int used = StorageUsed(table, &largestSubTable);
      // At most 128 entries means that no code in these tables has more than seven bits below its
      // leading one, apart from the all-zero code.
      EXPECT_LE(largestSubTable, 128);
      leastStorage = std::min(leastStorage, used);
      mostStorage = std::max(mostStorage, used);
    }
  }
  // The extremes over all channels above are pinned exactly, so a change of layout shows up here
  // even if decoding still works.
  EXPECT_EQ(leastStorage, 331);
  EXPECT_EQ(mostStorage, 420);
}

TEST(DecodeTables, OneBitCodeHasItsOwnOneEntrySubTable) {
  auto decode = std::make_unique<DecodeTableSet>();
  ASSERT_TRUE(BuildDecodeTables(TextOf(yuy2MedianTables), *decode).valid);
  const DecodeTable& table = decode->decodeTables[2];
  // Symbol 0 of this channel has the code "1". Nothing follows its leading one, so the shift
  // equals the position and 1 << (31 - 31) = 1 entry is enough.
  EXPECT_EQ(table.subTables[31][0], 31);
  EXPECT_EQ(table.subTables[31][1], 0);
  EXPECT_EQ(decode->decodeLengths[2][0], 1);
}

TEST(DecodeTables, FiveSymbolExample) {
  // A 1, B 010, C 011, D 001, E 000; the other symbols have no code.
  Lengths lengths = {};
  Codes codes = {};
  const struct {
    char symbol;
    const char* bits;
  } alphabet[] = {{'A', "1"}, {'B', "010"}, {'C', "011"}, {'D', "001"}, {'E', "000"}};
  for (const auto& a : alphabet) {
    // The character value is the symbol number, so 'A' is symbol 65.
    lengths[static_cast<int>(a.symbol)] = static_cast<std::uint8_t>(std::strlen(a.bits));
    codes[static_cast<int>(a.symbol)] = Code(a.bits);
  }
  auto table = std::make_unique<DecodeTable>();
  ASSERT_TRUE(FillDecodeTable(lengths, codes, *table));
  // Position 31 holds only "1", so it needs no further bits. Position 30 must tell 010 from 011
  // and keeps one more bit, hence shift 29. Position 29 holds only "001", so its shift equals its
  // position.
  EXPECT_EQ(table->subTables[31][0], 31);
  EXPECT_EQ(table->subTables[30][0], 29);
  EXPECT_EQ(table->subTables[29][0], 29);
  for (int position = 0; position <= 28; ++position) {
    EXPECT_EQ(table->subTables[position], table->fallback) << position;
  }
  EXPECT_EQ(table->fallback[1], 'E');
  EXPECT_EQ(LookupSymbol(*table, Code("011")), 'C');
  // The window 0001 has its leading one at position 28, which has no sub-table, so the fallback
  // answers with E, whose code is three zeros.
  EXPECT_EQ(LookupSymbol(*table, Code("0001")), 'E');
  EXPECT_EQ(LookupSymbol(*table, 0), 'E');
  ExpectEverySymbolDecodes(lengths, codes, *table);
}

// Codes whose regions of leading position 31, 30, ... each split into a chain of halves
// down to the given longest tail; the all-zero code takes the rest. A tail of k makes a
// sub-table of 2^k + 1 bytes.
struct CodeSet {
  Lengths lengths = {};
  Codes codes = {};
};

// Builds codes that fill the code space, with symbols numbered in order of creation. Chain({2})
// gives "11", "101" and "100" for leading position 31 and finally "0", which add up to 1/4 + 1/8 +
// 1/8 + 1/2 = 1. The caller must keep lengths within 31 bits.
CodeSet Chain(std::initializer_list<int> tails) {
  CodeSet set;
  int symbol = 0;
  auto add = [&](int length, std::uint32_t code) {
    set.lengths[symbol] = static_cast<std::uint8_t>(length);
    set.codes[symbol] = code;
    ++symbol;
  };
  int position = 31;
  for (const int longest : tails) {
    const std::uint32_t lead = 1u << position;
    // Each step takes the upper half of what is left of the region: the leading one, zeros, then a
    // one at distance tail.
    for (int tail = 1; tail <= longest; ++tail) add(32 - position + tail, lead | (lead >> tail));
    // The last code has only zeros behind the leading one and the same length as the last half,
    // which closes the region. With a longest tail of 0 it is the only code of the region.
    add(32 - position + longest, lead);
    --position;
  }
  // By now position is one below the last region, so 31 - position equals the number of regions,
  // and that many zeros cover all the windows left over.
  add(31 - position, 0);
  return set;
}

TEST(DecodeTables, LayoutMustFitStorage) {
  auto table = std::make_unique<DecodeTable>();
  const CodeSet exact = Chain({11, 10, 7, 4, 2, 2});  // 2049 + 1025 + 129 + 17 + 5 + 5
  ASSERT_TRUE(FillDecodeTable(exact.lengths, exact.codes, *table));
  int largest = 0;
  // The sum is 3230 bytes, which must be the whole capacity: a layout that fits exactly is
  // accepted.
  EXPECT_EQ(StorageUsed(*table, &largest), kDecodeStorage);
  ExpectEverySymbolDecodes(exact.lengths, exact.codes, *table);

  // Tails 3 and 0 take 9 + 2 = 11 bytes where 2 and 2 took 5 + 5 = 10.
  const CodeSet over = Chain({11, 10, 7, 4, 3, 0});  // one byte more
  EXPECT_FALSE(FillDecodeTable(over.lengths, over.codes, *table));
  // One sub-table of 2^30 + 1 bytes, although no code is longer than 31 bits. The size must be
  // refused before anything of that extent is written.
  const CodeSet huge = Chain({30});
  EXPECT_FALSE(FillDecodeTable(huge.lengths, huge.codes, *table));
  // The same table object held a full layout before, so its pointers must have been reset.
  for (const std::uint8_t* sub : table->subTables) EXPECT_EQ(sub, table->fallback);
}

TEST(DecodeTables, CodesThatDoNotTileAreRejected) {
  // The codes are "1", "011", "010", "001" and "000" for symbols 0 to 4. Each case below breaks
  // one property of this set.
  const CodeSet good = Chain({0, 1, 0});
  struct Case {
    const char* name;
    CodeSet set;
  };
  std::vector<Case> cases(5, Case{"", good});
  cases[0].name = "two all-zero codes";
  // Symbol 10 has code 0 by default, so giving it a length of 3 makes a second "000".
  cases[0].set.lengths[10] = 3;
  cases[1].name = "gap";
  // Without symbol 0, the half of the windows that start with a one has no code.
  cases[1].set.lengths[0] = 0;
  cases[2].name = "overlap";
  // The lengths still add up correctly, so this shows only when the codes themselves are compared:
  // "010" occurs twice and "011" not at all.
  cases[2].set.codes[1] = cases[2].set.codes[2];
  cases[3].name = "bits below the code";
  // A one-bit code may use only bit 31; a set bit 0 would take part in the window without
  // belonging to the code.
  cases[3].set.codes[0] |= 1;
  cases[4].name = "wider than a length field";
  cases[4].set.lengths[0] = 32;
  auto table = std::make_unique<DecodeTable>();
  // The good set is filled first, so the checks below start from a table that has real sub-tables
  // to lose.
  ASSERT_TRUE(FillDecodeTable(good.lengths, good.codes, *table));
  for (const Case& c : cases) {
    EXPECT_FALSE(CodesFillCodeSpace(c.set.lengths, c.set.codes)) << c.name;
    EXPECT_FALSE(FillDecodeTable(c.set.lengths, c.set.codes, *table)) << c.name;
    for (const std::uint8_t* sub : table->subTables) EXPECT_EQ(sub, table->fallback);
  }
}

// --- Invalid tables --------------------------------------------------------------------

TEST(InvalidTables, AreReportedAndLeftUnusable) {
  // Under-full is 255 codes of length 8 and one of 9, 255/256 + 1/512, just below 1. Over-full has
  // a 7 in place of the 9, giving 257/256. Both texts read correctly, so it is the sum that must
  // reject them.
  const struct {
    const char* name;
    Bytes text;
  } cases[] = {
      {"run passes symbol 255", {0x08, 0xFE, 0x23}},
      {"counted run passes symbol 255", {0x08, 0xFF, 0x08, 0x02}},
      {"zero length", {0x22, 0x21, 0x22, 0x00, 0xFD}},
      {"under-full", {0x08, 0xFF, 0x29}},
      {"over-full", {0x08, 0xFF, 0x27}},
      {"all one bit", {0x01, 0xFF, 0x21}},
      {"all 31 bits", {0x1F, 0xFF, 0x3F}},
      {"count byte missing", {0x08, 0xFF, 0x08}},
      {"empty", {}},
  };
  auto decode = std::make_unique<DecodeTable>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes text = c.text;  // exact size
    Lengths lengths;
    Codes codes;
    EXPECT_FALSE(BuildCodes(TextOf(text), lengths, codes).valid);
    // The arrays start out uninitialised, so zeros prove that the failed build cleared them.
    // AssignCanonicalCodes alone, in contrast, leaves the codes as they were.
    EXPECT_TRUE(AllZero(lengths));
    EXPECT_TRUE(std::all_of(std::begin(codes), std::end(codes), [](auto v) { return v == 0; }));
    EXPECT_FALSE(BuildDecodeTable(TextOf(text), lengths, *decode).valid);
    EXPECT_TRUE(Unusable(lengths, *decode));
  }

  // These sources carry no table text or have an unknown selector, and the null pointers must not
  // be read.
  const TableSource strange[] = {TableSource{}, TableSource{1, nullptr, nullptr},
                                 TableSource{-4, nullptr, nullptr}};
  for (const TableSource& source : strange) {
    Lengths lengths;
    EXPECT_FALSE(BuildDecodeTable(source, lengths, *decode).valid);
    EXPECT_TRUE(Unusable(lengths, *decode));
  }
}

TEST(InvalidTables, TextCutAnywhereIsNeverReadPastItsEnd) {
  auto encode = std::make_unique<EncodeTableSet>();
  auto decode = std::make_unique<DecodeTableSet>();
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    // Cuts run from an empty text up to the full length without the terminator. A cut between two
    // channels, such as 45 for yuy2Left, leaves channel 0 complete, yet the set must fail because
    // the other two have no text.
    for (std::size_t cut = 0; cut <= c.text->length(); ++cut) {
      const Bytes text(c.text->bytes, c.text->bytes + cut);
      const bool whole = cut == c.text->length();  // the terminator is never needed
      EXPECT_EQ(BuildEncodeTables(TextOf(text), *encode).valid, whole) << "cut " << cut;
      EXPECT_EQ(BuildDecodeTables(TextOf(text), *decode).valid, whole) << "cut " << cut;
      // Inside channel 0 the reader itself must return null, as it runs out of text before symbol
      // 255.
      if (cut < static_cast<std::size_t>(c.bytes[0])) {
        Lengths lengths;
        EXPECT_EQ(ReadCodeLengths(text.data(), text.data() + text.size(), lengths), nullptr);
      }
    }
  }
}

TEST(InvalidTables, OneBadChannelInvalidatesTheWholeSet) {
  // In both texts channel 0 is valid and is built before the fault is met.
  const Bytes tables[] = {
      {0x08, 0xFF, 0x28, 0x08, 0xFF, 0x27, 0x08, 0xFF, 0x28},  // channel 1 over-full
      {0x08, 0xFF, 0x28, 0x08, 0xFF, 0x28, 0x08, 0xFF},        // channel 2 cut short
  };
  auto encode = std::make_unique<EncodeTableSet>();
  auto decode = std::make_unique<DecodeTableSet>();
  for (const Bytes& text : tables) {
    EXPECT_FALSE(BuildEncodeTables(TextOf(text), *encode).valid);
    EXPECT_FALSE(BuildDecodeTables(TextOf(text), *decode).valid);
    for (int channel = 0; channel < kChannels; ++channel) {
      // The channels that succeeded must be cleared too, so that no caller can work with part of a
      // set.
      EXPECT_TRUE(AllZero(encode->channel[channel].lengths)) << channel;
      EXPECT_TRUE(Unusable(decode->decodeLengths[channel], decode->decodeTables[channel]))
          << channel;
    }
  }
}

}  // namespace
}  // namespace vintrels
