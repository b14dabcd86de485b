#include "huffman/table_fitter.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>
#include <numeric>
#include <vector>

#include "huffman/decode_table.h"

namespace vintrels {
namespace {

// Weights are brought below 2^32 before they are summed: a package holds each symbol at most
// once per level, so no sum comes near 2^64.
constexpr int kWeightBits = 32;

constexpr int kShortestLimit = 8;  // 256 codes of 8 bits: the only code this short

// Package-merge: at every level the symbols and the pairs of the level below, merged by
// weight; the 2n - 2 cheapest items of the top level pick the lengths. A symbol's length is
// the number of levels at which it is picked. Exact for any limit with 2^limit >= n.
void PackageMerge(const std::uint64_t (&weights)[kSymbols], int limit,
                  std::uint8_t (&lengths)[kSymbols]) {
  int order[kSymbols];
  std::iota(std::begin(order), std::end(order), 0);
  std::stable_sort(std::begin(order), std::end(order),
                   [&](int a, int b) { return weights[a] < weights[b]; });

  // isLeaf[level][i]: whether item i of the merged list at that level is a symbol. Level
  // limit - 1 is the deepest (only symbols), level 0 the top.
  std::vector<std::vector<bool>> isLeaf(static_cast<std::size_t>(limit));
  std::vector<std::uint64_t> items(kSymbols), merged;
  for (int i = 0; i < kSymbols; ++i) items[i] = weights[order[i]];
  isLeaf[limit - 1].assign(kSymbols, true);
  for (int level = limit - 2; level >= 0; --level) {
    merged.clear();
    std::vector<bool>& leaf = isLeaf[static_cast<std::size_t>(level)];
    leaf.clear();
    const std::size_t packages = items.size() / 2;
    std::size_t s = 0, p = 0;
    while (s < kSymbols || p < packages) {
      const bool takeSymbol =
          p == packages ||
          (s < kSymbols && weights[order[s]] <= items[2 * p] + items[2 * p + 1]);
      if (takeSymbol) {
        merged.push_back(weights[order[s++]]);
      } else {
        merged.push_back(items[2 * p] + items[2 * p + 1]);
        ++p;
      }
      leaf.push_back(takeSymbol);
    }
    items.swap(merged);
  }

  std::fill(std::begin(lengths), std::end(lengths), 0);
  std::size_t take = 2 * kSymbols - 2;
  for (int level = 0; level < limit && take > 0; ++level) {
    const std::vector<bool>& leaf = isLeaf[static_cast<std::size_t>(level)];
    std::size_t symbols = 0, packages = 0;
    for (std::size_t i = 0; i < take; ++i) (leaf[i] ? symbols : packages)++;
    // The symbols taken at a level are always the lightest ones.
    for (std::size_t i = 0; i < symbols; ++i) ++lengths[order[i]];
    take = 2 * packages;
  }
}

bool LookupFits(const std::uint8_t (&lengths)[kSymbols]) {
  std::uint32_t codes[kSymbols];
  if (!AssignCanonicalCodes(lengths, codes)) return false;
  const auto table = std::make_unique<DecodeTable>();
  return FillDecodeTable(lengths, codes, *table);
}

// Shortest bytes for a run of `count` symbols of one length: one-byte runs hold 1 to 7,
// two-byte runs 1 to 255 (a count byte of 0 would end the text early).
struct RunPlan {
  std::uint8_t bytes[kSymbols + 1];
  std::uint8_t piece[kSymbols + 1];  // the last piece of the best split
};

const RunPlan& Plan() {
  static const RunPlan plan = [] {
    RunPlan p{};
    p.bytes[0] = 0;
    for (int m = 1; m <= kSymbols; ++m) {
      int best = 1 << 20, bestPiece = 0;
      for (int piece = 1; piece <= std::min(m, 255); ++piece) {
        const int cost = p.bytes[m - piece] + (piece <= 7 ? 1 : 2);
        if (cost <= best) {  // on a tie the longer piece: runs of 8 or more in two bytes
          best = cost;
          bestPiece = piece;
        }
      }
      p.bytes[m] = static_cast<std::uint8_t>(best);
      p.piece[m] = static_cast<std::uint8_t>(bestPiece);
    }
    return p;
  }();
  return plan;
}

template <class Emit>
void ForEachRun(const std::uint8_t (&lengths)[kSymbols], Emit emit) {
  for (int start = 0; start < kSymbols;) {
    int end = start + 1;
    while (end < kSymbols && lengths[end] == lengths[start]) ++end;
    emit(lengths[start], end - start);
    start = end;
  }
}

}  // namespace

void ChannelCounts::Add(const ChannelCounts& other) {
  for (int c = 0; c < kChannels; ++c) {
    for (int s = 0; s < kSymbols; ++s) counts[c][s] += other.counts[c][s];
  }
}

std::uint64_t ChannelCounts::Total() const {
  std::uint64_t total = 0;
  for (const auto& channel : counts) {
    for (const std::uint64_t count : channel) total += count;
  }
  return total;
}

bool FitCodeLengths(const std::uint64_t (&counts)[kSymbols], int longestCode,
                    std::uint8_t (&lengths)[kSymbols]) {
  if (longestCode < kShortestLimit || longestCode > kMaxCodeLength) return false;
  const std::uint64_t largest = *std::max_element(std::begin(counts), std::end(counts));
  const int shift = std::max(0, static_cast<int>(std::bit_width(largest)) - kWeightBits);
  std::uint64_t weights[kSymbols];
  for (int s = 0; s < kSymbols; ++s) weights[s] = std::max<std::uint64_t>(counts[s] >> shift, 1);
  PackageMerge(weights, longestCode, lengths);
  return true;
}

std::size_t CodeLengthTextSize(const std::uint8_t (&lengths)[kSymbols]) {
  std::size_t size = 0;
  ForEachRun(lengths, [&](int, int count) { size += Plan().bytes[count]; });
  return size;
}

std::size_t WriteCodeLengthText(const std::uint8_t (&lengths)[kSymbols], std::uint8_t* out) {
  std::uint8_t* at = out;
  ForEachRun(lengths, [&](int length, int count) {
    while (count > 0) {
      const int piece = Plan().piece[count];
      if (piece <= 7) {
        *at++ = static_cast<std::uint8_t>(piece << 5 | length);
      } else {
        *at++ = static_cast<std::uint8_t>(length);
        *at++ = static_cast<std::uint8_t>(piece);
      }
      count -= piece;
    }
  });
  return static_cast<std::size_t>(at - out);
}

bool FitTables(const ChannelCounts& counts, FittedTables& tables) {
  tables = FittedTables{};
  std::size_t size = 0;
  for (int c = 0; c < kChannels; ++c) {
    std::uint8_t (&lengths)[kSymbols] = tables.lengths[c];
    // A shorter limit evens the lengths out, and 8 bits for every symbol always fits.
    int limit = kFittedLongestCode;
    while (!FitCodeLengths(counts.counts[c], limit, lengths) || !LookupFits(lengths)) {
      if (--limit < kShortestLimit) {
        tables = FittedTables{};
        return false;
      }
    }
    size += WriteCodeLengthText(lengths, tables.bytes + size);
  }
  tables.bytes[size++] = 0;
  tables.size = size;

  // What a decoder will do with the text: read it back, and build both directions from it.
  std::uint8_t check[kChannels][kSymbols];
  EncodeTableSet encode;
  const auto decode = std::make_unique<DecodeTableSet>();
  const TableSource source = TableSource::Text(tables.bytes, tables.bytes + tables.size - 1);
  const CodeBuild encodeBuild = BuildEncodeTables(source, encode);
  const CodeBuild decodeBuild = BuildDecodeTables(source, *decode);
  if (!TextLengths(tables.Text(), check) || !encodeBuild.valid || !decodeBuild.valid ||
      decodeBuild.next.position != tables.bytes + tables.size - 1 ||
      !std::equal(&check[0][0], &check[0][0] + kChannels * kSymbols, &tables.lengths[0][0])) {
    tables = FittedTables{};
    return false;
  }
  return true;
}

std::uint64_t CodedBits(const ChannelCounts& counts,
                        const std::uint8_t (&lengths)[kChannels][kSymbols]) {
  std::uint64_t bits = 0;
  for (int c = 0; c < kChannels; ++c) {
    for (int s = 0; s < kSymbols; ++s) bits += counts.counts[c][s] * lengths[c][s];
  }
  return bits;
}

bool TextLengths(const TableText& text, std::uint8_t (&lengths)[kChannels][kSymbols]) {
  if (text.bytes == nullptr || text.size == 0) return false;
  const std::uint8_t* at = text.bytes;
  const std::uint8_t* end = text.bytes + text.length();
  for (auto& channel : lengths) {
    at = ReadCodeLengths(at, end, channel);
    if (at == nullptr) return false;
  }
  // The whole text, and only it: the zero follows the third table.
  if (at != end || text.bytes[text.length()] != 0) return false;
  for (const auto& channel : lengths) {
    std::uint32_t codes[kSymbols];
    if (std::find(std::begin(channel), std::end(channel), 0) != std::end(channel) ||
        !AssignCanonicalCodes(channel, codes)) {
      return false;
    }
  }
  return true;
}

}  // namespace vintrels
