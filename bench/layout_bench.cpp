// Every library layout against the bitmap layout of the same picture, through the public
// calls: BGR24 / RGB24, BGRA / RGBA and YUY2 / UYVY, the default method of each stream, at one
// thread and at the library's default threads, on the 1920x1080 corpus photographs (a
// synthetic picture when they are absent). The two layouts of a pair code the same picture in
// the same process, their streams are compared byte for byte and their decoded pictures with
// the input before anything is timed; rounds alternate between them and the best of each is
// kept, so the ratio is what the machine gives both at once.
//
//   bench_layouts [rounds=7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vintrels/vintrels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Synthetic(std::size_t bytes) {
  Bytes out(bytes);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < bytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<std::uint8_t>((i % 5760) / 24 + (i / 5760) / 5 + ((seed >> 16) & 7));
  }
  return out;
}

// The packed top-down R G B (A) picture of bottom-up B G R (A) lines, and back.
Bytes TurnedOver(const Bytes& frame, std::size_t pixelBytes) {
  const std::size_t line = kWidth * pixelBytes;
  Bytes out(frame.size());
  for (std::size_t y = 0; y < kHeight; ++y) {
    const std::uint8_t* from = frame.data() + y * line;
    std::uint8_t* to = out.data() + (kHeight - 1 - y) * line;
    for (std::size_t x = 0; x < line; x += pixelBytes) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
      if (pixelBytes == 4) to[x + 3] = from[x + 3];
    }
  }
  return out;
}

void Check(int status, const char* what) {
  if (status != VINTRELS_OK) {
    std::fprintf(stderr, "%s: %s\n", what, vintrels_error_text(status));
    std::exit(1);
  }
}

struct Coded {
  Bytes header;
  Bytes frame;
};

struct Side {
  Side(int layoutCode, const Bytes* frame) : layout(layoutCode), picture(frame) {}
  int layout;
  const Bytes* picture;
  vintrels_encoder* encoder = nullptr;
  vintrels_decoder* decoder = nullptr;
  Coded coded;
  Bytes decoded;
  double encodeSeconds = 1e9;
  double decodeSeconds = 1e9;
};

void Open(Side& side, int threads) {
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.threads = threads;
  Check(vintrels_encoder_create(kWidth, kHeight, side.layout, &options, &side.encoder), "encoder");
  std::size_t size = 0;
  side.coded.header.resize(4096);
  Check(vintrels_encoder_header(side.encoder, side.coded.header.data(), side.coded.header.size(),
                                &size),
        "header");
  side.coded.header.resize(size);
  Check(vintrels_encoder_max_frame_size(side.encoder, &size), "bound");
  side.coded.frame.resize(size);
  vintrels_decoder_options decodeOptions;
  vintrels_decoder_options_init(&decodeOptions);
  decodeOptions.threads = threads;
  Check(vintrels_decoder_create(side.coded.header.data(), side.coded.header.size(), side.layout,
                                &decodeOptions, &side.decoder),
        "decoder");
  side.decoded.resize(side.picture->size());
}

std::size_t Encode(Side& side) {
  std::size_t size = 0;
  Check(vintrels_encode_frame(side.encoder, side.picture->data(), side.picture->size(),
                              side.coded.frame.data(), side.coded.frame.size(), &size),
        "encode");
  return size;
}

void Decode(Side& side, std::size_t size) {
  Check(vintrels_decode_frame(side.decoder, side.coded.frame.data(), size, side.decoded.data(),
                              side.decoded.size()),
        "decode");
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void RunPair(const char* photo, const char* names, Side bitmap, Side other, int threads,
             int rounds) {
  Open(bitmap, threads);
  Open(other, threads);
  const std::size_t bitmapSize = Encode(bitmap);
  const std::size_t otherSize = Encode(other);
  if (bitmapSize != otherSize ||
      !std::equal(bitmap.coded.frame.begin(), bitmap.coded.frame.begin() + bitmapSize,
                  other.coded.frame.begin()) ||
      bitmap.coded.header != other.coded.header) {
    std::fprintf(stderr, "%s %s: the streams differ\n", photo, names);
    std::exit(1);
  }
  Decode(bitmap, bitmapSize);
  Decode(other, otherSize);
  if (bitmap.decoded != *bitmap.picture || other.decoded != *other.picture) {
    std::fprintf(stderr, "%s %s: a picture did not come back\n", photo, names);
    std::exit(1);
  }
  for (int r = 0; r < rounds; ++r) {
    for (Side* side : {&bitmap, &other}) {
      const auto start = Clock::now();
      const std::size_t size = Encode(*side);
      side->encodeSeconds = std::min(side->encodeSeconds, Seconds(start));
      const auto decodeStart = Clock::now();
      Decode(*side, size);
      side->decodeSeconds = std::min(side->decodeSeconds, Seconds(decodeStart));
    }
  }
  const double bytes = static_cast<double>(bitmap.picture->size());
  auto gbps = [&](double seconds) { return bytes / seconds / 1e9; };
  std::printf("%-7s %-13s threads %-7s encode %5.2f / %5.2f GB/s (%.2fx)   decode %5.2f / %5.2f "
              "GB/s (%.2fx)\n",
              photo, names, threads == 1 ? "1" : "default", gbps(bitmap.encodeSeconds),
              gbps(other.encodeSeconds), bitmap.encodeSeconds / other.encodeSeconds,
              gbps(bitmap.decodeSeconds), gbps(other.decodeSeconds),
              bitmap.decodeSeconds / other.decodeSeconds);
  for (Side* side : {&bitmap, &other}) {
    vintrels_encoder_destroy(side->encoder);
    vintrels_decoder_destroy(side->decoder);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::printf("bitmap layout / library layout, same picture; (x) = library layout's speed over "
              "the bitmap's\n");
  for (const char* photo : {"forest", "kite", "flower"}) {
    const std::string base = std::string(VINTRELS_CORPUS_DIR) + "/1920x1080/" + photo;
    Bytes bgr = Read(base + ".bgr24");
    Bytes yuy2 = Read(base + ".yuy2");
    const std::size_t pixels = std::size_t{kWidth} * kHeight;
    if (bgr.size() != 3 * pixels) bgr = Synthetic(3 * pixels);
    if (yuy2.size() != 2 * pixels) yuy2 = Synthetic(2 * pixels);
    // Alpha from green, so that it carries information as a real alpha would.
    Bytes bgra(4 * pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
      std::copy_n(bgr.begin() + static_cast<std::ptrdiff_t>(3 * p), 3,
                  bgra.begin() + static_cast<std::ptrdiff_t>(4 * p));
      bgra[4 * p + 3] = bgr[3 * p + 1];
    }
    const Bytes rgb = TurnedOver(bgr, 3);
    const Bytes rgba = TurnedOver(bgra, 4);
    Bytes uyvy = yuy2;
    for (std::size_t i = 0; i + 1 < uyvy.size(); i += 2) std::swap(uyvy[i], uyvy[i + 1]);
    for (int threads : {1, 0}) {
      RunPair(photo, "bgr24/rgb24", Side{VINTRELS_LAYOUT_BGR24, &bgr},
              Side{VINTRELS_LAYOUT_RGB24, &rgb}, threads, rounds);
      RunPair(photo, "bgra/rgba", Side{VINTRELS_LAYOUT_BGRA, &bgra},
              Side{VINTRELS_LAYOUT_RGBA, &rgba}, threads, rounds);
      RunPair(photo, "yuy2/uyvy", Side{VINTRELS_LAYOUT_YUY2, &yuy2},
              Side{VINTRELS_LAYOUT_UYVY, &uyvy}, threads, rounds);
    }
  }
  return 0;
}
