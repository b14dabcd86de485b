// This codec beside other lossless coders on the same frames; the codec's rows at each thread
// count asked for (the others code on one thread). The codec is driven through DriverProc, with
// the messages a Video for Windows host sends: open;
// compress query, get-format, get-size, begin, one ICM_COMPRESS per frame of every pass, end;
// decompress query, get-format, begin, one ICM_DECOMPRESS per frame of every pass, end; close.
// Each row begins once, as a host playing a clip does, and as the library's rows create their
// coders once: a begin per pass timed the first frame after a begin, which takes the pages of
// the begin's buffers (measured: 3840x2160 RGB, 8 threads, half the speed of the later
// frames). Every round trip of every pass is checked; only the per-frame calls are timed. The rows of one frame set take
// their passes in turn, so that the drift of a shared machine falls on all of them alike.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/peers.h"
#include "decode/yuv_to_rgb.h"
#include "driver/driver_proc.h"
#include "platform/vfw_records.h"
#include "tests/driver/driver_session.h"
#include "vintrels/vintrels.h"

namespace vintrels::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using testing::Codec;
using testing::P;

// A YUY2 group is four bytes for two pixels, so two bytes per pixel holds only for whole pairs.
// FrameBytes(), the raw header and the row lengths in Mosaic and Tiled rest on this figure.
int BytesPerPixel(Layout layout) {
  return layout == Layout::Yuy2 ? 2 : layout == Layout::Rgb24 ? 3 : 4;
}

// Shown in the table's labels, and in lower case the first word of the text that Wanted()
// searches, so a change here also changes what --method matches.
const char* LayoutName(Layout layout) {
  return layout == Layout::Yuy2 ? "YUY2" : layout == Layout::Rgb24 ? "RGB24" : "RGBA";
}

struct Frame {
  std::string name;
  Bytes bytes;
};

// The frames of one size and layout: every row of the table codes all of them.
struct FrameSet {
  FrameShape shape;
  std::vector<Frame> frames;

  // Packed rows, with no padding at their ends: a 1920x1080 YUY2 frame is 1920 * 1080 * 2 =
  // 4,147,200 bytes. The cast comes first so that the whole product is computed as std::size_t.
  std::size_t FrameBytes() const {
    return std::size_t(shape.width) * shape.height * BytesPerPixel(shape.layout);
  }
  // Holds because every frame in a set has exactly FrameBytes() bytes: LoadCorpus drops files of
  // another size, and the other makers build their buffers to it.
  std::size_t RawBytes() const { return FrameBytes() * frames.size(); }
  std::string Label() const {
    return std::to_string(shape.width) + "x" + std::to_string(shape.height) + " " +
           LayoutName(shape.layout) + " x" + std::to_string(frames.size());
  }
};

struct Options {
  std::filesystem::path frames = VINTRELS_CORPUS_DIR;
  std::optional<FrameShape> synthetic;  // width and height only
  // Compared in Wanted() with the set as it is coded, after --mosaic and --tile. With --tile 2,
  // frames of 1920x1080 are found by 3840x2160.
  std::optional<std::pair<int, int>> size;
  std::vector<std::string> methods;  // substrings of "LAYOUT CODER", lower case
  int repeat = 0;                    // 0: until the figures settle
  bool median = false;
  std::string pngFilter = "paeth";
  std::vector<int> threads = {1, 8};  // the codec's "threads" setting, one row each
  int tile = 1;                       // each frame repeated tile x tile times
  std::vector<std::filesystem::path> photos;  // more photographs, binary PPM
  bool mosaic = false;  // four different frames of a set laid out 2 x 2 as one
};

std::string Lower(std::string text) {
  // The cast to unsigned char is required: std::tolower is undefined for negative values other
  // than EOF, which a signed char above 127 would become.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Accepts a size only when nothing follows it. The extra %c catches a tail: "1920x1080" converts
// two items and passes, "1920x1080a" converts three and fails. Width and height may have been
// written even when the result is false.
bool ParseSize(const std::string& text, int& width, int& height) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) == 2 && width > 0 &&
         height > 0;
}

// ---- Frames ------------------------------------------------------------------------------

std::optional<Bytes> ReadFile(const std::filesystem::path& path, std::size_t expected) {
  // A file that cannot be opened and one of the wrong length both give nullopt, so the caller has
  // one message for the two. The whole file is read before its length is compared.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() != expected) return std::nullopt;
  return bytes;
}

// The corpus: folders named WIDTHxHEIGHT holding NAME.yuy2, NAME.bgr24 and NAME.bgra_alpha.
std::vector<FrameSet> LoadCorpus(const std::filesystem::path& root) {
  static const struct {
    const char* suffix;
    Layout layout;
  } kSuffixes[] = {{".yuy2", Layout::Yuy2}, {".bgr24", Layout::Rgb24}, {".bgra_alpha", Layout::Rgba}};
  std::vector<FrameSet> sets;
  // Passed so that a folder that cannot be opened gives an empty iteration instead of an
  // exception. The result is then an empty list, on which main falls back to synthetic frames.
  std::error_code error;
  for (const auto& folder : std::filesystem::directory_iterator(root, error)) {
    int width = 0, height = 0;
    if (!folder.is_directory() || !ParseSize(folder.path().filename().string(), width, height)) {
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& file : std::filesystem::directory_iterator(folder.path(), error)) {
      files.push_back(file.path());
    }
    // Directory iteration has no fixed order. Sorting keeps the frames in the same order from run
    // to run, and with it the four that Mosaic picks.
    std::sort(files.begin(), files.end());
    for (const auto& s : kSuffixes) {
      FrameSet set{{width, height, s.layout}, {}};
      for (const auto& file : files) {
        if (file.extension() != s.suffix) continue;
        if (auto bytes = ReadFile(file, set.FrameBytes())) {
          set.frames.push_back({file.stem().string(), std::move(*bytes)});
        } else {
          std::fprintf(stderr, "skipped %s: not a %dx%d %s frame\n", file.c_str(), width, height,
                       LayoutName(s.layout));
        }
      }
      // Sets without frames never leave this function, so each row built later has at least one
      // frame to code.
      if (!set.frames.empty()) sets.push_back(std::move(set));
    }
  }
  // Large frames first, then by layout.
  std::sort(sets.begin(), sets.end(), [](const FrameSet& a, const FrameSet& b) {
    // Compared by area, not by width: 1920x1080 has 2,073,600 pixels and goes before 1280x720 with
    // 921,600.
    const long pa = long(a.shape.width) * a.shape.height, pb = long(b.shape.width) * b.shape.height;
    if (pa != pb) return pa > pb;
    return a.shape.layout < b.shape.layout;
  });
  return sets;
}

// A smooth picture with mild noise in every layout, for machines without the corpus.
std::vector<FrameSet> SyntheticFrames(int width, int height) {
  std::vector<FrameSet> sets;
  for (Layout layout : {Layout::Yuy2, Layout::Rgb24, Layout::Rgba}) {
    FrameSet set{{width, height, layout}, {}};
    Bytes bytes(set.FrameBytes());
    // Set again for each layout and never taken from the clock, so the frames are the same bytes
    // in each run and figures can be compared between runs.
    std::uint32_t seed = 12345;
    const std::size_t bpp = BytesPerPixel(layout);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // A linear congruential step that wraps modulo 2^32 by unsigned arithmetic. Its low bits
      // repeat after short periods, so the noise below is taken from bit 16 upwards.
      seed = seed * 1103515245u + 12345u;
      const std::size_t pixel = i / bpp;
      // Two slow ramps, an offset of 40 per byte of the pixel, and noise from 0 to 7. At width
      // 1920 in RGB24, the byte i % bpp = 2 of pixel x = 100, y = 30 is 25 + 10 + 80 plus noise,
      // so 115 to 122. Sums above 255 wrap in the cast, which leaves sharp edges in tall or wide
      // frames.
      bytes[i] = static_cast<std::uint8_t>((pixel % width) / 4 + (pixel / width) / 3 +
                                           (i % bpp) * 40 + ((seed >> 16) & 7));
    }
    set.frames.push_back({"synthetic", std::move(bytes)});
    sets.push_back(std::move(set));
  }
  return sets;
}

// A photograph from a binary PPM file (P6, 8 bits), its middle 1920x1080 as the corpus holds
// it: BGR24 bottom-up and YUY2 top-down (full-range BT.601, each pair's chroma averaged).
bool AddPhoto(const std::filesystem::path& path, std::vector<FrameSet>& sets) {
  constexpr int kWidth = 1920, kHeight = 1080;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  // The >> reads skip white space only, so a header with a comment line fails at the next number
  // and the file is turned down. A maximum of 255 means one byte per sample, which the buffer size
  // below counts on.
  if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255 ||
      width < kWidth || height < kHeight) {
    return false;
  }
  // Exactly one white-space byte separates the maximum from the pixels. Skipping more would be
  // wrong, since the first pixel bytes may themselves have the value of a space or a newline.
  in.get();
  Bytes rgb(std::size_t(width) * height * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) {
    return false;
  }
  // The crop is centred: a 4000x3000 photograph gives left = 1040 and top = 960. Both are at least
  // 0 because smaller pictures were refused above.
  const int left = (width - kWidth) / 2, top = (height - kHeight) / 2;
  // Takes coordinates within the crop and returns the three bytes R, G, B of that pixel in the
  // full picture. It checks no bounds, so x must stay below kWidth and y below kHeight.
  auto at = [&](int x, int y) { return &rgb[(std::size_t(top + y) * width + left + x) * 3]; };
  Bytes bgr(std::size_t(kWidth) * kHeight * 3), yuy2(std::size_t(kWidth) * kHeight * 2);
  // Rounds to nearest by adding 0.5 before the cast cuts the fraction. The range tests come first,
  // as converting a double outside the range of the byte is undefined; a value of exactly 255
  // becomes 255.5 and still gives 255.
  auto clamp = [](double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = at(x, y);
      // Row 0 of the photograph lands in the last row of the buffer, which makes the picture
      // bottom-up. A row is 1920 * 3 = 5760 bytes, a multiple of 4, so the packed row equals a DIB
      // row without padding.
      std::uint8_t* q = &bgr[(std::size_t(kHeight - 1 - y) * kWidth + x) * 3];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
    // Works on pairs of pixels; kWidth is even, so x + 1 stays inside the crop.
    for (int x = 0; x < kWidth; x += 2) {
      const std::uint8_t *a = at(x, y), *b = at(x + 1, y);
      auto luma = [](const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
      const double r = (a[0] + b[0]) / 2.0, g = (a[1] + b[1]) / 2.0, bl = (a[2] + b[2]) / 2.0;
      // A pair starts at byte 2 * x of its row and holds Y0, U, Y1, V. The chroma weights of each
      // formula add up to 0, so a grey pair of 128, 128, 128 gives 128 in all four bytes.
      std::uint8_t* q = &yuy2[(std::size_t(y) * kWidth + x) * 2];
      q[0] = clamp(luma(a));
      q[1] = clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * bl);
      q[2] = clamp(luma(b));
      q[3] = clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * bl);
    }
  }
  const std::string name = path.stem().string();
  for (const auto& entry : {std::pair{Layout::Yuy2, &yuy2}, std::pair{Layout::Rgb24, &bgr}}) {
    // Named copies, not a structured binding: clang 14 does not let a lambda capture one.
    const Layout layout = entry.first;
    const auto* bytes = entry.second;
    // The photograph joins a corpus set of the same size and layout if there is one, so that it
    // shares its table rows. Otherwise a new set goes to the end of the list, outside the order
    // LoadCorpus made.
    auto set = std::find_if(sets.begin(), sets.end(), [&](const FrameSet& s) {
      return s.shape.width == kWidth && s.shape.height == kHeight && s.shape.layout == layout;
    });
    if (set == sets.end()) {
      sets.push_back(FrameSet{{kWidth, kHeight, layout}, {}});
      // push_back may move the elements and invalidates the end iterator, so the position is taken
      // afresh.
      set = sets.end() - 1;
    }
    set->frames.push_back({name, *bytes});
  }
  return true;
}

// The set's first four frames, all different, laid out 2 x 2 as one frame of twice the size:
// a large picture with no content repeated, which would favour the coders with long match
// windows. Empty when the set has fewer than four frames.
FrameSet Mosaic(const FrameSet& set) {
  FrameSet mosaic{{set.shape.width * 2, set.shape.height * 2, set.shape.layout}, {}};
  // A mosaic without frames is the sign for "not possible"; main leaves such sets out.
  if (set.frames.size() < 4) return mosaic;
  const std::size_t row = std::size_t(set.shape.width) * BytesPerPixel(set.shape.layout);
  Bytes bytes;
  bytes.reserve(mosaic.FrameBytes());
  std::string name;
  for (int down = 0; down < 2; ++down) {
    for (int y = 0; y < set.shape.height; ++y) {
      for (int across = 0; across < 2; ++across) {
        // Frames 0 and 1 fill the first half of the buffer, 2 and 3 the second. This is memory
        // order: in the bottom-up RGB layouts the first half is the lower half of the picture.
        const Bytes& frame = set.frames[2 * down + across].bytes;
        // Rows of two neighbouring frames are written one after the other, which forms one row of
        // double width. This needs packed rows, as any padding would end up inside the picture.
        const auto* line = frame.data() + std::size_t(y) * row;
        bytes.insert(bytes.end(), line, line + row);
      }
    }
  }
  // Gives a name such as "a+b+c+d", which appears in the message when a round trip differs.
  for (int k = 0; k < 4; ++k) name += (k ? "+" : "") + set.frames[k].name;
  mosaic.frames.push_back({name, std::move(bytes)});
  return mosaic;
}

// Each frame laid out `tile` times across and down: a larger picture of the same content.
FrameSet Tiled(const FrameSet& set, int tile) {
  // Both sides grow by `tile`, so the bytes grow by its square: 1920x1080 with a tile of 2 becomes
  // 3840x2160 and four times the data.
  FrameSet tiled{{set.shape.width * tile, set.shape.height * tile, set.shape.layout}, {}};
  const std::size_t row = std::size_t(set.shape.width) * BytesPerPixel(set.shape.layout);
  for (const Frame& frame : set.frames) {
    Bytes bytes;
    bytes.reserve(tiled.FrameBytes());
    for (int down = 0; down < tile; ++down) {
      for (int y = 0; y < set.shape.height; ++y) {
        // One source row is appended `tile` times for a wide row, then the next source row
        // follows; the outer loop repeats the whole picture downwards.
        const auto* line = frame.bytes.data() + std::size_t(y) * row;
        for (int across = 0; across < tile; ++across) bytes.insert(bytes.end(), line, line + row);
      }
    }
    tiled.frames.push_back({frame.name, std::move(bytes)});
  }
  return tiled;
}

// ---- Timing ------------------------------------------------------------------------------

// Pass times of one direction: each pass codes every frame of the set once.
struct Passes {
  std::vector<double> seconds;

  // Gives the shortest pass, or the median. With an even number of passes the median is the upper
  // of the two middle ones: of 6 sorted times it is sorted[3]. The list is copied because
  // `seconds` keeps the order of the passes.
  double Pick(bool median) const {
    if (seconds.empty()) return 0;
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return median ? sorted[sorted.size() / 2] : sorted.front();
  }
  double Total() const {
    double total = 0;
    for (double s : seconds) total += s;
    return total;
  }
};

// When to stop repeating: a fixed count, or at least 5 passes and a second of timed work
// in each direction, at most 30.
bool Enough(const Options& options, const Passes& encode, const Passes& decode) {
  // Contender::Pass adds an encode and a decode time together, so either count serves. The warm-up
  // adds none and is therefore not counted here.
  const std::size_t done = decode.seconds.size();
  if (options.repeat > 0) return done >= std::size_t(options.repeat);
  if (done >= 30) return true;
  // Both directions must reach a second. With 0.3 s to encode and 0.15 s to decode, encoding has
  // enough after 4 passes but decoding only after 7 (1.05 s), so the row takes 7.
  return done >= 5 && encode.Total() >= 1.0 && decode.Total() >= 1.0;
}

struct Row {
  std::string coder;
  // Stays 1 for the other coders; the codec's and the library's rows set it in their constructors.
  int threads = 1;
  std::size_t rawBytes = 0;
  // Filled once, by the warm-up pass, and compared with rawBytes for the ratio.
  std::size_t codedBytes = 0;
  Passes encode, decode;
  int frames = 0;
  std::string failure;  // empty: every round trip exact
};

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// ---- This codec, as a host drives it -----------------------------------------------------

struct CodecMethod {
  const char* name;
  Layout layout;
  // Each entry ends in a newline, because CodecContender appends its "threads=" line directly to
  // this text.
  const char* settings;  // section "general" of the settings file
  bool rgb32Output;      // decode a YUY2 stream to 32-bit RGB instead of YUY2
  int method;            // the same for the library's rows
};

// Used twice, for the rows through DriverProc and for those through the library. The first reads
// `settings`, the second `method`, so an entry must select the same coding in both for the two
// rows to be comparable. Names repeat between layouts; Wanted() tells them apart by the layout
// name.
const CodecMethod kCodecMethods[] = {
    {"left", Layout::Yuy2, "yuy2method=0\n", false, VINTRELS_METHOD_LEFT},
    {"gradient", Layout::Yuy2, "yuy2method=1\n", false, VINTRELS_METHOD_GRADIENT},
    {"median", Layout::Yuy2, "yuy2method=2\n", false, VINTRELS_METHOD_MEDIAN},
    {"left, to RGB32", Layout::Yuy2, "yuy2method=0\n", true, VINTRELS_METHOD_LEFT},
    {"median, to RGB32", Layout::Yuy2, "yuy2method=2\n", true, VINTRELS_METHOD_MEDIAN},
    {"left", Layout::Rgb24, "rgbmethod=0\n", false, VINTRELS_METHOD_LEFT},
    {"left decorr", Layout::Rgb24, "rgbmethod=64\n", false, VINTRELS_METHOD_LEFT_DECORR},
    {"gradient decorr", Layout::Rgb24, "rgbmethod=65\n", false, VINTRELS_METHOD_GRADIENT_DECORR},
    {"gradient decorr", Layout::Rgba, "rgbmethod=65\nenable_rgba=1\n", false,
     VINTRELS_METHOD_GRADIENT_DECORR},
};

// A header of any size, 4-byte aligned.
class Header {
 public:
  // Rounds up to whole words: 40 bytes take 10 words, 43 take 11. Storing 32-bit words gives the
  // alignment the header needs, and all bytes start as zero.
  explicit Header(std::size_t bytes = sizeof(BITMAPINFOHEADER)) : words_((bytes + 3) / 4, 0) {}
  BITMAPINFOHEADER* get() { return reinterpret_cast<BITMAPINFOHEADER*>(words_.data()); }
  BITMAPINFOHEADER* operator->() { return get(); }

 private:
  std::vector<std::uint32_t> words_;
};

// The height is positive for every layout. In a DIB header that means bottom-up for RGB, while
// YUY2 is top-down whatever the sign, which matches how the frames are held. biSizeImage counts
// packed rows, as FrameBytes() does.
Header RawHeader(const FrameShape& shape) {
  Header header;
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = shape.width;
  header->biHeight = shape.height;
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(8 * BytesPerPixel(shape.layout));
  header->biCompression = shape.layout == Layout::Yuy2 ? FOURCC_YUY2 : BI_RGB;
  header->biSizeImage =
      static_cast<DWORD>(std::size_t(shape.width) * shape.height * BytesPerPixel(shape.layout));
  return header;
}

// The settings file of a fresh folder that this process points the codec at.
class SettingsFolder {
 public:
  SettingsFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vintrels-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, which is why the pattern is a writable
    // std::string. On failure root_ stays empty, ok() is false and main stops before any row is
    // made.
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    ::setenv("VINTRELS_CONFIG_DIR", root_.c_str(), 1);
  }
  // The overload with an error code reports file errors instead of throwing them, which a
  // destructor must not let out.
  ~SettingsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  bool ok() const { return !root_.empty(); }
  // Replaces the whole file, so nothing of the previous row's settings remains. `general` must
  // consist of complete lines. The stream closes on return, which puts the text in the file before
  // the codec is next called.
  void Write(const std::string& general) const {
    std::ofstream out(root_ / "vintrels.ini", std::ios::binary | std::ios::trunc);
    out << "[general]\n" << general;
  }

 private:
  std::filesystem::path root_;
};

// The first frame and byte where the outputs differ from what they must be, or "".
std::string Compare(const FrameSet& set, const std::vector<Bytes>& outputs,
                    const std::vector<Bytes>& expected) {
  // Whole buffers are compared first, and the search byte by byte runs only for the first frame
  // that differs. If one buffer is a prefix of the other, the position reported is the shorter
  // length.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i] == expected[i]) continue;
    std::size_t at = 0;
    while (at < outputs[i].size() && at < expected[i].size() && outputs[i][at] == expected[i][at]) {
      ++at;
    }
    return "differs: " + set.frames[i].name + " byte " + std::to_string(at);
  }
  return "";
}

// One row of the table: a coder on one frame set, set up once, then measured pass by pass
// in turn with the other rows of the set, so that the machine's drift falls on all alike.
class Contender {
 public:
  virtual ~Contender() = default;
  // Codes and decodes every frame once and checks the round trip; the first pass warms up
  // and gives the coded size, the later ones are timed. False (with row.failure) on a fault.
  bool Pass() {
    // The order matters: Encode fills coded_ and codedSize_, Decode reads them and fills decoded_,
    // and Compare holds that against expected_. The first step that fails leaves its text in
    // row.failure, and main then gives the row no more passes.
    double encodeSeconds = 0, decodeSeconds = 0;
    std::string why = Encode(encodeSeconds);
    if (why.empty()) why = Decode(decodeSeconds);
    if (why.empty()) why = Compare(set_, decoded_, expected_);
    if (!why.empty()) {
      row.failure = why;
      return false;
    }
    // The times of the warm-up are dropped. The coded sizes are added only in that pass; adding
    // them in each one would multiply codedBytes by the number of passes and spoil the ratio.
    if (warm_) {
      row.encode.seconds.push_back(encodeSeconds);
      row.decode.seconds.push_back(decodeSeconds);
    } else {
      for (std::size_t size : codedSize_) row.codedBytes += size;
      warm_ = true;
    }
    return true;
  }
  bool Failed() const { return !row.failure.empty(); }

  Row row;

 protected:
  // Sizes everything but coded_, which the derived class allocates once it has asked its coder for
  // the largest coded size.
  Contender(const FrameSet& set, std::string coder, std::vector<Bytes> expected)
      : set_(set), expected_(std::move(expected)), codedSize_(set.frames.size(), 0) {
    row.coder = std::move(coder);
    row.frames = static_cast<int>(set.frames.size());
    row.rawBytes = set.RawBytes();
    // Output buffers take the size of the expected output, not of the source: an RGB32 row on YUY2
    // frames needs 4 bytes per pixel where the source has 2.
    for (const Bytes& e : expected_) decoded_.emplace_back(e.size());
  }
  // Each returns "" or what went wrong; only the per-frame calls count in `seconds`.
  virtual std::string Encode(double& seconds) = 0;
  virtual std::string Decode(double& seconds) = 0;

  // A reference, so the set must outlive the row. In main the set is declared ahead of the list of
  // rows and is destroyed after it.
  const FrameSet& set_;
  std::vector<Bytes> expected_;  // what decoding each frame must give
  std::vector<Bytes> coded_;     // one buffer per frame, as large as the coder may need
  // 0 until the frame has been coded once; CodecContender uses that to tell a first pass from a
  // repeat.
  std::vector<std::size_t> codedSize_;
  std::vector<Bytes> decoded_;

 private:
  bool warm_ = false;
};

// Copies the bytes, so each row holds its own expected frames beside its coded and decoded
// buffers. With large frames and many rows this is a good part of the memory used.
std::vector<Bytes> SourceFrames(const FrameSet& set) {
  std::vector<Bytes> frames;
  for (const Frame& frame : set.frames) frames.push_back(frame.bytes);
  return frames;
}

// What decoding must give for each frame: the frame itself, or its RGB32 conversion.
std::vector<Bytes> ExpectedOutputs(const FrameSet& set, bool rgb32) {
  // For RGB32 the codec's own converter is run on the exact source frame. Such a row therefore
  // proves that the decoded output equals this conversion; it does not test the conversion against
  // another one.
  if (!rgb32) return SourceFrames(set);
  std::vector<Bytes> expected;
  for (const Frame& frame : set.frames) {
    Bytes rgb(std::size_t(set.shape.width) * set.shape.height * 4);
    Yuy2ToRgb32(frame.bytes.data(), rgb.data(), frame.bytes.data() + frame.bytes.size(),
                std::size_t(set.shape.width) * 2);
    expected.push_back(std::move(rgb));
  }
  return expected;
}

// ---- This codec, as a host drives it -----------------------------------------------------

class CodecContender final : public Contender {
 public:
  CodecContender(const CodecMethod& method, int threads, const FrameSet& set,
                 const SettingsFolder& settings)
      : Contender(set, std::string("vintrels ") + method.name,
                  ExpectedOutputs(set, method.rgb32Output)),
        settings_(settings),
        settingsText_(std::string(method.settings) + "threads=" + std::to_string(threads) +
                      "\n"),
        rgb32Output_(method.rgb32Output),
        input_(RawHeader(set.shape)) {
    row.threads = threads;
    // A refusal does not throw: the row is kept with its failure text, is skipped in the passes
    // and appears in the table as FAILED.
    row.failure = Negotiate();
  }

 private:
  // Settles the formats before any frame is coded: the stream format and buffer size first, then
  // the output format, which is derived from the stream format. Each answer feeds the next
  // message, so the steps cannot be reordered.
  std::string Negotiate() {
    settings_.Write(settingsText_);
    if (!codec_.ok()) return "open refused";
    BITMAPINFOHEADER* in = input_.get();
    if (codec_.Send(ICM_COMPRESS_QUERY, P(in), 0) != ICERR_OK) return "query refused";
    // Without an output pointer the message returns the size of the format. It may be larger than
    // BITMAPINFOHEADER, as a codec can place data of its own after the header, so stream_ is
    // allocated from the answer and filled by a second call.
    const LRESULT formatSize = codec_.Send(ICM_COMPRESS_GET_FORMAT, P(in), 0);
    if (formatSize < LRESULT(sizeof(BITMAPINFOHEADER))) return "no format proposed";
    formatSize_ = static_cast<std::size_t>(formatSize);
    stream_ = Header(formatSize_);
    if (codec_.Send(ICM_COMPRESS_GET_FORMAT, P(in), P(stream_.get())) != ICERR_OK ||
        codec_.Send(ICM_COMPRESS_QUERY, P(in), P(stream_.get())) != ICERR_OK) {
      return "format refused";
    }
    const LRESULT bound = codec_.Send(ICM_COMPRESS_GET_SIZE, P(in), P(stream_.get()));
    if (bound <= 0) return "no frame size";
    // One buffer per frame at the codec's stated bound, since all frames of a pass are coded
    // before the first is decoded.
    coded_.assign(set_.frames.size(), Bytes(static_cast<std::size_t>(bound)));

    // The codec's proposal, or 32-bit RGB for a YUY2 stream.
    if (codec_.Send(ICM_DECOMPRESS_QUERY, P(stream_.get()), 0) != ICERR_OK ||
        codec_.Send(ICM_DECOMPRESS_GET_FORMAT, P(stream_.get()), 0) !=
            LRESULT(sizeof(BITMAPINFOHEADER)) ||
        codec_.Send(ICM_DECOMPRESS_GET_FORMAT, P(stream_.get()), P(output_.get())) != ICERR_OK) {
      return "no output proposed";
    }
    // Only depth, compression and size are changed; width, height and the rest stay as the codec
    // proposed them. At 1920x1080 biSizeImage becomes 8,294,400.
    if (rgb32Output_) {
      output_->biBitCount = 32;
      output_->biCompression = BI_RGB;
      output_->biSizeImage =
          static_cast<DWORD>(std::size_t(set_.shape.width) * set_.shape.height * 4);
    }
    // Asks again with the final output header, because the RGB32 change was not part of the
    // codec's proposal.
    if (codec_.Send(ICM_DECOMPRESS_QUERY, P(stream_.get()), P(output_.get())) != ICERR_OK) {
      return "output refused";
    }
    return "";
  }

  std::string Encode(double& seconds) override {
    // True only in the first pass. The begin lies outside the clock, and the matching end is sent
    // by the destructor.
    if (!compressing_) {
      // The begin handlers read the settings file: the one this row was negotiated with.
      settings_.Write(settingsText_);
      if (codec_.Send(ICM_COMPRESS_BEGIN, P(input_.get()), P(stream_.get())) != ICERR_OK) {
        return "compress begin refused";
      }
      compressing_ = true;
    }
    std::string why;
    for (std::size_t i = 0; i < set_.frames.size() && why.empty(); ++i) {
      DWORD ckid = 0, flags = 0;
      ICCOMPRESS record = {};
      record.dwFlags = 1;  // ICCOMPRESS_KEYFRAME
      record.lpbiOutput = stream_.get();
      record.lpOutput = coded_[i].data();
      record.lpbiInput = input_.get();
      // ICCOMPRESS has no const input pointer, hence the cast; the frame belongs to the set, which
      // all rows share.
      record.lpInput = const_cast<std::uint8_t*>(set_.frames[i].bytes.data());
      record.lpckid = &ckid;
      record.lpdwFlags = &flags;
      record.lFrameNum = static_cast<LONG>(i);
      record.dwQuality = 7500;
      // The record is complete before the clock starts, so the time covers the message alone.
      const auto start = Clock::now();
      const LRESULT result = codec_.Send(ICM_COMPRESS, P(&record), sizeof record);
      seconds += Seconds(start, Clock::now());
      if (result != ICERR_OK) {
        // The codec reports the coded size in the output header. The table shows one ratio per
        // row, taken from the first pass, so a frame that later codes to another size fails the
        // row.
        why = "frame refused";
      } else if (codedSize_[i] != 0 && stream_->biSizeImage != codedSize_[i]) {
        why = "coded size changed";
      }
      codedSize_[i] = stream_->biSizeImage;
    }
    return why;
  }

  std::string Decode(double& seconds) override {
    if (!decompressing_) {
      // A copy of the stream format, including whatever follows the header. Decoding sets
      // biSizeImage for each frame, and encoding writes to the same field of stream_, so each
      // direction has its own header.
      coding_ = Header(formatSize_);
      std::memcpy(coding_.get(), stream_.get(), formatSize_);
      // All rows share one settings file and each constructor overwrites it, so this row's text is
      // put in place again before the begin.
      settings_.Write(settingsText_);
      if (codec_.Send(ICM_DECOMPRESS_BEGIN, P(coding_.get()), P(output_.get())) != ICERR_OK) {
        return "decompress begin refused";
      }
      decompressing_ = true;
    }
    Header& coding = coding_;
    std::string why;
    for (std::size_t i = 0; i < set_.frames.size() && why.empty(); ++i) {
      // The coded buffers are allocated at the bound and are usually longer than the data; this
      // field tells the decoder how many bytes belong to the frame.
      coding->biSizeImage = static_cast<DWORD>(codedSize_[i]);
      ICDECOMPRESS record = {};
      record.lpbiInput = coding.get();
      record.lpInput = coded_[i].data();
      record.lpbiOutput = output_.get();
      record.lpOutput = decoded_[i].data();
      const auto start = Clock::now();
      const LRESULT result = codec_.Send(ICM_DECOMPRESS, P(&record), sizeof record);
      seconds += Seconds(start, Clock::now());
      if (result != ICERR_OK) why = "decompress refused";
    }
    return why;
  }

 public:
  // Ends only the directions that were begun, which may be none after a refusal. Members are
  // destroyed after this body, so codec_ can still take the messages.
  ~CodecContender() override {
    if (compressing_) codec_.Send(ICM_COMPRESS_END, 0, 0);
    if (decompressing_) codec_.Send(ICM_DECOMPRESS_END, 0, 0);
  }

 private:
  // Refers to the one folder made in main, which must outlive the row.
  const SettingsFolder& settings_;
  std::string settingsText_;
  bool rgb32Output_;
  Codec codec_;
  Header input_;
  // The format the codec proposed. Its biSizeImage changes with each ICM_COMPRESS.
  Header stream_;
  Header output_;
  Header coding_;
  std::size_t formatSize_ = 0;
  bool compressing_ = false;
  bool decompressing_ = false;
};

// ---- This codec, as a program calls the library ------------------------------------------

// The same methods through the C library, with the same frames and thread counts, for what a
// program pays beside what a host pays.
class LibraryContender final : public Contender {
 public:
  LibraryContender(const CodecMethod& method, int threads, const FrameSet& set)
      : Contender(set, std::string("vintrels library ") + method.name,
                  ExpectedOutputs(set, method.rgb32Output)) {
    row.threads = threads;
    row.failure = Create(method, threads);
  }
  ~LibraryContender() override {
    vintrels_encoder_destroy(encoder_);
    vintrels_decoder_destroy(decoder_);
  }

 private:
  static int LayoutOf(Layout layout) {
    return layout == Layout::Yuy2    ? VINTRELS_LAYOUT_YUY2
           : layout == Layout::Rgb24 ? VINTRELS_LAYOUT_BGR24
                                     : VINTRELS_LAYOUT_BGRA;
  }

  // Creates the encoder, asks it for the stream header, and creates the decoder from that header
  // alone. The handles are kept for all passes, so their creation is never timed.
  std::string Create(const CodecMethod& method, int threads) {
    const int layout = LayoutOf(set_.shape.layout);
    std::size_t frameSize = 0;
    // The frames are handed over as they are held, in packed rows. If the library counts another
    // size for this shape, the row fails here instead of passing buffers of the wrong length.
    if (vintrels_frame_size(layout, set_.shape.width, set_.shape.height, &frameSize) !=
            VINTRELS_OK ||
        frameSize != set_.FrameBytes()) {
      return "frames of padded rows";
    }
    vintrels_encoder_options options;
    // Fills in the defaults; method and threads must be set after this call, or it would overwrite
    // them.
    vintrels_encoder_options_init(&options);
    options.method = method.method;
    options.threads = threads;
    if (vintrels_encoder_create(set_.shape.width, set_.shape.height, layout, &options,
                                &encoder_) != VINTRELS_OK) {
      return "encoder refused";
    }
    std::size_t headerSize = 0, bound = 0;
    Bytes header;
    // The first call has no buffer and only asks for the size; the second, below, writes the
    // header.
    if (vintrels_encoder_header(encoder_, nullptr, 0, &headerSize) != VINTRELS_OK) return "no header";
    header.resize(headerSize);
    if (vintrels_encoder_header(encoder_, header.data(), header.size(), &headerSize) !=
            VINTRELS_OK ||
        vintrels_encoder_max_frame_size(encoder_, &bound) != VINTRELS_OK) {
      return "no header";
    }
    coded_.assign(set_.frames.size(), Bytes(bound));
    // The RGB32 rows decode to BGRA, four bytes per pixel, the size ExpectedOutputs gave their
    // buffers.
    const int output = method.rgb32Output ? VINTRELS_LAYOUT_BGRA : layout;
    vintrels_decoder_options decoding;
    vintrels_decoder_options_init(&decoding);
    decoding.threads = threads;
    if (vintrels_decoder_create(header.data(), header.size(), output, &decoding, &decoder_) !=
        VINTRELS_OK) {
      return "decoder refused";
    }
    return "";
  }

  std::string Encode(double& seconds) override {
    for (std::size_t i = 0; i < set_.frames.size(); ++i) {
      std::size_t size = 0;
      const auto start = Clock::now();
      const int result =
          vintrels_encode_frame(encoder_, set_.frames[i].bytes.data(), set_.frames[i].bytes.size(),
                                coded_[i].data(), coded_[i].size(), &size);
      seconds += Seconds(start, Clock::now());
      if (result != VINTRELS_OK) return vintrels_error_text(result);
      // Kept for Decode, which passes just the coded bytes and not the whole buffer.
      codedSize_[i] = size;
    }
    return "";
  }

  std::string Decode(double& seconds) override {
    for (std::size_t i = 0; i < set_.frames.size(); ++i) {
      const auto start = Clock::now();
      const int result = vintrels_decode_frame(decoder_, coded_[i].data(), codedSize_[i],
                                               decoded_[i].data(), decoded_[i].size());
      seconds += Seconds(start, Clock::now());
      if (result != VINTRELS_OK) return vintrels_error_text(result);
    }
    return "";
  }

  vintrels_encoder* encoder_ = nullptr;
  vintrels_decoder* decoder_ = nullptr;
};

// ---- The other coders --------------------------------------------------------------------

class PeerContender final : public Contender {
 public:
  PeerContender(Peer& peer, const FrameSet& set)
      : Contender(set, peer.name(), SourceFrames(set)), peer_(peer) {
    const std::size_t bound = peer.Bound(set.shape, set.FrameBytes());
    // A bound of 0 marks a shape the coder cannot take. The buffers are then empty, but a failed
    // row gets no pass, so they are not used.
    if (bound == 0) row.failure = "frame too large";
    coded_.assign(set.frames.size(), Bytes(bound));
  }

 private:
  std::string Encode(double& seconds) override {
    for (std::size_t i = 0; i < set_.frames.size(); ++i) {
      const auto start = Clock::now();
      // 0 is the coder's sign of failure, so the size doubles as the status and is tested after
      // the clock has stopped.
      codedSize_[i] = peer_.Encode(set_.shape, set_.frames[i].bytes.data(), set_.FrameBytes(),
                                   coded_[i].data(), coded_[i].size());
      seconds += Seconds(start, Clock::now());
      if (codedSize_[i] == 0) return "coder failed";
    }
    return "";
  }

  std::string Decode(double& seconds) override {
    for (std::size_t i = 0; i < set_.frames.size(); ++i) {
      const auto start = Clock::now();
      const bool ok = peer_.Decode(set_.shape, coded_[i].data(), codedSize_[i],
                                   decoded_[i].data(), decoded_[i].size());
      seconds += Seconds(start, Clock::now());
      if (!ok) return "decoder failed";
    }
    return "";
  }

  // Owned by the list in main. The same coder object serves the rows of every frame set, so what
  // it creates once is reused from set to set.
  Peer& peer_;
};

// ---- Output ------------------------------------------------------------------------------

std::string Machine() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // The file repeats this line for each logical processor; the first is taken. In a line such as
    // "model name : X" the offset of 2 skips the colon and the space after it.
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown processor";
}

void PrintHeading(const Options& options, const std::string& source) {
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::printf("Side by side, %s; %s\n", date, Machine().c_str());
  std::printf("frames: %s\n", source.c_str());
  // Only reported here, so that a saved table shows whether a choice of kernels was in force.
  const char* kernels = std::getenv("VINTRELS_KERNELS");
  std::printf("vintrels through DriverProc, and through the library (\"vintrels library\"); "
              "kernels: %s", kernels ? kernels : "default");
#ifdef VINTRELS_BENCH_ZSTD
  std::printf("; zstd %s", ZstdVersion());
#endif
#ifdef VINTRELS_BENCH_LZ4
  std::printf("; lz4 %s", Lz4Version());
#endif
#ifdef VINTRELS_BENCH_PNG
  std::printf("; libpng %s", PngVersion());
#endif
  std::printf("\n");
#ifndef NDEBUG
  std::printf("warning: not an optimised build; the speeds mean little\n");
#endif
  std::printf("MB/s: millions of raw frame bytes (the input layout) per second, %s of %s "
              "pass(es) over the frames after one warm-up; ratio: raw bytes / coded bytes\n\n",
              options.median ? "median" : "best",
              options.repeat > 0 ? std::to_string(options.repeat).c_str() : "5 to 30");
  // A Markdown table. PrintRow must keep to the same seven columns in this order.
  std::printf("| frames | coder | threads | ratio | encode MB/s | decode MB/s | round trip |\n");
  std::printf("|---|---|---:|---:|---:|---:|---|\n");
}

void PrintRow(const FrameSet& set, const Row& row, const Options& options) {
  // A row that failed before its first timed pass has no speeds to show. One that failed later
  // goes to the other branch and prints the speeds of its good passes beside the failure.
  if (!row.failure.empty() && row.encode.seconds.empty()) {
    std::printf("| %s | %s | %d | | | | FAILED: %s |\n", set.Label().c_str(), row.coder.c_str(),
                row.threads, row.failure.c_str());
  } else {
    const double ratio = row.codedBytes ? double(row.rawBytes) / double(row.codedBytes) : 0;
    // All frames of the set count, and a pass codes each once. One 1920x1080 YUY2 frame is 4.1472
    // MB, so a pass of 0.004 s prints as 1037 MB/s.
    const double mb = double(row.rawBytes) / 1e6;
    std::printf("| %s | %s | %d | %.3f | %.0f | %.0f | %s |\n", set.Label().c_str(),
                row.coder.c_str(), row.threads, ratio, mb / row.encode.Pick(options.median), mb / row.decode.Pick(options.median),
                row.failure.empty() ? "exact" : ("FAILED: " + row.failure).c_str());
  }
  // Shows finished rows at once when the output goes to a file or a pipe, where stdout is buffered
  // in blocks.
  std::fflush(stdout);
}

bool Wanted(const Options& options, const FrameSet& set, const std::string& coder) {
  if (options.size && (options.size->first != set.shape.width ||
                       options.size->second != set.shape.height)) {
    return false;
  }
  if (options.methods.empty()) return true;
  // For example "yuy2 vintrels median". The text "median" also finds the library's row and
  // "median, to rgb32", whereas "vintrels median" leaves out "vintrels library median".
  const std::string name = Lower(std::string(LayoutName(set.shape.layout)) + " " + coder);
  for (const std::string& m : options.methods) {
    if (name.find(m) != std::string::npos) return true;
  }
  return false;
}

// Goes to stdout when help was asked for and to stderr after a wrong option. The defaults are
// written out in the text, so a change in Options or Enough() must be made here too.
void Usage(FILE* to) {
  std::fprintf(to,
               "usage: bench_side_by_side [--frames DIR] [--synthetic WxH] [--size WxH]\n"
               "                          [--method TEXT[,TEXT...]] [--repeat N] [--median]\n"
               "                          [--png-filter none|sub|up|average|paeth|all]\n"
               "                          [--threads N[,N...]] [--tile N] [--photo FILE.ppm]\n"
               "                          [--mosaic]\n"
               "  --frames DIR    corpus folder (WxH/NAME.yuy2, .bgr24, .bgra_alpha); default %s\n"
               "  --synthetic WxH one synthetic frame per layout instead (width a multiple of 4)\n"
               "  --size WxH      only frames of this size\n"
               "  --method TEXT   only rows whose \"LAYOUT CODER\" contains TEXT, e.g. \"yuy2\",\n"
               "                  \"median\", \"rgb24 vintrels\", \"zstd\"\n"
               "  --repeat N      N timed passes (default: 5 to 30, a second of work or more)\n"
               "  --median        report the median pass instead of the best\n"
               "  --png-filter F  libpng's row filter on every row (default paeth), or all:\n"
               "                  libpng's own choice per row\n"
               "  --threads LIST  the codec's rows at each of these \"threads\" settings\n"
               "                  (default 1,8; the other coders use one thread)\n"
               "  --tile N        each frame repeated N x N times (2: 3840x2160 from 1080)\n"
               "  --photo FILE    one more photograph (binary PPM, at least 1920x1080): its\n"
               "                  middle 1920x1080 joins the corpus frames; may be repeated\n"
               "  --mosaic        four different frames of each size and layout as one frame\n"
               "                  of twice the width and height (3840x2160 from 1080)\n",
               VINTRELS_CORPUS_DIR);
}

// Returns nullopt for an unknown option, an option without its value or a value out of range; main
// then prints the usage. A size that does not parse matches no later branch either and reaches the
// final else.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    int width = 0, height = 0;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (arg == "--frames" && hasValue) {
      options.frames = argv[++i];
    } else if (arg == "--synthetic" && hasValue && ParseSize(argv[++i], width, height) &&
               width % 4 == 0) {
      // The layout is only a filler: SyntheticFrames makes one set for each of the three.
      options.synthetic = FrameShape{width, height, Layout::Yuy2};
    } else if (arg == "--size" && hasValue && ParseSize(argv[++i], width, height)) {
      options.size = std::make_pair(width, height);
    } else if (arg == "--method" && hasValue) {
      std::string list = Lower(argv[++i]);
      // Splits at commas and skips empty pieces. "yuy2,zstd" has 9 characters: the first comma is
      // at 4, the next search finds none and takes 9, and start = 10 ends the loop. The comma in a
      // coder name such as "left, to RGB32" splits as well, so that name cannot be given whole.
      for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) options.methods.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (arg == "--repeat" && hasValue) {
      // atoi gives 0 for text that is no number, so such a value is refused together with 0 and
      // negative counts.
      options.repeat = std::atoi(argv[++i]);
      if (options.repeat <= 0) return std::nullopt;
    } else if (arg == "--median") {
      options.median = true;
    } else if (arg == "--png-filter" && hasValue) {
      options.pngFilter = argv[++i];
    } else if (arg == "--threads" && hasValue) {
      // Replaces the default list, and also the list of an earlier --threads.
      options.threads.clear();
      for (const char* at = argv[++i]; *at != 0;) {
        char* end = nullptr;
        const long count = std::strtol(at, &end, 10);
        // Each number must be from 1 to 64 and end at a comma or at the end of the text. "1,8"
        // gives two entries; "1," gives one, because the position after the comma is already the
        // end.
        if (end == at || count < 1 || count > 64 || (*end != 0 && *end != ',')) {
          return std::nullopt;
        }
        options.threads.push_back(static_cast<int>(count));
        at = *end == ',' ? end + 1 : end;
      }
      if (options.threads.empty()) return std::nullopt;
    } else if (arg == "--photo" && hasValue) {
      options.photos.push_back(argv[++i]);
    } else if (arg == "--mosaic") {
      options.mosaic = true;
    } else if (arg == "--tile" && hasValue) {
      options.tile = std::atoi(argv[++i]);
      // The limit keeps memory in bounds, since the data grows with the square: at 4, a 1920x1080
      // RGBA frame becomes 132,710,400 bytes, and each row holds several buffers of that size.
      if (options.tile < 1 || options.tile > 4) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace
}  // namespace vintrels::bench

// Returns 0 when every round trip was exact, 1 when a row failed or no settings folder could be
// made, and 2 for wrong options or input that cannot be used.
int main(int argc, char** argv) {
  using namespace vintrels::bench;
  const std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    Usage(stderr);
    return 2;
  }
  const Options& options = *parsed;

  std::vector<FrameSet> sets;
  std::string source;
  if (options.synthetic) {
    sets = SyntheticFrames(options.synthetic->width, options.synthetic->height);
    source = "synthetic " + std::to_string(options.synthetic->width) + "x" +
             std::to_string(options.synthetic->height);
  } else {
    sets = LoadCorpus(options.frames);
    source = options.frames.string();
    if (sets.empty()) {
      std::printf("no corpus frames in %s: measuring a synthetic 1920x1080 frame instead\n",
                  options.frames.c_str());
      sets = SyntheticFrames(1920, 1080);
      source = "synthetic 1920x1080 (no corpus)";
    }
  }
  for (const auto& photo : options.photos) {
    if (!AddPhoto(photo, sets)) {
      std::fprintf(stderr, "%s: not a binary PPM photograph of at least 1920x1080\n",
                   photo.c_str());
      return 2;
    }
    source += " + " + photo.filename().string();
  }
  // Runs after the photographs were added, so they can be among the four frames. The mosaics
  // replace the original sets and are what --tile then enlarges.
  if (options.mosaic) {
    std::vector<FrameSet> mosaics;
    for (const FrameSet& set : sets) {
      FrameSet mosaic = Mosaic(set);
      if (!mosaic.frames.empty()) mosaics.push_back(std::move(mosaic));
    }
    if (mosaics.empty()) {
      std::fprintf(stderr, "--mosaic needs four frames of one size and layout\n");
      return 2;
    }
    sets = std::move(mosaics);
  }

  // Must outlive all rows, since PeerContender keeps a reference to its coder.
  Peers peers;
#ifdef VINTRELS_BENCH_ZSTD
  AddZstd(peers);
#endif
#ifdef VINTRELS_BENCH_LZ4
  AddLz4(peers);
#endif
#ifdef VINTRELS_BENCH_PNG
  // The filter name is checked only here, so a build without libpng accepts any text for
  // --png-filter.
  if (!AddPng(peers, options.pngFilter.c_str())) {
    Usage(stderr);
    return 2;
  }
#endif
#ifdef VINTRELS_BENCH_QOI
  AddQoi(peers);
#endif

  // Created before any codec row, because its constructor sets the variable that points the codec
  // at the folder. It is destroyed at the end of main, after the rows that refer to it.
  SettingsFolder settings;
  if (!settings.ok()) {
    std::fprintf(stderr, "cannot make a settings folder\n");
    return 1;
  }
  PrintHeading(options, source);
  int failures = 0;
  for (const FrameSet& untiled : sets) {
    // Declared ahead of `rows` so that it is destroyed after them: the contenders refer to the
    // set. It stays empty with a tile of 1, when the original set is used without a copy.
    FrameSet tiledStore;
    const FrameSet& set =
        options.tile == 1 ? untiled : (tiledStore = Tiled(untiled, options.tile));
    // All rows of a set are built before the first pass, so their buffers exist at the same time;
    // they are released before the next set.
    std::vector<std::unique_ptr<Contender>> rows;
    for (const CodecMethod& method : kCodecMethods) {
      if (method.layout != set.shape.layout ||
          !Wanted(options, set, std::string("vintrels ") + method.name)) {
        continue;
      }
      for (int threads : options.threads) {
        rows.push_back(std::make_unique<CodecContender>(method, threads, set, settings));
      }
    }
    // A second loop over the same methods, so that the library's rows stand together below the
    // host's rows in the table.
    for (const CodecMethod& method : kCodecMethods) {
      if (method.layout != set.shape.layout ||
          !Wanted(options, set, std::string("vintrels library ") + method.name)) {
        continue;
      }
      for (int threads : options.threads) {
        rows.push_back(std::make_unique<LibraryContender>(method, threads, set));
      }
    }
    for (auto& peer : peers) {
      if (peer->Accepts(set.shape.layout) && Wanted(options, set, peer->name())) {
        rows.push_back(std::make_unique<PeerContender>(*peer, set));
      }
    }
    // The warm-up pass of every row, then timed passes in turn until each row has enough.
    for (bool more = true; more;) {
      more = false;
      for (auto& row : rows) {
        // Finished and failed rows drop out while the others go on, so the number of passes can
        // differ from row to row.
        if (row->Failed() || Enough(options, row->row.encode, row->row.decode)) continue;
        // Pass() must stand on the left of ||. The other way round it would not be called once
        // `more` is true, and only the first unfinished row would advance in each round.
        more = row->Pass() || more;
      }
    }
    for (const auto& row : rows) {
      // Counts a failed row as 1; the sum over all sets decides the exit code.
      failures += row->Failed();
      PrintRow(set, row->row, options);
    }
  }
  return failures == 0 ? 0 : 1;
}
