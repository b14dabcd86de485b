// Whole-frame encode and decode of every method on the photographs of the benchmark corpus
// (or a synthetic frame when the corpus is absent). Each case is checked for an exact round
// trip before it is timed, so a broken fast path cannot be measured quietly.
#include <benchmark/benchmark.h>

#include <cmath>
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
#include "platform/cpu_features.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The order matters: LoadFrame uses the numeric value as an index into its file suffixes.
enum class Layout { Yuy2, Rgb24, Rgba };

// At most one of gradient and median may be set: Encode would apply only the median pass, while
// Decode would run both restores. decorrelate is read only for the RGB layouts.
struct Method {
  const char* name;
  Layout layout;
  const TableText* tables;
  bool gradient;
  bool median;
  bool decorrelate;
};

// The tables in each row belong to the residuals its flags produce. The median rows are limited to
// YUY2 because Encode runs the YUY2 median pass for them.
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

// One picture with its size; bytes holds width * height * BytesPerPixel(layout) bytes. The name
// goes into the benchmark labels.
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
  // Indexed by Layout, so a new layout needs its suffix at the same position.
  static const char* kSuffix[] = {"yuy2", "bgr24", "bgra_alpha"};
  const std::string path = std::string(VINTRELS_CORPUS_DIR) + "/" + std::to_string(width) +
                           "x" + std::to_string(height) + "/" + name + "." +
                           kSuffix[static_cast<int>(layout)];
  Frame frame{name, width, height, {}};
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the bytes empty, so the size check below handles it together with files
  // that are too short or too long.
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
      // With a width of 720, x = 40 and y = 6 give 40 / 4 + 6 / 3 = 12 plus noise of 0 to 7.
      // Larger sums wrap modulo 256 in the cast.
      frame.bytes[i] = static_cast<std::uint8_t>((pixel % width) / 4 + (pixel / width) / 3 +
                                                 ((seed >> 16) & 7));
    }
  }
  return frame;
}

// Smooth YUY2 pictures without noise, where the fast median restores' guess of the carry into
// each line stays wrong along the line: each line one ramp or one curve, lifted by an amount of
// its own (as banding or dithering leaves them).
Frame SmoothFrame(const char* name, int width, int height) {
  Frame frame{name, width, height, Bytes(std::size_t(width) * height * 2)};
  // Any name other than smooth_curves gives ramps.
  const bool curve = std::string(name) == "smooth_curves";
  std::uint32_t seed = 777;
  for (int y = 0; y < height; ++y) {
    seed = seed * 1103515245u + 12345u;
    // Drawn once per line, from 0 to 15, so neighbouring lines differ in level while each line
    // stays smooth. The fixed seed makes the picture the same on every run.
    const int lift = int((seed >> 16) % 16);
    // x counts bytes, two per pixel, so x % 4 is the place within a YUY2 group: even places are
    // luma and odd ones chroma.
    for (int x = 0; x < 2 * width; ++x) {
      const int channel = x % 4;
      const double along = curve ? 30 * std::sin(x / 100.0) : x / 24.0;
      // Luma is lifted twice as far as chroma. On a ramp with lift 5, x = 48 gives 40 + 2 + 10 + 0
      // = 52 and x = 49 gives 40 + 2 + 5 + 20 = 67. At the right end of a wide ramp the sum can
      // pass 255 and wraps in the cast.
      frame.bytes[std::size_t(y) * width * 2 + x] =
          static_cast<std::uint8_t>(40 + int(along) + lift * (channel % 2 == 0 ? 2 : 1) + channel * 20);
    }
  }
  return frame;
}

// Tables and buffers for one method and one frame size, allocated once so that the timed calls
// only code or decode. Encode leaves its stream in coded, and Decode reads it from there, so
// Decode always works on the result of the latest Encode. The method is held by reference and must
// outlive the object.
struct Coder {
  const Method& method;
  std::size_t stride;
  EncodeTableSet encodeTables;
  std::unique_ptr<DecodeTableSet> decodeTables = std::make_unique<DecodeTableSet>();
  Bytes scratch;
  Bytes coded;

  // Uses only the dimensions and the byte count of the frame, not its contents. Later calls must
  // pass pictures of the same size, since scratch and coded do not grow.
  Coder(const Method& m, const Frame& frame) : method(m) {
    stride = std::size_t(frame.width) * BytesPerPixel(m.layout);
    // Encode and decode tables are built from the same text, so both sides agree on the codes.
    const TableSource source =
        TableSource::Text(m.tables->bytes, m.tables->bytes + m.tables->size);
    if (!BuildEncodeTables(source, encodeTables).valid ||
        !BuildDecodeTables(source, *decodeTables).valid) {
      std::fprintf(stderr, "built-in tables of %s are invalid\n", m.name);
      std::abort();
    }
    scratch.resize(frame.bytes.size());
    // Sized from the longest code, with groups of 3 bytes for RGB24 and 4 for the other layouts.
    coded.resize(EncodedSizeBound(frame.bytes.size(), m.layout == Layout::Rgb24 ? 3 : 4,
                                  LongestCode(encodeTables)));
  }

  // Runs the optional pass into scratch, then the coder into coded, and returns the length of the
  // stream. Zero stands for a coder that returned null.
  std::size_t Encode(const Bytes& source) {
    const EncodeKernelSet& k = SelectedEncodeKernels();
    const std::uint8_t* src = source.data();
    const std::uint8_t* end = src + source.size();
    // Both src and end have to move to scratch: the old end still points into the source picture,
    // and a range across two buffers would be meaningless.
    if (method.median) {
      k.predictMedianYuy2(src, scratch.data(), end, stride);
      src = scratch.data();
      end = src + source.size();
    } else if (method.gradient) {
      k.predictGradient(src, scratch.data(), end, stride);
      src = scratch.data();
      end = src + source.size();
    }
    // Only the median method uses encodeYuy2; the gradient method shares encodeYuy2Left with the
    // left one. For the RGB layouts the choice depends on decorrelation alone, so
    // rgb24_gradient_decorr runs predictGradient and then encodeRgb24Decorr.
    EncodeKernel encode = method.layout == Layout::Yuy2 ? (method.median ? k.encodeYuy2 : k.encodeYuy2Left)
                          : method.layout == Layout::Rgb24
                              ? (method.decorrelate ? k.encodeRgb24Decorr : k.encodeRgb24)
                              : (method.decorrelate ? k.encodeRgbaDecorr : k.encodeRgba);
    std::uint8_t* written =
        encode(encodeTables, src, coded.data(), end, coded.data() + coded.size(), nullptr);
    return written == nullptr ? 0 : static_cast<std::size_t>(written - coded.data());
  }

  void Decode(std::size_t codedSize, Bytes& out) { Decode(codedSize, out, SelectedDecodeKernels()); }

  // Decodes the first codedSize bytes of coded into out, which must already have the size of the
  // frame because its end tells the kernel how much to write. The kernel set is a parameter so
  // that one stream can be decoded at each level.
  void Decode(std::size_t codedSize, Bytes& out, const DecodeKernelSet& k) {
    // Mirrors the choice in Encode; the two have to change together, or a stream is read by the
    // wrong decoder.
    DecodeKernel decode = method.layout == Layout::Yuy2 ? (method.median ? k.decodeYuy2 : k.decodeYuy2Left)
                          : method.layout == Layout::Rgb24
                              ? (method.decorrelate ? k.decodeRgb24Decorr : k.decodeRgb24)
                              : (method.decorrelate ? k.decodeRgbaDecorr : k.decodeRgba);
    decode(*decodeTables, coded.data(), coded.data() + codedSize, out.data(), out.data() + out.size());
    // After a predicting method the decoder leaves residuals in out. The restore turns them into
    // the picture in place, so it can only run once decoding is finished.
    if (method.median) k.restoreMedian(out.data(), out.data() + out.size(), stride);
    if (method.gradient) k.restoreGradient(out.data(), out.data() + out.size(), stride);
  }
};

// Aborts the program if the selected kernels do not give back the exact frame. The size is tested
// as well, so that a coder that returned null is reported whatever the decoder then wrote.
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
  // The assignment keeps the last size for the counters below. Every iteration codes the same
  // frame into the same buffer, so the size does not change.
  for (auto _ : state) benchmark::DoNotOptimize(size = coder.Encode(frame.bytes));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
  state.counters["ratio"] = double(frame.bytes.size()) / double(size);
  // A 1920x1080 frame coded into 2073600 bytes gives 8 bits per pixel.
  state.counters["bits_per_pixel"] = 8.0 * double(size) / (double(frame.width) * frame.height);
}

void BenchDecode(benchmark::State& state, const Method& method, Frame frame) {
  Coder coder(method, frame);
  CheckRoundTrip(coder, frame);
  const std::size_t size = coder.Encode(frame.bytes);
  Bytes out(frame.bytes.size());
  // Decoding only reads the coded stream, so one Encode before the loop serves all iterations.
  for (auto _ : state) {
    coder.Decode(size, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
}

// ---- Per level: the whole decode, and each decompression kernel on its own ----------------

using platform::KernelLevel;

// Keeps each level not above the detected one, which relies on the enumerators rising with
// capability. A kernel the processor cannot run is therefore never registered.
std::vector<KernelLevel> Levels() {
  std::vector<KernelLevel> levels;
  for (KernelLevel level : {KernelLevel::kPortable, KernelLevel::kSse2, KernelLevel::kAvx2}) {
    if (level <= platform::DetectedKernelLevel()) levels.push_back(level);
  }
  return levels;
}

// Decoder and restore of one level; checked against the frame first.
void BenchDecodeAt(benchmark::State& state, const Method& method, Frame frame,
                   KernelLevel level) {
  Coder coder(method, frame);
  const std::size_t size = coder.Encode(frame.bytes);
  const DecodeKernelSet& k = DecodeKernelsFor(level);
  Bytes out(frame.bytes.size());
  // The stream comes from the selected encoder, whatever level is being decoded, so all levels
  // read the same kind of input.
  coder.Decode(size, out, k);
  if (out != frame.bytes) {
    // Marks only this benchmark as failed and lets the others run, whereas CheckRoundTrip ends the
    // program. The return keeps the timed loop and the speed figure from being reached.
    state.SkipWithError("the decoded frame differs from the source");
    return;
  }
  for (auto _ : state) {
    coder.Decode(size, out, k);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
}

// The median decoder and restore in one call, beside level_decode's two calls.
void BenchDecodeFusedAt(benchmark::State& state, const Method& method, Frame frame,
                        KernelLevel level) {
  Coder coder(method, frame);
  const std::size_t size = coder.Encode(frame.bytes);
  const DecodeKernelSet& k = DecodeKernelsFor(level);
  Bytes out(frame.bytes.size());
  // One call replaces decodeYuy2 and restoreMedian. It takes the stride, which the plain decoder
  // does not need, because the restore happens inside it.
  auto decode = [&] {
    k.decodeYuy2Median(*coder.decodeTables, coder.coded.data(), coder.coded.data() + size,
                       out.data(), out.data() + out.size(), coder.stride);
  };
  decode();
  if (out != frame.bytes) {
    state.SkipWithError("the decoded frame differs from the source");
    return;
  }
  for (auto _ : state) {
    decode();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
}

// A YUY2 stream decoded for a 32-bit RGB host: decoder, restore, conversion. Bytes counted
// are the YUY2 frame's, so the speed compares with decoding to YUY2.
void BenchDecodeToRgb32At(benchmark::State& state, const Method& method, Frame frame,
                          KernelLevel level) {
  Coder coder(method, frame);
  const std::size_t size = coder.Encode(frame.bytes);
  const DecodeKernelSet& k = DecodeKernelsFor(level);
  // Holds the complete YUY2 frame between the two steps: the conversion starts only after the
  // whole frame has been decoded and restored.
  Bytes yuy2(frame.bytes.size());
  Bytes rgb(std::size_t(frame.width) * frame.height * 4);
  // Length of a YUY2 line in bytes, 3840 for a width of 1920. It describes the source of the
  // conversion, not the RGB output.
  const std::size_t line = std::size_t(frame.width) * 2;
  for (auto _ : state) {
    coder.Decode(size, yuy2, k);
    k.yuy2ToRgb32(yuy2.data(), rgb.data(), yuy2.data() + yuy2.size(), line);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
}

// One kernel of the set on the frame's own data: the decoder alone on the coded frame, a
// restore on the decoded residuals, a conversion on the YUY2 frame.
enum class Pass { kDecoder, kRestore, kToRgb24, kToRgb32 };

// Times a single step of decoding. The inputs of all steps are prepared first, and pass then
// selects the one that runs in the loop.
void BenchPassAt(benchmark::State& state, const Method& method, Frame frame, KernelLevel level,
                 Pass pass) {
  Coder coder(method, frame);
  const std::size_t size = coder.Encode(frame.bytes);
  const DecodeKernelSet& k = DecodeKernelsFor(level);
  const DecodeKernelSet& portable = PortableDecodeKernels();
  const bool yuv = method.layout == Layout::Yuy2;
  // Chosen as a member pointer because it is applied to two sets: the portable one prepares the
  // residuals, and the level's own is timed.
  DecodeKernel DecodeKernelSet::*decoder =
      yuv ? (method.median ? &DecodeKernelSet::decodeYuy2 : &DecodeKernelSet::decodeYuy2Left)
      : method.layout == Layout::Rgb24
          ? (method.decorrelate ? &DecodeKernelSet::decodeRgb24Decorr : &DecodeKernelSet::decodeRgb24)
          : (method.decorrelate ? &DecodeKernelSet::decodeRgbaDecorr : &DecodeKernelSet::decodeRgba);
  // Methods without prediction also end up with restoreGradient here, but RegisterLevels asks for
  // kRestore only when a method predicts.
  RestoreKernel DecodeKernelSet::*restore =
      method.median ? &DecodeKernelSet::restoreMedian : &DecodeKernelSet::restoreGradient;
  // The residuals always come from the portable decoder, so the restore kernels of all levels
  // start from the same bytes.
  Bytes residuals(frame.bytes.size());
  (portable.*decoder)(*coder.decodeTables, coder.coded.data(), coder.coded.data() + size,
                      residuals.data(), residuals.data() + residuals.size());
  Bytes work(frame.bytes.size());
  // Four bytes per pixel are enough for either conversion; the RGB24 one needs only three.
  Bytes rgb(std::size_t(frame.width) * frame.height * 4);
  const std::size_t line = std::size_t(frame.width) * 2;
  if (pass == Pass::kRestore && method.median) {
    // The restore overwrites its input, so it is tried on a copy and the residuals stay intact for
    // the loop.
    work = residuals;
    (k.*restore)(work.data(), work.data() + work.size(), coder.stride);
    if (work != frame.bytes) {
      state.SkipWithError("the restored frame differs from the source");
      return;
    }
  }
  for (auto _ : state) {
    switch (pass) {
      case Pass::kDecoder:
        (k.*decoder)(*coder.decodeTables, coder.coded.data(), coder.coded.data() + size,
                     work.data(), work.data() + work.size());
        break;
      case Pass::kRestore:
        // Each iteration needs fresh residuals, since a second restore would add predictions to a
        // picture that is already restored. The copy is made with the clock stopped, so only the
        // restore is counted.
        state.PauseTiming();
        work = residuals;
        state.ResumeTiming();
        (k.*restore)(work.data(), work.data() + work.size(), coder.stride);
        break;
      // The conversions read the original frame, not a decoded one, and are valid only for YUY2
      // methods; RegisterLevels registers them for no other layout.
      case Pass::kToRgb24:
        k.yuy2ToRgb24(frame.bytes.data(), rgb.data(), frame.bytes.data() + frame.bytes.size(), line);
        break;
      case Pass::kToRgb32:
        k.yuy2ToRgb32(frame.bytes.data(), rgb.data(), frame.bytes.data() + frame.bytes.size(), line);
        break;
    }
    // Both buffers are marked as used, whichever of them the chosen pass writes.
    benchmark::DoNotOptimize(work.data());
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
}

// Loads the frames while registering, and the registered benchmarks carry them as arguments. This
// happens before the command line is read, so a filter does not save the loading.
void RegisterLevels() {
  for (const Method& method : kMethods) {
    for (const char* photo : {"forest", "kite", "flower"}) {
      Frame frame = LoadFrame(photo, 1920, 1080, method.layout);
      // Uses the name LoadFrame returned rather than the one asked for, so a synthetic frame is
      // labelled as such.
      const std::string label = std::string(method.name) + "/" + frame.name + "/1920x1080";
      for (KernelLevel level : Levels()) {
        const std::string at = std::string(platform::KernelLevelName(level)) + "/";
        benchmark::RegisterBenchmark(("level_decode/" + at + label).c_str(), BenchDecodeAt,
                                     method, frame, level)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("level_decoder/" + at + label).c_str(), BenchPassAt,
                                     method, frame, level, Pass::kDecoder)
            ->Unit(benchmark::kMillisecond);
        // Without prediction there is nothing to restore.
        if (method.median || method.gradient) {
          benchmark::RegisterBenchmark(("level_restore/" + at + label).c_str(), BenchPassAt,
                                       method, frame, level, Pass::kRestore)
              ->Unit(benchmark::kMillisecond);
        }
        if (method.median) {
          benchmark::RegisterBenchmark(("level_decode_fused/" + at + label).c_str(),
                                       BenchDecodeFusedAt, method, frame, level)
              ->Unit(benchmark::kMillisecond);
        }
        if (method.layout == Layout::Yuy2) {
          benchmark::RegisterBenchmark(("level_decode_rgb32/" + at + label).c_str(),
                                       BenchDecodeToRgb32At, method, frame, level)
              ->Unit(benchmark::kMillisecond);
          // A conversion depends on the frame and not on the method, and its label has no method
          // name. Registering it for yuy2_left alone avoids three identical entries.
          if (!method.median && !method.gradient) {
            benchmark::RegisterBenchmark(("level_yuy2_to_rgb24/" + at + frame.name).c_str(),
                                         BenchPassAt, method, frame, level, Pass::kToRgb24)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("level_yuy2_to_rgb32/" + at + frame.name).c_str(),
                                         BenchPassAt, method, frame, level, Pass::kToRgb32)
                ->Unit(benchmark::kMillisecond);
          }
        }
      }
      // Without the corpus, each photo name would yield the same synthetic frame, so one round is
      // enough.
      if (frame.name == "synthetic") break;
    }
    // The smooth pictures are made for the median restore, so only that step is registered for
    // them.
    if (method.median) {
      for (const char* name : {"smooth_ramps", "smooth_curves"}) {
        Frame frame = SmoothFrame(name, 1920, 1080);
        for (KernelLevel level : Levels()) {
          const std::string at = std::string(platform::KernelLevelName(level)) + "/";
          benchmark::RegisterBenchmark(
              ("level_restore/" + at + method.name + "/" + name + "/1920x1080").c_str(),
              BenchPassAt, method, frame, level, Pass::kRestore)
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
}

void RegisterAll() {
  RegisterLevels();
  struct Size { int width, height; };
  // Covers two frame sizes, while the benchmarks per level use only 1920x1080. These go through
  // the selected kernels, so there is one entry per method, frame and size.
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
        // Further names would only repeat the same synthetic frame under the same label.
        if (frame.name == "synthetic") break;
      }
    }
  }
}

}  // namespace
}  // namespace vintrels

// Registration has to come before the run, which covers only what is registered by then, including
// the entries added during static initialization. Initialize reads the benchmark options, such as
// the filter, so it too must precede the run.
int main(int argc, char** argv) {
  vintrels::RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
