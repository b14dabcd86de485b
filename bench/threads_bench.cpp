// Frame threads against the serial path, through DriverProc with one call per frame as a host
// makes it: every method on a 720x576 and the 1920x1080 corpus photographs and on a 3840x2160
// frame tiled from them. Both thread counts run in the same process on the same frames, and their streams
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
#include "codec/codec_instance.h"
#include "driver/driver_proc.h"
#include "format/header.h"
#include "platform/vfw_records.h"

namespace vintrels {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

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

Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Four copies of a frame side by side and one above the other.
Bytes Tile(const Bytes& frame, std::size_t lineBytes, std::size_t lines) {
  Bytes out(frame.size() * 4);
  for (std::size_t y = 0; y < 2 * lines; ++y) {
    for (std::size_t x = 0; x < 2; ++x) {
      std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>((y % lines) * lineBytes), lineBytes,
                  out.begin() + static_cast<std::ptrdiff_t>(y * 2 * lineBytes + x * lineBytes));
    }
  }
  return out;
}

BITMAPINFOHEADER RawHeader(bool rgb, LONG width, LONG height) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = rgb ? 24 : 16;
  h.biCompression = rgb ? 0 : FOURCC_YUY2;
  h.biSizeImage = static_cast<DWORD>(width * height * (rgb ? 3 : 2));
  return h;
}

LRESULT Send(DWORD_PTR id, UINT message, const void* a = nullptr, const void* b = nullptr) {
  return DriverProc(id, nullptr, message, reinterpret_cast<LPARAM>(a), reinterpret_cast<LPARAM>(b));
}

struct Result {
  double encodeMBs = 0, decodeMBs = 0;
  Bytes coded, picture;
  bool ok = false;
};

Result Run(const Method& m, const Bytes& frame, LONG width, LONG height, int threads,
           double seconds) {
  Result r;
  ICOPEN open = {};
  open.dwSize = sizeof open;
  open.fccType = FOURCC_VIDC;
  const auto id =
      static_cast<DWORD_PTR>(DriverProc(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
  CodecOptions options;
  options.yuy2Method = m.rgb ? METHOD_MEDIAN : m.method;
  options.rgbMethod = m.rgb ? m.method : METHOD_GRADIENT_DECORR;
  options.threads = threads;
  FixOptions(reinterpret_cast<CodecInstance*>(id), options);

  BITMAPINFOHEADER input = RawHeader(m.rgb, width, height);
  std::vector<std::uint8_t> headerBytes(
      static_cast<std::size_t>(Send(id, ICM_COMPRESS_GET_FORMAT, &input)));
  auto* stream = reinterpret_cast<BITMAPINFOHEADER*>(headerBytes.data());
  if (Send(id, ICM_COMPRESS_GET_FORMAT, &input, stream) != ICERR_OK) return r;
  Bytes out(static_cast<std::size_t>(Send(id, ICM_COMPRESS_GET_SIZE, &input, stream)));
  if (Send(id, ICM_COMPRESS_BEGIN, &input, stream) != ICERR_OK) return r;
  DWORD ckid = 0, flags = 0;
  ICCOMPRESS c = {};
  c.lpbiInput = &input;
  c.lpInput = const_cast<std::uint8_t*>(frame.data());
  c.lpbiOutput = stream;
  c.lpOutput = out.data();
  c.lpckid = &ckid;
  c.lpdwFlags = &flags;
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
  LRESULT status = ICERR_OK;
  r.encodeMBs = timeLoop([&] { status |= Send(id, ICM_COMPRESS, &c, nullptr); });
  if (status != ICERR_OK) return r;
  r.coded.assign(out.begin(), out.begin() + stream->biSizeImage);
  Send(id, ICM_COMPRESS_END);

  BITMAPINFOHEADER output = RawHeader(m.rgb, width, height);
  stream->biSizeImage = static_cast<DWORD>(r.coded.size());
  if (Send(id, ICM_DECOMPRESS_BEGIN, stream, &output) != ICERR_OK) return r;
  r.picture.resize(frame.size());
  ICDECOMPRESS d = {};
  d.lpbiInput = stream;
  d.lpInput = r.coded.data();
  d.lpbiOutput = &output;
  d.lpOutput = r.picture.data();
  r.decodeMBs = timeLoop([&] { status |= Send(id, ICM_DECOMPRESS, &d, nullptr); });
  Send(id, ICM_DECOMPRESS_END);
  DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
  r.ok = status == ICERR_OK && r.picture == frame;
  return r;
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
  for (const char* photo : {"flower 576", "flower", "forest", "kite", "tiled 4K"}) {
    for (const Method& m : kMethods) {
      if (std::string(m.name).find(filter) == std::string::npos) continue;
      const bool tiled = std::string(photo) == "tiled 4K";
      const bool sd = std::string(photo) == "flower 576";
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
      const Result serial = Run(m, frame, width, height, 1, seconds);
      const Result parallel = Run(m, frame, width, height, threads, seconds);
      const bool same = serial.ok && parallel.ok && serial.coded == parallel.coded;
      allOk = allOk && same;
      std::printf("%-22s %-16s %9.0f %9.0f %6.2fx %9.0f %9.0f %6.2fx %s\n", m.name, photo,
                  serial.encodeMBs, parallel.encodeMBs, parallel.encodeMBs / serial.encodeMBs,
                  serial.decodeMBs, parallel.decodeMBs, parallel.decodeMBs / serial.decodeMBs,
                  same ? "" : "MISMATCH");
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
