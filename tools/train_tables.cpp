// Trains the fixed code tables that the codec offers as "tables=trained": one set per method
// and stream kind, fitted on the corpus photographs and on generated gradients, screen and
// camera frames. Prints how they do against the built-in tables on photographs they were not
// trained on (each photograph left out in turn), and with --write FILE writes the final set,
// trained on everything, as a source file.
//
//   train_tables [--corpus DIR] [--write huffman/trained_tables.cpp]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encode/residual_histogram.h"
#include "encode/rgb_to_yuy2.h"
#include "huffman/builtin_tables.h"
#include "huffman/table_fitter.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The default field rule: frames taller than this are predicted as two fields.
constexpr int kFieldThreshold = 288;
// Each frame weighs the same whatever its size: its counts are scaled to this total per
// channel before they are added up.
constexpr double kFrameWeight = double(1 << 24);
// Every symbol keeps at least 2^-20 of its channel, so no code is much longer than 20 bits:
// content unlike the training frames (noise, say) never codes much worse than with the
// built-in tables, at a cost of a few ten-thousandths of a bit per symbol. (2^-18 gained a
// little more on average but lost up to 0.15% on a left-out photograph.)
constexpr int kFloorShift = 20;

struct Family {
  const char* name;        // of the generated table text
  FormatKind source;       // the layout the encoder codes
  int method;
  const TableText* builtin;
};

const Family kFamilies[] = {
    {"trainedYuy2LeftTables", KIND_YUY2, METHOD_LEFT, &yuy2LeftTables},
    {"trainedYuy2GradientTables", KIND_YUY2, METHOD_GRADIENT, &yuy2GradientTables},
    {"trainedYuy2MedianTables", KIND_YUY2, METHOD_MEDIAN, &yuy2MedianTables},
    {"trainedRgbLeftTables", KIND_RGB24, METHOD_LEFT, &rgbLeftTables},
    {"trainedRgbLeftDecorrTables", KIND_RGB24, METHOD_LEFT_DECORR, &rgbLeftDecorrTables},
    {"trainedRgbGradientDecorrTables", KIND_RGB24, METHOD_GRADIENT_DECORR,
     &rgbGradientDecorrTables},
    {"trainedRgbaLeftTables", KIND_RGB32, METHOD_LEFT, &rgbLeftTables},
    {"trainedRgbaLeftDecorrTables", KIND_RGB32, METHOD_LEFT_DECORR, &rgbLeftDecorrTables},
    {"trainedRgbaGradientDecorrTables", KIND_RGB32, METHOD_GRADIENT_DECORR,
     &rgbGradientDecorrTables},
};

// One picture in the layouts the families code; a layout it lacks is empty.
struct Picture {
  std::string name;
  std::string group;  // photographs are left out by group; generated content is always in
  int width = 0, height = 0;
  Bytes yuy2, rgb24, rgba;

  const Bytes& In(FormatKind source) const {
    return source == KIND_YUY2 ? yuy2 : source == KIND_RGB24 ? rgb24 : rgba;
  }
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

// Completes a generated picture from its RGB (bottom-up, as bitmaps are): the YUY2 frame by
// the codec's own conversion, and an RGBA frame with a soft matte, as a keyed clip has.
void DeriveLayouts(Picture& p) {
  p.yuy2.resize(static_cast<std::size_t>(p.width) * p.height * 2);
  Rgb24ToYuy2(p.rgb24.data(), p.yuy2.data(), p.width, p.height);
  p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * p.width + x;
      const double dx = (x - p.width * 0.5) / (p.width * 0.35);
      const double dy = (y - p.height * 0.5) / (p.height * 0.4);
      const double r = std::sqrt(dx * dx + dy * dy);
      std::copy_n(&p.rgb24[3 * i], 3, &p.rgba[4 * i]);
      p.rgba[4 * i + 3] = Clamp(255.0 * std::clamp((1.1 - r) * 6.0, 0.0, 1.0));
    }
  }
}

// Slow shading in every channel, dithered by one level.
Picture Gradient(int width, int height, std::uint32_t seed) {
  Picture p{"gradient " + std::to_string(width), "generated", width, height, {}, {}, {}};
  std::mt19937 rng(seed);
  p.rgb24.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double v = 30 + 60 * c + 140.0 * x / width * (c == 1 ? -0.5 : 1.0) +
                         80.0 * y / height;
        p.rgb24[(static_cast<std::size_t>(y) * width + x) * 3 + c] = Clamp(v + (rng() & 1));
      }
    }
  }
  DeriveLayouts(p);
  return p;
}

// A desktop: flat background, windows with borders and title bars, lines of small glyphs with
// soft edges.
Picture Screen(int width, int height, std::uint32_t seed) {
  Picture p{"screen " + std::to_string(width), "generated", width, height, {}, {}, {}};
  std::mt19937 rng(seed);
  const auto at = [&](int x, int y) {
    return &p.rgb24[(static_cast<std::size_t>(y) * width + x) * 3];
  };
  p.rgb24.assign(static_cast<std::size_t>(width) * height * 3, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) std::fill_n(at(x, y), 3, std::uint8_t{58});
  }
  for (int w = 0; w < 6; ++w) {
    const int x0 = static_cast<int>(rng() % (width * 2 / 3)), y0 = static_cast<int>(rng() % (height * 2 / 3));
    const int x1 = std::min(width, x0 + width / 4 + static_cast<int>(rng() % (width / 3)));
    const int y1 = std::min(height, y0 + height / 4 + static_cast<int>(rng() % (height / 3)));
    const std::uint8_t paper[3] = {static_cast<std::uint8_t>(235 + rng() % 20), 240, 242};
    const std::uint8_t bar[3] = {static_cast<std::uint8_t>(160 + rng() % 60),
                                 static_cast<std::uint8_t>(90 + rng() % 60), 40};
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const bool border = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
        const bool title = y > y1 - 24;
        const std::uint8_t* colour = title ? bar : paper;
        std::uint8_t* px = at(x, y);
        for (int c = 0; c < 3; ++c) px[c] = border ? 20 : colour[c];
      }
    }
    // Text: glyph cells of 7 x 12 pixels, strokes with one soft pixel on each side.
    for (int line = y1 - 40; line > y0 + 14; line -= 16) {
      for (int cell = x0 + 6; cell + 7 < x1 - 6; cell += 7) {
        if (rng() % 9 == 0) continue;  // a space
        const unsigned shape = rng();
        for (int gy = 0; gy < 10; ++gy) {
          for (int gx = 0; gx < 5; ++gx) {
            const bool ink = (gx == 0 && (shape & 1)) || (gx == 4 && (shape & 2)) ||
                             (gy == 0 && (shape & 4)) || (gy == 9 && (shape & 8)) ||
                             (gy == 5 && (shape & 16)) || (gx == 2 && (shape & 32));
            if (!ink) continue;
            std::uint8_t* px = at(cell + gx, line - gy);
            for (int c = 0; c < 3; ++c) px[c] = 30;
            std::uint8_t* soft = at(cell + gx + 1, line - gy);
            for (int c = 0; c < 3; ++c) soft[c] = std::min<std::uint8_t>(soft[c], 140);
          }
        }
      }
    }
  }
  DeriveLayouts(p);
  return p;
}

// A camera frame: smooth blobs of colour and light, with sensor noise of the given strength.
Picture Camera(int width, int height, double noise, double light, std::uint32_t seed) {
  Picture p{"camera " + std::to_string(width) + (light < 1 ? " dark" : ""), "generated", width,
            height, {}, {}, {}};
  std::mt19937 rng(seed);
  std::normal_distribution<double> grain(0.0, noise);
  std::uniform_real_distribution<double> phase(0.0, 6.28);
  double f[3][4];
  for (auto& channel : f) {
    for (double& v : channel) v = phase(rng);
  }
  p.rgb24.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = 6.0 * x / width, v = 6.0 * y / height;
      for (int c = 0; c < 3; ++c) {
        const double base = 120 + 50 * std::sin(u * 0.7 + f[c][0]) * std::cos(v * 0.9 + f[c][1]) +
                            35 * std::sin(u * 2.3 + v * 1.7 + f[c][2]) +
                            12 * std::sin(u * 9.0 + f[c][3]) * std::sin(v * 7.0);
        p.rgb24[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            Clamp(light * base + grain(rng));
      }
    }
  }
  DeriveLayouts(p);
  return p;
}

// Busy detail, like foliage or gravel: value noise summed over octaves down to single pixels,
// darker in the fine octaves' troughs, with sensor noise on top.
Picture Texture(int width, int height, std::uint32_t seed) {
  Picture p{"texture " + std::to_string(width), "generated", width, height, {}, {}, {}};
  std::mt19937 rng(seed);
  std::normal_distribution<double> grain(0.0, 2.0);
  const int kCells = 1024;
  std::vector<double> lattice(static_cast<std::size_t>(kCells) * kCells);
  for (double& v : lattice) v = std::uniform_real_distribution<double>(-1, 1)(rng);
  const auto noise = [&](double x, double y) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const auto at = [&](int i, int j) {
      return lattice[static_cast<std::size_t>((j & (kCells - 1)) * kCells + (i & (kCells - 1)))];
    };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
  };
  p.rgb24.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 0, amplitude = 60;
      for (double scale = 1.0 / 64; scale <= 1.0; scale *= 2, amplitude *= 0.75) {
        v += amplitude * noise(x * scale, y * scale + 17 * scale);
      }
      const double shade = 0.5 + 0.5 * noise(x / 200.0 + 300, y / 200.0);
      const double colour[3] = {0.55, 0.9, 0.7};  // greenish, as leaves
      for (int c = 0; c < 3; ++c) {
        p.rgb24[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            Clamp(colour[c] * (90 + shade * 60 + v) + grain(rng));
      }
    }
  }
  DeriveLayouts(p);
  return p;
}

std::vector<Picture> LoadCorpus(const std::string& dir) {
  std::vector<Picture> pictures;
  for (const char* name : {"forest", "kite", "flower"}) {
    for (const auto& [width, height] : {std::pair{720, 576}, std::pair{1920, 1080}}) {
      const std::string base = dir + "/" + std::to_string(width) + "x" + std::to_string(height) +
                               "/" + name;
      Picture p{std::string(name) + " " + std::to_string(width), name, width, height,
                ReadFile(base + ".yuy2"), ReadFile(base + ".bgr24"), ReadFile(base + ".bgra_alpha")};
      if (p.yuy2.empty() && p.rgb24.empty()) continue;
      pictures.push_back(std::move(p));
    }
  }
  return pictures;
}

std::size_t Stride(const Picture& p, FormatKind source) {
  const std::size_t line =
      static_cast<std::size_t>(p.width) * (source == KIND_YUY2 ? 2 : source == KIND_RGB24 ? 3 : 4);
  return p.height > kFieldThreshold ? 2 * line : line;
}

ChannelCounts CountsOf(const Picture& p, const Family& family) {
  ChannelCounts counts;
  const Bytes& frame = p.In(family.source);
  std::vector<std::uint8_t> scratch;
  CountResiduals(family.source, family.method, frame.data(), frame.data() + frame.size(),
                 Stride(p, family.source), scratch, counts);
  return counts;
}

// The counts of frames mixed with weights: each frame's counts are scaled so that its
// built-in coded size counts as `weight`, which makes the mix a weighted average of size
// ratios to the built-in tables. Then the floor.
ChannelCounts Mix(const std::vector<const ChannelCounts*>& frames, const std::vector<double>& weights,
                  const std::uint8_t (&builtin)[kChannels][kSymbols], double prior) {
  double sum[kChannels][kSymbols] = {};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double bits = static_cast<double>(CodedBits(*frames[i], builtin));
    if (bits == 0) continue;
    const double scale = kFrameWeight * weights[i] / bits;
    for (int c = 0; c < kChannels; ++c) {
      for (int s = 0; s < kSymbols; ++s) sum[c][s] += scale * static_cast<double>(frames[i]->counts[c][s]);
    }
  }
  ChannelCounts mixed;
  for (int c = 0; c < kChannels; ++c) {
    double total = 0;
    for (const double v : sum[c]) total += v;
    // A share of the built-in tables' own distribution (2^-length) hedges against content
    // that none of the training frames resemble.
    for (int s = 0; s < kSymbols; ++s) sum[c][s] = (1 - prior) * sum[c][s] + prior * total * std::ldexp(1.0, -builtin[c][s]);
    total = 0;
    for (const double v : sum[c]) total += v;
    const double floor = std::max(1.0, std::ldexp(total, -kFloorShift));
    for (int s = 0; s < kSymbols; ++s) {
      mixed.counts[c][s] = static_cast<std::uint64_t>(std::max(sum[c][s], floor) + 0.5);
    }
  }
  return mixed;
}

bool Fit(const ChannelCounts& counts, FittedTables& tables, std::uint8_t (&lengths)[kChannels][kSymbols]);

// One code for all frames that does well on the worst of them, not only on average: the mix
// is refitted with more weight on the frames that gain least against the built-in tables
// (multiplicative weights), and the fit with the best worst ratio is kept.
bool Train(const std::vector<const ChannelCounts*>& frames,
           const std::uint8_t (&builtin)[kChannels][kSymbols], double prior, FittedTables& best,
           std::uint8_t (&bestLengths)[kChannels][kSymbols]) {
  std::vector<double> weights(frames.size(), 1.0);
  double bestWorst = 1e30;
  auto tables = std::make_unique<FittedTables>();
  for (int round = 0; round < 60; ++round) {
    std::uint8_t lengths[kChannels][kSymbols];
    if (!Fit(Mix(frames, weights, builtin, prior), *tables, lengths)) return false;
    std::vector<double> ratio(frames.size());
    double worst = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      ratio[i] = static_cast<double>(CodedBits(*frames[i], lengths)) /
                 std::max<double>(1, static_cast<double>(CodedBits(*frames[i], builtin)));
      worst = std::max(worst, ratio[i]);
    }
    if (worst < bestWorst) {
      bestWorst = worst;
      best = *tables;
      std::memcpy(bestLengths, lengths, sizeof lengths);
    }
    double total = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      weights[i] *= std::exp(8.0 * (ratio[i] - 1.0));
      total += weights[i];
    }
    for (double& w : weights) w *= static_cast<double>(frames.size()) / total;
  }
  return true;
}

bool Fit(const ChannelCounts& counts, FittedTables& tables, std::uint8_t (&lengths)[kChannels][kSymbols]) {
  if (!FitTables(counts, tables)) return false;
  std::memcpy(lengths, tables.lengths, sizeof lengths);
  return true;
}

// Bytes of the coded frame: the raw first word, then the codes in whole words.
std::uint64_t FrameBytes(const ChannelCounts& counts, const std::uint8_t (&lengths)[kChannels][kSymbols]) {
  return 4 + 4 * ((CodedBits(counts, lengths) + 31) / 32);
}

int Run(int argc, char** argv) {
  std::string corpus = VINTRELS_CORPUS_DIR, output;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--corpus") && i + 1 < argc) {
      corpus = argv[++i];
    } else if (!std::strcmp(argv[i], "--write") && i + 1 < argc) {
      output = argv[++i];
    } else {
      std::fprintf(stderr, "usage: train_tables [--corpus DIR] [--write FILE.cpp]\n");
      return 2;
    }
  }
  std::vector<Picture> pictures = LoadCorpus(corpus);
  std::vector<std::string> photos;
  for (const Picture& p : pictures) {
    if (std::find(photos.begin(), photos.end(), p.group) == photos.end()) photos.push_back(p.group);
  }
  std::fprintf(stderr, "%zu corpus frames of %zu photographs from %s\n", pictures.size(),
               photos.size(), corpus.c_str());
  pictures.push_back(Gradient(720, 576, 1));
  pictures.push_back(Screen(720, 576, 2));
  pictures.push_back(Screen(1920, 1080, 3));
  pictures.push_back(Screen(320, 240, 4));
  pictures.push_back(Camera(720, 576, 2.0, 1.0, 5));
  pictures.push_back(Camera(1920, 1080, 1.5, 1.0, 6));
  pictures.push_back(Camera(1920, 1080, 4.0, 0.35, 7));
  pictures.push_back(Camera(720, 576, 7.0, 0.8, 8));
  pictures.push_back(Texture(720, 576, 9));
  pictures.push_back(Texture(1920, 1080, 10));

  std::string source =
      "// Generated by tools/train_tables.cpp from the corpus photographs and generated\n"
      "// gradient, screen, camera and texture frames; do not edit. Each text: the channel 0,\n"
      "// 1 and 2 tables, then the zero byte.\n"
      "#include \"huffman/trained_tables.h\"\n\nnamespace vintrels {\nnamespace {\n\n";
  std::string definitions;
  double gainSum = 0, worst = 1e9;
  int evaluated = 0;
  std::printf("%-32s %-12s %12s %12s %8s\n", "tables", "held out", "built-in", "trained", "gain");
  for (const Family& family : kFamilies) {
    std::uint8_t builtin[kChannels][kSymbols];
    if (!TextLengths(*family.builtin, builtin)) return 1;
    std::vector<ChannelCounts> counts;
    std::vector<const Picture*> used;
    for (const Picture& p : pictures) {
      if (p.In(family.source).empty()) continue;
      counts.push_back(CountsOf(p, family));
      used.push_back(&p);
    }
    // Each photograph in turn is left out of the training and measured. The share of the
    // built-in distribution is the smallest that loses on no left-out frame (or, failing
    // that, the one whose worst frame loses least).
    struct Result {
      std::string frame;
      double before, after;
    };
    std::vector<Result> chosen;
    double chosenPrior = 0, chosenWorst = -1e9;
    for (const double prior : {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}) {
      std::vector<Result> results;
      double worstHere = 1e9;
      for (const std::string& photo : photos) {
        std::vector<const ChannelCounts*> training;
        for (std::size_t i = 0; i < used.size(); ++i) {
          if (used[i]->group != photo) training.push_back(&counts[i]);
        }
        auto tables = std::make_unique<FittedTables>();
        std::uint8_t lengths[kChannels][kSymbols];
        if (!Train(training, builtin, prior, *tables, lengths)) return 1;
        for (std::size_t i = 0; i < used.size(); ++i) {
          if (used[i]->group != photo) continue;
          const double before = static_cast<double>(FrameBytes(counts[i], builtin));
          const double after = static_cast<double>(FrameBytes(counts[i], lengths));
          results.push_back({used[i]->name, before, after});
          worstHere = std::min(worstHere, 1.0 - after / before);
        }
      }
      if (worstHere > chosenWorst) {
        chosen = results;
        chosenPrior = prior;
        chosenWorst = worstHere;
      }
      if (chosenWorst >= 0) break;
    }
    for (const Result& r : chosen) {
      const double gain = 1.0 - r.after / r.before;
      std::printf("%-32s %-12s %12.0f %12.0f %7.2f%%\n", family.name, r.frame.c_str(), r.before,
                  r.after, 100 * gain);
      gainSum += gain;
      worst = std::min(worst, gain);
      ++evaluated;
    }
    std::vector<const ChannelCounts*> all;
    for (const ChannelCounts& c : counts) all.push_back(&c);
    auto tables = std::make_unique<FittedTables>();
    std::uint8_t lengths[kChannels][kSymbols];
    if (!Train(all, builtin, chosenPrior, *tables, lengths)) return 1;
    const std::string array = std::string("kT") + (family.name + 1);
    source += "constexpr std::uint8_t " + array + "[] = {";
    for (std::size_t i = 0; i < tables->size; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X,", tables->bytes[i]);
      source += (i % 16 == 0 ? "\n    " : " ") + std::string(hex);
    }
    source += "\n};\n\n";
    definitions += "const TableText " + std::string(family.name) + " = {" + array +
                   ",\n                                     sizeof " + array + "};\n";
    int longest = 0;
    for (const auto& channel : lengths) longest = std::max<int>(longest, *std::max_element(std::begin(channel), std::end(channel)));
    std::fprintf(stderr, "%s: %zu bytes, codes of %d bits at most, built-in share %.1f\n",
                 family.name, tables->size - 1, longest, chosenPrior);
  }
  if (evaluated > 0) {
    std::printf("held-out frames: %d, average gain %.2f%%, worst %.2f%%\n", evaluated,
                100 * gainSum / evaluated, 100 * worst);
  }
  source += "}  // namespace\n\n" + definitions + "\n}  // namespace vintrels\n";
  if (!output.empty()) {
    std::ofstream out(output, std::ios::binary);
    out << source;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", output.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace vintrels

int main(int argc, char** argv) { return vintrels::Run(argc, argv); }
