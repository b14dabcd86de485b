// Frame threads against the serial path, through the library with one call per frame: every
// method on a 720x576 and the 1920x1080 corpus photographs, on a 3840x2160 frame tiled
// from them, and (YUY2) on a smooth synthetic 3840x2160 frame. Both thread counts run in the same process on the same frames, and their streams
// and pictures are compared before anything is timed.
//
//   bench_threads [threads=8] [seconds per case=0.3] [method name filter]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/kernel_set.h"
#include "format/header.h"
#include "platform/vfw_records.h"
#include "vintrels/vintrels.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The codes are only unique within a family: METHOD_LEFT stands in both a YUY2 and an RGB row, so
// rgb has to travel with the code to pick the pixel layout, the file ending and the bytes per
// pixel.
struct Method {
  const char* name;
  bool rgb;
  int method;
};

const Method kMethods[] = {
    {"yuy2 left", false, METHOD_LEFT},
    {"yuy2 gradient", false, METHOD_GRADIENT},
    {"yuy2 median", false, METHOD_MEDIAN},
    {"rgb left", true, METHOD_LEFT},
    {"rgb left decorr", true, METHOD_LEFT_DECORR},
    {"rgb gradient decorr", true, METHOD_GRADIENT_DECORR},
};

// A file that cannot be opened and an empty one both give an empty vector, which callers take as
// "no picture".
Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Four copies of a frame side by side and one above the other.
Bytes Tile(const Bytes& frame, std::size_t lineBytes, std::size_t lines) {
  Bytes out(frame.size() * 4);
  // The row index wraps at the source height while the output row is twice as long. For a
  // 1920x1080 YUY2 frame, lineBytes is 3840: output row 1080 reads source row 0 again and is
  // written at byte 1080 * 7680. The frame must hold at least lines * lineBytes bytes.
  for (std::size_t y = 0; y < 2 * lines; ++y) {
    for (std::size_t x = 0; x < 2; ++x) {
      std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>((y % lines) * lineBytes), lineBytes,
                  out.begin() + static_cast<std::ptrdiff_t>(y * 2 * lineBytes + x * lineBytes));
    }
  }
  return out;
}

// The rates count raw frame bytes in units of 10^6 per second. ok stays false on an early return,
// so a half-filled result cannot pass for a good one.
struct Result {
  double encodeMBs = 0, decodeMBs = 0;
  Bytes coded, picture;
  bool ok = false;
};

Result Run(const Method& m, const Bytes& frame, LONG width, LONG height, int threads,
           double seconds) {
  Result r;
  const int layout = m.rgb ? VINTRELS_LAYOUT_BGR24 : VINTRELS_LAYOUT_YUY2;
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.method = m.method;
  options.threads = threads;
  vintrels_encoder* encoder = nullptr;
  if (vintrels_encoder_create(width, height, layout, &options, &encoder) != VINTRELS_OK) return r;
  std::size_t headerSize = 0, bound = 0, codedSize = 0;
  // The first call has no buffer and only obtains the size, the second fills the header. Statuses
  // are OR-ed together so that a failure in one call is still visible after later ones succeed.
  int status = vintrels_encoder_header(encoder, nullptr, 0, &headerSize);
  Bytes header(headerSize);
  status |= vintrels_encoder_header(encoder, header.data(), header.size(), &headerSize);
  status |= vintrels_encoder_max_frame_size(encoder, &bound);
  Bytes out(bound);
  // One untimed call, then at least one timed one, since the clock is tested after each frame. 100
  // frames of 829,440 bytes in 0.3 s give 276 MB/s.
  auto timeLoop = [&](auto&& once) {
    once();  // warm: threads started, pages touched
    int frames = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      once();
      ++frames;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(frame.size()) * frames / elapsed / 1e6;
  };
  r.encodeMBs = timeLoop([&] {
    status |= vintrels_encode_frame(encoder, frame.data(), frame.size(), out.data(), out.size(),
                                    &codedSize);
  });
  vintrels_encoder_destroy(encoder);
  // Tested after the encoder is destroyed, so a failed encode does not leak it.
  if (status != VINTRELS_OK) return r;
  // The buffer has the worst-case size; only the first codedSize bytes, from the last frame coded,
  // belong to the stream that is compared later.
  r.coded.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(codedSize));

  vintrels_decoder_options decoding;
  vintrels_decoder_options_init(&decoding);
  decoding.threads = threads;
  vintrels_decoder* decoder = nullptr;
  // The decoder is told nothing of the method directly: apart from layout and threads, the header
  // is its only source.
  if (vintrels_decoder_create(header.data(), header.size(), layout, &decoding, &decoder) !=
      VINTRELS_OK) {
    return r;
  }
  r.picture.resize(frame.size());
  r.decodeMBs = timeLoop([&] {
    status |= vintrels_decode_frame(decoder, r.coded.data(), r.coded.size(), r.picture.data(),
                                    r.picture.size());
  });
  vintrels_decoder_destroy(decoder);
  // The last decoded picture must equal the input byte for byte, while the collected status covers
  // the earlier rounds.
  r.ok = status == VINTRELS_OK && r.picture == frame;
  return r;
}

// One thread against `threads` on the same frame, printed as a row; false when the streams or
// pictures differ.
bool Compare(const Method& m, const char* photo, const Bytes& frame, LONG width, LONG height,
             int threads, double seconds) {
  const Result serial = Run(m, frame, width, height, 1, seconds);
  const Result parallel = Run(m, frame, width, height, threads, seconds);
  const bool same = serial.ok && parallel.ok && serial.coded == parallel.coded;
  std::printf("%-22s %-16s %9.0f %9.0f %6.2fx %9.0f %9.0f %6.2fx %s\n", m.name, photo,
              serial.encodeMBs, parallel.encodeMBs, parallel.encodeMBs / serial.encodeMBs,
              serial.decodeMBs, parallel.decodeMBs, parallel.decodeMBs / serial.decodeMBs,
              same ? "" : "MISMATCH");
  return same;
}

}  // namespace
}  // namespace vintrels

int main(int argc, char** argv) {
  using namespace vintrels;
  const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 0.3;
  const std::string filter = argc > 3 ? argv[3] : "";
  const std::string corpus = VINTRELS_CORPUS_DIR "/1920x1080/";
  const std::string small = VINTRELS_CORPUS_DIR "/720x576/";
  std::printf("%-22s %-16s %9s %9s %7s %9s %9s %7s\n", "method", "frame", "enc 1", "enc N", "x",
              "dec 1", "dec N", "x");
  bool allOk = true;
  for (const char* photo : {"flower 576", "flower", "forest", "kite", "tiled 4K", "smooth 4K"}) {
    for (const Method& m : kMethods) {
      if (std::string(m.name).find(filter) == std::string::npos) continue;
      const bool tiled = std::string(photo) == "tiled 4K";
      const bool sd = std::string(photo) == "flower 576";
      const bool smooth = std::string(photo) == "smooth 4K";
      if (smooth && m.rgb) continue;
      if (smooth) {
        // Lines each one ramp lifted by an amount of their own: the median restore's carry
        // guess stays wrong along them.
        const std::size_t line = 3840 * 2;
        Bytes lines(line * 2160);
        std::uint32_t seed = 777;
        for (std::size_t y = 0; y < 2160; ++y) {
          seed = seed * 1103515245u + 12345u;
          const std::size_t lift = (seed >> 16) % 16;
          for (std::size_t x = 0; x < line; ++x) {
            lines[y * line + x] =
                static_cast<std::uint8_t>(40 + x / 48 + lift * (x % 2 == 0 ? 2 : 1) + (x % 4) * 20);
          }
        }
        allOk = Compare(m, photo, lines, 3840, 2160, threads, seconds) && allOk;
        continue;
      }
      Bytes frame = Read((sd ? small : corpus) + (tiled || sd ? "flower" : photo) +
                         (m.rgb ? ".bgr24" : ".yuy2"));
      if (frame.empty()) {
        std::printf("no corpus at %s\n", corpus.c_str());
        return 0;
      }
      LONG width = sd ? 720 : 1920, height = sd ? 576 : 1080;
      if (tiled) {
        frame = Tile(frame, static_cast<std::size_t>(width) * (m.rgb ? 3 : 2), 1080);
        width *= 2;
        height *= 2;
      }
      allOk = Compare(m, photo, frame, width, height, threads, seconds) && allOk;
    }
  }
  // The pass that stays serial: each byte's median prediction needs the byte restored just
  // before it, through every line.
  {
    Bytes frame = Read(corpus + "flower.yuy2");
    if (!frame.empty()) {
      int frames = 0;
      const auto start = Clock::now();
      double elapsed = 0;
      do {
        SelectedDecodeKernels().restoreMedian(frame.data(), frame.data() + frame.size(), 2 * 3840);
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      } while (elapsed < seconds);
      std::printf("RestoreMedian alone (serial), 1920x1080 YUY2: %.0f MB/s\n",
                  static_cast<double>(frame.size()) * frames / elapsed / 1e6);
    }
  }
  std::printf("MB/s of raw frame bytes; threads 1 against %d; %s\n", threads,
              allOk ? "same streams and pictures" : "MISMATCHES");
  return allOk ? 0 : 1;
}
