#include "cli/commands/memory_budget.h"

#include <algorithm>
#include <limits>

#include "cli/commands/command_common.h"
#include "cli/commands/parallel.h"
#include "settings/settings.h"

namespace vintrels::cli {
namespace {

// What the program takes besides its frames: file buffers, code tables, small allocations.
constexpr std::uint64_t kReserve = std::uint64_t{16} << 20;

// Bytes of a frame of `format` in the codec's bitmap; `n` halves of it.
std::uint64_t Halves(std::uint64_t bytes, std::uint64_t n) { return bytes * n / 2; }

// The codec's buffer for one coded frame: every symbol at most 31 bits, and at least the
// classic 43 (YUV) or 51 (RGB) bits a pixel.
std::uint64_t CodedBound(std::uint64_t streamBytes, std::uint64_t pixels, bool rgb) {
  return std::max(streamBytes * 31 / 8, pixels * (rgb ? 51 : 43) / 8) + 64;
}

// The threads the codec starts for its frames beside the workers, whose stacks take address
// space: each frame takes -j's threads shared by the workers when -j is given, else the
// settings file's "threads" (automatic: a lone worker's frames on the cores, at most 8; with
// several workers, one each). The workers share one pool, and the thread that codes a frame
// takes part in it.
std::uint64_t CodecPoolThreads(int workers, int jobs, bool jobsShared, int setting) {
  int threads = 1;
  if (jobsShared) {
    threads = std::max(1, jobs / std::max(1, workers));
  } else if (setting > 1) {
    threads = std::min(setting, 64);
  } else if (setting == 0 && workers == 1) {
    threads = std::min(HardwareThreads(), 8);
  }
  return static_cast<std::uint64_t>(threads - 1);
}

std::string FrameWords(const FrameLayout& layout) {
  return Format("a %dx%d %s frame", layout.width, layout.height, PixelFormatName(layout.format));
}

}  // namespace

FrameMemory CodingMemory(const FrameSource& source, bool toYuy2, bool verify,
                         std::uint64_t keptFrames) {
  const FrameLayout& file = source.fileGeometry;
  const FrameLayout& codec = source.geometry;
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(codec.width) * static_cast<std::uint64_t>(codec.height);
  const std::uint64_t input = PackedFrameBytes(file);
  const std::uint64_t bitmap = BitmapFrameBytes(codec);
  const bool rgbStream = !toYuy2 && !IsYuv(codec.format) && !IsYuv420(codec.format);
  const std::uint64_t stream = rgbStream ? PackedFrameBytes(codec) : 2 * pixels;
  const std::uint64_t coded = CodedBound(stream, pixels, rgbStream);
  FrameMemory needs;
  needs.frame = FrameWords(file);
  // The bitmap handed to the codec, the codec's scratch and the coded frame's buffer. The
  // scratch: residuals of one bitmap's size; UYVY also a YUY2 copy, padded 24-bit rows a
  // packed copy; 24-bit RGB coded as YUY2 the converted frame and its residuals too.
  const std::uint64_t scratch = toYuy2                               ? 4 * pixels + input
                                : codec.format == PixelFormat::Uyvy ? 2 * bitmap
                                : codec.format == PixelFormat::Bgr24 ? 2 * bitmap
                                                                     : bitmap;
  needs.perWorker = bitmap + scratch + coded;
  if (codec.format != file.format) needs.perWorker += PackedFrameBytes(codec);  // alpha dropped
  if (source.reader->ReadByWorkers()) needs.perWorker += input;  // the picture, read by the worker
  // A lone worker's codec codes each frame in pieces on several cores, into a buffer of its own.
  needs.soloExtra = Halves(stream, 3);
  needs.perFrame = (source.reader->ReadByWorkers() ? 0 : input) + (verify ? 0 : coded);
  if (verify) {
    // The decoder and its scratch, the decoded frame, the expected one, the symbol counts.
    needs.perWorker += Halves(bitmap, 5) + 2 * bitmap + stream + 2 * pixels;
  }
  needs.once = keptFrames * input;
  // An AVI input keeps its last frame for a dropped one to repeat, and so does the reader of
  // the pass that counts for fitted tables.
  needs.once += 2 * std::uint64_t{source.reader->KeptFrames()} * input;
  // That pass holds, a worker, the bitmap and the counter's residuals of one frame, less than
  // coding holds; its frames in flight are those of coding.
  return needs;
}

FrameMemory DecodingMemory(const FrameLayout& decoded, const FrameLayout& written,
                           std::uint64_t largestChunk) {
  const std::uint64_t bitmap = BitmapFrameBytes(decoded);
  const std::uint64_t output = PackedFrameBytes(written);
  FrameMemory needs;
  needs.frame = FrameWords(decoded);
  // The decoded bitmap, the decoder's scratch, the conversions to the written layout.
  needs.perWorker = bitmap + Halves(bitmap, 5) + 2 * std::max(bitmap, output);
  needs.soloExtra = PackedFrameBytes(decoded);
  needs.perFrame = largestChunk + output;
  needs.once = output;  // the last frame written, repeated for dropped frames
  return needs;
}

std::string MemoryPlanWords(const MemoryPlan& plan) {
  return Format("at most %s: %s, %s in flight%s", Megabytes(plan.bytes).c_str(),
                CountOf(static_cast<unsigned long long>(plan.workers), "worker").c_str(),
                CountOf(static_cast<unsigned long long>(plan.window), "frame").c_str(),
                plan.serialFrames ? ", each frame on one thread" : "");
}

std::string MemoryLimitWords(const MemoryPlan& plan) {
  if (plan.limit.bytes == std::numeric_limits<std::uint64_t>::max()) return "no limit known";
  return Format("within the %s that %s leaves", Megabytes(plan.usable).c_str(),
                plan.limit.source);
}

Status PlanMemory(const FrameMemory& needs, int jobs, bool jobsShared, const char* verb,
                  MemoryPlan& plan) {
  plan = MemoryPlan{};
  // What the workers allocate is what the plan counts: no arena of the allocator reserves
  // address space of its own for a thread.
  ShareOneAllocatorArena();
  plan.limit = AvailableMemory();
  const std::uint64_t usable = plan.limit.bytes > kReserve ? plan.limit.bytes - kReserve : 0;
  plan.usable = usable;
  // Under an address-space limit the stack of every thread counts, the workers' and the
  // codec's; the calling thread has its own.
  const std::uint64_t stack = plan.limit.addressSpace ? ThreadStackBytes() : 0;
  const int threadsSetting = OptionSource().Threads();
  auto cost = [&](int workers, std::size_t window, bool serial = false) {
    const std::uint64_t w = static_cast<std::uint64_t>(workers);
    const std::uint64_t pool =
        serial ? 0 : CodecPoolThreads(workers, jobs, jobsShared, threadsSetting);
    return needs.once + window * needs.perFrame + pool * stack +
           (workers == 1 ? needs.perWorker + needs.soloExtra : w * (needs.perWorker + stack));
  };
  for (int workers = std::max(jobs, 1); workers >= 1; --workers) {
    // Two frames in flight a worker keep every worker busy; one each still codes in parallel.
    // When the codec's threads for a frame do not fit, each frame is coded on one thread.
    for (const std::size_t window :
         {WindowFor(workers), static_cast<std::size_t>(workers)}) {
      const std::size_t frames = workers == 1 ? 1 : window;  // one worker codes in line
      for (const bool serial : {false, true}) {
        if (cost(workers, frames, serial) > usable) continue;
        plan.workers = workers;
        plan.window = frames;
        plan.serialFrames = serial;
        plan.bytes = cost(workers, frames, serial);
        if (workers < jobs) {
          plan.note = Format("%s takes about %s to %s: %s at a time, not %d, so that the run "
                             "stays within the %s that %s leaves",
                             needs.frame.c_str(), Megabytes(cost(1, 1, true)).c_str(), verb,
                             CountOf(static_cast<unsigned long long>(workers), "frame").c_str(),
                             jobs, Megabytes(usable).c_str(), plan.limit.source);
        }
        return Status::Ok();
      }
    }
  }
  return Failf("not enough memory for one frame: %s takes about %s to %s, and %s leaves %s",
               needs.frame.c_str(), Megabytes(cost(1, 1, true)).c_str(), verb, plan.limit.source,
               Megabytes(usable).c_str());
}

}  // namespace vintrels::cli
