// Frame-parallel work in file order: the calling thread reads frames and writes results in
// order while workers code them, at most `window` frames in flight, so memory stays bounded
// whatever the length of the input and the output does not depend on the number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/base/status.h"

namespace vintrels::cli {

struct FrameJob {
  std::size_t index = 0;
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> output;
  std::string name;       // free for the caller (a file name, say)
  std::uint64_t value = 0;  // free for the caller (a byte count, say)
  double seconds[2] = {0, 0};  // free for the caller (timings)
  bool flag = false;           // free for the caller
  std::uint32_t checksum = 0;  // free for the caller
  Status status;
};

struct OrderedWork {
  // Calling thread: fills the job (its index is set) or sets `more` to false at the end.
  std::function<Status(FrameJob& job, bool& more)> produce;
  // Worker `worker` (0 to workers - 1), one job at a time; sets job.status.
  std::function<void(int worker, FrameJob& job)> process;
  // Calling thread, in index order.
  std::function<Status(FrameJob& job)> consume;
};

// The number of worker threads this machine supports; 1 without thread support.
int HardwareThreads();
// Frames in flight for `workers`: two each, so that no worker waits while the oldest frame is
// written (1.5 each measured a quarter slower at -j 8), and memory stays a few frames per
// worker.
inline std::size_t WindowFor(int workers) {
  return static_cast<std::size_t>(2 * workers);
}
// With one worker, everything runs on the calling thread.
Status RunOrdered(int workers, std::size_t window, const OrderedWork& work);

}  // namespace vintrels::cli
