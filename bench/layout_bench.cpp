// Every library layout against the bitmap layout of the same picture, through the public
// calls, for every method of every stream kind, at one thread and at the library's default
// threads, on the 1920x1080 corpus photographs (a synthetic picture when they are absent):
//
//   RGB streams    encode BGR24 / RGB24; decode into BGR24 / RGB24 and BGRA / RGBA
//   RGBA streams   encode and decode BGRA / RGBA
//   YUY2 streams   encode and decode YUY2 / UYVY, I420, YV12, NV12; decode into BGR24 /
//                  RGB24 and BGRA / RGBA (converted)
//   to_yuy2        encode BGR24 / RGB24 converted into a YUY2 stream
//   raw 4:2:2      decode (convert) raw YUY2 and UYVY frames into BGR24 / RGB24, BGRA / RGBA
//
// The 4:2:0 picture is the photograph's luma with the chroma of every second line; its bitmap
// layout is the YUY2 frame the codec spreads it to (each chroma line on its two lines), so
// the YUV layouts of a stream all hold the same picture. The layouts of a row code the same
// picture in the same process; their streams are compared byte for byte, and each decoded
// picture with what the bitmap layout gives, before anything is timed. Rounds alternate over
// every side of a stream and the best time of each is kept, so a ratio is what the machine
// gave both at once.
//
//   bench_layouts [rounds=7] [photo]
//
// Each line: photo, stream, method, threads, direction, bitmap / library layout, ms per frame
// of each and the library layout's speed over the bitmap's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vintrels/vintrels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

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

void Check(int status, const char* what) {
  if (status != VINTRELS_OK) {
    std::fprintf(stderr, "%s: %s\n", what, vintrels_error_text(status));
    std::exit(1);
  }
}

std::size_t FrameSize(int layout) {
  std::size_t size = 0;
  Check(vintrels_frame_size(layout, kWidth, kHeight, &size), "frame size");
  return size;
}

const char* LayoutName(int layout) {
  switch (layout) {
    case VINTRELS_LAYOUT_YUY2: return "yuy2";
    case VINTRELS_LAYOUT_UYVY: return "uyvy";
    case VINTRELS_LAYOUT_BGR24: return "bgr24";
    case VINTRELS_LAYOUT_BGRA: return "bgra";
    case VINTRELS_LAYOUT_RGB24: return "rgb24";
    case VINTRELS_LAYOUT_RGBA: return "rgba";
    case VINTRELS_LAYOUT_I420: return "i420";
    case VINTRELS_LAYOUT_YV12: return "yv12";
    case VINTRELS_LAYOUT_NV12: return "nv12";
    default: return "?";
  }
}

const char* MethodName(int method) {
  switch (method) {
    case VINTRELS_METHOD_LEFT: return "left";
    case VINTRELS_METHOD_GRADIENT: return "gradient";
    case VINTRELS_METHOD_MEDIAN: return "median";
    case VINTRELS_METHOD_LEFT_DECORR: return "left-decorr";
    case VINTRELS_METHOD_GRADIENT_DECORR: return "gradient-decorr";
    default: return "raw";
  }
}

// Bottom-up B G R (A) lines as the top-down R G B (A) picture; `alpha` >= 0 sets every alpha.
Bytes TurnedOver(const Bytes& frame, std::size_t pixelBytes, int alpha = -1) {
  const std::size_t line = kWidth * pixelBytes;
  Bytes out(frame.size());
  for (std::size_t y = 0; y < kHeight; ++y) {
    const std::uint8_t* from = frame.data() + y * line;
    std::uint8_t* to = out.data() + (kHeight - 1 - y) * line;
    for (std::size_t x = 0; x < line; x += pixelBytes) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
      if (pixelBytes == 4) to[x + 3] = alpha >= 0 ? static_cast<std::uint8_t>(alpha) : from[x + 3];
    }
  }
  return out;
}

Bytes Swapped422(const Bytes& frame) {
  Bytes out = frame;
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

// The 4:2:0 layouts of one picture: luma, then the chroma planes of (H+1)/2 lines.
struct Yuv420Pictures {
  Bytes i420, yv12, nv12;
};

Yuv420Pictures Yuv420Of(const Bytes& yuy2) {
  const std::size_t half = kWidth / 2, chromaLines = (kHeight + 1) / 2;
  Bytes luma(kPixels), u(half * chromaLines), v(half * chromaLines);
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t p = 0; p < half; ++p) {
      const std::uint8_t* pair = yuy2.data() + y * 2 * kWidth + 4 * p;
      luma[y * kWidth + 2 * p] = pair[0];
      luma[y * kWidth + 2 * p + 1] = pair[2];
      if (y % 2 == 0) {
        u[y / 2 * half + p] = pair[1];
        v[y / 2 * half + p] = pair[3];
      }
    }
  }
  Yuv420Pictures out;
  out.i420 = luma;
  out.i420.insert(out.i420.end(), u.begin(), u.end());
  out.i420.insert(out.i420.end(), v.begin(), v.end());
  out.yv12 = luma;
  out.yv12.insert(out.yv12.end(), v.begin(), v.end());
  out.yv12.insert(out.yv12.end(), u.begin(), u.end());
  out.nv12 = luma;
  for (std::size_t i = 0; i < u.size(); ++i) {
    out.nv12.push_back(u[i]);
    out.nv12.push_back(v[i]);
  }
  return out;
}

vintrels_encoder* OpenEncoder(int layout, int method, bool toYuy2, int threads) {
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.method = method;
  options.to_yuy2 = toYuy2 ? 1 : 0;
  options.threads = threads;
  vintrels_encoder* encoder = nullptr;
  Check(vintrels_encoder_create(kWidth, kHeight, layout, &options, &encoder), "encoder");
  return encoder;
}

vintrels_decoder* OpenDecoder(const Bytes& header, int layout, int threads) {
  vintrels_decoder_options options;
  vintrels_decoder_options_init(&options);
  options.threads = threads;
  vintrels_decoder* decoder = nullptr;
  Check(vintrels_decoder_create(header.data(), header.size(), layout, &options, &decoder),
        "decoder");
  return decoder;
}

Bytes HeaderOf(vintrels_encoder* encoder) {
  std::size_t size = 0;
  Check(vintrels_encoder_header(encoder, nullptr, 0, &size), "header size");
  Bytes header(size);
  Check(vintrels_encoder_header(encoder, header.data(), header.size(), &size), "header");
  return header;
}

// A raw 4:2:2 stream's header: the bitmap header a host gives with such frames.
Bytes RawHeader(const char fourcc[4]) {
  Bytes header(40, 0);
  auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, 40, 4);
  put(4, kWidth, 4);
  put(8, kHeight, 4);
  put(12, 1, 2);
  put(14, 16, 2);
  std::memcpy(header.data() + 16, fourcc, 4);
  put(20, 2 * kPixels, 4);
  return header;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One timed operation: an encoder coding its picture, or a decoder decoding the stream.
struct Side {
  int layout = 0;
  const Bytes* picture = nullptr;  // encoders
  vintrels_encoder* encoder = nullptr;
  vintrels_decoder* decoder = nullptr;
  Bytes out;
  std::size_t size = 0;
  double best = 1e9;
};

struct Row {
  const char* direction;
  Side* bitmap;
  Side* library;
};

// A stream of one method, one thread count: every side that encodes or decodes it.
class StreamRun {
 public:
  StreamRun(const char* photo, const char* stream, int method, int threads)
      : photo_(photo), stream_(stream), method_(method), threads_(threads) {}
  ~StreamRun() {
    for (auto& side : sides_) {
      vintrels_encoder_destroy(side->encoder);
      vintrels_decoder_destroy(side->decoder);
    }
  }

  Side* Encoder(int layout, const Bytes& picture, bool toYuy2) {
    auto side = std::make_unique<Side>();
    side->layout = layout;
    side->picture = &picture;
    side->encoder = OpenEncoder(layout, method_, toYuy2, threads_);
    std::size_t bound = 0;
    Check(vintrels_encoder_max_frame_size(side->encoder, &bound), "bound");
    side->out.resize(bound);
    sides_.push_back(std::move(side));
    return sides_.back().get();
  }

  // The coded frame of `encoder` and the header it was coded with; every encoder of the run
  // must give the same bytes.
  void CheckSameStreams(const std::vector<Side*>& encoders) {
    for (Side* side : encoders) Encode(*side);
    for (Side* side : encoders) {
      if (side->size != encoders[0]->size ||
          !std::equal(side->out.begin(), side->out.begin() + static_cast<long>(side->size),
                      encoders[0]->out.begin()) ||
          HeaderOf(side->encoder) != HeaderOf(encoders[0]->encoder)) {
        Fail("the streams of %s and %s differ", LayoutName(encoders[0]->layout),
             LayoutName(side->layout));
      }
    }
  }

  Side* Decoder(const Bytes& header, int layout, const Bytes& data) {
    auto side = std::make_unique<Side>();
    side->layout = layout;
    side->picture = &data;
    side->decoder = OpenDecoder(header, layout, threads_);
    side->out.resize(FrameSize(layout));
    sides_.push_back(std::move(side));
    Decode(*sides_.back());
    return sides_.back().get();
  }

  void Expect(const Side& side, const Bytes& picture) {
    if (side.out != picture) Fail("the %s picture did not come back", LayoutName(side.layout));
  }

  void AddRow(const char* direction, Side* bitmap, Side* library) {
    rows_.push_back({direction, bitmap, library});
  }

  void Time(int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (auto& side : sides_) {
        const auto start = Clock::now();
        if (side->encoder != nullptr) {
          Encode(*side);
        } else {
          Decode(*side);
        }
        side->best = std::min(side->best, Seconds(start));
      }
    }
    for (const Row& row : rows_) {
      std::printf("%-7s %-9s %-15s threads %-7s %-6s %5s / %-5s %7.3f / %7.3f ms  %.2fx\n",
                  photo_, stream_, MethodName(method_), threads_ == 1 ? "1" : "default",
                  row.direction, LayoutName(row.bitmap->layout), LayoutName(row.library->layout),
                  row.bitmap->best * 1e3, row.library->best * 1e3,
                  row.bitmap->best / row.library->best);
    }
    std::fflush(stdout);
  }

 private:
  void Encode(Side& side) {
    Check(vintrels_encode_frame(side.encoder, side.picture->data(), side.picture->size(),
                                side.out.data(), side.out.size(), &side.size),
          "encode");
  }
  void Decode(Side& side) {
    Check(vintrels_decode_frame(side.decoder, side.picture->data(), side.picture->size(),
                                side.out.data(), side.out.size()),
          "decode");
  }
  template <typename... Args>
  [[noreturn]] void Fail(const char* format, Args... args) {
    std::fprintf(stderr, "%s %s %s threads %d: ", photo_, stream_, MethodName(method_),
                 threads_);
    std::fprintf(stderr, format, args...);
    std::fprintf(stderr, "\n");
    std::exit(1);
  }

  const char* photo_;
  const char* stream_;
  int method_;
  int threads_;
  std::vector<std::unique_ptr<Side>> sides_;
  std::vector<Row> rows_;
};

// The coded frame of an encoder side, as a decoder's input.
Bytes CodedOf(const Side& encoder) {
  return Bytes(encoder.out.begin(), encoder.out.begin() + static_cast<long>(encoder.size));
}

struct Pictures {
  Bytes bgr, rgb, bgr0, rgbOpaque, bgra, rgba;  // RGB: bgr0 is BGRA with alpha 0
  Bytes yuy2, uyvy;                            // the 4:2:0 picture spread to 4:2:2
  Yuv420Pictures yuv420;
};

// RGB decodes of a YUV stream: the library layouts against the bitmap's turned over.
void AddRgbDecodes(StreamRun& run, const Bytes& header, const Bytes& data) {
  Side* bgr24 = run.Decoder(header, VINTRELS_LAYOUT_BGR24, data);
  Side* rgb24 = run.Decoder(header, VINTRELS_LAYOUT_RGB24, data);
  Side* bgra = run.Decoder(header, VINTRELS_LAYOUT_BGRA, data);
  Side* rgba = run.Decoder(header, VINTRELS_LAYOUT_RGBA, data);
  run.Expect(*rgb24, TurnedOver(bgr24->out, 3));
  run.Expect(*rgba, TurnedOver(bgra->out, 4, 255));
  run.AddRow("decode", bgr24, rgb24);
  run.AddRow("decode", bgra, rgba);
}

void RunRgb(const char* photo, const Pictures& p, int method, int threads, int rounds) {
  StreamRun run(photo, "rgb", method, threads);
  Side* bgr = run.Encoder(VINTRELS_LAYOUT_BGR24, p.bgr, false);
  Side* rgb = run.Encoder(VINTRELS_LAYOUT_RGB24, p.rgb, false);
  run.CheckSameStreams({bgr, rgb});
  run.AddRow("encode", bgr, rgb);
  const Bytes header = HeaderOf(bgr->encoder), data = CodedOf(*bgr);
  Side* bgr24 = run.Decoder(header, VINTRELS_LAYOUT_BGR24, data);
  Side* rgb24 = run.Decoder(header, VINTRELS_LAYOUT_RGB24, data);
  Side* bgra = run.Decoder(header, VINTRELS_LAYOUT_BGRA, data);
  Side* rgba = run.Decoder(header, VINTRELS_LAYOUT_RGBA, data);
  run.Expect(*bgr24, p.bgr);
  run.Expect(*rgb24, p.rgb);
  run.Expect(*bgra, p.bgr0);
  run.Expect(*rgba, p.rgbOpaque);
  run.AddRow("decode", bgr24, rgb24);
  run.AddRow("decode", bgra, rgba);
  run.Time(rounds);
}

void RunRgba(const char* photo, const Pictures& p, int method, int threads, int rounds) {
  StreamRun run(photo, "rgba", method, threads);
  Side* bgra = run.Encoder(VINTRELS_LAYOUT_BGRA, p.bgra, false);
  Side* rgba = run.Encoder(VINTRELS_LAYOUT_RGBA, p.rgba, false);
  run.CheckSameStreams({bgra, rgba});
  run.AddRow("encode", bgra, rgba);
  const Bytes header = HeaderOf(bgra->encoder), data = CodedOf(*bgra);
  Side* toBgra = run.Decoder(header, VINTRELS_LAYOUT_BGRA, data);
  Side* toRgba = run.Decoder(header, VINTRELS_LAYOUT_RGBA, data);
  run.Expect(*toBgra, p.bgra);
  run.Expect(*toRgba, p.rgba);
  run.AddRow("decode", toBgra, toRgba);
  run.Time(rounds);
}

void RunYuy2(const char* photo, const Pictures& p, int method, int threads, int rounds) {
  StreamRun run(photo, "yuy2", method, threads);
  const struct {
    int layout;
    const Bytes* picture;
  } kYuv[] = {
      {VINTRELS_LAYOUT_YUY2, &p.yuy2},        {VINTRELS_LAYOUT_UYVY, &p.uyvy},
      {VINTRELS_LAYOUT_I420, &p.yuv420.i420}, {VINTRELS_LAYOUT_YV12, &p.yuv420.yv12},
      {VINTRELS_LAYOUT_NV12, &p.yuv420.nv12},
  };
  std::vector<Side*> encoders;
  for (const auto& layout : kYuv) encoders.push_back(run.Encoder(layout.layout, *layout.picture, false));
  run.CheckSameStreams(encoders);
  for (std::size_t i = 1; i < encoders.size(); ++i) run.AddRow("encode", encoders[0], encoders[i]);
  const Bytes header = HeaderOf(encoders[0]->encoder), data = CodedOf(*encoders[0]);
  std::vector<Side*> decoders;
  for (const auto& layout : kYuv) {
    decoders.push_back(run.Decoder(header, layout.layout, data));
    run.Expect(*decoders.back(), *layout.picture);
  }
  for (std::size_t i = 1; i < decoders.size(); ++i) run.AddRow("decode", decoders[0], decoders[i]);
  AddRgbDecodes(run, header, data);
  run.Time(rounds);
}

void RunToYuy2(const char* photo, const Pictures& p, int method, int threads, int rounds) {
  StreamRun run(photo, "to_yuy2", method, threads);
  Side* bgr = run.Encoder(VINTRELS_LAYOUT_BGR24, p.bgr, true);
  Side* rgb = run.Encoder(VINTRELS_LAYOUT_RGB24, p.rgb, true);
  run.CheckSameStreams({bgr, rgb});
  run.AddRow("encode", bgr, rgb);
  run.Time(rounds);
}

void RunRaw(const char* photo, const Pictures& p, bool uyvy, int threads, int rounds) {
  StreamRun run(photo, uyvy ? "raw-uyvy" : "raw-yuy2", -1, threads);
  AddRgbDecodes(run, RawHeader(uyvy ? "UYVY" : "YUY2"), uyvy ? p.uyvy : p.yuy2);
  run.Time(rounds);
}

Pictures Load(const char* photo) {
  const std::string base = std::string(VINTRELS_CORPUS_DIR) + "/1920x1080/" + photo;
  Pictures p;
  p.bgr = Read(base + ".bgr24");
  Bytes yuy2 = Read(base + ".yuy2");
  if (p.bgr.size() != 3 * kPixels) p.bgr = Synthetic(3 * kPixels);
  if (yuy2.size() != 2 * kPixels) yuy2 = Synthetic(2 * kPixels);
  p.bgr0.assign(4 * kPixels, 0);
  p.bgra.resize(4 * kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) {
    std::copy_n(p.bgr.begin() + static_cast<long>(3 * i), 3, p.bgr0.begin() + static_cast<long>(4 * i));
    std::copy_n(p.bgr.begin() + static_cast<long>(3 * i), 3, p.bgra.begin() + static_cast<long>(4 * i));
    // Alpha from green, so that it carries information as a real alpha would.
    p.bgra[4 * i + 3] = p.bgr[3 * i + 1];
  }
  p.rgb = TurnedOver(p.bgr, 3);
  p.rgbOpaque = TurnedOver(p.bgr0, 4, 255);
  p.rgba = TurnedOver(p.bgra, 4);
  p.yuv420 = Yuv420Of(yuy2);
  // The 4:2:2 frame the codec spreads the 4:2:0 picture to, as its streams decode it.
  vintrels_encoder* encoder = OpenEncoder(VINTRELS_LAYOUT_I420, VINTRELS_METHOD_LEFT, false, 1);
  std::size_t bound = 0, size = 0;
  Check(vintrels_encoder_max_frame_size(encoder, &bound), "bound");
  Bytes coded(bound);
  Check(vintrels_encode_frame(encoder, p.yuv420.i420.data(), p.yuv420.i420.size(), coded.data(),
                              coded.size(), &size),
        "encode");
  const Bytes header = HeaderOf(encoder);
  vintrels_encoder_destroy(encoder);
  vintrels_decoder* decoder = OpenDecoder(header, VINTRELS_LAYOUT_YUY2, 1);
  p.yuy2.resize(2 * kPixels);
  Check(vintrels_decode_frame(decoder, coded.data(), size, p.yuy2.data(), p.yuy2.size()),
        "decode");
  vintrels_decoder_destroy(decoder);
  p.uyvy = Swapped422(p.yuy2);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const char* only = argc > 2 ? argv[2] : nullptr;
  std::printf("bitmap layout / library layout, same picture and stream, ms per frame; (x) = the "
              "library layout's speed over the bitmap's\n");
  const int kRgbMethods[] = {VINTRELS_METHOD_LEFT, VINTRELS_METHOD_LEFT_DECORR,
                             VINTRELS_METHOD_GRADIENT_DECORR};
  const int kYuvMethods[] = {VINTRELS_METHOD_LEFT, VINTRELS_METHOD_GRADIENT,
                             VINTRELS_METHOD_MEDIAN};
  for (const char* photo : {"forest", "kite", "flower"}) {
    if (only != nullptr && std::strcmp(only, photo) != 0) continue;
    const Pictures pictures = Load(photo);
    for (int threads : {1, 0}) {
      for (int method : kRgbMethods) RunRgb(photo, pictures, method, threads, rounds);
      for (int method : kRgbMethods) RunRgba(photo, pictures, method, threads, rounds);
      for (int method : kYuvMethods) RunYuy2(photo, pictures, method, threads, rounds);
      for (int method : kYuvMethods) RunToYuy2(photo, pictures, method, threads, rounds);
      RunRaw(photo, pictures, false, threads, rounds);
      RunRaw(photo, pictures, true, threads, rounds);
    }
  }
  return 0;
}
