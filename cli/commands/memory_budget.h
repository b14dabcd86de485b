// The memory a run may take: the frames it keeps in flight and the buffers of its workers,
// each a few frames' size, within what the process may still allocate. Huge frames are
// coded by fewer workers at once; a frame that does not fit even alone is refused before
// anything is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/base/status.h"
#include "cli/commands/frame_source.h"
#include "cli/files/frames.h"
#include "cli/files/memory_limit.h"

namespace vintrels::cli {

// What a run holds, by its workers and its frames in flight (each an upper estimate).
struct FrameMemory {
  std::uint64_t perWorker = 0;  // a worker's buffers and its codec handle
  std::uint64_t soloExtra = 0;  // more for a lone worker, whose codec splits each frame
  std::uint64_t perFrame = 0;   // a frame in flight: what was read and what is to be written
  std::uint64_t once = 0;       // held for the whole run
  std::string frame;            // "a 720x576 yuy2 frame", for messages
};

// Encoding (and with `verify`, decoding back) the frames of `source`; `toYuy2` when 24-bit RGB
// is converted first; `keptFrames` frames of a pipe are held for the fitted tables.
FrameMemory CodingMemory(const FrameSource& source, bool toYuy2, bool verify,
                         std::uint64_t keptFrames);
// Decoding coded frames of at most `largestChunk` bytes to `decoded` bitmaps, written as
// `written` frames.
FrameMemory DecodingMemory(const FrameLayout& decoded, const FrameLayout& written,
                           std::uint64_t largestChunk);

struct MemoryPlan {
  int workers = 1;
  std::size_t window = 1;  // frames in flight (RunOrdered)
  std::uint64_t bytes = 0;  // the estimate for this many
  MemoryLimit limit;
  std::uint64_t usable = 0;  // of the limit, for the frames
  std::string note;  // why fewer workers than asked, when so
  // Each frame on its worker's thread alone: the stacks of the codec's threads do not fit.
  bool serialFrames = false;
};

// The most workers, up to `jobs`, and frames in flight whose memory fits the process's limit;
// an error saying what one frame needs when not even one fits. `jobsShared` when -j gave
// `jobs`: its threads are shared by the frames at once, so that fewer workers give each
// frame more threads. `verb` is what is done to a frame ("code", "decode").
Status PlanMemory(const FrameMemory& needs, int jobs, bool jobsShared, const char* verb,
                  MemoryPlan& plan);
// The plan in words, for -v: "at most 412.3 MB: 8 workers, 16 frames in flight" and "within the
// 17.46 GB that the free memory leaves".
std::string MemoryPlanWords(const MemoryPlan& plan);
std::string MemoryLimitWords(const MemoryPlan& plan);

}  // namespace vintrels::cli
