// Whole-frame encode and decode of every method on the photographs of the benchmark corpus
// (or a synthetic frame when the corpus is absent). Each case is checked for an exact round
// trip before it is timed, so a broken fast path cannot be measured quietly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decode/kernel_set.h"
#include "encode/kernel_set.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "huffman/decode_table.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Layout { Yuy2, Rgb24, Rgba };

struct Method {
  const char* name;
  Layout layout;
  const TableText* tables;
  bool gradient;
  bool median;
  bool decorrelate;
};

const Method kMethods[] = {
    {"yuy2_left", Layout::Yuy2, &yuy2LeftTables, false, false, false},
    {"yuy2_gradient", Layout::Yuy2, &yuy2GradientTables, true, false, false},
    {"yuy2_median", Layout::Yuy2, &yuy2MedianTables, false, true, false},
    {"rgb24_left", Layout::Rgb24, &rgbLeftTables, false, false, false},
    {"rgb24_left_decorr", Layout::Rgb24, &rgbLeftDecorrTables, false, false, true},
    {"rgb24_gradient_decorr", Layout::Rgb24, &rgbGradientDecorrTables, true, false, true},
    {"rgba_left_decorr", Layout::Rgba, &rgbLeftDecorrTables, false, false, true},
    {"rgba_gradient_decorr", Layout::Rgba, &rgbGradientDecorrTables, true, false, true},
};

struct Frame {
  std::string name;
  int width;
  int height;
  Bytes bytes;
};

int BytesPerPixel(Layout layout) {
  return layout == Layout::Yuy2 ? 2 : layout == Layout::Rgb24 ? 3 : 4;
}

Frame LoadFrame(const char* name, int width, int height, Layout layout) {
  static const char* kSuffix[] = {"yuy2", "bgr24", "bgra_alpha"};
  const std::string path = std::string(VINTRELS_CORPUS_DIR) + "/" + std::to_string(width) +
                           "x" + std::to_string(height) + "/" + name + "." +
                           kSuffix[static_cast<int>(layout)];
  Frame frame{name, width, height, {}};
  std::ifstream in(path, std::ios::binary);
  if (in) frame.bytes.assign(std::istreambuf_iterator<char>(in), {});
  const std::size_t size = std::size_t(width) * height * BytesPerPixel(layout);
  if (frame.bytes.size() != size) {
    // No corpus here: a smooth synthetic picture with mild noise.
    frame.name = "synthetic";
    frame.bytes.resize(size);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t pixel = i / BytesPerPixel(layout);
      frame.bytes[i] = static_cast<std::uint8_t>((pixel % width) / 4 + (pixel / width) / 3 +
                                                 ((seed >> 16) & 7));
    }
  }
  return frame;
}

struct Coder {
  const Method& method;
  std::size_t stride;
  EncodeTableSet encodeTables;
  std::unique_ptr<DecodeTableSet> decodeTables = std::make_unique<DecodeTableSet>();
  Bytes scratch;
  Bytes coded;

  Coder(const Method& m, const Frame& frame) : method(m) {
    stride = std::size_t(frame.width) * BytesPerPixel(m.layout);
    const TableSource source =
        TableSource::Text(m.tables->bytes, m.tables->bytes + m.tables->size);
    if (!BuildEncodeTables(source, encodeTables).valid ||
        !BuildDecodeTables(source, *decodeTables).valid) {
      std::fprintf(stderr, "built-in tables of %s are invalid\n", m.name);
      std::abort();
    }
    scratch.resize(frame.bytes.size());
    coded.resize(EncodedSizeBound(frame.bytes.size(), m.layout == Layout::Rgb24 ? 3 : 4,
                                  LongestCode(encodeTables)));
  }

  std::size_t Encode(const Bytes& source) {
    const EncodeKernelSet& k = SelectedEncodeKernels();
    const std::uint8_t* src = source.data();
    const std::uint8_t* end = src + source.size();
    if (method.median) {
      k.predictMedianYuy2(src, scratch.data(), end, stride);
      src = scratch.data();
      end = src + source.size();
    } else if (method.gradient) {
      k.predictGradient(src, scratch.data(), end, stride);
      src = scratch.data();
      end = src + source.size();
    }
    EncodeKernel encode = method.layout == Layout::Yuy2 ? (method.median ? k.encodeYuy2 : k.encodeYuy2Left)
                          : method.layout == Layout::Rgb24
                              ? (method.decorrelate ? k.encodeRgb24Decorr : k.encodeRgb24)
                              : (method.decorrelate ? k.encodeRgbaDecorr : k.encodeRgba);
    std::uint8_t* written = encode(encodeTables, src, coded.data(), end, coded.data() + coded.size());
    return written == nullptr ? 0 : static_cast<std::size_t>(written - coded.data());
  }

  void Decode(std::size_t codedSize, Bytes& out) {
    const DecodeKernelSet& k = SelectedDecodeKernels();
    DecodeKernel decode = method.layout == Layout::Yuy2 ? (method.median ? k.decodeYuy2 : k.decodeYuy2Left)
                          : method.layout == Layout::Rgb24
                              ? (method.decorrelate ? k.decodeRgb24Decorr : k.decodeRgb24)
                              : (method.decorrelate ? k.decodeRgbaDecorr : k.decodeRgba);
    decode(*decodeTables, coded.data(), coded.data() + codedSize, out.data(), out.data() + out.size());
    if (method.median) k.restoreMedian(out.data(), out.data() + out.size(), stride);
    if (method.gradient) k.restoreGradient(out.data(), out.data() + out.size(), stride);
  }
};

void CheckRoundTrip(Coder& coder, const Frame& frame) {
  Bytes back(frame.bytes.size());
  const std::size_t size = coder.Encode(frame.bytes);
  coder.Decode(size, back);
  if (size == 0 || back != frame.bytes) {
    std::fprintf(stderr, "%s on %s does not round-trip\n", coder.method.name, frame.name.c_str());
    std::abort();
  }
}

void BenchEncode(benchmark::State& state, const Method& method, Frame frame) {
  Coder coder(method, frame);
  CheckRoundTrip(coder, frame);
  std::size_t size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = coder.Encode(frame.bytes));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
  state.counters["ratio"] = double(frame.bytes.size()) / double(size);
  state.counters["bits_per_pixel"] = 8.0 * double(size) / (double(frame.width) * frame.height);
}

void BenchDecode(benchmark::State& state, const Method& method, Frame frame) {
  Coder coder(method, frame);
  CheckRoundTrip(coder, frame);
  const std::size_t size = coder.Encode(frame.bytes);
  Bytes out(frame.bytes.size());
  for (auto _ : state) {
    coder.Decode(size, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
}

void RegisterAll() {
  struct Size { int width, height; };
  for (Size size : {Size{720, 576}, Size{1920, 1080}}) {
    for (const Method& method : kMethods) {
      for (const char* photo : {"forest", "kite", "flower"}) {
        Frame frame = LoadFrame(photo, size.width, size.height, method.layout);
        const std::string label = std::string(method.name) + "/" + frame.name + "/" +
                                  std::to_string(size.width) + "x" + std::to_string(size.height);
        benchmark::RegisterBenchmark(("encode/" + label).c_str(), BenchEncode, method, frame)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode/" + label).c_str(), BenchDecode, method, frame)
            ->Unit(benchmark::kMillisecond);
        if (frame.name == "synthetic") break;
      }
    }
  }
}

}  // namespace
}  // namespace vintrels

int main(int argc, char** argv) {
  vintrels::RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
