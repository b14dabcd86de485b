// Small helpers shared by the core tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "decode/kernel_set.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "platform/cpu_features.h"

namespace vintrels::test {

// Frames live in exact-size heap buffers, so the sanitizer build sees any stray access.
using Bytes = std::vector<std::uint8_t>;

// "10 80 FF" -> {0x10, 0x80, 0xFF}
inline Bytes Hex(const std::string& text) {
  std::istringstream in(text);
  Bytes bytes;
  unsigned value;
  while (in >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

// A stream frame of bottom-up B G R (A) lines as the library's top-down R G B (A) picture, or
// such a picture as the stream frame (the turn-over is its own inverse): the conversion the
// native top-down kernels stand in for.
inline Bytes TurnedOver(const Bytes& frame, std::size_t lineBytes, std::size_t pixelBytes) {
  Bytes out(frame.size());
  const std::size_t lines = lineBytes == 0 ? 0 : frame.size() / lineBytes;
  for (std::size_t j = 0; j < lines; ++j) {
    const std::uint8_t* from = frame.data() + j * lineBytes;
    std::uint8_t* to = out.data() + (lines - 1 - j) * lineBytes;
    for (std::size_t x = 0; x + pixelBytes <= lineBytes; x += pixelBytes) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
      if (pixelBytes == 4) to[x + 3] = from[x + 3];
    }
  }
  return out;
}

inline Bytes Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

inline TableSource TextSource(const TableText& t) {
  return TableSource::Text(t.bytes, t.bytes + t.size);
}

struct NamedSource {
  const char* name;
  TableSource source;
};

// Every table set a stream can carry: the six built-in texts and the two legacy chains.
inline std::vector<NamedSource> AllTableSources() {
  return {{"yuy2Left", TextSource(yuy2LeftTables)},
          {"yuy2Gradient", TextSource(yuy2GradientTables)},
          {"yuy2Median", TextSource(yuy2MedianTables)},
          {"rgbLeft", TextSource(rgbLeftTables)},
          {"rgbLeftDecorr", TextSource(rgbLeftDecorrTables)},
          {"rgbGradientDecorr", TextSource(rgbGradientDecorrTables)},
          {"legacyYuy2", TableSource::Legacy(LEGACY_TABLES_YUY2)},
          {"legacyRgb", TableSource::Legacy(LEGACY_TABLES_RGB)}};
}

// The stream written bit by bit, independently of the kernels: code bit i is bit 7 - i % 8
// of frame byte 4 + 4 * (i / 32) + 3 - (i % 32) / 8.
inline Bytes Pack(const EncodeTableSet& tables, const Bytes& word0,
                  const std::vector<std::pair<int, std::uint8_t>>& symbols) {
  std::vector<bool> bits;
  for (auto [channel, symbol] : symbols) {
    const EncodeTable& t = tables.channel[channel];
    for (int k = 0; k < t.lengths[symbol]; ++k) bits.push_back((t.codes[symbol] >> (31 - k)) & 1);
  }
  Bytes out = word0;
  out.resize(4 + 4 * ((bits.size() + 31) / 32), 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) out[4 + 4 * (i / 32) + 3 - (i % 32) / 8] |= std::uint8_t(1u << (7 - i % 8));
  }
  return out;
}

// Every decompression kernel set this processor runs, portable first, so that a test written
// against one set checks them all.
struct NamedDecodeKernels {
  const char* name;
  const DecodeKernelSet* kernels;
};
inline std::vector<NamedDecodeKernels> AllDecodeKernelSets() {
  std::vector<NamedDecodeKernels> sets;
  for (auto level : {platform::KernelLevel::kPortable, platform::KernelLevel::kSse2,
                     platform::KernelLevel::kAvx2}) {
    if (level <= platform::DetectedKernelLevel()) {
      sets.push_back({platform::KernelLevelName(level), &DecodeKernelsFor(level)});
    }
  }
  return sets;
}

// A frame of the photo corpus, e.g. "720x576/forest.yuy2"; empty when the corpus is absent.
inline Bytes ReadCorpus(const std::string& name) {
  std::ifstream in(std::string(VINTRELS_CORPUS_DIR) + "/" + name, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vintrels::test
