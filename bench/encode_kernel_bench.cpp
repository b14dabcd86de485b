// The compression kernels one by one, at every kernel level this processor runs, on 1920x1080
// photos of the corpus (a synthetic frame when it is absent): each coder on the buffer it
// codes in the default method, each pass over whole frames, and the three methods whose
// speed matters most as the pipeline chains them. Every fast kernel's output is compared
// with the portable one's before it is timed.
//
//   bench_kernels --benchmark_filter='^kernel/'      per kernel and level
//   bench_kernels --benchmark_filter='^method/'      whole methods per level
//   bench_kernels --benchmark_filter='^pieces/'      the frame pieces' own coder
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "encode/kernel_set.h"
#include "encode/piece_encode.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "platform/cpu_features.h"
#include "platform/thread_pool.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::KernelLevel;

// Every stride and buffer size here follows from this frame size. LoadPhoto accepts a file only
// when it holds exactly 1920 * 1080 pixels: 4147200 bytes for YUY2 or 6220800 for BGR24.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A corpus photo in the given layout; BGRA is made from the BGR frame with green as alpha.
Bytes LoadPhoto(const std::string& photo, int bytesPerPixel) {
  // A request for 4 bytes per pixel also reads the three-byte file; the loop at the end of the
  // function widens it.
  const char* suffix = bytesPerPixel == 2 ? "yuy2" : "bgr24";
  std::ifstream in(std::string(VINTRELS_CORPUS_DIR) + "/1920x1080/" + photo + "." + suffix,
                   std::ios::binary);
  Bytes bytes;
  // Seeking to the end first lets tellg give the size, so the buffer is allocated once and filled
  // by a single read.
  if (in && in.seekg(0, std::ios::end)) {
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read leaves the stream in a failed state. Emptying the buffer makes the size check
    // below choose the synthetic picture instead of a half-filled photo.
    if (!in) bytes.clear();
  }
  const std::size_t pixels = std::size_t{kWidth} * kHeight;
  const int fileBytesPerPixel = bytesPerPixel == 2 ? 2 : 3;
  // This one check covers a missing file, a failed read and a file of another size. Whatever was
  // loaded is overwritten in full by the loop.
  if (bytes.size() != pixels * fileBytesPerPixel) {
    // No corpus here: a smooth synthetic picture with mild noise.
    bytes.resize(pixels * fileBytesPerPixel);
    // The fixed seed gives the same picture on every run, so timings and coded sizes stay
    // comparable between runs.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
      seed = seed * 1103515245u + 12345u;
      const std::size_t pixel = i / fileBytesPerPixel;
      // All bytes of a pixel share one base value and differ only by noise of 0 to 7, taken from
      // bits 16 to 18 because the low bits of such a generator repeat quickly. At x = 8, y = 3 the
      // base is 8 / 4 + 3 / 3 = 3, so the byte lies between 3 and 10. Towards the far corner the
      // sum passes 255 and the cast keeps it modulo 256.
      bytes[i] = static_cast<std::uint8_t>((pixel % kWidth) / 4 + (pixel / kWidth) / 3 +
                                           ((seed >> 16) & 7));
    }
  }
  // Only the four-byte layout needs widening; the others are returned as loaded or generated.
  if (bytesPerPixel != 4) return bytes;
  Bytes bgra(pixels * 4);
  // For p = 1, source bytes 3, 4 and 5 go to 4, 5 and 6, and byte 4 is written again to 7 as
  // alpha.
  for (std::size_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < 3; ++c) bgra[4 * p + c] = bytes[3 * p + c];
    bgra[4 * p + 3] = bytes[3 * p + 1];
  }
  return bgra;
}

// Parses a built-in table text, given as the range from its first byte to one past its last, into
// the tables the coders take. Invalid text ends the program, since no coder could be run or
// checked without tables.
EncodeTableSet TablesOf(const TableText& text) {
  EncodeTableSet tables{};
  if (!BuildEncodeTables(TableSource::Text(text.bytes, text.bytes + text.size), tables).valid) {
    std::fprintf(stderr, "built-in tables are invalid\n");
    std::abort();
  }
  return tables;
}

// Relies on the enumerators rising from the least capable level to the most capable: every level
// up to the detected one is kept. Benchmarks are registered from this list, so a kernel the
// processor cannot run is never called.
std::vector<KernelLevel> Levels() {
  std::vector<KernelLevel> levels;
  for (const KernelLevel level : {KernelLevel::kPortable, KernelLevel::kSse2, KernelLevel::kAvx2}) {
    if (level <= platform::DetectedKernelLevel()) levels.push_back(level);
  }
  return levels;
}

// Ends the whole program instead of skipping one benchmark, so no speed is ever printed for a
// kernel whose output is wrong.
void Mismatch(const std::string& what) {
  std::fprintf(stderr, "%s differs from the portable kernel\n", what.c_str());
  std::abort();
}

// One coder with the input it is to be measured on. The kernels are named by member pointers, so
// the same row can be applied to the portable set and to the set of the level under test.
struct CoderCase {
  const char* name;
  EncodeKernel EncodeKernelSet::*kernel;
  int bytesPerPixel;
  // Handed to EncodedSizeBound to size the output: 4 for the YUY2, UYVY and RGBA rows, 3 for the
  // RGB24 rows.
  std::size_t groupBytes;
  const TableText* tables;
  // The pass whose output the default method codes, if any.
  PredictKernel EncodeKernelSet::*predict;
  bool uyvy = false;  // code the picture in UYVY layout
};

// The UYVY rows name the YUY2 median pass on purpose: BenchCoder predicts while the picture is
// still YUY2 and swaps the bytes afterwards. Rows that leave out the last field keep uyvy false.
const CoderCase kCoderCases[] = {
    {"encodeYuy2Left", &EncodeKernelSet::encodeYuy2Left, 2, 4, &yuy2LeftTables, nullptr},
    {"encodeYuy2", &EncodeKernelSet::encodeYuy2, 2, 4, &yuy2MedianTables,
     &EncodeKernelSet::predictMedianYuy2},
    {"encodeUyvyLeft", &EncodeKernelSet::encodeUyvyLeft, 2, 4, &yuy2LeftTables, nullptr, true},
    {"encodeUyvy", &EncodeKernelSet::encodeUyvy, 2, 4, &yuy2MedianTables,
     &EncodeKernelSet::predictMedianYuy2, true},
    {"encodeRgb24", &EncodeKernelSet::encodeRgb24, 3, 3, &rgbLeftTables, nullptr},
    {"encodeRgb24Decorr", &EncodeKernelSet::encodeRgb24Decorr, 3, 3, &rgbGradientDecorrTables,
     &EncodeKernelSet::predictGradient},
    {"encodeRgba", &EncodeKernelSet::encodeRgba, 4, 4, &rgbLeftTables, nullptr},
    {"encodeRgbaDecorr", &EncodeKernelSet::encodeRgbaDecorr, 4, 4, &rgbLeftDecorrTables, nullptr},
};

// Prepares the input with portable code only, so that every level codes the same bytes, then
// checks the level's kernel against the portable one and times it. The library may call this
// function several times while it settles on an iteration count; the loading and the check are
// then repeated, but they stay outside the timed loop.
void BenchCoder(benchmark::State& state, const CoderCase& c, KernelLevel level, std::string photo) {
  const EncodeKernelSet& portable = PortableEncodeKernels();
  Bytes source = LoadPhoto(photo, c.bytesPerPixel);
  const std::size_t stride = std::size_t{kWidth} * c.bytesPerPixel;
  // The pass writes to a second buffer, and the swap makes the residuals the coder's input. The
  // photo itself is released at the end of the block.
  if (c.predict != nullptr) {
    Bytes predicted(source.size());
    (portable.*c.predict)(source.data(), predicted.data(), source.data() + source.size(), stride);
    source.swap(predicted);
  }
  // This has to follow the prediction, which reads the bytes at their YUY2 positions. Y0 U Y1 V
  // becomes U Y0 V Y1.
  if (c.uyvy) {
    // The same picture in UYVY: swap the bytes of each luma and chroma pair.
    for (std::size_t i = 0; i + 1 < source.size(); i += 2) std::swap(source[i], source[i + 1]);
  }
  const EncodeTableSet tables = TablesOf(*c.tables);
  // The bound is worked out from the longest code in the tables, so it does not depend on the
  // picture.
  const auto bound =
      static_cast<std::size_t>(EncodedSizeBound(source.size(), c.groupBytes, LongestCode(tables)));
  Bytes out(bound), reference(bound);
  const EncodeKernel kernel = EncodeKernelsFor(level).*c.kernel;
  // Both kernels get the same tables, source and amount of room, so a difference in the result can
  // only come from the kernel. The result is the end of the written stream, or null, which the
  // check below counts as a failure.
  auto code = [&](EncodeKernel k, Bytes& into) {
    return k(tables, source.data(), into.data(), source.data() + source.size(),
             into.data() + into.size(), nullptr);
  };
  const std::uint8_t* end = code(kernel, out);
  const std::uint8_t* referenceEnd = code(portable.*c.kernel, reference);
  // The order matters: a null end has to be caught before it is subtracted, and the lengths have
  // to agree before the bytes are compared. Only the coded part is compared, not the rest of the
  // buffers.
  if (end == nullptr || end - out.data() != referenceEnd - reference.data() ||
      !std::equal(static_cast<const std::uint8_t*>(out.data()), end, reference.data())) {
    Mismatch(c.name);
  }
  // Handing the returned pointer to DoNotOptimize keeps the compiler from dropping the call.
  for (auto _ : state) benchmark::DoNotOptimize(code(kernel, out));
  // Counts source bytes, not coded ones, so the speed does not shift with the compression ratio. A
  // YUY2 frame adds 4147200 bytes per iteration.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source.size()));
}

struct PassCase {
  const char* name;
  PredictKernel EncodeKernelSet::*kernel;
  int bytesPerPixel;
};

// predictGradient appears twice because its work depends on the stride and the picture, which
// differ between two and three bytes per pixel. predictMedianUyvy is given the YUY2 photo as it
// is; the comparison only needs both kernels to read the same bytes.
const PassCase kPassCases[] = {
    {"predictGradient", &EncodeKernelSet::predictGradient, 2},
    {"predictGradient_rgb24", &EncodeKernelSet::predictGradient, 3},
    {"predictMedianYuy2", &EncodeKernelSet::predictMedianYuy2, 2},
    {"predictMedianUyvy", &EncodeKernelSet::predictMedianUyvy, 2},
};

// The pass reads one buffer and writes another of the same length. The source stays intact, so
// each iteration repeats the same work and no fresh copy is needed.
void BenchPass(benchmark::State& state, const PassCase& c, KernelLevel level, std::string photo) {
  const Bytes source = LoadPhoto(photo, c.bytesPerPixel);
  const std::size_t stride = std::size_t{kWidth} * c.bytesPerPixel;
  Bytes out(source.size()), reference(source.size());
  const PredictKernel kernel = EncodeKernelsFor(level).*c.kernel;
  kernel(source.data(), out.data(), source.data() + source.size(), stride);
  (PortableEncodeKernels().*c.kernel)(source.data(), reference.data(),
                                      source.data() + source.size(), stride);
  // Residuals take as many bytes as the picture, so the whole buffers are compared.
  if (out != reference) Mismatch(c.name);
  for (auto _ : state) {
    kernel(source.data(), out.data(), source.data() + source.size(), stride);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source.size()));
}

// The gradient predictor from the library's top-down R G B (A) picture, beside
// predictGradient over the same picture as a bitmap (kernel/<level>/predictGradient_rgb24).
void BenchTopDown(benchmark::State& state, int bytesPerPixel, KernelLevel level,
                  std::string photo) {
  const Bytes frame = LoadPhoto(photo, bytesPerPixel);
  const std::size_t lineBytes = std::size_t{kWidth} * bytesPerPixel;
  Bytes picture(frame.size());
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t x = 0; x < lineBytes; x += bytesPerPixel) {
      const std::uint8_t* from = frame.data() + y * lineBytes + x;
      std::uint8_t* to = picture.data() + (kHeight - 1 - y) * lineBytes + x;
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      if (bytesPerPixel == 4) to[3] = from[3];
    }
  }
  Bytes out(frame.size()), reference(frame.size());
  // The reference comes from the ordinary predictor over the bitmap. The top-down kernel must give
  // the same residuals in the same order, although its input has the lines and colours reversed.
  PredictGradient(frame.data(), reference.data(), frame.data() + frame.size(), lineBytes);
  const PredictTopDownKernel kernel = bytesPerPixel == 3
                                          ? EncodeKernelsFor(level).predictGradientTopDownRgb24
                                          : EncodeKernelsFor(level).predictGradientTopDownRgba;
  kernel(picture.data(), out.data(), lineBytes, kHeight, 1, 0, kHeight);
  if (out != reference) Mismatch("predictGradientTopDown");
  for (auto _ : state) {
    kernel(picture.data(), out.data(), lineBytes, kHeight, 1, 0, kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.size()));
}

// Three bytes per pixel go in and two come out. The speed counts the 6220800 RGB bytes read, not
// the 4147200 written.
void BenchConvert(benchmark::State& state, KernelLevel level, std::string photo) {
  const Bytes source = LoadPhoto(photo, 3);
  Bytes out(std::size_t{kWidth} * kHeight * 2), reference(out.size());
  const RgbToYuy2Kernel kernel = EncodeKernelsFor(level).rgb24ToYuy2;
  kernel(source.data(), out.data(), kWidth, kHeight);
  PortableEncodeKernels().rgb24ToYuy2(source.data(), reference.data(), kWidth, kHeight);
  if (out != reference) Mismatch("rgb24ToYuy2");
  for (auto _ : state) {
    kernel(source.data(), out.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source.size()));
}

// A whole method as the compression pipeline chains it: the pass into scratch, then the coder.
struct MethodCase {
  const char* name;
  int bytesPerPixel;
  std::size_t groupBytes;
  const TableText* tables;
  // Null means that there is no pass and the coder reads the photo directly.
  PredictKernel EncodeKernelSet::*predict;
  EncodeKernel EncodeKernelSet::*encode;
};

const MethodCase kMethodCases[] = {
    {"yuy2_left", 2, 4, &yuy2LeftTables, nullptr, &EncodeKernelSet::encodeYuy2Left},
    {"yuy2_median", 2, 4, &yuy2MedianTables, &EncodeKernelSet::predictMedianYuy2,
     &EncodeKernelSet::encodeYuy2},
    {"rgb24_gradient_decorr", 3, 3, &rgbGradientDecorrTables, &EncodeKernelSet::predictGradient,
     &EncodeKernelSet::encodeRgb24Decorr},
};

// Here the pass is inside the timed loop, unlike in BenchCoder, so the figure covers prediction
// and coding together.
void BenchMethod(benchmark::State& state, const MethodCase& c, KernelLevel level,
                 std::string photo) {
  const Bytes source = LoadPhoto(photo, c.bytesPerPixel);
  const std::size_t stride = std::size_t{kWidth} * c.bytesPerPixel;
  const EncodeTableSet tables = TablesOf(*c.tables);
  Bytes scratch(source.size());
  Bytes out(
      static_cast<std::size_t>(EncodedSizeBound(source.size(), c.groupBytes, LongestCode(tables))));
  // Takes the kernel set as a parameter, so that the portable reference and the timed level go
  // through exactly the same steps and buffers.
  auto run = [&](const EncodeKernelSet& k) {
    const std::uint8_t* from = source.data();
    if (c.predict != nullptr) {
      (k.*c.predict)(from, scratch.data(), from + source.size(), stride);
      // The residuals have the length of the source, so the end passed to the coder is still from
      // + source.size().
      from = scratch.data();
    }
    const std::uint8_t* end =
        (k.*c.encode)(tables, from, out.data(), from + source.size(), out.data() + out.size(),
                      nullptr);
    // A coder that returns null counts as length 0, which shows up below as a size mismatch.
    return end == nullptr ? std::size_t{0} : static_cast<std::size_t>(end - out.data());
  };
  const std::size_t referenceSize = run(PortableEncodeKernels());
  // The next run writes to the same out buffer, so the portable stream has to be copied away
  // first.
  const Bytes reference(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(referenceSize));
  const EncodeKernelSet& kernels = EncodeKernelsFor(level);
  const std::size_t size = run(kernels);
  if (size != referenceSize || !std::equal(reference.begin(), reference.end(), out.begin())) {
    Mismatch(c.name);
  }
  for (auto _ : state) benchmark::DoNotOptimize(run(kernels));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source.size()));
  // Source size over coded size: 2.0 means that the stream is half as long as the picture.
  state.counters["ratio"] = double(source.size()) / double(size);
}

// The pieces' own coder (no kernel) on two threads, held to the portable serial coder.
struct PieceCase {
  const char* name;
  int bytesPerPixel;
  std::size_t groupBytes;
  const TableText* tables;
  PieceCoding coding;
  PiecePrediction prediction;
  PredictKernel EncodeKernelSet::*predict;
  EncodeKernel EncodeKernelSet::*encode;
};

const PieceCase kPieceCases[] = {
    {"yuy2_median", 2, 4, &yuy2MedianTables, PieceCoding::kYuy2, PiecePrediction::kMedian,
     &EncodeKernelSet::predictMedianYuy2, &EncodeKernelSet::encodeYuy2},
    {"rgb24_left_decorr", 3, 3, &rgbLeftDecorrTables, PieceCoding::kRgb24Decorr,
     PiecePrediction::kNone, nullptr, &EncodeKernelSet::encodeRgb24Decorr},
    {"rgba_left", 4, 4, &rgbLeftTables, PieceCoding::kRgba, PiecePrediction::kNone, nullptr,
     &EncodeKernelSet::encodeRgba},
};

// Requires the stream put together from pieces to equal, byte for byte, the one a single portable
// coder writes.
void BenchPieces(benchmark::State& state, const PieceCase& c, std::string photo) {
  const Bytes source = LoadPhoto(photo, c.bytesPerPixel);
  const std::size_t stride = std::size_t{kWidth} * c.bytesPerPixel;
  const EncodeTableSet tables = TablesOf(*c.tables);
  const EncodeKernelSet& portable = PortableEncodeKernels();
  Bytes scratch(source.size());
  // Points at the residuals if the method predicts, otherwise at the photo. Only the reference
  // uses it; EncodeInPieces gets the unpredicted photo and the kind of prediction.
  const std::uint8_t* coded = source.data();
  if (c.predict != nullptr) {
    (portable.*c.predict)(source.data(), scratch.data(), source.data() + source.size(), stride);
    coded = scratch.data();
  }
  Bytes reference(
      static_cast<std::size_t>(EncodedSizeBound(source.size(), c.groupBytes, LongestCode(tables))));
  const std::uint8_t* referenceEnd =
      (portable.*c.encode)(tables, coded, reference.data(), coded + source.size(),
                           reference.data() + reference.size(), nullptr);
  constexpr unsigned kThreads = 2;
  PieceBuffer buffer;
  // One work buffer, sized for the frame and the thread count, serves every run, so its allocation
  // is not timed.
  if (!buffer.Allocate(PieceBufferWords(source.size(), kThreads))) std::abort();
  platform::ThreadPool pool;
  const PieceFrame frame{source.data(), source.size(), stride, c.coding, c.prediction};
  Bytes out(reference.size());
  // The end comes back through a reference argument and is used only if the result is kCoded; any
  // other result becomes null and fails the check.
  auto run = [&] {
    std::uint8_t* end = nullptr;
    const PieceResult result = EncodeInPieces(frame, tables, out.data(), out.data() + out.size(),
                                              kThreads, buffer, pool, end);
    return result == PieceResult::kCoded ? end : nullptr;
  };
  const std::uint8_t* end = run();
  if (end == nullptr || end - out.data() != referenceEnd - reference.data() ||
      !std::equal(static_cast<const std::uint8_t*>(out.data()), end, reference.data())) {
    Mismatch(c.name);
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source.size()));
}

// Only names and parameters are set up here. The photos are loaded when a benchmark runs, so those
// that are filtered out cost no file access.
bool RegisterEncodeKernelBenchmarks() {
  // The pieces do not go through a kernel set chosen by level, so they are registered once,
  // outside the loop over levels. They are measured by wall clock because the CPU time of the
  // calling thread would leave out work done on other threads.
  for (const PieceCase& c : kPieceCases) {
    benchmark::RegisterBenchmark((std::string("pieces/") + c.name + "/flower").c_str(),
                                 BenchPieces, c, std::string("flower"))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const KernelLevel level : Levels()) {
    const std::string at = std::string(platform::KernelLevelName(level)) + "/";
    for (const CoderCase& c : kCoderCases) {
      benchmark::RegisterBenchmark(("kernel/" + at + c.name + "/flower").c_str(), BenchCoder, c,
                                   level, std::string("flower"))
          ->Unit(benchmark::kMillisecond);
    }
    for (const PassCase& c : kPassCases) {
      benchmark::RegisterBenchmark(("kernel/" + at + c.name + "/flower").c_str(), BenchPass, c,
                                   level, std::string("flower"))
          ->Unit(benchmark::kMillisecond);
    }
    for (int bytesPerPixel : {3, 4}) {
      benchmark::RegisterBenchmark(
          ("kernel/" + at + "predictGradientTopDown" + (bytesPerPixel == 3 ? "Rgb24" : "Rgba") +
           "/flower")
              .c_str(),
          BenchTopDown, bytesPerPixel, level, std::string("flower"))
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("kernel/" + at + "rgb24ToYuy2/flower").c_str(), BenchConvert,
                                 level, std::string("flower"))
        ->Unit(benchmark::kMillisecond);
    for (const MethodCase& c : kMethodCases) {
      for (const char* photo : {"forest", "kite", "flower"}) {
        benchmark::RegisterBenchmark(("method/" + at + c.name + "/" + photo).c_str(), BenchMethod,
                                     c, level, std::string(photo))
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  // The value itself carries nothing; it lets a namespace-scope constant run the registration
  // during static initialization.
  return true;
}

// Registered before main() runs, beside the whole-frame benchmarks of kernel_bench.cpp.
[[maybe_unused]] const bool registered = RegisterEncodeKernelBenchmarks();

}  // namespace
}  // namespace vintrels
