// Coded sizes of clips of corpus frames with the built-in, the trained and the fitted tables,
// against the bound of one optimal (unlimited) Huffman code per channel for the whole clip;
// and the time of the fitting pass against the time of coding the frames.
//
//   bench_tables [FRAMES]   FRAMES: the length of the timed clip (default 100)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "encode/kernel_set.h"
#include "encode/residual_histogram.h"
#include "huffman/builtin_tables.h"
#include "huffman/code_tables.h"
#include "huffman/table_fitter.h"
#include "huffman/trained_tables.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// One row of the benchmark: which corpus files to load, how to predict and code them, and which
// two ready-made tables to compare with the fitted one. The same rows drive both the size table
// and the timing part of Run.
struct Method {
  const char* name;
  const char* suffix;  // of the corpus file
  FormatKind source;
  int method;
  // Used to check the size of a corpus file, to compute line lengths and to pick the pixel group
  // in Encode, so it has to agree with source.
  std::size_t pixelBytes;
  const TableText* builtin;
  const TableText* trained;
};

// Both RGB rows share one built-in table but have a trained table each.
const Method kMethods[] = {
    {"yuy2 median", "yuy2", KIND_YUY2, METHOD_MEDIAN, 2, &yuy2MedianTables,
     &trainedYuy2MedianTables},
    {"rgb gradient-decorr", "bgr24", KIND_RGB24, METHOD_GRADIENT_DECORR, 3,
     &rgbGradientDecorrTables, &trainedRgbGradientDecorrTables},
    {"rgba gradient-decorr", "bgra_alpha", KIND_RGB32, METHOD_GRADIENT_DECORR, 4,
     &rgbGradientDecorrTables, &trainedRgbaGradientDecorrTables},
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty buffer, which LoadClip then drops by its size
  // check.
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A clip: each photograph, then the same photograph panned by two pixels.
std::vector<Bytes> LoadClip(const Method& m, int width, int height) {
  std::vector<Bytes> clip;
  for (const char* name : {"forest", "kite", "flower"}) {
    const Bytes frame = ReadFile(std::string(VINTRELS_CORPUS_DIR) + "/" + std::to_string(width) +
                                 "x" + std::to_string(height) + "/" + name + "." + m.suffix);
    // A missing or wrongly sized file is skipped, not reported. A 720x576 YUY2 frame, for example,
    // must be exactly 720 * 576 * 2 = 829440 bytes. Each accepted photograph adds two frames, so a
    // clip holds 0, 2, 4 or 6.
    if (frame.size() != static_cast<std::size_t>(width) * height * m.pixelBytes) continue;
    clip.push_back(frame);
    Bytes panned(frame.size());
    const std::size_t line = static_cast<std::size_t>(width) * m.pixelBytes;
    // Two pixels, and not one, keep a YUY2 line valid: its 4-byte group covers two pixels with
    // shared chroma, so a one-pixel shift would swap the chroma bytes.
    const std::size_t shift = 2 * m.pixelBytes;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* src = frame.data() + y * line;
      std::uint8_t* dst = panned.data() + y * line;
      // The line moves left by two pixels, and the two that fall off its start wrap round to its
      // end, so the panned frame has the same size and no invented pixels.
      std::copy(src + shift, src + line, dst);
      std::copy(src, src + shift, dst + line - shift);
    }
    clip.push_back(std::move(panned));
  }
  return clip;
}

// Distance in bytes handed to the predictors and to CountResiduals. Above 288 rows it spans two
// lines: 720-pixel YUY2 has 1440-byte lines, so at 576 rows the stride is 2880. Counting and
// encoding must use the same value, or the tables would be fitted to other residuals than the ones
// coded.
std::size_t Stride(const Method& m, int width, int height) {
  const std::size_t line = static_cast<std::size_t>(width) * m.pixelBytes;
  return height > 288 ? 2 * line : line;
}

// The predict pass and the encoder of the method, as the compressor runs them.
std::size_t Encode(const Method& m, const EncodeTableSet& tables, const Bytes& frame,
                   std::size_t stride, Bytes& scratch, Bytes& out) {
  const EncodeKernelSet& k = SelectedEncodeKernels();
  scratch.resize(frame.size());
  const std::uint8_t* end = frame.data() + frame.size();
  EncodeKernel encoder;
  // The predictor and the encoder are chosen together, since the encoder reads the residuals left
  // in scratch and not the frame.
  if (m.source == KIND_YUY2) {
    k.predictMedianYuy2(frame.data(), scratch.data(), end, stride);
    encoder = k.encodeYuy2;
  } else {
    k.predictGradient(frame.data(), scratch.data(), end, stride);
    encoder = m.source == KIND_RGB24 ? k.encodeRgb24Decorr : k.encodeRgbaDecorr;
  }
  // YUY2 is bounded by its 4-byte group of two pixels, the RGB formats by a single pixel of 3 or 4
  // bytes.
  const std::size_t group = m.pixelBytes == 2 ? 4 : m.pixelBytes;
  // The bound depends on the longest code of the tables in use, so the buffer is resized on every
  // call. Callers pass the same vectors again, which lets their capacity be reused.
  out.resize(static_cast<std::size_t>(EncodedSizeBound(frame.size(), group, LongestCode(tables))));
  const std::uint8_t* written = encoder(tables, scratch.data(), out.data(),
                                        scratch.data() + scratch.size(), out.data() + out.size(),
                                        nullptr);
  // A null result has no size to return, and going on would spoil the totals, so the whole program
  // stops.
  if (written == nullptr) {
    std::fprintf(stderr, "frame did not fit its bound\n");
    std::exit(1);
  }
  return static_cast<std::size_t>(written - out.data());
}

// Unlimited Huffman lengths of the symbols that occur (absent ones get none).
void HuffmanLengths(const std::uint64_t (&counts)[kSymbols], int (&lengths)[kSymbols]) {
  struct Node {
    std::uint64_t weight;
    int left, right;
  };
  std::vector<Node> nodes;
  using Item = std::pair<std::uint64_t, int>;
  // std::greater turns the queue into a min-heap; equal weights are ordered by node index, so the
  // result is deterministic.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  for (int s = 0; s < kSymbols; ++s) {
    lengths[s] = 0;
    // Symbols with a zero count get a node too, though they never enter the heap. That keeps node
    // index equal to symbol for the first kSymbols nodes, which the walk below relies on to
    // recognise leaves.
    nodes.push_back({counts[s], -1, -1});
    if (counts[s] > 0) heap.push({counts[s], s});
  }
  // A lone symbol would be the root at depth 0 and appear to cost nothing, so it is given one bit.
  if (heap.size() == 1) {
    lengths[heap.top().second] = 1;
    return;
  }
  while (heap.size() > 1) {
    const Item a = heap.top();
    heap.pop();
    const Item b = heap.top();
    heap.pop();
    nodes.push_back({a.first + b.first, a.second, b.second});
    heap.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
  }
  std::function<void(int, int)> walk = [&](int node, int depth) {
    if (node < kSymbols) {
      lengths[node] = depth;
      return;
    }
    walk(nodes[static_cast<std::size_t>(node)].left, depth + 1);
    walk(nodes[static_cast<std::size_t>(node)].right, depth + 1);
  };
  // With no counts at all the heap is empty and every length stays 0.
  if (!heap.empty()) walk(heap.top().second, 0);
}

// Parses a table text into encoder tables; false means the text was rejected, and Run then ends
// with status 1.
bool Build(const TableText& text, EncodeTableSet& tables) {
  return BuildEncodeTables(TableSource::Text(text.bytes, text.bytes + text.length()), tables).valid;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Run(int argc, char** argv) {
  // atoi gives 0 for text that isn't a number, and the clamp to 1 keeps the later divisions by
  // timedFrames defined.
  const int timedFrames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  std::printf("%-22s %-9s %6s %11s %11s %11s %11s %8s %8s %5s\n", "clip", "size", "frames",
              "built-in", "trained", "fitted", "bound", "fit/bnd", "fit/blt", "text");
  bool any = false;
  for (const Method& m : kMethods) {
    for (const auto& [width, height] : {std::pair{720, 576}, std::pair{1920, 1080}}) {
      const std::vector<Bytes> clip = LoadClip(m, width, height);
      if (clip.empty()) continue;
      any = true;
      const std::size_t stride = Stride(m, width, height);
      // Counts are kept per frame as well as summed: the sum fits the tables and the bound, while
      // the single frames are needed to round each frame's bound size separately.
      std::vector<ChannelCounts> counts(clip.size());
      ChannelCounts total;
      std::vector<std::uint8_t> scratch;
      for (std::size_t f = 0; f < clip.size(); ++f) {
        CountResiduals(m.source, m.method, clip[f].data(), clip[f].data() + clip[f].size(), stride,
                       scratch, counts[f]);
        total.Add(counts[f]);
      }
      auto fitted = std::make_unique<FittedTables>();
      if (!FitTables(total, *fitted)) return 1;
      EncodeTableSet builtin, trained, fit;
      if (!Build(*m.builtin, builtin) || !Build(*m.trained, trained) ||
          !Build(fitted->Text(), fit)) {
        return 1;
      }
      int bound[kChannels][kSymbols];
      // These lengths come from the same clip total as the fitted tables, but without a length
      // limit.
      for (int c = 0; c < kChannels; ++c) HuffmanLengths(total.counts[c], bound[c]);
      std::uint64_t sizes[4] = {};
      Bytes predicted, out;
      for (std::size_t f = 0; f < clip.size(); ++f) {
        sizes[0] += Encode(m, builtin, clip[f], stride, predicted, out);
        sizes[1] += Encode(m, trained, clip[f], stride, predicted, out);
        sizes[2] += Encode(m, fit, clip[f], stride, predicted, out);
        std::uint64_t bits = 0;
        for (int c = 0; c < kChannels; ++c) {
          for (int s = 0; s < kSymbols; ++s) bits += counts[f].counts[c][s] * bound[c][s];
        }
        // Bits are rounded up to whole 32-bit words, plus four bytes per frame: 33 bits become 2
        // words, so 4 + 8 = 12 bytes. No table text is added to the bound, so the fit/bnd column
        // includes the cost of the fitted text.
        sizes[3] += 4 + 4 * ((bits + 31) / 32);
      }
      // The header's table text travels once per stream; it is counted with the frames.
      sizes[0] += m.builtin->size;
      sizes[1] += m.trained->size;
      sizes[2] += fitted->size;
      char size[16];
      std::snprintf(size, sizeof size, "%dx%d", width, height);
      std::printf("%-22s %-9s %6zu %11llu %11llu %11llu %11llu %7.2f%% %7.2f%% %5zu\n", m.name, size,
                  clip.size(), static_cast<unsigned long long>(sizes[0]),
                  static_cast<unsigned long long>(sizes[1]),
                  static_cast<unsigned long long>(sizes[2]),
                  static_cast<unsigned long long>(sizes[3]),
                  100.0 * (static_cast<double>(sizes[2]) / static_cast<double>(sizes[3]) - 1),
                  100.0 * (static_cast<double>(sizes[2]) / static_cast<double>(sizes[0]) - 1),
                  fitted->size - 1);
    }
  }
  // A missing corpus is not treated as a failure: the status is 0 and the timing part is skipped.
  if (!any) {
    std::printf("no corpus frames in %s\n", VINTRELS_CORPUS_DIR);
    return 0;
  }

  // The fitting pass of a 1080 clip against its coding, frame by frame in one thread: the
  // tool counts every frame of a short clip and an even sample of a longer one (FitSample).
  std::printf("\nfitting pass, %d-frame 1920x1080 clips (one thread):\n", timedFrames);
  for (const Method& m : kMethods) {
    const std::vector<Bytes> clip = LoadClip(m, 1920, 1080);
    if (clip.empty()) continue;
    const std::size_t stride = Stride(m, 1920, 1080);
    EncodeTableSet builtin;
    if (!Build(*m.builtin, builtin)) return 1;
    Bytes predicted, out;
    std::vector<std::uint8_t> scratch;
    // Best of three rounds each, against the noise of a shared machine.
    double countTime = 1e9, encodeTime = 1e9, fitTime = 1e9;
    for (int round = 0; round < 3; ++round) {
      // Fresh counts in each round, so that every fit sees the frames of one round only.
      ChannelCounts counts;
      Clock::time_point start = Clock::now();
      for (int f = 0; f < timedFrames; ++f) {
        // The few loaded frames are cycled to reach the requested length.
        const Bytes& frame = clip[static_cast<std::size_t>(f) % clip.size()];
        CountResiduals(m.source, m.method, frame.data(), frame.data() + frame.size(), stride,
                       scratch, counts);
      }
      countTime = std::min(countTime, Seconds(start) / timedFrames);
      start = Clock::now();
      auto fitted = std::make_unique<FittedTables>();
      if (!FitTables(counts, *fitted)) return 1;
      // Not divided by the frame count, because fitting happens once per clip whatever its length.
      fitTime = std::min(fitTime, Seconds(start));
      start = Clock::now();
      for (int f = 0; f < timedFrames; ++f) {
        // The returned size is dropped; the time covers prediction as well as coding.
        Encode(m, builtin, clip[static_cast<std::size_t>(f) % clip.size()], stride, predicted, out);
      }
      encodeTime = std::min(encodeTime, Seconds(start) / timedFrames);
    }
    // What the tool does with such a clip: count its sample only.
    const std::vector<std::uint64_t> sample = FitSample(static_cast<std::uint64_t>(timedFrames));
    // The timed clip only repeats these frames, so each is counted once here and its counts are
    // added as often as it occurs.
    std::vector<ChannelCounts> perFrame(clip.size());
    for (std::size_t f = 0; f < clip.size(); ++f) {
      CountResiduals(m.source, m.method, clip[f].data(), clip[f].data() + clip[f].size(), stride,
                     scratch, perFrame[f]);
    }
    ChannelCounts all, sampled;
    for (int f = 0; f < timedFrames; ++f) all.Add(perFrame[static_cast<std::size_t>(f) % clip.size()]);
    // The sample holds positions in the long clip, mapped to loaded frames by the same modulo:
    // position 50 of a six-frame cycle is frame 2.
    for (const std::uint64_t f : sample) sampled.Add(perFrame[f % clip.size()]);
    auto fromAll = std::make_unique<FittedTables>();
    auto fromSample = std::make_unique<FittedTables>();
    if (!FitTables(all, *fromAll) || !FitTables(sampled, *fromSample)) return 1;
    // Both sets of code lengths are costed on the counts of all frames, so the difference is
    // purely what fitting on the sample loses.
    const double bitsAll = static_cast<double>(CodedBits(all, fromAll->lengths));
    const double bitsSample = static_cast<double>(CodedBits(all, fromSample->lengths));
    // Counting the sample against coding the whole clip; the fit itself is left out and printed
    // separately. If 25 of 100 frames were sampled and counting took half as long as coding, the
    // share would be 12.5%.
    const double passShare = countTime * static_cast<double>(sample.size()) /
                             (encodeTime * timedFrames);
    std::printf("%-22s count %.2f ms/frame, code %.2f ms/frame (ratio %.2f), fit %.2f ms;\n"
                "%-22s sample of %zu frames: pass %.1f%% of the coding time, codes %.3f%% "
                "larger than fitted on all\n",
                m.name, 1e3 * countTime, 1e3 * encodeTime, countTime / encodeTime, 1e3 * fitTime,
                "", sample.size(), 100 * passShare, 100 * (bitsSample / bitsAll - 1));
  }
  return 0;
}

}  // namespace
}  // namespace vintrels

int main(int argc, char** argv) { return vintrels::Run(argc, argv); }
